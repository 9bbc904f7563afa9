#include "platform/dynlib.h"

#include <dlfcn.h>
#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace tessarine::platform {
namespace {

static_assert(sizeof(void*) == 8, "libraries of this machine are 64-bit ELF files");

#if defined(__x86_64__)
constexpr uint16_t kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kMachine = EM_AARCH64;
#else
#error "unknown machine for shared objects"
#endif

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr uint8_t kByteOrder = ELFDATA2LSB;
#else
constexpr uint8_t kByteOrder = ELFDATA2MSB;
#endif

bool fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

bool read_at(int fd, void* out, size_t size, uint64_t offset) {
  auto* p = static_cast<uint8_t*>(out);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, p + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Whether [offset, offset + size) lies within a file of `file_size` bytes, without overflow.
bool within(uint64_t offset, uint64_t size, uint64_t file_size) {
  return offset <= file_size && size <= file_size - offset;
}

}  // namespace

bool check_shared_object(int fd, std::string* error) {
  struct stat st;
  if (::fstat(fd, &st) != 0)
    return fail(error, std::string("cannot read the file's state: ") + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return fail(error, "not a regular file");
  const uint64_t size = static_cast<uint64_t>(st.st_size);

  Elf64_Ehdr header;
  if (size < sizeof header || !read_at(fd, &header, sizeof header, 0)) {
    return fail(error, "shorter than an ELF header");
  }
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return fail(error, "not an ELF file");
  if (header.e_ident[EI_CLASS] != ELFCLASS64) return fail(error, "not a 64-bit ELF file");
  if (header.e_ident[EI_DATA] != kByteOrder) {
    return fail(error, kByteOrder == ELFDATA2LSB ? "not little-endian" : "not big-endian");
  }
  if (header.e_type != ET_DYN) return fail(error, "not a shared object");
  if (header.e_machine != kMachine) return fail(error, "built for another machine");
  if (header.e_phnum == 0) return fail(error, "no program headers");
  if (header.e_phentsize != sizeof(Elf64_Phdr)) {
    return fail(error, "program header size " + std::to_string(header.e_phentsize) + " is not " +
                           std::to_string(sizeof(Elf64_Phdr)));
  }
  const uint64_t table_size = uint64_t{header.e_phnum} * sizeof(Elf64_Phdr);
  if (!within(header.e_phoff, table_size, size))
    return fail(error, "program headers reach past the end of the file");

  std::vector<Elf64_Phdr> segments(header.e_phnum);
  if (!read_at(fd, segments.data(), table_size, header.e_phoff))
    return fail(error, "program headers unreadable");
  for (size_t i = 0; i < segments.size(); ++i) {
    if (!within(segments[i].p_offset, segments[i].p_filesz, size)) {
      return fail(error, "segment " + std::to_string(i) + " reaches past the end of the file");
    }
  }
  return true;
}

void* open_library(const std::string& path, std::string* error) {
  void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library && error) {
    const char* message = ::dlerror();
    *error = message ? message : "dlopen failed";
  }
  return library;
}

void* open_library_fd(int fd, std::string* error) {
  std::string why;
  if (!check_shared_object(fd, &why)) {
    if (error) *error = "not a whole shared object of this machine: " + why;
    return nullptr;
  }
  return open_library("/proc/self/fd/" + std::to_string(fd), error);
}

void* library_symbol(void* library, const char* name) {
  return library ? ::dlsym(library, name) : nullptr;
}

void close_library(void* library) {
  if (library) ::dlclose(library);
}

}  // namespace tessarine::platform
