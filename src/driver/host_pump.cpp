/*
 * Applies one batch of window events per call to the run session. host_pump first captures a
 * rewind step, then collects the events, merges scripted requests into the same record and passes
 * it to the helpers in a fixed order: keys and gyro, recording, suspend, solar, window actions,
 * savestates and rewind. Loads requested while in_present_in_place is set are only noted in
 * deferred_loads, and perform_deferred_loads carries them out later. Savestates and rewind share
 * the session's snapshot functions, and a loaded slot also resets the rewind history.
 */
#include "driver/host_pump.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "debug/session_diag.h"
#include "driver/run_session.h"
#include "driver/snapshot/core_snapshot.h"
#include "driver/snapshot/slots.h"
#include "driver/tcp_mode.h"
#include "host/audio_mixer.h"
#include "runtime/cpu_state.h"

namespace tessarine {

// An index into kSolarLevels, not a brightness; step_solar_override writes only -1 to 8.
int32_t g_solar_override = -1;

namespace {

constexpr int32_t kGyroLimit = 1536;
constexpr int32_t kMouseGyroScale = 25;
constexpr double kSensorGyroScale = 128.0;

unsigned long long frame_of(const RunSession& s) {
  return static_cast<unsigned long long>(s.ppu.frame_counter);
}

// While the game offers assist tools, rewind and the savestate slots follow the window's switch.
bool assist_allowed(const RunSession& s) {
  // When no tools are offered there is no switch to obey, so the answer is true.
  return !s.options.assist_offered || host_window_assist_tools_enabled(s.window);
}

// NaN, infinite, zero and negative factors fall back to 1. A NaN would pass through the clamp in
// set_gyro and make its integer conversion undefined.
float gyro_calibration(const RunOptions& options) {
  const float c = options.gyro_calibration;
  return std::isfinite(c) && c > 0.0f ? c : 1.0f;
}

void capture_rewind_step(RunSession& s) {
  if (!assist_allowed(s)) return;
  std::string error;
  // Only a failure is reported; the other outcomes are silent.
  if (capture_rewind(s.rewind, snapshot_request(s), &error) == RewindCapture::kFailed)
    std::fprintf(stderr, "[tessarine:runtime] rewind capture failed: %s\n", error.c_str());
}

void set_gyro(RunSession& s, const HostEvents& ev) {
  if (!s.bus.gyro.enabled()) return;
  // A mouse drag replaces the sensor reading instead of adding to it, and the sensor's sign is
  // flipped. With sensitivity and calibration at 1, a drag of 10 gives 250, while 62 gives 1550
  // and is cut to 1536.
  const double raw = ev.mouse_drag ? static_cast<double>(ev.mouse_dx * kMouseGyroScale)
                                   : -static_cast<double>(ev.gyro_z) * kSensorGyroScale;
  const double scaled = std::trunc(raw * s.config.gyro_sensitivity * gyro_calibration(s.options));
  const double clamped =
      std::clamp(scaled, -static_cast<double>(kGyroLimit), static_cast<double>(kGyroLimit));
  gba::gyro_set_value(s.bus.gyro, static_cast<int32_t>(clamped));
}

void record_keys(RunSession& s) {
  if (!s.record_active) return;
  // Key bits are active low, so the AND counts a key as pressed when either source holds it down.
  const uint16_t keys = s.bus.io.key_state & s.bus.io.key_overlay & kKeysReleased;
  std::string error;
  // A failed write is only reported; the run goes on.
  if (!input_trace_record(s.record, s.ppu.frame_counter, keys, &error))
    std::fprintf(stderr, "[tessarine:runtime] %s\n", error.c_str());
}

// Background or terminate: the battery save and a suspend snapshot with its marker, so that the next
// start can resume; a background request then waits in the window until the foreground returns.
void suspend(RunSession& s, bool terminating) {
  std::string error;
  const bool flushed = gba::flush_save(s.bus, s.save_options, &error);
  write_session_diagnostics(SessionDiagnosticsHooks{}, terminating ? "terminating" : "background",
                            s.ppu.frame_counter);
  const std::string path = suspend_state_path(s.config.rom_path);
  // Drops any text left by the save flush, so that the message below carries only the snapshot's
  // error.
  error.clear();
  const bool written = save_state_from_core(s, path, &error);
  // The marker is written only after the snapshot, so it does not announce a state that failed to
  // save.
  if (written) write_suspend_marker(s.config.rom_path, s.ppu.frame_counter);
  // Reflects the snapshot alone; a failed battery save shows only in the message.
  if (terminating) s.terminate_suspended = written;
  std::fprintf(stderr, "[tessarine:runtime] %s: save=%s suspend_state=%s%s%s\n",
               terminating ? "terminating" : "entering background", flushed ? "flushed" : "FAILED",
               written ? path.c_str() : "FAILED ", written ? "" : error.c_str(), "");
  if (terminating) return;
  // Back in the foreground the process still holds its state, so the marker is removed, and the
  // pacer is reset so that the time away is not caught up. On false the run quits and the marker
  // stays for the next start.
  if (host_window_suspend(s.window)) {
    clear_suspend_marker(s.config.rom_path);
    if (s.pacer.created) frame_pacer_reset(s.pacer);
  } else {
    s.quit = true;
  }
}

void step_solar_override(RunSession& s, const HostEvents& ev) {
  if (!s.bus.solar.enabled()) return;
  // Releasing the override wins over a brighter or dimmer key in the same batch.
  if (ev.solar_live) {
    g_solar_override = -1;
    std::printf("solar_override=off (%s)\n",
                s.options.solar_provider ? "game provider resumes" : "no provider, sensor dark");
    std::fflush(stdout);
    return;
  }
  // Neither key, or both at once, changes nothing.
  if (ev.solar_brighter == ev.solar_dimmer) return;
  int32_t& i = g_solar_override;
  if (ev.solar_brighter) {
    // The first brighter press starts at the darkest level and the first dimmer press at the
    // brightest; after that the index moves by one and stops at 0 or 8.
    i = i < 0 ? 0 : std::min(i + 1, 8);
  } else {
    i = i < 0 ? 8 : std::max(i - 1, 0);
  }
  // The level is printed from 1: index 4 shows as 5/9 with brightness 31.
  std::printf("solar_level=%d/9 brightness=%u (override; SolarLive releases)\n", i + 1,
              static_cast<unsigned>(kSolarLevels[i]));
  std::fflush(stdout);
}

void window_actions(RunSession& s, const HostEvents& ev) {
  HostWindow& w = s.window;
  if (ev.toggle_fullscreen) {
    // Leaving goes to 0; entering uses the configured mode, or 1 when the configuration says
    // windowed.
    const int configured = s.config.fullscreen != 0 ? s.config.fullscreen : 1;
    host_window_set_fullscreen(w, host_window_fullscreen_mode(w) != 0 ? 0 : configured);
  }
  if (ev.window_bigger) host_window_step_scale(w, +1);
  if (ev.window_smaller) host_window_step_scale(w, -1);
  if (ev.volume_up) host_window_set_volume(w, host_window_volume(w) + 10);
  if (ev.volume_down) host_window_set_volume(w, host_window_volume(w) - 10);
  if (ev.display_perf) host_window_set_show_fps(w, !host_window_show_fps(w));
  if (ev.pause) {
    s.paused = !s.paused;
    // No catch-up after the pause.
    if (!s.paused && s.pacer.created) frame_pacer_reset(s.pacer);
  }
}

void save_slot(RunSession& s, int32_t slot) {
  const std::string path = savestate_path(s.config.rom_path, slot);
  std::string error;
  if (!save_state_from_core(s, path, &error)) {
    std::fprintf(stderr, "[tessarine:runtime] savestate save (slot %d) failed: %s\n", slot, error.c_str());
    return;
  }
  std::printf("savestate_saved slot=%d path=\"%s\"\n", slot, path.c_str());
  std::fflush(stdout);
}

void load_slot(RunSession& s, int32_t slot) {
  const std::string path = savestate_path(s.config.rom_path, slot);
  std::string error;
  // A failed load returns before the rewind history is touched.
  if (!load_state_into_core(s, path, &error)) {
    std::fprintf(stderr, "[tessarine:runtime] savestate load (slot %d) failed: %s\n", slot, error.c_str());
    return;
  }
  std::printf("savestate_loaded slot=%d path=\"%s\" pc=0x%08x frame=%llu\n", slot, path.c_str(), g_cpu.R[15],
              frame_of(s));
  std::fflush(stdout);
  // The stored steps belong to the run before the load, so the history restarts at the loaded
  // frame.
  rewind_ring_clear(s.rewind, s.ppu.frame_counter);
}

void rewind_back(RunSession& s) {
  std::string error;
  switch (rewind_step_back(s.rewind, snapshot_request(s), &error)) {
    case RewindStep::kNotReady:
      std::fprintf(stderr, "[tessarine:runtime] rewind history is not ready yet\n");
      return;
    case RewindStep::kFailed:
      std::fprintf(stderr, "[tessarine:runtime] rewind failed: %s\n", error.c_str());
      return;
    case RewindStep::kLoaded:
      break;
  }
  // The output mixer keeps playing across a rewind.
  note_snapshot_loaded(s);
  std::printf("rewind_loaded frame=%llu\n", frame_of(s));
  std::fflush(stdout);
}

}  // namespace

void host_pump(RunSession& s) {
  if (!s.config.window || !s.window.ok) return;
  // Taken before the new events are applied, so the step holds the state ahead of this batch's
  // input.
  capture_rewind_step(s);
  if (const RunProbe* probe = run_probe(); probe && probe->before_pump) probe->before_pump(s);
  HostEvents ev = host_window_pump_events(s.window);
  serve_observe_mode(s);

  AssistPumpRequests script;
  std::vector<const AssistScriptEvent*> applied;
  assist_script_step(s.assist, s.assist_events, &script, &applied);
  for (const AssistScriptEvent* event : applied) {
    std::printf("assist_script_event pump=%llu action=%s\n", static_cast<unsigned long long>(event->pump),
                event->action.c_str());
  }
  if (!applied.empty()) std::fflush(stdout);
  // A scripted slot replaces one the user chose in the same batch; 0 means no request.
  if (script.save_slot) ev.save_slot = static_cast<int32_t>(script.save_slot);
  if (script.load_slot) ev.load_slot = static_cast<int32_t>(script.load_slot);
  if (script.rewind) ev.rewind_step = true;
  const bool fast_forward_request = ev.fast_forward || s.assist.fast_forward;

  // Under replay the host's keys never reach the guest.
  if (!s.replay_active) s.bus.io.io_set_key_state(ev.keyinput);
  set_gyro(s, ev);
  // Has to follow the key update above, or the trace would hold the previous batch's keys for this
  // frame.
  record_keys(s);
  if (ev.quit) s.quit = true;
  if (ev.background || ev.terminating) suspend(s, ev.terminating);
  step_solar_override(s, ev);

  // The clamp keeps the divisor from ever being 0 or 1.
  s.fast_forward_divisor =
      static_cast<uint32_t>(std::clamp(host_window_fast_forward_multiplier(s.window), 2, 10));
  // Set anew on each pump, so it ends as soon as the request stops or the tools are switched off.
  s.fast_forward = fast_forward_request && assist_allowed(s);
  window_actions(s, ev);

  // Only savestates and rewind lie behind this switch; the window actions above work without it.
  if (!assist_allowed(s)) return;
  if (ev.save_slot) save_slot(s, ev.save_slot);
  if (ev.load_slot) {
    // A load would replace the machine state under guest routines that are still running, so it
    // waits until they have returned. Saving is not deferred.
    if (s.in_present_in_place) {
      s.deferred_loads.slot = ev.load_slot;
    } else {
      load_slot(s, ev.load_slot);
    }
  }
  if (ev.rewind_step) {
    if (s.in_present_in_place) {
      s.deferred_loads.rewind = true;
    } else {
      rewind_back(s);
    }
  }
}

bool perform_deferred_loads(RunSession& s) {
  // Copied and reset before the work starts, so that a request noted during these loads is kept
  // for the next call.
  const DeferredLoads loads = s.deferred_loads;
  s.deferred_loads = DeferredLoads();
  if (loads.slot) load_slot(s, loads.slot);
  if (loads.rewind) rewind_back(s);
  if (loads.observer) serve_observe_mode(s);
  // Tells that something was asked for, even if the load itself failed.
  return loads.pending();
}

}  // namespace tessarine
