// The launcher's file reads and path-file lines, and its small text helpers.
#include "platform/files.h"

#include <cctype>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/exe_path.h"
#include "platform/path_file.h"
#include "vui/vui_internal.h"

namespace fs = std::filesystem;

namespace tessarine::vui {

int64_t regular_file_size(const std::string& path) {
  if (path.empty()) return -1;
  // A zero budget reads nothing but the size, without blocking on a FIFO at the path.
  platform::FileRead read;
  if (!platform::read_file_bounded(path, 0, &read, nullptr) || !read.exists) return -1;
  if (read.size > static_cast<uint64_t>(INT64_MAX)) return -1;
  return static_cast<int64_t>(read.size);
}

bool read_regular_file(const std::string& path, uint64_t max_bytes, std::vector<uint8_t>* bytes) {
  bytes->clear();
  if (path.empty()) return false;
  platform::FileRead read;
  if (!platform::read_file_bounded(path, max_bytes, &read, nullptr) || !read.read) return false;
  *bytes = std::move(read.bytes);
  return true;
}

PathLine read_path_file(const std::string& file, size_t max_chars, std::string* value) {
  value->clear();
  if (file.empty()) return PathLine::kNone;
  // The shared reader answers whether the line names a regular file from the working folder; the launcher
  // resolves a relative line against the file's own folder, so a well-formed line counts either way.
  std::string line;
  platform::read_path_file(file, &line, nullptr);
  if (line.empty()) return PathLine::kNone;
  if (line.size() > max_chars) return PathLine::kTooLong;
  *value = line;
  return PathLine::kPath;
}

bool write_path_file(const std::string& file, const std::string& value) {
  if (file.empty()) return false;
  if (value.empty()) {
    std::error_code ec;
    fs::remove(file, ec);
    return !ec;
  }
  if (value.front() != '/') return false;
  return platform::write_path_file(file, value, nullptr);
}

std::string absolute_path(const std::string& path) {
  if (path.empty()) return path;
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) return path;
  return absolute.lexically_normal().string();
}

std::string lower_ascii(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte >= 'A' && byte <= 'Z') c = static_cast<char>(byte - 'A' + 'a');
  }
  return out;
}

bool equals_ignoring_case(const char* a, const char* b) {
  if (!a || !b) return false;
  for (;; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(*a);
    unsigned char y = static_cast<unsigned char>(*b);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
    if (x == 0) return true;
  }
}

bool copy_text(char* out, size_t capacity, const char* text) {
  if (!out || capacity == 0) return false;
  const size_t length = text ? std::strlen(text) : 0;
  if (length >= capacity) {
    out[0] = '\0';
    return false;
  }
  if (length) std::memcpy(out, text, length);
  out[length] = '\0';
  return true;
}

void copy_text_cut(char* out, size_t capacity, const char* text) {
  if (!out || capacity == 0) return;
  size_t length = text ? std::strlen(text) : 0;
  if (length >= capacity) {
    length = capacity - 1;
    // Back up to the first byte of the character the cut would split.
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  }
  if (length) std::memcpy(out, text, length);
  out[length] = '\0';
}

}  // namespace tessarine::vui

std::string vui_asset_path(const char* relative) {
  std::string path = vui_str_or_empty(relative);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  const bool drive = path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) &&
                     path[1] == ':' && path[2] == '/';
  if (!path.empty() && (path[0] == '/' || drive)) return path;
  std::string folder = tessarine::platform::executable_folder();
  if (folder.empty()) return path;
  if (folder.back() != '/') folder += '/';
  return folder + path;
}
