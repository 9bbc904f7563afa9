// Every translated guest program against the reference interpreter, instruction by instruction, and against
// itself with a yield forced before every instruction.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "generated/catalog.h"
#include "gba/bus.h"
#include "selfcheck.h"
#include "support/guest_runner.h"
#include "support/lockstep.h"
#include "unobserved_check.h"

namespace {

using test_support::LockstepBackend;
using test_support::LockstepOptions;
using test_support::LockstepPass;
using test_support::LockstepProgram;
using test_support::LockstepStop;

constexpr uint64_t kBudget = 1'500'000;

// Programs that do not park on their own.
LockstepStop expected_stop(const std::string& name) {
  if (name == "endless_loop") return LockstepStop::kBudget;
  if (name == "undefined_insn") return LockstepStop::kUndefined;
  return LockstepStop::kParked;
}

uint64_t budget_of(const std::string& name) {
  if (name == "demo") return 600'000;  // a game loop: it never parks
  // The benchmark workloads are long; a prefix of them shows the same code.
  if (name == "bench_chain" || name == "bench_compute") return 300'000;
  return kBudget;
}

// Programs about interrupts: at least this many must come in, or the program shows nothing.
uint64_t irq_entries_of(const std::string& name) {
  if (name == "loop_irq") return 50;  // its loop runs through several routines while interrupts come in
  if (name == "loop_chain_irq") return 50;
  if (name == "timer_irq") return 18;     // two per timer start, one per BIOS call
  if (name == "irq_again") return 10000;  // each of its two handlers entered again at 4999 returns
  return 0;
}

LockstepProgram program_of(const test_support::TranslatedProgram& p) {
  const test_support::TranslatedImage bios = test_support::translated_test_bios();
  LockstepProgram program;
  program.cart = p.name;
  program.tables = {p.rom, *p.rom_count, bios.table, *bios.count};
  program.budget = budget_of(p.name);
  return program;
}

std::string describe(const LockstepPass& pass) {
  char text[160];
  std::snprintf(text, sizeof text, "%s after %llu instructions, %llu off the tables (first 0x%08X)%s%s",
                test_support::lockstep_stop_name(pass.stop), static_cast<unsigned long long>(pass.steps),
                static_cast<unsigned long long>(pass.miss_instructions), pass.first_miss,
                pass.error.empty() ? "" : ": ", pass.error.c_str());
  return text;
}

class LockstepTest : public ::testing::TestWithParam<test_support::TranslatedProgram> {};

// ThreadSanitizer instruments every function exit, so no transfer between routines is a tail call: the host
// stack then grows with every transfer, past what its stack traces can hold.
#if defined(__SANITIZE_THREAD__)
#define SKIP_WITHOUT_TAIL_CALLS() GTEST_SKIP() << "no tail calls under ThreadSanitizer"
#else
#define SKIP_WITHOUT_TAIL_CALLS() (void)0
#endif

TEST_P(LockstepTest, TranslatedRunMatchesTheInterpreterAndSurvivesYieldsEverywhere) {
  SKIP_WITHOUT_TAIL_CALLS();
  const LockstepProgram program = program_of(GetParam());
  const std::string name = GetParam().name;

  // The interpreter's run is the reference; its park, budget or undefined stop is what translation must meet.
  LockstepOptions record;
  record.backend = LockstepBackend::kInterpreter;
  const LockstepPass interpreted = test_support::run_lockstep_pass(program, record);
  ASSERT_NE(interpreted.stop, LockstepStop::kSetupFailed) << describe(interpreted);
  if (const uint64_t wanted = irq_entries_of(name)) {
    // Entries at the IRQ vector: one taken at a handler's return follows it at the same depth.
    uint64_t entries = 0;
    for (const test_support::LockstepRecord& r : interpreted.records) {
      if (r.r[15] == 0x18 && (r.cpsr & CPSR_MODE_MASK) == MODE_IRQ) ++entries;
    }
    EXPECT_GE(entries, wanted);
  }
  if (expected_stop(name) != LockstepStop::kParked) {
    EXPECT_EQ(interpreted.stop, expected_stop(name));
  }

  LockstepOptions translate;
  translate.reference = &interpreted.records;
  const LockstepPass translated = test_support::run_lockstep_pass(program, translate);
  EXPECT_EQ(translated.stop, interpreted.stop) << "instruction " << translated.mismatch_index << ": "
                                               << translated.mismatch << " (" << describe(translated) << ")";
  EXPECT_EQ(translated.steps, interpreted.steps);
  EXPECT_EQ(translated.final_memory, interpreted.final_memory);
  // Our images' symbols give known-complete coverage: nothing of the cartridge or BIOS runs off the tables,
  // except the undefined instruction that the miss path reaches. Code copied to RAM always misses.
  // arm_block_transfer returns through an empty-list LDM that loads PC from a pointer the program stored;
  // discovery cannot follow that, so its 27 instructions after the return run on the miss path.
  const uint64_t allowed = interpreted.stop == LockstepStop::kUndefined ? 1u : name == "arm_block_transfer" ? 27u : 0u;
  EXPECT_EQ(translated.rom_miss_instructions, allowed) << describe(translated);

  LockstepOptions yields;
  yields.reference = &interpreted.records;
  yields.force_yields = true;
  const LockstepPass resumed = test_support::run_lockstep_pass(program, yields);
  EXPECT_EQ(resumed.stop, interpreted.stop) << "instruction " << resumed.mismatch_index << ": " << resumed.mismatch
                                            << " (" << describe(resumed) << ")";
  EXPECT_EQ(resumed.steps, interpreted.steps);
  EXPECT_EQ(resumed.final_memory, interpreted.final_memory);
  EXPECT_GT(resumed.yields_forced, interpreted.steps / 2);
}

INSTANTIATE_TEST_SUITE_P(GuestPrograms, LockstepTest,
                         ::testing::ValuesIn(test_support::translated_programs()),
                         [](const ::testing::TestParamInfo<test_support::TranslatedProgram>& info) {
                           return std::string(info.param.name);
                         });

// Without the observer the loops of these programs run the fast copies of their straight runs, and the
// interrupts (HBlank, timers) and the frame yield come in while they do: each run must still end, and stop
// at its frame yield, in the interpreter's state.
TEST(TranslatedRuns, UnobservedLoopsUnderInterruptsEndAndYieldInTheInterpretersState) {
  SKIP_WITHOUT_TAIL_CALLS();
  for (const test_support::TranslatedProgram& p : test_support::translated_programs()) {
    const std::string name = p.name;
    if (name != "loop_irq" && name != "loop_chain_irq" && name != "timer_irq") continue;
    SCOPED_TRACE(name);
    constexpr unobserved_check::YieldPlacement kEighths[] = {
        {"no yield", 0, 8}, {"3/8 in", 3, 8}, {"5/8 in", 5, 8}, {"7/8 in", 7, 8}};
    unobserved_check::check_unobserved(program_of(p), kEighths, describe);
  }
}

// Branches between routines are tail calls: a million of them leave the host stack where it was.
TEST(TranslatedTransfers, LongChainOfRoutineTransfersKeepsTheHostStackBounded) {
  SKIP_WITHOUT_TAIL_CALLS();
  const test_support::TranslatedProgram* chain = nullptr;
  for (const auto& p : test_support::translated_programs()) {
    if (std::string(p.name) == "bench_chain") chain = &p;
  }
  ASSERT_NE(chain, nullptr);
  LockstepProgram program = program_of(*chain);
  program.budget = 10'000'000;
  LockstepOptions options;
  options.record = false;
  test_support::StackSpan span;
  const LockstepPass pass = test_support::run_lockstep_pass(program, options, &span);
  ASSERT_EQ(pass.stop, LockstepStop::kParked) << describe(pass);
  EXPECT_GT(pass.steps, 3'000'000u);
  EXPECT_LT(span.high - span.low, 64u * 1024u) << "host stack grew over the chain of transfers";
}

// An interrupt pending again at every return of its handler is taken again after the return, as on the
// console, not inside the returning instruction: thousands of entries in a row leave the host stack where it
// was, on either backend.
TEST(InterruptsAtReturns, EntryAfterEntryKeepsTheHostStackBounded) {
  SKIP_WITHOUT_TAIL_CALLS();
  const test_support::TranslatedProgram* found = nullptr;
  for (const auto& p : test_support::translated_programs()) {
    if (std::string(p.name) == "irq_again") found = &p;
  }
  ASSERT_NE(found, nullptr);
  const LockstepProgram program = program_of(*found);
  for (const LockstepBackend backend : {LockstepBackend::kInterpreter, LockstepBackend::kTranslated}) {
    SCOPED_TRACE(backend == LockstepBackend::kInterpreter ? "interpreter" : "translated");
    LockstepOptions options;
    options.backend = backend;
    options.record = false;
    test_support::StackSpan span;
    const LockstepPass pass = test_support::run_lockstep_pass(program, options, &span);
    ASSERT_EQ(pass.stop, LockstepStop::kParked) << describe(pass);
    // Nested entries took about 500 bytes each (2.5 MB for the 5,000 here); a flat stack stays far below
    // this bound in every build, sanitizers' larger frames included.
    EXPECT_LT(span.high - span.low, 512u * 1024u) << "host stack grew with the entries";
    uint32_t block[4];
    std::memcpy(block, pass.end.ram.data() + gba::kEwramSize + (SELFCHECK_BLOCK & 0x7FFF), sizeof block);
    EXPECT_EQ(block[0], static_cast<uint32_t>(SELFCHECK_MARKER));
    EXPECT_EQ(block[1], 0u) << "failed check " << block[1] << ": " << block[2] << " entries, not " << block[3];
  }
}

// Only code running in the BIOS reads it, on either backend: cartridge code entered from the BIOS, before
// its first load, shows the gate shut where it stops (where a savestate would keep it), and moves only the
// latch when it has a DMA copy the BIOS's first words.
TEST(BiosReadGate, CartridgeCodeEnteredFromTheBiosCannotReadIt) {
  const test_support::TranslatedProgram* found = nullptr;
  for (const auto& p : test_support::translated_programs()) {
    if (std::string(p.name) == "bios_dma") found = &p;
  }
  ASSERT_NE(found, nullptr);
  const LockstepProgram program = program_of(*found);
  std::vector<uint8_t> rom;
  std::string error;
  ASSERT_TRUE(test_support::load_guest_image(found->name, rom, error)) << error;
  // The instruction after the program's one SWI.
  uint32_t after_call = 0;
  for (size_t i = 0; i + 4 <= rom.size(); i += 4) {
    uint32_t word;
    std::memcpy(&word, rom.data() + i, 4);
    if (word == 0xEF060000u) after_call = 0x08000000u + static_cast<uint32_t>(i) + 4;
  }
  ASSERT_NE(after_call, 0u);

  for (const LockstepBackend backend : {LockstepBackend::kInterpreter, LockstepBackend::kTranslated}) {
    SCOPED_TRACE(backend == LockstepBackend::kInterpreter ? "interpreter" : "translated");
    // The cartridge's entry, reached by a plain jump from the BIOS's reset, and the return from the call.
    for (const uint32_t stop_at : {0x08000000u, after_call}) {
      SCOPED_TRACE(stop_at);
      LockstepOptions stop;
      stop.backend = backend;
      stop.stop_at = stop_at;
      const LockstepPass back = test_support::run_lockstep_pass(program, stop);
      ASSERT_EQ(back.stop, LockstepStop::kParked) << describe(back);
      EXPECT_FALSE(back.end.bios_readable);
    }

    LockstepOptions to_end;
    to_end.backend = backend;
    to_end.record = false;
    const LockstepPass end = test_support::run_lockstep_pass(program, to_end);
    ASSERT_EQ(end.stop, LockstepStop::kParked) << describe(end);
    uint32_t block[4];
    std::memcpy(block, end.end.ram.data() + gba::kEwramSize + (SELFCHECK_BLOCK & 0x7FFF), sizeof block);
    EXPECT_EQ(block[0], static_cast<uint32_t>(SELFCHECK_MARKER));
    EXPECT_EQ(block[1], 0u) << "failed check " << block[1] << ": 0x" << std::hex << block[2] << ", not 0x"
                            << block[3];
  }
}

// What the translator wrote for each program: no instruction class of our programs lacks a lowering.
TEST(TranslatedCoverage, NoGuestProgramNeedsAMissingLowering) {
  std::vector<std::string> dirs;
  for (const auto& p : test_support::translated_programs()) dirs.push_back(p.output_dir);
  dirs.push_back(test_support::translated_test_bios().output_dir);
  for (const std::string& dir : dirs) {
    std::ifstream report(dir + "/report.txt");
    ASSERT_TRUE(report) << dir;
    std::string line;
    while (std::getline(report, line)) {
      EXPECT_NE(line.rfind("gap", 0), 0u) << dir << ": " << line;
      EXPECT_NE(line.rfind("skipped", 0), 0u) << dir << ": " << line;
    }
  }
}

}  // namespace
