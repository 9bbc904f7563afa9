/*
 * Finds a usable image file and checks its size and digests against an ImageSpec.
 * pick_and_verify_image tries the given path, then the remembered one, then a file dialog, and
 * sends each candidate through verify_image. A failed candidate is reported and the next source is
 * tried. Success is told by the result's ok flag, since an accepted image may still carry a
 * warning.
 */
#include "driver/image_verify.h"

#include <cstdio>
#include <filesystem>

#include "driver/run_config.h"
#include "platform/files.h"
#include "platform/path_file.h"
#include "runtime/digest.h"

namespace fs = std::filesystem;

namespace tessarine {

namespace {

void set_error(std::string* error, const std::string& text) {
  if (error) *error = text;
}

// Also the result when dialogs are not allowed or there is no display.
ImageCheckResult cancelled(const ImageSpec& spec) {
  ImageCheckResult result;
  result.error = spec.display_name + ": no file selected (dialog cancelled).";
  return result;
}

}  // namespace

std::string crc_hex(uint32_t value) {
  // Eight digits and the terminator; small values are padded, so 0x1A2B gives 00001A2B.
  char text[9];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

// A file larger than max_bytes sets no error text here; the caller has to compare size_out with
// its limit.
std::vector<uint8_t> read_whole_file(const std::string& path, std::string* error, uint64_t max_bytes,
                                     uint64_t* size_out) {
  if (size_out) *size_out = 0;
  platform::FileRead file;
  if (!platform::read_file_bounded(path, max_bytes, &file, nullptr) || !file.exists) {
    switch (file.problem) {
      case platform::FileProblem::kNotRegular:
        set_error(error, "not a regular file: " + path);
        break;
      case platform::FileProblem::kRead:
        set_error(error, "short read: " + path);
        break;
      default:
        set_error(error, "open failed: " + path);
        break;
    }
    return {};
  }
  if (size_out) *size_out = file.size;
  // The explicit move is needed: a member of a local object is not moved by a plain return, and
  // the image would be copied.
  return std::move(file.bytes);
}

ImageCheckResult verify_image(const std::string& path, const ImageSpec& spec) {
  ImageCheckResult result;
  result.path = path;
  std::string error;
  uint64_t size = 0;
  // An expected size of 0 means any size up to kMaxImageBytes.
  const uint64_t limit = spec.expected_size ? spec.expected_size : kMaxImageBytes;
  result.data = read_whole_file(path, &error, limit, &size);
  // The text decides, because the size is 0 both for a failed read and for an empty file.
  if (!error.empty()) {
    result.error = error;
    return result;
  }
  // With an expected size, an oversized file falls through to the mismatch message below, which
  // names both sizes.
  if (size > limit && !spec.expected_size) {
    result.error = spec.display_name + " too large: got " + std::to_string(size) + " bytes, at most " +
                   std::to_string(kMaxImageBytes) + " bytes.";
    return result;
  }
  if (size == 0) {
    result.error = "read failed: " + path;
    return result;
  }
  if (spec.expected_size && size != spec.expected_size) {
    result.data.clear();
    result.error = spec.display_name + " size mismatch: got " + std::to_string(size) + " bytes, expected " +
                   std::to_string(spec.expected_size) + " bytes.";
    return result;
  }
  result.sha1 = sha1_hex(sha1(result.data.data(), result.data.size()));
  result.crc32 = crc32(result.data.data(), result.data.size());

  // An empty digest or a zero CRC is not checked. The expected SHA-1 may be written in either
  // case.
  const bool sha1_ok = spec.expected_sha1.empty() || to_lower_ascii(spec.expected_sha1) == result.sha1;
  const bool crc_ok = spec.expected_crc32 == 0 || spec.expected_crc32 == result.crc32;
  if (!sha1_ok || !crc_ok) {
    std::string message = spec.display_name + " hash mismatch:\n  SHA-1 got " + result.sha1;
    if (!spec.expected_sha1.empty()) message += "\n        expected " + spec.expected_sha1;
    message += "\n  CRC32 got " + crc_hex(result.crc32);
    if (spec.expected_crc32) message += "\n        expected " + crc_hex(spec.expected_crc32);
    // A strict spec refuses the image. Otherwise the mismatch becomes a warning and ok is still
    // set, so callers have to look at the warning themselves.
    if (spec.strict) {
      result.error = message;
      return result;
    }
    result.warning =
        message + "\n\nThis is not the recompiled-against image. Behavior is undefined; proceeding anyway.";
  }
  result.ok = true;
  return result;
}

ImageCheckResult pick_and_verify_image(const std::string& given, const ImageSpec& spec,
                                       const std::string& exe_folder, bool dialogs_allowed) {
  const std::string remembered_file =
      (fs::path(exe_folder.empty() ? "." : exe_folder) / spec.remembered_path_file).string();

  if (!given.empty()) {
    ImageCheckResult result = verify_image(given, spec);
    if (result.ok) {
      // The outcome of the write is ignored: failing to remember the path does not spoil a usable
      // image.
      if (spec.remember) platform::write_path_file(remembered_file, given, nullptr);
      return result;
    }
    std::fprintf(stderr, "[tessarine:runtime] %s: %s is not usable: %s\n", spec.display_name.c_str(),
                 given.c_str(), result.error.c_str());
  }

  if (spec.remember) {
    std::string remembered;
    std::string error;
    // A false return without error text is passed over silently.
    if (platform::read_path_file(remembered_file, &remembered, &error)) {
      ImageCheckResult result = verify_image(remembered, spec);
      if (result.ok) return result;
      std::fprintf(stderr, "[tessarine:runtime] %s: %s (remembered in %s) is not usable: %s\n",
                   spec.display_name.c_str(), remembered.c_str(), remembered_file.c_str(),
                   result.error.c_str());
    } else if (!error.empty()) {
      std::fprintf(stderr, "[tessarine:runtime] %s: %s\n", spec.display_name.c_str(), error.c_str());
    }
  }

  if (!dialogs_allowed || !platform::display_available()) return cancelled(spec);
  // Ends only with a usable file or a cancelled dialog; a bad pick shows its error and asks again.
  for (;;) {
    std::string picked;
    if (platform::open_file_dialog(spec.dialog_title, spec.dialog_filter, &picked) !=
            platform::DialogResult::kPicked ||
        picked.empty()) {
      return cancelled(spec);
    }
    ImageCheckResult result = verify_image(picked, spec);
    if (result.ok) {
      // Only a picked file shows its warning in a box; for a given or remembered path it is just
      // returned in the result.
      if (!result.warning.empty()) {
        platform::show_message_box(spec.display_name, result.warning, platform::MessageIcon::kWarning);
      }
      if (spec.remember) platform::write_path_file(remembered_file, picked, nullptr);
      return result;
    }
    platform::show_message_box(spec.display_name, result.error + "\n\nPlease pick a different file.",
                               platform::MessageIcon::kError);
  }
}

std::string path_folder(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  // A bare file name gives "." and is not made absolute.
  if (path.empty() || slash == std::string::npos) return ".";
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) absolute = path;
  fs::path folder = absolute.lexically_normal().parent_path();
  // Trailing separators go, but one character is kept so that the root stays "/": "/a.bin" gives
  // "/".
  std::string text = folder.string();
  while (text.size() > 1 && (text.back() == '/' || text.back() == '\\')) text.pop_back();
  return text.empty() ? "." : text;
}

}  // namespace tessarine
