/*
 * Turns missed guest addresses into native functions and runs them. request_heal checks the
 * registry, attaches a code image and either builds at once or queues the request for heal_worker,
 * which posts its outcome to the completion queue. drain_completed_heals moves outcomes into the
 * registry, where call_healed_native finds them. self_heal_init must fill the settings and the
 * BIOS copy before it starts the worker, because the worker reads them without a lock.
 * self_heal_shutdown joins the worker and drains once more, so late results still reach the
 * counters.
 */
#include "heal/heal.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "gba/bios.h"
#include "gba/bus.h"
#include "heal/miss_log.h"
#include "heal/overlay_callbacks.h"
#include "platform/cache_dir.h"
#include "runtime/clock.h"
#include "runtime/digest.h"
#include "runtime/env.h"

namespace tessarine {
namespace {

// One registry entry. The count belongs to this installation: installing the same key again starts
// it at 0, while HealState::native_calls keeps the running total.
struct HealedFunction {
  HealResult result;
  uint64_t native_calls = 0;
};

// What the worker hands back.
struct CompletedHeal {
  // Made with heal_key from the request, so the drain can clear the matching in_flight entry on
  // success and on failure alike.
  uint64_t key = 0;
  bool ok = false;
  HealResult result;
};

// Everything the pipeline keeps. The settings, the cache and the BIOS copy are set at init before the
// worker starts and only read afterwards. The registry and its two sets belong to the emulation thread and
// change under registry_mutex, which the debug server's readers take. The request and completion queues
// have a mutex each; the two are never held together.
struct HealState {
  // Gates request_heal and call_healed_native before either takes a lock. register_healed_function
  // sets it without an init, so it can be true while `enabled` is still false.
  std::atomic<bool> on{false};
  bool enabled = false;  // set at a successful init, never cleared
  OverlayCache cache;    // the chosen backend's folder below cache_root
  std::string cache_root;
  // Queued BIOS requests hold a pointer into this buffer, so it must not be resized while the
  // worker runs.
  std::vector<uint8_t> bios_copy;

  std::mutex registry_mutex;
  std::unordered_map<uint64_t, HealedFunction> healed;
  // Keys from queuing until the drain sees their outcome; they keep a repeated miss from being
  // queued twice.
  std::unordered_set<uint64_t> in_flight;
  // Keys that are not tried again until clear_healed_functions empties the set.
  std::unordered_set<uint64_t> failed;
  uint64_t native_calls = 0;

  std::mutex request_mutex;
  std::condition_variable request_cv;
  std::deque<HealRequest> requests;
  std::atomic<bool> stop{false};
  // Must be joined before the process destroys its statics: destroying a joinable std::thread
  // calls std::terminate.
  std::thread worker;

