// Runs the guest programs of guest/io on the FORCE-INTERP path over a real bus and PPU attached to the
// runtime, with a minimal BIOS interrupt vector so guest handlers can be taken.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "selfcheck.h"
#include "support/guest_runner.h"
#include "support/runtime_fixture.h"

namespace test_support {

// The IRQ vector: save the caller-saved registers, call the handler at [0x03007FFC] in ARM state, return.
constexpr uint32_t kIrqVectorStub[] = {
    0xE92D500F,  // 0x18: stmfd sp!, {r0-r3, r12, lr}
    0xE3A00301,  // 0x1C: mov r0, #0x04000000
    0xE28FE000,  // 0x20: add lr, pc, #0
    0xE510F004,  // 0x24: ldr pc, [r0, #-4] (0x03FFFFFC mirrors 0x03007FFC)
    0xE8BD500F,  // 0x28: ldmfd sp!, {r0-r3, r12, lr}
    0xE25EF004,  // 0x2C: subs pc, lr, #4
};

struct GuestResult {
  bool parked = false;
  uint64_t steps = 0;
  uint32_t block[4] = {};  // marker, result, actual, expected
};

class IoGuestTest : public test_support::RuntimeFixture {
 protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    for (uint32_t i = 0; i < std::size(kIrqVectorStub); ++i)
      load_bios_words(0x18 + 4 * i, {kIrqVectorStub[i]});
  }

  // Steps the cartridge from reset until it parks on its self-branch. While the guest is halted, time
  // passes one hardware event at a time, as the run driver's halt loop does.
  GuestResult run_cart(const std::string& name, uint64_t max_steps = 20'000'000) {
    GuestResult result;
    std::string error;
    if (!test_support::load_guest_image(name, rom_, error)) {
      ADD_FAILURE() << error;
      return result;
    }
    bus->rom = rom_.data();
    bus->rom_size = rom_.size();
    g_force_interp = 1;
    g_cpu.cpsr = MODE_SUPERVISOR | CPSR_I;
    g_cpu.R[15] = 0x08000000;
    for (; result.steps < max_steps; ++result.steps) {
      if (bus->io.halt_requested) {
        runtime_tick(
            static_cast<uint32_t>(std::clamp<int64_t>(g_runtime_event_countdown, 1, gba::kCyclesPerFrame)));
        continue;
      }
      const uint32_t pc = g_cpu.R[15];
      if (force_interp_step() != 0) continue;
      if (g_cpu.R[15] == pc && !bus->io.halt_requested) {
        result.parked = true;
        break;
      }
    }
    std::memcpy(result.block, bus->iwram + (SELFCHECK_BLOCK & 0x7FFF), sizeof result.block);
    return result;
  }

  uint32_t iwram32(uint32_t address) const {
    uint32_t v;
    std::memcpy(&v, bus->iwram + (address & 0x7FFF), 4);
    return v;
  }

  std::vector<uint8_t> rom_;
};

inline void expect_passed(const GuestResult& r) {
  EXPECT_TRUE(r.parked) << "no park after " << r.steps << " steps";
  EXPECT_EQ(r.block[0], static_cast<uint32_t>(SELFCHECK_MARKER));
  EXPECT_EQ(r.block[1], 0u) << std::hex << "check 0x" << r.block[1] << " actual 0x" << r.block[2]
                            << " expected 0x" << r.block[3];
}

}  // namespace test_support
