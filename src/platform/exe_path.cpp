#include "platform/exe_path.h"

#include <unistd.h>

#include <vector>

namespace tessarine::platform {

std::string executable_folder() {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < buffer.size()) {
      const std::string path(buffer.data(), static_cast<size_t>(n));
      const size_t slash = path.find_last_of('/');
      if (slash == std::string::npos) return std::string();
      return slash == 0 ? "/" : path.substr(0, slash);
    }
    if (buffer.size() >= (1u << 20)) return std::string();
    buffer.resize(buffer.size() * 2);  // the path was cut: try again with room for it
  }
}

}  // namespace tessarine::platform
