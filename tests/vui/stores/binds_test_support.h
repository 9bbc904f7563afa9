// A launcher model whose binding stores live in a temporary folder, and synthetic SDL events.
#pragma once

#include <SDL.h>

#include <memory>
#include <string>

#include "vui/stores/binds.h"
#include "vui/vui_test_support.h"

namespace test_support {

struct BindsModel {
  test_support::TempFolder dir;
  std::string config = dir.file("config.ini");
  std::string keybinds = dir.file("keybinds.ini");
  std::unique_ptr<vui_model> model;

  // A model for the console id, its stores loaded from the folder (files written beforehand are read).
  explicit BindsModel(const char* system = "gba", const char* bindings_name = "keybinds.ini") {
    tessarine::vui::binds_reset_for_tests();
    vui_host_desc desc = {};
    vui_host_desc_apply_system(system, &desc);
    desc.path_file_name = "/nonexistent-tessarine-folder/rom.cfg";
    desc.offer_assist = 1;
    desc.offer_assist_bindings = 1;
    desc.assist_row_count = 2;
    model = make_model(&desc);
    keybinds = dir.file(bindings_name);
  }
  void init() { vui_binds_init(model.get(), config.c_str(), keybinds.c_str()); }
  vui_capture& capture() { return model->binds.capture; }
};

inline SDL_Event key_event(uint32_t type, SDL_Scancode scancode, SDL_Keycode sym, uint16_t mod = 0,
                           bool repeat = false) {
  SDL_Event e = {};
  e.type = type;
  e.key.keysym.scancode = scancode;
  e.key.keysym.sym = sym;
  e.key.keysym.mod = mod;
  e.key.repeat = repeat ? 1 : 0;
  return e;
}

inline SDL_Event key_down(SDL_Scancode scancode, SDL_Keycode sym, uint16_t mod = 0, bool repeat = false) {
  return key_event(SDL_KEYDOWN, scancode, sym, mod, repeat);
}

inline SDL_Event mouse_button(uint32_t type, uint8_t button) {
  SDL_Event e = {};
  e.type = type;
  e.button.button = button;
  return e;
}

inline SDL_Event plain_event(uint32_t type) {
  SDL_Event e = {};
  e.type = type;
  return e;
}

}  // namespace test_support
