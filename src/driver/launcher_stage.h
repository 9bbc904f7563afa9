// The launcher stage of main: whether the launcher is shown before the game, what it is given, and what its
// answer adds to the argument list (the chosen images, the settings as options).
#pragma once

#include <string>
#include <vector>

#include "driver/run_options.h"

struct vui_bios_check_result;

namespace tessarine {

// Runs before the image stage. `exe_folder` is where the executable lives (config.ini, keybinds.ini,
// rom.cfg and bios.cfg lie there unless the run options name them otherwise); empty: the folder of the
// first argument. The list is changed in place. 1 when the user quit in the launcher, 0 otherwise.
int start_with_launcher(std::vector<std::string>& args, const RunOptions& options,
                        const std::string& exe_folder);

// The override name when given, else the default; a relative name is joined to the executable's folder.
std::string resolve_ini_path(const std::string& exe_folder, const char* override_name,
                             const char* default_name);

// The double-quoted value of `key` in [section] of the per-game file, by this reader's own line rules; a
// relative value is taken from the file's folder. Empty when there is none.
std::string ini_read_path(const std::string& file, const std::string& section, const std::string& key);

// A path file's line as a path: a relative one is taken from the path file's folder; the canonical
// absolute path of a regular file, else empty.
std::string resolve_remembered_path(const std::string& line, const std::string& path_file);

// A path read from the per-game file: a relative one is taken from the file's folder; lexically normal.
std::string resolve_config_value_path(const std::string& config_file, const std::string& value);

// The host's BIOS check as the launcher calls it: an empty path is "required", any other is loaded by the
// BIOS loader and must have the expected digest. Fills the zeroed result and returns 1 (0 without one).
int check_launcher_bios(const char* path, const std::string& expected_sha1, vui_bios_check_result* result);

}  // namespace tessarine
