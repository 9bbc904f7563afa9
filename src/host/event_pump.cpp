// The event pump: drains SDL's queue into one HostEvents per poll, routes fingers to the on-screen pad,
// its toggle or the touch context, and reads held input through the window's input source.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/host_window_impl.h"
#include "host/touch_context.h"
#include "host/touch_pad.h"

namespace tessarine {
namespace {

// Left and right keys share a class, so a chord stored with left Ctrl also matches right Ctrl.
constexpr uint16_t kModCtrl = KMOD_LCTRL | KMOD_RCTRL;
constexpr uint16_t kModAlt = KMOD_LALT | KMOD_RALT;
constexpr uint16_t kModShift = KMOD_LSHIFT | KMOD_RSHIFT;

// Gates finger handling and the touch context's tick. While it is true, host_window_pump_events
// reports no mouse drag, so one movement is not taken as both touch and mouse input.
bool touch_features_on(const HostWindowImpl& impl) {
  return impl.pad_available || impl.touch_policy_game || impl.touch_emulation;
}

// Each of Ctrl, Alt and Shift is in the chord exactly when it is held; other modifiers do not count.
bool chord_mods_match(uint16_t chord, uint16_t held) {
  const uint16_t classes[3] = {kModCtrl, kModAlt, kModShift};
  for (uint16_t c : classes)
    if (((chord & c) != 0) != ((held & c) != 0)) return false;
  return true;
}

// Scancode 0 is SDL's unknown key and serves as unbound; 511 is the last index in SDL's key state
// table.
bool scancode_held(HostInputSource& in, int scancode) {
  return scancode >= 1 && scancode <= 511 && in.key_down(static_cast<SDL_Scancode>(scancode));
}

// Handles one-shot actions on the first press. Back, Escape and F1 to F9 are tested before the
// configurable hotkeys and return, so a hotkey bound to Escape or one of those function keys has
// no effect here.
void handle_key_down(HostWindowImpl& impl, const SDL_KeyboardEvent& key, HostEvents& ev) {
  if (key.repeat) return;
  const SDL_Keycode sym = key.keysym.sym;
  const uint16_t mods = key.keysym.mod;
  // Backspace stands in for the Back key only during touch emulation; otherwise it goes on to the
  // hotkeys.
  if (sym == SDLK_AC_BACK || (sym == SDLK_BACKSPACE && impl.touch_emulation)) {
    TouchGesture g;
    g.kind = GestureKind::back;
    g.fingers = 1;
    g.source = kTouchFinger;
    g.t_ms = static_cast<uint32_t>(touch_clock_ms());
    g.start_in_view = 0;
    touch_push_gesture(touch_context(), g);
    return;
  }
  if (sym == SDLK_ESCAPE) {
    ev.quit = true;
    return;
  }
  // SDL numbers these keycodes consecutively, so the difference gives the slot: F3 loads slot 3
  // and Shift+F3 saves to it.
  if (sym >= SDLK_F1 && sym <= SDLK_F9) {
    const int n = static_cast<int>(sym - SDLK_F1) + 1;
    if (mods & kModShift)
      ev.save_slot = n;
    else
      ev.load_slot = n;
    return;
  }
  // Indexed in parallel with bindings.hotkeys, so the order here must follow the hotkey numbering.
  // A null entry has no one-shot flag, and a match on it changes nothing.
  bool* flags[kHostHotkeyCount] = {&ev.toggle_fullscreen, &ev.pause,          nullptr,
                                   &ev.window_bigger,     &ev.window_smaller, &ev.volume_up,
                                   &ev.volume_down,       &ev.display_perf,   &ev.solar_brighter,
                                   &ev.solar_dimmer,      &ev.solar_live};
  // The search continues after a match, so two actions bound to the same chord both fire.
  for (int i = 0; i < kHostHotkeyCount; ++i) {
    const HotkeyChord& c = impl.bindings.hotkeys[i];
    if (c.keycode == 0 || c.keycode != sym || !chord_mods_match(c.mods, mods)) continue;
    if (flags[i]) *flags[i] = true;
    if (i == kHotkeySolarLive) break;
  }
}

// Lets a mouse produce multi-finger taps during emulation: right for two fingers, middle for
// three. Mouse events that SDL makes from real touches are skipped, or one touch would count
// twice.
void handle_mouse_button(HostWindowImpl& impl, const SDL_MouseButtonEvent& b) {
  if (!impl.touch_emulation || b.which == SDL_TOUCH_MOUSEID) return;
  if (b.button != SDL_BUTTON_RIGHT && b.button != SDL_BUTTON_MIDDLE) return;
  const bool right = b.button == SDL_BUTTON_RIGHT;
  TouchGesture g;
  g.kind = right ? GestureKind::two_finger_tap : GestureKind::three_finger_tap;
  g.fingers = right ? 2 : 3;
  g.source = kTouchMouse;
  g.t_ms = static_cast<uint32_t>(touch_clock_ms());
  int ww = 0, wh = 0;
  SDL_GetWindowSize(impl.window, &ww, &wh);
  // Mouse positions are in window units while the layout is in drawable pixels, and the two differ
  // on high-density screens. In a window 400 units wide with 800 pixels, x = 100 becomes 200.
  g.drawable_x = ww >= 1 ? static_cast<float>(b.x) * impl.drawable_w / ww : 0.0f;
  g.drawable_y = wh >= 1 ? static_cast<float>(b.y) * impl.drawable_h / wh : 0.0f;
  g.start_drawable_x = g.drawable_x;
  g.start_drawable_y = g.drawable_y;
  const PresentationLayout& l = impl.layout;
  // Maps the pixel into the game picture. With the picture at x = 40, 720 pixels wide and 240
  // logical units across, pixel 400 becomes (400 - 40) * 240 / 720 = 120. Without a valid layout
  // this is skipped, which avoids dividing by zero.
  if (l.width > 0 && l.height > 0 && impl.logical_w > 0 && impl.logical_h > 0) {
    g.x = (g.drawable_x - l.x) * impl.logical_w / l.width;
    g.y = (g.drawable_y - l.y) * impl.logical_h / l.height;
    g.start_in_view = g.x >= 0 && g.y >= 0 && g.x < impl.logical_w && g.y < impl.logical_h;
  }
  g.start_x = g.x;
  g.start_y = g.y;
  touch_push_gesture(touch_context(), g);
}

// Slots that are not down are passed over, since a freed slot's finger_id means nothing.
TouchPointerSlot* slot_for(HostWindowImpl& impl, int64_t id) {
  for (TouchPointerSlot& s : impl.touch_slots)
    if (s.down && s.finger_id == id) return &s;
  return nullptr;
}

// The current layout and view size go along with each event, so positions are mapped against the
// picture as it is now, even after a resize in mid-touch.
void route_to_context(const HostWindowImpl& impl, const SDL_TouchFingerEvent& f, float x, float y,
                      uint8_t phase) {
  TouchSdlInput in;
  in.finger_id = f.fingerId;
  in.drawable_x = x;
  in.drawable_y = y;
  in.from_mouse = f.touchId == SDL_MOUSE_TOUCHID;
  in.layout_x = impl.layout.x;
  in.layout_y = impl.layout.y;
  in.layout_w = impl.layout.width;
  in.layout_h = impl.layout.height;
  in.view_w = impl.logical_w;
  in.view_h = impl.logical_h;
  touch_from_sdl_event(touch_context(), in, phase);
}

// A finger is given to the toggle, the pad or the touch context when it lands, and its slot keeps
// that owner until it lifts. A finger that began on the game therefore cannot press pad buttons by
// sliding over them.
void handle_finger(HostWindowImpl& impl, const SDL_TouchFingerEvent& f, Uint32 type) {
  if (!touch_features_on(impl)) return;
  // SDL reports finger positions as fractions of the window, from 0 to 1.
  const float x = f.x * static_cast<float>(impl.drawable_w);
  const float y = f.y * static_cast<float>(impl.drawable_h);
  const TouchPadLayout pad = touch_pad_layout(impl);
  const float ppm = impl.touch_px_per_mm;
  const bool pad_live = impl.pad_shown && impl.pad_available;

  if (type == SDL_FINGERDOWN) {
    // A second down for an id that already has a slot reuses it, so a finger does not occupy two.
    TouchPointerSlot* s = slot_for(impl, f.fingerId);
    if (!s) {
      for (TouchPointerSlot& cand : impl.touch_slots) {
        if (cand.down) continue;
        cand = TouchPointerSlot{};
        cand.down = true;
        cand.finger_id = f.fingerId;
        s = &cand;
        break;
      }
    }
    // With all slots in use the finger is ignored until it lifts, because its later events find no
    // slot either.
    if (!s) return;
    s->start_x = s->x = x;
    s->start_y = s->y = y;
    const uint16_t mask = pad_live ? touch_pad_hit_test(pad, x, y, ppm) : 0;
    // The toggle is tested first, with a margin of 2 mm, so it wins where it overlaps a pad
    // button. It can be hit while the pad is hidden, which is how the pad is brought back.
    if (impl.touch_policy_game && (impl.pad_available || impl.touch_emulation) &&
        touch_pad_in_toggle(pad, x, y, 2 * ppm)) {
      s->on_toggle = true;
      // Offset from the finger to the button's centre, so a drag does not make the button jump. If
      // the centre is at 100 and the finger at 94, the offset is 6, and moving to 194 puts the
      // centre at 200.
      s->grab_dx = pad.toggle.x + pad.toggle.w / 2 - x;
      s->grab_dy = pad.toggle.y + pad.toggle.h / 2 - y;
    } else if (mask) {
      s->on_pad = true;
      s->pad_mask = mask;
    } else {
      s->routed = true;
      route_to_context(impl, f, x, y, kTouchDown);
    }
    return;
  }

  TouchPointerSlot* s = slot_for(impl, f.fingerId);
  if (!s) return;
  const bool up = type == SDL_FINGERUP;
  s->x = x;
  s->y = y;
  // Tested again on each move, so a thumb can slide from one button to another. Off the buttons
  // the mask is 0, but the finger still belongs to the pad.
  if (s->on_pad) s->pad_mask = pad_live ? touch_pad_hit_test(pad, x, y, ppm) : 0;
  if (s->routed) route_to_context(impl, f, x, y, up ? kTouchUp : kTouchMove);
  if (s->on_toggle) {
    // Past 2.5 mm the touch becomes a drag and stays one, even if the finger returns, so its
    // release does not also flip the pad. At 6 pixels per mm the limit is 15 pixels.
    if (!s->dragging && std::hypot(x - s->start_x, y - s->start_y) > 2.5f * ppm) s->dragging = true;
    if (s->dragging) {
      const float aw =
          std::max(1.0f, static_cast<float>(impl.drawable_w - impl.inset_left - impl.inset_right));
      const float ah =
          std::max(1.0f, static_cast<float>(impl.drawable_h - impl.inset_top - impl.inset_bottom));
      // Stored as a fraction of the area inside the insets, so the place carries over to another
      // window size or orientation. The lower bound of 1 on the area avoids dividing by zero.
      impl.toggle_x = std::clamp((x + s->grab_dx - impl.inset_left) / aw, 0.0f, 1.0f);
      impl.toggle_y = std::clamp((y + s->grab_dy - impl.inset_top) / ah, 0.0f, 1.0f);
      impl.toggle_custom = true;
      if (up) save_touch_config(impl);
    } else if (up && touch_pad_in_toggle(pad, x, y, 2 * ppm)) {
      // A tap flips the pad, but an unavailable pad can only become hidden. The first tap is saved
      // even when nothing changes, so the choice is on record.
      const bool shown = !impl.pad_shown && impl.pad_available;
      if (shown != impl.pad_shown || !impl.visibility_saved) {
        impl.pad_shown = shown;
        impl.visibility_saved = true;
        // Fingers resting on the pad as it changes release their buttons at once, instead of
        // holding them until their next move.
        for (TouchPointerSlot& other : impl.touch_slots)
          if (other.on_pad) other.pad_mask = 0;
        save_touch_config(impl);
        std::fprintf(stderr, "host_window: touch pad %s\n", shown ? "shown" : "hidden");
      }
    }
  }
  // Freed last, as the release still has to reach the touch context or the toggle through this
  // slot.
  if (up) *s = TouchPointerSlot{};
}

void handle_event(HostWindowImpl& impl, const SDL_Event& e, HostEvents& ev) {
  switch (e.type) {
    case SDL_QUIT:
      ev.quit = true;
      break;
    case SDL_APP_TERMINATING:
      ev.terminating = true;
      ev.quit = true;
      break;
    case SDL_APP_WILLENTERBACKGROUND:
    case SDL_APP_DIDENTERBACKGROUND:
      // SDL sends two events on the way to the background. The flag reports just the first, and
      // host_window_suspend clears it.
      if (!impl.background) {
        impl.background = true;
        ev.background = true;
      }
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) ev.quit = true;
      break;
    case SDL_CONTROLLERDEVICEADDED:
      // A controller already in use is kept when another is plugged in. SDL gives a device index
      // here, but an instance id on removal, which is what controller_id is compared with below.
      if (!impl.controller) host_open_controller(impl, e.cdevice.which);
      break;
    case SDL_CONTROLLERDEVICEREMOVED:
      if (impl.controller && impl.controller_id == e.cdevice.which) {
        host_close_controller(impl);
        host_open_controller(impl, -1);
      }
      break;
    case SDL_KEYDOWN:
      handle_key_down(impl, e.key, ev);
      break;
    case SDL_MOUSEBUTTONDOWN:
      handle_mouse_button(impl, e.button);
      break;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP:
      handle_finger(impl, e.tfinger, e.type);
      break;
    default:
      break;
  }
}

// Builds a ten-bit mask in which a cleared bit means pressed. Keyboard, controller and touch pad
// each just clear bits, so they combine freely: with nothing held the result is 0x3FF, and with
// bits 0 and 3 pressed it is 0x3F6.
uint16_t read_key_mask(HostWindowImpl& impl) {
  HostInputSource& in = *impl.input;
  uint16_t mask = 0x3FF;
  for (int bit = 0; bit < 10; ++bit)
    if (impl.bindings.key_map[bit] != 0 && scancode_held(in, impl.bindings.key_map[bit]))
      mask &= ~(1u << bit);
  if (in.pad_attached()) {
    // The position in this array is the bit number, so the order must not change.
    static constexpr SDL_GameControllerButton kButtons[10] = {
        SDL_CONTROLLER_BUTTON_A,
        SDL_CONTROLLER_BUTTON_B,
        SDL_CONTROLLER_BUTTON_BACK,
        SDL_CONTROLLER_BUTTON_START,
        SDL_CONTROLLER_BUTTON_DPAD_RIGHT,
        SDL_CONTROLLER_BUTTON_DPAD_LEFT,
        SDL_CONTROLLER_BUTTON_DPAD_UP,
        SDL_CONTROLLER_BUTTON_DPAD_DOWN,
        SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
        SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
    };
    for (int bit = 0; bit < 10; ++bit)
      if (in.pad_button(kButtons[bit])) mask &= ~(1u << bit);
  }
  if (impl.pad_available) {
    uint16_t pressed = 0;
    for (const TouchPointerSlot& s : impl.touch_slots)
      if (s.down && s.on_pad) pressed |= s.pad_mask;
    mask &= ~pressed;
  }
  return mask & 0x3FF;
}

// Small readings are set to zero so that sensor noise does not cause drift. The controller is read
// second and replaces the device's value, even when its own reading is 0.
void read_gyro(HostWindowImpl& impl, HostEvents& ev) {
  HostInputSource& in = *impl.input;
  float xyz[3] = {};
  if (in.device_gyro_open() && in.read_device_gyro(xyz)) {
    float z = xyz[2];
    if (std::fabs(z) < 0.025f) z = 0;
    ev.gyro_z = z;
    if (z != 0 && !impl.gyro_reported) {
      impl.gyro_reported = true;
      std::fprintf(stderr, "host_window: device gyro input active z=%.3f rad/s\n", z);
    }
  }
  if (in.controller_gyro_enabled() && in.read_controller_gyro(xyz)) {
    float z = xyz[2];
    if (std::fabs(z) < 0.035f) z = 0;
    ev.gyro_z = z;
  }
}

// Turbo lasts as long as the chord is held, so it is read from key state and not from key-down
// events. The binding is a keycode while key state goes by scancode, so it is translated through
// the current keyboard layout on each poll.
bool turbo_held(HostWindowImpl& impl) {
  const HotkeyChord& c = impl.bindings.hotkeys[kHotkeyTurbo];
  if (c.keycode == 0) return false;
  const SDL_Scancode sc = SDL_GetScancodeFromKey(c.keycode);
  return sc != SDL_SCANCODE_UNKNOWN && impl.input->key_down(sc) &&
         chord_mods_match(c.mods, impl.input->modifiers());
}

// Steps once as soon as the control is pressed, then every 500 ms at most while it is held.
// Letting go clears the timer, so a new press steps at once.
void update_rewind(HostWindowImpl& impl, HostEvents& ev) {
  HostInputSource& in = *impl.input;
  const bool held = scancode_held(in, impl.bindings.rewind_key) ||
                    (in.pad_attached() && pad_code_active(in, impl.bindings.rewind_pad));
  if (!held) {
    impl.rewind_held = false;
    impl.rewind_next_ms = 0;
    return;
  }
  const uint32_t now = host_ticks(impl);
  // The signed difference stays right when the millisecond counter wraps: with the next step at
  // 0x10 and now at 0xFFFFFFF0 it is 32, so the wait continues.
  if (impl.rewind_held && static_cast<int32_t>(impl.rewind_next_ms - now) > 0) return;
  ev.rewind_step = true;
  impl.rewind_next_ms = now + 500;
  impl.rewind_held = true;
}

}  // namespace

