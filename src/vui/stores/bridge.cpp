// The binding bridge: the pages, the capture filter and the frame loop reach the store of the title's
// console through these, in the console profile's player and button numbers.
#include <cstring>

#include "vui/stores/binds.h"
#include "vui/vui_internal.h"

using namespace tessarine::vui;

namespace {

// Profile button index -> keybinds.ini action.
constexpr int32_t kGbaOrder[10] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};
// The launcher lists directions first, while the file's actions 0..7 are the other buttons and
// 8..11 the D-pad, so button 4 maps to action 0. The shorter table above skips actions 2 and 3:
// its button 6 is action 4, where this one gives 2.
constexpr int32_t kGenericOrder[12] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};
constexpr int32_t kGbButtons = 8;

enum class Store { kNone, kGeneric, kGameBoy, kN64, kGenesis, kPsx, kNes };

// A null model, profile or id compares as false, so callers may ask before checking the model
// themselves.
bool id_is(const vui_model* m, const char* id) {
  return m && m->profile && m->profile->id && std::strcmp(m->profile->id, id) == 0;
}

// The consoles whose stores this build does not carry get none: their operations do nothing.
Store store_of(const vui_model* m) {
  // Without a profile there is no store at all. This null check is what lets the public operations
  // below take a null model: they find kNone and fall through without touching it.
  if (!m || !m->profile || !m->profile->id) return Store::kNone;
  if (id_is(m, "gb") || id_is(m, "gbc")) return Store::kGameBoy;
  if (id_is(m, "n64")) return Store::kN64;
  if (id_is(m, "genesis")) return Store::kGenesis;
  if (id_is(m, "psx")) return Store::kPsx;
  if (id_is(m, "nes")) return Store::kNes;
  // Every id not named above shares the generic store, "gba" and "snes" included; those two are
  // told apart later by id_is.
  return Store::kGeneric;
}

int32_t generic_buttons(const vui_model* m) {
  return id_is(m, "gba") ? 10 : 12;
}

int32_t generic_action(const vui_model* m, int32_t button) {
  // -1 tells vui_binds_set_key to drop the request. The refresh loop stops at generic_buttons, so
  // it never meets -1.
  if (button < 0 || button >= generic_buttons(m)) return -1;
  return id_is(m, "gba") ? kGbaOrder[button] : kGenericOrder[button];
}

const char* bindings_or(const vui_model* m, const char* fallback) {
  // Reads the model without a null check, so call it only once store_of or pad_spec has found a
  // console.
  return m->binds.bindings_path[0] ? m->binds.bindings_path : fallback;
}

const char* gb_path(const vui_model* m) {
  return bindings_or(m, "runtime_prefs.ini");
}
const char* n64_path(const vui_model* m) {
  return bindings_or(m, "input.cfg");
}
const char* psx_path(const vui_model* m) {
  return bindings_or(m, "keybinds.ini");
}

// input.ini beside the console's bindings file: the pad layouts per controller.
std::string pad_ini(const vui_model* m, const char* bindings) {
  // Only the folder of the bindings path is kept: "saves/input.cfg" gives "saves/input.ini".
  char out[1024];
  vui_sibling_path(bindings, "input.ini", out, sizeof out);
  return out;
}

// A non-null result means the console's pad bindings are kept per controller GUID. Genesis is
// absent because its own settings file holds the pad sources.
const vui_pad_bind_spec* pad_spec(const vui_model* m) {
  if (id_is(m, "psx")) return &vui_pad_spec_psx;
  if (id_is(m, "n64")) return &vui_pad_spec_n64;
  return nullptr;
}

// Anything but "psx" takes the Nintendo 64 path, so the result has a meaning only where pad_spec
// is not null.
std::string pad_ini(const vui_model* m) {
  return pad_ini(m, id_is(m, "psx") ? psx_path(m) : n64_path(m));
}

