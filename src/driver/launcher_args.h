// The launcher settings as options of the run, appended after everything the user typed so that they win.
#pragma once

#include <string>
#include <vector>

#include "driver/launcher_config.h"
#include "driver/run_options.h"

namespace tessarine {

// Appends, in a fixed order, the scale, the volume, the filters the game offers, the screen colour mode,
// the fullscreen mode when not windowed, the gyro sensitivity when offered, and the view options.
void settings_to_args(std::vector<std::string>& args, const LauncherOptions& settings,
                      const RunOptions& options);

}  // namespace tessarine
