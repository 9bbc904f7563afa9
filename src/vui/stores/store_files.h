// Line-based reading and whole-file replacement shared by the binding stores.
#pragma once

#include <string>
#include <vector>

namespace tessarine::vui {

// The file's lines split at LF with a CR before the LF (or at the end) dropped. A missing file gives no lines
// (exists false); false when the file exists but cannot be read whole, so it must not be rewritten.
bool read_lines(const std::string& path, std::vector<std::string>* lines, bool* exists = nullptr);
// Every line followed by one LF, through "<path>.tmp" and a rename. False when nothing was replaced.
bool write_lines(const std::string& path, const std::vector<std::string>& lines);
bool write_text(const std::string& path, const std::string& text);

std::string trim(const std::string& text, const char* chars = " \t\r\n\f\v");
std::string trim_left(const std::string& text, const char* chars = " \t");
std::string trim_right(const std::string& text, const char* chars = " \t\r\n\f\v");
// A line as a reader of fixed line buffers sees it: at most max_chars bytes.
std::string cut_line(const std::string& line, size_t max_chars);

}  // namespace tessarine::vui
