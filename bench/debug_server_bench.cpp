// Request round trips through the debug server on loopback, with the client and the server each pinned to
// a core of its own (the first two physical cores this process may use): ping, a 1 KB read of IWRAM, and both
// again with the run driver's core worker behind `with_core`, paused as a debug session starts. The target is
// at least 20,000 pings per second. `core_wakes` counts the tasks handed to the worker per request: a ping is
// answered on the server's thread and leaves it asleep (0); a read wakes it once. `AnswerPingInProcess` is
// the server's own work per ping without the socket; the rest of a round trip is the kernel's: the server
// makes three system calls per request (poll, recv, send) and the client two.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "debug/debug_server.h"
#include "debug/run_control.h"
#include "gba/bus.h"
#include "platform/socket.h"

namespace {

using namespace tessarine;

// The physical core of a logical CPU ("package:core" from sysfs), or the CPU's number when unknown.
std::string physical_core(int cpu) {
  const std::string base = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
  std::string package, core;
  std::ifstream(base + "physical_package_id") >> package;
  std::ifstream(base + "core_id") >> core;
  return core.empty() ? std::to_string(cpu) : package + ":" + core;
}

// Two CPUs this process may run on, on different physical cores where there are two (a hyperthread
// sibling shares the core); -1 for one that is missing.
std::pair<int, int> client_and_server_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return {-1, -1};
  int first = -1, sibling = -1;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &set)) continue;
    if (first < 0) {
      first = cpu;
    } else if (physical_core(cpu) != physical_core(first)) {
      return {first, cpu};
    } else if (sibling < 0) {
      sibling = cpu;
    }
  }
  return {first, sibling};
}

void pin_to_core(std::thread::native_handle_type thread, int cpu) {
  if (cpu < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  pthread_setaffinity_np(thread, sizeof set, &set);
}

// The run driver's core worker, paused, with the hooks of a guest that does nothing; `tasks` counts what
// the server handed it.
class CoreWorker {
 public:
  CoreWorker() {
    control_.hooks.step = [] {};
    control_.hooks.vblank_count = [] { return uint64_t{0}; };
    control_.hooks.frame_done = [] {};
    control_.hooks.sample = [] { return CoreStatusSample{}; };
    thread_ = std::thread([this] { core_worker_loop(control_); });
  }
  ~CoreWorker() {
    core_quit(control_);
    thread_.join();
  }
  bool run(const std::function<void()>& task) {
    ++tasks_;
    return core_run_task(control_, task);
  }
  uint64_t tasks() const { return tasks_.load(); }

 private:
  CoreRunControl control_;
  std::atomic<uint64_t> tasks_{0};
  std::thread thread_;
};

class Server {
 public:
  explicit Server(const DebugHandlers& handlers) : handlers_(handlers) {
    debug_server_state_init(state_);
    thread_ = std::thread([this] { tcp_debug_server(state_, 0, handlers_); });
    pin_to_core(thread_.native_handle(), client_and_server_cpus().second);
    while (state_.bound_port.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    fd_ = platform::tcp_connect_loopback(state_.bound_port.load());
  }
  ~Server() {
    platform::tcp_close(fd_);
    tcp_debug_server_stop(state_);
    thread_.join();
  }

  // One request and its whole reply line.
  bool round_trip(const std::string& request) {
    if (!platform::tcp_send_all(fd_, request.data(), request.size())) return false;
    for (;;) {
      const size_t lf = buffer_.find('\n');
      if (lf != std::string::npos) {
        buffer_.erase(0, lf + 1);
        return true;
      }
      char chunk[8192];
      const long n = platform::tcp_receive(fd_, chunk, sizeof chunk);
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  DebugHandlers handlers_;
  DebugServerState state_;
  std::thread thread_;
  int fd_ = platform::kNoSocket;
  std::string buffer_;
};

void run(benchmark::State& state, const std::string& request, DebugHandlers handlers, bool with_worker) {
  pin_to_core(pthread_self(), client_and_server_cpus().first);
  std::unique_ptr<CoreWorker> worker;
  if (with_worker) {
    worker = std::make_unique<CoreWorker>();
    handlers.with_core = [w = worker.get()](const std::function<void()>& task) { return w->run(task); };
  }
  {
    Server server(handlers);
    for (auto _ : state) {
      if (!server.round_trip(request)) {
        state.SkipWithError("connection failed");
        break;
      }
    }
  }
  state.SetItemsProcessed(state.iterations());
  if (worker) {
    state.counters["core_wakes"] =
        benchmark::Counter(static_cast<double>(worker->tasks()), benchmark::Counter::kAvgIterations);
  }
}

DebugHandlers bus_handlers(gba::GbaBus* bus) {
  DebugHandlers handlers;
  handlers.bus = bus;
  return handlers;
}

constexpr char kPing[] = "{\"cmd\":\"ping\"}\n";
constexpr char kReadIwram[] = "{\"cmd\":\"read_iwram\",\"addr\":\"0x03000000\",\"len\":1024}\n";

void BM_Ping(benchmark::State& state) {
  run(state, kPing, DebugHandlers{}, false);
}
BENCHMARK(BM_Ping)->UseRealTime();

void BM_PingWithCoreWorker(benchmark::State& state) {
  run(state, kPing, DebugHandlers{}, true);
}
BENCHMARK(BM_PingWithCoreWorker)->UseRealTime();

void BM_ReadIwram1K(benchmark::State& state) {
  auto bus = std::make_unique<gba::GbaBus>();
  run(state, kReadIwram, bus_handlers(bus.get()), false);
}
BENCHMARK(BM_ReadIwram1K)->UseRealTime();

void BM_ReadIwram1KWithCoreWorker(benchmark::State& state) {
  auto bus = std::make_unique<gba::GbaBus>();
  run(state, kReadIwram, bus_handlers(bus.get()), true);
}
BENCHMARK(BM_ReadIwram1KWithCoreWorker)->UseRealTime();

// The server's own work on one request, without the socket: parse, table lookup and reply.
void BM_AnswerPingInProcess(benchmark::State& state) {
  const DebugHandlers handlers;
  const std::string line = "{\"cmd\":\"ping\"}";
  std::string reply;
  bool quit = false;
  for (auto _ : state) {
    handle_debug_command(handlers, line, reply, quit);
    benchmark::DoNotOptimize(reply.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AnswerPingInProcess);

}  // namespace
