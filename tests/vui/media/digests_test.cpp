// The launcher's digests are the runtime's, and its whole-file read takes regular files only.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "runtime/digest.h"
#include "vui/vui_test_support.h"

namespace {

// Writes the high half of a byte first, so 0x3F becomes "3f". It serves the 32-byte digests, for
// which vui_hex40 is too short.
std::string hex(const uint8_t* bytes, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

TEST(VuiDigests, KnownVectors) {
  uint8_t sha1[20];
  vui_sha1("abc", 3, sha1);
  char text[41];
  // With no zero byte in the buffer beforehand, the comparison holds only if vui_hex40 writes the
  // terminator after the 40 digits itself.
  std::memset(text, 'x', sizeof text);
  vui_hex40(sha1, text);
  EXPECT_STREQ(text, "a9993e364706816aba3e25717850c26c9cd0d89d");
  vui_sha1("", 0, sha1);
  vui_hex40(sha1, text);
  EXPECT_STREQ(text, "da39a3ee5e6b4b0d3255bfef95601890afd80709");

  EXPECT_EQ(vui_crc32("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(vui_crc32("", 0), 0u);

  uint8_t sha256[32];
  vui_sha256("abc", 3, sha256);
  EXPECT_EQ(hex(sha256, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(VuiDigests, SameAsTheRunDriversOnBlockBoundaries) {
  // SHA-1 and SHA-256 pad with at least 9 bytes to blocks of 64. 55 + 9 = 64 still fits one block
  // and 56 needs a second; 119 and 120 are the same step one block later, and 63 to 65 surround a
  // full block.
  for (size_t size : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 4096u, 100001u}) {
    const std::vector<uint8_t> data = test_support::pattern(size, static_cast<uint32_t>(size));
    uint8_t sha1[20];
    vui_sha1(data.data(), data.size(), sha1);
    char text[41];
    vui_hex40(sha1, text);
    EXPECT_EQ(text, tessarine::sha1_hex(tessarine::sha1(data.data(), data.size()))) << size;
    EXPECT_EQ(vui_crc32(data.data(), data.size()), tessarine::crc32(data.data(), data.size())) << size;
    uint8_t sha256[32];
    vui_sha256(data.data(), data.size(), sha256);
    EXPECT_EQ(hex(sha256, 32), tessarine::sha256_hex(tessarine::sha256(data.data(), data.size()))) << size;
  }
}

TEST(VuiReadFile, RegularFilesOnly) {
  test_support::TempFolder dir;
  uint8_t* data = nullptr;
  size_t size = 99;

  const std::vector<uint8_t> bytes = test_support::pattern(3000);
  test_support::write_bytes(dir.file("a.bin"), bytes);
  ASSERT_TRUE(vui_read_file(dir.file("a.bin").c_str(), &data, &size));
  ASSERT_EQ(size, bytes.size());
  EXPECT_EQ(std::memcmp(data, bytes.data(), size), 0);
  std::free(data);

  test_support::write_bytes(dir.file("empty.bin"), {});
  ASSERT_TRUE(vui_read_file(dir.file("empty.bin").c_str(), &data, &size));
  EXPECT_EQ(size, 0u);
  // An empty file is a success with a buffer to free, so a null pointer is left to mean a refused
  // read.
  EXPECT_NE(data, nullptr);
  std::free(data);

  std::filesystem::create_directory(dir.file("folder"));
  ASSERT_TRUE(test_support::make_fifo(dir.file("fifo")));
  // A FIFO with no writer would block a plain open; the read must come back at once, refused.
  for (const std::string& path : {dir.file("missing"), dir.file("folder"), dir.file("fifo")}) {
    // A pointer that is not null shows that a refused read resets it; a caller that frees it
    // afterwards must not get the old value.
    data = reinterpret_cast<uint8_t*>(1);
    EXPECT_FALSE(vui_read_file(path.c_str(), &data, &size)) << path;
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
  }
  EXPECT_FALSE(vui_read_file(nullptr, &data, &size));

  // Above the cap nothing is read (a sparse file: no disk space used).
  std::filesystem::resize_file(dir.file("a.bin"), uint64_t{VUI_MAX_FILE_BYTES} + 1);
  // The earlier "a.bin" now has one byte more than the cap, and is refused although it is a
  // regular file that was read above.
  EXPECT_FALSE(vui_read_file(dir.file("a.bin").c_str(), &data, &size));
}

}  // namespace
