// The 16 KB BIOS image record and its loader.
#pragma once

#include <cstdint>
#include <string>

namespace gba {

inline constexpr uint32_t kBiosImageSize = 0x4000;

class GbaBios {
 public:
  bool loaded = false;  // set only by a load that passed every check
  uint8_t data[kBiosImageSize] = {};
  std::string sha1;  // lower-case hex of the loaded data
};

// Reads the image file at `path` (a regular file only: a folder or FIFO is refused at once) and checks its
// size and, when `expected_sha1` is not empty, its SHA-1 (compared in lower case). The record changes only on
// success: data, digest text and loaded flag are committed together, so a failed reload leaves the previous
// image in place. `error` may be null.
bool load_bios(GbaBios& bios, const std::string& path, const std::string& expected_sha1, std::string* error);

// Little-endian reads of the image; 0 when not loaded or outside the 16 KB.
uint8_t bios_read8(const GbaBios& bios, uint32_t offset);
uint16_t bios_read16(const GbaBios& bios, uint32_t offset);
uint32_t bios_read32(const GbaBios& bios, uint32_t offset);

}  // namespace gba
