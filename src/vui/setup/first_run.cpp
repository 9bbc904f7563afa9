// The first-run setup's decisions and the retail-BIOS dialogs: what each button does, over the model.
#include <cstring>
#include <string>

#include "platform/files.h"
#include "vui/setup/setup.h"
#include "vui/sibling/sibling.h"

namespace vui = tessarine::vui;

namespace {

// The setup steps and BIOS dialogs share one vui_model: button handlers change its flags, paths
// and messages, and predicates derive from it what a button may do. Page 0 handles the toolchain
// and page 1 the BIOS and disc. Blocker functions give the text that explains a refused action,
// and handlers test the same conditions again before they act. Long work is handed to the vui_job
// functions, and job_busy holds back actions that would collide with it. Finishing setup writes
// the chosen paths to small files in each folder gathered by vui_cfg_save_media.
bool contains_ignoring_case(const char* text, const char* word) {
  if (!text || !word) return false;
  const size_t n = std::strlen(word);
  for (const char* p = text; *p; ++p) {
    size_t i = 0;
    for (; i < n && p[i]; ++i) {
      unsigned char a = static_cast<unsigned char>(p[i]);
      unsigned char b = static_cast<unsigned char>(word[i]);
      // Only ASCII letters are folded, independent of the locale; other bytes must match exactly.
      if (a >= 'a' && a <= 'z') a = static_cast<unsigned char>(a - 'a' + 'A');
      if (b >= 'a' && b <= 'z') b = static_cast<unsigned char>(b - 'a' + 'A');
      if (a != b) break;
    }
    // i reaches n only when the whole word matched. If the text ends early, i stays short and the
    // search goes on.
    if (i == n) return true;
  }
  return false;
}

bool readable_image(const vui_model* m) {
  // A selected path is not enough: a size text of "--" marks an image that does not count as
  // readable.
  return m->image_selected && m->image_path[0] && std::strcmp(m->image_size_text, "--") != 0;
}

bool disc_medium(const vui_model* m) {
  return m->profile && m->profile->disc_medium;
}

bool disc_check_failed(const vui_model* m) {
  // Verdicts 0 and 3 block; any other lets the disc pass. Titles not on disc never fail here.
  return disc_medium(m) && (m->disc_verdict == 0 || m->disc_verdict == 3);
}

// Every disc of a set of two or more is located.
bool discs_located(const vui_model* m) {
  return vui_disc_count(m) <= 1 || vui_disc_located_count(m) == vui_disc_count(m);
}

void set_text(char* out, size_t size, const char* text) {
  vui::copy_text_cut(out, size, vui_str_or_empty(text));
}

std::string folder_of(const char* path) {
  const char* slash = std::strrchr(path, '/');
  // A path without a slash gives an empty folder, which vui_cfg_save_media then leaves out.
  return slash ? std::string(path, static_cast<size_t>(slash - path)) : std::string();
}

// One path file in one folder; a list of discs is several lines, the rest one line.
bool write_media_file(const std::string& folder, const char* name, const std::string& value) {
  // The line writer handles a single line, so a value with line breaks takes the atomic write
  // below.
  if (value.find('\n') == std::string::npos) return vui_cfg_write_line(folder.c_str(), name, value.c_str()) == 1;
  // An empty folder means the bare file name, which resolves against the working directory.
  const std::string file = folder.empty() ? std::string(name) : folder + "/" + name;
  return tessarine::platform::write_file_atomically(file, value + "\n", nullptr);
}

}  // namespace

// Matches by part of the name in any case, and the first hit wins: "Sony PlayStation" gives 1,
// "gba" gives 2. A null or unknown name gives 0.
int32_t vui_system_kind(const char* name) {
  if (contains_ignoring_case(name, "PLAYSTATION") || contains_ignoring_case(name, "PSX") ||
      contains_ignoring_case(name, "PS1")) {
    return 1;
  }
  if (contains_ignoring_case(name, "GAME BOY ADVANCE") || contains_ignoring_case(name, "GBA")) return 2;
  if (contains_ignoring_case(name, "SUPER NINTENDO") || contains_ignoring_case(name, "SNES")) return 3;
  return 0;
}

// Writes the three path files to the working directory, the program's folder and the restart
// path's folder. Returns 1 only if all writes succeeded.
int vui_cfg_save_media(vui_model* model) {
  if (!model) return 0;
  vui_model* m = model;
  const std::string image = m->image_path;
  const std::string bios = m->host.uses_bios && m->settings.bios_path[0] ? m->settings.bios_path : "";
  std::string discs = image;
  // A set of two or more is written as one path per line; otherwise disc.cfg holds the same path
  // as rom.cfg.
  if (m->disc_count >= 2) {
    std::string list;
    for (int32_t i = 0; i < m->disc_count; ++i) {
      if (i) list += '\n';
      list += vui_disc_path(m, i);
    }
    // A list beyond this length is not cut, since that would break a path; the selected image
    // alone is kept instead.
    if (list.size() <= 4157) discs = list;
  }
  std::vector<std::string> folders = {std::string()};
  char exe[1024];
  if (vui_exe_dir(exe, sizeof exe)) folders.push_back(exe);
  const std::string restart = folder_of(m->restart_path);
  if (!restart.empty() && restart.size() < 1024) folders.push_back(restart);
  bool all = true;
  for (const std::string& folder : folders) {
    // The write stands left of && so that it still runs after an earlier failure; the other order
    // would skip the remaining files.
    all = write_media_file(folder, "rom.cfg", image) && all;
    all = write_media_file(folder, "bios.cfg", bios) && all;
    all = write_media_file(folder, "disc.cfg", discs) && all;
  }
  return all ? 1 : 0;
}

