// The cycles of single instructions as numbers, on translated routines and on the interpreter with routine
// timing (guest/stream/cycle_cases.S): class bases, the own fetch wait of the region, data-access and
// multiply terms and the refill after a transfer. Every case runs twice, the second time after a write of
// WAITCNT, which changes no count.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "elf_symbols.h"
#include "generated/catalog.h"
#include "support/lockstep.h"

namespace {

using test_support::LockstepBackend;
using test_support::LockstepOptions;
using test_support::LockstepPass;
using test_support::LockstepRecord;
using test_support::LockstepStop;

// One measured stretch of guest code. The label is a symbol in the program's ELF file, which gives
// both the address and the instruction set; terms is text for the failure message and takes no
// part in the check.
struct CycleCase {
  const char* label;
  // Two for the Thumb BL pair, whose halves are separate instructions: 1 + 2 = 3 cycles for the
  // first and 3 + 2 + 4 + 2 = 11 for the second give the 14 expected. The others are single
  // instructions.
  uint32_t instructions;  // measured from the label on
  uint32_t cycles;
  const char* terms;
};

// ROM waits: N 4 and S 2 for either width; IWRAM none. Data access: IWRAM 1, EWRAM 3 (byte, halfword) or
// 6 (word), ROM word 8 non-sequential.
const CycleCase kCases[] = {
    {"case_arm_alu", 1, 3, "data processing in ROM: 1 + S 2"},
    {"case_arm_branch", 1, 11, "taken B from ROM to ROM: 3 + S 2 + N 4 + S 2"},
    {"case_arm_not_taken", 1, 3, "failed condition: 1 + S 2"},
    {"case_arm_nv", 1, 3, "condition NV: 1 + S 2"},
    {"case_arm_ldr_iwram", 1, 7, "word load from IWRAM: 2 + N 4 + 1"},
    {"case_arm_str_ewram", 1, 11, "word store to EWRAM: 1 + N 4 + 6"},
    {"case_arm_ldrh_ewram", 1, 9, "halfword load from EWRAM: 2 + N 4 + 3"},
    {"case_arm_literal", 1, 14, "literal load from ROM: 2 + N 4 + 8"},
    {"case_arm_mul", 1, 6, "MUL by 0xFF: 1 + N 4 + 1"},
    {"case_arm_umull", 1, 10, "UMULL by 0xFFFFFF00: 1 + N 4 + 4 + 1"},
    {"case_arm_alu_pc", 1, 11, "ADD into PC: 3 + S 2 + refill N 4 + S 2"},
    {"case_arm_bx_thumb", 1, 11, "BX to Thumb code in ROM: 3 + S 2 + refill 4 + 2"},
    {"case_arm_bl", 1, 11, "BL: 3 + S 2 + refill 4 + 2"},
    {"case_arm_ldr_pc", 1, 15, "load into PC from IWRAM: 4 + N 4 + 1 + refill 4 + 2"},
    {"case_thumb_alu", 1, 3, "Thumb data processing in ROM: 1 + S 2"},
    {"case_thumb_branch", 1, 11, "Thumb taken B from ROM to ROM: 3 + S 2 + N 4 + S 2"},
    {"case_thumb_ldr_iwram", 1, 7, "Thumb word load from IWRAM: 2 + N 4 + 1"},
    {"case_thumb_literal", 1, 14, "Thumb literal load from ROM: 2 + N 4 + 8"},
    {"case_thumb_bl", 2, 14, "Thumb BL pair: 1 + S 2, then 3 + S 2 + refill 4 + 2"},
    {"case_thumb_bx_arm", 1, 5, "Thumb BX to ARM code in IWRAM: 3 + S 2, no refill"},
    {"case_thumb_bx_lr", 1, 11, "Thumb BX LR to Thumb code in ROM: 3 + S 2 + refill 4 + 2"},
    {"case_iwram_alu", 1, 1, "data processing in IWRAM: 1"},
    {"case_iwram_branch", 1, 3, "taken B in IWRAM: 3, no waits"},
};

// The result points into the catalog's own list, so the caller does not free it. It is null when
// no program of that name is linked in, which the test checks before use.
const test_support::TranslatedProgram* cycle_program() {
  for (const auto& p : test_support::translated_programs()) {
    if (std::string(p.name) == "cycle_cases") return &p;
  }
  return nullptr;
}

// Runs the program once per backend with a record per instruction, finds each case by its address
// and subtracts the cycle counts. Both backends are held to the same fixed numbers instead of to
// each other, so an error they share still fails.
TEST(CycleCases, SingleInstructionsChargeTheirNumbersOnBothBackends) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "no tail calls under ThreadSanitizer";
#endif
  const test_support::TranslatedProgram* p = cycle_program();
  ASSERT_NE(p, nullptr);
  std::vector<aot::ElfFunction> symbols;
  std::string error;
  ASSERT_TRUE(aot::read_elf_functions(std::string(GUEST_IMAGE_DIR) + "/cycle_cases.elf", symbols, error))
      << error;
  std::map<std::string, aot::ElfFunction> by_name;
  // Indexed by name for the lookup per case; of two symbols with the same name the later one
  // stays.
  for (const aot::ElfFunction& f : symbols) by_name[f.name] = f;

  const test_support::TranslatedImage bios = test_support::translated_test_bios();
  test_support::LockstepProgram program;
  program.cart = p->name;
  // The table lengths are reached through pointers, hence the dereferences.
  program.tables = {p->rom, *p->rom_count, bios.table, *bios.count};
  program.budget = 200000;

  for (const LockstepBackend backend : {LockstepBackend::kInterpreter, LockstepBackend::kTranslated}) {
    const char* side = backend == LockstepBackend::kInterpreter ? "interpreter" : "translated routines";
    LockstepOptions options;
    options.backend = backend;
    const LockstepPass pass = test_support::run_lockstep_pass(program, options);
    // A run that stopped early could lack the second round of cases, so the records are used only
    // after the program has parked.
    ASSERT_EQ(pass.stop, LockstepStop::kParked) << side;
    const std::vector<LockstepRecord>& records = pass.records;
    for (const CycleCase& c : kCases) {
      SCOPED_TRACE(testing::Message() << side << ", " << c.label << " (" << c.terms << ")");
      const auto it = by_name.find(c.label);
      ASSERT_NE(it, by_name.end());
      const uint32_t address = it->second.address;
      // The address alone does not settle the state, so the Thumb flag is compared as well, with
      // bit 5 of the recorded CPSR.
      const bool thumb = it->second.thumb != 0;
      int hits = 0;
      // The bound keeps i + c.instructions inside the records, since a case needs the record that
      // follows its last instruction. Written as a sum it also holds for an empty list, where a
      // subtraction from size() would wrap.
      for (size_t i = 0; i + c.instructions < records.size(); ++i) {
        if (records[i].r[15] != address || ((records[i].cpsr & 0x20u) != 0) != thumb) continue;
        ++hits;
        // A record holds the state before its instruction runs, so the difference covers exactly
        // the instructions from the label on. For case_arm_alu it is 1 + 2 = 3, and for a branch
        // it includes the refill at the target.
        EXPECT_EQ(records[i + c.instructions].cycles - records[i].cycles, c.cycles) << "run " << hits;
      }
      // Also fails when a label is never reached, which would otherwise pass without one
      // comparison.
      EXPECT_EQ(hits, 2) << "once before and once after the WAITCNT write";
    }
  }
}

}  // namespace
