// The launcher's file reads and path-file lines, and its small text helpers.
#include "platform/files.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "vui/vui_internal.h"

namespace fs = std::filesystem;

namespace tessarine::vui {

namespace {

// A path file is one short line; anything larger is not one.
constexpr uint64_t kMaxPathFileBytes = 64 * 1024;

bool has_control_byte(const std::string& text) {
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

}  // namespace

int64_t regular_file_size(const std::string& path) {
  if (path.empty()) return -1;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec) || ec) return -1;
  const uintmax_t size = fs::file_size(path, ec);
  if (ec || size > static_cast<uintmax_t>(INT64_MAX)) return -1;
  return static_cast<int64_t>(size);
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
  platform::FileRead read;
  if (file.empty() || !platform::read_file_bounded(file, kMaxPathFileBytes, &read, nullptr) || !read.read) {
    return PathLine::kNone;
  }
  std::string line(read.bytes.begin(), read.bytes.end());
  const size_t end = line.find('\n');
  if (end != std::string::npos) line.resize(end);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
  if (line.empty() || has_control_byte(line)) return PathLine::kNone;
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
  if (value.front() != '/' || has_control_byte(value)) return false;
  const std::string text = value + "\n";
  return platform::write_file_atomically(file, reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                                         nullptr);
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