// p is the 0-based player and count must stay within VUI_PLAYER_BUTTONS, the width of a label row.
// A player with no controller GUID gets "(unbound)" on each button, and input.ini is not
// consulted.
void refresh_pad_labels(vui_model* m, int32_t p, int32_t count) {
  const vui_pad_bind_spec* spec = pad_spec(m);
  const char* guid = m->settings.pad_guid[p];
  for (int32_t b = 0; b < count; ++b) {
    const std::string text =
        spec && guid[0] ? vui_pad_binds_text(spec, pad_ini(m).c_str(), guid, b) : "(unbound)";
    copy_text_cut(m->binds.pad_labels[p][b], kVuiLabelChars, text.c_str());
  }
}

void set_cell(char* cell, const std::string& text) {
  copy_text_cut(cell, kVuiLabelChars, text.c_str());
}

}  // namespace

// Order matters: the paths go into the model first because the path helpers read them from there,
// then the console's store is loaded, and only then are the labels drawn from it.
void vui_binds_init(vui_model* m, const char* config_path, const char* bindings_path) {
  if (!m) return;
  copy_text_cut(m->binds.config_path, sizeof m->binds.config_path,
                config_path && *config_path ? config_path : "config.ini");
  // An empty path is kept empty on purpose, since bindings_or then supplies the file name that
  // suits the console.
  copy_text_cut(m->binds.bindings_path, sizeof m->binds.bindings_path, vui_str_or_empty(bindings_path));
  switch (store_of(m)) {
    case Store::kGameBoy:
      vui_gb_keys_init(gb_path(m));
      break;
    case Store::kN64:
      vui_n64_cfg_init(n64_path(m));
      // The pad layouts are in a second file, so they are loaded apart from input.cfg, and before
      // the refresh below asks for their labels.
      vui_pad_binds_reload(&vui_pad_spec_n64, pad_ini(m).c_str());
      break;
    case Store::kGenesis:
      vui_genesis_input_init(bindings_or(m, "settings.ini"));
      break;
    case Store::kPsx:
      vui_psx_keys_init(psx_path(m));
      vui_pad_binds_reload(&vui_pad_spec_psx, pad_ini(m).c_str());
      break;
    case Store::kNes:
      vui_nes_keys_init(bindings_or(m, "keybinds.ini"));
      vui_nes_zapper_get(&m->binds.zapper_mouse, &m->binds.zapper_crosshair);
      break;
    case Store::kGeneric:
      // The host's resolved keybinds.ini, the same file the game window reads.
      vui_keybinds_open(m->binds.bindings_path);
      break;
    default:
      break;
  }
  // Runs for a model without a store too, which leaves its labels blank instead of showing those
  // of an earlier title.
  vui_binds_refresh_all(m);
  vui_binds_nes_camera_labels(m);
  vui_keymap_load(m);
}

