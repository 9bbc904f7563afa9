// The launcher's input bindings: key and pad codes with their labels, the capture filter, the bridge that
// picks a console's binding store, the INI writer and the binding files themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "vui/vui.h"

struct vui_model;
union SDL_Event;

// Key codes: 0 unbound, 1..511 SDL scancodes, 513..517 mouse buttons 1..5 (512 + button).
inline constexpr int32_t kVuiMouseCodeBase = 512;
// Pad codes: 0 unbound, 1..99 button + 1, 100 + 2 * axis (+1 positive), 1000 + mask a chord.
inline constexpr int32_t kVuiPadAxisBase = 100;
inline constexpr int32_t kVuiPadChordBase = 1000;
inline constexpr int32_t kVuiAxisThreshold = 20000;  // an axis binds from this far out
inline constexpr int32_t kVuiAxisDeadBand = 7999;    // a pad is idle with every axis within this
inline constexpr int32_t kVuiLabelChars = 32;        // label cells, terminator included
inline constexpr int32_t kVuiKeymapCount = 18;
inline constexpr int32_t kVuiCameraKeys = 12;

// The capture state the arming operations set and the capture filter ends.
struct vui_capture {
  bool armed;            // a button or assist capture waits for input
  int32_t index;         // button index or assist row
  int32_t alternate;     // 1: the second key slot
  bool from_pad;         // takes a pad code rather than a key
  uint8_t guided;        // the map-all sequence is running
  uint8_t wait_release;  // no binding until the player's pad is idle
  uint32_t guided_step;
  bool button_target;  // the capture is for a player's button
  bool shortcut_armed;
  int32_t shortcut_row;  // 0..11
  bool assist_target;
  bool hotkey_armed;
  int32_t hotkey_index;  // 0..17
};

// "Auto Map All": the player's buttons armed one after another, each once the last one is stored.
struct vui_auto_map {
  bool on;
  bool from_pad;
  int32_t player;  // 0..7
  int32_t next;    // the button armed next
};

// What the bindings keep in the model: the capture and the label cells the pages draw. The hotkey labels and
// the connected controllers are the model's own (hotkey_labels, pads).
struct vui_binds {
  vui_capture capture;
  vui_auto_map auto_map;
  char key_labels[VUI_MAX_PLAYERS][VUI_PLAYER_BUTTONS][kVuiLabelChars];
  char key2_labels[VUI_MAX_PLAYERS][VUI_PLAYER_BUTTONS][kVuiLabelChars];
  char pad_labels[VUI_MAX_PLAYERS][VUI_PLAYER_BUTTONS][kVuiLabelChars];
  char camera_labels[kVuiCameraKeys][kVuiLabelChars];
  // The SDL instance id of each player's controller, when one is assigned.
  bool pad_assigned[VUI_MAX_PLAYERS];
  uint32_t pad_instance[VUI_MAX_PLAYERS];
  // The NES Zapper options (mouse acts as the Zapper, crosshair shown).
  bool zapper_mouse;
  bool zapper_crosshair;
  // The paths vui_binds_init remembers.
  char config_path[VUI_PATH_CHARS];
  char bindings_path[VUI_PATH_CHARS];
};

// ---- codes and labels ----

// SDL's name of a controller button with the launcher's replacements ("back" reads "select"), "button" when
// SDL names none.
std::string vui_pad_button_name(int32_t button);
void vui_bind_label(int32_t code, char* out, size_t capacity);
std::string vui_key_label(int32_t code);
// A typed pad source: kind 1 a button (SDL's raw name), kind 2 an axis with its direction.
void vui_bind_source_label(int32_t kind, int32_t index, int32_t direction, char* out, size_t capacity);
// SDL's scancode name, "" when it has none.
std::string vui_scancode_name(int32_t scancode);

// ---- the capture filter (called for every event before the UI sees it) ----

// The buttons 0..20 held on an opened controller (bit = SDL button); 0 when none is open under the id.
uint32_t vui_pad_button_mask(uint32_t instance_id);
// No button held and every axis within the dead band; also true when no controller is open under the id.
bool vui_pad_is_idle(uint32_t instance_id);

// 0 when no capture is armed (the event goes on), else 1: the event is consumed.
int vui_bind_capture_event(vui_model* model, const SDL_Event* event);
// Once per frame, after the controllers are refreshed: what an armed pad capture needs without an event.
void vui_bind_capture_frame(vui_model* model);
void vui_capture_cancel(vui_model* model);
void vui_capture_store_key(vui_model* model, int32_t code);
void vui_capture_store_pad(vui_model* model, int32_t code);
void vui_capture_clear_shortcut(vui_model* model);
void vui_capture_clear_hotkey(vui_model* model);
// The controller of a player's pad capture is idle (no controller of its own counts as idle).
bool vui_player_pad_idle(const vui_model* model, int32_t player);

// Auto Map All for the current player; the step arms the next button once no capture is armed (and, for
// pads, the controller is idle). Escape in the capture ends it.
void vui_auto_map_start(vui_model* model, bool from_pad);
void vui_auto_map_cancel(vui_model* model);
void vui_auto_map_step(vui_model* model);
// "Auto Map 3/10 - press A", the wait for the controller's release, or "" while it is off.
std::string vui_auto_map_status(const vui_model* model);

