// Background setup jobs: one worker at a time that runs a host entry, and the per-frame poll that applies
// its result to the model on the launcher thread.
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

#include "vui/setup/setup.h"
#include "vui/sibling/mods.h"

namespace vui = tessarine::vui;

namespace {

// start_kind clears this record with memset, so its fields must stay plain data; a std::string
// added to it would be overwritten byte by byte. A null model means that no poll takes anything
// from it.
vui_setup_job g_job;
std::mutex g_lock;  // constant-initialised: no first use can race another
// Started and joined without the lock. A std::thread that is still joinable ends the program when
// it is destroyed or assigned over, so vui_job_start joins before it assigns, and vui_job_join has
// to run before the process ends.
std::thread g_worker;

// Both sizes must match message[256] and out_path[512] in the record, because the worker and the
// poll copy whole buffers with memcpy and take the length from their local arrays.
constexpr size_t kStatusChars = 256;
constexpr size_t kPathChars = 512;

const char* text_or(const char* text, const char* fallback) {
  return text && *text ? text : fallback;
}

void set_text(char (&out)[kStatusChars], const char* text) {
  vui::copy_text_cut(out, sizeof out, vui_str_or_empty(text));
}

struct KindTexts {
  const char* status;
  const char* done;
  const char* restarting;
  const char* failed;
  const char* missing;
};

// The texts point into the host's table or at literals, so nobody frees them. PGO and FMV timing
// texts need just a table, while build and prepare texts also need the services flag, the same
// split that vui_job_entry makes.
KindTexts kind_texts(const vui_model* m, int32_t kind) {
  const vui_job_ops* t = m->jobs;
  const bool services = vui_job_services(m);
  switch (kind) {
    case VUI_JOB_REBUILD:
      return {text_or(services ? t->build_status : nullptr, "Building game…"),
              text_or(services ? t->build_done : nullptr, "Build complete."), "Build complete — restarting…",
              "Rebuild failed.", "No rebuild callback."};
    case VUI_JOB_TOOLCHAIN:
      return {"", "", "", "Toolchain install failed.", "No toolchain ensure callback."};
    case VUI_JOB_PGO:
      return {text_or(t ? t->pgo_status : nullptr, "Optimizing FMV (instrument → train → rebuild)…"),
              text_or(t ? t->pgo_done : nullptr, "FMV optimize complete."), "FMV optimize complete — restarting…",
              "FMV optimize failed.", "No PGO optimize callback."};
    case VUI_JOB_FMV_TIMING:
      return {text_or(t ? t->fmv_timing_status : nullptr, "Regenerating sources and rebuilding…"),
              text_or(t ? t->fmv_timing_done : nullptr, "FMV timing applied."), "FMV timing applied — restarting…",
              "FMV timing apply failed.", "No FMV timing optimize callback."};
    default:
      // done may stay null here. The poll then picks its own words, depending on whether a build
      // follows the prepare.
      return {text_or(services ? t->prepare_status : nullptr, "Preparing disc image…"),
              services ? t->prepare_done : nullptr, "", "Disc prepare failed.", "No prepare callback."};
  }
}

// The common start: a clear record, the model's busy state, the title and the kind's status text.
bool start_kind(vui_model* m, int32_t kind, const char* path, const char* title, const char* status,
                int32_t toolchain_mode = 0, const char* zip_path = nullptr) {
  {
    // Under the lock: a host thread may still report progress on the record of a finished job.
    std::lock_guard<std::mutex> hold(g_lock);
    // Clearing done matters most: with the 1 of an earlier run left in place, the next poll would
    // take the old result for the new job's.
    std::memset(&g_job, 0, sizeof g_job);
    g_job.model = m;
    g_job.kind = kind;
    // A negative fraction means unknown: the poll copies values from 0 up, and the overlay shows
    // the spinner as long as the model's own value is negative.
    g_job.progress = -1.0f;
    vui::copy_text_cut(g_job.path, sizeof g_job.path, vui_str_or_empty(path));
    g_job.toolchain_mode = toolchain_mode;
    vui::copy_text_cut(g_job.zip_path, sizeof g_job.zip_path, vui_str_or_empty(zip_path));
    const vui_job_ops* t = m->jobs;
    if (vui_job_services(m)) {
      g_job.prepare = t->prepare;
      g_job.toolchain_fetch = t->toolchain_fetch;
      g_job.toolchain_ensure = t->toolchain_ensure;
      g_job.pin = t->toolchain_pin;
    }
    g_job.run = vui_job_entry(m, kind);
  }
  // Busy has to be set before the worker starts: vui_job_start clears it again when no thread can
  // be made, and the poll ignores a model that is not busy.
  m->job_busy = true;
  m->job_spinner = 0.0f;
  m->job_progress = -1.0f;
  m->job_error[0] = '\0';
  vui::copy_text_cut(m->job_title, sizeof m->job_title, vui_str_or_empty(title));
  set_text(m->status, status);
  return vui_job_start(m);
}

// The toolchain job: only an archive whose SHA-256 is the pin's reaches the host's installer.
int run_toolchain(vui_setup_job* job, char* out_path, char* message) {
  // Zero is failure with the reason in message; if that is empty, the poll shows the kind's own
  // failure text.
  if (!job->toolchain_ensure) {
    vui::copy_text(message, kStatusChars, "No toolchain ensure callback.");
    return 0;
  }
  if (!vui_toolchain_pin_set(job->pin)) {
    vui::copy_text(message, kStatusChars, "No pinned toolchain release in this build.");
    return 0;
  }
  char archive[kPathChars] = {};
  // Mode 0 takes the user's zip, any other value downloads. Modes 1 and 2 differ here just in the
  // number handed on to toolchain_ensure.
  if (job->toolchain_mode == 0) {
    vui::copy_text_cut(archive, sizeof archive, job->zip_path);
  } else {
    if (!job->toolchain_fetch) {
      vui::copy_text(message, kStatusChars, "No toolchain download callback.");
      return 0;
    }
    const std::string url = vui_toolchain_archive_url(job->pin);
    if (!job->toolchain_fetch(url.c_str(), archive, sizeof archive, message, kStatusChars, vui_job_progress,
                              job)) {
      return 0;
    }
    archive[sizeof archive - 1] = '\0';
  }
  std::string error;
  if (!vui_toolchain_archive_check(archive, job->pin, &error)) {
    vui::copy_text_cut(message, kStatusChars, error.c_str());
    return 0;
  }
  const int result = job->toolchain_ensure(job->toolchain_mode, archive, message, kStatusChars,
                                           vui_job_progress, job);
  // An install has no output file, so a fixed word fills the path. For this kind the poll goes by
  // ok alone.
  if (result) vui::copy_text(out_path, kPathChars, "ok");
  return result;
}

}  // namespace