void vui_binds_refresh_player(vui_model* m, int32_t player) {
  if (!m || player < 1 || player > VUI_MAX_PLAYERS) return;
  const int32_t p = player - 1;
  // The whole row is blanked first because the cases below fill only the buttons their console
  // has, and some leave early for players it does not serve.
  for (int32_t b = 0; b < VUI_PLAYER_BUTTONS; ++b) {
    m->binds.key_labels[p][b][0] = '\0';
    m->binds.key2_labels[p][b][0] = '\0';
    m->binds.pad_labels[p][b][0] = '\0';
  }
  switch (store_of(m)) {
    case Store::kGeneric:
      for (int32_t b = 0; b < generic_buttons(m); ++b) {
        // vui_keybinds_get takes the 1-based player. From player 3 on the file is not asked, and
        // the cells show the label of code 0, unbound.
        const int32_t key = player <= 2 ? vui_keybinds_get(player, generic_action(m, b)) : 0;
        set_cell(m->binds.key_labels[p][b], vui_key_label(key));
      }
      if (id_is(m, "snes") && player <= 2) {
        // Unlike the keybinds calls, the gamepad map counts players from 0, hence p. It arrives
        // already in launcher button order, so b indexes both sides.
        const vui_gamepad_map map = vui_gamepadmap_in_button_order(m, p);
        for (int32_t b = 0; b < kVuiGamepadMapCount; ++b)
          set_cell(m->binds.pad_labels[p][b], vui_gamepadmap_label(map.names[b]));
      }
      break;
    case Store::kN64:
      // One keyboard layout serves every player.
      for (int32_t input = 0; input < kVuiN64Inputs; ++input) {
        int32_t kind = 0, value = -1;
        // Device 0 is the keyboard and the call names no player, so each player's row repeats the
        // same labels.
        vui_n64_cfg_get(n64_path(m), 0, input, 0, &kind, &value);
        vui_n64_cfg_label(kind, value, m->binds.key_labels[p][input], kVuiLabelChars);
      }
      // Pad labels do differ between players, as they follow each player's controller GUID.
      refresh_pad_labels(m, p, kVuiN64Inputs);
      break;
    case Store::kNes:
      if (player > 4) break;
      for (int32_t b = 0; b < 8; ++b)
        set_cell(m->binds.key_labels[p][b], vui_key_label(vui_nes_keys_get(p, b)));
      break;
    case Store::kPsx:
      // Players past the file's five have no keys.
      for (int32_t b = 0; b < VUI_PLAYER_BUTTONS; ++b) {
        set_cell(m->binds.key_labels[p][b], vui_key_label(vui_psx_keys_get(psx_path(m), p, b, 0)));
        set_cell(m->binds.key2_labels[p][b], vui_key_label(vui_psx_keys_get(psx_path(m), p, b, 1)));
      }
      refresh_pad_labels(m, p, VUI_PLAYER_BUTTONS);
      break;
    case Store::kGenesis:
      // The bridge serves two Genesis players, though the file has sections for four; later rows
      // stay blank.
      if (player > 2) break;
      for (int32_t b = 0; b < kVuiGenesisButtons; ++b) {
        set_cell(m->binds.key_labels[p][b], vui_key_label(vui_genesis_key_get(p, b)));
        const vui_pad_source s = vui_genesis_pad_get(p, b);
        vui_bind_source_label(s.kind, s.index, s.direction, m->binds.pad_labels[p][b], kVuiLabelChars);
      }
      break;
    case Store::kGameBoy:
      if (player != 1) break;
      for (int32_t b = 0; b < kGbButtons; ++b) {
        set_cell(m->binds.key_labels[p][b], vui_key_label(vui_gb_keys_get(b, 0)));
        set_cell(m->binds.key2_labels[p][b], vui_key_label(vui_gb_keys_get(b, 1)));
      }
      break;
    default:
      break;
  }
}

void vui_binds_refresh_all(vui_model* m) {
  for (int32_t player = 1; player <= VUI_MAX_PLAYERS; ++player) vui_binds_refresh_player(m, player);
}

// Stores that serve more than two players, or share one layout, are handled first with their own
// range checks. The common limit of two players further down would otherwise cut them off.
void vui_binds_set_key(vui_model* m, int32_t player, int32_t button, int32_t key) {
  if (store_of(m) == Store::kNes) {
    if (player < 1 || player > VUI_MAX_PLAYERS || button < 0 || button >= 8) return;
    vui_nes_keys_set(player - 1, button, key);
    vui_binds_refresh_player(m, player);
    return;
  }
  if (store_of(m) == Store::kPsx) {
    vui_binds_set_key_slot(m, player, button, 0, key);
    return;
  }
  if (store_of(m) == Store::kN64) {
    if (player < 1 || player > VUI_MAX_PLAYERS || button < 0 || button >= kVuiN64Inputs) return;
    vui_n64_cfg_set(n64_path(m), 0, button, 0, 1, key);
    // The key belongs to the one shared keyboard layout, so the labels of every player have
    // changed, not just this player's.
    vui_binds_refresh_all(m);
    return;
  }
  if (player < 1 || player > 2) return;
  switch (store_of(m)) {
    case Store::kGameBoy:
      // The slot function accepts player 1 only, so a request for player 2 passes the check above
      // and ends there without effect.
      vui_binds_set_key_slot(m, player, button, 0, key);
      break;
    case Store::kGenesis:
      if (button < 0 || button >= kVuiGenesisButtons) return;
      vui_genesis_key_set(player - 1, button, key);
      set_cell(m->binds.key_labels[player - 1][button], vui_key_label(key));
      break;
    case Store::kGeneric: {
      const int32_t action = generic_action(m, button);
      if (action < 0) return;
      // The player goes in 1-based here, while the Genesis call above takes player - 1. Saving is
      // a separate call for this store.
      vui_keybinds_set(player, action, key);
      vui_keybinds_save();
      set_cell(m->binds.key_labels[player - 1][button], vui_key_label(key));
      break;
    }
    default:
      break;
  }
}

