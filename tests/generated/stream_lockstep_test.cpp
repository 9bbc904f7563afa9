// Random stream programs (guest/stream) translated with our translator, against the reference interpreter
// instruction by instruction (registers, flags, banks, memory, cycles), and against themselves with a yield
// before every instruction. The suite runs the fixed seeds built with it. A hand run of fresh seeds:
//
//   TESSARINE_STREAM_FRESH=1000 [TESSARINE_STREAM_FIRST=N] [TESSARINE_STREAM_CC=tcc]
//       build/tests/generated/generated_tests --gtest_filter='StreamFresh.*'
//
// generates, translates (tessarine-aot) and compiles each one at test time into a shared library that the
// lockstep and unobserved passes then dispatch into, and prints how many streams and instructions it covered.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "armv4t/interpreter.h"
#include "generated/catalog.h"
#include "platform/dynlib.h"
#include "stream_program.h"
#include "support/lockstep.h"
#include "support/temp_folder.h"
#include "unobserved_check.h"

namespace {

using test_support::LockstepBackend;
using test_support::LockstepOptions;
using test_support::LockstepPass;
using test_support::LockstepProgram;
using test_support::LockstepRecord;
using test_support::LockstepStop;

constexpr uint64_t kBudget = 2'000'000;

std::string describe(const LockstepPass& pass) {
  char text[200];
  std::snprintf(text, sizeof text,
                "%s after %llu instructions, %llu off the tables (first cartridge one 0x%08X)%s%s",
                test_support::lockstep_stop_name(pass.stop), static_cast<unsigned long long>(pass.steps),
                static_cast<unsigned long long>(pass.miss_instructions), pass.first_miss,
                pass.error.empty() ? "" : ": ", pass.error.c_str());
  return text;
}

// What the instructions a pass ran exercise, by name.
struct Features {
  std::map<std::string, uint64_t> seen;

