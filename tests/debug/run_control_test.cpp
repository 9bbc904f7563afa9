// The core worker's run state machine over a fake core, and the observe-mode request slot.
#include "debug/run_control.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "gba/bus.h"
#include "gba/ppu.h"
#include "support/temp_folder.h"

namespace {

using namespace tessarine;

// A fake core: every `steps_per_frame` steps a new VBlank begins; a wedged core never gets one.
struct FakeCore {
  // The counters are atomic because the worker thread advances them while the test thread reads
  // them.
  std::atomic<uint64_t> steps{0};
  std::atomic<uint64_t> vblanks{0};
  std::atomic<uint64_t> frames_done{0};
  std::atomic<bool> wedged{false};
  std::atomic<int> step_delay_us{0};
  // The thread that ran the latest step, for checking that steps stay on the worker.
  std::atomic<std::thread::id> stepper{};
  uint64_t steps_per_frame = 10;

  // The hooks keep a pointer to this object, so it has to outlive the worker loop that calls them.
  void attach(CoreRunControl& c) {
    c.hooks.step = [this] {
      stepper.store(std::this_thread::get_id());
      if (step_delay_us.load()) std::this_thread::sleep_for(std::chrono::microseconds(step_delay_us.load()));
      // fetch_add returns the old count, so n is this step's own number: with ten steps per frame,
      // steps 10, 20 and 30 each begin a VBlank.
      const uint64_t n = steps.fetch_add(1) + 1;
      if (!wedged.load() && n % steps_per_frame == 0) vblanks.fetch_add(1);
    };
    c.hooks.vblank_count = [this] { return vblanks.load(); };
    c.hooks.frame_done = [this] { frames_done.fetch_add(1); };
    c.hooks.sample = [this] {
      // The program counter encodes the step count, so ten steps show up as 0x10A in the status
      // text; the other registers are fixed.
      return CoreStatusSample{static_cast<uint32_t>(0x100 + steps.load()), 0x1F, 7, vblanks.load()};
    };
  }
};

// Runs core_worker_loop on its own thread for the length of a test. The wedge limit and the hooks
// are set before the thread starts, so they are not written while the loop may be reading them.
struct Worker {
  CoreRunControl control;
  FakeCore core;
  std::thread thread;
  explicit Worker(uint64_t wedge = kCoreWedgeSteps) {
    control.wedge_steps = wedge;
    core.attach(control);
    thread = std::thread([this] { core_worker_loop(control); });
  }
  ~Worker() {
    // The quit has to come before the join, because the loop does not end by itself.
    core_quit(control);
    thread.join();
  }
  // The worker changes the state under the same mutex, so a test must not read the field directly.
  CoreRunState state() {
    std::lock_guard<std::mutex> lock(control.mutex);
    return control.state;
  }
};

TEST(CoreRunControl, StartsPausedAndStepsOneFrame) {
  Worker w;
  // Pausing a core that has not run yet succeeds at once and takes no step.
  EXPECT_TRUE(pause_core(w.control, 2000));
  EXPECT_EQ(w.core.steps.load(), 0u);
  // The call returns only when the frame is over, so the counters below can be checked without
  // waiting.
  EXPECT_TRUE(core_step_frame(w.control));
  EXPECT_EQ(w.core.vblanks.load(), 1u);
  EXPECT_EQ(w.core.steps.load(), 10u);
  EXPECT_EQ(w.core.frames_done.load(), 1u);
  EXPECT_EQ(w.state(), kCorePaused);
  EXPECT_TRUE(pause_core(w.control, 2000));
  // Parked: the state as it stands, ten steps in, one VBlank.
  const std::string status = core_status_text(w.control);
  EXPECT_EQ(status,
            "{\"ok\":true,\"run\":\"paused\",\"parked\":true,\"pc\":\"0x0000010A\",\"cpsr\":\"0x0000001F\","
            "\"frame\":7,"
            "\"vblank_starts\":1}");
}

TEST(CoreRunControl, WedgedCoreFailsTheStepAndPausesARun) {
  Worker w(1000);
  w.core.wedged = true;
  // With no VBlank in sight, the step gives up after the 1000 steps allowed by wedge_steps and
  // reports failure.
  EXPECT_FALSE(core_step_frame(w.control));
  EXPECT_EQ(w.core.steps.load(), 1000u);
  EXPECT_EQ(w.state(), kCorePaused);
  core_run(w.control);
  // core_run does not wait for the outcome, so the test polls, with a deadline that keeps a broken
  // pause from hanging it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (w.state() != kCorePaused && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_EQ(w.state(), kCorePaused);
  // The run gets a fresh allowance of 1000 steps on top of the 1000 spent by the failed step.
  EXPECT_EQ(w.core.steps.load(), 2000u);
}

TEST(CoreRunControl, RunPauseAndAStepSentWhileRunning) {
  Worker w;
  // The delay slows the worker enough for the requests below to meet a core in mid-run.
  w.core.step_delay_us = 50;
  core_run(w.control);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (w.core.vblanks.load() < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  // A step while the core runs is answered at the end of the frame in progress, and leaves it paused.
  EXPECT_TRUE(core_step_frame(w.control));
  EXPECT_EQ(w.state(), kCorePaused);
  EXPECT_TRUE(pause_core(w.control, 2000));
  const uint64_t steps = w.core.steps.load();
  // At 50 microseconds or more per step, a core still running could take up to 400 steps in this
  // time, so an unchanged count shows that it is parked.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(w.core.steps.load(), steps);
}

TEST(CoreRunControl, PauseDuringAStepLeavesTheStepRunning) {
  Worker w;
  w.core.step_delay_us = 2000;  // one frame takes about 20 ms
  std::atomic<bool> result{false};
  // core_step_frame blocks its caller, so it needs a thread of its own for the pause to arrive in
  // the middle of the frame.
  std::thread stepper([&] { result = core_step_frame(w.control); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (w.core.steps.load() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  // With a limit of 0 the call does not wait for the core to park, and its result is of no
  // interest here. The step must still own the state afterwards and finish its full ten steps.
  pause_core(w.control, 0);
  EXPECT_EQ(w.state(), kCoreStepping);
  stepper.join();
  EXPECT_TRUE(result.load());
  EXPECT_EQ(w.core.steps.load(), 10u);
  EXPECT_TRUE(pause_core(w.control, 2000));
}

TEST(CoreRunControl, InstructionStepRunsOnTheWorker) {
  Worker w;
  EXPECT_TRUE(core_step_instruction(w.control, 2000));
  EXPECT_EQ(w.core.steps.load(), 1u);
  // The caller only waits; the step itself is carried out on the worker's thread.
  EXPECT_EQ(w.core.stepper.load(), w.thread.get_id());
  core_run(w.control);
  // From a running core: parked first, then exactly one more step.
  EXPECT_TRUE(core_step_instruction(w.control, 2000));
  const uint64_t steps = w.core.steps.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(w.core.steps.load(), steps);
}

TEST(CoreRunControl, QuitReleasesAWaitingStep) {
  CoreRunControl control;
  FakeCore core;
  // A wedged core never completes the frame, so the step is still waiting when the quit arrives.
  // It must then return false; otherwise stepper.join() below would hang.
  core.wedged = true;
  core.attach(control);
  std::thread worker([&] { core_worker_loop(control); });
  std::thread stepper([&] { EXPECT_FALSE(core_step_frame(control)); });
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  core_quit(control);
  stepper.join();
  worker.join();
}

TEST(ObserverRequestSlot, ServedOncePerFrameAndRefusedWhenBusyOrClosing) {
  ObserverRequestSlot slot;
  std::atomic<int> served{0};
  // Stands in for the host's savestate code. Kind 1 succeeds, kind 0 fails, and the path "bad"
  // fails with a message, so the requester's result shows what came back through the slot.
  const auto execute = [&](uint8_t kind, const std::string& path, std::string& error) {
    ++served;
    if (path == "bad") {
      error = "no such file";
      return false;
    }
    return kind == 1;
  };
  std::string error;
  bool ok = false;
  // Posting blocks until the request is served or refused, hence the separate thread.
  std::thread requester([&] { ok = post_observer_request(slot, 1, "a.state", error); });
  // A second requester while the first waits.
  for (;;) {
    {
      // Serving before the request is in the slot would do nothing and leave the requester
      // waiting, so the test first watches for pending under the slot's mutex.
      std::lock_guard<std::mutex> lock(slot.mutex);
      if (slot.pending) break;
    }
    std::this_thread::yield();
  }
  std::string second_error;
  // The slot holds one request and has no queue: the second caller is turned away at once, and the
  // first request stays in place.
  EXPECT_FALSE(post_observer_request(slot, 0, "b.state", second_error));
  EXPECT_EQ(second_error, "another request pending");
  serve_observer_request(slot, execute);
  requester.join();
  EXPECT_TRUE(ok);
  EXPECT_EQ(served.load(), 1);
  serve_observer_request(slot, execute);  // nothing pending
  EXPECT_EQ(served.load(), 1);

  // The slot is free again after the first request, and this time both the failure and its message
  // must reach the requester.
  std::thread failing([&] { ok = post_observer_request(slot, 0, "bad", error); });
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(slot.mutex);
      if (slot.pending) break;
    }
    std::this_thread::yield();
  }
  serve_observer_request(slot, execute);
  failing.join();
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, "no such file");

  // Shutdown while a request waits.
  std::thread waiting([&] { ok = post_observer_request(slot, 1, "c.state", error); });
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(slot.mutex);
      if (slot.pending) break;
    }
    std::this_thread::yield();
  }
  {
    // The flag is set under the mutex the requester waits with, so the wake-up cannot fall between
    // its check of the flag and its sleep.
    std::lock_guard<std::mutex> lock(slot.mutex);
    slot.shutting_down = true;
    slot.wake.notify_all();
  }
  waiting.join();
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, "shutting down");
  // The flag stays set, so a request posted after the shutdown is refused instead of waiting for a
  // host that will not come.
  EXPECT_FALSE(post_observer_request(slot, 1, "d.state", error));
  EXPECT_EQ(error, "shutting down");
}

