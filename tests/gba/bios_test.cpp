/*
 * Checks the reading and loading of a 16 KB BIOS image. The read tests use an image built in
 * memory and probe the bounds at each width. The load tests write image files into a temporary
 * folder and verify that load_bios either fills the whole record or reports a cause and changes
 * nothing. Paths that are not regular files come last, since there a load could hang instead of
 * failing.
 */
#include "gba/bios.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "runtime/digest.h"
#include "support/returns_within.h"
#include "support/temp_folder.h"

namespace gba {
namespace {

std::unique_ptr<GbaBios> make_bios(bool loaded) {
  auto bios = std::make_unique<GbaBios>();
  // Mixing in the high byte of the offset makes the 256-byte pages differ from each other, so a
  // read from the wrong page is noticed. The bytes are filled in whatever the loaded flag says.
  for (uint32_t i = 0; i < sizeof bios->data; ++i) bios->data[i] = static_cast<uint8_t>(i ^ (i >> 8));
  bios->loaded = loaded;
  return bios;
}

TEST(BiosRead, LittleEndianInsideTheImageAndZeroOutside) {
  auto bios = make_bios(true);
  const uint8_t* d = bios->data;
  struct Case {
    uint32_t offset;
    uint8_t width;
    uint32_t expected;
  };
  // A read is either wholly inside the 0x4000 bytes or gives 0, never a partial value. The offsets
  // near 0xFFFFFFFF guard the bounds check: 0xFFFFFFFE + 4 wraps to 2, which would pass a plain
  // comparison with the size.
  const Case cases[] = {
      {0x0000, 1, d[0]},
      {0x3FFF, 1, d[0x3FFF]},
      {0x4000, 1, 0},
      {0x1235, 2, uint32_t(d[0x1235] | (d[0x1236] << 8))},  // no alignment
      {0x3FFE, 2, uint32_t(d[0x3FFE] | (d[0x3FFF] << 8))},
      {0x3FFF, 2, 0},  // would run past the end
      {0x0101, 4, uint32_t(d[0x101] | (d[0x102] << 8) | (d[0x103] << 16) | (d[0x104] << 24))},
      {0x3FFC, 4, uint32_t(d[0x3FFC] | (d[0x3FFD] << 8) | (d[0x3FFE] << 16) | (d[0x3FFF] << 24))},
      {0x3FFD, 4, 0},
      {0xFFFFFFFF, 1, 0},
      {0xFFFFFFFF, 2, 0},  // offset + 1 wraps
      {0xFFFFFFFE, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "0x" << c.offset << " width " << int(c.width));
    const uint32_t got = c.width == 1   ? bios_read8(*bios, c.offset)
                         : c.width == 2 ? bios_read16(*bios, c.offset)
                                        : bios_read32(*bios, c.offset);
    EXPECT_EQ(got, c.expected);
  }
}

TEST(BiosRead, NothingBeforeALoad) {
  // The byte at 0x10 is 0x10 here, not zero, so a result of 0 can come from nothing but the
  // cleared loaded flag.
  auto bios = make_bios(false);
  EXPECT_EQ(bios_read8(*bios, 0x10), 0);
  EXPECT_EQ(bios_read16(*bios, 0x10), 0);
  EXPECT_EQ(bios_read32(*bios, 0x10), 0u);
}

}  // namespace
}  // namespace gba

namespace gba {
namespace {

// A fresh folder per test for the image files.
class BiosLoadTest : public ::testing::Test {
 protected:
  std::string write_image(const std::string& name, size_t size, uint8_t seed) {
    const std::string path = dir + "/" + name;
    std::vector<uint8_t> bytes(size);
    // The seed separates images of the same size, so the failure test can tell which file's bytes
    // and digest a record holds.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + seed);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a test opens the path.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
  }

  static std::string digest_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return tessarine::sha1_hex(tessarine::sha1(bytes.data(), bytes.size()));
  }

