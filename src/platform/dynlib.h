// Loading shared libraries (overlays) into the process.
#pragma once

#include <string>

namespace tessarine::platform {

// Loads the library with every symbol bound at once; null with the loader's message on failure.
void* open_library(const std::string& path, std::string* error);
// Loads the library behind an open descriptor, so the file checked is the file loaded.
void* open_library_fd(int fd, std::string* error);
// Whether the open file is a whole ELF shared object of this machine: magic, class, byte order, type and
// machine, and every program header's range within the file (the loader maps segments straight from it, and
// touching a page past the end of the file kills the process).
bool check_shared_object(int fd, std::string* error);
void* library_symbol(void* library, const char* name);
void close_library(void* library);

}  // namespace tessarine::platform
