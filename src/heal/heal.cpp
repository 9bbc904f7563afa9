#include "heal/heal.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "gba/bios.h"
#include "gba/bus.h"
#include "heal/bridge.h"
#include "heal/miss_log.h"
#include "heal/overlay_cache.h"
#include "platform/cache_dir.h"
#include "runtime/attention.h"
#include "runtime/clock.h"
#include "runtime/cpu_state.h"
#include "runtime/digest.h"
#include "runtime/dispatch.h"
#include "runtime/env.h"
#include "runtime/flag_ops.h"
#include "runtime/idle.h"
#include "runtime/irq.h"
#include "runtime/memory.h"
#include "runtime/trace.h"
#include "runtime/yield.h"

namespace {

// Emulation-thread state; the registry and the two sets are also read by the debug server, so they
// change only under heal_state_mutex().
std::atomic<bool> g_self_heal_on{false};
bool g_self_heal_enabled = false;
int32_t g_heal_backend = 0;
std::string g_overlay_cache_base;
std::string g_overlay_cache_root;
std::string g_overlay_cache_dir;
std::vector<uint8_t> g_bios_copy;
std::unordered_map<uint64_t, HealedFunction> g_healed_functions;
std::unordered_set<uint64_t> g_heals_in_flight;
std::unordered_set<uint64_t> g_heals_failed;
uint64_t g_native_call_count = 0;

std::deque<HealRequest> g_heal_requests;
std::mutex g_heal_request_mutex;
std::condition_variable g_heal_request_cv;
std::deque<CompletedHeal> g_completed_heals;
std::mutex g_completed_heal_mutex;
std::atomic<uint64_t> g_completed_heal_count{0};
std::atomic<bool> g_heal_stop{false};
std::thread g_heal_thread;
int32_t g_path_has_gcc = -1;

const char* mode_name(uint8_t thumb) { return thumb ? "thumb" : "arm"; }

bool is_ram_address(uint32_t pc) {
  return (pc >= 0x02000000u && pc < 0x02040000u) || (pc >= 0x03000000u && pc <= 0x03007FFFu);
}

// The live bytes of a RAM-sourced function, or null when they are not all in one RAM.
const uint8_t* live_ram_bytes(uint32_t pc, uint32_t end) {
  gba::GbaBus* bus = runtime_bus();
  if (!bus || end <= pc) return nullptr;
  if (pc >= 0x02000000u && end <= 0x02000000u + gba::kEwramSize) return bus->ewram + (pc - 0x02000000u);
  if (pc >= 0x03000000u && end <= 0x03000000u + gba::kIwramSize) return bus->iwram + (pc - 0x03000000u);
  return nullptr;
}

bool path_has_gcc() {
  if (g_path_has_gcc < 0) g_path_has_gcc = path_cxx_compiler().empty() ? 0 : 1;
  return g_path_has_gcc == 1;
}

int32_t choose_backend() {
  const char* value = std::getenv("TESSARINE_HEAL_BACKEND");
  const std::string choice = value ? value : "";
  if (choice == "gcc") return 0;
  if (choice == "tcc" || choice == "auto-no-gcc") return 1;
  if (has_toolchain_tcc()) return 1;
  return path_has_gcc() ? 0 : 1;
}

// A relative configured root lives in the user's cache folder, never in the working folder.
std::string resolve_cache_base(const std::string& configured) {
  const char* env = std::getenv("TESSARINE_HEAL_CACHE");
  std::string root = (env && *env) ? env : (!configured.empty() ? configured : "vantor_cache");
  if (root[0] == '/') return root;
  const std::string user = tessarine::platform::user_cache_folder();
  if (user.empty()) return root;
  return user + "/" + root;
}

// The record shows a bool global to C overlays as its one byte.
static_assert(sizeof(bool) == 1, "overlays read bool globals as one byte");
const uint8_t* as_byte(const bool* flag) { return reinterpret_cast<const uint8_t*>(flag); }

void fill_callbacks(GbaOverlayCallbacks& cb) {
  cb.abi_version = kOverlayAbiVersion;
  cb.cpu = reinterpret_cast<struct GbaCpuState*>(&g_cpu);
  cb.insn_trace = &g_runtime_insn_trace;
  cb.cycles = &g_runtime_cycles;
  cb.break_pc = &g_runtime_break_pc;
  cb.bus_read_u32 = bus_read_u32;
  cb.bus_read_u16 = bus_read_u16;
  cb.bus_read_u8 = bus_read_u8;
  cb.bus_write_u32 = bus_write_u32;
  cb.bus_write_u16 = bus_write_u16;
  cb.bus_write_u8 = bus_write_u8;
  cb.arm_cond_passes = arm_cond_passes;
  cb.arm_shift_lsl = arm_shift_lsl;
  cb.arm_shift_lsr = arm_shift_lsr;
  cb.arm_shift_asr = arm_shift_asr;
  cb.arm_shift_ror = arm_shift_ror;
  cb.arm_set_nz = arm_set_nz;
  cb.arm_set_nzc_logic = arm_set_nzc_logic;
  cb.arm_set_nzcv_add = arm_set_nzcv_add;
  cb.arm_set_nzcv_adc = arm_set_nzcv_adc;
  cb.arm_set_nzcv_sub = arm_set_nzcv_sub;
  cb.arm_set_nzcv_sbc = arm_set_nzcv_sbc;
  cb.runtime_dispatch = runtime_dispatch;
  cb.runtime_dispatch_exchange = runtime_dispatch_exchange;
  cb.runtime_call_push_return = runtime_call_push_return;
  cb.runtime_call_should_return = runtime_call_should_return;
  cb.runtime_call_cancel_return = runtime_call_cancel_return;
  cb.runtime_tick = runtime_tick_attended;
  cb.overlay_should_yield = overlay_should_yield;
  cb.runtime_mem_cycles = runtime_mem_cycles;
  cb.runtime_mul_cycles = runtime_mul_cycles;
  cb.runtime_swi = runtime_swi;
  cb.runtime_irq = runtime_irq;
  cb.runtime_mrs_cpsr = runtime_mrs_cpsr;
  cb.runtime_mrs_spsr = runtime_mrs_spsr;
  cb.runtime_msr_cpsr = runtime_msr_cpsr;
  cb.runtime_msr_spsr = runtime_msr_spsr;
  cb.runtime_read_user_reg = runtime_read_user_reg;
  cb.runtime_write_user_reg = runtime_write_user_reg;
  cb.runtime_exception_return = runtime_exception_return;
  cb.runtime_restore_cpsr_from_spsr = runtime_restore_cpsr_from_spsr;
  cb.runtime_insn_fp = runtime_insn_fp;
  cb.runtime_trace_event = runtime_trace_event;
  cb.runtime_unimplemented_op = runtime_unimplemented_op;
  cb.fn_entry_hook = &g_runtime_fn_entry_hook;
  cb.runtime_idle_backedge = runtime_idle_backedge;
  cb.run_native_hooks = reinterpret_cast<uint32_t (*)(uint32_t, uint32_t, struct GbaCpuState*)>(run_native_hooks);
  cb.trace_switch = &g_runtime_trace_switch;
  cb.yield_gate = &g_runtime_yield_gate;
  cb.lockstep = as_byte(&g_runtime_lockstep);
  cb.present_stop = as_byte(&g_present_stop);
  cb.interpret_pred = &g_runtime_interpret_pred;
  cb.halt_flag = reinterpret_cast<const uint8_t* const*>(&g_runtime_halt_flag);
  cb.vblank_starts = &vblank_starts;
  cb.last_yield_vblank = &g_last_yield_vblank;
  cb.vblank_yield_armed = &g_runtime_vblank_yield_armed;
  cb.irq_depth = &g_runtime_irq_depth;
  cb.tick_gate = &g_runtime_tick_gate;
  cb.detached = &g_runtime_detached;
  cb.detached_cycles = &g_runtime_detached_cycles;
  cb.pending_cycles = &g_runtime_pending_cycles;
  cb.event_countdown = &g_runtime_event_countdown;
  cb.dma_owed = &g_runtime_dma_owed;
  cb.irq_regs = &g_runtime_irq_regs;
  cb.runtime_tick_settle = runtime_tick_settle_attended;
}

GbaOverlayCallbacks& callbacks_record() {
  static GbaOverlayCallbacks record = [] {
    GbaOverlayCallbacks cb{};
    fill_callbacks(cb);
    return cb;
  }();
  return record;
}

bool compile_request(const HealRequest& request, HealResult* result, std::string* error) {
  return compile_or_load_overlay(request, g_overlay_cache_dir, overlay_callbacks(), true, g_heal_backend, result,
                                 error);
}

void heal_worker() {
  for (;;) {
    HealRequest request;
    {
      std::unique_lock<std::mutex> lock(g_heal_request_mutex);
      g_heal_request_cv.wait(lock, [] { return g_heal_stop.load() || !g_heal_requests.empty(); });
      if (g_heal_requests.empty()) return;
      request = std::move(g_heal_requests.front());
      g_heal_requests.pop_front();
    }
    HealResult result;
    std::string error;
    const bool ok = compile_request(request, &result, &error);
    if (ok) {
      if (tessarine::env_flag_on("TESSARINE_SELFHEAL_VERBOSE")) {
        std::fprintf(stderr,
                     "self_heal: HEALED 0x%08X (%s) -> native via %s (crc=%08X, [0x%08X,0x%08X)); the interpreter "
                     "bridge stops for this PC.\n",
                     request.pc, mode_name(request.thumb), heal_backend_name(g_heal_backend), result.crc,
                     request.pc, result.end);
      }
    } else {
      std::fprintf(stderr, "self_heal: compile FAILED for 0x%08X (%s): %s - staying on the interpreter bridge this "
                           "session.\n",
                   request.pc, mode_name(request.thumb), error.c_str());
    }
    {
      std::lock_guard<std::mutex> lock(g_completed_heal_mutex);
      g_completed_heals.push_back({heal_key(request.pc, request.thumb != 0), ok, result});
      g_completed_heal_count.fetch_add(1);
    }
  }
}

}  // namespace

