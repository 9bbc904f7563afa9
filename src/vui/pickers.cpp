// The image and BIOS pickers: the desktop's file dialog through the platform layer.
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "vui/vui_internal.h"

namespace platform = tessarine::platform;

namespace {

// One dialog run; false (and the model's flags set) when no desktop picker could run.
bool run_picker(vui_model* m, const std::string& title, const std::vector<platform::FileFilter>& filters,
                std::string* path) {
  switch (platform::open_file_dialog(title, filters, path)) {
    case platform::DialogResult::kPicked:
      m->picker_failed = false;
      return !path->empty();
    case platform::DialogResult::kCancelled:
      m->picker_failed = false;
      return false;
    case platform::DialogResult::kUnavailable:
      m->picker_missing = true;
      return false;
  }
  return false;
}

platform::FileFilter image_filter(const vui_model* m) {
  platform::FileFilter filter;
  const vui_console_profile* p = m->profile;
  for (uint32_t i = 0; p && i < p->file_pattern_count; ++i) {
    if (!filter.pattern.empty()) filter.pattern += ';';
    filter.pattern += p->file_patterns[i];
  }
  filter.description = p && p->file_type_label ? p->file_type_label : "";
  return filter;
}

}  // namespace

void vui_pick_image(vui_model* model) {
  if (!model) return;
  const std::string title = std::string("Select ") + vui_str_or_empty(model->host.media_noun);
  std::vector<platform::FileFilter> filters;
  const platform::FileFilter filter = image_filter(model);
  if (!filter.pattern.empty()) filters.push_back(filter);
  std::string path;
  if (run_picker(model, title, filters, &path)) vui_image_select(model, path.c_str());
}

void vui_pick_bios(vui_model* model) {
  if (!model) return;
  const bool gba = model->profile && std::string(model->profile->id) == "gba";
  const std::string title = gba ? "Select Game Boy Advance BIOS (gba_bios.bin)" : "Select BIOS file";
  std::string path;
  if (run_picker(model, title, {{"BIOS (*.bin)", "*.bin;*.BIN"}}, &path))
    vui_bios_select(model, path.c_str());
}

void vui_pick_shader(vui_model* model) {
  if (!model) return;
  std::string path;
  if (run_picker(model, "Select GLSL shader", {{"GLSL shader (.glsl .glslp)", "*.glsl;*.glslp"}}, &path)) {
    vui_set_custom_shader(model, path.c_str());
  }
}
