// vui_run_window: the launcher window over the model, from open to the result the host reads.
#include <cstdio>
#include <memory>

#include "vui/setup/setup.h"
#include "vui/window.h"

namespace {

char g_restart_path[512];

}  // namespace

const char* vui_restart_buffer() {
  return g_restart_path;
}

extern "C" int vui_run_window(const char* window_title, vui_settings* settings, const vui_host_desc* desc,
                              const char*, const char* default_image_path, char* out_path,
                              size_t out_length) {
  g_restart_path[0] = '\0';
  if (vui_picker_selftest()) return 2;
  vui_boot_timing_mark("vui:run_window:enter");
  vui_platform platform = {};
  if (!vui_platform_open(&platform, window_title && *window_title ? window_title : "Launcher", 1100, 880))
    return 2;

  // A Super Nintendo host's config.ini fills the settings first; what it held is kept to write back only
  // the changes.
  auto loaded = std::make_unique<vui_settings>();
  if (settings) *loaded = *settings;
  if (!(desc && desc->resume_mode)) vui_snes_cfg_load(loaded.get(), desc);
  auto model = std::make_unique<vui_model>();
  vui_model_init(model.get(), loaded.get(), desc, default_image_path);
  // The binding store of the title's system, over the files the host resolved (the game window reads them).
  vui_binds_init(model.get(), model->host.config_ini_path, model->host.keybinds_ini_path);
  vui_boot_timing_mark("vui:model+binds_ready");
  vui_theme theme;
  vui_theme_for_system(&theme, desc ? desc->system_id : nullptr);

  const int32_t action = vui_backend_run(&platform, model.get(), &theme);
  // No worker outlives the run: it writes the job record and may call the host until it ends.
  vui_job_join();
  if (action == VUI_ACTION_NONE) model->action = VUI_ACTION_QUIT;
  vui_platform_close(&platform);
  vui_boot_timing_mark("vui:platform_closed");
  const int result = vui_run_finish(model.get(), settings, default_image_path, out_path, out_length);
  vui_snes_cfg_save(&model->settings, loaded.get(), desc);
  if (result == 3) tessarine::vui::copy_text_cut(g_restart_path, sizeof g_restart_path, model->restart_path);
  return result;
}