// ---- the INI writer ----

// Sets "key = value" in the first [section] (names ignoring case), keeping every other line; the file is
// replaced through "<path>.tmp". Control bytes in section, key and value are dropped, so nothing passed in
// can add a line. Silent on failure.
void vui_ini_set(const char* path, const char* section, const char* key, const char* value);
// A text from outside with CR, LF and every other control byte removed.
std::string vui_ini_clean(const char* text);

// ---- config.ini [KeyMap] ----

extern const char* const vui_keymap_actions[kVuiKeymapCount];
extern const char* const vui_keymap_defaults[kVuiKeymapCount];
void vui_keymap_load(vui_model* model);
// Stores a hotkey chord: SDL key code and modifier state (KMOD_*); key 0 unbinds.
void vui_keymap_set(vui_model* model, int32_t hotkey, int32_t keycode, uint16_t modifiers);
// The chord text of a key and modifier state; "" when SDL names no such key or the key is 0.
std::string vui_keymap_chord(int32_t keycode, uint16_t modifiers);
// The value of a [KeyMap] line: a '#' starts a comment unless it is the key itself ("#", "Shift+#").
std::string vui_keymap_value(const std::string& raw);

// ---- config.ini [GamepadMap] (players 0..1) and [Controller.<GUID>] ----

inline constexpr int32_t kVuiGamepadMapCount = 12;
// Pad names in list position order: D-pad up, down, left, right, select, start, A, B, X, Y, L, R.
struct vui_gamepad_map {
  std::string names[kVuiGamepadMapCount];
};
vui_gamepad_map vui_gamepadmap_load(const vui_model* model, int32_t player);
void vui_gamepadmap_save(vui_model* model, int32_t player, const vui_gamepad_map& map);
void vui_gamepadmap_set(vui_model* model, int32_t player, int32_t button, int32_t kind, int32_t index,
                        int32_t direction);
void vui_gamepadmap_reset(vui_model* model, int32_t player);
vui_gamepad_map vui_gamepadmap_in_button_order(const vui_model* model, int32_t player);
std::string vui_gamepadmap_label(const std::string& name);
// 1 when [Controller.<GUID>] holds a non-empty value for the key.
int vui_ini_controller_get(const char* config_path, const char* guid, const char* key, char* out,
                           size_t capacity);

// ---- generic keybinds.ini ----

inline constexpr int32_t kVuiKeybindActions = 16;
extern const char* const vui_keybinds_action_names[kVuiKeybindActions];
void vui_keybinds_init(const char* path);
// Uses the file at the path itself (a host's resolved keybinds.ini), or "keybinds.ini" when none.
void vui_keybinds_open(const char* file);
bool vui_keybinds_load(const char* path);
int32_t vui_keybinds_get(int32_t player, int32_t action);
void vui_keybinds_set(int32_t player, int32_t action, int32_t scancode);
void vui_keybinds_reset_player(int32_t player);
void vui_keybinds_save();
bool vui_keybinds_write(const char* path);
int32_t vui_keybinds_parse_key(const char* text);
const char* vui_keybinds_path();

// ---- Game Boy runtime_prefs.ini ----

void vui_gb_keys_init(const char* path);
int32_t vui_gb_keys_get(int32_t button, int32_t slot);
void vui_gb_keys_set(const char* path, int32_t button, int32_t slot, int32_t key);
void vui_gb_keys_reset(const char* path);

// ---- Nintendo 64 input.cfg: device 0 "kb", 1 "pad"; kinds 0 none, 1 key, 2 button, 3 axis+, 4 axis-,
// 5 joystick button, 6 joystick axis+, 7 joystick axis- ----

inline constexpr int32_t kVuiN64Inputs = 18;
void vui_n64_cfg_init(const char* path);
void vui_n64_cfg_get(const char* path, int32_t device, int32_t input, int32_t index, int32_t* kind,
                     int32_t* value);
void vui_n64_cfg_set(const char* path, int32_t device, int32_t input, int32_t index, int32_t kind,
                     int32_t value);
void vui_n64_cfg_reset(const char* path, int32_t device);
void vui_n64_cfg_label(int32_t kind, int32_t value, char* out, size_t capacity);

// ---- Genesis settings.ini [input.p1]..[input.p4] (players 0..3) ----

// A typed pad source: kind 0 none, 1 controller button, 2 axis (direction -1 or +1).
struct vui_pad_source {
  int32_t kind;
  int32_t index;
  int32_t direction;
};

inline constexpr int32_t kVuiGenesisButtons = 12;
void vui_genesis_input_init(const char* path);
int32_t vui_genesis_key_get(int32_t player, int32_t button);
vui_pad_source vui_genesis_pad_get(int32_t player, int32_t button);
void vui_genesis_key_set(int32_t player, int32_t button, int32_t key);
void vui_genesis_pad_set(int32_t player, int32_t button, int32_t kind, int32_t index, int32_t direction);
void vui_genesis_reset_player(int32_t player);
int32_t vui_genesis_button_index(const char* name);