// Lets SDL collect system events without taking them off its queue; the next
// host_window_pump_events handles them.
void host_window_pump_system_events(HostWindow& w) {
  if (host_impl(w)) SDL_PumpEvents();
}

// Builds the result of one poll: first the queued events, then the state of held controls, so that
// the held state includes what the events just changed. Without a window it asks to quit, which
// lets the caller's loop end.
HostEvents host_window_pump_events(HostWindow& w) {
  HostEvents ev;
  HostWindowImpl* impl = host_impl(w);
  if (!impl) {
    ev.quit = true;
    return ev;
  }
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    // The input source sees each event before its handler does.
    impl->input->observe(e);
    handle_event(*impl, e, ev);
  }
  // Runs on each poll, with or without finger events, so the context's clock also moves on while a
  // finger rests.
  if (touch_features_on(*impl)) {
    touch_tick(touch_context(), static_cast<uint32_t>(touch_clock_ms()));
    touch_take_pending(touch_context());
  }
  ev.keyinput = read_key_mask(*impl);

  int dx = 0;
  bool left = false;
  impl->input->mouse(&dx, &left);
  ev.mouse_drag = left && !touch_features_on(*impl);
  ev.mouse_dx = ev.mouse_drag ? dx : 0;
  read_gyro(*impl, ev);

  HostInputSource& in = *impl->input;
  ev.fast_forward = turbo_held(*impl) || scancode_held(in, impl->bindings.fast_forward_key) ||
                    (in.pad_attached() && pad_code_active(in, impl->bindings.fast_forward_pad));
  update_rewind(*impl, ev);
  return ev;
}

