/*
 * Chooses the sources of a run's key input at set-up, then feeds the keys to the guest's I/O block
 * while frames run. Set-up leaves its choices in the session, and the two apply functions read
 * them there with the PPU's frame counter, so set-up must come first. Recording and replay exclude
 * each other, and an active replay silences the demo.
 */
#include "driver/run_inputs.h"

#include <cstdio>
#include <string>

#include "driver/run_session.h"
#include "runtime/env.h"

namespace tessarine {

namespace {

void print_error(const std::string& text) {
  std::fprintf(stderr, "[tessarine:runtime] %s\n", text.c_str());
}

}  // namespace

bool set_up_run_inputs(RunSession& s) {
  const RunConfig& config = s.config;
  rewind_ring_setup(s.rewind, s.options.rewind_seconds, s.options.rewind_interval, s.ppu.frame_counter);

  const char* record_path = env_nonempty_text("TESSARINE_INPUT_RECORD");
  const char* replay_path = env_nonempty_text("TESSARINE_INPUT_REPLAY");
  s.record_active = record_path != nullptr;
  s.replay_active = replay_path != nullptr;
  // Checked before either file is opened, so a refused run leaves an existing recording untouched.
  if (s.record_active && s.replay_active) {
    print_error("TESSARINE_INPUT_RECORD and TESSARINE_INPUT_REPLAY are mutually exclusive");
    return false;
  }
  std::string error;
  if (s.record_active) {
    if (!input_trace_open(s.record, record_path, &error)) {
      print_error(error);
      return false;
    }
    if (!config.quiet) std::printf("input_record=ENABLED path=\"%s\"\n", record_path);
  }
  if (!s.replay_active) {
    if (!config.quiet) std::printf("input_replay=DISABLED\n");
  } else {
    if (!load_input_trace(replay_path, &s.replay.events, &error)) {
      print_error(error);
      return false;
    }
    // Playback starts at the first loaded event.
    s.replay.cursor = 0;
    if (!config.quiet) {
      std::printf("input_replay=ENABLED path=\"%s\" events=%zu\n", replay_path, s.replay.events.size());
    }
  }

  // Cleared even when no script is set, so the session then holds no assist events.
  s.assist_events.clear();
  s.assist = AssistScriptPlayback();
  if (const char* script = env_nonempty_text("TESSARINE_ASSIST_SCRIPT")) {
    if (!parse_assist_script(script, &s.assist_events, &error)) {
      print_error(error);
      return false;
    }
    if (!config.quiet) std::printf("assist_script=ENABLED events=%zu\n", s.assist_events.size());
  }
  std::fflush(stdout);
  return true;
}

void set_up_demo_input(RunSession& s) {
  demo_input_setup(s.demo, env_text("TESSARINE_DEMO_INPUT"), env_text("TESSARINE_BOSS_STRATEGY"),
                   s.config.window);
}

// When input_replay_keys returns false nothing is written: the keys keep their last state, and
// kKeysReleased is not applied.
void apply_input_replay(RunSession& s) {
  if (!s.replay_active) return;
  uint16_t keys = kKeysReleased;
  if (input_replay_keys(s.replay, s.ppu.frame_counter, &keys)) s.bus.io.io_set_key_state(keys);
}

// Returning before demo_input_step also keeps the demo from advancing during a replay.
void apply_demo_input(RunSession& s) {
  if (s.replay_active) return;
  uint16_t keys = kKeysReleased;
  if (demo_input_step(s.demo, s.ppu.frame_counter, &keys)) s.bus.io.io_set_key_state(keys);
}

}  // namespace tessarine
