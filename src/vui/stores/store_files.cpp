/*
 * Loads a text file as a vector of lines and puts a changed vector back by replacing the file as a
 * whole. read_lines drops each CR before an LF and write_lines adds a bare LF, so a rewritten CRLF
 * file ends up with LF. The string helpers return new strings and touch no file.
 */
#include "vui/stores/store_files.h"

#include "platform/files.h"

namespace tessarine::vui {

namespace {

constexpr uint64_t kMaxStoreBytes = 16ull << 20;

}  // namespace

bool read_lines(const std::string& path, std::vector<std::string>* lines, bool* exists) {
  lines->clear();
  platform::FileRead file;
  const bool ok = platform::read_file_bounded(path, kMaxStoreBytes, &file, nullptr);
  // Reported before the early returns, so the caller can tell a missing file from an unreadable
  // one.
  if (exists) *exists = file.exists;
  if (!file.exists) return ok;
  if (!ok || !file.read) return false;
  std::string line;
  for (const uint8_t byte : file.bytes) {
    if (byte != '\n') {
      line.push_back(static_cast<char>(byte));
      continue;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines->push_back(std::move(line));
    // A moved-from string has no guaranteed content; clearing makes it empty for the next line.
    line.clear();
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // "a\n\nb" gives "a", "" and "b", but "a\n" gives only "a": the end of the file adds no empty
  // line.
  if (!line.empty()) lines->push_back(std::move(line));
  return true;
}

bool write_text(const std::string& path, const std::string& text) {
  return platform::write_file_atomically(path, reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                                         nullptr);
}

bool write_lines(const std::string& path, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + '\n';
  return write_text(path, text);
}

std::string trim_left(const std::string& text, const char* chars) {
  const size_t start = text.find_first_not_of(chars);
  return start == std::string::npos ? std::string() : text.substr(start);
}

std::string trim_right(const std::string& text, const char* chars) {
  // Text made up only of the given characters has no such position and becomes "".
  const size_t end = text.find_last_not_of(chars);
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

std::string trim(const std::string& text, const char* chars) {
  return trim_left(trim_right(text, chars), chars);
}

std::string cut_line(const std::string& line, size_t max_chars) {
  return line.size() <= max_chars ? line : line.substr(0, max_chars);
}

}  // namespace tessarine::vui
