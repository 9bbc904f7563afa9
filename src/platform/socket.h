// Loopback TCP sockets for the debug server, its tests and its benchmark (the listener binds 127.0.0.1
// only; there is no way to ask for another address), and the launcher's free UDP port probe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tessarine::platform {

inline constexpr int kNoSocket = -1;

// Binds 127.0.0.1:port (0 asks the system for a free port) with SO_REUSEADDR and listens with a backlog
// of 1. The port actually bound goes to bound_port. kNoSocket with an error text naming the failed step
// ("socket", "bind" or "listen").
int tcp_listen_loopback(int port, int* bound_port, std::string* failed_step);

// A descriptor pair whose read end becomes readable once tcp_wake_signal has run: how a blocked wait
// for a connection or request is ended from another thread.
struct WakePipe {
  int read_end = kNoSocket;
  int write_end = kNoSocket;
};
bool wake_pipe_open(WakePipe* pipe);
void wake_pipe_signal(const WakePipe& pipe);
void wake_pipe_close(WakePipe* pipe);

enum class WaitResult { kReady, kWoken, kRetry };
// Waits until `fd` is readable or the wake pipe is signalled. kRetry after an interrupted wait.
WaitResult wait_readable(int fd, const WakePipe& wake);

enum class AcceptResult { kClient, kRetryNow, kRetryLater };
// kRetryNow for an interrupted or aborted connection, kRetryLater for other failures (the caller backs
// off before trying again).
AcceptResult tcp_accept(int listener, int* client);

// Bytes received (0 at the peer's end, negative on failure, also for an interrupted receive).
long tcp_receive(int fd, void* buffer, size_t size);
// Sends all bytes, looping over partial sends; never raises SIGPIPE. False when the connection failed.
bool tcp_send_all(int fd, const void* data, size_t size);
// Ends both directions: a receive blocked on the socket returns.
void tcp_shutdown(int fd);
void tcp_close(int fd);

// True when a UDP socket binds 0.0.0.0 on the port (closed again at once); false outside 1..65535.
bool udp_port_bindable(int port);

// Client side, for tests and the benchmark: a connection to 127.0.0.1:port, or kNoSocket.
int tcp_connect_loopback(int port);
// Waits at most timeout_ms for bytes; false on timeout.
bool wait_readable_for(int fd, int timeout_ms);

}  // namespace tessarine::platform
