// Checking a required image, and the order in which pick_and_verify_image tries its candidates.
#include "driver/image_verify.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "driver_test_support.h"
#include "support/stub_dialog.h"
#include "runtime/digest.h"

namespace {

using tessarine::ImageSpec;
using test_support::read_file;
using test_support::TempFolder;
using test_support::write_file;

std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

ImageSpec bios_spec(const std::vector<uint8_t>& good) {
  ImageSpec spec;
  spec.display_name = "GBA BIOS";
  spec.remembered_path_file = "bios.cfg";
  spec.expected_size = 16384;
  spec.expected_sha1 = tessarine::sha1_hex(tessarine::sha1(good.data(), good.size()));
  return spec;
}

TEST(ImageVerifyTest, SizeAndReadFailures) {
  TempFolder folder;
  const std::vector<uint8_t> good = pattern(16384, 1);
  const ImageSpec spec = bios_spec(good);
  struct Case {
    size_t size;  // SIZE_MAX: no file at all
    std::string error;
  };
  const Case cases[] = {
      {0, "read failed: " + folder.file("bios.bin")},
      {16383, "GBA BIOS size mismatch: got 16383 bytes, expected 16384 bytes."},
      {16385, "GBA BIOS size mismatch: got 16385 bytes, expected 16384 bytes."},
      {SIZE_MAX, "open failed: " + folder.file("bios.bin")},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(folder.file("bios.bin"));
    if (c.size != SIZE_MAX) write_file(folder.file("bios.bin"), pattern(c.size, 1));
    const tessarine::ImageCheckResult r = tessarine::verify_image(folder.file("bios.bin"), spec);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.error);
    EXPECT_TRUE(r.sha1.empty()) << "no digest for a file that failed before the digests";
  }

  // Only a regular file is read: a FIFO must not block, a folder must not pass for an empty file.
  std::filesystem::create_directory(folder.file("folder.bin"));
  const std::string fifo = test_support::make_fifo(folder.file("fifo.bin"));
  for (const std::string& path : {folder.file("folder.bin"), fifo}) {
    ASSERT_TRUE(
        test_support::returns_within(std::chrono::seconds(5), [&] { tessarine::verify_image(path, spec); }))
        << path << ": the read blocked";
    EXPECT_EQ(tessarine::verify_image(path, spec).error, "not a regular file: " + path);
  }
}

// A huge file is refused from its size alone (a sparse file: reading it would take 128 MiB).
TEST(ImageVerifyTest, HugeFilesAreNotRead) {
  TempFolder folder;
  {
    std::ofstream out(folder.file("huge.gba"), std::ios::binary);
    out.seekp((128 << 20) - 1);
    out.put('\0');
  }
  ImageSpec any;
  any.display_name = "game ROM";
  const tessarine::ImageCheckResult r = tessarine::verify_image(folder.file("huge.gba"), any);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "game ROM too large: got 134217728 bytes, at most 67108864 bytes.");
  EXPECT_TRUE(r.data.empty());
  std::string error;
  uint64_t size = 0;
  EXPECT_TRUE(tessarine::read_whole_file(folder.file("huge.gba"), &error, 1 << 20, &size).empty());
  EXPECT_EQ(size, 128u << 20);
}

TEST(ImageVerifyTest, DigestChecks) {
  TempFolder folder;
  const std::vector<uint8_t> good = pattern(16384, 1);
  const std::vector<uint8_t> other = pattern(16384, 2);
  write_file(folder.file("good.bin"), good);
  write_file(folder.file("other.bin"), other);
  ImageSpec spec = bios_spec(good);
  const std::string good_sha1 = spec.expected_sha1;
  const std::string other_sha1 = tessarine::sha1_hex(tessarine::sha1(other.data(), other.size()));
  const uint32_t other_crc = tessarine::crc32(other.data(), other.size());

  // Upper-case expectations match; the computed text is lower case.
  spec.expected_sha1 = "";
  for (char c : good_sha1) spec.expected_sha1 += static_cast<char>(std::toupper(c));
  tessarine::ImageCheckResult r = tessarine::verify_image(folder.file("good.bin"), spec);
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.warning.empty());
  EXPECT_EQ(r.sha1, good_sha1);
  EXPECT_EQ(r.data, good);

  // Not strict: a mismatch passes with the warning; no expected CRC, so no "expected" line after it.
  r = tessarine::verify_image(folder.file("other.bin"), spec);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.warning,
            "GBA BIOS hash mismatch:\n  SHA-1 got " + other_sha1 + "\n        expected " +
                spec.expected_sha1 + "\n  CRC32 got " + tessarine::crc_hex(other_crc) +
                "\n\nThis is not the recompiled-against image. Behavior is undefined; proceeding anyway.");

  // Strict: the same message is the error. A CRC expectation adds its line.
  spec.strict = true;
  spec.expected_sha1 = good_sha1;
  spec.expected_crc32 = 0x0000ABCD;
  r = tessarine::verify_image(folder.file("other.bin"), spec);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "GBA BIOS hash mismatch:\n  SHA-1 got " + other_sha1 + "\n        expected " +
                         good_sha1 + "\n  CRC32 got " + tessarine::crc_hex(other_crc) +
                         "\n        expected 0000ABCD");

  // An expected text of another length never matches.
  spec.expected_crc32 = 0;
  spec.expected_sha1 = good_sha1 + "0";
  EXPECT_FALSE(tessarine::verify_image(folder.file("good.bin"), spec).ok);
}