  std::mutex completed_mutex;
  std::deque<CompletedHeal> completed;
  std::atomic<uint64_t> completed_count{0};  // records put into `completed` since the last drain
};

HealState g_heal;

const char* mode_name(uint8_t thumb) { return thumb ? "thumb" : "arm"; }

// The 256 KiB work RAM, 0x02000000 to 0x0203FFFF, and the 32 KiB one, 0x03000000 to 0x03007FFF.
// Mirrored addresses above them do not count.
bool is_ram_address(uint32_t pc) {
  return (pc >= 0x02000000u && pc < 0x02040000u) || (pc >= 0x03000000u && pc <= 0x03007FFFu);
}

// The live bytes of a RAM-sourced function, or null when they are not all in one RAM.
const uint8_t* live_ram_bytes(uint32_t pc, uint32_t end) {
  // `end` is exclusive, so a function may finish exactly at the end of its RAM. For example, pc
  // 0x02000100 with end 0x02000140 gives ewram + 0x100, and the caller may read 0x40 bytes.
  gba::GbaBus* bus = runtime_bus();
  if (!bus || end <= pc) return nullptr;
  if (pc >= 0x02000000u && end <= 0x02000000u + gba::kEwramSize) return bus->ewram + (pc - 0x02000000u);
  if (pc >= 0x03000000u && end <= 0x03000000u + gba::kIwramSize) return bus->iwram + (pc - 0x03000000u);
  return nullptr;
}

// Returns 0 for gcc and 1 for tcc. A named choice is taken without looking for its compiler; a
// missing one shows up later as a compile error. Unset or unknown text picks the bundled tcc
// first, then a C++ compiler on PATH, and tcc again when neither is found.
int32_t choose_backend() {
  const char* value = env_value("TESSARINE_HEAL_BACKEND");
  const std::string choice = value ? value : "";
  if (choice == "gcc") return 0;
  if (choice == "tcc" || choice == "auto-no-gcc") return 1;
  if (has_toolchain_tcc()) return 1;
  return path_cxx_compiler().empty() ? 1 : 0;
}

// A relative configured root lives in the user's cache folder, never in the working folder.
std::string resolve_cache_base(const std::string& configured) {
  const char* env = env_value("TESSARINE_HEAL_CACHE");
  // An empty variable counts as unset, and the last fallback is a non-empty literal, so root[0]
  // below has a character to read.
  std::string root = (env && *env) ? env : (!configured.empty() ? configured : "vantor_cache");
  if (root[0] == '/') return root;
  const std::string user = platform::user_cache_folder();
  if (user.empty()) return root;
  return user + "/" + root;
}

// Only these three exact lower-case spellings switch healing off; an unset variable, an empty one
// or "OFF" leaves it on.
bool healing_switched_off() {
  const char* recompile = env_value("TESSARINE_SELFHEAL_RECOMPILE");
  return recompile &&
         (!std::strcmp(recompile, "0") || !std::strcmp(recompile, "false") || !std::strcmp(recompile, "off"));
}

// Runs on the worker and, for synchronous heals, on the emulation thread. Both may use
// g_heal.cache at once because neither changes it.
bool compile_request(const HealRequest& request, HealResult* result, std::string* error) {
  return compile_or_load_overlay(request, g_heal.cache, true, result, error);
}

// The code image of a request: the cartridge, the BIOS copy, or (when allowed) a copy of the work RAM that
// holds pc. False when there is none.
bool fill_code_image(HealRequest& request) {
  const uint32_t pc = request.pc;
  gba::GbaBus* bus = runtime_bus();
  // The lower bound is tested before the subtraction, which would otherwise wrap for smaller
  // addresses. The ROM is borrowed, not copied, so it has to outlive each queued request.
  if (pc > 0x3FFF && bus && bus->rom && bus->rom_size && pc >= 0x08000000u && pc - 0x08000000u < bus->rom_size) {
    request.image = bus->rom;
    request.image_size = bus->rom_size;
    request.image_base = 0x08000000u;
    return true;
  }
  if (pc <= 0x3FFF && !g_heal.bios_copy.empty()) {
    request.image = g_heal.bios_copy.data();
    request.image_size = g_heal.bios_copy.size();
    request.image_base = 0;
    return true;
  }
  // From here on only work RAM is left. The game can rewrite it at any time, so the bytes are
  // copied into the request, and `image` stays unset; compile_or_load_overlay looks at ram_copy
  // first.
  if (!env_flag_on("TESSARINE_RAM_OVERLAY_HEAL") || !bus) return false;
  if (pc >= 0x02000000u && pc < 0x02040000u) {
    request.ram_copy.assign(bus->ewram, bus->ewram + gba::kEwramSize);
    request.image_base = 0x02000000u;
  } else if (pc >= 0x03000000u && pc <= 0x03007FFFu) {
    request.ram_copy.assign(bus->iwram, bus->iwram + gba::kIwramSize);
    request.image_base = 0x03000000u;
  } else {
    return false;
  }
  request.image_size = request.ram_copy.size();
  return true;
}

// Takes registry_mutex itself, so a caller must have released it: std::mutex cannot be locked
// twice by one thread.
void mark_failed(uint64_t key) {
  std::lock_guard<std::mutex> lock(g_heal.registry_mutex);
  g_heal.failed.insert(key);
}

// Cached overlays of both backends whose code still matches, the gcc folder first; one try per key.
int32_t warm_load_overlays() {
  OverlayCodeImages images;
  images.bios = g_heal.bios_copy.empty() ? nullptr : g_heal.bios_copy.data();
  images.bios_size = g_heal.bios_copy.size();
  if (gba::GbaBus* bus = runtime_bus()) {
    images.rom = bus->rom;
    images.rom_size = bus->rom ? bus->rom_size : 0;
  }
  // Shared by both passes, so a key met in the gcc folder is not tried again in the tcc folder.
  std::unordered_set<uint64_t> tried;
  int32_t count = 0;
  for (const int32_t backend : {0, 1}) {
    // The copy keeps the base and the callbacks; only backend and folder change, and the chosen
    // settings in g_heal stay as they are.
    OverlayCache cache = g_heal.cache;
    cache.backend = backend;
    cache.folder = overlay_cache_dir(g_heal.cache_root, backend);
    std::vector<HealResult> loaded;
    count += warm_load_overlay_dir(cache, images, tried, &loaded);
    for (const HealResult& result : loaded) install_healed_function(heal_key(result.pc, result.thumb != 0), result);
  }
  return count;
}

void heal_worker() {
  for (;;) {
    HealRequest request;
    {
      std::unique_lock<std::mutex> lock(g_heal.request_mutex);
      g_heal.request_cv.wait(lock, [] { return g_heal.stop.load() || !g_heal.requests.empty(); });
      // Reached with an empty queue only after a stop. While requests remain the loop goes on even
      // when stop is set, so a shutdown finishes the queued work first.
      if (g_heal.requests.empty()) return;
      request = std::move(g_heal.requests.front());
      g_heal.requests.pop_front();
    }
    HealResult result;
    std::string error;
    // Compiles with no lock held, so the emulation thread can keep queuing requests meanwhile.
    const bool ok = compile_request(request, &result, &error);
    if (ok) {
      if (env_flag_on("TESSARINE_SELFHEAL_VERBOSE")) {
        std::fprintf(stderr,
                     "self_heal: HEALED 0x%08X (%s) -> native via %s (crc=%08X, [0x%08X,0x%08X)); the interpreter "
                     "bridge stops for this PC.\n",
                     request.pc, mode_name(request.thumb), heal_backend_name(g_heal.cache.backend), result.crc,
                     request.pc, result.end);
      }
    } else {
      std::fprintf(stderr,
                   "self_heal: compile FAILED for 0x%08X (%s): %s - staying on the interpreter bridge this "
                   "session.\n",
                   request.pc, mode_name(request.thumb), error.c_str());
    }
    {
      std::lock_guard<std::mutex> lock(g_heal.completed_mutex);
      // Failures are posted too; otherwise their keys would stay in in_flight. The count changes
      // under the same mutex as the deque, so the two agree whenever the lock is free.
      g_heal.completed.push_back({heal_key(request.pc, request.thumb != 0), ok, result});
      g_heal.completed_count.fetch_add(1);
    }
  }
}

}  // namespace

int32_t heal_backend() { return g_heal.cache.backend; }
uint8_t self_heal_enabled() { return g_heal.enabled ? 1 : 0; }

// The three early returns start no worker and leave `on` false, so missed addresses stay with the
// interpreter. A second init needs a shutdown in between, because assigning to a joinable
// std::thread terminates the program.
void self_heal_init(const std::string& cache_root, const std::string& cart_sha1, const gba::GbaBios* bios) {
  if (env_flag_on("TESSARINE_STRICT_STATIC")) {
    g_heal.on = false;
    std::printf("strict_static=ENABLED self_heal_recompile=DISABLED cache_load=DISABLED interpreter_bridge=ABORT\n");
    return;
  }
  if (healing_switched_off()) {
    g_heal.on = false;
    std::printf("self_heal_recompile=DISABLED (%s - pure Stage-1 interpreter bridge this session)\n",
                "TESSARINE_SELFHEAL_RECOMPILE=0");
    return;
  }
  if (!overlay_layout_ok()) {
    g_heal.on = false;
    std::fprintf(stderr,
                 "self_heal: the resume PC does not follow the instruction-trace switch in this build - "
                 "overlays disabled, interpreter bridge only\n");
    return;
  }
  OverlayCache& cache = g_heal.cache;
  cache.base = resolve_cache_base(cache_root);
  g_heal.cache_root = cache.base + "/" + cart_sha1;
  cache.backend = choose_backend();
  cache.folder = overlay_cache_dir(g_heal.cache_root, cache.backend);
  cache.callbacks = overlay_callbacks();
  platform::make_private_folders(cache.folder, nullptr);

  // Filled before warm_load_overlays, which checks cached BIOS functions against these bytes.
  g_heal.bios_copy.clear();
  if (bios && bios->loaded) {
    g_heal.bios_copy.resize(gba::kBiosImageSize);
    for (uint32_t i = 0; i < gba::kBiosImageSize; ++i) g_heal.bios_copy[i] = gba::bios_read8(*bios, i);
  }
  g_heal.on = true;
  g_heal.enabled = true;
  const int32_t warmed = warm_load_overlays();
  // A previous shutdown leaves this true, and a worker started with it set would leave at its
  // first empty queue.
  g_heal.stop = false;
  g_heal.worker = std::thread(heal_worker);
  std::printf("self_heal_recompile=ENABLED backend=%s cache=\"%s\" warm_loaded=%d\n",
              heal_backend_name(cache.backend), cache.folder.c_str(), warmed);
  std::fflush(stdout);
}

void self_heal_shutdown() {
  if (!g_heal.worker.joinable()) {
    drain_completed_heals();
    g_heal.on = false;
    return;
  }
  g_heal.stop.exchange(true);
  {
    // Taking the lock orders the stop flag before the worker's next wait test.
    std::lock_guard<std::mutex> lock(g_heal.request_mutex);
  }
  g_heal.request_cv.notify_all();
  // Can take a while: the worker compiles what is still queued before it returns.
  g_heal.worker.join();
  g_heal.worker = std::thread();
  drain_completed_heals();
  g_heal.on = false;
}

void self_heal_start_run(const std::string& title, const std::string& game_code, const std::string& cart_sha1,
                         const gba::GbaBios* bios) {
  // Set before init so that the reports name the cartridge even when init returns early.
  set_coverage_identity(title.c_str(), game_code.c_str(), cart_sha1.c_str());
  self_heal_init("vantor_cache", cart_sha1, bios);
}

void install_healed_function(uint64_t key, const HealResult& result) {
  std::lock_guard<std::mutex> lock(g_heal.registry_mutex);
  g_heal.healed[key] = HealedFunction{result, 0};
}

void drain_completed_heals() {
  // Keeps the common case, nothing finished, free of a lock. A result posted just after this test
  // is picked up by the next call.
  if (g_heal.completed_count.load(std::memory_order_acquire) == 0) return;
  std::deque<CompletedHeal> done;
  {
    std::lock_guard<std::mutex> lock(g_heal.completed_mutex);
    // Swapping empties the shared queue in one short step, and completed_mutex is released before
    // registry_mutex is taken.
    done.swap(g_heal.completed);
    g_heal.completed_count.store(0, std::memory_order_release);
  }
  for (const CompletedHeal& heal : done) {
    {
      std::lock_guard<std::mutex> lock(g_heal.registry_mutex);
      g_heal.in_flight.erase(heal.key);
      if (!heal.ok) g_heal.failed.insert(heal.key);
    }
    // Outside the block above because install_healed_function locks registry_mutex itself. The key
    // is briefly in neither set, which is harmless as requests come from this same thread.
    if (heal.ok) install_healed_function(heal.key, heal.result);
  }
}

void heal_counters(uint64_t* healed, uint64_t* native_calls, uint64_t* in_flight, uint64_t* failed) {
  std::lock_guard<std::mutex> lock(g_heal.registry_mutex);
  if (healed) *healed = g_heal.healed.size();
  if (native_calls) *native_calls = g_heal.native_calls;
  if (in_flight) *in_flight = g_heal.in_flight.size();
  if (failed) *failed = g_heal.failed.size();
}

bool healed_native_calls(uint32_t pc, uint8_t thumb, uint64_t* calls) {
  std::lock_guard<std::mutex> lock(g_heal.registry_mutex);
  auto it = g_heal.healed.find(heal_key(pc, thumb != 0));
  if (it == g_heal.healed.end()) return false;
  if (calls) *calls = it->second.native_calls;
  return true;
}

void register_healed_function(uint32_t pc, bool thumb, HealedFunctionEntry function) {
  HealResult result;
  result.pc = pc & ~1u;
  result.thumb = thumb ? 1 : 0;
  result.function = function;
  install_healed_function(heal_key(pc, thumb), result);
  g_heal.on = true;
}

void clear_healed_functions() {
  std::lock_guard<std::mutex> lock(g_heal.registry_mutex);
  g_heal.healed.clear();
  g_heal.in_flight.clear();
  g_heal.failed.clear();
  g_heal.native_calls = 0;
  g_heal.on = false;
}

// 0 means either that no function is installed or that it has not been called yet;
// healed_native_calls tells the two apart.
uint64_t healed_call_count(uint32_t pc, bool thumb) {
  uint64_t calls = 0;
  return healed_native_calls(pc, thumb ? 1 : 0, &calls) ? calls : 0;
}

}  // namespace tessarine