const char* heal_backend_name(int32_t backend) { return backend == 1 ? "tcc" : "gcc"; }
int32_t heal_backend() { return g_heal_backend; }
const std::string& heal_cache_base() { return g_overlay_cache_base; }
const std::string& heal_cache_root() { return g_overlay_cache_root; }
const std::string& heal_cache_dir() { return g_overlay_cache_dir; }
const std::vector<uint8_t>& heal_bios_copy() { return g_bios_copy; }
uint8_t self_heal_enabled() { return g_self_heal_enabled ? 1 : 0; }

const GbaOverlayCallbacks* overlay_callbacks() { return &callbacks_record(); }

bool overlay_layout_ok() { return &g_runtime_insn_trace + 1 == &g_runtime_resume_pc; }

// The full yield test, tick and settle that overlays fall back to leave the attention word current, as
// those of translated routines do.
extern "C" uint32_t overlay_should_yield(void) { return runtime_should_yield_attended() & 0xFFu; }

void self_heal_init(const std::string& cache_root, const std::string& cart_sha1, const gba::GbaBios* bios) {
  if (tessarine::env_flag_on("TESSARINE_STRICT_STATIC")) {
    g_self_heal_on = false;
    std::printf("strict_static=ENABLED self_heal_recompile=DISABLED cache_load=DISABLED interpreter_bridge=ABORT\n");
    return;
  }
  if (const char* recompile = std::getenv("TESSARINE_SELFHEAL_RECOMPILE")) {
    if (!std::strcmp(recompile, "0") || !std::strcmp(recompile, "false") || !std::strcmp(recompile, "off")) {
      g_self_heal_on = false;
      std::printf("self_heal_recompile=DISABLED (%s - pure Stage-1 interpreter bridge this session)\n",
                  "TESSARINE_SELFHEAL_RECOMPILE=0");
      return;
    }
  }
  if (!overlay_layout_ok()) {
    g_self_heal_on = false;
    std::fprintf(stderr, "self_heal: the resume PC does not follow the instruction-trace switch in this build - "
                         "overlays disabled, interpreter bridge only\n");
    return;
  }
  g_overlay_cache_base = resolve_cache_base(cache_root);
  g_overlay_cache_root = g_overlay_cache_base + "/" + cart_sha1;
  g_heal_backend = choose_backend();
  g_overlay_cache_dir = overlay_cache_dir(g_heal_backend);
  tessarine::platform::make_private_folders(g_overlay_cache_dir, nullptr);

  g_bios_copy.clear();
  if (bios && bios->loaded) {
    g_bios_copy.resize(gba::kBiosImageSize);
    for (uint32_t i = 0; i < gba::kBiosImageSize; ++i) g_bios_copy[i] = gba::bios_read8(*bios, i);
  }
  overlay_callbacks();
  g_self_heal_on = true;
  g_self_heal_enabled = true;
  const int32_t warmed = warm_load_overlays();
  g_heal_stop = false;
  g_heal_thread = std::thread(heal_worker);
  std::printf("self_heal_recompile=ENABLED backend=%s cache=\"%s\" warm_loaded=%d\n", heal_backend_name(g_heal_backend),
              g_overlay_cache_dir.c_str(), warmed);
  std::fflush(stdout);
}

