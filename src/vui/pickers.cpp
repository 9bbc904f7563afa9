// The launcher's file pickers: one request answered by the desktop's dialog through the platform layer, or by
// the built-in browser when no dialog can run.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/dialogs.h"
#include "runtime/env.h"
#include "vui/vui_internal.h"

namespace platform = tessarine::platform;
namespace fs = std::filesystem;

namespace {

// Turns a request for a file or folder into one answer, a path or null, passed to the request's
// completion. The entry points fill in a request and hand it to vui_picker_run, which tries the
// desktop dialog and gives the whole request to the built-in browser if that dialog is unavailable
// or fails. Native calls answer 1 for a choice, 0 for none and a negative number for failure, and
// just the last leads to the built-in browser. They share one result buffer, so a path in it lasts
// until the next native call.
constexpr size_t kResultChars = 512;
char g_result[kResultChars];  // the native dialogs' answer
// Set at the first failure and not cleared here. vui_picker_run does not consult it, so the next
// request tries the desktop dialog again.
bool g_native_failed = false;

const char* kind_title(int32_t kind) {
  return kind == VUI_PICK_FOLDER ? "Select folder" : kind == VUI_PICK_SAVE ? "Save file" : "Select file";
}

// The error_code overload makes a missing or unreadable path come back as false instead of
// throwing.
bool is_regular(const char* path) {
  if (!path || !*path) return false;
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// Joins the patterns into a single filter: "*.ips", "" and "*.bps" become "*.ips;*.bps". With no
// usable pattern the list is empty and the dialog gets no filter.
std::vector<platform::FileFilter> native_filters(const std::vector<std::string>& patterns,
                                                 const char* description) {
  platform::FileFilter filter;
  for (const std::string& pattern : patterns) {
    if (pattern.empty()) continue;
    if (!filter.pattern.empty()) filter.pattern += ';';
    filter.pattern += pattern;
  }
  if (filter.pattern.empty()) return {};
  filter.description = vui_str_or_empty(description);
  return {filter};
}

// Returns 1 with the path in result, 0 for a cancel or a path that does not fit, -1 for an
// unusable buffer and -2 when the dialog could not do its work.
int native_call(platform::FileDialogKind kind, const char* title, const std::vector<std::string>& patterns,
                const char* description, char* result, size_t capacity) {
  if (!result || capacity == 0) return -1;
  // Cleared first, so a cancel or a failure does not leave the previous answer in the shared
  // buffer.
  result[0] = '\0';
  std::string path, error;
  switch (platform::file_dialog(kind, vui_str_or_empty(title), native_filters(patterns, description), &path,
                                &error)) {
    case platform::DialogResult::kPicked:
      break;
    case platform::DialogResult::kCancelled:
      return 0;
    case platform::DialogResult::kUnavailable:
    // Both cases give the same code, since the caller reacts to either by opening the built-in
    // browser.
    case platform::DialogResult::kFailed:
      if (!error.empty()) std::fprintf(stderr, "[launcher] %s\n", error.c_str());
      return -2;
  }
  // A path is never cut: one that does not fit counts as no choice.
  if (!tessarine::vui::copy_text(result, capacity, path.c_str())) {
    std::fprintf(stderr, "[launcher] the chosen path is too long (%zu bytes)\n", path.size());
    return 0;
  }
  return 1;
}

// Kind 0 gets the type check; any result other than a choice or a cancel is a failed native dialog.
int native_for(const vui_picker_request& request) {
  // These pointers refer into the request's own strings, so the request must stay unchanged until
  // the dialog returns.
  const char* title = request.title.empty() ? kind_title(request.kind) : request.title.c_str();
  const char* description = request.description.empty() ? nullptr : request.description.c_str();
  switch (request.kind) {
    case VUI_PICK_SAVE:
      return vui_pick_save_file(title, request.patterns, description, g_result, sizeof g_result);
    case VUI_PICK_FOLDER:
      return vui_pick_folder(title, g_result, sizeof g_result);
    default: {
      const int result = vui_pick_open_file(title, request.patterns, description, g_result, sizeof g_result);
      if (result != 1) return result;
      // A refused file type becomes 0, the same as a cancel. A negative code here would wrongly
      // open the built-in browser after a dialog that worked.
      return vui_picker_filter_ok(title, request.patterns, g_result) == 0 ? 1 : 0;
    }
  }
}

// Needs at least one character after "*.", so "*.c" passes while "*" and "*." do not.
bool extension_pattern(const std::string& pattern) {
  return pattern.size() >= 3 && pattern[0] == '*' && pattern[1] == '.';
}

// The completion is left unset; the caller has to add it before running the request.
vui_picker_request image_request(vui_model* m, const char* title) {
  const vui_console_profile* p = m->profile;
  vui_picker_request request{};
  vui_pick_game(&request, m, title, p ? p->file_patterns : nullptr, p ? p->file_pattern_count : 0,
                p ? p->file_type_label : nullptr, 0);
  return request;
}

std::string image_title(const vui_model* m) {
  // A null or empty noun gives "Select ROM".
  const char* noun = m->host.media_noun && *m->host.media_noun ? m->host.media_noun : "ROM";
  return std::string("Select ") + noun;
}

}  // namespace

int vui_pick_open_file(const char* title, const std::vector<std::string>& patterns, const char* description,
                       char* result, size_t capacity) {
  return native_call(platform::FileDialogKind::kOpen, title, patterns, description, result, capacity);
}

int vui_pick_save_file(const char* title, const std::vector<std::string>& patterns, const char* description,
                       char* result, size_t capacity) {
  return native_call(platform::FileDialogKind::kSave, title, patterns, description, result, capacity);
}

int vui_pick_folder(const char* title, char* result, size_t capacity) {
  return native_call(platform::FileDialogKind::kFolder, title, {}, nullptr, result, capacity);
}

// Returns 0 when the path is acceptable and 1 when it is refused, so it must not be read as a
// boolean "ok". A refusal warns the user and empties the path in place.
int vui_picker_filter_ok(const char* title, const std::vector<std::string>& patterns, char* path) {
  if (patterns.empty() || !path) return 0;
  const char* slash = std::strrchr(path, '/');
  const char* backslash = std::strrchr(path, '\\');
  // Takes what follows the later of the two separators, so "C:\games/a.cue" gives "a.cue"; without
  // a separator the whole path is the name.
  const char* name = slash > backslash ? slash + 1 : backslash ? backslash + 1 : path;
  // Searched in the name alone, so the dot in the folder of "v1.2/disc" is not taken for an
  // extension.
  const char* dot = std::strrchr(name, '.');
  const std::string extension = dot ? dot : "";
  for (const std::string& pattern : patterns) {
    if (pattern == "*" || pattern == "*.*") return 0;
    // Skipping the star leaves the dot in place: "*.cue" is compared as ".cue" and matches the
    // ".CUE" of "Disc.CUE".
    if (extension_pattern(pattern) &&
        tessarine::vui::equals_ignoring_case(pattern.c_str() + 1, extension.c_str())) {
      return 0;
    }
  }
  platform::show_message_box(title && *title ? title : "Select file",
                             "That file type is not allowed for this picker.\nPlease choose a file matching the "
                             "filter (for PlayStation discs, select the .cue sheet).",
                             platform::MessageIcon::kWarning);
  path[0] = '\0';
  return 1;
}

bool vui_native_pickers_available() {
  return platform::native_dialogs_available();
}

bool vui_native_picker_failed() {
  return g_native_failed;
}

// On the native path the completion runs before this function returns. On the other path the
// request is moved into the built-in browser, completion included.
void vui_picker_run(vui_model* model, vui_picker_request request) {
  if (!vui_native_pickers_available()) {
    vui_builtin_picker_open(model, std::move(request));
    return;
  }
  const int result = native_for(request);
  if (result == 1 || result == 0) {
    // The completion is optional. Null tells it that nothing was chosen.
    if (request.completion) request.completion(result == 1 ? g_result : nullptr);
    return;
  }
  g_native_failed = true;
  // native_for took the request by const reference, so it is still whole and can be moved on here.
  vui_builtin_picker_open(model, std::move(request));
}

namespace {

void run_request(vui_model* model, vui_picker_kind kind, const char* title, const std::vector<std::string>& patterns,
                 const char* description, vui_picker_completion completion) {
  vui_picker_request request{};
  request.kind = kind;
  request.title = vui_str_or_empty(title);
  request.patterns = patterns;
  request.description = vui_str_or_empty(description);
  request.completion = std::move(completion);
  vui_picker_run(model, std::move(request));
}

}  // namespace

void vui_pick_file(vui_model* model, const char* title, const std::vector<std::string>& patterns,
                   const char* description, vui_picker_completion completion) {
  run_request(model, VUI_PICK_OPEN, title, patterns, description, std::move(completion));
}

void vui_pick_save_request(vui_model* model, const char* title, const std::vector<std::string>& patterns,
                           const char* description, vui_picker_completion completion) {
  run_request(model, VUI_PICK_SAVE, title, patterns, description, std::move(completion));
}

void vui_pick_folder_request(vui_model* model, const char* title, vui_picker_completion completion) {
  run_request(model, VUI_PICK_FOLDER, title, {}, nullptr, std::move(completion));
}

// Resets the request before filling it, so a completion or other field set earlier is lost; set
// those after this call.
void vui_pick_game(vui_picker_request* out, vui_model* model, const char* title, const char* const* patterns,
                   uint32_t pattern_count, const char* description, int32_t embedded) {
  *out = vui_picker_request{};
  out->kind = VUI_PICK_OPEN;
  out->title = title && *title ? title : "Select game file";
  // A null array counts as no patterns even with a nonzero count, and null entries are skipped.
  for (uint32_t i = 0; patterns && i < pattern_count; ++i) {
    if (patterns[i]) out->patterns.push_back(patterns[i]);
  }
  out->description = vui_str_or_empty(description);
  out->embedded = embedded;
  const char* hint = tessarine::env_text("VANTOR_DISC_HINT");
  // The image already selected goes before the hint from the environment. Each is used just when
  // it names an existing regular file; otherwise the default path stays empty.
  if (model && model->image_selected && is_regular(model->image_path)) {
    out->default_path = model->image_path;
  } else if (is_regular(hint)) {
    out->default_path = hint;
  }
}

void vui_pick_game_run(vui_model* model, const char* title, const char* const* patterns, uint32_t pattern_count,
                       const char* description, int32_t embedded) {
  vui_picker_request request{};
  vui_pick_game(&request, model, title, patterns, pattern_count, description, embedded);
  // Captures the bare model pointer, so the model must outlive the request, also while the
  // built-in browser holds it. A null path keeps the present selection.
  request.completion = [model](const char* path) {
    if (path) vui_image_select(model, path);
  };
  vui_picker_run(model, std::move(request));
}

void vui_pick_image(vui_model* model) {
  if (!model) return;
  const vui_console_profile* p = model->profile;
  vui_pick_game_run(model, image_title(model).c_str(), p ? p->file_patterns : nullptr,
                    p ? p->file_pattern_count : 0, p ? p->file_type_label : nullptr, 0);
}

// Goes straight to the built-in browser without asking whether a desktop dialog is available.
void vui_pick_image_builtin(vui_model* model) {
  if (!model) return;
  vui_picker_request request = image_request(model, image_title(model).c_str());
  request.completion = [model](const char* path) {
    if (path) vui_image_select(model, path);
  };
  vui_builtin_picker_open(model, std::move(request));
}

void vui_pick_bios(vui_model* model, const char* title, int32_t embedded) {
  if (!model) return;
  const bool gba = model->profile && std::string(model->profile->id) == "gba";
  vui_picker_request request{};
  request.kind = VUI_PICK_OPEN;
  request.title = title && *title ? title : gba ? "Select Game Boy Advance BIOS (gba_bios.bin)" : "Select BIOS file";
  request.patterns = {"*.bin", "*.rom"};
  request.description = "BIOS image (.bin .rom)";
  // Starts from the BIOS currently set.
  request.default_path = model->settings.bios_path;
  request.embedded = embedded;
  request.completion = [model](const char* path) {
    if (path) vui_bios_select(model, path);
  };
  vui_picker_run(model, std::move(request));
}

void vui_pick_shader(vui_model* model) {
  if (!model) return;
  // The shader setting is changed just when a path comes back; a cancel keeps the present one.
  vui_pick_file(model, "Select GLSL shader", {"*.glsl", "*.glslp"}, "GLSL shader (.glsl .glslp)",
                [model](const char* path) {
                  if (path) vui_set_custom_shader(model, path);
                });
}

bool vui_picker_selftest() {
  const char* value = tessarine::env_text("VANTOR_UI_PICKER_SELFTEST");
  // Unset, empty, "0" and "false" switch the test off; other text, even "FALSE", runs it. The
  // return value tells whether it ran.
  if (!value || !*value || std::strcmp(value, "0") == 0 || std::strcmp(value, "false") == 0) return false;
  // What was probed, as it happened: availability, the dialog's answer, and whether the built-in browser
  // would have served.
  const bool available = vui_native_pickers_available();
  std::printf("[picker-selftest] native_available=%d\n", available ? 1 : 0);
  int result = 0;
  // Calls the dialog directly with no patterns, so neither a filter nor the type check of
  // native_for applies.
  if (available) result = vui_pick_open_file("Select game file", {}, nullptr, g_result, sizeof g_result);
  std::printf("[picker-selftest] result=%d path=[%s]\n", result, result == 1 ? g_result : "");
  // Without a desktop dialog result is still 0, so availability has to be tested as well.
  std::printf("[picker-selftest] builtin_fallback=%s\n", !available || result < 0 ? "yes" : "no");
  std::fflush(stdout);
  return true;
}

void vui_pick_rom_patch(vui_model* model) {
  if (!model) return;
  // Goes through the same path as the other pickers, so a patch of another type is refused after
  // the native dialog and the completion gets null.
  vui_pick_file(model, "Select ROM patch", {"*.ips", "*.ips32", "*.bps"}, "ROM patches (.ips .ips32 .bps)",
                [model](const char* path) {
                  if (path) vui_rom_patch_set_path(model, path);
                });
}
