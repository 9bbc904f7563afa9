// Guest instructions per second of the reference interpreter over a plain RAM bus.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "armv4t/decoder.h"
#include "armv4t/interpreter.h"
#include "support/flat_bus.h"

namespace {

std::vector<char> read_image(const char* name) {
  std::ifstream in(std::string(GUEST_IMAGE_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void BM_InterpretGuestLoop(benchmark::State& state) {
  const std::vector<char> image = read_image("bench_loop.gba");
  if (image.empty()) {
    state.SkipWithError("bench_loop.gba not built");
    return;
  }
  test_support::FlatBus bus;
  bus.load(0x08000000, image.data(), image.size());
  armv4t::Interpreter cpu;
  cpu.mode = armv4t::kModeSupervisor;
  cpu.r[15] = 0x08000000;

  armv4t::DecodedInsn insn;
  uint64_t executed = 0;
  uint64_t cycles = 0;
  for (auto _ : state) {
    for (int i = 0; i < 10000; ++i) {
      const uint32_t pc = cpu.r[15];
      if (cpu.thumb) {
        armv4t::decode_thumb(bus.read16(pc), pc, insn);
      } else {
        armv4t::decode_arm(bus.read32(pc), pc, insn);
      }
      uint32_t c = 0;
      if (cpu.interp_execute(bus, insn, &c) > armv4t::kInterpExceptionReturn) {
        state.SkipWithError("guest loop stopped");
        return;
      }
      cycles += c;
    }
    executed += 10000;
  }
  benchmark::DoNotOptimize(cycles);
  state.counters["guest_insns_per_s"] = benchmark::Counter(static_cast<double>(executed), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InterpretGuestLoop);

}  // namespace