// Returns 1 only when call_healed_native can be tried now. 0 covers healing switched off, a key
// that is queued or has failed, and a request queued by this call.
extern "C" uint8_t request_heal(uint32_t pc, uint8_t thumb) {
  using namespace tessarine;
  if (!g_heal.on) return 0;
  pc &= ~1u;
  const uint64_t key = heal_key(pc, thumb != 0);
  {
    std::lock_guard<std::mutex> lock(g_heal.registry_mutex);
    if (g_heal.healed.count(key)) return 1;
    if (g_heal.in_flight.count(key) || g_heal.failed.count(key)) return 0;
  }

  HealRequest request;
  request.pc = pc;
  request.thumb = thumb ? 1 : 0;
  if (!fill_code_image(request)) {
    mark_failed(key);
    return 0;
  }

  // A request with a RAM copy is built here whatever the variable says, and the emulation thread
  // waits for the compiler.
  if (env_flag_on("TESSARINE_SYNC_OVERLAY_HEAL") || !request.ram_copy.empty()) {
    HealResult result;
    std::string error;
    if (compile_request(request, &result, &error)) {
      install_healed_function(key, result);
      if (env_flag_on("TESSARINE_SELFHEAL_VERBOSE")) {
        std::fprintf(stderr,
                     "self_heal: HEALED %s0x%08X (%s) -> native via %s (crc=%08X, [0x%08X,0x%08X)); dispatching "
                     "immediately.\n",
                     request.ram_copy.empty() ? "" : "RAM ", pc, mode_name(request.thumb),
                     heal_backend_name(g_heal.cache.backend), result.crc, pc, result.end);
      }
      return 1;
    }
    mark_failed(key);
    std::fprintf(stderr,
                 "self_heal: sync compile FAILED for 0x%08X (%s): %s - staying on the interpreter bridge "
                 "this session.\n",
                 pc, mode_name(request.thumb), error.c_str());
    return 0;
  }

  {
    // Recorded before the request is queued, so the next miss of this address returns early above.
    std::lock_guard<std::mutex> lock(g_heal.registry_mutex);
    g_heal.in_flight.insert(key);
  }
  {
    std::lock_guard<std::mutex> lock(g_heal.request_mutex);
    g_heal.requests.push_back(std::move(request));
  }
  g_heal.request_cv.notify_one();
  return 0;
}

