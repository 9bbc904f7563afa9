/*
 * Joins the snapshot format to a running session. Loads and saves go through one request that
 * points into the session's machine and counters. A file load that succeeds then resets the mixer
 * and the run's time-keeping, while a failed one returns before either. The start-up load takes
 * the same path and adds the choice of file and the console messages.
 */
#include "driver/snapshot/core_snapshot.h"

#include <cstdio>

#include "driver/run_session.h"
#include "driver/snapshot/slots.h"
#include "host/audio_mixer.h"
#include "runtime/clock.h"
#include "runtime/cpu_state.h"
#include "runtime/trace.h"

namespace tessarine {

SnapshotRequest snapshot_request(RunSession& s) {
  // The pointers lead into the session, so the request must not outlive it.
  SnapshotRequest request;
  request.bus = &s.bus;
  request.ppu = &s.ppu;
  request.rom_sha1 = s.config.rom_sha1.c_str();
  request.steps = &s.counters.steps;
  request.halted_cycles = &s.counters.halt_cycles;
  request.frame = &s.counters.frame;
  request.mods = &mod_state_registry();
  return request;
}

void note_snapshot_loaded(RunSession& s) {
  s.counters.frame = s.ppu.frame_counter;
  g_runtime_cycles = 0;
  runtime_insn_fp_reset();
  ++s.load_epoch;
  // One less than the loaded count, so the two differ; at count 0 the unsigned subtraction wraps
  // to the largest value, which differs too.
  s.last_frame_handled = s.ppu.frame_counter - 1;
  if (s.pacer.created) frame_pacer_reset(s.pacer);
}

bool load_state_into_core(RunSession& s, const std::string& path, std::string* error) {
  if (!load_snapshot_file(path, snapshot_request(s), error)) return false;
  audio_mixer_reset();
  note_snapshot_loaded(s);
  return true;
}

bool save_state_from_core(RunSession& s, const std::string& path, std::string* error) {
  return save_snapshot_file(path, snapshot_request(s), error);
}

bool load_start_state(RunSession& s) {
  const RunConfig& config = s.config;
  std::string error;
  if (!config.load_state_path.empty()) {
    if (!load_state_into_core(s, config.load_state_path, &error)) {
      std::fprintf(stderr, "[tessarine:runtime] --load-state \"%s\" failed: %s\n",
                   config.load_state_path.c_str(), error.c_str());
      return false;
    }
    std::printf("savestate_loaded path=\"%s\" pc=0x%08x frame=%llu\n", config.load_state_path.c_str(),
                g_cpu.R[15], static_cast<unsigned long long>(s.ppu.frame_counter));
    std::fflush(stdout);
    return true;
  }
  if (!s.options.resume_suspend || !suspend_resume_pending(config.rom_path)) return true;
  const std::string path = suspend_state_path(config.rom_path);
  if (load_state_into_core(s, path, &error)) {
    std::printf("suspend_resumed path=\"%s\" frame=%llu\n", path.c_str(),
                static_cast<unsigned long long>(s.ppu.frame_counter));
    std::fflush(stdout);
  } else {
    std::fprintf(stderr, "[tessarine:runtime] suspend resume failed: %s (booting normally)\n", error.c_str());
  }
  // Cleared after a failed load too, so a bad snapshot is not tried again at the next start. A
  // --load-state run returns earlier and leaves the marker alone.
  clear_suspend_marker(config.rom_path);
  return true;
}

}  // namespace tessarine
