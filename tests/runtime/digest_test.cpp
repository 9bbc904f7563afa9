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

// FIPS 180-4 examples (and the long message of its test vectors), plus the one-block tail limits.
TEST(Sha256, MatchesPublishedVectors) {
  const Sha1Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Sha1Case& c : cases) {
    EXPECT_EQ(tessarine::sha256_hex(tessarine::sha256(c.input.data(), c.input.size())), c.hex)
        << "length " << c.input.size();
  }
}

TEST(Crc32, MatchesCheckValues) {
  EXPECT_EQ(crc32("", 0), 0u);
  EXPECT_EQ(crc32("abc", 3), 0x352441C2u);
  EXPECT_EQ(crc32("123456789", 9), 0xCBF43926u);
}

}  // namespace
