// What the launcher's stores write, the game window reads: the same resolved paths on both sides.
#include <SDL.h>
#include <gtest/gtest.h>

#include "host/key_bindings.h"
#include "vui/stores/binds_test_support.h"

namespace {

using test_support::key_down;

TEST(GameWindowBindings, AKeyCapturedInTheLauncherMapsToItsKeyBitInTheGameWindow) {
  const struct {
    int32_t button;  // the launcher's "gba" button
    SDL_Scancode key;
    int bit;  // KEYINPUT bit
  } cases[] = {
      {6, SDL_SCANCODE_Q, 9},          // L
      {4, SDL_SCANCODE_NONUSHASH, 0},  // A on SDL's "#" key
      {9, SDL_SCANCODE_KP_5, 2},       // Select
      {0, SDL_SCANCODE_I, 6},          // Up
  };
  for (const auto& c : cases) {
    test_support::BindsModel b;
    const tessarine::BindingPaths paths =
        tessarine::resolve_binding_paths(b.dir.path().string(), "keys.ini", "settings.ini");
    b.keybinds = paths.keybinds;
    b.config = paths.config;
    b.init();
    b.model->binds.capture = {};
    b.model->binds.capture.armed = true;
    b.model->binds.capture.button_target = true;
    b.model->binds.capture.index = c.button;
    const SDL_Event e = key_down(c.key, SDLK_UNKNOWN);
    ASSERT_EQ(vui_bind_capture_event(b.model.get(), &e), 1);
    vui_keymap_set(b.model.get(), 2, SDLK_HASH, KMOD_LSHIFT);  // Pause

    tessarine::KeyBindings window = tessarine::default_key_bindings();
    tessarine::load_key_bindings(window, paths, true, 4);
    EXPECT_EQ(window.key_map[c.bit], c.key) << c.button;
    EXPECT_EQ(window.hotkeys[tessarine::kHotkeyPause].keycode, SDLK_HASH);
    EXPECT_EQ(window.hotkeys[tessarine::kHotkeyPause].mods, tessarine::kHotkeyShift);
  }
}

}  // namespace
