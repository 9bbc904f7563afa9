// The built-in file browser's state and controls: what it lists, where it starts and what a confirm does.
// Its window (file_browser_view.cpp) only draws this state and calls these.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "runtime/env.h"
#include "vui/vui_internal.h"

namespace fs = std::filesystem;
using tessarine::vui::copy_text_cut;
using tessarine::vui::lower_ascii;

namespace {

vui_builtin_picker_state& state() {
  static vui_builtin_picker_state s = {};
  return s;
}

void reset(vui_builtin_picker_state& s) {
  s.open = false;
  s.kind = VUI_PICK_OPEN;
  s.embedded = 0;
  s.patterns.clear();
  s.description.clear();
  s.completion = nullptr;
  s.folder[0] = s.name[0] = s.message[0] = '\0';
  s.overwrite_armed = false;
  copy_text_cut(s.title, sizeof s.title, "Select file");
  s.focus_name = false;
}

bool is_folder(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_directory(path, ec);
}

bool is_regular(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec);
}

std::string working_folder() {
  std::error_code ec;
  const fs::path here = fs::current_path(ec);
  return ec ? std::string() : here.string();
}

std::string parent_of(const std::string& path) {
  return fs::path(path).parent_path().string();
}

// A typed name against the shown folder: an absolute one as it is, a relative one joined to the folder.
std::string in_shown_folder(const vui_builtin_picker_state& s, const std::string& name) {
  if (name.empty() || name.front() == '/') return name;
  return (fs::path(s.folder) / name).lexically_normal().string();
}

void set_message(const char* text) {
  copy_text_cut(state().message, sizeof state().message, text);
}

void set_folder(const std::string& folder) {
  copy_text_cut(state().folder, sizeof state().folder, folder.c_str());
}

}  // namespace

vui_builtin_picker_state& vui_builtin_picker_state_get() {
  static bool ready = false;
  if (!ready) {
    ready = true;
    reset(state());
  }
  return state();
}

std::string vui_picker_start_dir(const vui_model* model, const char* default_path) {
  const std::string given = vui_str_or_empty(default_path);
  if (is_regular(given) || is_folder(given)) return given;
  if (model && model->image_selected && is_regular(model->image_path)) return model->image_path;
  if (const char* appimage = tessarine::env_text("VANTOR_APPIMAGE_PATH")) {
    const std::string folder = parent_of(appimage);
    if (is_folder(folder)) return folder;
  }
  if (const char* home = tessarine::env_text("HOME")) {
    if (*home) return home;
  }
  return working_folder();
}

void vui_builtin_picker_open(vui_model* model, vui_picker_request request) {
  vui_builtin_picker_state& s = vui_builtin_picker_state_get();
  reset(s);
  s.open = true;
  s.kind = request.kind;
  s.embedded = request.embedded;
  s.patterns = std::move(request.patterns);
  s.description = std::move(request.description);
  s.completion = std::move(request.completion);
  const char* title = !request.title.empty() ? request.title.c_str()
                      : s.kind == VUI_PICK_FOLDER ? "Select folder"
                      : s.kind == VUI_PICK_SAVE   ? "Save file"
                                                  : "Select file";
  copy_text_cut(s.title, sizeof s.title, title);
  std::string start = vui_picker_start_dir(model, request.default_path.c_str());
  if (is_regular(start)) {
    if (s.kind != VUI_PICK_FOLDER) copy_text_cut(s.name, sizeof s.name, start.c_str());
    start = parent_of(start);
  }
  if (!is_folder(start)) start = working_folder();
  set_folder(start);
  s.focus_name = true;
}

void vui_builtin_picker_finish(const char* path) {
  vui_builtin_picker_state& s = vui_builtin_picker_state_get();
  vui_picker_completion completion = std::move(s.completion);
  // The path may live in the state that the reset clears.
  const std::string chosen = vui_str_or_empty(path);
  reset(s);
  if (completion) completion(path ? chosen.c_str() : nullptr);
}

