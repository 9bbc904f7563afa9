/*
 * Loads a BIOS image from disk into a caller-owned record and serves byte, halfword and word reads
 * from it. The loader reads the file, checks its size and digest, and only then copies the bytes
 * and raises the loaded flag. The reads share one bounds check that tests this flag first, so a
 * record that was never filled reads as zero.
 */
#include "gba/bios.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "platform/files.h"
#include "runtime/digest.h"

namespace gba {

namespace {

constexpr uint32_t kBiosBytes = sizeof(GbaBios::data);

// True when `width` bytes from `offset` lie inside a loaded image.
inline bool bios_has(const GbaBios& bios, uint32_t offset, uint32_t width) {
  // The sum is taken in 64 bits: offset 0xFFFFFFFE with width 4 would wrap to 2 in 32 bits and
  // pass.
  return bios.loaded && static_cast<uint64_t>(offset) + width <= kBiosBytes;
}

bool fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

std::string lower_case(std::string text) {
  // Taking unsigned char matters, because std::tolower is undefined for negative values other than
  // EOF.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

bool load_bios(GbaBios& bios, const std::string& path, const std::string& expected_sha1, std::string* error) {
  // Read into a buffer of our own: the record keeps its old image until every check has passed.
  tessarine::platform::FileRead file;
  // A read that succeeds without finding a file is refused here too.
  if (!tessarine::platform::read_file_bounded(path, kBiosBytes, &file, nullptr) || !file.exists) {
    switch (file.problem) {
      case tessarine::platform::FileProblem::kNotRegular:
        return fail(error, "not a regular file: " + path);
      case tessarine::platform::FileProblem::kRead:
        return fail(error, "short read from BIOS file: " + path);
      default:
        return fail(error, "open failed: " + path);
    }
  }
  if (file.size != kBiosBytes) {
    return fail(error, "BIOS size mismatch: expected " + std::to_string(kBiosBytes) + " bytes, got " +
                           std::to_string(file.size));
  }
  const std::vector<uint8_t>& image = file.bytes;

  std::string digest = tessarine::sha1_hex(tessarine::sha1(image.data(), image.size()));
  const std::string expected = lower_case(expected_sha1);
  // The digest is computed even when nothing is expected, since the record stores it.
  if (!expected.empty() && expected != digest) {
    return fail(error, "BIOS SHA-1 mismatch: got " + digest + " expected " + expected);
  }

  std::memcpy(bios.data, image.data(), kBiosBytes);
  bios.sha1 = std::move(digest);
  bios.loaded = true;
  return true;
}

uint8_t bios_read8(const GbaBios& bios, uint32_t offset) {
  if (!bios_has(bios, offset, 1)) return 0;
  return bios.data[offset];
}

uint16_t bios_read16(const GbaBios& bios, uint32_t offset) {
  if (!bios_has(bios, offset, 2)) return 0;
  return static_cast<uint16_t>(bios.data[offset] | (bios.data[offset + 1] << 8));
}

uint32_t bios_read32(const GbaBios& bios, uint32_t offset) {
  // A read that straddles the end gives 0, not a partial value: offset 0x3FFD fails, 0x3FFC is the
  // last that passes.
  if (!bios_has(bios, offset, 4)) return 0;
  return static_cast<uint32_t>(bios.data[offset]) | (static_cast<uint32_t>(bios.data[offset + 1]) << 8) |
         (static_cast<uint32_t>(bios.data[offset + 2]) << 16) |
         (static_cast<uint32_t>(bios.data[offset + 3]) << 24);
}

}  // namespace gba
