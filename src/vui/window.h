// The launcher window's frame loop, root window, gamepads and debug script.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vui/platform.h"
#include "vui/theme.h"
#include "vui/vui_internal.h"

// Runs Dear ImGui over the window until the model's action is set or the window closes; returns the action.
int32_t vui_backend_run(vui_platform* platform, vui_model* model, const vui_theme* theme);
// The whole launcher window of one frame.
void vui_draw_root(vui_model* model, const vui_theme& theme, float available_width);

// ---- gamepads ----

// Lists at most min(capacity, 8) connected game controllers, opening new ones and closing those gone.
// The held buttons and the idle test of a controller are the binding stores' (vui_pad_button_mask,
// vui_pad_is_idle), which the capture filter shares.
int32_t vui_pads_refresh(vui_pad_info* list, int32_t capacity, bool gyro_wanted);
void vui_pads_close_all();

// ---- debug script (KLX_SCRIPT) ----

inline constexpr int32_t kVuiScriptMaxCommands = 64;
inline constexpr size_t kVuiScriptMaxChars = 2047;

struct vui_dbg_script {
  std::vector<std::string> commands;
  size_t next;
  int32_t wait;
};

// Splits the script at ';' (leading blanks dropped, empty commands skipped, at most 64).
std::vector<std::string> vui_dbg_script_parse(const std::string& text);
// Loads KLX_SCRIPT; prints the command count when there is a script.
void vui_dbg_script_load(vui_dbg_script* script);
// Runs the next command, after the frame was drawn and before the swap.
void vui_dbg_script_step(vui_dbg_script* script, vui_platform* platform, vui_model* model);
// The back buffer as a PNG; false with nothing written when the size is 0 or encoding or writing fails.
bool vui_dbg_screenshot(vui_platform* platform, const std::string& path, int32_t* width, int32_t* height);

// The mouse as the loop tracks it from its own events (window coordinates divided by the pixel scale).
struct vui_mouse_state {
  float x;
  float y;
  bool down;
  bool release_next;  // a click pressed this frame is released on the next
  bool valid;
};
vui_mouse_state& vui_mouse();
// Keys pushed by the script: down on one frame and up on the next, so ImGui sees the press.
void vui_dbg_queue_key_up(int32_t scancode, int32_t keycode);
void vui_dbg_flush_key_ups();

// The restart path of the last run that ended in a restart ("" otherwise).
const char* vui_restart_buffer();
