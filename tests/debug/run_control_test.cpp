// The core worker's run state machine over a fake core, and the observe-mode request slot.
#include "debug/run_control.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace tessarine;

// A fake core: every `steps_per_frame` steps a new VBlank begins; a wedged core never gets one.
struct FakeCore {
  std::atomic<uint64_t> steps{0};
  std::atomic<uint64_t> vblanks{0};
  std::atomic<uint64_t> frames_done{0};
  std::atomic<bool> wedged{false};
  std::atomic<int> step_delay_us{0};
  std::atomic<std::thread::id> stepper{};
  uint64_t steps_per_frame = 10;

  void attach(CoreRunControl& c) {
    c.hooks.step = [this] {
      stepper.store(std::this_thread::get_id());
      if (step_delay_us.load()) std::this_thread::sleep_for(std::chrono::microseconds(step_delay_us.load()));
      const uint64_t n = steps.fetch_add(1) + 1;
      if (!wedged.load() && n % steps_per_frame == 0) vblanks.fetch_add(1);
    };
    c.hooks.vblank_count = [this] { return vblanks.load(); };
    c.hooks.frame_done = [this] { frames_done.fetch_add(1); };
    c.hooks.sample = [this] {
      return CoreStatusSample{static_cast<uint32_t>(0x100 + steps.load()), 0x1F, 7, vblanks.load()};
    };
  }
};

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
    core_quit(control);
    thread.join();
  }
  CoreRunState state() {
    std::lock_guard<std::mutex> lock(control.mutex);
    return control.state;
  }
};

TEST(CoreRunControl, StartsPausedAndStepsOneFrame) {
  Worker w;
  EXPECT_TRUE(pause_core(w.control, 2000));
  EXPECT_EQ(w.core.steps.load(), 0u);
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
  EXPECT_FALSE(core_step_frame(w.control));
  EXPECT_EQ(w.core.steps.load(), 1000u);
  EXPECT_EQ(w.state(), kCorePaused);
  core_run(w.control);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (w.state() != kCorePaused && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_EQ(w.state(), kCorePaused);
  EXPECT_EQ(w.core.steps.load(), 2000u);
}

TEST(CoreRunControl, RunPauseAndAStepSentWhileRunning) {
  Worker w;
  w.core.step_delay_us = 50;
  core_run(w.control);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (w.core.vblanks.load() < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  // A step while the core runs is answered at the end of the frame in progress, and leaves it paused.
  EXPECT_TRUE(core_step_frame(w.control));
  EXPECT_EQ(w.state(), kCorePaused);
  EXPECT_TRUE(pause_core(w.control, 2000));
  const uint64_t steps = w.core.steps.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(w.core.steps.load(), steps);
}

TEST(CoreRunControl, PauseDuringAStepLeavesTheStepRunning) {
  Worker w;
  w.core.step_delay_us = 2000;  // one frame takes about 20 ms
  std::atomic<bool> result{false};
  std::thread stepper([&] { result = core_step_frame(w.control); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (w.core.steps.load() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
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
  std::thread requester([&] { ok = post_observer_request(slot, 1, "a.state", error); });
  // A second requester while the first waits.
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(slot.mutex);
      if (slot.pending) break;
    }
    std::this_thread::yield();
  }
  std::string second_error;
  EXPECT_FALSE(post_observer_request(slot, 0, "b.state", second_error));
  EXPECT_EQ(second_error, "another request pending");
  serve_observer_request(slot, execute);
  requester.join();
  EXPECT_TRUE(ok);
  EXPECT_EQ(served.load(), 1);
  serve_observer_request(slot, execute);  // nothing pending
  EXPECT_EQ(served.load(), 1);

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
    std::lock_guard<std::mutex> lock(slot.mutex);
    slot.shutting_down = true;
    slot.wake.notify_all();
  }
  waiting.join();
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, "shutting down");
  EXPECT_FALSE(post_observer_request(slot, 1, "d.state", error));
  EXPECT_EQ(error, "shutting down");
}

TEST(ObserveServer, StartsAndStopsWithoutAWindow) {
  ObserverRequestSlot slot;
  PublishedFrame frame;
  DebugHandlers base;
  base.status = [] { return observe_status_text(0x08000000, 5, 6); };
  const DebugHandlers handlers = observe_debug_handlers(base, slot, frame);
  std::string reply;
  bool quit = false;
  handle_debug_command(handlers, "{\"cmd\":\"step\"}", reply, quit);
  EXPECT_EQ(reply, "{\"ok\":false,\"error\":\"step callback not wired\"}");
  handle_debug_command(handlers, "{\"cmd\":\"pause\"}", reply, quit);
  EXPECT_EQ(reply,
            "{\"ok\":true,\"run\":\"windowed\",\"parked\":false,\"pc\":\"0x08000000\",\"frame\":5,\"vblank_"
            "starts\":6}");
  handle_debug_command(handlers, "{\"cmd\":\"screenshot\"}", reply, quit);
  EXPECT_EQ(reply, "{\"ok\":false,\"error\":\"no frame published yet\"}");
  const uint8_t pixel[3] = {9, 8, 7};
  publish_frame(frame, pixel, 1, 1);
  handle_debug_command(handlers, "{\"cmd\":\"screenshot\"}", reply, quit);
  EXPECT_EQ(reply, "{\"ok\":true,\"w\":1,\"h\":1,\"data\":\"090807\"}");

  // A save request waits for the host pump; stopping the server fails it with "shutting down".
  std::unique_ptr<ObserveServer> server = start_observe_server(0, handlers, &slot);
  std::string error;
  bool ok = true;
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
  EXPECT_EQ(server, nullptr);
}

}  // namespace
