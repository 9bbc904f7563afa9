// The PlayStation "Map All Bindings" sequence and the NES Zapper toggles of the controller page.
#include <algorithm>
#include <cstring>

#include "vui/vui_internal.h"

// Walks a player through binding the PlayStation buttons one after another, and flips the two NES
// Zapper switches. The table gives the button index for each step, so step 4 asks for button 16.
// vui_psx_capture_all_start resets the shared state in binds.capture and arms the first button;
// each vui_psx_capture_all_next moves on one step, until the table runs out and the state is
// cleared. Without a start before it, next does nothing, because guided is not set.
const int32_t vui_psx_guided_order[kVuiGuidedSteps] = {0,  1,  2,  3,  16, 17, 18, 19, 6,  5,  7,  4,
                                                       20, 21, 22, 23, 8,  9,  10, 11, 14, 15, 12, 13};

namespace {

bool profile_is_psx(const vui_model* m) {
  return m && m->profile && std::strcmp(m->profile->id, "psx") == 0;
}

int32_t current_player(const vui_model* m) {
  return std::clamp(m->current_player, 0, static_cast<int32_t>(VUI_MAX_PLAYERS) - 1);
}

bool button_exists(const vui_model* m, int32_t button) {
  // The cap keeps a profile with a larger button count from letting through an index past the
  // player's own buttons.
  const int32_t count = std::min<int32_t>(static_cast<int32_t>(m->profile->button_count), VUI_PLAYER_BUTTONS);
  return button >= 0 && button < count;
}

// Arms the capture of one of the player's buttons, from the pad or from the keyboard's first slot.
void arm(vui_model* m, int32_t button, bool from_pad) {
  vui_capture& c = m->binds.capture;
  c.armed = true;
  c.index = button;
  c.alternate = 0;
  c.from_pad = from_pad;
  c.button_target = true;
  c.assist_target = false;
}

}  // namespace

bool vui_player_uses_gamepad(const vui_model* model, int32_t player) {
  if (!model) return false;
  const int32_t p = std::clamp(player, 0, static_cast<int32_t>(VUI_MAX_PLAYERS) - 1);
  // The input source alone is not enough: with no pad guid stored the player counts as a keyboard
  // player, and the sequence then arms keyboard captures.
  return model->settings.input_source[p] == 2 && model->settings.pad_guid[p][0] != '\0';
}

void vui_psx_capture_all_start(vui_model* model) {
  if (!profile_is_psx(model)) return;
  vui_capture& c = model->binds.capture;
  c.guided = 1;
  c.wait_release = 0;
  c.guided_step = 0;
  const int32_t first = vui_psx_guided_order[0];
  if (vui_player_uses_gamepad(model, current_player(model))) {
    arm(model, first, true);
  } else if (model->profile->button_count > 0) {
    arm(model, first, false);
  }
}

void vui_psx_capture_all_next(vui_model* model) {
  if (!model || !model->binds.capture.guided) return;
  vui_capture& c = model->binds.capture;
  ++c.guided_step;
  if (c.guided_step >= static_cast<uint32_t>(kVuiGuidedSteps) || !model->profile) {
    c.guided = 0;
    c.wait_release = 0;
    c.guided_step = 0;
    c.armed = false;
    c.from_pad = false;
    return;
  }
  const int32_t button = vui_psx_guided_order[c.guided_step];
  const bool pad = vui_player_uses_gamepad(model, current_player(model));
  // With a controller nothing is taken until it is idle again: the button just bound is still held.
  c.wait_release = pad ? 1 : 0;
  // Disarmed first, so that a step whose button the profile lacks does not leave the previous
  // capture armed.
  c.armed = false;
  if (button_exists(model, button)) arm(model, button, pad);
}

void vui_nes_zapper_toggle_mouse(vui_model* model) {
  if (!model || !model->host.light_gun_title) return;
  // The setter takes both switches at once, so the one that is not toggled is handed back with its
  // present value.
  vui_binds_nes_zapper_set(model, !model->binds.zapper_mouse, model->binds.zapper_crosshair);
}

void vui_nes_zapper_toggle_crosshair(vui_model* model) {
  if (!model || !model->host.light_gun_title) return;
  vui_binds_nes_zapper_set(model, model->binds.zapper_mouse, !model->binds.zapper_crosshair);
}
