#include "runtime/cpu_state.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

namespace {

constexpr uint32_t kUserCpsr = 0x00000010;
constexpr uint32_t kSystemCpsr = 0x0000001F;
constexpr uint32_t kIrqCpsr = 0x00000092;  // I set
constexpr uint32_t kFiqCpsr = 0x000000D1;
constexpr uint32_t kSvcCpsr = 0x000000D3;

class CpuStateTest : public ::testing::Test {
 protected:
  void SetUp() override { std::memset(&g_cpu, 0, sizeof g_cpu); }

  // Distinct values everywhere, so that any stray move shows.
  static void fill_registers(uint32_t cpsr) {
    for (uint32_t i = 0; i < 16; ++i) g_cpu.R[i] = 0x1000 + i;
    for (uint32_t b = 0; b < 6; ++b) {
      g_cpu.r13_bank[b] = 0xD000 + b;
      g_cpu.r14_bank[b] = 0xE000 + b;
      g_cpu.spsr[b] = 0x5000 + b;
    }
    for (uint32_t i = 0; i < 5; ++i) {
      g_cpu.r8_r12_std[i] = 0x8000 + i;
      g_cpu.r8_r12_fiq[i] = 0xF000 + i;
    }
    g_cpu.cpsr = cpsr;
  }
};

TEST(CpuStateLayout, RecordIsTheSavestateImage) {
  EXPECT_EQ(sizeof(GbaCpuState), 45 * sizeof(uint32_t));
  EXPECT_EQ(offsetof(GbaCpuState, cpsr), 64u);
  EXPECT_EQ(offsetof(GbaCpuState, r13_bank), 68u);
  EXPECT_EQ(offsetof(GbaCpuState, spsr), 116u);
  EXPECT_EQ(offsetof(GbaCpuState, r8_r12_fiq), 160u);
}

TEST(CpuStateBanks, BankIndexOfEveryModeValue) {
  for (uint32_t mode = 0; mode < 32; ++mode) {
    uint32_t expected = 0;
    switch (mode) {
      case MODE_FIQ:
        expected = 1;
        break;
      case MODE_IRQ:
        expected = 2;
        break;
      case MODE_SUPERVISOR:
        expected = 3;
        break;
      case MODE_ABORT:
        expected = 4;
        break;
      case MODE_UNDEFINED:
        expected = 5;
        break;
      default:
        break;
    }
    EXPECT_EQ(bank_index(mode), expected) << "mode 0x" << std::hex << mode;
  }
}

TEST_F(CpuStateTest, MsrInUserModeChangesOnlyTheFlags) {
  fill_registers(kUserCpsr);
  const GbaCpuState before = g_cpu;
  runtime_msr_cpsr(0xF00000D3, 0xF);
  EXPECT_EQ(g_cpu.cpsr, 0xF0000010u);
  g_cpu.cpsr = before.cpsr;
  EXPECT_EQ(std::memcmp(&g_cpu, &before, sizeof g_cpu), 0) << "a register moved";
}

TEST_F(CpuStateTest, MsrFieldMaskSelectsBytes) {
  struct Case {
    uint32_t fields;
    uint32_t expected;
  };
  // From System mode (all fields writable), writing 0xAABBCCDF over 0x1000001F. Only the flags, I, F, T
  // and the mode exist: the bits of the x and s fields and bits 24-27 stay zero whatever is written.
  const Case cases[] = {
      {0x0, 0x1000001F}, {0x1, 0x100000DF}, {0x2, 0x1000001F},
      {0x4, 0x1000001F}, {0x8, 0xA000001F}, {0xF, 0xA00000DF},
  };
  for (const Case& c : cases) {
    g_cpu.cpsr = 0x1000001F;
    runtime_msr_cpsr(0xAABBCCDF, c.fields);
    EXPECT_EQ(g_cpu.cpsr, c.expected) << "fields 0x" << std::hex << c.fields;
  }
}

TEST_F(CpuStateTest, MsrFromSupervisorToSystemSwapsR13R14Only) {
  fill_registers(kSvcCpsr);
  g_cpu.R[13] = 0x03007FE0;
  g_cpu.R[14] = 0x08000123;
  runtime_msr_cpsr(kSystemCpsr, 0x1);
  EXPECT_EQ(g_cpu.cpsr, kSystemCpsr);
  EXPECT_EQ(g_cpu.r13_bank[3], 0x03007FE0u);
  EXPECT_EQ(g_cpu.r14_bank[3], 0x08000123u);
  EXPECT_EQ(g_cpu.R[13], 0xD000u);
  EXPECT_EQ(g_cpu.R[14], 0xE000u);
  EXPECT_EQ(g_cpu.R[8], 0x1008u) << "neither mode is FIQ: R8-R12 stay";
  EXPECT_EQ(g_cpu.r8_r12_fiq[0], 0xF000u);

  // System and User share a bank: nothing moves.
  g_cpu.R[13] = 0x1234;
  const GbaCpuState before = g_cpu;
  runtime_msr_cpsr(kUserCpsr, 0x1);
  EXPECT_EQ(g_cpu.cpsr, kUserCpsr);
  g_cpu.cpsr = before.cpsr;
  EXPECT_EQ(std::memcmp(&g_cpu, &before, sizeof g_cpu), 0);
}

TEST_F(CpuStateTest, IrqToFiqAndBackKeepsBothHighRegisterSets) {
  fill_registers(kIrqCpsr);
  for (uint32_t i = 8; i <= 12; ++i) g_cpu.R[i] = 0x1A00 + i;  // written while in IRQ mode
  g_cpu.R[13] = 0x0300'7FA0;

  runtime_msr_cpsr(kFiqCpsr, 0x1);
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(g_cpu.r8_r12_std[i], 0x1A08 + i);
    EXPECT_EQ(g_cpu.R[8 + i], 0xF000 + i);
  }
  EXPECT_EQ(g_cpu.r13_bank[2], 0x03007FA0u);
  EXPECT_EQ(g_cpu.R[13], 0xD001u);

