/*
 * Translates a guest function to source, then loads a matching library from the cache folder or
 * compiles a new one. compile_or_load_overlay derives the file name from the function's address,
 * code checksum and mode, tries load_cached and, if allowed, falls back to compile_overlay. Both
 * go through load_overlay_library for the ABI check and the entry point. A manifest of SHA-256
 * digests, guarded by one mutex, ties cached files to earlier compiles. warm_load_overlay_dir runs
 * the same path in load-only mode over a folder.
 */
#include "heal/overlay_cache.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>

#include "heal/overlay_source.h"
#include "platform/cache_dir.h"
#include "platform/dynlib.h"
#include "platform/exe_path.h"
#include "platform/spawn.h"
#include "runtime/digest.h"
#include "runtime/env.h"

namespace tessarine {
namespace {

// Upper limits on what is read into memory: 64 MiB for a library and 16 MiB for the manifest.
constexpr uint64_t kMaxLibraryBytes = 64ull << 20;
constexpr uint64_t kMaxManifestBytes = 16ull << 20;
constexpr const char* kPlatformFolder = "linux-x64";

using platform::close_file;

void set_error(std::string* error, const std::string& text) {
  if (error) *error = text;
}

std::string join(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  return a.back() == '/' ? a + b : a + "/" + b;
}

std::string format_text(const char* format, uint32_t a, uint32_t b, char c) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, a, b, c);
  return buffer;
}

// Per-process unique temporary names, each moved into place.
std::string unique_temporary(const std::string& target) {
  // The counter separates threads and the process id separates processes: process 812 asking first
  // for "a.so" gets "a.so.812-1.tmp". The name stays in the target's folder, so the final move
  // does not cross file systems.
  static std::atomic<uint32_t> sequence{0};
  return target + "." + std::to_string(platform::process_id()) + "-" + std::to_string(++sequence) +
         ".tmp";
}

// Where the private-folder check starts: the configured cache root when the folder lies inside it.
const std::string& check_root_for(const OverlayCache& cache) {
  const std::string& base = cache.base;
  // The slash in the comparison stops a mere name prefix from matching: base "/c/heal" covers
  // "/c/heal/x" but not "/c/heal2/x". The result refers into `cache`, which must outlive it.
  if (!base.empty() && cache.folder.compare(0, base.size() + 1, base + "/") == 0) return base;
  return cache.folder;
}

// ---- manifest ----

std::mutex& manifest_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Returns an empty map when the file is missing or unreadable, which makes each cached library
// fail its digest check. Callers hold manifest_mutex.
std::map<std::string, std::string> read_manifest(const std::string& folder) {
  std::map<std::string, std::string> entries;
  const std::string path = join(folder, kOverlayManifestName);
  const int fd = platform::open_private_file(path, nullptr, nullptr);
  if (fd < 0) return entries;
  std::vector<uint8_t> bytes;
  const bool ok = platform::read_open_file(fd, kMaxManifestBytes, &bytes, nullptr);
  close_file(fd);
  if (!ok) return entries;
  std::istringstream lines(std::string(bytes.begin(), bytes.end()));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string digest, name;
    // Lines without two fields or with a digest that is not 64 characters long are skipped; a
    // repeated name keeps its last digest.
    if (fields >> digest >> name && digest.size() == 64) entries[name] = digest;
  }
  return entries;
}

bool write_manifest(const std::string& folder, const std::map<std::string, std::string>& entries) {
  std::string text;
  for (const auto& [name, digest] : entries) text += digest + "  " + name + "\n";
  const std::string path = join(folder, kOverlayManifestName);
  // Written whole under another name and then moved, so a reader finds the old manifest or the new
  // one but no half-written text.
  const std::string temporary = unique_temporary(path);
  if (!platform::write_new_private_file(temporary, text.data(), text.size(), nullptr))
    return false;
  if (!platform::move_file(temporary, path, nullptr)) {
    platform::remove_file(temporary);
    return false;
  }
  return true;
}

void manifest_set(const std::string& folder, const std::string& name, const std::string& digest) {
  // The lock spans reading, changing and writing; otherwise two updates could start from the same
  // text and one entry would be lost.
  std::lock_guard<std::mutex> lock(manifest_mutex());
  std::map<std::string, std::string> entries = read_manifest(folder);
  // An empty digest means removal. When the name is not listed, the file is left unwritten.
  if (digest.empty()) {
    if (!entries.erase(name)) return;
  } else {
    entries[name] = digest;
  }
  write_manifest(folder, entries);
}