void self_heal_shutdown() {
  if (!g_heal_thread.joinable()) {
    drain_completed_heals();
    g_self_heal_on = false;
    return;
  }
  g_heal_stop.exchange(true);
  {
    // Taking the lock orders the stop flag before the worker's next wait test.
    std::lock_guard<std::mutex> lock(g_heal_request_mutex);
  }
  g_heal_request_cv.notify_all();
  g_heal_thread.join();
  g_heal_thread = std::thread();
  drain_completed_heals();
  g_self_heal_on = false;
}

void self_heal_start_run(const std::string& title, const std::string& game_code, const std::string& cart_sha1,
                         const gba::GbaBios* bios) {
  set_coverage_identity(title.c_str(), game_code.c_str(), cart_sha1.c_str());
  self_heal_init("vantor_cache", cart_sha1, bios);
}

void install_healed_function(uint64_t key, const HealResult& result) {
  std::lock_guard<std::mutex> lock(heal_state_mutex());
  g_healed_functions[key] = HealedFunction{result, 0};
}

void drain_completed_heals() {
  if (g_completed_heal_count.load(std::memory_order_acquire) == 0) return;
  std::deque<CompletedHeal> done;
  {
    std::lock_guard<std::mutex> lock(g_completed_heal_mutex);
    done.swap(g_completed_heals);
    g_completed_heal_count.store(0, std::memory_order_release);
  }
  for (const CompletedHeal& heal : done) {
    {
      std::lock_guard<std::mutex> lock(heal_state_mutex());
      g_heals_in_flight.erase(heal.key);
      if (!heal.ok) g_heals_failed.insert(heal.key);
    }
    if (heal.ok) install_healed_function(heal.key, heal.result);
  }
}