// ---- PlayStation keybinds (players 0..4, actions 0..23, slot 0 primary and 1 alternate) ----

void vui_psx_keys_init(const char* path);
int32_t vui_psx_keys_get(const char* path, int32_t player, int32_t action, int32_t slot);
void vui_psx_keys_set(const char* path, int32_t player, int32_t action, int32_t slot, int32_t code);
void vui_psx_keys_reset_player(const char* path, int32_t player);
void vui_psx_keys_save(const char* path);
int32_t vui_psx_keys_parse_key(const char* text);

// ---- NES keybinds.ini (players 0..3, buttons up, down, left, right, a, b, start, select) ----

void vui_nes_keys_init(const char* path);
int32_t vui_nes_keys_get(int32_t player, int32_t button);
void vui_nes_keys_set(int32_t player, int32_t button, int32_t key);
void vui_nes_keys_reset_player(int32_t player);
int32_t vui_nes_camera_get(int32_t index);
void vui_nes_camera_set(int32_t index, int32_t key);
void vui_nes_camera_reset();
void vui_nes_zapper_get(bool* mouse, bool* crosshair);
void vui_nes_zapper_set(bool mouse, bool crosshair);

// ---- the pad-binding engine and input.ini ----

inline constexpr int32_t VUI_PAD_MAX_STORES = 4;

// A console's pad actions: names, default sources (an SDL button name, or an axis name with '+' or '-').
struct vui_pad_bind_spec {
  const char* const* actions;
  const char* const* default_sources;
  int32_t action_count;
  int32_t dpad_count;  // the D-pad run checked for duplicated directions
  int32_t dpad_first;
  int32_t default_deadzone;     // percent
  int32_t key_width;            // 0: the longest action name, at least 11
  const char* header;           // a new file's text before the managed sections
  const char* const* prefixes;  // a file with no line starting with one is rewritten
  int32_t prefix_count;
};

extern const vui_pad_bind_spec vui_pad_spec_psx;
extern const vui_pad_bind_spec vui_pad_spec_n64;

void vui_pad_binds_reload(const vui_pad_bind_spec* spec, const char* path);
int32_t vui_pad_binds_deadzone(const vui_pad_bind_spec* spec, const char* path, const char* guid);
std::string vui_pad_binds_name(const vui_pad_bind_spec* spec, const char* path, const char* guid);
bool vui_pad_binds_name_is_custom(const vui_pad_bind_spec* spec, const char* path, const char* guid);
int32_t vui_pad_binds_device_count(const vui_pad_bind_spec* spec, const char* path);
bool vui_pad_binds_device_at(const vui_pad_bind_spec* spec, const char* path, int32_t n, std::string* guid,
                             std::string* label);
std::string vui_pad_binds_text(const vui_pad_bind_spec* spec, const char* path, const char* guid,
                               int32_t action);
void vui_pad_binds_forget(const vui_pad_bind_spec* spec, const char* path, const char* guid);
void vui_pad_binds_remember(const vui_pad_bind_spec* spec, const char* path, const char* guid,
                            const char* name, int32_t deadzone);
void vui_pad_binds_set_custom_name(const vui_pad_bind_spec* spec, const char* path, const char* guid,
                                   const char* name);
void vui_pad_binds_reset_device(const vui_pad_bind_spec* spec, const char* path, const char* guid);
void vui_pad_binds_set_profile(const vui_pad_bind_spec* spec, const char* path, const char* guid,
                               const char* name, bool custom, int32_t deadzone);
void vui_pad_binds_bind(const vui_pad_bind_spec* spec, const char* path, const char* guid, int32_t action,
                        int32_t kind, int32_t index, int32_t direction);
// The folder of the path (through its last '/' or '\') followed by the file name.
void vui_sibling_path(const char* path, const char* file_name, char* out, size_t capacity);

// ---- the bridge by system id (players are 1-based) ----

void vui_binds_init(vui_model* model, const char* config_path, const char* bindings_path);
void vui_binds_refresh_player(vui_model* model, int32_t player);
void vui_binds_refresh_all(vui_model* model);
void vui_binds_set_key(vui_model* model, int32_t player, int32_t button, int32_t key);
void vui_binds_set_key_slot(vui_model* model, int32_t player, int32_t button, int32_t slot, int32_t key);
void vui_binds_set_pad(vui_model* model, int32_t player, int32_t button, int32_t kind, int32_t index,
                       int32_t direction);
void vui_binds_reset_player(vui_model* model, int32_t player);
// The title's store keeps pad bindings (the PlayStation, Nintendo 64, Genesis and Super Nintendo stores).
bool vui_binds_store_has_pads(const vui_model* model);
void vui_binds_nes_camera_set_key(vui_model* model, int32_t index, int32_t key);
void vui_binds_nes_camera_labels(vui_model* model);
void vui_binds_nes_camera_reset(vui_model* model);
void vui_binds_nes_zapper_set(vui_model* model, bool mouse, bool crosshair);

namespace tessarine::vui {

// Test seam: forget every process-wide store so that the next call loads again.
void binds_reset_for_tests();

}  // namespace tessarine::vui
