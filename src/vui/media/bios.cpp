// The BIOS the title needs: selection, the host's check and the state the BIOS row shows.
#include <cstdio>
#include <cstring>
#include <string>

#include "vui/vui_internal.h"

namespace vui = tessarine::vui;

namespace {

constexpr const char* kCheckFailed = "BIOS verification failed.";
constexpr const char* kOpenBios = "Using OpenBIOS.";
constexpr const char* kNeedsRebuild =
    "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or Use "
    "OpenBIOS).";

// The absolute form of a picked path; "" when it cannot be kept whole in the settings.
std::string settings_path(const char* path) {
  if (!path || !*path) return std::string();
  const std::string absolute = vui::absolute_path(path);
  if (absolute.size() >= VUI_PATH_CHARS) {
    std::fprintf(stderr, "[vui] BIOS path too long, not selected: %.80s...\n", absolute.c_str());
    return std::string();
  }
  return absolute;
}

// The host's answer; a call that was not made counts as a failed check and nothing more.
vui_bios_check_result ask_host(const vui_model* m, const char* path) {
  vui_bios_check_result result = {};
  if (!m->host.bios_check(path, &result)) {
    result = {};
    vui::copy_text(result.message, sizeof result.message, kCheckFailed);
  }
  result.message[sizeof result.message - 1] = '\0';
  return result;
}

}  // namespace

void vui_bios_verify(vui_model* model) {
  if (!model) return;
  vui_model* m = model;
  m->bios_ok = m->bios_present = m->bios_needs_rebuild = false;
  m->bios_message[0] = '\0';
  if (!m->host.uses_bios) {
    m->bios_ok = true;
    return;
  }
  const char* path = m->settings.bios_path;
  if (!m->host.bios_check) {
    if (!*path) {
      m->bios_ok = true;
      vui::copy_text(m->bios_message, sizeof m->bios_message, kOpenBios);
    } else if (vui::regular_file_size(path) >= 0) {
      m->bios_ok = true;
    } else {
      vui::copy_text(m->bios_message, sizeof m->bios_message, "BIOS file not found.");
    }
    return;
  }
  const vui_bios_check_result r = ask_host(m, path);
  m->bios_ok = r.ok != 0;
  m->bios_present = r.present != 0;
  m->bios_needs_rebuild = *path && r.needs_rebuild != 0;
  vui::copy_text_cut(m->bios_message, sizeof m->bios_message, r.message);
  if (!*path && !m->bios_message[0] && m->bios_ok)
    vui::copy_text(m->bios_message, sizeof m->bios_message, kOpenBios);
}

void vui_bios_set_path(vui_model* model, const char* path) {
  if (!model) return;
  vui::copy_text(model->settings.bios_path, sizeof model->settings.bios_path, settings_path(path).c_str());
  model->bios_restore_pending = false;
  model->bios_previous_path[0] = '\0';
  model->bios_pending_path[0] = '\0';
  // The path reaches bios.cfg through the host after PLAY, never from here.
  vui_bios_verify(model);
}

void vui_bios_select(vui_model* model, const char* path) {
  if (!model) return;
  vui_model* m = model;
  const std::string chosen = settings_path(path);
  if (path && *path && chosen.empty()) return;  // too long to keep
  // Paths are compared exactly: two names that differ in case are two files here.
  if (chosen == m->settings.bios_path) return;
  if (!m->host.bios_check) {
    vui_bios_set_path(m, chosen.c_str());
    return;
  }
  const vui_bios_check_result r = ask_host(m, chosen.c_str());
  if (chosen.empty()) {
    if (r.ok) {
      vui_bios_set_path(m, "");
    } else if (r.message[0]) {
      vui::copy_text_cut(m->bios_message, sizeof m->bios_message, r.message);
    }
    return;
  }
  if (r.ok && !r.needs_rebuild) {
    vui_bios_set_path(m, chosen.c_str());
    return;
  }
  if (r.needs_rebuild) {
    // A retail BIOS the build must be regenerated for: held until the user decides.
    vui::copy_text(m->bios_pending_path, sizeof m->bios_pending_path, chosen.c_str());
    const char* message = r.message[0] ? r.message : kNeedsRebuild;
    vui::copy_text_cut(m->bios_message, sizeof m->bios_message, message);
    if (!m->setup_open) {
      m->bios_switch_open = true;
      return;
    }
    if (!m->bios_restore_pending) {
      vui::copy_text(m->bios_previous_path, sizeof m->bios_previous_path, m->settings.bios_path);
    }
    vui::copy_text(m->settings.bios_path, sizeof m->settings.bios_path, chosen.c_str());
    m->bios_restore_pending = true;
    vui_bios_verify(m);
    if (!m->bios_message[0]) vui::copy_text_cut(m->bios_message, sizeof m->bios_message, message);
    return;
  }
  if (r.message[0]) vui::copy_text_cut(m->bios_message, sizeof m->bios_message, r.message);
}