vui_setup_job& vui_setup_job_get() {
  return g_job;
}

std::mutex& vui_setup_job_lock() {
  return g_lock;
}

bool vui_job_services(const vui_model* model) {
  return model && model->jobs && model->jobs->services;
}

// Null is not final for prepare: the worker can still use the host's plain entry without progress.
vui_job_fn vui_job_entry(const vui_model* model, int32_t kind) {
  if (!model || !model->jobs) return nullptr;
  const vui_job_ops* t = model->jobs;
  const bool services = t->services != 0;
  switch (kind) {
    case VUI_JOB_PREPARE:
      return services ? t->prepare_with_progress : nullptr;
    case VUI_JOB_REBUILD:
      return services ? t->rebuild : nullptr;
    case VUI_JOB_PGO:
      return t->pgo_optimize;
    case VUI_JOB_FMV_TIMING:
      return t->fmv_timing_optimize;
    default:
      return nullptr;
  }
}

bool vui_job_can_prepare(const vui_model* model) {
  return vui_job_services(model) && (model->jobs->prepare_with_progress || model->jobs->prepare);
}

// Stays true after the worker's function has returned, until it is joined, so it does not tell
// whether a job is still running.
bool vui_job_worker_alive() {
  return g_worker.joinable();
}

bool vui_job_start(vui_model* model) {
  if (!model) return false;
  // A finished worker of an earlier job is still joinable: it has published done and returns at once.
  if (g_worker.joinable()) g_worker.join();
  try {
    g_worker = std::thread(vui_job_thread, &g_job);
  } catch (const std::system_error&) {
    // Undoes what start_kind announced. With job_busy left set, the poll would wait for a done
    // that no worker will write.
    g_job.model = nullptr;
    model->job_busy = false;
    vui::copy_text(model->job_error, sizeof model->job_error, "Failed to start prepare thread.");
    model->status[0] = '\0';
    return false;
  }
  return true;
}

