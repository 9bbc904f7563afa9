// The capture filter: while a capture is armed, the next suitable input becomes a binding code and every
// event is consumed.
#include <SDL.h>

#include <bit>
#include <cstdio>
#include <cstring>

#include "vui/stores/binds.h"
#include "vui/vui_internal.h"

namespace {

constexpr int32_t kHeldButtons = 21;                           // SDL buttons 0..20 take part in chords
constexpr int32_t kDpadFirst = SDL_CONTROLLER_BUTTON_DPAD_UP;  // 11..14: up, down, left, right

bool profile_is(const vui_model* m, const char* id) {
  return m->profile && m->profile->id && std::strcmp(m->profile->id, id) == 0;
}

int32_t key_slots(const vui_model* m) {
  return m->profile ? m->profile->key_slots : 0;
}

// Clamps the current player to a usable array index: -1 gives 0, and anything too high gives the
// last player.
int32_t player_of(const vui_model* m) {
  return m->current_player < 0
             ? 0
             : (m->current_player >= VUI_MAX_PLAYERS ? VUI_MAX_PLAYERS - 1 : m->current_player);
}

// SDL numbers the left and right modifier keys in one run, from left Ctrl to right GUI, so a range
// test covers them.
bool is_modifier(SDL_Scancode sc) {
  return sc >= SDL_SCANCODE_LCTRL && sc <= SDL_SCANCODE_RGUI;
}

bool axis_far(int32_t value) {
  return value >= kVuiAxisThreshold || value <= -kVuiAxisThreshold;
}

// Which controllers a player's button capture listens to.
struct PadFilter {
  bool any = false;   // the player has no controller: every one is accepted
  bool none = false;  // and on consoles that need one, none is
  // Means something only while both flags above are false.
  SDL_JoystickID id = -1;
};

// Looks for the player's controller in order: the one assigned at run time, then a connected one
// with the saved GUID, then the console's fallback.
PadFilter player_pad(const vui_model* m, int32_t p) {
  PadFilter f;
  if (m->binds.pad_assigned[p]) {
    f.id = static_cast<SDL_JoystickID>(m->binds.pad_instance[p]);
    return f;
  }
  const char* guid = m->settings.pad_guid[p];
  if (m->settings.input_source[p] == 2 && guid[0]) {
    for (int32_t i = 0; i < m->pad_count && i < 8; ++i) {
      const vui_pad_info& info = m->pads[i];
      if (info.guid[0] && std::strcmp(info.guid, guid) == 0) {
        f.id = static_cast<SDL_JoystickID>(info.instance_id);
        return f;
      }
    }
  }
  if (profile_is(m, "psx") || profile_is(m, "n64")) {
    f.none = true;
  } else {
    f.any = true;
  }
  return f;
}

bool pad_accepted(const PadFilter& f, SDL_JoystickID which) {
  if (f.none) return false;
  return f.any || f.id == which;
}

// Common end of every player binding. Outside the guided sequence the capture is simply disarmed.
void end_button_capture(vui_model* m) {
  // The guided map-all sequence goes on to its next step.
  if (m->binds.capture.guided) {
    vui_psx_capture_all_next(m);
    return;
  }
  vui_capture_cancel(m);
}

// Backspace clears the binding being captured instead of setting one. Shortcut and hotkey are
// tested first because they have their own armed flags and return without touching the button
// capture.
void unbind_armed(vui_model* m, int32_t p) {
  vui_capture& c = m->binds.capture;
  if (c.shortcut_armed) {
    vui_binds_nes_camera_set_key(m, c.shortcut_row, 0);
    c.shortcut_armed = false;
    return;
  }
  if (c.hotkey_armed) {
    vui_keymap_set(m, c.hotkey_index, 0, 0);
    c.hotkey_armed = false;
    return;
  }
  if (c.from_pad) {
    if (c.assist_target) {
      vui_capture_store_pad(m, 0);
    } else {
      vui_binds_set_pad(m, p + 1, c.index, 0, 0, 0);
    }
  } else if (c.assist_target) {
    vui_capture_store_key(m, 0);
  } else if (key_slots(m) >= 2) {
    vui_binds_set_key_slot(m, p + 1, c.index, c.alternate, 0);
  } else {
    vui_binds_set_key(m, p + 1, c.index, 0);
  }
  end_button_capture(m);
}

void capture_assist_pad(vui_model* m, const SDL_Event& e) {
  int32_t code = 0;
  if (e.type == SDL_CONTROLLERBUTTONDOWN) {
    const int32_t button = e.cbutton.button;
    // The button from the event is added to the polled state, so it counts even if the poll
    // doesn't show it yet. With select (4) held, pressing A (0) gives bits 4 and 0, mask 17,
    // stored as kVuiPadChordBase + 17.
    const uint32_t mask = (vui_pad_button_mask(static_cast<uint32_t>(e.cbutton.which)) | (1u << button)) &
                          ((1u << kHeldButtons) - 1);
    if (std::popcount(mask) >= 2) {
      code = kVuiPadChordBase + static_cast<int32_t>(mask);
    } else if (vui_pad_button_name(button) == "select") {
      return;  // a lone select waits for a chord with it
    } else {
      // Button codes are shifted by one because 0 means unbound: A, SDL button 0, is stored as 1.
      code = button + 1;
    }
  } else if (e.type == SDL_CONTROLLERAXISMOTION && axis_far(e.caxis.value)) {
    // Two codes per axis, negative first: axis 2 pushed positive gives kVuiPadAxisBase + 5.
    code = kVuiPadAxisBase + 2 * e.caxis.axis + (e.caxis.value > 0 ? 1 : 0);
  } else {
    return;
  }
  // Must come before the cancel: the store checks the armed and from_pad flags that the cancel
  // clears.
  vui_capture_store_pad(m, code);
  vui_capture_cancel(m);
}

void capture_player_pad(vui_model* m, int32_t p, const SDL_Event& e) {
  vui_capture& c = m->binds.capture;
  SDL_JoystickID which;
  // Releases are let through only for the wait_release check; further down they bind nothing.
  if (e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_CONTROLLERBUTTONUP) {
    which = e.cbutton.which;
  } else if (e.type == SDL_CONTROLLERAXISMOTION) {
    which = e.caxis.which;
  } else {
    return;
  }
  // Input from another player's controller is dropped here, though the event still counts as
  // consumed.
  if (!pad_accepted(player_pad(m, p), which)) return;
  // Nothing is taken until the controller has come to rest, or the press that ended the last step
  // would bind this one too. The event that finds it at rest binds nothing itself.
  if (c.wait_release) {
    if (vui_pad_is_idle(static_cast<uint32_t>(which))) c.wait_release = 0;
    return;
  }
  const bool psx = profile_is(m, "psx");
  if (e.type == SDL_CONTROLLERBUTTONDOWN) {
    const int32_t button = e.cbutton.button;
    const bool dpad = button >= kDpadFirst && button < kDpadFirst + 4;
    // PlayStation rows 0 to 3 accept only their own direction: row 2 needs button 11 + 2 = 13,
    // left. The next line keeps the D-pad off all later rows.
    if (psx && c.index < 4 && button != kDpadFirst + c.index) return;
    if (psx && c.index >= 4 && dpad) return;
    vui_binds_set_pad(m, p + 1, c.index, 1, button, 0);
  } else if (e.type == SDL_CONTROLLERAXISMOTION && axis_far(e.caxis.value)) {
    const int32_t axis = e.caxis.axis;
    const bool stick = axis <= SDL_CONTROLLER_AXIS_RIGHTY;
    // On the PlayStation, stick axes bind only to rows 16 to 23. Triggers come after the stick
    // axes in SDL's order, so this test doesn't stop them.
    if (psx && stick && (c.index < 16 || c.index > 23)) return;
    vui_binds_set_pad(m, p + 1, c.index, 2, axis, e.caxis.value < 0 ? -1 : 1);
  } else {
    return;
  }
  end_button_capture(m);
}

void capture_key(vui_model* m, int32_t p, const SDL_Event& e) {
  vui_capture& c = m->binds.capture;
  if (e.type == SDL_MOUSEBUTTONDOWN) {
    const int32_t button = e.button.button;
    // Mouse buttons need a profile with two key slots and a capture that targets a button. The
    // left button, 1, is stored as kVuiMouseCodeBase + 1.
    if (key_slots(m) < 2 || !c.button_target || button < 1 || button > 5) return;
    vui_binds_set_key_slot(m, p + 1, c.index, c.alternate, kVuiMouseCodeBase + button);
    end_button_capture(m);
    return;
  }
  if (e.type != SDL_KEYDOWN) return;
  // A key still held from the last guided step sends repeats, which would fill the next row with
  // the same key.
  if (c.guided && e.key.repeat) return;
  const int32_t scancode = e.key.keysym.scancode;
  if (c.assist_target) {
    // If the host doesn't offer assist keys nothing is stored, but the capture still ends below.
    if (m->host.offer_assist) vui_capture_store_key(m, scancode);
  } else if (key_slots(m) >= 2) {
    vui_binds_set_key_slot(m, p + 1, c.index, c.alternate, scancode);
  } else {
    vui_binds_set_key(m, p + 1, c.index, scancode);
  }
  end_button_capture(m);
}

}  // namespace