// An unlisted name gives an empty string, which cannot equal a 64-digit digest, so load_cached
// rejects a library the manifest does not know.
std::string manifest_digest(const std::string& folder, const std::string& name) {
  std::lock_guard<std::mutex> lock(manifest_mutex());
  const std::map<std::string, std::string> entries = read_manifest(folder);
  auto it = entries.find(name);
  return it == entries.end() ? std::string() : it->second;
}

void drop_cached(const std::string& folder, const std::string& name) {
  platform::remove_file(join(folder, name));
  manifest_set(folder, name, {});
}

// ---- cached libraries ----

enum class CachedOutcome { kLoaded, kMissing, kRejected, kFailed };

// Opens the cached library without following links, checks its digest against the manifest and loads it.
// A file that fails a check is removed (reported), so that it can be compiled afresh.
CachedOutcome load_cached(const std::string& folder, const std::string& name, uint32_t pc,
                          const GbaOverlayCallbacks* callbacks, void** module, HealedFunctionEntry* function,
                          std::string* error) {
  const std::string path = join(folder, name);
  bool missing = false;
  std::string why;
  const int fd = platform::open_private_file(path, &missing, &why);
  if (fd < 0) {
    if (missing) return CachedOutcome::kMissing;
    std::fprintf(stderr, "self_heal: cached overlay rejected (%s) - removed\n", why.c_str());
    drop_cached(folder, name);
    set_error(error, why);
    return CachedOutcome::kRejected;
  }
  std::vector<uint8_t> bytes;
  if (!platform::read_open_file(fd, kMaxLibraryBytes, &bytes, &why)) {
    close_file(fd);
    std::fprintf(stderr, "self_heal: cached overlay %s unreadable (%s) - removed\n", path.c_str(),
                 why.c_str());
    drop_cached(folder, name);
    set_error(error, why);
    return CachedOutcome::kRejected;
  }
  // Hashed from the descriptor that is loaded further down, so swapping the path in between does
  // not change which file is used.
  const std::string digest = sha256_hex(sha256(bytes.data(), bytes.size()));
  if (digest != manifest_digest(folder, name)) {
    close_file(fd);
    std::fprintf(stderr,
                 "self_heal: cached overlay %s does not match the manifest of this program's compiles - "
                 "removed\n",
                 path.c_str());
    drop_cached(folder, name);
    set_error(error, "cached overlay " + path + " failed its digest check");
    return CachedOutcome::kRejected;
  }
  // A file cut short (a full disk, a crash while it was copied) can match a manifest written for it; the
  // loader would fault on its missing pages.
  if (!platform::check_shared_object(fd, &why)) {
    close_file(fd);
    std::fprintf(stderr,
                 "self_heal: cached overlay %s is not a whole shared object of this machine (%s) - removed\n",
                 path.c_str(), why.c_str());
    drop_cached(folder, name);
    set_error(error, "cached overlay " + path + " is not a whole shared object of this machine: " + why);
    return CachedOutcome::kRejected;
  }
  // Comes last because loading a shared object can already run code from it; the digest and the
  // file's completeness are settled first.
  const bool loaded = load_overlay_library(fd, path, pc, callbacks, module, function, &why);
  if (!loaded) {
    close_file(fd);
    std::fprintf(stderr, "self_heal: cached overlay %s did not load (%s) - removed\n", path.c_str(),
                 why.c_str());
    drop_cached(folder, name);
    set_error(error, why);
    return CachedOutcome::kFailed;
  }
  return CachedOutcome::kLoaded;
}

