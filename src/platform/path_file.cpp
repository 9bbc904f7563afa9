/*
 * Keeps one path in a small text file. The reader takes the first line, trims it, checks its
 * length and bytes, and only then asks the file system whether it names a regular file. The writer
 * refuses unsuitable paths, makes the rest absolute and replaces the file atomically, unless it
 * already holds the same line. File access goes through the bounded reader and the atomic
 * replacement of platform/files.h.
 */
#include "platform/path_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "platform/files.h"

namespace fs = std::filesystem;

namespace tessarine::platform {

namespace {

// A path file holds one path; anything larger is not one.
constexpr uint64_t kMaxPathFileBytes = 64u << 10;

void set_error(std::string* error, const std::string& text) {
  if (error) *error = text;
}

bool has_control_bytes(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass for a control
    // byte without this cast.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

// Absolute against the working folder; "." steps dropped (".." stays: removing it is wrong past a link).
std::string absolute_path(const std::string& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) return path;
  fs::path tidy;
  // Rebuilt part by part: "/a/./b/../c" becomes "/a/b/../c".
  for (const fs::path& part : absolute) {
    if (part != ".") tidy /= part;
  }
  return tidy.string();
}

}  // namespace

bool read_path_file(const std::string& file, std::string* path, std::string* error, size_t max_length) {
  path->clear();
  if (error) error->clear();
  FileRead read;
  std::string read_error;
  if (!read_file_bounded(file, kMaxPathFileBytes, &read, &read_error)) {
    set_error(error, read_error + "; no path taken from it");
    return false;
  }
  // No path file is an ordinary state, so the error text stays empty.
  if (!read.exists) return false;
  if (!read.read) {
    set_error(error, file + " is larger than " + std::to_string(kMaxPathFileBytes) +
                         " bytes; no path taken from it");
    return false;
  }
  // Only the bytes before the first LF count: "/a/b.bin \r\nmore" gives "/a/b.bin".
  const auto end = std::find(read.bytes.begin(), read.bytes.end(), '\n');
  std::string line(read.bytes.begin(), end);
  while (!line.empty() &&
         (line.back() == '\r' || line.back() == '\n' || line.back() == ' ' || line.back() == '\t')) {
    line.pop_back();
  }
  if (line.empty()) return false;
  if (line.size() > max_length) {
    set_error(error, file + " holds a path longer than " + std::to_string(max_length) +
                         " bytes; no path taken from it");
    return false;
  }
  if (has_control_bytes(line)) {
    set_error(error, file + " holds a path with control characters; no path taken from it");
    return false;
  }
  *path = line;
  struct stat st;
  if (::stat(line.c_str(), &st) != 0) {
    // Saved before the message is built, since the string work may change errno.
    const int err = errno;
    set_error(error, line + " (remembered in " + file + "): " + std::strerror(err));
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    set_error(error, line + " (remembered in " + file + ") is not a regular file");
    return false;
  }
  return true;
}

bool write_path_file(const std::string& file, const std::string& path, std::string* error) {
  if (path.empty()) {
    set_error(error, "no path to remember in " + file);
    return false;
  }
  if (has_control_bytes(path)) {
    set_error(error, "a path with control characters is not remembered in " + file);
    return false;
  }
  const std::string line = absolute_path(path) + "\n";
  // The line end is not counted: a path of 4095 bytes makes a line of 4096 and is still accepted.
  if (line.size() - 1 > kPathFileMaxPath) {
    set_error(error, "a path longer than " + std::to_string(kPathFileMaxPath) +
                         " bytes is not remembered in " + file);
    return false;
  }
  FileRead existing;
  // With the new line's size as the limit, a longer file comes back unread and counts as
  // different. A failed read also falls through to the write.
  if (read_file_bounded(file, line.size(), &existing, nullptr) && existing.read &&
      std::string_view(reinterpret_cast<const char*>(existing.bytes.data()), existing.bytes.size()) == line) {
    return true;
  }
  AtomicWriteFailure failure;
  if (write_file_atomically(file, reinterpret_cast<const uint8_t*>(line.data()), line.size(), &failure))
    return true;
  set_error(error, "could not write " + failure.path + ": " + failure.system_message);
  return false;
}

}  // namespace tessarine::platform