// Polls SDL for the buttons held now, bit n for button n. An instance id that SDL has no open
// controller for gives 0.
uint32_t vui_pad_button_mask(uint32_t instance_id) {
  SDL_GameController* pad = SDL_GameControllerFromInstanceID(static_cast<SDL_JoystickID>(instance_id));
  if (!pad) return 0;
  uint32_t mask = 0;
  for (int32_t b = 0; b < kHeldButtons; ++b)
    if (SDL_GameControllerGetButton(pad, static_cast<SDL_GameControllerButton>(b))) mask |= 1u << b;
  return mask;
}

// A controller that is gone counts as idle, so a wait for release can't hang on it.
bool vui_pad_is_idle(uint32_t instance_id) {
  SDL_GameController* pad = SDL_GameControllerFromInstanceID(static_cast<SDL_JoystickID>(instance_id));
  if (!pad) return true;
  if (vui_pad_button_mask(instance_id) != 0) return false;
  for (int32_t a = 0; a < SDL_CONTROLLER_AXIS_MAX; ++a) {
    const int32_t v = SDL_GameControllerGetAxis(pad, static_cast<SDL_GameControllerAxis>(a));
    // Sticks rarely rest at exactly 0, so small values within the dead band count as released.
    if (v < -kVuiAxisDeadBand || v > kVuiAxisDeadBand) return false;
  }
  return true;
}