  g_cpu.R[9] = 0xF1F1;  // FIQ's R9 changes before leaving
  runtime_msr_cpsr(kIrqCpsr, 0x1);
  for (uint32_t i = 8; i <= 12; ++i) EXPECT_EQ(g_cpu.R[i], 0x1A00 + i);
  EXPECT_EQ(g_cpu.r8_r12_fiq[1], 0xF1F1u);
  EXPECT_EQ(g_cpu.R[13], 0x03007FA0u);
}

TEST_F(CpuStateTest, MsrThumbBitIsAnOrdinaryControlBit) {
  g_cpu.cpsr = kSystemCpsr;
  runtime_msr_cpsr(kSystemCpsr | CPSR_T, 0x1);
  EXPECT_EQ(g_cpu.cpsr, kSystemCpsr | CPSR_T);
}

TEST_F(CpuStateTest, SpsrOfEachMode) {
  struct Case {
    uint32_t cpsr;
    uint32_t slot;  // 0: no SPSR of its own
  };
  const Case cases[] = {
      {kUserCpsr, 0}, {kSystemCpsr, 0}, {0x00000000, 0}, {kFiqCpsr, 1},
      {kIrqCpsr, 2},  {kSvcCpsr, 3},    {0x00000017, 4}, {0x0000001B, 5},
  };
  for (const Case& c : cases) {
    fill_registers(c.cpsr);
    EXPECT_EQ(runtime_mrs_spsr(), 0x5000 + c.slot) << "cpsr 0x" << std::hex << c.cpsr;
    runtime_msr_spsr(0xAABBCCDD, 0x9);  // f and c
    for (uint32_t b = 0; b < 6; ++b) {
      const uint32_t expected = (c.slot != 0 && b == c.slot) ? 0xAA0050DD : 0x5000 + b;
      EXPECT_EQ(g_cpu.spsr[b], expected) << "cpsr 0x" << std::hex << c.cpsr << " slot " << b;
    }
    EXPECT_EQ(runtime_mrs_cpsr(), c.cpsr);
  }
}

