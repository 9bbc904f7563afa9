// The state of one run inside run_game: the configuration, the images and the guest machine, shared by
// set-up and the frame loop.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "driver/run_config.h"
#include "driver/run_options.h"
#include "gba/bios.h"
#include "gba/bus.h"
#include "gba/cart_header.h"
#include "gba/ppu.h"
#include "gba/save_file.h"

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
  // Last member: it runs first when the session goes, while the machine still exists.
  RunTeardown teardown;
};

// Everything up to the frame loop; false after printing the failure.
bool set_up_run(RunSession& session, int argc, const char* const* argv);
// The frame loop and shutdown; the run's exit code.
int run_frames(RunSession& session);

// The on/off rule of the switches that mirror options: unset keeps the value, a first character other
// than NUL and '0' turns it on, anything else off.
void apply_env_switch(const char* name, bool& value);

}  // namespace tessarine