// Builds in a temporary folder, checks the output under a temporary name and only then moves it to
// its cache name and loads it. A failure before the move leaves no new library under the final
// name.
bool compile_overlay(const std::string& source, const std::string& folder, const std::string& base,
                     uint32_t pc, const GbaOverlayCallbacks* callbacks, int32_t backend, void** module,
                     HealedFunctionEntry* function, std::string* error) {
  const std::string compiler = heal_compiler_path(backend);
  if (compiler.empty()) {
    set_error(error, std::string("no ") + heal_backend_name(backend) + " compiler found (" +
                         (backend == 1 ? "TESSARINE_HEAL_TCC, overlay_toolchain/tcc or tcc on PATH"
                                       : "TESSARINE_HEAL_CXX, or g++, c++ or clang++ on PATH") +
                         ")");
    return false;
  }
  // The source and the header go into a folder only this process writes, so the quoted include finds
  // this program's header and nothing planted beside the cache.
  std::string temp;
  if (!platform::make_private_temp_folder(&temp, error)) return false;
  // Removes the folder on each return below, including the failed ones. It is declared only once
  // the folder exists.
  struct TempFolder {
    std::string path;
    ~TempFolder() { platform::remove_temp_folder(path); }
  } temp_folder{temp};
  const std::string header_path = join(temp, "overlay_runtime_arm.h");
  const std::string source_path = join(temp, base + ".c");
  std::string header_text = kOverlayRuntimeHeaderText;
  if (!platform::write_new_private_file(header_path, header_text.data(), header_text.size(),
                                                   error) ||
      !platform::write_new_private_file(source_path, source.data(), source.size(), error)) {
    return false;
  }

  // The source beside the cache, for inspection only.
  const std::string kept_source = join(folder, base + ".c");
  const std::string kept_temporary = unique_temporary(kept_source);
  // Failure here is ignored because the compiler reads the copy in the temporary folder.
  if (platform::write_new_private_file(kept_temporary, source.data(), source.size(), nullptr) &&
      !platform::move_file(kept_temporary, kept_source, nullptr)) {
    platform::remove_file(kept_temporary);
  }

  const std::string library = join(folder, base + ".so");
  const std::string output = unique_temporary(library);
  const std::string log = join(folder, base + ".log");
  std::string why;
  // The private temporary folder is the include path, and the log goes beside the cache so that it
  // remains after that folder is deleted.
  const int rc =
      run_compiler(overlay_compile_command(backend, compiler, temp, output, source_path), log, &why);
  if (rc != 0) {
    platform::remove_file(output);
    // A negative code means run_compiler has put the reason in `why`; a positive one is the
    // compiler's own exit code. The message names the kept source because the compiled copy is
    // about to be deleted.
    if (rc < 0) {
      set_error(error, why);
    } else {
      set_error(error, std::string(heal_backend_name(backend)) + " exit " + std::to_string(rc) +
                           " compiling " + kept_source + " — see " + log);
    }
    return false;
  }

  const int fd = platform::open_private_file(output, nullptr, &why);
  if (fd < 0) {
    platform::remove_file(output);
    set_error(error, "compiler output unusable: " + why);
    return false;
  }
  std::vector<uint8_t> bytes;
  if (!platform::read_open_file(fd, kMaxLibraryBytes, &bytes, &why)) {
    close_file(fd);
    platform::remove_file(output);
    set_error(error, "compiler output unreadable: " + why);
    return false;
  }
  if (!platform::check_shared_object(fd, &why)) {
    close_file(fd);
    platform::remove_file(output);
    set_error(error, "compiler output is not a whole shared object of this machine: " + why);
    return false;
  }
  // Computed from the bytes read before the move, so the manifest records exactly what was
  // checked.
  const std::string digest = sha256_hex(sha256(bytes.data(), bytes.size()));
  if (!platform::move_file(output, library, &why)) {
    close_file(fd);
    platform::remove_file(output);
    set_error(error, "rename " + output + " -> " + library + " failed: " + why);
    return false;
  }
  // Follows the move. A stop between the two leaves a library whose digest is not listed, which
  // the next load rejects and compiles again.
  manifest_set(folder, base + ".so", digest);
  // The descriptor still names the file just verified, whatever the folder holds now.
  const bool loaded = load_overlay_library(fd, library, pc, callbacks, module, function, error);
  if (!loaded) {
    close_file(fd);
    drop_cached(folder, base + ".so");
  }
  return loaded;
}

// A borrowed view of guest code: bytes[0] is the byte at guest address `base`, so address a lies
// at bytes[a - base].
struct CodeImage {
  const uint8_t* bytes = nullptr;
  uint64_t size = 0;
  uint32_t base = 0;
};

bool is_ram_address(uint32_t pc) {
  return (pc >= 0x02000000u && pc < 0x02040000u) || (pc >= 0x03000000u && pc <= 0x03007FFFu);
}

}  // namespace

// Overlays carry copies of runtime code from the header, so a library built against another header text is
// stale even at the same ABI version: the folder names the text.
const std::string& overlay_header_tag() {
  // Computed once per process and cut to 12 hex digits, which keeps the folder name short.
  static const std::string tag =
      sha256_hex(
          sha256(kOverlayRuntimeHeaderText, std::strlen(kOverlayRuntimeHeaderText)))
          .substr(0, 12);
  return tag;
}

