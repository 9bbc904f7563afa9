// Background setup jobs, the first-run setup's decisions and the retail-BIOS dialogs over the model.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "vui/vui_internal.h"
#include "vui/vui_services.h"

// ---- the one job ----

// The process-wide job record. The worker owns it from the start to done; the fields under "lock" are
// read and written only under vui_setup_job_lock().
struct vui_setup_job {
  vui_model* model;  // the run that started it; cleared by the poll that takes the result
  char path[512];
  char out_path[512];       // lock
  char message[256];        // lock
  char progress_text[256];  // lock
  char zip_path[512];
  float progress;  // lock
  int32_t kind;
  int32_t toolchain_mode;
  int32_t ok;                // lock
  int32_t done;              // lock
  int32_t progress_changed;  // lock
  // The host's entries as they were at the start, so the worker never reads the model.
  int (*prepare)(const char*, char*, size_t, char*, size_t);
  vui_job_fn run;  // the kind's entry with progress
  int (*toolchain_fetch)(const char*, char*, size_t, char*, size_t, vui_job_progress_fn, void*);
  int (*toolchain_ensure)(int, const char*, char*, size_t, vui_job_progress_fn, void*);
  vui_toolchain_pin pin;
};

vui_setup_job& vui_setup_job_get();
std::mutex& vui_setup_job_lock();

// Starts the worker on the record; false (with the error line set) when no thread could be made.
bool vui_job_start(vui_model* model);
// The worker's body: calls the kind's entry and publishes the result, done last.
int vui_job_thread(vui_setup_job* job);
// The progress entry the host's callbacks receive.
void vui_job_progress(void* job, float fraction, const char* text);
// Once per frame while a job runs: takes progress and, once done, the result.
void vui_job_poll(vui_model* model);
// Waits for the worker to end and forgets the model; called before the launcher returns.
void vui_job_join();
// True while a worker thread exists that has not been joined.
bool vui_job_worker_alive();

void vui_job_start_disc_prepare(vui_model* model);
void vui_setup_prepare_disc(vui_model* model, const char* path);
void vui_job_start_build(vui_model* model);
// Kind 2: mode 0 installs from the zip, 1 downloads, 2 downloads an update.
bool vui_job_start_toolchain(vui_model* model, int32_t mode, const char* zip_path, const char* title,
                             const char* status);
void vui_job_start_fmv_optimize(vui_model* model);
void vui_job_start_fmv_timing(vui_model* model);
void vui_fmv_optimize_popup_open(vui_model* model);
void vui_fmv_optimize_popup_close(vui_model* model);
void vui_fmv_timing_popup_close(vui_model* model);

// The window's close button: true when the loop may end now; false while a job runs (the close waits for
// it and vui_window_close_due says when).
bool vui_window_close_request(vui_model* model);
// After a frame: true once a close that waited for a job may happen.
bool vui_window_close_due(vui_model* model);
// The close itself: in resume mode the mods commit and play, else quit.
void vui_window_close(vui_model* model);

// The table's entries as the launcher may use them (null when absent or not declared).
bool vui_job_services(const vui_model* model);
vui_job_fn vui_job_entry(const vui_model* model, int32_t kind);
bool vui_job_can_prepare(const vui_model* model);

// ---- the toolchain pin ----

// The release page and the archive address of the pinned release ("" without a pin).
std::string vui_toolchain_release_page(const vui_toolchain_pin& pin);
std::string vui_toolchain_archive_url(const vui_toolchain_pin& pin);
bool vui_toolchain_pin_set(const vui_toolchain_pin& pin);
// True when the file's SHA-256 is the pin's; else false with the reason.
bool vui_toolchain_archive_check(const char* path, const vui_toolchain_pin& pin, std::string* error);
// The host names the repository: a single-line "https://" address.
bool vui_toolchain_repository_set(const vui_toolchain_pin& pin);

// ---- path files ----

// Writes rom.cfg, bios.cfg and disc.cfg beside the program; 1 when every file holds its value.
int vui_cfg_save_media(vui_model* model);

// ---- first-run setup ----

// 1 PlayStation, 2 Game Boy Advance, 3 Super Nintendo, 0 other.
int32_t vui_system_kind(const char* system_display_name);
// The first-run setup's opening at model init.
void vui_setup_init(vui_model* model);
bool vui_setup_toolchain_done(const vui_model* model);
void vui_setup_keep_toolchain(vui_model* model);
void vui_setup_toolchain_next(vui_model* model);
bool vui_setup_can_finish(const vui_model* model);
void vui_setup_finish(vui_model* model);
// Why Generate may not start; null when it may (or is not offered).
const char* vui_setup_generate_blocker(const vui_model* model);
bool vui_setup_generate_available(const vui_model* model);
bool vui_setup_generate_offered(const vui_model* model);
void vui_setup_generate(vui_model* model);
// The disabled tooltip of the setup's finish button ("" when it may finish).
std::string vui_setup_finish_blocker(const vui_model* model);
bool vui_setup_update_pending(const vui_model* model);

void vui_bios_rebuild_with_selected(vui_model* model);
void vui_bios_restore_previous(vui_model* model);
void vui_bios_switch_cancel(vui_model* model);
void vui_bios_not_ready_open(vui_model* model);
void vui_bios_not_ready_close(vui_model* model);
void vui_bios_not_ready_rebuild(vui_model* model);
void vui_bios_not_ready_openbios(vui_model* model);
// The retail-BIOS dialogs' Generate tooltip; "" when Generate may run.
const char* vui_bios_dialog_blocker(const vui_model* model);