int vui_job_thread(vui_setup_job* job) {
  // The entry writes into the worker's own buffers; the poll sees them only with done, under the lock.
  char out_path[kPathChars] = {};
  char message[kStatusChars] = {};
  int result = 0;
  // Kind, path and entries are read without the lock: they were written before the thread was
  // created, and starting a std::thread makes earlier writes visible to it.
  switch (job->kind) {
    case VUI_JOB_TOOLCHAIN:
      result = run_toolchain(job, out_path, message);
      break;
    case VUI_JOB_PREPARE:
      if (job->run) {
        result = job->run(job->path, out_path, sizeof out_path, message, sizeof message, vui_job_progress, job);
      } else if (job->prepare) {
        result = job->prepare(job->path, out_path, sizeof out_path, message, sizeof message);
      } else {
        vui::copy_text(message, sizeof message, "No prepare callback.");
      }
      break;
    default:
      if (job->run) {
        result = job->run(job->path, out_path, sizeof out_path, message, sizeof message, vui_job_progress, job);
      } else {
        const char* missing = job->kind == VUI_JOB_REBUILD ? "No rebuild callback."
                              : job->kind == VUI_JOB_PGO   ? "No PGO optimize callback."
                              : job->kind == VUI_JOB_FMV_TIMING ? "No FMV timing optimize callback."
                                                               : "No prepare callback.";
        vui::copy_text(message, sizeof message, missing);
      }
      break;
  }
  // A host entry may fill a buffer to its last byte; the forced terminator keeps later string
  // reads inside it.
  out_path[sizeof out_path - 1] = '\0';
  message[sizeof message - 1] = '\0';
  // Locked after the host's entry has returned. vui_job_progress takes the same non-recursive
  // mutex, so holding it across the call would deadlock on a report from this thread.
  std::lock_guard<std::mutex> hold(g_lock);
  std::memcpy(job->out_path, out_path, sizeof out_path);
  std::memcpy(job->message, message, sizeof message);
  job->ok = result != 0;
  job->done = 1;
  return 0;
}

// Reports are not queued: if 0.2 and then 0.3 arrive between two polls, the poll sees 0.3. A null
// or empty text keeps the previous one.
void vui_job_progress(void* job, float fraction, const char* text) {
  if (!job) return;
  vui_setup_job* j = static_cast<vui_setup_job*>(job);
  std::lock_guard<std::mutex> hold(g_lock);
  j->progress = fraction;
  if (text && *text) vui::copy_text_cut(j->progress_text, sizeof j->progress_text, text);
  j->progress_changed = 1;
}

void vui_job_join() {
  // Joined before the lock is taken, because the worker needs that lock to publish its result; the
  // other order could wait for ever.
  if (g_worker.joinable()) g_worker.join();
  std::lock_guard<std::mutex> hold(g_lock);
  g_job.model = nullptr;
}

namespace {

// A retail-BIOS switch that a successful job made permanent.
void drop_bios_restore(vui_model* m) {
  if (!m->bios_restore_pending) return;
  m->bios_restore_pending = false;
  m->bios_pending_path[0] = '\0';
  m->bios_previous_path[0] = '\0';
  vui_cfg_save_media(m);
}

void after_failure(vui_model* m) {
  // Page 1 is the BIOS and disc page. The request flag is cleared after the test, so that it does
  // not reopen the setup for a later job.
  const bool required = vui_job_services(m) && m->jobs->setup_required;
  if (m->setup_requested_switch || required) {
    m->setup_open = true;
    m->setup_page = 1;
  }
  m->setup_requested_switch = false;
}

void fail(vui_model* m, const char* message, const char* fallback) {
  m->status[0] = '\0';
  set_text(m->job_error, text_or(message, fallback));
}

}  // namespace