// Any value other than 1 counts as gcc. The name is also a folder level in the cache path, so
// changing it abandons existing entries.
const char* heal_backend_name(int32_t backend) { return backend == 1 ? "tcc" : "gcc"; }

std::string overlay_cache_dir(const std::string& cache_root, int32_t backend) {
  std::string folder = join(cache_root, heal_backend_name(backend));
  folder = join(folder, kPlatformFolder);
  // For root "/c/game" and backend 1 the path is /c/game/tcc/linux-x64/abi, the ABI version,
  // "-ram3-" and the header tag. A change of version or header text therefore leads to a new
  // folder.
  return join(folder, "abi" + std::to_string(kOverlayAbiVersion) + "-ram3-" + overlay_header_tag());
}


// `error` has meaning only when false is returned: a rejected cache file may set it before a
// compile that then succeeds. With `compile` false no compiler runs, though a cached file that
// fails its checks is still removed.
bool compile_or_load_overlay(const HealRequest& request, const OverlayCache& cache, bool compile,
                             HealResult* result, std::string* error) {
  const std::string& folder = cache.folder;
  CodeImage image;
  if (!request.ram_copy.empty()) {
    // The pointer into ram_copy is taken here, from the request as it arrived, rather than stored
    // when the request was filled.
    image = {request.ram_copy.data(), request.ram_copy.size(), request.image_base};
  } else {
    image = {request.image, request.image_size, request.image_base};
  }
  if (!image.bytes || image.size == 0) {
    set_error(error, "no code image for the overlay function");
    return false;
  }
  const uint32_t pc = request.pc & ~1u;
  // Testing pc < base first keeps the unsigned subtraction from wrapping. With base 0x08000000 and
  // size 0x1000, 0x08000FFE passes and 0x08001000 is refused.
  if (pc < image.base || pc - image.base >= image.size) {
    set_error(error, "overlay PC is outside the supplied code image");
    return false;
  }
  uint32_t end = 0;
  // Needed even for a cached library: the translation finds `end`, and without it the checksum in
  // the file name cannot be computed.
  const std::string source =
      emit_overlay_source(pc, request.thumb, image.bytes, image.size, image.base, &end);
  if (source.empty() || end <= pc) {
    set_error(error, "function finder found no entry at the miss PC");
    return false;
  }
  // Must precede the checksum, which would otherwise read past the image.
  if (end - image.base > image.size) {
    set_error(error, "overlay function extends past the supplied code image");
    return false;
  }
  // Covers only the function's own bytes. For pc 0x08000100, base 0x08000000 and end 0x08000140 it
  // reads 0x40 bytes from offset 0x100. Changed code gives another checksum and so another file
  // name, which keeps an old library from matching.
  const uint32_t crc = crc32(image.bytes + (pc - image.base), end - pc);
  const std::string base = format_text("%08X_%08X_%c", pc, crc, request.thumb ? 't' : 'a');
  const std::string name = base + ".so";

  std::string why;
  // Only a compiling caller creates folders; a failure shows up in the check that follows.
  if (compile) platform::make_private_folders(folder, nullptr);
  if (!platform::check_private_folders(check_root_for(cache), folder, &why)) {
    std::error_code ec;
    // In load-only mode a folder that does not exist is an ordinary cache miss, not a privacy
    // problem.
    if (!compile && !std::filesystem::exists(folder, ec)) {
      set_error(error, "no cached library (load-only)");
    } else {
      set_error(error, "overlay cache is not private: " + why);
    }
    return false;
  }

  HealResult out;
  out.pc = pc;
  out.thumb = request.thumb ? 1 : 0;
  out.crc = crc;
  out.end = end;
  const CachedOutcome cached = load_cached(folder, name, pc, cache.callbacks, &out.module, &out.function, error);
  if (cached == CachedOutcome::kLoaded) {
    if (result) *result = out;
    return true;
  }
  if (!compile) {
    if (cached == CachedOutcome::kMissing) set_error(error, "no cached library (load-only)");
    return false;
  }
  if (!compile_overlay(source, folder, base, pc, cache.callbacks, cache.backend, &out.module, &out.function,
                       error)) {
    return false;
  }
  if (result) *result = out;
  return true;
}