  void note(const armv4t::DecodedInsn& insn, const LockstepRecord& before) {
    armv4t::Interpreter flags;
    flags.set_cpsr(before.cpsr);
    const char* state = insn.thumb ? "thumb " : "arm ";
    const uint32_t mode = before.cpsr & 0x1F;
    char text[64];
    std::snprintf(text, sizeof text, "mode 0x%02X", mode);
    ++seen[text];
    if (before.r[15] >= 0x03000000u && before.r[15] < 0x04000000u) ++seen["code in IWRAM"];
    if (before.r[15] < 0x4000u) return;  // the BIOS's own code is not the stream's
    if (insn.cond == 15) ++seen["condition NV"];
    if (!flags.condition_passed(insn.cond)) {
      ++seen["condition failed"];
      return;
    }
    ++seen[std::string(state) + armv4t::op_kind_name(insn.kind)];
    const uint16_t kind = insn.kind;
    if (kind >= armv4t::kOpAnd && kind <= armv4t::kOpMvn) {
      if (insn.set_flags) ++seen["data processing with S"];
      if (!insn.set_flags) ++seen["data processing without S"];
      if (!insn.op2.is_register)
        ++seen[insn.op2.imm_carry == armv4t::kCarryUnchanged ? "immediate" : "rotated immediate"];
      if (insn.op2.is_register) {
        static const char* kShift[] = {"lsl", "lsr", "asr", "ror", "rrx"};
        std::snprintf(text, sizeof text, "%sshift %s by %s", state, kShift[insn.op2.shift.type & 7],
                      insn.op2.shift.by_register ? "register" : "immediate");
        ++seen[text];
      }
      const bool compare = kind >= armv4t::kOpTst && kind <= armv4t::kOpCmn;
      if (insn.rd == 15 && insn.set_flags && !compare && mode != 0x10 && mode != 0x1F) {
        ++seen["exception return"];
      }
    }
    if (kind == armv4t::kOpLdm && insn.block.user_bank) {
      ++seen[(insn.block.reg_list & 0x8000u) ? "exception return" : "user-bank load"];
    }
    if (kind == armv4t::kOpStm && insn.block.user_bank) ++seen["user-bank store"];
    if ((kind == armv4t::kOpLdm || kind == armv4t::kOpStm) && insn.block.reg_list == 0) ++seen["empty list"];
    if (kind == armv4t::kOpBx) {
      const uint32_t target = insn.rm == 15 ? insn.address + (insn.thumb ? 4 : 8) : before.r[insn.rm];
      ++seen[std::string(state) + ((target & 1) ? "bx to thumb" : "bx to arm")];
    }
    if (insn.writes_pc && kind != armv4t::kOpBx) ++seen[std::string(state) + "pc written"];
  }
};

// Every class the generator is meant to cover, in both states where the state has it.
const char* const kExpected[] = {
    "arm and",
    "arm eor",
    "arm sub",
    "arm rsb",
    "arm add",
    "arm adc",
    "arm sbc",
    "arm rsc",
    "arm tst",
    "arm teq",
    "arm cmp",
    "arm cmn",
    "arm orr",
    "arm mov",
    "arm bic",
    "arm mvn",
    "arm b",
    "arm bl",
    "arm bx",
    "arm ldr",
    "arm str",
    "arm ldrb",
    "arm strb",
    "arm ldrh",
    "arm strh",
    "arm ldrsb",
    "arm ldrsh",
    "arm ldm",
    "arm stm",
    "arm swp",
    "arm swpb",
    "arm mul",
    "arm mla",
    "arm umull",
    "arm umlal",
    "arm smull",
    "arm smlal",
    "arm swi",
    "arm mrs",
    "arm msr",
    "thumb and",
    "thumb eor",
    "thumb sub",
    "thumb rsb",
    "thumb add",
    "thumb adc",
    "thumb sbc",
    "thumb tst",
    "thumb cmp",
    "thumb cmn",
    "thumb orr",
    "thumb mov",
    "thumb bic",
    "thumb mvn",
    "thumb b",
    "thumb bx",
    "thumb bl.hi",
    "thumb bl.lo",
    "thumb ldr",
    "thumb str",
    "thumb ldrb",
    "thumb strb",
    "thumb ldrh",
    "thumb strh",
    "thumb ldrsb",
    "thumb ldrsh",
    "thumb ldm",
    "thumb stm",
    "thumb mul",
    "thumb swi",
    "arm shift lsl by immediate",
    "arm shift lsr by immediate",
    "arm shift asr by immediate",
    "arm shift ror by immediate",
    "arm shift rrx by immediate",
    "arm shift lsl by register",
    "arm shift lsr by register",
    "arm shift asr by register",
    "arm shift ror by register",
    "thumb shift lsl by register",
    "thumb shift lsr by register",
    "thumb shift asr by register",
    "thumb shift ror by register",
    "data processing with S",
    "data processing without S",
    "immediate",
    "rotated immediate",
    "condition failed",
    "condition NV",
    "mode 0x10",
    "mode 0x11",
    "mode 0x12",
    "mode 0x13",
    "mode 0x17",
    "mode 0x1B",
    "mode 0x1F",
    "code in IWRAM",
    "exception return",
    "user-bank load",
    "user-bank store",
    "empty list",
    "arm bx to thumb",
    "arm bx to arm",
    "thumb bx to thumb",
    "thumb bx to arm",
    "arm pc written",
    "thumb pc written",
};

LockstepProgram program_of(const test_support::TranslatedProgram& p) {
  const test_support::TranslatedImage bios = test_support::translated_test_bios();
  LockstepProgram program;
  program.cart = p.name;
  program.tables = {p.rom, *p.rom_count, bios.table, *bios.count};
  program.budget = kBudget;
  return program;
}

// The three passes on one program: the interpreter records, the translated run compares, and compares
// again with a yield before every instruction. Returns the instructions run; failures are reported here.
// With `rom_misses` the cartridge instructions that ran off the tables are counted there instead of failing
// the check: they still run in lockstep, on the miss path.
uint64_t check_program(const LockstepProgram& program, const std::string& name, Features* features = nullptr,
                       uint64_t* rom_misses = nullptr) {
  LockstepOptions record;
  record.backend = LockstepBackend::kInterpreter;
  if (features)
    record.visit = [features](const armv4t::DecodedInsn& i, const LockstepRecord& r) {
      features->note(i, r);
    };
  const LockstepPass interpreted = test_support::run_lockstep_pass(program, record);
  EXPECT_EQ(interpreted.stop, LockstepStop::kParked) << name << ": " << describe(interpreted);
  if (interpreted.stop != LockstepStop::kParked) return 0;

  LockstepOptions translate;
  translate.reference = &interpreted.records;
  const LockstepPass translated = test_support::run_lockstep_pass(program, translate);
  EXPECT_EQ(translated.stop, LockstepStop::kParked)
      << name << ", instruction " << translated.mismatch_index << ": " << translated.mismatch << " ("
      << describe(translated) << ")";
  EXPECT_EQ(translated.steps, interpreted.steps) << name;
  EXPECT_EQ(translated.final_memory, interpreted.final_memory) << name;
  // Every block and routine of the cartridge is configured: only the IWRAM code takes the miss path.
  if (rom_misses) {
    *rom_misses = translated.rom_miss_instructions;
  } else {
    EXPECT_EQ(translated.rom_miss_instructions, 0u) << name << ": " << describe(translated);
  }

  LockstepOptions yields = translate;
  yields.force_yields = true;
  const LockstepPass resumed = test_support::run_lockstep_pass(program, yields);
  EXPECT_EQ(resumed.stop, LockstepStop::kParked)
      << name << " with yields, instruction " << resumed.mismatch_index << ": " << resumed.mismatch << " ("
      << describe(resumed) << ")";
  EXPECT_EQ(resumed.final_memory, interpreted.final_memory) << name;
  return interpreted.steps;
}

#if defined(__SANITIZE_THREAD__)
#define SKIP_WITHOUT_TAIL_CALLS() GTEST_SKIP() << "no tail calls under ThreadSanitizer"
#else
#define SKIP_WITHOUT_TAIL_CALLS() (void)0
#endif

class StreamLockstepTest : public ::testing::TestWithParam<test_support::TranslatedProgram> {};

TEST_P(StreamLockstepTest, TranslatedRunMatchesTheInterpreterAndSurvivesYieldsEverywhere) {
  SKIP_WITHOUT_TAIL_CALLS();
  check_program(program_of(GetParam()), GetParam().name);
}

// Where the unobserved runs place the frame yield, as a fraction of the stream's cycles (0: the power-on
// phase, whose first VBlank the streams end before). The first half is mostly the copy of the RAM code;
// a yield due in a privileged mode waits for User or System mode, and may not come before the end.
constexpr unobserved_check::YieldPlacement kYieldPlacements[] = {
    {"no yield", 0, 1},      {"a fifth in", 1, 5},     {"three fifths in", 3, 5},
    {"seven tenths in", 7, 10}, {"four fifths in", 4, 5}, {"near the end", 9, 10}};

TEST_P(StreamLockstepTest, UnobservedRunEndsAndYieldsInTheInterpretersState) {
  SKIP_WITHOUT_TAIL_CALLS();
  SCOPED_TRACE(GetParam().name);
  unobserved_check::check_unobserved(program_of(GetParam()), kYieldPlacements, describe);
}

INSTANTIATE_TEST_SUITE_P(FixedSeeds, StreamLockstepTest,
                         ::testing::ValuesIn(test_support::stream_programs()),
                         [](const ::testing::TestParamInfo<test_support::TranslatedProgram>& info) {
                           return std::string(info.param.name);
                         });

// Together the fixed seeds run every class the generator writes; the count goes to the test's output.
TEST(StreamPrograms, FixedSeedsCoverEveryInstructionClass) {
  Features features;
  uint64_t instructions = 0;
  for (const auto& p : test_support::stream_programs()) {
    LockstepOptions record;
    record.backend = LockstepBackend::kInterpreter;
    record.record = false;
    record.visit = [&features](const armv4t::DecodedInsn& i, const LockstepRecord& r) {
      features.note(i, r);
    };
    const LockstepPass pass = test_support::run_lockstep_pass(program_of(p), record);
    EXPECT_EQ(pass.stop, LockstepStop::kParked) << p.name << ": " << describe(pass);
    instructions += pass.steps;
  }
  for (const char* name : kExpected) EXPECT_GT(features.seen[name], 0u) << name;
  std::printf("stream programs: %zu fixed seeds, %llu instructions\n",
              test_support::stream_programs().size(), static_cast<unsigned long long>(instructions));
}

// ---- the hand run of fresh seeds ----------------------------------------------------------------------

std::string run_command(const std::string& command) {
  std::string output;
  if (std::FILE* p = popen((command + " 2>&1").c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p)) output += buffer;
    if (pclose(p) == 0) return {};
  }
  return output.empty() ? "failed: " + command : output;
}

