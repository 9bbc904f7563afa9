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

// The guest loop in a plain RAM bus and the CPU at its first instruction; false, the benchmark skipped, without
// the image.
bool load_guest_loop(benchmark::State& state, test_support::FlatBus& bus, armv4t::Interpreter& cpu) {
  const std::vector<char> image = read_image("bench_loop.gba");
  if (image.empty()) {
    state.SkipWithError("bench_loop.gba not built");
    return false;
  }
  bus.load(0x08000000, image.data(), image.size());
  cpu.mode = armv4t::kModeSupervisor;
  cpu.r[15] = 0x08000000;
  return true;
}

void report_rate(benchmark::State& state, uint64_t executed, uint64_t cycles) {
  benchmark::DoNotOptimize(cycles);
  state.counters["guest_insns_per_s"] = benchmark::Counter(static_cast<double>(executed), benchmark::Counter::kIsRate);
}

void BM_InterpretGuestLoop(benchmark::State& state) {
  test_support::FlatBus bus;
  armv4t::Interpreter cpu;
  if (!load_guest_loop(state, bus, cpu)) return;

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
  report_rate(state, executed, cycles);
}
BENCHMARK(BM_InterpretGuestLoop);

// The same loop with each instruction decoded once, as the bridge keeps them: through interp_execute, or
// through the handler chosen for its form.
template <bool kByForm>
void BM_InterpretGuestLoopDecodedOnce(benchmark::State& state) {
  test_support::FlatBus bus;
  armv4t::Interpreter cpu;
  if (!load_guest_loop(state, bus, cpu)) return;

  struct Decoded {
    uint32_t key = ~0u;  // address, Thumb in bit 0
    armv4t::DecodedInsn insn{};
    armv4t::InsnHandler handler = nullptr;
  };
  std::vector<Decoded> decoded(4096);
  uint64_t executed = 0;
  uint64_t cycles = 0;
  for (auto _ : state) {
    for (int i = 0; i < 10000; ++i) {
      const uint32_t pc = cpu.r[15];
      const uint32_t key = pc | cpu.thumb;
      Decoded& d = decoded[(pc >> 1) & 4095];
      if (d.key != key) {
        if (cpu.thumb) {
          armv4t::decode_thumb(bus.read16(pc), pc, d.insn);
        } else {
          armv4t::decode_arm(bus.read32(pc), pc, d.insn);
        }
        d.handler = armv4t::Interpreter::handler_for(d.insn);
        d.key = key;
      }
      uint32_t c = 0;
      const int status = kByForm ? d.handler(cpu, bus, d.insn, c) : cpu.interp_execute(bus, d.insn, &c);
      if (status > armv4t::kInterpExceptionReturn) {
        state.SkipWithError("guest loop stopped");
        return;
      }
      cycles += c;
    }
    executed += 10000;
  }
  report_rate(state, executed, cycles);
}
BENCHMARK(BM_InterpretGuestLoopDecodedOnce<false>)->Name("BM_InterpretGuestLoopDecodedOnce");
BENCHMARK(BM_InterpretGuestLoopDecodedOnce<true>)->Name("BM_InterpretGuestLoopByForm");

}  // namespace
