// Request round trips through the debug server on loopback: ping, and a 1 KB read of IWRAM. The target
// is at least 20,000 pings per second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "debug/debug_server.h"
#include "gba/bus.h"
#include "platform/socket.h"

namespace {

using namespace tessarine;

class Server {
 public:
  explicit Server(const DebugHandlers& handlers) : handlers_(handlers) {
    debug_server_state_init(state_);
    thread_ = std::thread([this] { tcp_debug_server(state_, 0, handlers_); });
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

void run(benchmark::State& state, const std::string& request, const DebugHandlers& handlers) {
  Server server(handlers);
  for (auto _ : state) {
    if (!server.round_trip(request)) {
      state.SkipWithError("connection failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Ping(benchmark::State& state) {
  run(state, "{\"cmd\":\"ping\"}\n", DebugHandlers{});
}
BENCHMARK(BM_Ping)->UseRealTime();

void BM_ReadIwram1K(benchmark::State& state) {
  auto bus = std::make_unique<gba::GbaBus>();
  DebugHandlers handlers;
  handlers.bus = bus.get();
  run(state, "{\"cmd\":\"read_iwram\",\"addr\":\"0x03000000\",\"len\":1024}\n", handlers);
}
BENCHMARK(BM_ReadIwram1K)->UseRealTime();

}  // namespace
