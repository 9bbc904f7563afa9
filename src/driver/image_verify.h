// Finding and checking a required image file (BIOS, cartridge) during run set-up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dialogs.h"

namespace tessarine {

// Files above this size are refused before they are read.
inline constexpr uint64_t kMaxImageBytes = 64ull << 20;

struct ImageSpec {
  std::string display_name;
  std::vector<platform::FileFilter> dialog_filter;
  std::string dialog_title;
  std::string remembered_path_file;  // resolved against the program's folder
  uint64_t expected_size = 0;        // 0: any size
  std::string expected_sha1;         // any case; empty: no comparison
  uint32_t expected_crc32 = 0;       // 0: no comparison
  bool strict = false;               // a digest mismatch fails (on) or warns (off)
  bool remember = true;
};

struct ImageCheckResult {
  bool ok = false;
  std::string path;
  std::vector<uint8_t> data;
  std::string sha1;
  uint32_t crc32 = 0;
  std::string warning;
  std::string error;
};

// Loads one file and checks it; never shows a window.
ImageCheckResult verify_image(const std::string& path, const ImageSpec& spec);

// The given path, then the path remembered in the spec's path file, then (only for a windowed run on a
// display) the open-file dialog until a file passes or the user cancels. A given or remembered path that
// fails is reported on standard error; a path that passes is remembered (absolute) for later runs.
ImageCheckResult pick_and_verify_image(const std::string& given, const ImageSpec& spec,
                                       const std::string& exe_folder, bool dialogs_allowed);

// The whole file; refused without reading when larger than max_bytes (size_out still tells its size).
std::vector<uint8_t> read_whole_file(const std::string& path, std::string* error,
                                     uint64_t max_bytes = kMaxImageBytes, uint64_t* size_out = nullptr);

// The folder of a path, made absolute; "." for a path without one.
std::string path_folder(const std::string& path);
// Eight upper-case hexadecimal digits.
std::string crc_hex(uint32_t value);

}  // namespace tessarine
