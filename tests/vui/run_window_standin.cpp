// vui_run_window for tests: the real model, driven by a script in place of a window.
#include "vui/run_window_standin.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "vui/vui.h"
#include "vui/vui_internal.h"

namespace test_support {

namespace {

// Replaces the window with a scripted run of the real model. A call first records what the host
// handed over, then picks its script, splits it into commands and applies them to a new model
// until one of them sets an action; vui_run_finish turns that action into the result and the
// output path. The variables here outlive a call so that a test can look at them afterwards, and
// they are not locked, so calls must not overlap. Call reset between tests, or the script and the
// call count carry over.
std::string g_script;
int g_calls = 0;
std::string g_last_title;
Handed g_handed;

std::string text_or_empty(const char* text) {
  return text ? text : "";
}

// Starts from an empty record so nothing survives from the previous call, and copies the texts
// because the host may free them once the call returns. A null descriptor leaves the fields taken
// from it empty.
void record_handed(const vui_settings* settings, const vui_host_desc* desc, const char* exe_dir,
                   const char* default_image_path) {
  g_handed = Handed{};
  if (settings) g_handed.settings = *settings;
  g_handed.default_image = text_or_empty(default_image_path);
  g_handed.exe_dir = text_or_empty(exe_dir);
  if (!desc) return;
  const vui_host_desc& d = *desc;
  g_handed.desc = d;
  g_handed.title = text_or_empty(d.title);
  g_handed.subtitle = text_or_empty(d.subtitle);
  g_handed.save_path = text_or_empty(d.save_path);
  g_handed.config_ini_path = text_or_empty(d.config_ini_path);
  g_handed.keybinds_ini_path = text_or_empty(d.keybinds_ini_path);
  g_handed.path_file_name = text_or_empty(d.path_file_name);
  g_handed.assist_text = text_or_empty(d.assist_text);
  // The pointer is part of the loop condition, so a null list with a nonzero count records
  // nothing.
  for (uint64_t i = 0; d.expected_sha1 && i < d.expected_sha1_count; ++i)
    g_handed.expected_sha1.push_back(text_or_empty(d.expected_sha1[i]));
  for (int32_t i = 0; d.assist_labels && i < d.assist_row_count && i < VUI_ASSIST_BINDINGS; ++i)
    g_handed.assist_labels.push_back(text_or_empty(d.assist_labels[i]));
  // Reads exactly eight codes from each table, so a host that passes a pointer must have eight
  // values behind it.
  if (d.default_assist_keys) g_handed.default_keys.assign(d.default_assist_keys, d.default_assist_keys + 8);
  if (d.default_assist_pads) g_handed.default_pads.assign(d.default_assist_pads, d.default_assist_pads + 8);
}

// Empty commands are dropped, so "a;;b;" gives "a" and "b". Blanks at the end of a command stay:
// "scale:4 " still works because decimal stops at the blank, but "play " would be an unknown
// command. A path cannot contain ';'.
std::vector<std::string> split_commands(const std::string& script) {
  std::vector<std::string> commands;
  size_t at = 0;
  while (at <= script.size()) {
    size_t end = script.find(';', at);
    if (end == std::string::npos) end = script.size();
    std::string command = script.substr(at, end - at);
    command.erase(0, command.find_first_not_of(" \t"));
    if (!command.empty()) commands.push_back(command);
    at = end + 1;
  }
  return commands;
}

// Like atoi, saturating at the 32-bit bounds.
int32_t decimal(const std::string& text) {
  size_t at = text.find_first_not_of(" \t");
  if (at == std::string::npos) return 0;
  bool negative = false;
  if (text[at] == '+' || text[at] == '-') negative = text[at++] == '-';
  int64_t value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    value = value * 10 + (text[at] - '0');
    // Clamping inside the loop keeps a long run of digits from overflowing. The limit is one above
    // INT32_MAX so that its negative is exactly INT32_MIN; the positive case is brought down by
    // one at the end.
    if (value > int64_t{INT32_MAX} + 1) value = int64_t{INT32_MAX} + 1;
  }
  value = negative ? -value : value;
  return static_cast<int32_t>(value > INT32_MAX ? INT32_MAX : value);
}

// When PLAY is refused the action stays unset, so the commands after it still run and a later play
// can succeed. The reason goes to stderr, where tests look for it.
void press_play(vui_model* m) {
  if (vui_play_needs_bios_dialog(m)) {
    std::fprintf(stderr, "[vui] stand-in: PLAY needs the BIOS dialog: %s\n", m->bios_message);
    return;
  }
  if (!vui_play_enabled(m)) {
    std::fprintf(stderr, "[vui] stand-in: PLAY disabled: %s\n", vui_play_disabled_reason(m).c_str());
    return;
  }
  m->action = VUI_ACTION_PLAY;
}

void run_command(vui_model* m, const std::string& command) {
  const size_t colon = command.find(':');
  const std::string word = command.substr(0, colon);
  // Only the first colon separates, so "image:/a:b.gba" keeps "/a:b.gba" whole.
  const std::string value = colon == std::string::npos ? std::string() : command.substr(colon + 1);
  if (word == "image") {
    vui_image_select(m, value.c_str());
  } else if (word == "bios") {
    vui_bios_select(m, value.c_str());
  } else if (word == "scale") {
    vui_set_window_scale(m, decimal(value));
  } else if (word == "fullscreen") {
    vui_set_fullscreen(m, decimal(value));
  } else if (word == "volume") {
    vui_adjust_volume(m, decimal(value));
  } else if (word == "linear") {
    vui_toggle_linear_filter(m);
  } else if (word == "filter") {
    vui_cycle_filter_mode(m);
  } else if (word == "screen") {
    vui_cycle_screen_mode(m);
  } else if (word == "skip") {
    vui_skip_launcher_toggle(m);
    // Confirms only if the toggle raised its question.
    if (m->confirm_skip_launcher) vui_skip_launcher_confirm(m);
  } else if (word == "restore") {
    vui_restore_defaults_ask(m);
    if (m->confirm_restore_defaults) vui_restore_defaults(m);
  } else if (word == "play") {
    press_play(m);
  } else if (word == "quit") {
    m->action = VUI_ACTION_QUIT;
  } else {
    std::fprintf(stderr, "[vui] stand-in: unknown command: %s\n", command.c_str());
  }
}

}  // namespace

