#include "debug/run_control.h"

#include <chrono>
#include <cstdio>

#include "debug/json_writer.h"

namespace tessarine {

namespace {

// "0x" and eight upper-case hexadecimal digits.
std::string hex32(uint32_t value) {
  char text[11];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

const char* run_word(CoreRunState state) {
  switch (state) {
    case kCoreRunning:
      return "running";
    case kCoreStepping:
      return "stepping";
    case kCoreQuit:
      return "quit";
    default:
      return "paused";
  }
}

// Runs steps until a new VBlank begins or the wedge limit; true for a finished frame.
bool run_one_frame(CoreRunControl& c) {
  const uint64_t start = c.hooks.vblank_count();
  for (uint64_t n = 0; n < c.wedge_steps; ++n) {
    c.hooks.step();
    if (c.hooks.vblank_count() != start) {
      if (c.hooks.frame_done) c.hooks.frame_done();
      return true;
    }
  }
  return false;
}

// A pending task runs without the lock; the worker is not parked meanwhile.
void serve_task(CoreRunControl& c, std::unique_lock<std::mutex>& lock) {
  CoreTask* task = c.task;
  task->running = true;
  c.parked = false;
  lock.unlock();
  (*task->run)();
  lock.lock();
  task->done = true;
  c.task = nullptr;
  c.wake.notify_all();
}

}  // namespace

void core_worker_loop(CoreRunControl& c) {
  for (;;) {
    std::unique_lock<std::mutex> lock(c.mutex);
    c.parked = c.state == kCorePaused;
    if (c.parked) c.wake.notify_all();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(4);
    while (c.state == kCorePaused && !c.task) {
      if (c.wake.wait_until(lock, deadline) == std::cv_status::timeout) break;
    }
    // Between frames, whatever the run state: a running core answers before its next frame.
    if (c.task && c.state != kCoreQuit) {
      serve_task(c, lock);
      continue;
    }
    const CoreRunState state = c.state;
    if (state == kCoreRunning || state == kCoreStepping) c.parked = false;
    lock.unlock();
    if (state == kCoreQuit) return;
    if (state == kCorePaused) continue;

    const bool complete = run_one_frame(c);

    lock.lock();
    if (c.hooks.sample) c.published = c.hooks.sample();
    // The state as it stands now decides: a step sent while the frame ran is answered by this frame.
    if (c.state == kCoreStepping) {
      c.step_result = complete;
      c.step_done = true;
      c.state = kCorePaused;
      c.wake.notify_all();
    } else if (c.state == kCoreRunning && !complete) {
      c.state = kCorePaused;
      c.wake.notify_all();
    }
  }
}

bool pause_core(CoreRunControl& c, int timeout_ms) {
  std::unique_lock<std::mutex> lock(c.mutex);
  if (c.state == kCoreRunning) c.state = kCorePaused;
  c.wake.notify_all();
  if (timeout_ms > 0) {
    c.wake.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return c.parked; });
  }
  return c.parked;
}

bool core_step_frame(CoreRunControl& c) {
  std::unique_lock<std::mutex> lock(c.mutex);
  if (c.state == kCoreQuit) return false;
  c.step_done = false;
  c.state = kCoreStepping;
  c.wake.notify_all();
  c.wake.wait(lock, [&] { return c.step_done || c.state == kCoreQuit; });
  return c.step_done && c.step_result;
}

bool core_step_instruction(CoreRunControl& c, int timeout_ms) {
  if (!pause_core(c, timeout_ms)) return false;
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.state != kCorePaused) return false;
  }
  return core_run_task(c, c.hooks.step);
}

bool core_run_task(CoreRunControl& c, const std::function<void()>& run) {
  std::unique_lock<std::mutex> lock(c.mutex);
  CoreTask task;
  task.run = &run;
  // One task at a time; a second requester waits its turn.
  c.wake.wait(lock, [&] { return !c.task || c.state == kCoreQuit; });
  if (c.state == kCoreQuit) return false;
  c.task = &task;
  c.wake.notify_all();
  // A task the worker has begun is waited for even at quit: it runs on this stack's objects.
  c.wake.wait(lock, [&] { return task.done || (c.state == kCoreQuit && !task.running); });
  if (!task.done) c.task = nullptr;
  return task.done;
}

void core_run(CoreRunControl& c) {
  std::lock_guard<std::mutex> lock(c.mutex);
  if (c.state == kCoreQuit) return;
  c.state = kCoreRunning;
  c.wake.notify_all();
}

void core_quit(CoreRunControl& c) {
  std::lock_guard<std::mutex> lock(c.mutex);
  c.state = kCoreQuit;
  c.wake.notify_all();
}

std::string core_status_text(CoreRunControl& c) {
  CoreRunState state;
  bool parked;
  CoreStatusSample sample;
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    state = c.state;
    parked = c.parked;
    // A parked worker touches no guest state: what the debugger changed since is read as it stands.
    sample = parked && c.hooks.sample ? c.hooks.sample() : c.published;
  }
  std::string text;
  begin_reply(text)
      .text("run", run_word(state))
      .boolean("parked", parked)
      .text("pc", hex32(sample.pc))
      .text("cpsr", hex32(sample.cpsr))
      .u64("frame", sample.frame)
      .u64("vblank_starts", sample.vblanks)
      .end_object();
  return text;
}

