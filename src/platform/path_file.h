// The path files (rom.cfg, bios.cfg): one line naming the image a player chose, kept for later runs.
// The run driver and the launcher both read and write them through these two calls.
#pragma once

#include <cstddef>
#include <string>

namespace tessarine::platform {

// The longest path a path file holds. A longer one is never written, and one read back counts as no path:
// a path is never cut.
inline constexpr size_t kPathFileMaxPath = 4095;

// The first line of `file` without trailing CR, LF, spaces and tabs. True only when it names a regular
// file. Otherwise false: `path` holds the line when it is a well-formed path that names no regular file
// (else it is empty), and `error` says why, naming `file`; both stay empty when there is no path file or
// it holds no line. A caller with a smaller buffer passes its own `max_length`.
bool read_path_file(const std::string& file, std::string* path, std::string* error,
                    size_t max_length = kPathFileMaxPath);

// Writes `path`, made absolute, and one line end to `file` through "<file>.tmp" and a rename. Refuses an
// empty path, a path with control bytes (a CR or LF would split the line) and one longer than
// kPathFileMaxPath. A file that already holds exactly that line is left alone.
bool write_path_file(const std::string& file, const std::string& path, std::string* error);

}  // namespace tessarine::platform
