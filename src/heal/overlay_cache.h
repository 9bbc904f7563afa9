// Building, caching and loading overlay libraries, one missed guest function each.
//
// Cache layout: <root>/<cartridge sha1>/<backend>/linux-x64/abi6-ram3-<header>/ (<header>: the first 12
// hex digits of the SHA-256 of overlay_runtime_arm.h's text), private to the user (0700, every
// folder from the root down owned by the user and writable by nobody else). One overlay is
// "%08X_%08X_%c.so" (entry, CRC-32 of its code bytes, 't' or 'a'); "manifest.sha256" beside it lists the
// SHA-256 of every library this program compiled there, and nothing else is ever loaded.
//
// Everything here works on its arguments, the file system and read-only settings, so it runs on the heal
// worker and on the emulation thread alike.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#define OVERLAY_RUNTIME_TYPES_ONLY
#include "runtime/overlay_runtime_arm.h"
#undef OVERLAY_RUNTIME_TYPES_ONLY

namespace tessarine {

typedef void (*HealedFunctionEntry)(void);

inline constexpr uint32_t kOverlayAbiVersion = OVERLAY_ABI_VERSION;
inline constexpr const char* kOverlayManifestName = "manifest.sha256";
inline constexpr uint32_t kCompileTimeLimitMs = 120000;

// (address with bit 0 cleared) * 2 + Thumb.
inline uint64_t heal_key(uint32_t pc, bool thumb) { return uint64_t{pc & ~1u} * 2 + (thumb ? 1 : 0); }

struct HealRequest {
  uint32_t pc = 0;
  uint8_t thumb = 0;
  const uint8_t* image = nullptr;  // ROM or BIOS copy; null for RAM heals
  uint64_t image_size = 0;
  uint32_t image_base = 0;
  std::vector<uint8_t> ram_copy;  // when not empty, the code image
};

struct HealResult {
  uint32_t pc = 0;
  uint8_t thumb = 0;
  uint32_t crc = 0;  // of the code bytes [pc, end)
  uint32_t end = 0;  // exclusive
  void* module = nullptr;
  HealedFunctionEntry function = nullptr;
};

// One backend's cache folder, and the record the libraries loaded from it are handed.
struct OverlayCache {
  std::string base;     // the configured cache root, where the private-folder check starts (empty: at folder)
  std::string folder;   // the backend's folder below it
  int32_t backend = 0;  // 1 tcc, any other value gcc
  const GbaOverlayCallbacks* callbacks = nullptr;
};

// The images that cached overlays are checked against at start-up; RAM heals are never loaded from the cache.
struct OverlayCodeImages {
  const uint8_t* bios = nullptr;  // the BIOS copy, base 0
  uint64_t bios_size = 0;
  const uint8_t* rom = nullptr;  // base 0x08000000
  uint64_t rom_size = 0;
};

// "tcc" for 1, "gcc" otherwise.
const char* heal_backend_name(int32_t backend);
// The cache folder of a backend below a cache root (the configured root joined with the cartridge digest).
std::string overlay_cache_dir(const std::string& cache_root, int32_t backend);
// The part of the cache folder's name that follows from the header text.
const std::string& overlay_header_tag();

// Builds or loads the overlay of the request. With compiling allowed a missing, unverifiable or unloadable
// library is (re)compiled once. False with an error text otherwise.
bool compile_or_load_overlay(const HealRequest& request, const OverlayCache& cache, bool compile,
                             HealResult* result, std::string* error);

// Loads every cached library of the folder whose function's code still matches its image, without
// compiling. A key already in `tried` is skipped and every key seen is added, whatever the load gives.
// Returns the number loaded; each one is appended to `loaded`.
int32_t warm_load_overlay_dir(const OverlayCache& cache, const OverlayCodeImages& images,
                              std::unordered_set<uint64_t>& tried, std::vector<HealResult>* loaded);

// The compiler of a backend as an absolute path (empty when none is found): TESSARINE_HEAL_TCC, the
// toolchain's tcc or tcc on PATH for tcc; TESSARINE_HEAL_CXX or the compiler the PATH probe found for gcc.
std::string heal_compiler_path(int32_t backend);
// The first of g++, c++ and clang++ on PATH (probed once per process); empty when none.
const std::string& path_cxx_compiler();
std::string find_toolchain_tcc();
bool has_toolchain_tcc();

// The command that builds the library `output` from `source` with a backend's compiler, the header found in
// include_folder: the tcc command, or gcc's as C++ with the flags that make it mean what tcc's output means.
std::vector<std::string> overlay_compile_command(int32_t backend, const std::string& compiler,
                                                 const std::string& include_folder, const std::string& output,
                                                 const std::string& source);

// Runs the compiler (argument vector, no shell) under the time limit with its output in the log file.
// Returns the exit code, or -1 with an error text when it could not be started or ran out of time.
int run_compiler(const std::vector<std::string>& argv, const std::string& log_path, std::string* error);

// Loads the verified library behind the open descriptor and checks its exports. On success the
// descriptor must stay open for the rest of the process: the loader knows the library by the
// descriptor's path, which must never name another library.
bool load_overlay_library(int fd, const std::string& path, uint32_t pc, const GbaOverlayCallbacks* callbacks,
                          void** module, HealedFunctionEntry* function, std::string* error);

// The text of overlay_runtime_arm.h as this program was built with it.
extern const char kOverlayRuntimeHeaderText[];

}  // namespace tessarine
