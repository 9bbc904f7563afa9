// A host for the launcher window's tests: fills the descriptor and settings as the run driver does for this
// game, runs vui_run_window and prints the result, the launch path and the settings it got back.
//   vui_test_host [--image PATH] [--expect IMAGE] [--bios PATH] [--rom-cfg PATH] [--pad] [--chord]
//   [--solar] [--defaults] [--assist] [--system ID] [--keybinds PATH] [--config PATH] [--tpak]
// --expect takes the expected digest from IMAGE; --pad attaches a virtual game controller and presses
// Start and then A once the file "<folder of --rom-cfg>/ready.png" exists; --chord presses A and B together
// instead, and lets go of both a second later. --assist offers the assist tools as the game's host does.
// --system applies another console's id in place of "gba"; --config names its config.ini and --keybinds the
// keybinds.ini; --tpak puts a transfer pak in port 1.
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "vui/vui.h"

namespace {

std::string sha1_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  uint8_t digest[20];
  vui_sha1(bytes.data(), bytes.size(), digest);
  char text[41];
  vui_hex40(digest, text);
  return text;
}

int bios_check(const char* path, vui_bios_check_result* result) {
  *result = {};
  result->present = path && *path && std::filesystem::is_regular_file(path);
  result->ok = result->present;
  return 1;
}

void hold(SDL_Joystick* pad, int button) {
  SDL_JoystickSetVirtualButton(pad, button, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  SDL_JoystickSetVirtualButton(pad, button, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

}  // namespace

int main(int argc, char** argv) {
  std::string image, expect, bios, rom_cfg = "rom.cfg", system = "gba", config;
  bool pad = false;
  bool solar = false;
  bool defaults_offered = false;
  bool chord = false;
  bool assist = false;
  bool tpak = false;
  std::string keybinds;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : "";
    if (arg == "--image")
      image = next, ++i;
    else if (arg == "--expect")
      expect = next, ++i;
    else if (arg == "--bios")
      bios = next, ++i;
    else if (arg == "--rom-cfg")
      rom_cfg = next, ++i;
    else if (arg == "--pad")
      pad = true;
    else if (arg == "--solar")
      solar = true;
    else if (arg == "--defaults")
      defaults_offered = true;
    else if (arg == "--chord")
      pad = chord = true;
    else if (arg == "--assist")
      assist = true;
    else if (arg == "--keybinds")
      keybinds = next, ++i;
    else if (arg == "--system")
      system = next, ++i;
    else if (arg == "--config")
      config = next, ++i;
    else if (arg == "--tpak")
      tpak = true;
  }
  vui_host_desc desc = {};
  vui_host_desc_apply_system(system.c_str(), &desc);
  if (!config.empty()) desc.config_ini_path = config.c_str();
  desc.title = "Zephyrion";
  desc.subtitle = "Game Boy Advance";
  desc.path_file_name = rom_cfg.c_str();
  desc.bios_check = bios_check;
  desc.offer_solar = solar;
  if (!keybinds.empty()) desc.keybinds_ini_path = keybinds.c_str();
  // The assist block as the game's host fills it: rewind and fast-forward, keys 1 and 2, the triggers.
  static const char* const kAssistLabels[VUI_ASSIST_BINDINGS] = {"Rewind", "Fast-forward"};
  static const int32_t kAssistKeys[VUI_ASSIST_BINDINGS] = {30, 31};
  static const int32_t kAssistPads[VUI_ASSIST_BINDINGS] = {109, 111};
  if (assist) {
    desc.offer_assist = 1;
    desc.offer_assist_bindings = 1;
    desc.assist_labels = kAssistLabels;
    desc.assist_row_count = 2;
    desc.default_assist_keys = kAssistKeys;
    desc.default_assist_pads = kAssistPads;
    desc.ff_min = 2;
    desc.ff_max = 10;
  }
  std::string sha1;
  const char* sha1_list[1] = {nullptr};
  if (!expect.empty()) {
    sha1 = sha1_of(expect);
    sha1_list[0] = sha1.c_str();
    desc.expected_sha1 = sha1_list;
    desc.expected_sha1_count = 1;
  }
  // Defaults the host offers to restore: scale 2, volume 80.
  vui_settings defaults = {};
  defaults.scale = 2;
  defaults.volume = 80;
  defaults.sample_rate = 48000;
  if (defaults_offered) desc.settings_defaults = &defaults;
  vui_settings settings = {};
  settings.scale = 3;
  settings.volume = 100;
  settings.sample_rate = 48000;
  settings.input_source[0] = 1;
  if (tpak) settings.pak_kind[0] = 1;
  std::snprintf(settings.bios_path, sizeof settings.bios_path, "%s", bios.c_str());

  SDL_Joystick* joystick = nullptr;
  std::thread presser;
  if (pad) {
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
    joystick = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
    const std::string ready = (std::filesystem::path(rom_cfg).parent_path() / "ready.png").string();
    presser = std::thread([joystick, ready, chord] {
      for (int i = 0; i < 600 && !std::filesystem::exists(ready); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (!joystick) return;
      if (chord) {
        // Both in one update of the joysticks: the launcher sees them go down together.
        SDL_LockJoysticks();
        SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, 1);
        SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_B, 1);
        SDL_UnlockJoysticks();
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        SDL_LockJoysticks();
        SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, 0);
        SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_B, 0);
        SDL_UnlockJoysticks();
        return;
      }
      hold(joystick, SDL_CONTROLLER_BUTTON_START);
      // A stays held: the launcher closes SDL, and the device with it, once PLAY starts the game.
      SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, 1);
    });
  }
  char out[1024] = {};
  const int result = vui_run_window("Zephyrion \xE2\x80\x94 Launcher", &settings, &desc, nullptr,
                                    image.c_str(), out, sizeof out);
  if (presser.joinable()) presser.join();
  std::printf("result=%d\n", result);
  std::printf("launch_path=%s\n", out);
  std::printf("scale=%d volume=%d fullscreen=%d skip_launcher=%d input_source=%d\n", settings.scale,
              settings.volume, settings.fullscreen, settings.skip_launcher, settings.input_source[0]);
  std::printf("bios_path=%s\n", settings.bios_path);
  std::printf("assist_tools=%d assist_keys=%d,%d assist_pads=%d,%d ff_multiplier=%d\n", settings.assist_tools,
              settings.assist_keys[0], settings.assist_keys[1], settings.assist_pads[0],
              settings.assist_pads[1], settings.ff_multiplier);
  std::printf("solar_postal_code=\"%s\" solar_country=\"%s\" solar_fixed=%d\n", settings.solar_postal_code,
              settings.solar_country, settings.solar_fixed);
  return 0;
}