extern "C" uint32_t call_healed_native(uint32_t pc, uint32_t thumb) {
  using namespace tessarine;
  if (!g_heal.on.load(std::memory_order_relaxed)) return 0;
  HealedFunctionEntry function = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_heal.registry_mutex);
    auto it = g_heal.healed.find(heal_key(pc, thumb != 0));
    if (it == g_heal.healed.end() || !it->second.result.function) return 0;
    const HealResult& healed = it->second.result;
    // Code in RAM can be replaced by the game: run the overlay only over the bytes it was built from.
    if (is_ram_address(healed.pc) && healed.end > healed.pc) {
      const uint8_t* live = live_ram_bytes(healed.pc, healed.end);
      // The checksum is taken over the live bytes on each call, so one changed byte in [pc, end)
      // is enough to refuse the overlay.
      if (!live || crc32(live, healed.end - healed.pc) != healed.crc) {
        if (env_flag_on("TESSARINE_SELFHEAL_VERBOSE")) {
          std::fprintf(stderr, "self_heal: code at 0x%08X (%s) changed since it was healed - back to the bridge\n",
                       healed.pc, mode_name(healed.thumb));
        }
        // The key does not go into `failed`, so a later miss can heal the new code. `healed`
        // refers into this entry and must not be used after the erase.
        g_heal.healed.erase(it);
        return 0;
      }
    }
    ++it->second.native_calls;
    ++g_heal.native_calls;
    function = healed.function;
  }
  // Called after the lock is released: guest code can run long, and a path leading back into this
  // function would lock the same mutex again.
  function();
  return 1;
}
