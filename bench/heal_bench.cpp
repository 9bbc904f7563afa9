// Run-time translation figures: heal latency (miss to native) with tcc and with gcc, and the speed of
// healed RAM-resident loops against the interpreter bridge on the same loop, built by each backend: one
// loop on registers only ("ram_loop"), one that also reads and writes work RAM and an I/O register each
// pass ("mem_loop"). Prints one line per figure and fails when healed code differs from the bridge's
// result or, built by the backend a run picks by itself, runs the register loop less than 10 times faster
// than the bridge. Loop times are the best of a few runs: the machine is shared.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "gba/bus.h"
#include "gba/ppu.h"
#include "heal/bridge.h"
#include "heal/heal.h"
#include "heal/miss_log.h"
#include "heal/overlay_cache.h"
#include "platform/cache_dir.h"
#include "runtime/clock.h"
#include "runtime/cpu_state.h"
#include "runtime/dispatch.h"
#include "runtime/yield.h"

namespace {

using namespace tessarine;

constexpr uint32_t kLoop = 0x03000100;
constexpr uint32_t kMemLoop = 0x03000200;
constexpr uint32_t kReturn = 0x03000800;
constexpr uint32_t kMemWord = 0x02000000;

// r0 = n: r1 += n * n for n .. 1 (multiply-accumulate), r0 = r1, return.
constexpr uint32_t kRegisterLoopCode[] = {0xE3A01000, 0xE0211090, 0xE2500001,
                                          0x1AFFFFFC, 0xE1A00001, 0xE12FFF1E};
// r0 = n: for n .. 1, the EWRAM word at 0x02000000 += n, IE = n, r1 += IE read back; then r0 = r1 + the
// word, return.
constexpr uint32_t kMemoryLoopCode[] = {
    0xE3A01000,  // mov r1, #0
    0xE3A02402,  // mov r2, #0x02000000
    0xE3A03404,  // mov r3, #0x04000000
    0xE2833C02,  // add r3, r3, #0x200
    0xE592C000,  // loop: ldr r12, [r2]
    0xE08CC000,  // add r12, r12, r0
    0xE582C000,  // str r12, [r2]
    0xE1C300B0,  // strh r0, [r3]
    0xE1D3C0B0,  // ldrh r12, [r3]
    0xE081100C,  // add r1, r1, r12
    0xE2500001,  // subs r0, r0, #1
    0x1AFFFFF7,  // bne loop
    0xE592C000,  // ldr r12, [r2]
    0xE081000C,  // add r0, r1, r12
    0xE12FFF1E,  // bx lr
};

struct LoopCase {
  const char* name;
  uint32_t entry;
};
constexpr LoopCase kLoops[] = {{"ram_loop", kLoop}, {"mem_loop", kMemLoop}};
constexpr uint32_t kIterations = 200000;
constexpr int kRuns = 3;

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Machine {
  Machine() {
    bus = std::make_unique<gba::GbaBus>();
    ppu = std::make_unique<gba::GbaPpu>();
    bus->io.ppu = ppu.get();
    bus->io.dma_bus = bus.get();
    attach_runtime(bus.get());
    // Guest time is counted but the hardware is not stepped: the figures are those of the code alone.
    g_runtime_detached = 1;
    attach_ppu(ppu.get());
    runtime_call_stack_init(nullptr);
    std::memcpy(bus->iwram + (kLoop - 0x03000000), kRegisterLoopCode, sizeof kRegisterLoopCode);
    std::memcpy(bus->iwram + (kMemLoop - 0x03000000), kMemoryLoopCode, sizeof kMemoryLoopCode);
  }
  ~Machine() {
    runtime_call_stack_reset();
    g_runtime_detached = 0;
    attach_runtime(nullptr);
    attach_ppu(nullptr);
  }
  // One call of a loop from its entry, returning to kReturn; the RAM it uses starts from zero each time.
  void call(uint32_t n, uint32_t entry = kLoop) {
    std::memset(bus->ewram + (kMemWord - 0x02000000), 0, 4);
    std::memset(&g_cpu, 0, sizeof g_cpu);
    g_cpu.cpsr = MODE_SYSTEM;
    g_cpu.R[0] = n;
    g_cpu.R[1] = 3;
    g_cpu.R[13] = 0x03007F00;
    g_cpu.R[14] = kReturn;
    runtime_call_stack_reset();
    runtime_call_push_return(kReturn);
    runtime_dispatch(entry);
    // A yield at a frame boundary returns mid-loop; the run loop would dispatch R15 again.
    while ((g_cpu.R[15] & ~1u) != kReturn) runtime_dispatch(g_cpu.R[15]);
  }
  std::unique_ptr<gba::GbaBus> bus;
  std::unique_ptr<gba::GbaPpu> ppu;
};

std::string fresh_cache() {
  std::string path, error;
  if (!tessarine::platform::make_private_temp_folder(&path, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(1);
  }
  return path;
}

// Miss to native for one backend in a fresh cache; negative when the backend is not available.
double heal_latency(const char* backend) {
  const std::string cache = fresh_cache();
  setenv("TESSARINE_HEAL_CACHE", cache.c_str(), 1);
  setenv("TESSARINE_HEAL_BACKEND", backend, 1);
  clear_healed_functions();
  Machine m;
  std::fflush(stdout);
  self_heal_init("", "bench", nullptr);
  const auto start = Clock::now();
  m.call(10);  // the miss heals the entry and the loop synchronously
  const double elapsed = seconds_since(start);
  const bool healed = healed_native_calls(kLoop, 0, nullptr);
  self_heal_shutdown();
  std::filesystem::remove_all(cache);
  return healed ? elapsed : -1.0;
}

// The fastest of kRuns calls of a loop, and the loop's result.
double best_loop_seconds(Machine& m, uint32_t entry, uint32_t* result) {
  double best = 0;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = Clock::now();
    m.call(kIterations, entry);
    const double elapsed = seconds_since(start);
    if (run == 0 || elapsed < best) best = elapsed;
  }
  *result = g_cpu.R[0];
  return best;
}

// A loop healed by one backend in a fresh cache, after a warm-up call that heals it; negative when the
// backend is not available.
double healed_loop_seconds(const char* backend, uint32_t entry, uint32_t* result) {
  const std::string cache = fresh_cache();
  setenv("TESSARINE_HEAL_CACHE", cache.c_str(), 1);
  setenv("TESSARINE_HEAL_BACKEND", backend, 1);
  clear_healed_functions();
  double seconds = -1.0;
  {
    Machine m;
    self_heal_init("", "bench", nullptr);
    m.call(10, entry);
    if (healed_native_calls(entry, 0, nullptr)) seconds = best_loop_seconds(m, entry, result);
    self_heal_shutdown();
  }
  std::filesystem::remove_all(cache);
  return seconds;
}

// The backend self_heal_init picks without TESSARINE_HEAL_BACKEND.
std::string chosen_backend() {
  unsetenv("TESSARINE_HEAL_BACKEND");
  const std::string cache = fresh_cache();
  setenv("TESSARINE_HEAL_CACHE", cache.c_str(), 1);
  std::string name;
  {
    Machine m;
    self_heal_init("", "bench", nullptr);
    name = heal_backend_name(heal_backend());
    self_heal_shutdown();
  }
  std::filesystem::remove_all(cache);
  return name;
}

}  // namespace

