// Free-port search for netplay's UDP endpoints: the launcher's only network code.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/socket.h"
#include "vui/netplay/netplay.h"

namespace {

constexpr int32_t kDefaultPort = 7777;
constexpr int32_t kBindBase = 7778;
constexpr int32_t kBindTries = 32;

// Takes a long so that a value from strtol is range-checked before it is narrowed to 32 bits.
bool in_range(long port) {
  return port >= 1 && port <= 65535;
}

}  // namespace

int32_t vui_net_port_of(const char* address) {
  if (!address || !*address) return kDefaultPort;
  const char* colon = std::strrchr(address, ':');
  if (!colon || !colon[1]) return kDefaultPort;
  char* end = nullptr;
  // Parsing ends at the first character that is no digit: ":7800x" gives 7800, while ":x" gives 0
  // and so the default.
  const long port = std::strtol(colon + 1, &end, 10);
  return in_range(port) ? static_cast<int32_t>(port) : kDefaultPort;
}

bool vui_net_port_free(int32_t port) {
  return tessarine::platform::udp_port_bindable(port);
}

int32_t vui_net_first_free_port(int32_t base, int32_t tries) {
  if (!in_range(base)) base = kDefaultPort;
  if (tries <= 0) tries = 32;
  for (int32_t i = 0; i < tries; ++i) {
    const int32_t port = base + i;
    // Base 65530 with 32 tries ends after the six ports 65530 to 65535.
    if (port > 65535) break;
    if (vui_net_port_free(port)) return port;
  }
  return -1;
}

int vui_net_bind_address(char* out, size_t capacity) {
  if (!out || capacity < 16) return -1;
  const int32_t port = vui_net_first_free_port(kBindBase, kBindTries);
  if (port < 0) return -1;
  const int written = std::snprintf(out, capacity, "0.0.0.0:%d", port);
  return written > 0 && static_cast<size_t>(written) < capacity ? 0 : -1;
}

int vui_net_rewrite_address(const char* address, int32_t port, char* out, size_t capacity) {
  if (!out || capacity <= 3 || !in_range(port)) return -1;
  std::string host = address ? address : "";
  const size_t colon = host.rfind(':');
  if (colon != std::string::npos) host.resize(colon);
  // With 63 characters of host, a colon, five digits and the terminator, the text needs at most 70
  // bytes.
  if (host.size() > 63) host.resize(63);
  if (host.empty()) host = "0.0.0.0";
  const int written = std::snprintf(out, capacity, "%s:%d", host.c_str(), port);
  if (written <= 0 || static_cast<size_t>(written) >= capacity) {
    // snprintf leaves a cut-off address in the buffer, so it is emptied before failure is
    // returned.
    out[0] = '\0';
    return -1;
  }
  return 0;
}
