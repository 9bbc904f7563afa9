// The per-game image stage of main: find and check the BIOS and the cartridge before the run is built,
// and write their paths into the argument list.
#pragma once

#include <string>
#include <vector>

#include "driver/game_profile.h"

namespace tessarine {

// 0 when both images passed (or "--help"/"-h" is in the list: nothing done), 1 after printing why not.
// Each image comes from its typed option, else the per-game TOML file, else its path file, else the default
// names; the save from "--save"/"--save-path", else the per-game file, else the profile's default.
// `exe_folder` is where the executable lives: path files and default names are looked up around it.
int resolve_game_images(std::vector<std::string>& args, const GameProfile& profile,
                        const std::string& exe_folder);

// The folder part of the first argument; "." when there is none.
std::string host_exe_dir(const std::vector<std::string>& args);

bool args_contain(const std::vector<std::string>& args, const std::string& text);

}  // namespace tessarine