// One fresh seed: image, translation, a shared library of the routines, then the three passes.
uint64_t check_fresh_seed(uint64_t seed, const test_support::TempFolder& folder, uint64_t* rom_misses) {
  stream::StreamOptions options;
  options.seed = seed;
  const stream::StreamProgram generated = stream::generate_stream(options);
  const std::string stem = "fresh_" + std::to_string(seed);
  const std::string prefix = folder.file(stem);
  std::string error;
  if (!stream::write_stream(generated, prefix, &error)) {
    ADD_FAILURE() << error;
    return 0;
  }
  const std::string out = folder.file(stem + "_aot");
  error = run_command(std::string("'") + TESSARINE_AOT_EXE + "' --out '" + out + "' --rom '" + prefix +
                      ".gba' --rom-config '" + prefix + ".toml' --units 1 --prefix " + stem + "_");
  if (!error.empty()) {
    ADD_FAILURE() << "seed " << seed << ": " << error;
    return 0;
  }
  // Tail transfers need the optimiser, as in the build of the generated sources. TESSARINE_STREAM_CC names
  // another compiler and its options (tcc compiles a stream in a blink; the host stack then grows with
  // every transfer, which a stream's few thousand instructions can afford).
  const char* cc = std::getenv("TESSARINE_STREAM_CC");
  const std::string compiler =
      cc && *cc ? std::string(cc) : "cc -O2 -foptimize-sibling-calls -fwrapv -fno-strict-aliasing";
  const std::string library = out + "/routines.so";
  error = run_command(compiler + " -shared -fPIC -w -I'" + std::string(TESSARINE_SOURCE_DIR) + "/src' -o '" +
                      library + "' '" + out + "/routines_00.c' '" + out + "/dispatch_tables.c'");
  if (!error.empty()) {
    ADD_FAILURE() << "seed " << seed << ": " << error;
    return 0;
  }
  void* handle = tessarine::platform::open_library(library, &error);
  if (!handle) {
    ADD_FAILURE() << "seed " << seed << ": " << error;
    return 0;
  }
  const auto* table = static_cast<const DispatchEntry*>(
      tessarine::platform::library_symbol(handle, (stem + "_kRomDispatchTable").c_str()));
  const auto* count = static_cast<const uint32_t*>(
      tessarine::platform::library_symbol(handle, (stem + "_kRomDispatchTableCount").c_str()));
  if (!table || !count) {
    ADD_FAILURE() << "seed " << seed << ": no dispatch table in " << library;
    return 0;
  }
  const test_support::TranslatedImage bios = test_support::translated_test_bios();
  LockstepProgram program;
  program.cart = stem;
  program.rom = generated.rom;
  program.tables = {table, *count, bios.table, *bios.count};
  program.budget = kBudget;
  const uint64_t steps = check_program(program, "seed " + std::to_string(seed), nullptr, rom_misses);
  {
    SCOPED_TRACE("seed " + std::to_string(seed));
    unobserved_check::check_unobserved(program, kYieldPlacements, describe);
  }
  // Loaded libraries stay: the dispatch cache may still name their rows.
  return steps;
}