void vui_setup_init(vui_model* model) {
  if (!model) return;
  vui_model* m = model;
  m->setup_open = false;
  m->setup_page = 0;
  m->job_progress = -1.0f;
  // Without job services setup stays closed, whatever the image or BIOS state.
  if (!vui_job_services(m)) return;
  // A BIOS that only needs a rebuild does not force setup open.
  const bool bios_unready = m->host.uses_bios && !m->bios_ok && !m->bios_needs_rebuild;
  m->setup_open = m->jobs->open_setup || !readable_image(m) || bios_unready;
  // With no toolchain step, page 0 has nothing to ask, so setup begins on page 1.
  if (!m->jobs->toolchain_step) m->setup_page = 1;
}

bool vui_setup_update_pending(const vui_model* model) {
  return model && model->toolchain_update_available && !model->toolchain_keep_current;
}

// True also when the toolchain is not installed yet but there is a way to get it: automatic
// download or a chosen zip. It does not prove that one is present.
bool vui_setup_toolchain_done(const vui_model* model) {
  if (!model) return false;
  if (!(model->jobs && model->jobs->toolchain_step)) return true;
  if (model->job_busy) return false;
  if (model->toolchain_ready && !vui_setup_update_pending(model)) return true;
  return model->toolchain_auto_download || model->toolchain_zip_path[0];
}

void vui_setup_keep_toolchain(vui_model* model) {
  if (!model || !(model->jobs && model->jobs->toolchain_step)) return;
  if (!model->toolchain_ready || !model->toolchain_update_available) return;
  // This flag makes vui_setup_update_pending false, so the offered update no longer holds back the
  // toolchain step.
  model->toolchain_keep_current = true;
  model->setup_page = 1;
  model->job_error[0] = '\0';
  set_text(model->status, sizeof model->status, "Keeping current toolchain — continue with BIOS and disc.");
}