void set_script(const std::string& script) {
  g_script = script;
}
int calls() {
  return g_calls;
}
const std::string& last_title() {
  return g_last_title;
}
const Handed& handed() {
  return g_handed;
}
void reset() {
  g_script.clear();
  g_calls = 0;
  g_last_title.clear();
  g_handed = Handed{};
}

}  // namespace test_support

extern "C" int vui_run_window(const char* window_title, vui_settings* settings, const vui_host_desc* desc,
                              const char* exe_dir, const char* default_image_path, char* out_path,
                              size_t out_length) {
  using namespace test_support;
  ++g_calls;
  g_last_title = window_title ? window_title : "Launcher";
  record_handed(settings, desc, exe_dir, default_image_path);
  std::string script = g_script;
  // A script set in-process wins over the environment variable.
  if (script.empty()) {
    const char* env = std::getenv("KLX_STANDIN_SCRIPT");
    if (env) script = env;
  }
  const std::vector<std::string> commands = split_commands(script);
  std::fprintf(stderr, "[vui] stand-in: window \"%s\", %zu commands\n", g_last_title.c_str(),
               commands.size());
  // Leaves before a model exists, so settings and output path stay untouched, though the call has
  // been counted and recorded.
  if (!commands.empty() && commands.front() == "nowindow") return 2;

  auto model = std::make_unique<vui_model>();
  vui_model_init(model.get(), settings, desc, default_image_path);
  for (const std::string& command : commands) {
    // Tested before each command, so in "quit;play" the play is not run.
    if (model->action != VUI_ACTION_NONE) break;
    run_command(model.get(), command);
  }
  if (model->action == VUI_ACTION_NONE) model->action = VUI_ACTION_QUIT;  // the window was closed
  const int result = vui_run_finish(model.get(), settings, default_image_path, out_path, out_length);
  std::fprintf(stderr, "[vui] stand-in: result %d, launch path \"%s\"\n", result,
               result == 0 && out_path ? out_path : "");
  return result;
}
