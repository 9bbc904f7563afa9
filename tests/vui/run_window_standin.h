// A test stand-in for the launcher window: vui_run_window runs the real model through a script of actions
// instead of a window, so that hosts can be tested without a display.
//
// The script is a list of commands separated by ';' (leading blanks dropped), set in-process with
// vui_standin_set_script or, when none is set, taken from KLX_STANDIN_SCRIPT:
//   nowindow            return 2 at once, as a window that cannot open (only as the first command)
//   image:<path>        pick the game image          bios:<path>     pick the BIOS
//   scale:<n>           window scale                  fullscreen:<n>  fullscreen mode
//   volume:<step>       adjust the volume             linear          toggle linear filtering
//   filter              cycle the scaling filter      screen          cycle the screen colour mode
//   skip                skip the launcher on boot (answers the question with yes)
//   restore             restore the default settings
//   play                press PLAY (nothing starts while PLAY is disabled)
//   quit                quit
// A script that ends without play or quit closes the window (quit).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vui/vui.h"

namespace test_support {

// What the last call was handed, kept after it returned.
struct Handed {
  vui_settings settings;  // as the host gave it
  vui_host_desc desc;     // its pointers are the host's and may be gone: the texts are copied below
  std::string default_image;
  std::string exe_dir;
  std::string title, subtitle, save_path, config_ini_path, keybinds_ini_path, path_file_name, assist_text;
  std::vector<std::string> expected_sha1;
  std::vector<std::string> assist_labels;           // the first assist_row_count
  std::vector<int32_t> default_keys, default_pads;  // 8 codes each; empty when not given
};
const Handed& handed();

// The script of the next calls; an empty text falls back to KLX_STANDIN_SCRIPT.
void set_script(const std::string& script);
// How many times vui_run_window ran since the last reset, and with which window title.
int calls();
const std::string& last_title();
void reset();

}  // namespace test_support