  // Members are initialised in declaration order, and dir is taken from folder, so folder has to
  // stay first.
  test_support::TempFolder folder{"bios-load"};
  std::string dir = folder.path().string();
};

TEST_F(BiosLoadTest, AcceptsAnyFullImageWithoutDigestAndAMatchingDigestInEitherCase) {
  const std::string path = write_image("bios.bin", 0x4000, 3);
  const std::string digest = digest_of(path);
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // An empty expected digest switches the comparison off, and the record still receives the
  // computed digest. The upper-case variant must match too, though the stored form stays as
  // sha1_hex wrote it.
  for (const std::string& expected : {std::string(), digest, upper}) {
    SCOPED_TRACE(expected);
    auto bios = std::make_unique<GbaBios>();
    std::string error = "untouched";
    ASSERT_TRUE(load_bios(*bios, path, expected, &error));
    EXPECT_EQ(error, "untouched");  // written only on failure
    EXPECT_TRUE(bios->loaded);
    EXPECT_EQ(bios->sha1, digest);
    EXPECT_EQ(bios_read8(*bios, 0x10), static_cast<uint8_t>(0x10 * 7 + 3));
  }
}

TEST_F(BiosLoadTest, EveryFailureNamesItsCauseAndLeavesTheRecordAlone) {
  const std::string good = write_image("good.bin", 0x4000, 1);
  const std::string other = write_image("other.bin", 0x4000, 2);
  const std::string wrong_digest = std::string(40, '0');
  struct Case {
    std::string path;
    std::string expected_sha1;
    std::string error;
  };
  // The sizes miss by one byte in each direction, so a check for "at least" or "at most" 16384
  // would fail here. The wrong digest is paired with a full-size image, which gets it past the
  // size check.
  const Case cases[] = {
      {write_image("short.bin", 16383, 1), "", "BIOS size mismatch: expected 16384 bytes, got 16383"},
      {write_image("long.bin", 16385, 1), "", "BIOS size mismatch: expected 16384 bytes, got 16385"},
      {write_image("empty.bin", 0, 1), "", "BIOS size mismatch: expected 16384 bytes, got 0"},
      {dir + "/missing.bin", "", "open failed: " + dir + "/missing.bin"},
      {other, wrong_digest, "BIOS SHA-1 mismatch: got " + digest_of(other) + " expected " + wrong_digest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // First load into a blank record: nothing becomes readable.
    auto blank = std::make_unique<GbaBios>();
    std::string error;
    EXPECT_FALSE(load_bios(*blank, c.path, c.expected_sha1, &error));
    EXPECT_EQ(error, c.error);
    EXPECT_FALSE(blank->loaded);
    EXPECT_TRUE(blank->sha1.empty());
    EXPECT_EQ(bios_read8(*blank, 0x10), 0);
    // The error pointer is optional: failing with nullptr must not crash.
    EXPECT_FALSE(load_bios(*blank, c.path, c.expected_sha1, nullptr));

    // A failed reload keeps the loaded image, its digest and its bytes together.
    auto loaded = std::make_unique<GbaBios>();
    ASSERT_TRUE(load_bios(*loaded, good, "", nullptr));
    EXPECT_FALSE(load_bios(*loaded, c.path, c.expected_sha1, &error));
    EXPECT_TRUE(loaded->loaded);
    EXPECT_EQ(loaded->sha1, digest_of(good));
    // Byte 0x10 of the good image is 16 * 7 + 1 = 0x71. The other image, with seed 2, would give
    // 0x72, so bytes copied before the digest check would be caught.
    EXPECT_EQ(bios_read8(*loaded, 0x10), static_cast<uint8_t>(0x10 * 7 + 1));
  }
}

// Only a regular file is read; a FIFO must not block the load, a folder must not pass for a huge file.
TEST_F(BiosLoadTest, NonRegularFilesAreRefusedAtOnce) {
  const std::string fifo = dir + "/fifo.bin";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder_path = dir + "/folder.bin";
  std::filesystem::create_directory(folder_path);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // One byte is left waiting in the pipe, so a loader that did read it would get data instead of
  // blocking. The refusal therefore has to come from the file type.
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  const std::string pipe_path = "/proc/self/fd/" + std::to_string(fds[0]);
  for (const std::string& path : {fifo, folder_path, pipe_path}) {
    SCOPED_TRACE(path);
    // Opening a FIFO for reading blocks while there is no writer. The bounded attempt runs first,
    // and the assertion ends the test if it times out, so the direct load below cannot hang the
    // run.
    ASSERT_TRUE(test_support::returns_within(std::chrono::seconds(5), [&] {
      auto bios = std::make_unique<GbaBios>();
      load_bios(*bios, path, "", nullptr);
    })) << "the load blocked";
    auto bios = std::make_unique<GbaBios>();
    std::string error;
    EXPECT_FALSE(load_bios(*bios, path, "", &error));
    EXPECT_EQ(error, "not a regular file: " + path);
    EXPECT_FALSE(bios->loaded);
  }
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace gba
