#include "runtime/digest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tessarine::crc32;
using tessarine::sha1;
using tessarine::sha1_hex;

struct Sha1Case {
  std::string input;
  const char* hex;
};

// FIPS 180-4 examples, plus lengths on both sides of the one-block tail limit.
TEST(Sha1, MatchesPublishedVectors) {
  const Sha1Case cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "a49b2446a02c645bf419f995b67091253a04a259"},
      {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
      {std::string(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
      {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const Sha1Case& c : cases) {
    EXPECT_EQ(sha1_hex(sha1(c.input.data(), c.input.size())), c.hex) << "length " << c.input.size();
  }
}

TEST(Sha1, HexKeepsLeadingZeros) {
  tessarine::Sha1Digest digest{};
  digest[0] = 0x0a;
  digest[19] = 0x01;
  const std::string hex = sha1_hex(digest);
  EXPECT_EQ(hex.size(), 40u);
  EXPECT_EQ(hex.substr(0, 2), "0a");
  EXPECT_EQ(hex.substr(38), "01");
}

TEST(Crc32, MatchesCheckValues) {
  EXPECT_EQ(crc32("", 0), 0u);
  EXPECT_EQ(crc32("abc", 3), 0x352441C2u);
  EXPECT_EQ(crc32("123456789", 9), 0xCBF43926u);
}

}  // namespace
