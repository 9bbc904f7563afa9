// The state of one run inside run_game: the configuration, the images and the guest machine, shared by
// set-up and the frame loop.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "driver/input/assist_script.h"
#include "driver/input/demo_input.h"
#include "driver/input/input_trace.h"
#include "driver/pacer/frame_pacer.h"
#include "driver/run_config.h"
#include "driver/run_options.h"
#include "driver/snapshot/rewind.h"
#include "gba/bios.h"
#include "gba/bus.h"
#include "gba/cart_header.h"
#include "gba/ppu.h"
#include "gba/save_file.h"
#include "host/host_window.h"

namespace tessarine {

// The run's one way out: whatever set-up built is undone in reverse order, on every return and exception.
class RunTeardown {
 public:
  RunTeardown() = default;
  RunTeardown(const RunTeardown&) = delete;
  RunTeardown& operator=(const RunTeardown&) = delete;
  ~RunTeardown() { run(); }

  void add(std::function<void()> undo) { undo_.push_back(std::move(undo)); }
  void run() {
    while (!undo_.empty()) {
      std::function<void()> undo = std::move(undo_.back());
      undo_.pop_back();
      undo();
    }
  }

 private:
  std::vector<std::function<void()>> undo_;
};

struct RunCounters {
  uint64_t steps = 0;
  uint64_t halt_cycles = 0;
  uint64_t last_step_cycles = 0;
  uint64_t frame = 0;  // the PPU frame count the run last took note of
};

// Snapshot loads asked for while a frame is handled from inside guest code: they wait until the
// routines on the host stack have returned, then the loop performs them, the slot load first.
struct DeferredLoads {
  int32_t slot = 0;  // 0: none
  bool rewind = false;
  bool observer = false;  // an observe-mode savestate load
  bool pending() const { return slot != 0 || rewind || observer; }
};

// TESSARINE_FRAMEDUMP_DIR and its companions.
struct FrameDumps {
  std::string folder;  // empty: no dumps
  uint64_t start = 0;
  uint64_t count = 200;
  uint64_t written = 0;
  uint64_t last_frame = UINT64_MAX;
};

struct RunSession {
  explicit RunSession(const RunOptions& run_options) : options(run_options) {}

  const RunOptions& options;
  RunConfig config;
  std::string exe_folder;
  gba::GbaBios bios;
  std::vector<uint8_t> rom;
  gba::CartHeader header;
  gba::GbaBus bus;
  gba::GbaPpu ppu;
  gba::SaveFileOptions save_options;
  RunCounters counters;
  FrameDumps dumps;
  bool quit = false;
  bool present_in_place_allowed = true;
  int32_t frames_presented = 0;
  uint64_t last_flush_frame = 0;

  // Windowed run: the window, its pacer and the frame-body state shared with the host pump.
  HostWindow window;
  FramePacer pacer;
  std::vector<uint8_t> host_frame;
  ViewContext view;  // the resize-driven view; inactive unless the game allows it
  std::vector<int16_t> audio_block;
  uint32_t audio_rate = 0;  // of the last block the APU handed over
  bool paused = false;
  bool fast_forward = false;
  uint32_t fast_forward_divisor = 4;
  uint64_t last_frame_handled = 0;
  uint32_t steps_without_frame = 0;
  bool in_present_in_place = false;
  DeferredLoads deferred_loads;

  // Snapshots.
  RewindRing rewind;
  uint64_t load_epoch = 0;
  bool terminate_suspended = false;

  // Recorded and scripted input.
  bool record_active = false;
  bool replay_active = false;
  InputTraceWriter record;
  InputReplay replay;
  std::vector<AssistScriptEvent> assist_events;
  AssistScriptPlayback assist;
  DemoInput demo;

  // Last member: it runs first when the session goes, while the machine still exists.
  RunTeardown teardown;
};

// Test seam: called at fixed points of a run (none is set in the program).
struct RunProbe {
  std::function<void(RunSession&)> window_opened;  // the window and the pacer exist
  std::function<void(RunSession&)> before_pump;    // before each poll of the window's events
  std::function<void(RunSession&)> presented;      // after each presented frame
  std::function<void(RunSession&)> finished;       // the loop has ended, the machine still stands
};
void set_run_probe(const RunProbe* probe);
const RunProbe* run_probe();

// Everything up to the frame loop; false after printing the failure.
bool set_up_run(RunSession& session, int argc, const char* const* argv);
// The frame loop and shutdown; the run's exit code.
int run_frames(RunSession& session);

// The game's hooks. publish_view_geometry tells on_frame the view; update_touch_layout gives the touch
// context the headless layout of the view (a window publishes its own); touch_keys_at_vblank runs the
// touch script to the frame, takes the game's key overlay (all released under input replay or without a
// touch policy) and records the frame's key sample.
void publish_view_geometry(RunSession& s);
void update_touch_layout(RunSession& s);
void touch_keys_at_vblank(RunSession& s);
// A debug-server request for the game: false when the game has no command hook or does not take the line.
bool game_command_reply(const RunOptions& options, const std::string& line, std::string& reply);

// The on/off rule of the switches that mirror options: unset keeps the value, a first character other
// than NUL and '0' turns it on, anything else off.
void apply_env_switch(const char* name, bool& value);

}  // namespace tessarine