std::vector<std::string> overlay_compile_command(int32_t backend, const std::string& compiler,
                                                 const std::string& include_folder, const std::string& output,
                                                 const std::string& source) {
  // Both backends receive the same source text, so it has to be valid C for tcc and valid C++17
  // for the other compiler.
  if (backend == 1) return {compiler, "-shared", "-I" + include_folder, "-o", output, source};
  // "-x c++" is needed because the source file ends in .c. -fwrapv makes signed overflow wrap, and
  // -fno-strict-aliasing permits access to memory through differing types; -O2 could otherwise
  // break code that relies on either.
  return {compiler,       "-O2",
          "-std=gnu++17", "-fno-exceptions",
          "-fno-rtti",    "-fPIC",
          "-fwrapv",      "-fno-strict-aliasing",
          "-shared",      "-I" + include_folder,
          "-o",           output,
          "-x",           "c++",
          source};
}

// Returns -1 with `error` set when the compiler could not be run or exceeded its time limit,
// otherwise its exit code without setting `error`.
int run_compiler(const std::vector<std::string>& argv, const std::string& log_path, std::string* error) {
  platform::ProcessResult process;
  std::string why;
  if (!platform::run_process(argv, log_path, kCompileTimeLimitMs, &process, &why)) {
    set_error(error, why);
    return -1;
  }
  if (process.timed_out) {
    set_error(error, "compiler " + argv[0] + " ran past " + std::to_string(kCompileTimeLimitMs / 1000) +
                         " s and was killed — see " + log_path);
    return -1;
  }
  // A negative exit code becomes 1, so that callers do not mistake it for the -1 that promises an
  // error text.
  return process.exit_code < 0 ? 1 : process.exit_code;
}

bool load_overlay_library(int fd, const std::string& path, uint32_t pc, const GbaOverlayCallbacks* callbacks,
                          void** module, HealedFunctionEntry* function, std::string* error) {
  std::string why;
  void* library = platform::open_library_fd(fd, &why);
  if (!library) {
    set_error(error, "dlopen(" + path + ") failed: " + why);
    return false;
  }
  using AbiFn = uint32_t (*)(void);
  using InitFn = void (*)(const GbaOverlayCallbacks*);
  auto abi = reinterpret_cast<AbiFn>(platform::library_symbol(library, "overlay_abi"));
  // Asked before anything else is called, since the callback table handed to overlay_init must
  // have the layout the library was built with. A library without overlay_abi counts as version 0.
  const uint32_t version = abi ? abi() : 0;
  if (version != kOverlayAbiVersion) {
    set_error(error, "ABI mismatch in " + path + " (dll=" + std::to_string(version) + " runtime=" +
                         std::to_string(kOverlayAbiVersion) + ") — rejecting + deleting stale cache entry");
    platform::close_library(library);
    platform::remove_file(path);
    return false;
  }
  auto init = reinterpret_cast<InitFn>(platform::library_symbol(library, "overlay_init"));
  if (!init) {
    set_error(error, "no overlay_init in " + path);
    platform::close_library(library);
    return false;
  }
  // Hands over the callbacks before the entry point is given out, so the function cannot be called
  // without them.
  init(callbacks);
  char export_name[32];
  // For pc 0x08000100 the export is func_08000100. The address must have bit 0 cleared, as
  // compile_or_load_overlay does, or the name will not match.
  std::snprintf(export_name, sizeof export_name, "func_%08X", pc);
  auto entry =
      reinterpret_cast<HealedFunctionEntry>(platform::library_symbol(library, export_name));
  if (!entry) {
    set_error(error, std::string("no ") + export_name + " export in " + path);
    platform::close_library(library);
    return false;
  }
  // The library stays open on success, because the entry point is code inside it and closing it
  // would leave the pointer dangling.
  if (module) *module = library;
  if (function) *function = entry;
  return true;
}

