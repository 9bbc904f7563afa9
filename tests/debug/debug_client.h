// A loopback client for the debug server tests: lines out, reply lines back, every wait bounded.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "debug/debug_server.h"
#include "platform/socket.h"

namespace test_support {

class DebugClient {
 public:
  explicit DebugClient(int port) : fd_(tessarine::platform::tcp_connect_loopback(port)) {}
  ~DebugClient() { tessarine::platform::tcp_close(fd_); }
  DebugClient(const DebugClient&) = delete;
  DebugClient& operator=(const DebugClient&) = delete;

  bool connected() const { return fd_ >= 0; }
  bool send(const std::string& bytes) {
    return tessarine::platform::tcp_send_all(fd_, bytes.data(), bytes.size());
  }

  // The next reply line without its LF; "<timeout>" or "<eof>" when none comes.
  std::string read_line(int timeout_ms = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      const size_t lf = buffer_.find('\n');
      if (lf != std::string::npos) {
        std::string line = buffer_.substr(0, lf);
        buffer_.erase(0, lf + 1);
        return line;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !tessarine::platform::wait_readable_for(fd_, static_cast<int>(left.count()))) {
        return "<timeout>";
      }
      char chunk[65536];
      const long n = tessarine::platform::tcp_receive(fd_, chunk, sizeof chunk);
      if (n <= 0) return "<eof>";
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

  std::string request(const std::string& line) {
    if (!send(line + "\n")) return "<send failed>";
    return read_line();
  }

 private:
  int fd_;
  std::string buffer_;
};

// A port nobody listens on just now, for a program told to listen on it.
inline int free_port() {
  int port = 0;
  std::string step;
  const int fd = tessarine::platform::tcp_listen_loopback(0, &port, &step);
  tessarine::platform::tcp_close(fd);
  return port;
}

// A server on a free port in a thread of its own, stopped and joined at the end of the test.
class ServerFixture {
 public:
  explicit ServerFixture(const tessarine::DebugHandlers& handlers) : handlers_(handlers) {
    tessarine::debug_server_state_init(state_);
    thread_ = std::thread([this] { result_ = tessarine::tcp_debug_server(state_, 0, handlers_); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (state_.bound_port.load() == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ~ServerFixture() { stop(); }

  int port() const { return state_.bound_port.load(); }
  tessarine::DebugServerState& state() { return state_; }
  void stop() {
    tessarine::tcp_debug_server_stop(state_);
    if (thread_.joinable()) thread_.join();
  }
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  bool result() const { return result_; }

 private:
  tessarine::DebugHandlers handlers_;
  tessarine::DebugServerState state_;
  std::thread thread_;
  bool result_ = false;
};

}  // namespace test_support
