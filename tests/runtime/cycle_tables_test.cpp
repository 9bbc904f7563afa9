#include "runtime/cycle_tables.h"

#include <gtest/gtest.h>

#include <cstring>

#include "runtime/cpu_state.h"

namespace {

class CycleTablesTest : public testing::Test {
 protected:
  void SetUp() override {
    std::memset(&g_cpu, 0, sizeof g_cpu);
    g_prefetch_switch = 0;
    g_prefetch_head = 0;
  }
  void TearDown() override { SetUp(); }
};

TEST_F(CycleTablesTest, RefillByRegionAndState) {
  struct Case {
    uint32_t target;
    uint32_t thumb;
    uint32_t cycles;
  };
  const Case cases[] = {
      {0x08000100, 1, 4 + 2}, {0x08000100, 0, 4 + 2}, {0x0C000000, 1, 4 + 8}, {0x03000000, 0, 0},
      {0x02000000, 1, 2 + 2}, {0x00000008, 0, 4 + 2}, {0x0FFFFFFF, 0, 0},     {0x10000000, 1, 0},
      {0xFFFFFFFE, 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(branch_refill_cycles(c.target, c.thumb), c.cycles) << std::hex << c.target;
}

TEST_F(CycleTablesTest, FetchWaitOfTheReturnTarget) {
  EXPECT_EQ(kRegionCycleTables[REGION_S16][0xC], 8u);
  EXPECT_EQ(kRegionCycleTables[REGION_N32][0x8], 4u);
  EXPECT_EQ(kRegionCycleTables[REGION_S32][0x3], 0u);

  // From IRQ mode the state comes from SPSR_irq; from System mode from the CPSR itself.
  g_cpu.cpsr = MODE_IRQ;
  g_cpu.spsr[2] = MODE_SYSTEM | CPSR_T;
  EXPECT_EQ(fetch_wait_cycles(0x08000000), 6u);
  EXPECT_EQ(fetch_wait_cycles(0x0D000000), 12u);
  EXPECT_EQ(fetch_wait_cycles(0x12000000), 0u);
  g_cpu.cpsr = MODE_SYSTEM;
  EXPECT_EQ(fetch_wait_cycles(0x02000000), 4u);
  g_cpu.cpsr = 0x05;  // no such mode: SPSR bank 0
  EXPECT_EQ(fetch_wait_cycles(0x03000000), 0u);
}

TEST_F(CycleTablesTest, PrefetchCreditIsZeroWhileTheSwitchIsOff) {
  g_prefetch_head = 0x08000104;
  EXPECT_EQ(prefetch_credit(5, 0x08000100, 1), 0);
  EXPECT_EQ(g_prefetch_head, 0x08000104u);

  g_prefetch_switch = 1;
  EXPECT_EQ(prefetch_credit(5, 0x03000100, 1), 0) << "only code in the cartridge regions prefetches";
  // Region 8: s = 2, n = 4; e runs 3, 5 against a = 5 with a head far away.
  g_prefetch_head = 0;
  EXPECT_EQ(prefetch_credit(5, 0x08000100, 1), 2 - 4 - 5);
  EXPECT_EQ(g_prefetch_head, 0x08000104u - 2 + 2 * 2);
}

}  // namespace
