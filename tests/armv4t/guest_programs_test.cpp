// The self-checking guest programs on the reference interpreter, and the harness's own failure paths.
#include <gtest/gtest.h>

#include <string>

#include "selfcheck.h"
#include "support/guest_runner.h"

namespace {

using test_support::GuestRun;
using test_support::GuestStop;

// Far above what any of the programs needs; a runaway program stops here instead of hanging the suite.
constexpr uint64_t kBudget = 2'000'000;

// The parameter is an image's base name, with no directory or extension. The fixture adds no
// state, so the programs share nothing through it.
class GuestProgramTest : public ::testing::TestWithParam<const char*> {};

TEST_P(GuestProgramTest, ParksWithEveryCheckPassed) {
  const GuestRun run = test_support::run_guest_image(GetParam(), kBudget);
  // Stops the test here on purpose: the result block below is only worth reading once the program
  // has parked.
  ASSERT_EQ(run.stop, GuestStop::kParked) << test_support::describe_guest_run(run);
  EXPECT_EQ(run.block.marker, static_cast<uint32_t>(SELFCHECK_MARKER)) << test_support::describe_guest_run(run);
  // A zero result means no check failed. Otherwise the result is the number of the failed check
  // and the other two words hold its values, as the check_fails program shows with 0x2A, 5 and 6.
  EXPECT_EQ(run.block.result, 0u) << "failed check 0x" << std::hex << run.block.result << ": actual 0x"
                                  << run.block.actual << ", expected 0x" << run.block.expected << " ("
                                  << test_support::describe_guest_run(run) << ")";
}

// The lambda names each instance after its image instead of a bare index. gtest accepts only
// letters, digits and underscores there and rejects duplicates, so a new image name has to fit
// that.
INSTANTIATE_TEST_SUITE_P(Programs, GuestProgramTest,
                         ::testing::Values("smoke", "arm_shifter", "arm_arith", "arm_multiply",
                                           "arm_single_transfer", "arm_block_transfer", "arm_swap", "arm_psr",
                                           "arm_branch", "arm_swi", "thumb_alu", "thumb_memory", "thumb_branch"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST(GuestHarness, ReportsTheFailedCheckWithItsValues) {
  const GuestRun run = test_support::run_guest_image("check_fails", kBudget);
  ASSERT_EQ(run.stop, GuestStop::kParked) << test_support::describe_guest_run(run);
  EXPECT_EQ(run.block.marker, static_cast<uint32_t>(SELFCHECK_MARKER));
  EXPECT_EQ(run.block.result, 0x2Au);
  EXPECT_EQ(run.block.actual, 5u);
  EXPECT_EQ(run.block.expected, 6u);
  EXPECT_FALSE(test_support::guest_passed(run));
}

TEST(GuestHarness, StopsAtAnUndefinedInstruction) {
  const GuestRun run = test_support::run_guest_image("undefined_insn", kBudget);
  EXPECT_EQ(run.stop, GuestStop::kUndefined) << test_support::describe_guest_run(run);
  // The raw word and the Thumb flag identify what stopped the run.
  EXPECT_EQ(run.stop_raw, 0xE7F000F0u);
  EXPECT_FALSE(run.stop_thumb);
  // The program stopped before it could finish its block, so the marker must not be there.
  EXPECT_NE(run.block.marker, static_cast<uint32_t>(SELFCHECK_MARKER));
  EXPECT_FALSE(test_support::guest_passed(run));
}

TEST(GuestHarness, StopsAProgramThatNeverParksAtTheBudget) {
  const GuestRun run = test_support::run_guest_image("endless_loop", 10'000);
  EXPECT_EQ(run.stop, GuestStop::kBudget) << test_support::describe_guest_run(run);
  // The count must equal the budget exactly: one step more or less is an error.
  EXPECT_EQ(run.steps, 10'000u);
  EXPECT_FALSE(test_support::guest_passed(run));
}

TEST(GuestHarness, ReportsAMissingImage) {
  const GuestRun run = test_support::run_guest_image("no_such_program", kBudget);
  EXPECT_EQ(run.stop, GuestStop::kLoadFailed);
  EXPECT_NE(run.error.find("no_such_program.gba"), std::string::npos) << run.error;
  EXPECT_FALSE(test_support::guest_passed(run));
}

// The SWI entry the harness performs must bank like the core: from FIQ the shared R8-R12 come back,
// and the mode left keeps its own R13/R14 for the return.
TEST(GuestHarness, ExceptionEntryBanksRegistersAndSavesTheCpsr) {
  armv4t::Interpreter cpu;
  // Together these bits make 0xA0000071, the value the Supervisor SPSR must hold afterwards.
  cpu.set_cpsr(0xA0000000u | 0x40u | 0x20u | armv4t::kModeFiq);  // N C, F masked, Thumb, FIQ
  // FIQ's own registers hold 0xF008 to 0xF00E and the shared set 0x5008 to 0x500C, so a value in
  // the wrong place shows where it came from.
  for (int i = 8; i <= 14; ++i) cpu.r[i] = 0xF000u + static_cast<uint32_t>(i);
  for (int i = 0; i < 5; ++i) cpu.r8_r12_other[i] = 0x5000u + 8u + static_cast<uint32_t>(i);
  cpu.bank_r13[armv4t::Interpreter::bank_of(armv4t::kModeSupervisor)] = 0x03007FE0u;

  test_support::enter_exception(cpu, armv4t::kModeSupervisor, test_support::kSwiVector, 0x08000102u);

  EXPECT_EQ(cpu.cpsr(), 0xA0000000u | 0x80u | 0x40u | armv4t::kModeSupervisor);
  EXPECT_EQ(cpu.thumb, 0);
  EXPECT_EQ(cpu.spsr[armv4t::Interpreter::bank_of(armv4t::kModeSupervisor)], 0xA0000071u);
  EXPECT_EQ(cpu.r[15], 0x08u);
  EXPECT_EQ(cpu.r[14], 0x08000102u);
  EXPECT_EQ(cpu.r[13], 0x03007FE0u);
  EXPECT_EQ(cpu.r[8], 0x5008u);
  EXPECT_EQ(cpu.r[12], 0x500Cu);
  const int fiq = armv4t::Interpreter::bank_of(armv4t::kModeFiq);
  EXPECT_EQ(cpu.bank_r13[fiq], 0xF00Du);
  EXPECT_EQ(cpu.bank_r14[fiq], 0xF00Eu);
  EXPECT_EQ(cpu.r8_r12_fiq[0], 0xF008u);
  EXPECT_EQ(cpu.r8_r12_fiq[4], 0xF00Cu);
}

}  // namespace
