/*
 * Runs the debug server in two arrangements. In TCP mode the calling thread serves the client
 * while a worker runs the guest, and the handlers reach the machine through a run control that can
 * park the worker. In observe mode the main thread keeps the guest; the server's requests go into
 * a slot that serve_observe_mode works off, and status and frames are copied out for it. The
 * handlers refer to locals of run_tcp_mode or to s_observe, so in both cases the server has to end
 * before that storage goes.
 */
#include "driver/tcp_mode.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "debug/debug_server.h"
#include "debug/ring_dumps.h"
#include "debug/run_control.h"
#include "debug/session_diag.h"
#include "debug/touch_commands.h"
#include "driver/core_step.h"
#include "driver/run_session.h"
#include "driver/snapshot/core_snapshot.h"
#include "gba/save_file.h"
#include "heal/coverage_report.h"
#include "host/touch_context.h"
#include "platform/thread.h"
#include "runtime/clock.h"
#include "runtime/cpu_state.h"
#include "runtime/trace.h"

namespace tessarine {

namespace {

constexpr int kParkTimeoutMs = 2000;
constexpr char kNotParked[] = "core not parked (running/wedged) \xE2\x80\x94 pause first";

// The external command handler of both modes: the touch and key-synthesis commands, then the game's, which
// may read the guest machine and so runs through `on_core` where the machine holds still.
bool external_command(const RunOptions& options, const std::string& line, std::string& reply,
                      const std::function<bool(const std::function<void()>&)>& on_core) {
  // Touch commands are tried first and answered on the calling thread, without holding the guest
  // still.
  if (handle_touch_command(line, reply)) return true;
  if (!options.game_command) return false;
  bool handled = false;
  // on_core has to finish the task before it returns, because the task writes handled and reply by
  // reference. When it reports failure the command counts as not handled, whatever the task did.
  return on_core([&] { handled = game_command_reply(options, line, reply); }) && handled;
}

}  // namespace

void write_run_exit_files(RunSession& s) {
  write_session_diagnostics(SessionDiagnosticsHooks{}, "exit", s.ppu.frame_counter);
  write_exit_dumps(s.options.title, s.bus);
}

namespace {

struct ObserveMode {
  ObserverRequestSlot slot;
  PublishedFrame frame;
  std::unique_ptr<ObserveServer> server;
  // The status the main thread publishes at each host pump: the server thread never reads the guest state
  // the running core writes.
  std::mutex status_mutex;
  CoreStatusSample status;
};

// Null while observe mode is off, which the public functions below test first.
// publish_observe_status does not test it, so its callers must have done so.
std::unique_ptr<ObserveMode> s_observe;

// The guest state the status reports, taken on the main thread.
void publish_observe_status(RunSession& s) {
  CoreStatusSample sample;
  sample.pc = g_cpu.R[15];
  sample.cpsr = g_cpu.cpsr;
  sample.frame = s.ppu.frame_counter;
  sample.vblanks = vblank_starts;
  // The sample is filled before the lock is taken, so a status query waits for one copy at most.
  std::lock_guard<std::mutex> lock(s_observe->status_mutex);
  s_observe->status = sample;
}

}  // namespace

int run_tcp_mode(RunSession& s) {
  s.counters.frame = s.ppu.frame_counter;
  update_touch_layout(s);
  WramTrace wram;
  wram_trace_init(wram, s.bus);

  // The handlers get the addresses of these two locals. That holds because the server has ended
  // and the worker is joined before this function returns.
  uint64_t halt_steps = 0;
  uint32_t last_step_cycles = 0;
  CoreRunControl control;
  control.hooks.step = [&] {
    // Read before the step, so that a step counts as halted by the state it started in, even if it
    // wakes the CPU.
    const bool halted = s.bus.io.halt_requested;
    const uint64_t cycles = core_step(s.bus);
    s.counters.last_step_cycles = cycles;
    // Clamped rather than cut: 0x100000005 cycles would become 5 in a plain cast, but are reported
    // as 0xFFFFFFFF. The counter in the session keeps the full 64 bits.
    last_step_cycles = static_cast<uint32_t>(std::min<uint64_t>(cycles, UINT32_MAX));
    if (halted) {
      ++halt_steps;
      s.counters.halt_cycles += cycles;
    }
    ++s.counters.steps;
    s.counters.frame = s.ppu.frame_counter;
  };
  control.hooks.vblank_count = [] { return vblank_starts; };
  control.hooks.frame_done = [&] {
    wram_trace_frame(wram);
    // With a touch policy the VBlank hook records the frame's keys.
    if (!s.options.touch_provider) touch_keys_at_vblank(s);
  };
  control.hooks.sample = [&] {
    return CoreStatusSample{g_cpu.R[15], g_cpu.cpsr, s.ppu.frame_counter, vblank_starts};
  };

  DebugHandlers h;
  h.cpu = &g_cpu;
  h.bus = &s.bus;
  h.ppu = &s.ppu;
  h.step_frame = [&] { return core_step_frame(control); };
  h.step = [&] { return core_step_instruction(control, kParkTimeoutMs); };
  h.save_state = [&](const std::string& path, std::string& error) {
    // A snapshot needs a guest that holds still, so save and load first park the worker and give
    // up with kNotParked after the timeout. Neither handler sets the core running again
    // afterwards.
    if (!pause_core(control, kParkTimeoutMs)) {
      error = kNotParked;
      return false;
    }
    return save_state_from_core(s, path, &error);
  };
  h.load_state = [&](const std::string& path, std::string& error) {
    if (!pause_core(control, kParkTimeoutMs)) {
      error = kNotParked;
      return false;
    }
    return load_state_into_core(s, path, &error);
  };
  h.save_fingerprints = [](const std::string& path) { return write_insn_fp_file(path.c_str()); };
  h.trace_tail = [](RuntimeTraceEntry* out, uint32_t n) { return runtime_trace_tail(out, n); };
  h.irq_entries = &g_runtime_irq_entries;
  h.swi_entries = &g_runtime_swi_entries;
  h.vblank_irqs_raised = &g_runtime_vblank_irqs_raised;
  // From here on the server gets pointers to live counters, not copies, so a query shows the value
  // at that moment.
  h.halt_steps = &halt_steps;
  h.steps = &s.counters.steps;
  h.cycles_elapsed = &g_runtime_cycles;
  h.last_step_cycles = &last_step_cycles;
  h.frame = &s.counters.frame;
  h.coverage_json = [] { return write_coverage_json(); };
  h.run = [&] { core_run(control); };
  h.pause = [&] { pause_core(control, kParkTimeoutMs); };
  h.status = [&] { return core_status_text(control); };
  h.with_core = [&](const std::function<void()>& task) { return core_run_task(control, task); };
  h.command = [&s, &control](const std::string& line, std::string& reply) {
    return external_command(s.options, line, reply, [&control](const std::function<void()>& task) {
      return core_run_task(control, task);
    });
  };
  h.request_folder = s.config.debug_folder;

  // The server keeps this thread; the guest runs on a worker with a large stack of its own (translated
  // routines nest deeply on it). When the server ends, the worker is told to quit.
  std::string error;
  platform::StackThread* worker = platform::start_on_large_stack(
      platform::kMainStackBytes, [&control] { core_worker_loop(control); }, &error);
  // Without a worker there is nothing to serve: the run ends with exit code 1, and neither the
  // save flush nor the exit files are reached.
  if (!worker) {
    std::fprintf(stderr, "[tessarine:runtime] %s\n", error.c_str());
    s.teardown.run();
    return 1;
  }
  DebugServerState state;
  debug_server_state_init(state);
  const bool served = tcp_debug_server(state, s.config.tcp_port, h);
  // The quit request must come before the join, which would otherwise wait for a loop that nobody
  // has told to end. After the join no worker changes the machine, so the flush and the exit dumps
  // see its final state.
  core_quit(control);
  platform::join_stack_thread(worker);

  error.clear();
  const bool flushed = gba::flush_save(s.bus, s.save_options, &error);
  if (!flushed) std::fprintf(stderr, "[tessarine:runtime] save flush failed: %s\n", error.c_str());
  write_run_exit_files(s);
  s.teardown.run();
  // A failed flush does not skip the exit files or the teardown; it shows up here, since 0 needs
  // both a served session and a written save.
  return served && flushed ? 0 : 1;
}

void start_observe_mode(RunSession& s) {
  // A port of 0 or below leaves the mode off, and a second call while it is on changes nothing.
  if (s.config.tcp_observe_port <= 0 || s_observe) return;
  s_observe = std::make_unique<ObserveMode>();
  DebugHandlers base;
  base.cpu = &g_cpu;
  base.bus = &s.bus;
  base.ppu = &s.ppu;
  base.trace_tail = [](RuntimeTraceEntry* out, uint32_t n) { return runtime_trace_tail(out, n); };
  base.coverage_json = [] { return write_coverage_json(); };
  base.command = [&s](const std::string& line, std::string& reply) {
    return external_command(s.options, line, reply, [](const std::function<void()>& task) {
      return post_observer_task(s_observe->slot, task);
    });
  };
  base.status = [] {
    CoreStatusSample sample;
    {
      std::lock_guard<std::mutex> lock(s_observe->status_mutex);
      sample = s_observe->status;
    }
    return observe_status_text(sample.pc, sample.frame, sample.vblanks);
  };
  base.request_folder = s.config.debug_folder;
  // Published once before the server starts, so that an early status query finds the real machine
  // instead of an empty sample.
  publish_observe_status(s);
  const DebugHandlers handlers = observe_debug_handlers(base, s_observe->slot, s_observe->frame);
  // The server keeps the address of the slot, which stays put because ObserveMode lives on the
  // heap until stop_observe_mode.
  s_observe->server = start_observe_server(s.config.tcp_observe_port, handlers, &s_observe->slot);
  s.teardown.add([] { stop_observe_mode(); });
  std::fprintf(
      stderr,
      "[tessarine:runtime] windowed observe TCP on 127.0.0.1:%d (reads, touch_*, game commands, queued "
      "savestates; no step)\n",
      s.config.tcp_observe_port);
}

void serve_observe_mode(RunSession& s) {
  if (!s_observe) return;
  publish_observe_status(s);
  // A load replaces the machine under the running guest routines, so inside guest code it waits until
  // they have unwound; a save runs at once.
  if (s.in_present_in_place) {
    // The lock covers only this look at the request and is released before serve_observer_request
    // gets the slot. A deferred load stays pending in the slot; the flag makes
    // present_in_place_frame return true, and a later call outside guest code serves the load.
    std::lock_guard<std::mutex> lock(s_observe->slot.mutex);
    const ObserverRequest* request = s_observe->slot.pending;
    if (request && !request->done && request->kind == 0) {
      s.deferred_loads.observer = true;
      return;
    }
  }
  serve_observer_request(s_observe->slot, [&s](uint8_t kind, const std::string& path, std::string& error) {
    return kind == 1 ? save_state_from_core(s, path, &error) : load_state_into_core(s, path, &error);
  });
}

void publish_observe_frame(const uint8_t* rgb, uint32_t width, uint32_t height) {
  if (s_observe) publish_frame(s_observe->frame, rgb, width, height);
}

void stop_observe_mode() {
  if (!s_observe) return;
  // The server goes first, because its handlers use the slot, the frame and the status inside the
  // object freed next.
  stop_observe_server(s_observe->server);
  s_observe.reset();
}

}  // namespace tessarine