TEST_F(CpuStateTest, RestoreCpsrFromSpsrSwitchesBanks) {
  fill_registers(kIrqCpsr);
  g_cpu.spsr[2] = 0x6000003F;  // interrupted System-mode Thumb code
  g_cpu.R[13] = 0x03007FA0;
  g_cpu.R[14] = 0x08000204;
  runtime_restore_cpsr_from_spsr();
  EXPECT_EQ(g_cpu.cpsr, 0x6000003Fu);
  EXPECT_EQ(g_cpu.r13_bank[2], 0x03007FA0u);
  EXPECT_EQ(g_cpu.r14_bank[2], 0x08000204u);
  EXPECT_EQ(g_cpu.R[13], 0xD000u);
  EXPECT_EQ(g_cpu.R[14], 0xE000u);
  EXPECT_EQ(g_cpu.R[15], 0x100Fu) << "the PC is not touched";
}

TEST_F(CpuStateTest, RestoreCpsrFromFiqReloadsStandardHighRegisters) {
  fill_registers(kFiqCpsr);
  g_cpu.spsr[1] = kSvcCpsr;
  runtime_restore_cpsr_from_spsr();
  EXPECT_EQ(g_cpu.cpsr, kSvcCpsr);
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(g_cpu.r8_r12_fiq[i], 0x1008 + i);
    EXPECT_EQ(g_cpu.R[8 + i], 0x8000 + i);
  }
  EXPECT_EQ(g_cpu.R[13], 0xD003u);
}

TEST_F(CpuStateTest, RestoreCpsrSavesAndReloadsWithinOneBank) {
  fill_registers(kSvcCpsr);
  g_cpu.spsr[3] = 0x20000013;  // Supervisor again, flags differ
  g_cpu.R[13] = 0x4444;
  runtime_restore_cpsr_from_spsr();
  EXPECT_EQ(g_cpu.cpsr, 0x20000013u);
  EXPECT_EQ(g_cpu.R[13], 0x4444u);
  EXPECT_EQ(g_cpu.r13_bank[3], 0x4444u);
}

TEST_F(CpuStateTest, RestoreCpsrDoesNothingInUserOrSystem) {
  for (uint32_t cpsr : {kUserCpsr, kSystemCpsr}) {
    fill_registers(cpsr);
    const GbaCpuState before = g_cpu;
    runtime_restore_cpsr_from_spsr();
    EXPECT_EQ(std::memcmp(&g_cpu, &before, sizeof g_cpu), 0) << "cpsr 0x" << std::hex << cpsr;
  }
}

TEST_F(CpuStateTest, UserRegisterAccessByMode) {
  struct Case {
    uint32_t cpsr;
    uint32_t index;
    uint32_t expected;  // value read, also where a write must land
  };
  const Case cases[] = {
      {kIrqCpsr, 13, 0xD000}, {kIrqCpsr, 14, 0xE000}, {kIrqCpsr, 10, 0x100A},    {kFiqCpsr, 10, 0x8002},
      {kFiqCpsr, 13, 0xD000}, {kFiqCpsr, 7, 0x1007},  {kSystemCpsr, 13, 0x100D}, {kUserCpsr, 14, 0x100E},
      {kSvcCpsr, 15, 0x100F}, {kFiqCpsr, 15, 0x100F}, {kIrqCpsr, 0x1D, 0xD000},  // index taken modulo 16
  };
  for (const Case& c : cases) {
    fill_registers(c.cpsr);
    EXPECT_EQ(runtime_read_user_reg(c.index), c.expected)
        << "cpsr 0x" << std::hex << c.cpsr << " index " << std::dec << c.index;
    runtime_write_user_reg(c.index, 0xCAFE0000 + c.index);
    EXPECT_EQ(runtime_read_user_reg(c.index), 0xCAFE0000 + c.index);
  }
}

TEST_F(CpuStateTest, UserRegisterWriteLeavesVisibleBankAlone) {
  fill_registers(kIrqCpsr);
  runtime_write_user_reg(13, 0x03007F00);
  EXPECT_EQ(g_cpu.r13_bank[0], 0x03007F00u);
  EXPECT_EQ(g_cpu.R[13], 0x100Du);

  fill_registers(kFiqCpsr);
  runtime_write_user_reg(12, 0x77);
  EXPECT_EQ(g_cpu.r8_r12_std[4], 0x77u);
  EXPECT_EQ(g_cpu.R[12], 0x100Cu);
}

TEST_F(CpuStateTest, PcIsR15) {
  g_cpu.R[15] = 0x080001C4;
  EXPECT_EQ(runtime_pc(), 0x080001C4u);
}

}  // namespace