// Only the PlayStation and the Game Boy have a second key per button; for any other console the
// call does nothing, whatever the slot.
void vui_binds_set_key_slot(vui_model* m, int32_t player, int32_t button, int32_t slot, int32_t key) {
  if (store_of(m) == Store::kPsx) {
    if (player < 1 || player > VUI_MAX_PLAYERS || button < 0 || button >= VUI_PLAYER_BUTTONS) return;
    vui_psx_keys_set(psx_path(m), player - 1, button, slot, key);
    vui_binds_refresh_player(m, player);
    return;
  }
  if (store_of(m) != Store::kGameBoy || player != 1 || button < 0 || button >= kGbButtons) return;
  vui_gb_keys_set(gb_path(m), button, slot, key);
  vui_binds_refresh_player(m, 1);
}

void vui_binds_set_pad(vui_model* m, int32_t player, int32_t button, int32_t kind, int32_t index,
                       int32_t direction) {
  // The Super Nintendo keeps its pad layout in config.ini; the Genesis file keeps pad sources; the other
  // generic consoles and the Game Boy have keyboard bindings only.
  if (id_is(m, "snes")) {
    // vui_gamepadmap_set writes config.ini and updates the label cell itself, so no refresh
    // follows.
    if (player >= 1 && player <= 2) vui_gamepadmap_set(m, player - 1, button, kind, index, direction);
    return;
  }
  if (const vui_pad_bind_spec* spec = pad_spec(m)) {
    // Bound for the player's controller model, remembered under the player's controller name.
    if (player < 1 || player > VUI_MAX_PLAYERS || button < 0 || button >= spec->action_count) return;
    const int32_t p = player - 1;
    const char* guid = m->settings.pad_guid[p];
    // Layouts are filed under the controller's GUID, so without one there is nothing to bind to
    // and the old layout stays.
    if (!guid[0]) return;
    const std::string ini = pad_ini(m);
    vui_pad_binds_bind(spec, ini.c_str(), guid, button, kind, index, direction);
    vui_pad_binds_remember(spec, ini.c_str(), guid, m->pad_name[p], -1);
    if (spec == &vui_pad_spec_n64) {
      // input.cfg has its own kinds, so the source is translated: a button (1) becomes 2, an axis
      // (2) becomes 4 for a negative direction and 3 otherwise. Axis 5 pushed positive is stored
      // as kind 3, value 5; anything else becomes kind 0, value -1.
      const int32_t cfg_kind = kind == 1 ? 2 : kind == 2 ? (direction < 0 ? 4 : 3) : 0;
      // Device 1 is the pad. The call carries neither player nor GUID, so the latest bind made by
      // any player stands for that input, while the labels keep coming from input.ini.
      vui_n64_cfg_set(n64_path(m), 1, button, 0, cfg_kind, cfg_kind ? index : -1);
    }
    refresh_pad_labels(m, p, spec->action_count);
    return;
  }
  if (store_of(m) != Store::kGenesis || player < 1 || player > 2 || button < 0 ||
      button >= kVuiGenesisButtons)
    return;
  vui_genesis_pad_set(player - 1, button, kind, index, direction);
  // Read back rather than reusing the arguments, so the label shows what the store holds.
  const vui_pad_source s = vui_genesis_pad_get(player - 1, button);
  vui_bind_source_label(s.kind, s.index, s.direction, m->binds.pad_labels[player - 1][button],
                        kVuiLabelChars);
}

