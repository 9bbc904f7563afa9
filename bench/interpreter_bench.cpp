// Guest instructions per second of the reference interpreter over a plain RAM bus, and of the interpreter
// bridge on a loop in IWRAM of a machine whose hardware runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "armv4t/decoder.h"
#include "armv4t/interpreter.h"
#include "gba/bus.h"
#include "gba/ppu.h"
#include "heal/bridge.h"
#include "heal/miss_log.h"
#include "runtime/attention.h"
#include "runtime/clock.h"
#include "runtime/cpu_state.h"
#include "runtime/dispatch.h"
#include "runtime/yield.h"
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

// The forms of the demo's IWRAM sound mixer loop: a compare, conditional moves, an addition, a byte store
// with write-back, a compare that wraps a counter and a counted branch, 300 passes per call.
constexpr uint32_t kMixerCode = 0x03000100;
constexpr uint32_t kMixerReturn = 0x03000800;
constexpr uint32_t kMixerLoop[] = {
    0xE3A0C403,  // mov r12, #0x03000000
    0xE28CCA01,  // add r12, r12, #0x1000
    0xE24C2001,  // sub r2, r12, #1
    0xE28CCF4B,  // add r12, r12, #300
    0xE3A03000,  // mov r3, #0
    0xE3A04007,  // mov r4, #7
    0xE3A0500D,  // mov r5, #13
    0xE1540003,  // loop: cmp r4, r3
    0x93E01027,  // mvnls r1, #39
    0x83A01028,  // movhi r1, #40
    0xE2833001,  // add r3, r3, #1
    0xE5E21001,  // strb r1, [r2, #1]!
    0xE1550003,  // cmp r5, r3
    0x93A03000,  // movls r3, #0
    0xE15C0002,  // cmp r12, r2
    0x1AFFFFF6,  // bne loop
    0xE12FFF1E,  // bx lr
};

void BM_BridgeMixerLoop(benchmark::State& state) {
  using namespace tessarine;
  auto bus = std::make_unique<gba::GbaBus>();
  auto ppu = std::make_unique<gba::GbaPpu>();
  bus->io.ppu = ppu.get();
  bus->io.dma_bus = bus.get();
  attach_runtime(bus.get());
  attach_ppu(ppu.get());
  runtime_call_stack_init(nullptr);
  std::memcpy(bus->iwram + (kMixerCode - 0x03000000), kMixerLoop, sizeof kMixerLoop);
  // As in a running game, nothing asks for attention between instructions: the hang watchdog is off, the
  // first tick finds that no cycle probe is armed, and each call starts after a frame's yield.
  g_runtime_yield_gate &= ~static_cast<uint32_t>(YIELD_GATE_WATCHDOG);
  runtime_tick(1);
  g_last_yield_vblank = vblank_starts;
  runtime_refresh_attention();
  if (g_runtime_attention != 0) state.SkipWithError("the machine asks for attention");
  const uint64_t before = interpreted_insns();
  for (auto _ : state) {
    g_last_yield_vblank = vblank_starts;
    runtime_refresh_attention();
    std::memset(&g_cpu, 0, sizeof g_cpu);
    g_cpu.cpsr = MODE_SYSTEM;
    g_cpu.R[13] = 0x03007F00;
    g_cpu.R[14] = kMixerReturn;
    // A called bridge, as the demo's mixer is: only the return address ends it.
    runtime_call_push_return(kMixerReturn);
    if (bridge_interpret(kMixerCode, false, 0, 0) != 1 || g_cpu.R[15] != kMixerReturn) {
      state.SkipWithError("mixer loop did not return");
      break;
    }
  }
  state.counters["guest_insns_per_s"] =
      benchmark::Counter(static_cast<double>(interpreted_insns() - before), benchmark::Counter::kIsRate);
  runtime_call_stack_reset();
  attach_runtime(nullptr);
  attach_ppu(nullptr);
}
BENCHMARK(BM_BridgeMixerLoop);

}  // namespace