TEST(StreamFresh, FreshSeedsMatchTheInterpreter) {
  const char* fresh = std::getenv("TESSARINE_STREAM_FRESH");
  if (!fresh || !*fresh)
    GTEST_SKIP() << "a hand run: set TESSARINE_STREAM_FRESH to the number of fresh seeds";
  SKIP_WITHOUT_TAIL_CALLS();
  const uint64_t n = std::strtoull(fresh, nullptr, 10);
  uint64_t first = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  if (const char* f = std::getenv("TESSARINE_STREAM_FIRST")) first = std::strtoull(f, nullptr, 0);
  std::printf("fresh stream seeds %llu..%llu\n", static_cast<unsigned long long>(first),
              static_cast<unsigned long long>(first + n - 1));
  test_support::TempFolder folder("tessarine-streams");
  uint64_t instructions = 0, streams = 0, missing = 0;
  for (uint64_t i = 0; i < n; ++i) {
    uint64_t rom_misses = 0;
    const uint64_t steps = check_fresh_seed(first + i, folder, &rom_misses);
    if (steps == 0 || ::testing::Test::HasFailure()) {
      ADD_FAILURE() << "first failing seed: " << first + i;
      break;
    }
    instructions += steps;
    ++streams;
    if (rom_misses) ++missing;
  }
  std::printf(
      "fresh stream programs: %llu streams, %llu instructions; %llu with cartridge code off the tables\n",
      static_cast<unsigned long long>(streams), static_cast<unsigned long long>(instructions),
      static_cast<unsigned long long>(missing));
}

}  // namespace
