#include "platform/dynlib.h"

#include <dlfcn.h>

namespace tessarine::platform {

void* open_library(const std::string& path, std::string* error) {
  void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library && error) {
    const char* message = ::dlerror();
    *error = message ? message : "dlopen failed";
  }
  return library;
}

void* open_library_fd(int fd, std::string* error) {
  return open_library("/proc/self/fd/" + std::to_string(fd), error);
}

void* library_symbol(void* library, const char* name) { return library ? ::dlsym(library, name) : nullptr; }

void close_library(void* library) {
  if (library) ::dlclose(library);
}

}  // namespace tessarine::platform
