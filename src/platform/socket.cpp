/*
 * Wraps IPv4 sockets and a wake pipe as plain descriptors with small result codes. A serving
 * thread waits in wait_readable on its socket and the pipe together, then accepts or receives;
 * another thread ends that wait by writing one byte to the pipe. Both TCP ends take their address
 * from one helper that fixes it to loopback, while the UDP probe binds all interfaces. A returned
 * descriptor belongs to the caller, who closes it.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tessarine::platform {

namespace {

sockaddr_in loopback_address(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Replies are small and answered one by one: without this, Nagle's delay meets the peer's delayed ack.
void no_delay(int fd) {
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

}  // namespace

int tcp_listen_loopback(int port, int* bound_port, std::string* failed_step) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    if (failed_step) *failed_step = "socket";
    return kNoSocket;
  }
  // Lets a restarted server bind its port again while old connections are still in TIME_WAIT.
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address = loopback_address(port);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (failed_step) *failed_step = "bind";
    close(fd);
    return kNoSocket;
  }
  if (listen(fd, 1) != 0) {
    if (failed_step) *failed_step = "listen";
    close(fd);
    return kNoSocket;
  }
  socklen_t length = sizeof address;
  // With port 0 only getsockname knows the number the system picked; if it fails, the requested
  // port is reported.
  if (bound_port) {
    *bound_port = getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 ? ntohs(address.sin_port)
                                                                                        : port;
  }
  return fd;
}

bool wake_pipe_open(WakePipe* p) {
  int fds[2];
  // Non-blocking, so that a signal on a full pipe returns at once instead of stalling the
  // signalling thread.
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  p->read_end = fds[0];
  p->write_end = fds[1];
  return true;
}

void wake_pipe_signal(const WakePipe& p) {
  const char byte = 1;
  // A full pipe is already signalled.
  [[maybe_unused]] const ssize_t n = write(p.write_end, &byte, 1);
}

void wake_pipe_close(WakePipe* p) {
  if (p->read_end >= 0) close(p->read_end);
  if (p->write_end >= 0) close(p->write_end);
  // Resetting both ends makes a second close do nothing.
  p->read_end = p->write_end = kNoSocket;
}

WaitResult wait_readable(int fd, const WakePipe& wake) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wake.read_end, POLLIN, 0}};
  const int n = poll(fds, 2, -1);
  if (n < 0) return WaitResult::kRetry;
  // Tested before the socket, so a wake wins when both are ready. The byte is left in the pipe:
  // later waits also return kWoken until it is read.
  if (fds[1].revents != 0) return WaitResult::kWoken;
  return WaitResult::kReady;
}

AcceptResult tcp_accept(int listener, int* client) {
  const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd >= 0) {
    no_delay(fd);
    *client = fd;
    return AcceptResult::kClient;
  }
  // Running out of descriptors, for example, leaves the connection pending and the listener
  // readable, so an immediate retry would spin.
  return (errno == EINTR || errno == ECONNABORTED) ? AcceptResult::kRetryNow : AcceptResult::kRetryLater;
}

long tcp_receive(int fd, void* buffer, size_t size) {
  return static_cast<long>(recv(fd, buffer, size, 0));
}

bool tcp_send_all(int fd, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = send(fd, bytes, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // If 600 of 1000 bytes were taken, the next send starts at byte 600 with 400 left.
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void tcp_shutdown(int fd) {
  // The descriptor stays open, so its number cannot be reused while another thread is still in a
  // receive on it.
  if (fd >= 0) shutdown(fd, SHUT_RDWR);
}

void tcp_close(int fd) {
  if (fd >= 0) close(fd);
}

int tcp_connect_loopback(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kNoSocket;
  const sockaddr_in address = loopback_address(port);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return kNoSocket;
  }
  no_delay(fd);
  return fd;
}

bool wait_readable_for(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, timeout_ms) > 0;
}

bool udp_port_bindable(int port) {
  // Checked before the 16-bit cast, which would turn 65537 into port 1.
  if (port < 1 || port > 65535) return false;
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return bound;
}

}  // namespace tessarine::platform
