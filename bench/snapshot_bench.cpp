// Snapshot costs on the demo cartridge at frame 60: writing one container (into fresh storage and into
// reused storage, as the rewind ring does), loading one, and a rewind capture into a full ring of 60
// seconds at the default interval of 15 frames; "ring_MiB" is the memory that ring holds. The frame's
// budget is 16,742 us; a rewind capture must stay under 5 % of it (837 us).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "driver/snapshot/rewind.h"
#include "driver/snapshot/snapshot.h"
#include "gba/bios.h"
#include "gba/bios_hle.h"
#include "gba/bus.h"
#include "gba/ppu.h"
#include "heal/bridge.h"
#include "runtime/clock.h"
#include "runtime/cpu_state.h"
#include "runtime/dispatch.h"

namespace {

constexpr uint32_t kRewindSeconds = 60;
constexpr uint32_t kRewindInterval = 15;

std::vector<uint8_t> read_image(const std::string& name) {
  std::ifstream in(std::string(GUEST_IMAGE_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The demo cartridge from reset on our test BIOS, run on the interpreter to frame 60.
struct Machine {
  // The three devices live on the heap because the bus, the runtime and each snapshot request hold
  // raw pointers to them. The rom vector must keep its size once bus->rom points into its storage.
  Machine() : bus(std::make_unique<gba::GbaBus>()), ppu(std::make_unique<gba::GbaPpu>()),
              bios(std::make_unique<gba::GbaBios>()) {
    std::string error;
    ok = gba::load_bios(*bios, std::string(GUEST_IMAGE_DIR) + "/test_bios.bin", "", &error);
    rom = read_image("demo.gba");
    if (!ok || rom.empty()) return;
    bus->bios = bios.get();
    bus->rom = rom.data();
    bus->rom_size = rom.size();
    bus->io.ppu = ppu.get();
    bus->io.dma_bus = bus.get();
    bus->save.configure_sram(0x8000);
    attach_runtime(bus.get());
    attach_ppu(ppu.get());
    runtime_call_stack_init(bus.get());
    set_bios_mode(kBiosModeTranslated);
    g_force_interp = 1;
    // The ARM reset state: supervisor mode with IRQ and FIQ masked, starting at address 0, so the
    // test BIOS runs first and starts the cartridge itself.
    g_cpu.cpsr = MODE_SUPERVISOR | CPSR_I | CPSR_F;
    g_cpu.R[15] = 0;
    // The cap counts halted ticks as well as instructions, so a guest that never produces frame 60
    // ends the loop and leaves ok false.
    for (uint64_t n = 0; n < 100'000'000 && ppu->frame_counter < 60; ++n) {
      if (bus->io.halt_requested) {
        // A halted CPU executes nothing, so time has to be moved on from here, up to the next
        // event. The clamp keeps the loop advancing when the countdown is zero or negative (-3
        // ticks one cycle) and limits one jump to a frame.
        runtime_tick(static_cast<uint32_t>(std::clamp<int64_t>(g_runtime_event_countdown, 1, gba::kCyclesPerFrame)));
        continue;
      }
      force_interp_step();
    }
    ok = ppu->frame_counter == 60;
  }

  // The request only borrows: its pointers lead into this Machine, which must outlive every use of
  // it. Saving, loading and rewind capture are all given the same view.
  tessarine::SnapshotRequest request() {
    tessarine::SnapshotRequest r;
    r.bus = bus.get();
    r.ppu = ppu.get();
    r.rom_sha1 = "0123456789abcdef0123456789abcdef01234567";
    r.steps = &steps;
    r.halted_cycles = &halted;
    r.frame = &frame;
    r.mods = &tessarine::mod_state_registry();
    return r;
  }

  std::unique_ptr<gba::GbaBus> bus;
  std::unique_ptr<gba::GbaPpu> ppu;
  std::unique_ptr<gba::GbaBios> bios;
  std::vector<uint8_t> rom;
  uint64_t steps = 0, halted = 0, frame = 60;
  bool ok = false;
};

// Booted on the first call and then shared by all the benchmarks. Each one calls this before its
// timed loop, so the 60 frames of interpretation are never measured.
Machine& machine() {
  static Machine m;
  return m;
}

void BM_SnapshotSaveFresh(benchmark::State& state) {
  Machine& m = machine();
  if (!m.ok) return state.SkipWithError("demo cartridge or test BIOS missing");
  size_t bytes = 0;
  for (auto _ : state) {
    // Declared inside the loop so that each iteration pays for allocating and freeing the
    // container; BM_SnapshotSaveReused keeps its vector outside to leave that cost out.
    std::vector<uint8_t> out;
    tessarine::write_snapshot(&out, m.request(), nullptr);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SnapshotSaveFresh)->Unit(benchmark::kMicrosecond);

void BM_SnapshotSaveReused(benchmark::State& state) {
  Machine& m = machine();
  if (!m.ok) return state.SkipWithError("demo cartridge or test BIOS missing");
  // The first write grows this vector; later ones start with whatever capacity the previous write
  // left.
  std::vector<uint8_t> out;
  for (auto _ : state) {
    tessarine::write_snapshot(&out, m.request(), nullptr);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_SnapshotSaveReused)->Unit(benchmark::kMicrosecond);

void BM_SnapshotLoad(benchmark::State& state) {
  Machine& m = machine();
  if (!m.ok) return state.SkipWithError("demo cartridge or test BIOS missing");
  std::vector<uint8_t> bytes;
  // Written once, untimed, from the same machine it is loaded back into, so each iteration
  // restores the same frame 60.
  tessarine::write_snapshot(&bytes, m.request(), nullptr);
  for (auto _ : state) {
    if (!tessarine::read_snapshot(bytes.data(), bytes.size(), m.request(), nullptr))
      return state.SkipWithError("load failed");
  }
}
BENCHMARK(BM_SnapshotLoad)->Unit(benchmark::kMicrosecond);

void BM_RewindCaptureFullRing(benchmark::State& state) {
  Machine& m = machine();
  if (!m.ok) return state.SkipWithError("demo cartridge or test BIOS missing");
  tessarine::RewindRing ring;
  tessarine::rewind_ring_setup(ring, kRewindSeconds, kRewindInterval, 0);
  while (ring.entries.size() < ring.capacity) {
    // The machine stands still at frame 60, so the next due frame is put back to 0 before every
    // capture. Otherwise a capture could count as not yet due, and this loop ends only when the
    // entries reach the capacity.
    ring.next_capture_frame = 0;
    tessarine::capture_rewind(ring, m.request(), nullptr);
  }
  for (auto _ : state) {
    // The ring is already full here, so the timing covers the steady state of a long session and
    // not the cheaper filling phase.
    ring.next_capture_frame = 0;
    tessarine::capture_rewind(ring, m.request(), nullptr);
  }
  state.counters["entries"] = static_cast<double>(ring.entries.size());
  state.counters["ring_MiB"] = static_cast<double>(tessarine::rewind_ring_bytes(ring)) / (1024.0 * 1024.0);
}
BENCHMARK(BM_RewindCaptureFullRing)->Unit(benchmark::kMicrosecond);

}  // namespace