// The host pump of a window's loop: serves the slot once per "frame" on a thread of its own, which stands
// for the main thread that runs the guest.
struct HostPump {
  // Held by reference: the slot must outlive the pump.
  ObserverRequestSlot& slot;
  std::atomic<bool> stop{false};
  // Counts only requests of kind kObserverTask; other kinds are served without being counted.
  std::atomic<int> tasks{0};
  std::thread thread;
  explicit HostPump(ObserverRequestSlot& s) : slot(s) {
    thread = std::thread([this] {
      while (!stop.load()) {
        // Only the request counted is served: one posted after the look waits for the next frame.
        bool pending = false;
        {
          std::lock_guard<std::mutex> lock(slot.mutex);
          pending = slot.pending != nullptr;
          if (pending && slot.pending->kind == kObserverTask) ++tasks;
        }
        // The callback does no work and reports success, and it is called with the slot's mutex
        // released.
        if (pending) serve_observer_request(slot, [](uint8_t, const std::string&, std::string&) { return true; });
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  ~HostPump() {
    // The thread looks at the flag once per pass, so it must be set before the join.
    stop = true;
    thread.join();
  }
};

TEST(ObserveServer, StartsAndStopsWithoutAWindow) {
  ObserverRequestSlot slot;
  PublishedFrame frame;
  DebugHandlers base;
  // Only the status is wired, so the replies below show which commands the observe handlers supply
  // themselves.
  base.status = [] { return observe_status_text(0x08000000, 5, 6); };
  const DebugHandlers handlers = observe_debug_handlers(base, slot, frame);
  std::string reply;
  bool quit = false;
  {
    // The pump lives only in this block; the save request further down needs a slot that nobody
    // serves.
    HostPump pump(slot);
    handle_debug_command(handlers, "{\"cmd\":\"step\"}", reply, quit);
    EXPECT_EQ(reply, "{\"ok\":false,\"error\":\"step callback not wired\"}");
    // Pause is answered with the plain status and parked stays false: the window keeps running.
    // Like the refused step, it needs no task on the host.
    handle_debug_command(handlers, "{\"cmd\":\"pause\"}", reply, quit);
    EXPECT_EQ(reply,
              "{\"ok\":true,\"run\":\"windowed\",\"parked\":false,\"pc\":\"0x08000000\",\"frame\":5,\"vblank_"
              "starts\":6}");
    EXPECT_EQ(pump.tasks.load(), 0);
    // Commands that read the machine wait for the host pump.
    handle_debug_command(handlers, "{\"cmd\":\"screenshot\"}", reply, quit);
    EXPECT_EQ(reply, "{\"ok\":false,\"error\":\"no frame published yet\"}");
    const uint8_t pixel[3] = {9, 8, 7};
    // One pixel of three bytes, 9, 8 and 7, comes back as the hex text 090807.
    publish_frame(frame, pixel, 1, 1);
    handle_debug_command(handlers, "{\"cmd\":\"screenshot\"}", reply, quit);
    EXPECT_EQ(reply, "{\"ok\":true,\"w\":1,\"h\":1,\"data\":\"090807\"}");
    handle_debug_command(handlers, "{\"cmd\":\"frame\"}", reply, quit);
    EXPECT_EQ(reply, "{\"ok\":true,\"frame\":0}");
    // Two screenshots and one frame command; the screenshot that found no frame counts as well.
    EXPECT_EQ(pump.tasks.load(), 3);
  }

  // A save request waits for the host pump; stopping the server fails it with "shutting down".
  std::unique_ptr<ObserveServer> server = start_observe_server(0, handlers, &slot);
  std::string error;
  bool ok = true;
  // With the pump gone, this request stays pending until the server is stopped.
  std::thread requester([&] { ok = handlers.save_state("x.state", error); });
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(slot.mutex);
      if (slot.pending) break;
    }
    std::this_thread::yield();
  }
  stop_observe_server(server);
  requester.join();
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, "shutting down");
  // Stopping also empties the caller's pointer.
  EXPECT_EQ(server, nullptr);
  // With the slot closed, a command that reads the machine gets an error instead of waiting for a
  // pump.
  handle_debug_command(handlers, "{\"cmd\":\"registers\"}", reply, quit);
  EXPECT_EQ(reply, "{\"ok\":false,\"error\":\"core unavailable\"}");
}

TEST(CoreRunControl, TasksRunOnTheWorkerAndKeepTheRunState) {
  Worker w;
  // A plain variable is enough because core_run_task returns only after the task has run on the
  // worker.
  std::thread::id ran_on;
  const std::function<void()> task = [&] { ran_on = std::this_thread::get_id(); };
  // Parked: at once, and the core stays paused.
  EXPECT_TRUE(core_run_task(w.control, task));
  EXPECT_EQ(ran_on, w.thread.get_id());
  EXPECT_EQ(w.core.steps.load(), 0u);
  EXPECT_EQ(w.state(), kCorePaused);
  // Running: between two frames, and the core runs on.
  w.core.step_delay_us = 100;
  core_run(w.control);
  // Cleared so that the id left by the parked task cannot satisfy the next check.
  ran_on = {};
  uint64_t steps_at_task = 0;
  EXPECT_TRUE(core_run_task(w.control, [&] {
    ran_on = std::this_thread::get_id();
    steps_at_task = w.core.steps.load();
  }));
  EXPECT_EQ(ran_on, w.thread.get_id());
  // A multiple of ten means that the task ran on a frame boundary and did not cut into a frame.
  EXPECT_EQ(steps_at_task % w.core.steps_per_frame, 0u);
  EXPECT_EQ(w.state(), kCoreRunning);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Twenty more steps are two whole frames, which shows that the core really goes on and does not
  // merely report that it is running.
  while (w.core.steps.load() < steps_at_task + 20 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  EXPECT_GE(w.core.steps.load(), steps_at_task + 20);
  // Gone: refused.
  core_quit(w.control);
  // Worker's destructor calls core_quit again when the test ends, so quitting twice has to work.
  EXPECT_FALSE(core_run_task(w.control, task));
}

// A running guest as the debug server sees it: every step writes the registers, every memory, the I/O
// block and the sound ring, and reads the keys. Only the worker calls it.
struct BusyCore {
  std::unique_ptr<gba::GbaBus> bus = std::make_unique<gba::GbaBus>();
  std::unique_ptr<gba::GbaPpu> ppu = std::make_unique<gba::GbaPpu>();
  GbaCpuState cpu{};
  // These counters are plain, not atomic, so that an access from another thread while the core
  // runs is a data race ThreadSanitizer can report.
  uint64_t steps = 0, cycles = 0, frame = 0, vblanks = 0;
  uint32_t last_cycles = 0;
  uint16_t keys_seen = 0;

  void step() {
    ++steps;
    cycles += 64;
    last_cycles = 64;
    cpu.R[0] = static_cast<uint32_t>(steps);
    cpu.R[15] += 4;
    // The remainder keeps the index inside each memory, and successive steps touch successive
    // bytes, so a reader of any region can collide with a write.
    bus->iwram[steps % gba::kIwramSize] ^= 1;
    bus->ewram[steps % gba::kEwramSize] ^= 1;
    bus->vram[steps % gba::kVramSize] ^= 1;
    bus->palette[steps % gba::kPaletteSize] ^= 1;
    bus->oam[steps % gba::kOamSize] ^= 1;
    bus->io.set_reg16(0x06, static_cast<uint16_t>(steps % 228));
    bus->apu.apu_advance(64);
    // Keeps the keys as the guest last saw them, which can differ from key_state once the core is
    // parked.
    keys_seen = bus->io.key_state;
    // A frame lasts 50 steps, and both counters move together.
    if (steps % 50 == 0) frame = ++vblanks;
  }
};

// Every command of the protocol against a core that runs between them: the ones that read or write the
// machine run on the worker (so ThreadSanitizer sees no race), the run state goes on as the client left
// it, and every reply is ok.
TEST(DebugServerCore, CommandsReachARunningCoreOnlyOnItsThread) {
  BusyCore core;
  CoreRunControl control;
  control.hooks.step = [&] { core.step(); };
  // The hooks read the core's plain fields, which is sound only because the run control calls them
  // on the worker.
  control.hooks.vblank_count = [&] { return core.vblanks; };
  control.hooks.sample = [&] {
    return CoreStatusSample{core.cpu.R[15], core.cpu.cpsr, core.frame, core.vblanks};
  };
  std::thread worker([&] { core_worker_loop(control); });
  const std::thread::id worker_id = worker.get_id();

  std::atomic<int> tasks{0};
  // Only ever changed to false, so one task on a wrong thread is remembered to the end of the
  // test.
  std::atomic<bool> all_on_worker{true};
  DebugHandlers h;
  h.cpu = &core.cpu;
  h.bus = core.bus.get();
  h.ppu = core.ppu.get();
  // The stepping handlers go through the run control directly, not through with_core, so they do
  // not add to the task count themselves.
  h.step_frame = [&] { return core_step_frame(control); };
  h.step = [&] { return core_step_instruction(control, 2000); };
  h.trace_tail = [](RuntimeTraceEntry*, uint32_t) { return 0u; };
  h.save_fingerprints = [&](const std::string&) { return static_cast<uint32_t>(core.steps); };
  h.coverage_json = [&] { return "{\"ok\":true,\"steps\":" + std::to_string(core.steps) + "}"; };
  // The handlers receive raw pointers into the running core, so a command may follow them only
  // inside a with_core task.
  h.steps = &core.steps;
  h.cycles_elapsed = &core.cycles;
  h.last_step_cycles = &core.last_cycles;
  h.frame = &core.frame;
  h.run = [&] { core_run(control); };
  h.pause = [&] { pause_core(control, 2000); };
  h.status = [&] { return core_status_text(control); };
  // Each piece of work that touches the machine passes through here, where its thread is checked
  // and it is counted before it runs.
  h.with_core = [&](const std::function<void()>& task) {
    return core_run_task(control, [&] {
      if (std::this_thread::get_id() != worker_id) all_on_worker = false;
      ++tasks;
      task();
    });
  };
  test_support::TempFolder folder("tessarine-core-commands");
  h.request_folder = folder.path().string();

  // Each of these must take exactly one worker task, whether it reads or writes the machine.
  const char* inspections[] = {
      "{\"cmd\":\"frame\"}",
      "{\"cmd\":\"registers\"}",
      "{\"cmd\":\"counters\"}",
      "{\"cmd\":\"misses\"}",
      "{\"cmd\":\"fp_save\",\"path\":\"a.fp\"}",
      "{\"cmd\":\"read_oam\",\"addr\":0,\"len\":1024}",
      "{\"cmd\":\"read_pal\",\"addr\":0,\"len\":1024}",
      "{\"cmd\":\"read_vram\",\"addr\":0,\"len\":4096}",
      "{\"cmd\":\"read_iwram\",\"addr\":0,\"len\":4096}",
      "{\"cmd\":\"read_ewram\",\"addr\":0,\"len\":4096}",
      "{\"cmd\":\"read_io\",\"addr\":0,\"len\":1024}",
      "{\"cmd\":\"matrix_state\"}",
      "{\"cmd\":\"m4a_dump\"}",
      "{\"cmd\":\"m4a_detect\"}",
      "{\"cmd\":\"set_keyinput\",\"value\":1022}",
      "{\"cmd\":\"set_break_pc\",\"value\":0}",
      "{\"cmd\":\"symbol\",\"addr\":0}",
      "{\"cmd\":\"ppu_state\"}",
      "{\"cmd\":\"screenshot\"}",
      "{\"cmd\":\"audio_samples\",\"max\":64}",
      "{\"cmd\":\"audio_cap\",\"count\":64}",
      "{\"cmd\":\"audio_state\"}",
      "{\"cmd\":\"audio_trace\"}",
      "{\"cmd\":\"runtime_trace\"}",
      "{\"cmd\":\"cyc_anchor\",\"pc\":0}",
      "{\"cmd\":\"irq_cap\"}",
      "{\"cmd\":\"mmio_cap\"}",
      "{\"cmd\":\"state_hash\"}",
  };
  // Commands that drive the core; their replies read it through the worker as well.
  const char* driving[] = {
      "{\"cmd\":\"step\"}",
      "{\"cmd\":\"step_inst\"}",
      "{\"cmd\":\"run_frames\",\"n\":2,\"keyinput\":1023}",
  };
  // Hands the line to the command handler without a socket, checks that the reply begins with ok,
  // and returns it for closer checks.
  const auto answer = [&](const char* line) {
    std::string reply;
    bool quit = false;
    handle_debug_command(h, line, reply, quit);
    EXPECT_EQ(reply.rfind("{\"ok\":true", 0), 0u) << line << " -> " << reply.substr(0, 120);
    return reply;
  };
  // The server's own commands are answered on its thread: the worker gets no task, running or parked.
  const char* own[] = {"{\"cmd\":\"ping\"}",
                       "{\"cmd\":\"run_status\"}",
                       "{\"cmd\":\"continue\"}",
                       "{\"cmd\":\"ping\"}",
                       "ping",
                       "{\"cmd\":\"run_status\"}",
                       "{\"cmd\":\"pause\"}",
                       "ping"};
  // The list itself sends continue and pause, so ping and run_status are tried both on a parked
  // and on a running core.
  for (const char* line : own) {
    const int before = tasks.load();
    answer(line);
    EXPECT_EQ(tasks.load(), before) << line;
  }
  for (int round = 0; round < 3; ++round) {
    for (const char* line : inspections) {
      // Sent before each command so that it meets a running core, whatever the previous one left
      // behind.
      answer("{\"cmd\":\"continue\"}");
      const int before = tasks.load();
      answer(line);
      // One task per command means that the reply describes a single moment; with two, the core
      // could step in between.
      EXPECT_EQ(tasks.load(), before + 1) << line;
      // The command leaves the run as it was.
      EXPECT_NE(answer("{\"cmd\":\"run_status\"}").find("\"run\":\"running\""), std::string::npos) << line;
    }
    for (const char* line : driving) {
      answer("{\"cmd\":\"continue\"}");
      const int before = tasks.load();
      answer(line);
      // No exact count here: a driving command may need more than one task.
      EXPECT_GT(tasks.load(), before) << line;
    }
    answer("{\"cmd\":\"pause\"}");
    // The same commands once more against a parked core, which must answer them without being run.
    for (const char* line : inspections) answer(line);
  }
  EXPECT_TRUE(all_on_worker.load());
  core_quit(control);
  worker.join();
  // The worker has been joined, so the core can be read from this thread. The last frames ran with
  // 1023 from run_frames; the set_keyinput sent afterwards to the parked core changed key_state to
  // 1022, but no step followed to read it.
  EXPECT_EQ(core.keys_seen, 0x3FF);  // from run_frames, the last to run frames
  EXPECT_EQ(core.bus->io.key_state, 1022);
}

}  // namespace