extern "C" uint8_t request_heal(uint32_t pc, uint8_t thumb) {
  if (!g_self_heal_on) return 0;
  pc &= ~1u;
  const uint64_t key = heal_key(pc, thumb != 0);
  {
    std::lock_guard<std::mutex> lock(heal_state_mutex());
    if (g_healed_functions.count(key)) return 1;
    if (g_heals_in_flight.count(key) || g_heals_failed.count(key)) return 0;
  }
  auto fail = [key] {
    std::lock_guard<std::mutex> lock(heal_state_mutex());
    g_heals_failed.insert(key);
  };

  HealRequest request;
  request.pc = pc;
  request.thumb = thumb ? 1 : 0;
  gba::GbaBus* bus = runtime_bus();
  if (pc > 0x3FFF && bus && bus->rom && bus->rom_size && pc >= 0x08000000u && pc - 0x08000000u < bus->rom_size) {
    request.image = bus->rom;
    request.image_size = bus->rom_size;
    request.image_base = 0x08000000u;
  } else if (pc <= 0x3FFF && !g_bios_copy.empty()) {
    request.image = g_bios_copy.data();
    request.image_size = g_bios_copy.size();
    request.image_base = 0;
  } else {
    if (!tessarine::env_flag_on("TESSARINE_RAM_OVERLAY_HEAL") || !bus) {
      fail();
      return 0;
    }
    if (pc >= 0x02000000u && pc < 0x02040000u) {
      request.ram_copy.assign(bus->ewram, bus->ewram + gba::kEwramSize);
      request.image_base = 0x02000000u;
    } else if (pc >= 0x03000000u && pc <= 0x03007FFFu) {
      request.ram_copy.assign(bus->iwram, bus->iwram + gba::kIwramSize);
      request.image_base = 0x03000000u;
    } else {
      fail();
      return 0;
    }
    request.image_size = request.ram_copy.size();
  }

  if (tessarine::env_flag_on("TESSARINE_SYNC_OVERLAY_HEAL") || !request.ram_copy.empty()) {
    HealResult result;
    std::string error;
    if (compile_request(request, &result, &error)) {
      install_healed_function(key, result);
      if (tessarine::env_flag_on("TESSARINE_SELFHEAL_VERBOSE")) {
        std::fprintf(stderr,
                     "self_heal: HEALED %s0x%08X (%s) -> native via %s (crc=%08X, [0x%08X,0x%08X)); dispatching "
                     "immediately.\n",
                     request.ram_copy.empty() ? "" : "RAM ", pc, mode_name(request.thumb),
                     heal_backend_name(g_heal_backend), result.crc, pc, result.end);
      }
      return 1;
    }
    fail();
    std::fprintf(stderr, "self_heal: sync compile FAILED for 0x%08X (%s): %s - staying on the interpreter bridge "
                         "this session.\n",
                 pc, mode_name(request.thumb), error.c_str());
    return 0;
  }

  {
    std::lock_guard<std::mutex> lock(heal_state_mutex());
    g_heals_in_flight.insert(key);
  }
  {
    std::lock_guard<std::mutex> lock(g_heal_request_mutex);
    g_heal_requests.push_back(std::move(request));
  }
  g_heal_request_cv.notify_one();
  return 0;
}