TEST(ImageVerifyTest, CandidatesInOrder) {
  TempFolder folder;
  const std::vector<uint8_t> good = pattern(16384, 1);
  ImageSpec spec = bios_spec(good);
  spec.strict = true;
  write_file(folder.file("good.bin"), good);
  write_file(folder.file("short.bin"), pattern(100, 1));
  const std::string cfg = folder.file("bios.cfg");

  // A given path that passes is remembered.
  tessarine::ImageCheckResult r =
      tessarine::pick_and_verify_image(folder.file("good.bin"), spec, folder.path().string(), false);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(test_support::read_text(cfg), folder.file("good.bin") + "\n");

  // A given path that fails is reported, then the remembered path serves (and is not rewritten).
  test_support::write_text(cfg, folder.file("good.bin") + "\r\n");
  testing::internal::CaptureStderr();
  r = tessarine::pick_and_verify_image(folder.file("short.bin"), spec, folder.path().string(), false);
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.path, folder.file("good.bin"));
  EXPECT_NE(printed.find(folder.file("short.bin")), std::string::npos) << printed;
  EXPECT_NE(printed.find("GBA BIOS size mismatch: got 100 bytes"), std::string::npos) << printed;
  EXPECT_EQ(read_file(cfg).size(), folder.file("good.bin").size() + 2);

  // Nothing usable and no dialog allowed: cancelled, whatever the display says. The remembered path that
  // failed is named with the file it came from.
  test_support::write_text(cfg, folder.file("short.bin") + "\n");
  test_support::ScopedEnv display("DISPLAY", ":0");
  testing::internal::CaptureStderr();
  r = tessarine::pick_and_verify_image("", spec, folder.path().string(), false);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[tessarine:runtime] GBA BIOS: " + folder.file("short.bin") + " (remembered in " + cfg +
                ") is not usable: GBA BIOS size mismatch: got 100 bytes, expected 16384 bytes.\n");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "GBA BIOS: no file selected (dialog cancelled).");
  EXPECT_TRUE(r.path.empty());

}

// A windowed run on a display opens the native dialog (a stub "zenity" here): a cancel, a failed dialog or no
// dialog program ends the resolution; a picked file that fails is reported and the dialog opens again; one
// that passes is taken and remembered.
TEST(ImageVerifyTest, DialogPickInAWindowedRun) {
  TempFolder folder;
  const std::vector<uint8_t> good = pattern(16384, 1);
  ImageSpec spec = bios_spec(good);
  spec.strict = true;
  write_file(folder.file("good.bin"), good);
  write_file(folder.file("short.bin"), pattern(100, 1));
  const std::string count = folder.file("count");
  const struct {
    std::string body;  // empty: no dialog program on PATH
    bool ok;
  } cases[] = {
      {"exit 1", false},
      {"echo 'cannot open display' >&2; exit 1", false},
      {"", false},
      // First the short file, then the good one.
      {"if [ -e '" + count + "' ]; then printf '%s\\n' '" + folder.file("good.bin") + "'; else : > '" + count +
           "'; printf '%s\\n' '" + folder.file("short.bin") + "'; fi",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    test_support::StubDialog stub(c.body);
    testing::internal::CaptureStderr();
    const tessarine::ImageCheckResult r = tessarine::pick_and_verify_image("", spec, folder.path().string(), true);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.ok, c.ok);
    if (!c.ok) {
      EXPECT_EQ(r.error, "GBA BIOS: no file selected (dialog cancelled).");
      continue;
    }
    EXPECT_EQ(r.path, folder.file("good.bin"));
    EXPECT_EQ(test_support::read_text(folder.file("bios.cfg")), folder.file("good.bin") + "\n");
    EXPECT_NE(printed.find("GBA BIOS: GBA BIOS size mismatch: got 100 bytes"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Please pick a different file."), std::string::npos) << printed;
  }
}

TEST(ImageVerifyTest, PathFolder) {
  EXPECT_EQ(tessarine::path_folder(""), ".");
  EXPECT_EQ(tessarine::path_folder("tessarine"), ".");
  EXPECT_EQ(tessarine::path_folder("/opt/game/bin/tessarine"), "/opt/game/bin");
  EXPECT_EQ(tessarine::path_folder("bin/tessarine"), (std::filesystem::current_path() / "bin").string());
}

}  // namespace
