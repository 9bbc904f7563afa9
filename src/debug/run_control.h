// Run control behind the debug server's callbacks: the core worker of TCP mode with its run state, and
// the request slot and published frame through which the observe server beside a window reaches the
// main thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "debug/debug_server.h"

namespace tessarine {

enum CoreRunState : int32_t { kCorePaused = 0, kCoreRunning = 1, kCoreStepping = 2, kCoreQuit = 3 };

inline constexpr uint64_t kCoreWedgeSteps = 2000000;

// What the status reports of the core; the worker takes it, since only the worker may read the guest state
// while the core runs.
struct CoreStatusSample {
  uint32_t pc = 0;
  uint32_t cpsr = 0;
  uint64_t frame = 0;
  uint64_t vblanks = 0;
};

// What the worker runs: one core step, the count of VBlank starts that marks a finished frame, the work
// done after each finished frame (the work-RAM trace), and the status sample.
struct CoreStepHooks {
  std::function<void()> step;
  std::function<uint64_t()> vblank_count;
  std::function<void()> frame_done;
  std::function<CoreStatusSample()> sample;
};

// Work that needs the guest machine, handed to the worker (on the requester's stack while it waits).
struct CoreTask {
  const std::function<void()>* run = nullptr;
  bool running = false;
  bool done = false;
};

struct CoreRunControl {
  std::mutex mutex;
  std::condition_variable wake;
  CoreRunState state = kCorePaused;
  bool parked = true;  // the worker waits in the paused state
  bool step_done = false;
  bool step_result = true;
  // Served by the worker while paused, and between frames while it runs.
  CoreTask* task = nullptr;
  CoreStepHooks hooks;
  uint64_t wedge_steps = kCoreWedgeSteps;
  // Taken by the worker under the lock after each frame; a parked worker touches no guest state, so the
  // status then reads the state itself.
  CoreStatusSample published;
};

// The worker thread body; returns at quit.
void core_worker_loop(CoreRunControl& control);
// A running core is asked to pause; true once the worker is parked (waits at most timeout_ms).
bool pause_core(CoreRunControl& control, int timeout_ms);
// One VBlank-to-VBlank frame; false for a wedged core (or a quit). The core is paused afterwards.
bool core_step_frame(CoreRunControl& control);
// One core step on the worker, after parking it; false when it could not be parked.
bool core_step_instruction(CoreRunControl& control, int timeout_ms);
// Runs `task` on the worker: at once while it is paused, else when the frame in progress ends. The run
// state stays as it was. False when the worker quit before running it.
bool core_run_task(CoreRunControl& control, const std::function<void()>& task);
void core_run(CoreRunControl& control);
void core_quit(CoreRunControl& control);
// The TCP-mode status text, read under the lock: the guest state itself while the worker is parked, else
// the sample it published last.
std::string core_status_text(CoreRunControl& control);
std::string observe_status_text(uint32_t pc, uint64_t frame, uint64_t vblanks);

// Observe mode: savestate requests wait here until the host pump serves them on the main thread.
inline constexpr uint8_t kObserverLoad = 0;
inline constexpr uint8_t kObserverSave = 1;
inline constexpr uint8_t kObserverTask = 2;

struct ObserverRequest {
  uint8_t kind = kObserverLoad;
  std::string path;
  const std::function<void()>* task = nullptr;  // kObserverTask
  bool done = false;
  bool ok = false;
  std::string error;
};

struct ObserverRequestSlot {
  std::mutex mutex;
  std::condition_variable wake;
  bool shutting_down = false;
  ObserverRequest* pending = nullptr;
};

bool post_observer_request(ObserverRequestSlot& slot, uint8_t kind, const std::string& path,
                           std::string& error);
// A debug command's work on the main thread, which runs the guest; false when the slot is shutting down or
// busy.
bool post_observer_task(ObserverRequestSlot& slot, const std::function<void()>& task);
// Host pump, once per frame: runs a pending request (a savestate with `execute`, a task by itself) and
// wakes its requester.
void serve_observer_request(
    ObserverRequestSlot& slot,
    const std::function<bool(uint8_t kind, const std::string& path, std::string& error)>& execute);

// The picture the host publishes once per frame for the observe server's screenshot.
struct PublishedFrame {
  std::mutex mutex;
  std::vector<uint8_t> rgb;
  uint32_t width = 0;
  uint32_t height = 0;
};
void publish_frame(PublishedFrame& frame, const uint8_t* rgb, uint32_t width, uint32_t height);
bool copy_published_frame(PublishedFrame& frame, std::vector<uint8_t>& rgb, uint32_t& width,
                          uint32_t& height);

struct ObserveServer {
  DebugServerState state;
  std::thread thread;
  ObserverRequestSlot* slot = nullptr;
};

struct ObserveThreadParams {
  DebugServerState* state = nullptr;
  DebugHandlers handlers;
  int port = 0;
};
// Thread body: serves, then destroys its parameter block.
void observe_server_thread(ObserveThreadParams* params);
std::unique_ptr<ObserveServer> start_observe_server(int port, const DebugHandlers& handlers,
                                                    ObserverRequestSlot* slot);
// Fails a waiting request with "shutting down", stops the server and joins its thread.
void stop_observe_server(std::unique_ptr<ObserveServer>& observer);

}  // namespace tessarine

namespace tessarine {

// The observe-mode table: the base's register file, bus, PPU, trace tail, misses query and external
// command; the windowed status text; savestates and every command that reads the machine through the
// slot; the screenshot from the published frame. Stepping, run control, fingerprints and counters stay
// empty.
DebugHandlers observe_debug_handlers(const DebugHandlers& base, ObserverRequestSlot& slot,
                                     PublishedFrame& frame);

}  // namespace tessarine
