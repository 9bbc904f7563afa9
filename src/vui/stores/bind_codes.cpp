// Labels of key and pad binding codes, from SDL's names.
#include <SDL.h>

#include <cstring>

#include "vui/stores/binds.h"
#include "vui/vui_internal.h"

using tessarine::vui::copy_text_cut;

namespace {

constexpr size_t kLabelBuild = 96;  // labels are built this long, then cut to the caller's cell

struct NameSwap {
  const char* sdl;
  const char* shown;
};

// capture_assist_pad compares with "select" to hold back a lone press, so changing that word here
// changes the capture too.
constexpr NameSwap kButtonSwaps[] = {
    {"back", "select"},     {"leftstick", "l3"},     {"rightstick", "r3"},
    {"leftshoulder", "l1"}, {"rightshoulder", "r1"},
};

// Gives an empty text for a number outside SDL's buttons; each caller picks its own fallback.
std::string raw_button_name(int32_t button) {
  if (button < 0 || button >= SDL_CONTROLLER_BUTTON_MAX) return {};
  const char* name = SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(button));
  return name ? name : "";
}

std::string axis_name(int32_t axis) {
  const char* name = nullptr;
  if (axis >= 0 && axis < SDL_CONTROLLER_AXIS_MAX)
    name = SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(axis));
  return name && *name ? name : "axis";
}

void put_label(const std::string& text, char* out, size_t capacity) {
  if (!out || capacity == 0) return;
  copy_text_cut(out, capacity, text.substr(0, kLabelBuild - 1).c_str());
}

}  // namespace

std::string vui_pad_button_name(int32_t button) {
  const std::string name = raw_button_name(button);
  if (name.empty()) return "button";
  for (const NameSwap& swap : kButtonSwaps)
    if (name == swap.sdl) return swap.shown;
  return name;
}

// Tells the code ranges apart from low to high: 0 or less is unbound, then buttons, axes and
// chords. The tests rely on the axis base lying below the chord base.
void vui_bind_label(int32_t code, char* out, size_t capacity) {
  std::string text;
  if (code <= 0) {
    text = "(unbound)";
  } else if (code < kVuiPadAxisBase) {
    text = vui_pad_button_name(code - 1);
  } else if (code < kVuiPadChordBase) {
    // Undoes the two codes per axis: offsets 4 and 5 both give axis 2. The sign comes from the
    // parity of the whole code, so kVuiPadAxisBase has to be even.
    const int32_t axis = (code - kVuiPadAxisBase) / 2;
    text = axis_name(axis) + ((code & 1) ? '+' : '-');
  } else {
    // Each set bit adds a button name, lowest first: mask 17 gives "a + select". An empty mask
    // ends as "(unbound)".
    const uint32_t mask = static_cast<uint32_t>(code - kVuiPadChordBase);
    for (int32_t bit = 0; bit < 32; ++bit) {
      if (!(mask & (1u << bit))) continue;
      if (!text.empty()) text += " + ";
      text += vui_pad_button_name(bit);
    }
    if (text.empty()) text = "(unbound)";
  }
  put_label(text, out, capacity);
}

// Scancode 0 is SDL's unknown key and gives an empty text, like any number out of range.
std::string vui_scancode_name(int32_t scancode) {
  if (scancode <= 0 || scancode >= SDL_NUM_SCANCODES) return {};
  const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(scancode));
  return name ? name : "";
}

std::string vui_key_label(int32_t code) {
  // Mouse codes are tested before scancodes: base + 1 to base + 5 read "Mouse1" to "Mouse5".
  if (code > kVuiMouseCodeBase && code <= kVuiMouseCodeBase + 5)
    return "Mouse" + std::to_string(code - kVuiMouseCodeBase);
  const std::string name = vui_scancode_name(code);
  return name.empty() ? "(unbound)" : name;
}

// Labels a binding held as kind, index and direction: kind 1 is a button, 2 an axis. Buttons keep
// SDL's own names, so "back" isn't shown as "select" here.
void vui_bind_source_label(int32_t kind, int32_t index, int32_t direction, char* out, size_t capacity) {
  std::string text = "(unbound)";
  if (kind == 1) {
    const std::string name = raw_button_name(index);
    if (!name.empty()) text = name;
  } else if (kind == 2) {
    text = axis_name(index) + (direction < 0 ? '-' : '+');
  }
  put_label(text, out, capacity);
}
