// The launcher's debug script (KLX_SCRIPT): one command per frame, for tests and screenshots.
#include <SDL.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "runtime/env.h"
#include "vui/window.h"

namespace {

struct ViewName {
  const char* name;
  int32_t view;
};

constexpr ViewName kViews[] = {
    {"dashboard", VUI_VIEW_DASHBOARD},   {"settings", VUI_VIEW_SETTINGS},
    {"controller", VUI_VIEW_CONTROLLER}, {"assist_tools", VUI_VIEW_ASSIST},
    {"credits", VUI_VIEW_CREDITS},       {"netplay_mode", VUI_VIEW_NETPLAY_MODE},
    {"netplay", VUI_VIEW_LOBBIES},       {"lobby", VUI_VIEW_LOBBY_ROOM},
};

// A release still owed for a key press already sent, held in g_key_ups until the next flush.
struct KeyUp {
  int32_t scancode;
  int32_t keycode;
};
std::vector<KeyUp> g_key_ups;

// Writes rest only on a match: "view:lobby" with prefix "view:" yields "lobby". Text shorter than
// the prefix compares unequal, so "view" alone is no match.
bool starts_with(const std::string& text, const char* prefix, std::string* rest) {
  const size_t n = std::strlen(prefix);
  if (text.compare(0, n, prefix) != 0) return false;
  *rest = text.substr(n);
  return true;
}

// SDL_PushEvent copies the event into its queue, so a local variable is enough here.
void push_key(SDL_EventType type, SDL_Scancode scancode, SDL_Keycode keycode) {
  SDL_Event event = {};
  event.type = type;
  event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  event.key.keysym.scancode = scancode;
  event.key.keysym.sym = keycode;
  SDL_PushEvent(&event);
}

// Down now, up on the next frame: a press and release in one frame never reaches ImGui 1.86.
void vui_dbg_push_key(const std::string& name) {
  SDL_Keycode key = name == "escape" ? SDLK_ESCAPE : SDL_GetKeyFromName(name.c_str());
  // Returns before anything is pushed or queued, so an unknown name leaves no release without a
  // press.
  if (key == SDLK_UNKNOWN) {
    std::fprintf(stderr, "[dbg] unknown key: %s\n", name.c_str());
    return;
  }
  const SDL_Scancode scancode = SDL_GetScancodeFromKey(key);
  push_key(SDL_KEYDOWN, scancode, key);
  vui_dbg_queue_key_up(scancode, key);
}

void push_text(const std::string& text) {
  SDL_Event event = {};
  event.type = SDL_TEXTINPUT;
  // The event carries its text in a fixed-size array and only one event is pushed, so long text is
  // not split over several.
  tessarine::vui::copy_text_cut(event.text.text, sizeof event.text.text, text.c_str());
  SDL_PushEvent(&event);
}

// Output callback for stb_image_write; context is the vector that vui_dbg_screenshot passes in.
// Appending keeps the data whole even if it arrives in several pieces.
void write_png(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  const auto* bytes = static_cast<const uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

// One state shared by all callers: the reference lets the click command write what other code
// reads.
vui_mouse_state& vui_mouse() {
  static vui_mouse_state mouse = {};
  return mouse;
}

void vui_dbg_queue_key_up(int32_t scancode, int32_t keycode) {
  g_key_ups.push_back({scancode, keycode});
}

void vui_dbg_flush_key_ups() {
  for (const KeyUp& key : g_key_ups) {
    push_key(SDL_KEYUP, static_cast<SDL_Scancode>(key.scancode), static_cast<SDL_Keycode>(key.keycode));
  }
  // Emptied after sending, so each queued release goes out once.
  g_key_ups.clear();
}

// Splits at every semicolon, so an argument cannot contain one. "wait:2; quit" gives "wait:2" and
// "quit"; empty pieces are dropped and do not count towards the command limit. Leading blanks are
// removed, trailing ones stay part of the command.
std::vector<std::string> vui_dbg_script_parse(const std::string& text) {
  std::vector<std::string> commands;
  // The length limit applies before splitting, so a command that straddles the cut is kept in
  // shortened form.
  const std::string script = text.substr(0, kVuiScriptMaxChars);
  size_t start = 0;
  while (start <= script.size() && static_cast<int32_t>(commands.size()) < kVuiScriptMaxCommands) {
    size_t end = script.find(';', start);
    if (end == std::string::npos) end = script.size();
    std::string command = script.substr(start, end - start);
    // isspace is undefined for negative values other than EOF, hence the cast to unsigned char for
    // non-ASCII bytes.
    size_t blank = 0;
    while (blank < command.size() && std::isspace(static_cast<unsigned char>(command[blank]))) ++blank;
    command.erase(0, blank);
    if (!command.empty()) commands.push_back(command);
    start = end + 1;
  }
  return commands;
}

void vui_dbg_script_load(vui_dbg_script* script) {
  *script = {};
  const char* text = tessarine::env_nonempty_text("KLX_SCRIPT");
  if (!text) return;
  script->commands = vui_dbg_script_parse(text);
  std::fprintf(stderr, "[dbg] script: %d commands\n", static_cast<int>(script->commands.size()));
}

// Encodes the whole PNG in memory first, so a failed read or encode leaves any existing file at
// path untouched. Rows are tightly packed RGB: a width of 240 gives a stride of 720 bytes.
bool vui_dbg_screenshot(vui_platform* platform, const std::string& path, int32_t* width, int32_t* height) {
  std::vector<uint8_t> rgb;
  if (!vui_platform_read_rgb(platform, &rgb, width, height)) return false;
  std::vector<uint8_t> png;
  if (!stbi_write_png_to_func(write_png, &png, *width, *height, 3, rgb.data(), *width * 3) || png.empty()) {
    return false;
  }
  return tessarine::platform::write_file_atomically(path, png.data(), png.size(), nullptr);
}

void vui_dbg_script_step(vui_dbg_script* script, vui_platform* platform, vui_model* model) {
  // Tested before the wait counter, so a wait at the very end of the script has no effect.
  if (script->next >= script->commands.size()) return;
  if (script->wait > 0) {
    --script->wait;
    return;
  }
  // Advances before the command runs, so one that fails or is unknown is not retried on the next
  // frame.
  const std::string& command = script->commands[script->next++];
  std::string arg;
  if (starts_with(command, "view:", &arg)) {
    for (const ViewName& row : kViews) {
      if (arg == row.name) vui_set_view(model, row.view);
    }
  } else if (starts_with(command, "player:", &arg)) {
    model->current_player = std::atoi(arg.c_str());
  } else if (starts_with(command, "capbtn:", &arg)) {
    vui_capture_begin_key(model, std::atoi(arg.c_str()));
  } else if (starts_with(command, "caphk:", &arg)) {
    vui_capture_begin_hotkey(model, std::atoi(arg.c_str()));
  } else if (starts_with(command, "size:", &arg)) {
    int w = 0, h = 0;
    // Both numbers must parse: "1280x720" resizes, while "1280" alone is ignored.
    if (std::sscanf(arg.c_str(), "%dx%d", &w, &h) == 2) vui_platform_set_size(platform, w, h);
  } else if (starts_with(command, "click:", &arg)) {
    float x = 0, y = 0;
    if (std::sscanf(arg.c_str(), "%f,%f", &x, &y) == 2) {
      vui_mouse_state& mouse = vui_mouse();
      // Replaces the whole shared state, position and flags together, so nothing from an earlier
      // click remains.
      mouse = {x, y, true, true, true};
    }
  } else if (starts_with(command, "key:", &arg)) {
    vui_dbg_push_key(arg);
  } else if (starts_with(command, "text:", &arg)) {
    push_text(arg);
  } else if (starts_with(command, "wait:", &arg)) {
    // "wait:2" makes the next two calls return early, and the third runs the following command.
    // Negative counts become 0.
    script->wait = std::max(0, std::atoi(arg.c_str()));
  } else if (starts_with(command, "shot:", &arg)) {
    int32_t w = 0, h = 0;
    if (vui_dbg_screenshot(platform, arg, &w, &h)) {
      std::fprintf(stderr, "[dbg] shot -> %s (%dx%d)\n", arg.c_str(), w, h);
    } else {
      std::fprintf(stderr, "[dbg] shot FAILED -> %s\n", arg.c_str());
    }
  } else if (command == "quit") {
    model->action = VUI_ACTION_QUIT;
  } else {
    std::fprintf(stderr, "[dbg] unknown command: %s\n", command.c_str());
  }
}