int main() {
  setenv("TESSARINE_RAM_OVERLAY_HEAL", "1", 1);
  setenv("TESSARINE_IDLE_ELISION", "0", 1);
  // No frame-boundary yields: both sides run the whole loop in one call.
  setenv("TESSARINE_YIELD_ON_VBLANK", "0", 1);
  unsetenv("TESSARINE_SELFHEAL_RECOMPILE");

  for (const char* backend : {"tcc", "gcc"}) {
    const double latency = heal_latency(backend);
    if (latency < 0) {
      std::printf("heal_latency backend=%s unavailable\n", backend);
    } else {
      std::printf("heal_latency backend=%s ms=%.1f\n", backend, latency * 1000.0);
    }
  }

  // The figure is asked of the code a run heals with: the backend it picks by itself on this machine (gcc
  // wherever a compiler is on the search path). Each backend's loop is healed twice, into fresh caches: the
  // library lands at another address each time, and the better of the two is its speed.
  const std::string chosen = chosen_backend();
  bool failed = false;
  for (const LoopCase& loop : kLoops) {
    // The bridge on the loop.
    setenv("TESSARINE_SELFHEAL_RECOMPILE", "0", 1);
    clear_healed_functions();
    uint32_t bridge_result = 0;
    double bridge_seconds = 0;
    {
      Machine m;
      self_heal_init("", "bench", nullptr);
      bridge_seconds = best_loop_seconds(m, loop.entry, &bridge_result);
      self_heal_shutdown();
    }
    unsetenv("TESSARINE_SELFHEAL_RECOMPILE");
    std::printf("%s iterations=%u bridge_ms=%.2f\n", loop.name, kIterations, bridge_seconds * 1000.0);

    for (const char* backend : {"tcc", "gcc"}) {
      uint32_t healed_result = 0;
      double healed_seconds = -1.0;
      bool same = true;
      for (int heal = 0; heal < 2; ++heal) {
        const double seconds = healed_loop_seconds(backend, loop.entry, &healed_result);
        if (seconds < 0) break;
        same &= healed_result == bridge_result;
        if (healed_seconds < 0 || seconds < healed_seconds) healed_seconds = seconds;
      }
      if (healed_seconds < 0) {
        std::printf("%s backend=%s unavailable\n", loop.name, backend);
        failed |= chosen == backend;
        continue;
      }
      const double ratio = bridge_seconds / healed_seconds;
      std::printf("%s backend=%s healed_ms=%.2f speedup=%.1f same_result=%s%s\n", loop.name, backend,
                  healed_seconds * 1000.0, ratio, same ? "yes" : "no",
                  chosen == backend ? " (chosen backend)" : "");
      failed |= !same || (loop.entry == kLoop && chosen == backend && ratio < 10.0);
    }
  }
  if (failed) {
    std::printf(
        "FAILED: healed code must match the bridge and, built by the chosen backend (%s), run the register "
        "loop at least 10 times faster\n",
        chosen.c_str());
    return 1;
  }
  return 0;
}