// Blocks until the app returns to the foreground or is told to end; true means resumed. Other
// events that arrive meanwhile are taken off the queue and dropped.
bool host_window_suspend(HostWindow& w) {
  HostWindowImpl* impl = host_impl(w);
  if (!impl) return false;
  std::fprintf(stderr, "host_window: background \xE2\x80\x94 emulation suspended\n");
  if (impl->audio_device) SDL_PauseAudioDevice(impl->audio_device, 1);
  // Touches are cancelled and their slots cleared before waiting, because a finger lifted during
  // the wait would have its release dropped and would stay down after resuming.
  touch_cancel_all(touch_context(), static_cast<uint32_t>(touch_clock_ms()));
  for (TouchPointerSlot& s : impl->touch_slots) s = TouchPointerSlot{};

  bool resumed = false;
  SDL_Event e;
  for (;;) {
    // SDL_WaitEvent gives 0 on an error; leaving the loop then avoids spinning and counts as not
    // resumed.
    if (!SDL_WaitEvent(&e)) break;
    if (e.type == SDL_APP_DIDENTERFOREGROUND) {
      impl->background = false;
      if (impl->audio_device) {
        if (impl->audio_direct) {
          // Old sound is discarded and the device is left paused. Clearing direct_playing keeps
          // push_direct from counting the empty queue as an underrun; it starts playback again
          // once its cushion is full. The callback path has no such step, so it is unpaused here.
          SDL_ClearQueuedAudio(impl->audio_device);
          impl->direct_playing = false;
        } else {
          SDL_PauseAudioDevice(impl->audio_device, 0);
        }
      }
      resumed = true;
      break;
    }
    // The event has been consumed, so the false return value is how the caller learns that it must
    // end.
    if (e.type == SDL_QUIT || e.type == SDL_APP_TERMINATING) break;
  }
  if (!resumed) impl->background = false;
  std::fprintf(stderr, "host_window: %s\n",
               resumed ? "foreground \xE2\x80\x94 emulation resumed" : "terminated while suspended");
  return resumed;
}

}  // namespace tessarine