void vui_job_poll(vui_model* model) {
  if (!model || !model->job_busy) return;
  vui_model* m = model;
  // The spinner counts polls, not time: one sweep from 0 to 1 takes about fifty of them.
  m->job_spinner += 0.02f;
  if (m->job_spinner > 1.0f) m->job_spinner = 0.0f;
  int32_t ok = 0, kind = 0;
  char out_path[kPathChars];
  char message[kStatusChars];
  {
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_job.model == m && g_job.progress_changed) {
      if (g_job.progress >= 0.0f) m->job_progress = g_job.progress;
      if (g_job.progress_text[0]) set_text(m->status, g_job.progress_text);
      g_job.progress_changed = 0;
    }
    if (!g_job.done || g_job.model != m) return;
    ok = g_job.ok;
    kind = g_job.kind;
    // Copied out so that the lock is free before the model is changed: the prepare branch can
    // reach start_kind through vui_job_start_build, and that locks again.
    std::memcpy(out_path, g_job.out_path, sizeof out_path);
    std::memcpy(message, g_job.message, sizeof message);
    g_job.model = nullptr;
  }
  // Cleared before the branches below, as vui_job_start_build refuses a busy model.
  m->job_busy = false;
  m->job_progress = -1.0f;
  const KindTexts texts = kind_texts(m, kind);
  const bool services = vui_job_services(m);

  if (kind == VUI_JOB_TOOLCHAIN) {
    m->job_title[0] = '\0';
    if (ok) {
      m->toolchain_ready = true;
      m->toolchain_update_available = false;
      m->toolchain_keep_current = false;
      m->setup_page = 1;
      m->job_error[0] = '\0';
      set_text(m->status, "Build tools ready — continue with BIOS and disc.");
    } else {
      fail(m, message, texts.failed);
    }
    return;
  }
  // A success code without an output path counts as failure, because the restart and the image
  // selection both need that path.
  const bool success = ok && out_path[0];
  if (kind == VUI_JOB_REBUILD || kind == VUI_JOB_PGO || kind == VUI_JOB_FMV_TIMING) {
    if (!success) {
      vui_bios_restore_previous(m);
      fail(m, message, texts.failed);
      after_failure(m);
      return;
    }
    vui::copy_text_cut(m->restart_path, sizeof m->restart_path, out_path);
    drop_bios_restore(m);
    m->setup_requested_switch = false;
    vui_cfg_save_media(m);
    m->job_prepared = true;
    set_text(m->status, texts.done);
    m->job_error[0] = '\0';
    if (services && m->jobs->restart_after_build) {
      set_text(m->status, texts.restarting);
      m->action = VUI_ACTION_RESTART;
    }
    return;
  }
  // Prepare (and any other value).
  if (!success) {
    vui_bios_restore_previous(m);
    fail(m, message, texts.failed);
    after_failure(m);
    return;
  }
  vui_image_select(m, out_path);
  m->job_error[0] = '\0';
  // Returning here leaves bios_restore_pending and setup_requested_switch as they are, so the
  // build's result decides: success drops the restore, failure calls vui_bios_restore_previous and
  // may reopen the setup.
  if (services && m->jobs->rebuild_after_prepare && m->jobs->rebuild) {
    set_text(m->status, text_or(texts.done, "Sources ready — starting build…"));
    vui_job_start_build(m);
    return;
  }
  drop_bios_restore(m);
  m->setup_requested_switch = false;
  m->job_prepared = true;
  set_text(m->status, text_or(texts.done, "Disc ready."));
}

