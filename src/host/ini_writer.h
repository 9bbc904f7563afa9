// Rewriting one section of an INI settings file in place, keeping every other section and comment.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tessarine {

// Decides, for a line of the old section, whether it is carried over after the new lines.
using IniKeepLine = std::function<bool(const std::string& line)>;

// Rewrites `path` with the section `header` ("[Touch]") at its end: every old section whose header line
// (first non-blank character '[') begins with `header` is dropped, all other lines stay as they were
// (carriage returns stripped), trailing empty lines go, one empty line separates the kept text from the
// new section, then `header`, `lines` and the old section's lines that `keep_old` takes. The file is
// replaced through "<path>.tmp" and a rename; a missing file is created. False, with the file untouched,
// when it exists but cannot be read whole (rewriting it would lose the other sections) or the write fails.
bool ini_replace_section(const std::string& path, const std::string& header,
                         const std::vector<std::string>& lines, const IniKeepLine& keep_old = nullptr);

}  // namespace tessarine