void vui_setup_toolchain_next(vui_model* model) {
  if (!model || model->job_busy) return;
  vui_model* m = model;
  const vui_job_ops* t = m->jobs;
  if (!(t && t->toolchain_step)) {
    m->toolchain_ready = true;
    m->setup_page = 1;
    return;
  }
  const bool update = vui_setup_update_pending(m);
  // The host's check is optional and is asked only when the model does not already know of a
  // toolchain. A pending update skips this shortcut, so that it gets installed.
  if ((m->toolchain_ready || (t->toolchain_present && t->toolchain_present())) && !update) {
    m->toolchain_ready = true;
    m->setup_page = 1;
    m->job_error[0] = '\0';
    set_text(m->status, sizeof m->status, "Using existing portable toolchain.");
    return;
  }
  if (!vui_job_services(m) || !t->toolchain_ensure) {
    set_text(m->job_error, sizeof m->job_error, "Toolchain install is not available in this build.");
    return;
  }
  if (!m->toolchain_auto_download && !m->toolchain_zip_path[0]) {
    set_text(m->job_error, sizeof m->job_error,
             "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
    return;
  }
  // Mode 0 installs from the zip, 1 downloads afresh and 2 downloads an update. With automatic
  // download off the zip is used even for an update, so the title then says "Updating" while the
  // status says "from zip".
  const int32_t mode = !m->toolchain_auto_download ? 0 : update ? 2 : 1;
  const char* title = update ? "Updating build tools…" : "Installing build tools…";
  const char* status = mode == 2   ? "Downloading toolchain update…"
                       : mode == 1 ? "Downloading portable cmake/clang…"
                                   : "Installing toolchain from zip…";
  vui_job_start_toolchain(m, mode, mode == 0 ? m->toolchain_zip_path : nullptr, title, status);
}

bool vui_setup_can_finish(const vui_model* model) {
  if (!model || model->job_busy || !readable_image(model)) return false;
  // Stricter than the test that opens setup: a BIOS waiting for a rebuild is not enough to finish.
  if (model->host.uses_bios && !model->bios_ok) return false;
  if (!discs_located(model)) return false;
  // Where the host requires preparation, a readable image does not suffice until the job has set
  // job_prepared.
  if (vui_job_services(model) && model->jobs->setup_required && !model->job_prepared) return false;
  if (disc_check_failed(model)) return false;
  return true;
}

std::string vui_setup_finish_blocker(const vui_model* model) {
  if (!model || vui_setup_can_finish(model)) return std::string();
  if (!readable_image(model)) return "Select a " + std::string(vui_str_or_empty(model->host.media_noun)) + " first";
  if (model->job_busy) return "Wait for the current job to finish";
  // Tested before bios_ok, because a rebuild is the more precise advice for a BIOS that is known
  // but not built in.
  if (model->host.uses_bios && model->bios_needs_rebuild) {
    return "Generate & rebuild with this BIOS first, or switch to OpenBIOS";
  }
  if (model->host.uses_bios && !model->bios_ok) return "BIOS check required";
  return "Disc mount / track layout not accepted";
}

void vui_setup_finish(vui_model* model) {
  if (!vui_setup_can_finish(model)) return;
  // Saved before setup closes, so the choice is on disk for the next start.
  vui_cfg_save_media(model);
  model->setup_open = false;
  model->status[0] = '\0';
  model->job_error[0] = '\0';
}

bool vui_setup_generate_offered(const vui_model* model) {
  return vui_job_services(model) && model->host.uses_bios && model->settings.bios_path[0] &&
         model->bios_needs_rebuild;
}

bool vui_setup_generate_available(const vui_model* model) {
  return vui_job_services(model) && !model->jobs->setup_required && vui_job_can_prepare(model);
}

// Null has two meanings: nothing blocks, or Generate is not offered at all.
// vui_setup_generate_offered tells them apart.
const char* vui_setup_generate_blocker(const vui_model* model) {
  if (!vui_setup_generate_offered(model)) return nullptr;
  if (model->job_busy) return "Wait for the current job to finish";
  if (!vui_job_can_prepare(model)) return "Generate is unavailable (project/SDK not found)";
  if (!readable_image(model)) return "Select a disc image first";
  if (!discs_located(model)) return "Locate every disc of the set first";
  if (disc_check_failed(model)) return "Disc image not accepted";
  return nullptr;
}

void vui_setup_generate(vui_model* model) {
  if (!model || vui_setup_generate_blocker(model)) return;
  // Remembers that the request came from setup, so that vui_bios_switch_cancel can open it again.
  if (model->setup_open) model->setup_requested_switch = true;
  vui_job_start_disc_prepare(model);
}

void vui_bios_rebuild_with_selected(vui_model* model) {
  if (!model || model->job_busy) return;
  vui_model* m = model;
  m->bios_switch_open = false;
  // The old path must be kept before the next line overwrites it; vui_bios_restore_previous copies
  // it back.
  vui::copy_text(m->bios_previous_path, sizeof m->bios_previous_path, m->settings.bios_path);
  vui::copy_text(m->settings.bios_path, sizeof m->settings.bios_path, m->bios_pending_path);
  m->bios_restore_pending = true;
  // Checked before the job starts, so the BIOS state in the model belongs to the new path and not
  // to the old one.
  vui_bios_verify(m);
  vui_job_start_disc_prepare(m);
}

void vui_bios_restore_previous(vui_model* model) {
  // The pending flag makes this a one-time undo: a second call, or one without a rebuild before
  // it, changes nothing.
  if (!model || !model->bios_restore_pending) return;
  vui::copy_text(model->settings.bios_path, sizeof model->settings.bios_path, model->bios_previous_path);
  model->bios_restore_pending = false;
  model->bios_pending_path[0] = '\0';
  vui_bios_verify(model);
  // The files are written again so that they name the restored BIOS.
  vui_cfg_save_media(model);
}

void vui_bios_switch_cancel(vui_model* model) {
  if (!model) return;
  model->bios_switch_open = false;
  model->bios_pending_path[0] = '\0';
  // The flag is cleared as it is used, so a later cancel outside setup does not open setup.
  if (model->setup_requested_switch) {
    model->setup_requested_switch = false;
    model->setup_open = true;
  }
  vui_bios_verify(model);
}

void vui_bios_not_ready_open(vui_model* model) {
  if (model) model->bios_not_ready_open = true;
}

void vui_bios_not_ready_close(vui_model* model) {
  if (model) model->bios_not_ready_open = false;
}

void vui_bios_not_ready_rebuild(vui_model* model) {
  if (!model || model->job_busy) return;
  // Closed before the job starts, so the dialog does not stay over the running job.
  model->bios_not_ready_open = false;
  vui_job_start_disc_prepare(model);
}

void vui_bios_not_ready_openbios(vui_model* model) {
  if (!model) return;
  model->bios_not_ready_open = false;
  vui_bios_select(model, "");
}

// Unlike vui_setup_generate_blocker this never returns null, so the dialog can show the result
// directly.
const char* vui_bios_dialog_blocker(const vui_model* model) {
  if (!model) return "Generate is unavailable.";
  // Tested first, since choosing an image would not help while Generate cannot run at all.
  if (!vui_job_can_prepare(model)) {
    return "Generate is unavailable (project/SDK not found).\nLaunch from Quillon Launcher, or run the game from "
           "its source tree (src/current).";
  }
  if (!readable_image(model)) return "Select a disc image first";
  if (model->job_busy) return "Generate is unavailable.";
  return "";
}
