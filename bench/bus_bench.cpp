// Cost of the guest memory entry points that translated code calls for every load and store.
#include <benchmark/benchmark.h>

#include <memory>

#include "gba/bus.h"
#include "gba/ppu.h"
#include "runtime/clock.h"
#include "runtime/memory.h"

namespace {

struct Machine {
  Machine() : bus(std::make_unique<gba::GbaBus>()), ppu(std::make_unique<gba::GbaPpu>()) {
    bus->io.ppu = ppu.get();
    attach_runtime(bus.get());
    attach_ppu(ppu.get());
  }
  // The runtime holds raw pointers to both objects. This body runs before the members are
  // destroyed, so they are detached while still alive.
  ~Machine() {
    attach_runtime(nullptr);
    attach_ppu(nullptr);
  }
  std::unique_ptr<gba::GbaBus> bus;
  std::unique_ptr<gba::GbaPpu> ppu;
};

void BM_BusReadU32Iwram(benchmark::State& state) {
  Machine m;
  uint32_t address = 0x03000000;
  uint32_t sum = 0;
  for (auto _ : state) {
    sum += bus_read_u32(address);
    // The mask wraps the offset within 32 KiB and keeps it word-aligned: after 0x03007FFC the sum
    // is 0x03008000, which masks to 0 and returns to 0x03000000.
    address = 0x03000000 | ((address + 4) & 0x7FFC);
  }
  // Uses the sum, so the compiler cannot discard it as unused.
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_BusReadU32Iwram);

void BM_BusWriteU16Ewram(benchmark::State& state) {
  Machine m;
  uint32_t address = 0x02000000;
  for (auto _ : state) {
    bus_write_u16(address, address);
    // Wraps at 256 KiB on halfword steps: 0x0203FFFE is followed by 0x02000000.
    address = 0x02000000 | ((address + 2) & 0x3FFFE);
  }
}
BENCHMARK(BM_BusWriteU16Ewram);

void BM_BusReadIoVcount(benchmark::State& state) {
  Machine m;
  uint32_t sum = 0;
  for (auto _ : state) sum += bus_read_u16(0x04000006);
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_BusReadIoVcount);

}  // namespace