void vui_job_start_disc_prepare(vui_model* model) {
  if (!model || model->job_busy) return;
  vui_model* m = model;
  if (!vui_job_services(m)) {
    vui_bios_restore_previous(m);
    m->setup_requested_switch = false;
    return;
  }
  const bool from_setup = m->setup_requested_switch;
  m->setup_open = false;
  m->bios_switch_open = false;
  m->bios_not_ready_open = false;
  const vui_job_ops* t = m->jobs;
  if (t->toolchain_step) {
    // The host's answer can raise toolchain_ready but not lower it; a false leaves the model's
    // value as it was.
    if (t->toolchain_present && t->toolchain_present()) m->toolchain_ready = true;
    if (!m->toolchain_ready) {
      if (from_setup || t->setup_required) {
        m->setup_open = true;
        m->setup_page = 0;
      } else {
        vui_bios_restore_previous(m);
      }
      return;
    }
  }
  if (!m->image_selected || !m->image_path[0] || !vui_job_can_prepare(m)) {
    vui_bios_restore_previous(m);
    m->setup_open = true;
    m->setup_page = 1;
    return;
  }
  vui_cfg_save_media(m);
  start_kind(m, VUI_JOB_PREPARE, m->image_path, "", kind_texts(m, VUI_JOB_PREPARE).status);
}

void vui_setup_prepare_disc(vui_model* model, const char* path) {
  if (!model || model->job_busy || !vui_job_can_prepare(model) || !path || !*path) return;
  // The path may be model->image_path itself, as the setup page passes it; equal text skips a
  // second selection.
  if (std::strcmp(model->image_path, path) != 0) vui_image_select(model, path);
  vui_cfg_save_media(model);
  start_kind(model, VUI_JOB_PREPARE, path, "", kind_texts(model, VUI_JOB_PREPARE).status);
}

void vui_job_start_build(vui_model* model) {
  if (!model || model->job_busy) return;
  // The rebuild entry is not tested first: without one the worker still starts and the job fails
  // with "No rebuild callback."
  start_kind(model, VUI_JOB_REBUILD, model->image_path, "", kind_texts(model, VUI_JOB_REBUILD).status);
}

void vui_job_start_fmv_optimize(vui_model* model) {
  if (!model || model->job_busy || !vui_job_entry(model, VUI_JOB_PGO)) return;
  model->fmv_optimize_open = false;
  if (!model->image_path[0]) {
    set_text(model->job_error, "Select a disc image before optimizing FMV.");
    return;
  }
  start_kind(model, VUI_JOB_PGO, model->image_path, "Optimize FMV Playback",
             kind_texts(model, VUI_JOB_PGO).status);
}

void vui_job_start_fmv_timing(vui_model* model) {
  if (!model || model->job_busy || !vui_job_entry(model, VUI_JOB_FMV_TIMING)) return;
  model->fmv_timing_open = false;
  if (!model->image_path[0]) {
    set_text(model->job_error, "Select a disc image before applying FMV timing.");
    return;
  }
  start_kind(model, VUI_JOB_FMV_TIMING, model->image_path, "Apply FMV Timing Opt",
             kind_texts(model, VUI_JOB_FMV_TIMING).status);
}

void vui_fmv_optimize_popup_open(vui_model* model) {
  if (model && !model->job_busy && vui_job_entry(model, VUI_JOB_PGO)) model->fmv_optimize_open = true;
}

void vui_fmv_optimize_popup_close(vui_model* model) {
  if (model) model->fmv_optimize_open = false;
}

void vui_fmv_timing_popup_close(vui_model* model) {
  if (model) model->fmv_timing_open = false;
}

bool vui_window_close_request(vui_model* model) {
  if (!model) return true;
  if (!model->job_busy) return true;
  // The worker may still write and call the host: the launcher stays until it has ended.
  model->close_pending = true;
  return false;
}

bool vui_window_close_due(vui_model* model) {
  // A prepare that goes straight on to a build sets job_busy again within the same poll, so a
  // waiting close also waits for that build.
  return model && model->close_pending && !model->job_busy;
}

void vui_window_close(vui_model* model) {
  if (!model) return;
  model->close_pending = false;
  if (model->host.resume_mode) {
    vui_mods_commit(model, vui_launch_path(model));
    model->action = VUI_ACTION_PLAY;
  } else {
    model->action = VUI_ACTION_QUIT;
  }
}

bool vui_job_start_toolchain(vui_model* model, int32_t mode, const char* zip_path, const char* title,
                             const char* status) {
  if (!model || model->job_busy) return false;
  return start_kind(model, VUI_JOB_TOOLCHAIN, "", title, status, mode, zip_path);
}