int32_t warm_load_overlay_dir(const OverlayCache& cache, const OverlayCodeImages& images,
                              std::unordered_set<uint64_t>& tried, std::vector<HealResult>* loaded) {
  const std::string& folder = cache.folder;
  std::error_code ec;
  if (!std::filesystem::exists(folder, ec)) return 0;
  std::string why;
  if (!platform::check_private_folders(check_root_for(cache), folder, &why)) {
    std::fprintf(stderr, "self_heal: overlay cache %s skipped: %s\n", folder.c_str(), why.c_str());
    return 0;
  }
  std::vector<std::string> names;
  if (!platform::list_regular_files(folder, &names, &why)) {
    std::fprintf(stderr, "self_heal: overlay cache %s skipped: %s\n", folder.c_str(), why.c_str());
    return 0;
  }
  // Sorting makes the load order independent of how the file system lists the folder.
  std::sort(names.begin(), names.end());
  int32_t count = 0;
  for (const std::string& name : names) {
    // The expected shape is eight characters of address, '_', eight of checksum, '_', the mode
    // letter and ".so": 8+1+8+1+1+3 = 22. Logs, kept sources, temporaries and the manifest drop
    // out here.
    if (name.size() != 22 || name.compare(19, 3, ".so") != 0 || name[8] != '_' || name[17] != '_' ||
        (name[18] != 't' && name[18] != 'a')) {
      continue;
    }
    char* stop = nullptr;
    const std::string digits = name.substr(0, 8);
    const uint32_t pc = static_cast<uint32_t>(std::strtoul(digits.c_str(), &stop, 16));
    // strtoul stops at the first character that is not a hex digit, so a name such as
    // "0800G100_..." is skipped.
    if (*stop != '\0') continue;
    const bool thumb = name[18] == 't';
    // One try per address and mode is enough within a folder: the checksum in the name is not
    // used, since compile_or_load_overlay works out the right file from the current code.
    if (!tried.insert(heal_key(pc, thumb)).second) continue;
    // What RAM holds at start-up says nothing about the code the game will put there, so these
    // wait for request_heal.
    if (is_ram_address(pc)) continue;

    HealRequest request;
    request.pc = pc;
    request.thumb = thumb ? 1 : 0;
    if (pc <= 0x3FFF && images.bios && images.bios_size) {
      request.image = images.bios;
      request.image_size = images.bios_size;
      request.image_base = 0;
    } else if (images.rom && pc >= 0x08000000u && pc - 0x08000000u < images.rom_size) {
      request.image = images.rom;
      request.image_size = images.rom_size;
      request.image_base = 0x08000000u;
    } else {
      continue;
    }
    HealResult result;
    // A stale or damaged entry is passed over without stopping the scan; the function can be
    // compiled at its next miss.
    if (!compile_or_load_overlay(request, cache, false, &result, nullptr)) continue;
    if (loaded) loaded->push_back(result);
    ++count;
  }
  return count;
}

const std::string& path_cxx_compiler() {
  // The first name found wins, and the search runs once per process, so a compiler installed later
  // is not noticed.
  static const std::string found = [] {
    for (const char* name : {"g++", "c++", "clang++"}) {
      std::string path = platform::resolve_executable(name);
      if (!path.empty()) return path;
    }
    return std::string();
  }();
  return found;
}

std::string find_toolchain_tcc() {
  const std::string exe = platform::executable_folder();
  if (exe.empty()) return {};
  // Looked up beside the executable, so the result does not depend on the working folder.
  const std::string path = exe + "/overlay_toolchain/tcc/tcc";
  return platform::resolve_executable(path);
}

bool has_toolchain_tcc() {
  return !find_toolchain_tcc().empty();
}

std::string heal_compiler_path(int32_t backend) {
  // Resolved once per backend and setting; the answer is an absolute path or empty.
  static std::mutex mutex;
  static std::map<std::pair<int32_t, std::string>, std::string> resolved;
  const char* variable = backend == 1 ? "TESSARINE_HEAL_TCC" : "TESSARINE_HEAL_CXX";
  const char* value = env_value(variable);
  const std::string setting = value ? value : "";
  std::lock_guard<std::mutex> lock(mutex);
  // The setting is part of the key, so a changed variable is resolved afresh. Empty answers are
  // remembered too.
  auto key = std::make_pair(backend == 1 ? 1 : 0, setting);
  auto it = resolved.find(key);
  if (it != resolved.end()) return it->second;
  std::string path;
  // An explicit setting has no fallback: if it does not resolve, the result is empty and
  // compile_overlay reports that no compiler was found.
  if (!setting.empty()) {
    path = platform::resolve_executable(setting);
  } else if (backend == 1) {
    path = find_toolchain_tcc();
    if (path.empty()) path = platform::resolve_executable("tcc");
  } else {
    path = path_cxx_compiler();
  }
  resolved.emplace(key, path);
  return path;
}

}  // namespace tessarine