bool vui_picker_pattern_match(const char* path) {
  const vui_builtin_picker_state& s = vui_builtin_picker_state_get();
  if (s.patterns.empty()) return true;
  const std::string name = lower_ascii(fs::path(vui_str_or_empty(path)).filename().string());
  for (const std::string& raw : s.patterns) {
    const std::string pattern = lower_ascii(raw);
    if (pattern.empty() || pattern == "*" || pattern == "*.*") return true;
    if (pattern.size() >= 2 && pattern[0] == '*') {
      const std::string tail = pattern.substr(1);
      if (name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
        return true;
    } else if (name == pattern) {
      return true;
    }
  }
  return false;
}

bool vui_picker_entry_less(const vui_picker_entry& a, const vui_picker_entry& b) {
  if (a.folder != b.folder) return a.folder;
  return lower_ascii(a.name) < lower_ascii(b.name);
}

bool vui_builtin_picker_list(std::vector<vui_picker_entry>* entries) {
  entries->clear();
  vui_builtin_picker_state& s = vui_builtin_picker_state_get();
  std::error_code ec;
  fs::directory_iterator it(s.folder[0] ? s.folder : ".", ec);
  if (ec) {
    if (!s.message[0]) set_message("Unable to open this folder.");
    return false;
  }
  for (const fs::directory_entry& entry : it) {
    std::error_code type_ec;
    // The entry's type through links; nothing is opened, so a FIFO here lists like any file.
    const bool folder = entry.is_directory(type_ec);
    const std::string path = entry.path().string();
    if (folder || (s.kind != VUI_PICK_FOLDER && vui_picker_pattern_match(path.c_str())))
      entries->push_back({entry.path().filename().string(), path, folder});
  }
  std::sort(entries->begin(), entries->end(), vui_picker_entry_less);
  return true;
}

void vui_builtin_picker_folder_typed() {
  set_message(is_folder(vui_builtin_picker_state_get().folder) ? "" : "That folder does not exist or cannot be opened.");
}

void vui_builtin_picker_up() {
  vui_builtin_picker_state& s = vui_builtin_picker_state_get();
  const std::string parent = parent_of(fs::path(s.folder).lexically_normal().string());
  if (!parent.empty() && parent != s.folder) set_folder(parent);
  s.name[0] = '\0';
  s.message[0] = '\0';
}

void vui_builtin_picker_home() {
  vui_builtin_picker_state& s = vui_builtin_picker_state_get();
  if (const char* home = tessarine::env_text("HOME")) set_folder(home);
  s.name[0] = '\0';
  s.message[0] = '\0';
}

void vui_builtin_picker_click(const vui_picker_entry& entry) {
  vui_builtin_picker_state& s = vui_builtin_picker_state_get();
  if (entry.folder) {
    set_folder(entry.path);
    s.name[0] = '\0';
  } else {
    copy_text_cut(s.name, sizeof s.name, entry.path.c_str());
  }
  s.message[0] = '\0';
}

void vui_builtin_picker_name_edited() {
  vui_builtin_picker_state_get().overwrite_armed = false;
}

const char* vui_builtin_picker_confirm_label() {
  const vui_builtin_picker_state& s = vui_builtin_picker_state_get();
  if (s.kind == VUI_PICK_FOLDER) return "Use this folder";
  if (s.kind == VUI_PICK_SAVE) return s.overwrite_armed ? "Overwrite" : "Save here";
  return "Use selected file";
}

bool vui_builtin_picker_confirm() {
  vui_builtin_picker_state& s = vui_builtin_picker_state_get();
  if (s.kind == VUI_PICK_FOLDER) {
    if (!is_folder(s.folder)) {
      set_message("Open an existing folder first.");
      return false;
    }
    vui_builtin_picker_finish(std::string(s.folder).c_str());
    return true;
  }
  const std::string name = s.name;
  if (s.kind == VUI_PICK_SAVE) {
    if (name.empty() || name.back() == '/' || fs::path(name).filename().empty()) {
      set_message("Type a file name to save as.");
      return false;
    }
    const std::string target = in_shown_folder(s, name);
    const std::string parent = parent_of(target);
    if (!is_folder(parent.empty() ? std::string(s.folder) : parent)) {
      set_message("That folder does not exist.");
      return false;
    }
    std::error_code ec;
    const bool exists = fs::exists(fs::symlink_status(target, ec));
    if (!exists || s.overwrite_armed) {
      vui_builtin_picker_finish(target.c_str());
      return true;
    }
    s.overwrite_armed = true;
    set_message("That file already exists. Press Overwrite to replace it.");
    return false;
  }
  // A bare name is a file of the folder the browser shows, not of the program's working folder.
  const std::string target = in_shown_folder(s, name);
  if (!is_regular(target) || !vui_picker_pattern_match(target.c_str())) {
    if (!s.description.empty()) {
      char text[256];
      std::snprintf(text, sizeof text, "Select an existing file matching: %s", s.description.c_str());
      set_message(text);
    } else {
      set_message("Select an existing file of the right type.");
    }
    return false;
  }
  vui_builtin_picker_finish(target.c_str());
  return true;
}

void vui_builtin_picker_cancel() {
  vui_builtin_picker_finish(nullptr);
}