void vui_binds_reset_player(vui_model* m, int32_t player) {
  if (store_of(m) == Store::kNes) {
    if (player < 1 || player > VUI_MAX_PLAYERS) return;
    vui_nes_keys_reset_player(player - 1);
    vui_binds_refresh_player(m, player);
    return;
  }
  if (store_of(m) == Store::kPsx) {
    // Without the per-device pad store a player's reset is a reset of the player's keys.
    if (player < 1 || player > VUI_MAX_PLAYERS) return;
    vui_psx_keys_reset_player(psx_path(m), player - 1);
    vui_binds_refresh_player(m, player);
    return;
  }
  if (store_of(m) == Store::kN64) {
    // Without the per-device pad store every player resets the keyboard layout.
    if (player < 1 || player > VUI_MAX_PLAYERS) return;
    vui_n64_cfg_reset(n64_path(m), 0);
    vui_binds_refresh_all(m);
    return;
  }
  // As in vui_binds_set_key, the consoles left from here on have at most two players.
  if (player < 1 || player > 2) return;
  switch (store_of(m)) {
    case Store::kGameBoy:
      if (player != 1) return;
      vui_gb_keys_reset(gb_path(m));
      break;
    case Store::kGeneric:
      vui_keybinds_reset_player(player);
      vui_keybinds_save();
      // The pad layout is in config.ini, not in keybinds.ini, so it needs its own reset; the
      // refresh at the end then redraws both kinds of label.
      if (id_is(m, "snes")) vui_gamepadmap_reset(m, player - 1);
      break;
    case Store::kGenesis:
      vui_genesis_reset_player(player - 1);
      break;
    default:
      // Returns rather than breaks: with no store nothing was reset, and a null model must not go
      // further.
      return;
  }
  vui_binds_refresh_player(m, player);
}

// Names the same consoles as the branches of vui_binds_set_pad; a console added to one belongs in
// the other. "snes" is asked by id because its store is the generic one.
bool vui_binds_store_has_pads(const vui_model* m) {
  const Store store = store_of(m);
  return store == Store::kPsx || store == Store::kN64 || store == Store::kGenesis || id_is(m, "snes");
}

// Rewrites every camera cell each time, and blanks them for consoles other than the NES.
void vui_binds_nes_camera_labels(vui_model* m) {
  if (!m) return;
  for (int32_t i = 0; i < kVuiCameraKeys; ++i)
    set_cell(m->binds.camera_labels[i],
             store_of(m) == Store::kNes ? vui_key_label(vui_nes_camera_get(i)) : "");
}

void vui_binds_nes_camera_set_key(vui_model* m, int32_t index, int32_t key) {
  if (store_of(m) != Store::kNes || index < 0 || index >= kVuiCameraKeys) return;
  vui_nes_camera_set(index, key);
  vui_binds_nes_camera_labels(m);
}

void vui_binds_nes_camera_reset(vui_model* m) {
  if (store_of(m) != Store::kNes) return;
  vui_nes_camera_reset();
  vui_binds_nes_camera_labels(m);
}

void vui_binds_nes_zapper_set(vui_model* m, bool mouse, bool crosshair) {
  if (store_of(m) != Store::kNes) return;
  vui_nes_zapper_set(mouse, crosshair);
  // The model keeps its own copy of both options, first filled by vui_binds_init, so it must
  // follow each change to the store.
  m->binds.zapper_mouse = mouse;
  m->binds.zapper_crosshair = crosshair;
}

namespace tessarine::vui {

// Declared here and not in binds.h, so a changed signature has to be repeated here by hand.
void keybinds_reset_for_tests();
void gb_keys_reset_for_tests();
void n64_cfg_reset_for_tests();
void genesis_input_reset_for_tests();
void psx_keys_reset_for_tests();
void nes_keys_reset_for_tests();
void pad_binds_reset_for_tests();

// Only the stores forget; labels and paths in a model stay until vui_binds_init runs again. The
// [GamepadMap] code has no entry because it reads the file on each call.
void binds_reset_for_tests() {
  keybinds_reset_for_tests();
  gb_keys_reset_for_tests();
  n64_cfg_reset_for_tests();
  genesis_input_reset_for_tests();
  psx_keys_reset_for_tests();
  nes_keys_reset_for_tests();
  pad_binds_reset_for_tests();
}

}  // namespace tessarine::vui