// Returns 0 when nothing is armed, so the event goes on to the rest of the program, and 1 when it
// was consumed. The order of the tests matters: Escape and Backspace act on any capture and can't
// be bound here.
int vui_bind_capture_event(vui_model* m, const SDL_Event* event) {
  if (!m || !event) return 0;
  vui_capture& c = m->binds.capture;
  if (!c.armed && !c.hotkey_armed && !c.shortcut_armed) return 0;
  const SDL_Event& e = *event;
  const int32_t p = player_of(m);

  if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE) {
    vui_auto_map_cancel(m);
    // This leaves the hotkey and shortcut flags alone, hence the two lines after it.
    vui_capture_cancel(m);
    c.hotkey_armed = false;
    c.shortcut_armed = false;
    return 1;
  }
  if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_BACKSPACE) {
    // Repeats are consumed without effect; otherwise holding Backspace in a guided sequence would
    // clear row after row.
    if (!e.key.repeat) unbind_armed(m, p);
    return 1;
  }
  if (c.shortcut_armed) {
    if (e.type == SDL_KEYDOWN) {
      vui_binds_nes_camera_set_key(m, c.shortcut_row, e.key.keysym.scancode);
      c.shortcut_armed = false;
    }
    return 1;
  }
  // Only a hotkey can be armed at this point. A modifier alone is consumed and the wait goes on,
  // so Ctrl followed by F5 is stored as F5 with its modifier state.
  if (!c.armed) {
    if (e.type != SDL_KEYDOWN || is_modifier(e.key.keysym.scancode)) return 1;
    vui_keymap_set(m, c.hotkey_index, e.key.keysym.sym, e.key.keysym.mod);
    c.hotkey_armed = false;
    return 1;
  }
  if (c.from_pad && c.assist_target) {
    if (m->host.offer_assist) capture_assist_pad(m, e);
    return 1;
  }
  if (c.from_pad) {
    capture_player_pad(m, p, e);
    return 1;
  }
  capture_key(m, p, e);
  return 1;
}

// Works by polling, beside the events: it notices a release that sent no event and takes a D-pad
// direction that is already held.
void vui_bind_capture_frame(vui_model* m) {
  if (!m) return;
  vui_capture& c = m->binds.capture;
  if (!c.armed || !c.from_pad || c.assist_target) return;
  const int32_t p = player_of(m);
  const PadFilter f = player_pad(m, p);
  // Polling needs one known controller; with none or any accepted, the capture relies on events.
  if (f.none || f.any) return;
  const uint32_t id = static_cast<uint32_t>(f.id);
  if (c.wait_release) {
    if (vui_pad_is_idle(id)) c.wait_release = 0;
    return;
  }
  // The PlayStation's D-pad rows take their direction as soon as it is held, event or not.
  if (!profile_is(m, "psx") || c.index < 0 || c.index >= 4) return;
  const int32_t button = kDpadFirst + c.index;
  if (!(vui_pad_button_mask(id) & (1u << button))) return;
  vui_binds_set_pad(m, p + 1, c.index, 1, button, 0);
  end_button_capture(m);
}

// Resets the button capture but not its index, and leaves hotkey, shortcut and auto map as they
// are.
void vui_capture_cancel(vui_model* m) {
  if (!m) return;
  vui_capture& c = m->binds.capture;
  c.armed = false;
  c.from_pad = false;
  c.assist_target = false;
  c.guided = 0;
  c.wait_release = 0;
  c.guided_step = 0;
}

