// A real bus and PPU attached to the process-wide runtime, with every runtime global the clock, memory,
// yield, idle and interrupt tests touch put back to its power-on value around each test.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "gba/bios.h"
#include "gba/bus.h"
#include "gba/ppu.h"
#include "heal/bridge.h"
#include "runtime/attention.h"
#include "runtime/clock.h"
#include "runtime/cpu_state.h"
#include "runtime/dispatch.h"
#include "runtime/idle.h"
#include "runtime/memory.h"
#include "runtime/yield.h"

namespace test_support {

// Plain-integer forms of the CPSR constants, so that modes and flag bits combine without enum mixing.
inline constexpr uint32_t kModeUser = MODE_USER;
inline constexpr uint32_t kModeIrq = MODE_IRQ;
inline constexpr uint32_t kModeSupervisor = MODE_SUPERVISOR;
inline constexpr uint32_t kModeSystem = MODE_SYSTEM;
inline constexpr uint32_t kCpsrI = CPSR_I;
inline constexpr uint32_t kCpsrT = CPSR_T;
inline constexpr uint32_t kCpsrZ = CPSR_Z;
inline constexpr uint32_t kCpsrModeMask = CPSR_MODE_MASK;

inline void reset_runtime_globals() {
  std::memset(&g_cpu, 0, sizeof g_cpu);
  g_cpu.cpsr = MODE_SYSTEM;

  g_runtime_cycles = 0;
  g_runtime_pending_cycles = 0;
  g_runtime_event_countdown = 0;
  g_runtime_event_count = 0;
  vblank_starts = 0;
  g_runtime_catching_up = false;
  g_runtime_lockstep = false;
  g_runtime_detached = 0;
  g_runtime_detached_cycles = 0;

  g_last_io_addr = 0;
  g_last_io_width = 0;
  g_last_io_pc = 0;

  g_runtime_break_pc = 0;
  g_last_yield_vblank = 0;
  g_runtime_attention = 1;
  runtime_clear_hooks();

  g_runtime_irq_depth = 0;
  g_runtime_iret_depth = 0;
  g_runtime_irq_woke_from_halt = 0;
  g_runtime_irq_entries = 0;
  g_runtime_irq_max_depth = 0;
  g_runtime_swi_hook = nullptr;
  g_runtime_interpret_pred = nullptr;
  g_runtime_interp_stepping = 0;
  g_runtime_bus_read_hook = nullptr;
  g_runtime_trace_switch = 0;
  runtime_call_stack_reset();
  runtime_call_stack_set_floor(0);

  idle_clear_sites();
  g_idle_iterations = 0;
  g_idle_cycles = 0;
  g_idle_skip_ops = 0;
  g_idle_vcount_skips = 0;

  g_force_interp = 0;
  g_native_hooks_enabled = 0;
  g_native_hook_count = 0;
  std::memset(g_native_hooks, 0, sizeof g_native_hooks);
}

class RuntimeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_runtime_globals();
    bus = std::make_unique<gba::GbaBus>();
    ppu = std::make_unique<gba::GbaPpu>();
    bios = std::make_unique<gba::GbaBios>();
    bus->io.ppu = ppu.get();
    ppu->memory_writes = &bus->video_writes;
    bus->io.dma_bus = bus.get();
    attach_runtime(bus.get());
    attach_ppu(ppu.get());
  }

  void TearDown() override {
    attach_runtime(nullptr);
    attach_ppu(nullptr);
    reset_runtime_globals();
  }

  // Guest cycles the PPU has been advanced by since power-on.
  uint64_t ppu_cycles() const {
    return ppu->frame_counter * gba::kCyclesPerFrame + ppu->line * gba::kCyclesPerLine + ppu->dot * gba::kCyclesPerDot +
           ppu->cycle_remainder;
  }

  // Every cycle on the clock has reached the hardware or is still pending: nothing lost, nothing twice.
  void expect_clock_accounted() const { EXPECT_EQ(ppu_cycles() + g_runtime_pending_cycles, g_runtime_cycles); }

  uint16_t io16(uint32_t offset) const { return bus->io.reg16(offset); }
  void set_io16(uint32_t offset, uint16_t value) { bus->io.io_write16(offset, value); }

  // BIOS code for interpreter-run handlers.
  void load_bios_words(uint32_t address, std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) {
      for (int i = 0; i < 4; ++i) bios->data[address + i] = static_cast<uint8_t>(w >> (8 * i));
      address += 4;
    }
    bios->loaded = true;
    bus->bios = bios.get();
  }

  void load_words(uint32_t address, std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) {
      bus->write32(address, w);
      address += 4;
    }
  }

  std::unique_ptr<gba::GbaBus> bus;
  std::unique_ptr<gba::GbaPpu> ppu;
  std::unique_ptr<gba::GbaBios> bios;
};

}  // namespace test_support