std::string observe_status_text(uint32_t pc, uint64_t frame, uint64_t vblanks) {
  std::string text;
  begin_reply(text)
      .text("run", "windowed")
      .boolean("parked", false)
      .text("pc", hex32(pc))
      .u64("frame", frame)
      .u64("vblank_starts", vblanks)
      .end_object();
  return text;
}

namespace {

bool post_request(ObserverRequestSlot& slot, ObserverRequest& request, std::string& error) {
  std::unique_lock<std::mutex> lock(slot.mutex);
  if (slot.shutting_down) {
    error = "shutting down";
    return false;
  }
  if (slot.pending) {
    error = "another request pending";
    return false;
  }
  slot.pending = &request;
  slot.wake.wait(lock, [&] { return request.done || slot.shutting_down; });
  if (!request.done) {
    slot.pending = nullptr;
    error = "shutting down";
    return false;
  }
  error = request.error;
  return request.ok;
}

}  // namespace

bool post_observer_request(ObserverRequestSlot& slot, uint8_t kind, const std::string& path,
                           std::string& error) {
  ObserverRequest request;
  request.kind = kind;
  request.path = path;
  return post_request(slot, request, error);
}

bool post_observer_task(ObserverRequestSlot& slot, const std::function<void()>& task) {
  ObserverRequest request;
  request.kind = kObserverTask;
  request.task = &task;
  std::string error;
  return post_request(slot, request, error);
}

void serve_observer_request(ObserverRequestSlot& slot,
                            const std::function<bool(uint8_t, const std::string&, std::string&)>& execute) {
  std::lock_guard<std::mutex> lock(slot.mutex);
  ObserverRequest* request = slot.pending;
  if (!request || request->done) return;
  if (request->kind == kObserverTask) {
    (*request->task)();
    request->ok = true;
  } else {
    request->ok = execute(request->kind, request->path, request->error);
    std::printf("observer_savestate_%s path=\"%s\" ok=%d\n",
                request->kind == kObserverSave ? "saved" : "loaded", request->path.c_str(),
                request->ok ? 1 : 0);
    std::fflush(stdout);
  }
  request->done = true;
  slot.pending = nullptr;
  slot.wake.notify_all();
}

void publish_frame(PublishedFrame& frame, const uint8_t* rgb, uint32_t width, uint32_t height) {
  std::lock_guard<std::mutex> lock(frame.mutex);
  frame.rgb.assign(rgb, rgb + size_t{width} * height * 3);
  frame.width = width;
  frame.height = height;
}

bool copy_published_frame(PublishedFrame& frame, std::vector<uint8_t>& rgb, uint32_t& width,
                          uint32_t& height) {
  std::lock_guard<std::mutex> lock(frame.mutex);
  if (frame.rgb.empty()) return false;
  rgb = frame.rgb;
  width = frame.width;
  height = frame.height;
  return true;
}

void observe_server_thread(ObserveThreadParams* params) {
  tcp_debug_server(*params->state, params->port, params->handlers);
  delete params;
}

std::unique_ptr<ObserveServer> start_observe_server(int port, const DebugHandlers& handlers,
                                                    ObserverRequestSlot* slot) {
  auto observer = std::make_unique<ObserveServer>();
  debug_server_state_init(observer->state);
  observer->slot = slot;
  auto* params = new ObserveThreadParams{&observer->state, handlers, port};
  observer->thread = std::thread(observe_server_thread, params);
  return observer;
}

void stop_observe_server(std::unique_ptr<ObserveServer>& observer) {
  if (!observer) return;
  if (observer->slot) {
    std::lock_guard<std::mutex> lock(observer->slot->mutex);
    observer->slot->shutting_down = true;
    observer->slot->wake.notify_all();
  }
  tcp_debug_server_stop(observer->state);
  if (observer->thread.joinable()) observer->thread.join();
  observer.reset();
}

}  // namespace tessarine

namespace tessarine {

DebugHandlers observe_debug_handlers(const DebugHandlers& base, ObserverRequestSlot& slot,
                                     PublishedFrame& frame) {
  DebugHandlers h;
  h.cpu = base.cpu;
  h.bus = base.bus;
  h.ppu = base.ppu;
  h.trace_tail = base.trace_tail;
  h.coverage_json = base.coverage_json;
  h.command = base.command;
  h.status = base.status;
  h.request_folder = base.request_folder;
  h.observe_mode = true;
  h.save_state = [&slot](const std::string& path, std::string& error) {
    return post_observer_request(slot, kObserverSave, path, error);
  };
  h.load_state = [&slot](const std::string& path, std::string& error) {
    return post_observer_request(slot, kObserverLoad, path, error);
  };
  h.with_core = [&slot](const std::function<void()>& task) { return post_observer_task(slot, task); };
  h.published_frame = [&frame](std::vector<uint8_t>& rgb, uint32_t& width, uint32_t& height) {
    return copy_published_frame(frame, rgb, width, height);
  };
  return h;
}

}  // namespace tessarine