extern "C" uint32_t call_healed_native(uint32_t pc, uint32_t thumb) {
  if (!g_self_heal_on.load(std::memory_order_relaxed)) return 0;
  HealedFunctionEntry function = nullptr;
  {
    std::lock_guard<std::mutex> lock(heal_state_mutex());
    auto it = g_healed_functions.find(heal_key(pc, thumb != 0));
    if (it == g_healed_functions.end() || !it->second.result.function) return 0;
    const HealResult& healed = it->second.result;
    // Code in RAM can be replaced by the game: run the overlay only over the bytes it was built from.
    if (is_ram_address(healed.pc) && healed.end > healed.pc) {
      const uint8_t* live = live_ram_bytes(healed.pc, healed.end);
      if (!live || tessarine::crc32(live, healed.end - healed.pc) != healed.crc) {
        if (tessarine::env_flag_on("TESSARINE_SELFHEAL_VERBOSE")) {
          std::fprintf(stderr, "self_heal: code at 0x%08X (%s) changed since it was healed - back to the bridge\n",
                       healed.pc, mode_name(healed.thumb));
        }
        g_healed_functions.erase(it);
        return 0;
      }
    }
    ++it->second.native_calls;
    ++g_native_call_count;
    function = healed.function;
  }
  function();
  return 1;
}

void heal_counters(uint64_t* healed, uint64_t* native_calls, uint64_t* in_flight, uint64_t* failed) {
  std::lock_guard<std::mutex> lock(heal_state_mutex());
  if (healed) *healed = g_healed_functions.size();
  if (native_calls) *native_calls = g_native_call_count;
  if (in_flight) *in_flight = g_heals_in_flight.size();
  if (failed) *failed = g_heals_failed.size();
}

bool healed_native_calls(uint32_t pc, uint8_t thumb, uint64_t* calls) {
  std::lock_guard<std::mutex> lock(heal_state_mutex());
  auto it = g_healed_functions.find(heal_key(pc, thumb != 0));
  if (it == g_healed_functions.end()) return false;
  if (calls) *calls = it->second.native_calls;
  return true;
}

void register_healed_function(uint32_t pc, bool thumb, HealedFunctionEntry function) {
  HealResult result;
  result.pc = pc & ~1u;
  result.thumb = thumb ? 1 : 0;
  result.function = function;
  install_healed_function(heal_key(pc, thumb), result);
  g_self_heal_on = true;
}

void clear_healed_functions() {
  std::lock_guard<std::mutex> lock(heal_state_mutex());
  g_healed_functions.clear();
  g_heals_in_flight.clear();
  g_heals_failed.clear();
  g_native_call_count = 0;
  g_self_heal_on = false;
}

uint64_t healed_call_count(uint32_t pc, bool thumb) {
  uint64_t calls = 0;
  return healed_native_calls(pc, thumb ? 1 : 0, &calls) ? calls : 0;
}