// Stores only while a key capture is armed. A row outside the assist list or the player's buttons
// is dropped without a write.
void vui_capture_store_key(vui_model* m, int32_t code) {
  if (!m) return;
  const vui_capture& c = m->binds.capture;
  if (!c.armed || c.from_pad || c.index < 0) return;
  if (c.assist_target) {
    if (c.index < m->host.assist_row_count) m->settings.assist_keys[c.index] = code;
  } else if (c.index < vui_pad_button_count(m, player_of(m))) {
    m->settings.key_bindings[player_of(m)][c.index] = code;
  }
}

// The pad counterpart of vui_capture_store_key: it requires from_pad, so neither can write the
// other's code.
void vui_capture_store_pad(vui_model* m, int32_t code) {
  if (!m) return;
  const vui_capture& c = m->binds.capture;
  if (!c.armed || !c.from_pad || c.index < 0) return;
  if (c.assist_target) {
    if (c.index < m->host.assist_row_count) m->settings.assist_pads[c.index] = code;
  } else if (c.index < vui_pad_button_count(m, player_of(m))) {
    m->settings.pad_bindings[player_of(m)][c.index] = code;
  }
}

void vui_capture_clear_shortcut(vui_model* m) {
  if (m) m->binds.capture.shortcut_armed = false;
}

void vui_capture_clear_hotkey(vui_model* m) {
  if (m) m->binds.capture.hotkey_armed = false;
}

bool vui_player_pad_idle(const vui_model* m, int32_t player) {
  if (!m || player < 0 || player >= VUI_MAX_PLAYERS) return true;
  const PadFilter f = player_pad(m, player);
  // A player who can use no controller has nothing to let go of and counts as idle.
  if (!f.any) return f.none || vui_pad_is_idle(static_cast<uint32_t>(f.id));
  // Any controller may answer: all of them must be let go.
  for (int32_t i = 0; i < m->pad_count && i < 8; ++i)
    if (!vui_pad_is_idle(m->pads[i].instance_id)) return false;
  return true;
}

void vui_auto_map_start(vui_model* m, bool from_pad) {
  if (!m) return;
  vui_capture_cancel(m);
  // The player is remembered so that vui_auto_map_step can notice a change; the last value is the
  // first row to arm.
  m->binds.auto_map = {true, from_pad, player_of(m), 0};
}

void vui_auto_map_cancel(vui_model* m) {
  if (m) m->binds.auto_map.on = false;
}

// Meant to be called repeatedly. Each call arms at most one row and then waits until that capture
// has ended.
void vui_auto_map_step(vui_model* m) {
  if (!m || !m->binds.auto_map.on) return;
  vui_auto_map& a = m->binds.auto_map;
  const vui_capture& c = m->binds.capture;
  // Switching player, or arming a hotkey, shortcut or assist capture, ends the run; rows already
  // bound stay bound.
  if (a.player != player_of(m) || c.hotkey_armed || c.shortcut_armed || (c.armed && c.assist_target)) {
    a.on = false;
    return;
  }
  if (c.armed) return;
  if (a.next >= vui_pad_button_count(m, a.player)) {
    a.on = false;
    return;
  }
  // Without this wait, the button still held from one row would be captured for the next.
  if (a.from_pad && !vui_player_pad_idle(m, a.player)) return;
  if (a.from_pad) {
    vui_capture_begin_button(m, a.next);
  } else {
    vui_capture_begin_key(m, a.next);
  }
  // Advances when the row is armed, not when it is bound, so a row cleared with Backspace is
  // passed as well.
  ++a.next;
}

std::string vui_auto_map_status(const vui_model* m) {
  if (!m || !m->binds.auto_map.on) return {};
  const vui_auto_map& a = m->binds.auto_map;
  const vui_capture& c = m->binds.capture;
  // Auto map on with nothing armed is the gap between two rows.
  if (!c.armed) return "Auto Map - release the controller to continue";
  const int32_t count = vui_pad_button_count(m, a.player);
  const vui_console_profile* p = m->profile;
  const char* name = p && c.index >= 0 && static_cast<uint32_t>(c.index) < p->button_count
                         ? vui_str_or_empty(p->buttons[c.index].label)
                         : "";
  char text[128];
  // The index counts from 0 and the text from 1: row 0 of 12 reads "Auto Map 1/12". A long label
  // is cut to fit the buffer.
  std::snprintf(text, sizeof text, "Auto Map %d/%d - press %s%s", c.index + 1, count, name,
                a.from_pad ? " on the controller" : "");
  return text;
}
