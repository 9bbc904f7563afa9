/*
 * Replaces a section by rebuilding the whole text in memory: the old file is split into lines,
 * these are sorted into kept and carried ones, and the result is written in one call. Nothing is
 * written before the old content has been read and sorted.
 */
#include "host/ini_writer.h"

#include "platform/files.h"

namespace tessarine {

namespace {

// A settings file larger than this is no settings file: it is left alone.
constexpr uint64_t kMaxIniBytes = 64ull << 20;

std::vector<std::string> split_lines(const std::vector<uint8_t>& bytes) {
  std::vector<std::string> lines;
  std::string line;
  for (const uint8_t byte : bytes) {
    if (byte != '\n') {
      line.push_back(static_cast<char>(byte));
      continue;
    }
    lines.push_back(std::move(line));
    // A moved-from string has no specified content, so it is emptied before the next line is
    // collected.
    line.clear();
  }
  // Only a last line without a newline is left over here: "a\nb" and "a\nb\n" both give two lines.
  if (!line.empty()) lines.push_back(std::move(line));
  for (std::string& l : lines) {
    while (!l.empty() && l.back() == '\r') l.pop_back();
  }
  return lines;
}

}  // namespace

bool ini_replace_section(const std::string& path, const std::string& header,
                         const std::vector<std::string>& lines, const IniKeepLine& keep_old) {
  platform::FileRead existing;
  const bool read_ok = platform::read_file_bounded(path, kMaxIniBytes, &existing, nullptr);
  if (existing.exists && (!read_ok || !existing.read)) return false;

  std::vector<std::string> kept;
  std::vector<std::string> carried;
  bool in_section = false;
  for (const std::string& line : split_lines(existing.bytes)) {
    const size_t first = line.find_first_not_of(" \t");
    if (first != std::string::npos && line[first] == '[') {
      // Compares only the header's length, so "[Touch] x" also matches "[Touch]". Any other '['
      // line ends the section.
      in_section = line.compare(first, header.size(), header) == 0;
      if (in_section) continue;
    }
    if (!in_section) {
      kept.push_back(line);
    } else if (keep_old && keep_old(line)) {
      carried.push_back(line);
    }
  }
  while (!kept.empty() && kept.back().empty()) kept.pop_back();

  std::string text;
  for (const std::string& line : kept) text += line + '\n';
  if (!kept.empty()) text += '\n';
  text += header + '\n';
  for (const std::string& line : lines) text += line + '\n';
  for (const std::string& line : carried) text += line + '\n';
  return platform::write_file_atomically(path, reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                                         nullptr);
}

}  // namespace tessarine
