// The function finder on hand-assembled code images and on a compiled guest program.
#include "armv4t/function_finder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "armv4t/decoder.h"
#include "armv4t/interpreter.h"
#include "support/flat_bus.h"
#include "support/guest_runner.h"

namespace {

using armv4t::FinderSeed;
using armv4t::FoundFunction;
using armv4t::FunctionFinder;

// Address of the first byte of each hand-built image. Image subtracts it to index its bytes, and
// some literal words and expected report texts below spell it out, so changing it means changing
// them too.
constexpr uint32_t kBase = 0x08000000;
// The two mode values are also used as truth values (mode ? 2 : 4) and flipped with ^ 1, so they
// must stay 0 and 1.
constexpr uint8_t kArm = 0;
constexpr uint8_t kThumb = 1;
// Undefined as an ARM word (coprocessor space) and as both Thumb halfwords.
constexpr uint32_t kFill = 0xEE00E800;

constexpr uint32_t kArmBxLr = 0xE12FFF1E;
constexpr uint16_t kThumbBxLr = 0x4770;

// A code image that starts out filled with undefined instructions. A scan that runs past the words
// a test wrote therefore stops at the next fill word, which makes the expected end addresses
// exact.
struct Image {
  // The loop stops at the last whole word; if size is not a multiple of four, the one to three
  // bytes left over stay zero instead of fill.
  explicit Image(size_t size = 0x1000) : bytes(size) {
    for (uint32_t i = 0; i + 4 <= size; i += 4) word(kBase + i, kFill);
  }
  // Stores the word little-endian, as the CPU reads it: 0xE12FFF1E becomes the bytes 1E FF 2F E1.
  // The address is an absolute one and all four bytes must lie inside the image, because the
  // vector index is not checked.
  void word(uint32_t address, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[address - kBase + i] = static_cast<uint8_t>(value >> (8 * i));
  }
  void half(uint32_t address, uint16_t value) {
    bytes[address - kBase] = static_cast<uint8_t>(value);
    bytes[address - kBase + 1] = static_cast<uint8_t>(value >> 8);
  }
  // Writes the words one after another from address on. It overwrites whatever is there, so a
  // later call can replace fill or earlier code.
  void arm(uint32_t address, std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) {
      word(address, w);
      address += 4;
    }
  }
  void thumb(uint32_t address, std::initializer_list<uint16_t> halves) {
    for (uint16_t h : halves) {
      half(address, h);
      address += 2;
    }
  }
  std::vector<uint8_t> bytes;
};

// Encodes B or BL. An ARM branch counts in words from its own address plus 8: from kBase + 4 to
// kBase + 0x20 the distance is 0x20 - 4 - 8 = 0x14, stored as 5, giving 0xEA000005. For a backward
// target the unsigned subtraction wraps, and the mask keeps the low 24 bits, which is the two's
// complement field the CPU expects. Condition 0xE means always.
uint32_t arm_branch(uint32_t at, uint32_t target, uint32_t cond = 0xE, bool link = false) {
  return cond << 28 | (link ? 0x0B000000u : 0x0A000000u) | (((target - at - 8) >> 2) & 0xFFFFFF);
}
// Encodes LDR rd, [pc, #offset] with PC read as at + 8. The add form is fixed, so the literal must
// lie between at + 8 and 4095 bytes beyond it; a literal before that would borrow into the opcode
// bits. For at = kBase and a literal at kBase + 0x40 the offset is 0x38. With rd = 15 the load
// itself is a jump.
uint32_t arm_ldr_literal(uint32_t at, uint32_t rd, uint32_t literal) {
  return 0xE59F0000u | rd << 12 | (literal - at - 8);
}
// The Thumb conditional branch counts halfwords from at + 4 in a signed byte, so it reaches from
// -256 to +254 bytes around that point. From kSwitch + 2 to kSwitch + 0x30 with condition 8 (HI)
// the distance is 0x2A, stored as 0x15, giving 0xD815.
uint16_t thumb_bcond(uint32_t at, uint32_t target, uint32_t cond) {
  return static_cast<uint16_t>(0xD000 | cond << 8 | (((target - at - 4) >> 1) & 0xFF));
}
// Thumb rounds PC down to a word boundary before it adds the offset, hence the & ~3u. For at =
// kSwitch + 2 and a literal at kSwitch + 0x20 the base is kSwitch + 4, the distance 0x1C, and the
// field 7. The literal must be word-aligned and not below that base, and rd must be r0 to r7.
uint16_t thumb_ldr_literal(uint32_t at, uint32_t rd, uint32_t literal) {
  return static_cast<uint16_t>(0x4800 | rd << 8 | ((literal - ((at + 4) & ~3u)) >> 2));
}
// Writes the two halfwords of a Thumb BL: the first carries bits 12 to 22 of the offset, the
// second bits 1 to 11. The offset counts from at + 4, so a call at kBase + 0x102 to kBase + 0x200
// has offset 0xFA and becomes 0xF000, 0xF87D.
void thumb_bl(Image& image, uint32_t at, uint32_t target) {
  const uint32_t offset = target - (at + 4);
  image.thumb(at, {static_cast<uint16_t>(0xF000 | ((offset >> 12) & 0x7FF)),
                   static_cast<uint16_t>(0xF800 | ((offset >> 1) & 0x7FF))});
}

// Sets four fields and leaves the rest, such as the name, at their defaults; a test that wants a
// named seed assigns the name to the result.
FinderSeed seed(uint32_t address, uint8_t mode, bool forced = false, bool strict = false) {
  FinderSeed s;
  s.address = address;
  s.mode = mode;
  s.forced = forced;
  s.strict = strict;
  return s;
}

// Entry and mode must both match, because one address can be the start of an ARM function and of a
// Thumb function at the same time. The pointer leads into the given list and is valid only as long
// as that list is alive and unchanged. Returns null if there is no match.
const FoundFunction* find(const std::vector<FoundFunction>& list, uint32_t entry, uint8_t mode) {
  for (const FoundFunction& fn : list) {
    if (fn.entry == entry && fn.mode == mode) return &fn;
  }
  return nullptr;
}

// The part of a found function that most tests compare. The end is exclusive: one ARM instruction
// at kBase gives the end kBase + 4.
struct Span {
  uint32_t entry;
  uint8_t mode;
  uint32_t end;
  bool operator==(const Span& o) const { return entry == o.entry && mode == o.mode && end == o.end; }
};

// gtest finds this by argument-dependent lookup when it prints a failed comparison, so it has to
// stay in the same namespace as Span.
std::ostream& operator<<(std::ostream& os, const Span& s) {
  return os << std::hex << "{0x" << s.entry << (s.mode ? " T" : " A") << " end 0x" << s.end << "}";
}

// Keeps the order of found(), so comparing the result with a literal list also checks that the
// finder sorts its output and adds nothing extra.
std::vector<Span> spans(const FunctionFinder& finder) {
  std::vector<Span> out;
  for (const FoundFunction& fn : finder.found()) out.push_back({fn.entry, fn.mode, fn.end});
  return out;
}

// Adds all seeds before the run starts, so the finder knows all the given entries before it scans
// any code.
void run(FunctionFinder& finder, std::initializer_list<FinderSeed> seeds, size_t limit = SIZE_MAX) {
  for (const FinderSeed& s : seeds) finder.finder_add_seed(s);
  finder.finder_run(limit);
}

// ---------------------------------------------------------------------------------------------------

struct EndCase {
  // Becomes the suffix of the gtest name, so it may hold letters, digits and underscores and must
  // be unique within its table.
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture anything. They can still
  // use kBase and the other constants, which need no capture.
  void (*build)(Image&);
  std::vector<FinderSeed> seeds;
  std::vector<Span> expected;
};

class FunctionEndTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(FunctionEndTest, FindsTheExpectedFunctions) {
  const EndCase& c = GetParam();
  Image image;
  c.build(image);
  FunctionFinder finder(image.bytes.data(), image.bytes.size(), kBase);
  // The seeds come from a vector here, which does not convert to the initializer_list that run()
  // takes, so the two steps of run() are repeated.
  for (const FinderSeed& s : c.seeds) finder.finder_add_seed(s);
  finder.finder_run(SIZE_MAX);
  // Compares the complete list: a missing, additional, misplaced or wrongly ended function fails
  // the case.
  EXPECT_EQ(spans(finder), c.expected);
  std::string error;
  EXPECT_TRUE(armv4t::finder_check_no_overlap(finder.found(), error)) << error;
}

// Each row gives code, seeds and the complete expected list. The last row reads one ARM BX LR in
// both sets: as Thumb halfwords it is 0xFF1E followed by 0xE12F, and the second is an
// unconditional branch, so the Thumb function also ends at kBase + 4. Its target holds fill, so no
// third function appears.
const EndCase kEndCases[] = {
    {"ConditionalBxLrEndsAndQueuesTheNextAddress",
     [](Image& m) {
       // mov r0, #1; bxeq lr; mov r0, #2; bx lr. The return may not be taken, so the code after it
       // is reachable and has to be queued, although the first function ends there.
       m.arm(kBase, {0xE3A00001, 0x012FFF1E, 0xE3A00002, kArmBxLr});
     },
     {seed(kBase, kArm)},
     {{kBase, kArm, kBase + 8}, {kBase + 8, kArm, kBase + 16}}},
    {"UndefinedInstructionEndsBeforeIt",
     [](Image& m) {
       // Two MOVs with no return: the next word is fill, so the function ends at kBase + 8 and the
       // undefined word is not part of it.
       m.arm(kBase, {0xE3A00001, 0xE3A00002});
     },
     {seed(kBase, kArm)},
     {{kBase, kArm, kBase + 8}}},
    {"UnconditionalBranchEndsAndItsTargetIsAFunction",
     [](Image& m) {
       // The words between the branch and its target are fill and nothing reaches them, so no
       // function is expected for the gap from kBase + 8 to kBase + 0x20.
       m.arm(kBase, {0xE3A00001, arm_branch(kBase + 4, kBase + 0x20)});
       m.arm(kBase + 0x20, {kArmBxLr});
     },
     {seed(kBase, kArm)},
     {{kBase, kArm, kBase + 8}, {kBase + 0x20, kArm, kBase + 0x24}}},
    {"ConditionalBranchTargetCutsTheFunctionAtIt",
     [](Image& m) {
       // cmp r0, #0; beq to the last word; mov r0, #1; bx lr. Scanned alone, the first function
       // would run up to kBase + 0x10. The BEQ target is a function too, so the first is cut at
       // kBase + 0x0C and the two do not overlap.
       m.arm(kBase, {0xE3500000, arm_branch(kBase + 4, kBase + 0x0C, 0x0), 0xE3A00001, kArmBxLr});
     },
     {seed(kBase, kArm)},
     {{kBase, kArm, kBase + 0x0C}, {kBase + 0x0C, kArm, kBase + 0x10}}},
    {"ArmCallContinuesTheFunction",
     [](Image& m) {
       // In ARM code the return address of the BL, kBase + 4, does not become a function: the
       // caller stays in one piece up to its BX LR. The Thumb case that follows behaves
       // differently.
       m.arm(kBase, {arm_branch(kBase, kBase + 0x40, 0xE, true), 0xE3A00001, kArmBxLr});
       m.arm(kBase + 0x40, {kArmBxLr});
     },
     {seed(kBase, kArm)},
     {{kBase, kArm, kBase + 0x0C}, {kBase + 0x40, kArm, kBase + 0x44}}},
    {"ThumbCallPairContinuesAndItsReturnAddressCutsTheCaller",
     [](Image& m) {
       // push {lr}; bl; movs r0, #1; pop {pc}. The BL takes four bytes, so its return address is
       // kBase + 0x106. That address is queued like the callee, which splits the caller in two
       // there.
       m.thumb(kBase + 0x100, {0xB500});
       thumb_bl(m, kBase + 0x102, kBase + 0x200);
       m.thumb(kBase + 0x106, {0x2001, 0xBD00});
       m.thumb(kBase + 0x200, {kThumbBxLr});
     },
     {seed(kBase + 0x100, kThumb)},
     {{kBase + 0x100, kThumb, kBase + 0x106},
      {kBase + 0x106, kThumb, kBase + 0x10A},
      {kBase + 0x200, kThumb, kBase + 0x202}}},
    {"SoftwareInterruptQueuesTheNextAddress",
     [](Image& m) {
       // swi 5; movs r0, #1; bx lr. The SWI closes its function right after itself, and the code
       // it returns to starts a new one at kBase + 2.
       m.thumb(kBase, {0xDF05, 0x2001, kThumbBxLr});
     },
     {seed(kBase, kThumb)},
     {{kBase, kThumb, kBase + 2}, {kBase + 2, kThumb, kBase + 6}}},
    {"SameAddressInBothSetsSortsArmFirst",
     [](Image& m) { m.arm(kBase, {kArmBxLr}); },
     {seed(kBase, kThumb), seed(kBase, kArm)},
     {{kBase, kArm, kBase + 4}, {kBase, kThumb, kBase + 4}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, FunctionEndTest, ::testing::ValuesIn(kEndCases),
                         [](const ::testing::TestParamInfo<EndCase>& info) {
                           return std::string(info.param.name);
                         });

// Uses the same code as the Thumb call case above, but looks at the fields that the span
// comparison leaves out.
TEST(FunctionFinder, KeepsScanEndCallTargetsAndDefaultNames) {
  Image image;
  image.thumb(kBase + 0x100, {0xB500});
  thumb_bl(image, kBase + 0x102, kBase + 0x200);
  image.thumb(kBase + 0x106, {0x2001, 0xBD00});
  image.thumb(kBase + 0x200, {kThumbBxLr});
  FunctionFinder finder(image.bytes.data(), image.bytes.size(), kBase);
  FinderSeed named = seed(kBase + 0x100, kThumb);
  named.name = "caller";
  run(finder, {named});
  const FoundFunction* caller = find(finder.found(), kBase + 0x100, kThumb);
  ASSERT_NE(caller, nullptr);
  EXPECT_EQ(caller->name, "caller");
  // scan_end records how far the scan went, up to and including the POP, while end was later cut
  // back to kBase + 0x106 by the function at the return address.
  EXPECT_EQ(caller->scan_end, kBase + 0x10A);
  // Without an alias, the bytes are read from the entry address itself.
  EXPECT_EQ(caller->source, kBase + 0x100);
  EXPECT_EQ(caller->indirect, 1);  // the POP of R15
  // The order matters in this comparison: the callee comes first, then the return address of the
  // same BL.
  EXPECT_EQ(caller->call_targets, (std::vector<uint32_t>{kBase + 0x200, kBase + 0x106}));
  const FoundFunction* callee = find(finder.found(), kBase + 0x200, kThumb);
  ASSERT_NE(callee, nullptr);
  // A function without a seed name is named after its set and address, tfunc_ for Thumb and afunc_
  // for ARM.
  EXPECT_EQ(callee->name, "tfunc_08000200");
}

struct CapCase {
  uint8_t mode;
  uint32_t body;  // one instruction, repeated
  uint32_t ret;
};

// A body longer than the instruction cap must be split at the cap with nothing lost between the
// parts. Both sets are run because the cap counts instructions, not bytes: the cut lies twice as
// far into the ARM image as into the Thumb image.
TEST(FunctionFinder, FunctionCutAtTheCapContinuesAsAFunctionOfItsOwn) {
  for (const CapCase& c : {CapCase{kArm, 0xE3A00001, kArmBxLr}, CapCase{kThumb, 0x2001, kThumbBxLr}}) {
    SCOPED_TRACE(c.mode ? "Thumb" : "ARM");
    const uint32_t width = c.mode ? 2 : 4;
    // With the return there are 5001 instructions. The expected two functions need a cap below
    // 5001 and at least half of it; if kMaxFunctionInsns leaves that range, this length has to
    // change as well.
    constexpr uint32_t kLength = 5000;
    // Sized for four-byte instructions with 16 words to spare. The Thumb run uses about half of
    // it, and the rest stays fill.
    Image image((kLength + 16) * 4);
    for (uint32_t i = 0; i < kLength; ++i) {
      if (c.mode) {
        image.half(kBase + i * 2, static_cast<uint16_t>(c.body));
      } else {
        image.word(kBase + i * 4, c.body);
      }
    }
    if (c.mode) {
      image.half(kBase + kLength * 2, static_cast<uint16_t>(c.ret));
    } else {
      image.word(kBase + kLength * 4, c.ret);
    }
    FunctionFinder finder(image.bytes.data(), image.bytes.size(), kBase);
    run(finder, {seed(kBase, c.mode)});
    const uint32_t cut = kBase + FunctionFinder::kMaxFunctionInsns * width;
    EXPECT_EQ(spans(finder),
              (std::vector<Span>{{kBase, c.mode, cut}, {cut, c.mode, kBase + (kLength + 1) * width}}));
    EXPECT_EQ(finder.found()[0].scan_end, cut);
    // Counts cuts made by the cap; the second function ends at its own return and does not add to
    // it.
    EXPECT_EQ(finder.stats().cap_continuations, 1u);
  }
}

// ---------------------------------------------------------------------------------------------------
// Data regions

TEST(FunctionFinder, BranchesIntoDataAreConflictsThatDropOnlyStrictFunctions) {
  Image image;
  // mov r0, #1; beq to kBase + 0x40; bx lr. The branch target is the start of the data region that
  // both finders are given.
  image.arm(kBase, {0xE3A00001, arm_branch(kBase + 4, kBase + 0x40, 0x0), kArmBxLr});
  // The conflict must be recorded in the same way in both runs. The strict flag decides just
  // whether the function that branched into the data is kept.
  for (bool strict : {false, true}) {
    SCOPED_TRACE(strict ? "strict" : "not strict");
    FunctionFinder finder(image.bytes.data(), image.bytes.size(), kBase);
    finder.add_data_region({kBase + 0x40, kBase + 0x50, "table"});
    run(finder, {seed(kBase, kArm, false, strict)});
    ASSERT_EQ(finder.conflicts().size(), 1u);
    const armv4t::FinderConflict& c = finder.conflicts()[0];
    EXPECT_EQ(c.address, kBase + 0x40);
    EXPECT_EQ(c.function_entry, kBase);
    EXPECT_EQ(c.function_name, "afunc_08000000");
    EXPECT_EQ(c.reason, "branch");
    EXPECT_EQ(c.region_start, kBase + 0x40);
    EXPECT_EQ(c.region_end, kBase + 0x50);
    EXPECT_EQ(c.region_name, "table");
    if (strict) {
      EXPECT_TRUE(finder.found().empty());
    } else {
      EXPECT_EQ(spans(finder), (std::vector<Span>{{kBase, kArm, kBase + 0x0C}}));
    }
  }
}

TEST(FunctionFinder, CodeRunningIntoDataEndsBeforeItAndSeedsInDataAreConflicts) {
  Image image;
  image.arm(kBase, {0xE3A00001, 0xE3A00002, 0xE3A00003, kArmBxLr});
  FunctionFinder finder(image.bytes.data(), image.bytes.size(), kBase);
  // The region covers the third and fourth instruction, which are valid code, so it is the region
  // and not an undefined word that stops the first function at kBase + 8.
  finder.add_data_region({kBase + 8, kBase + 0x10, "pool"});
  run(finder, {seed(kBase, kArm), seed(kBase + 0x0C, kArm)});
  EXPECT_EQ(spans(finder), (std::vector<Span>{{kBase, kArm, kBase + 8}}));
  // The conflict of the bad seed comes first although that seed was added second, because seeds
  // are looked at before the scan of the first function reaches the region. It has function_entry
  // 0, as it belongs to no function.
  ASSERT_EQ(finder.conflicts().size(), 3u);
  EXPECT_EQ(finder.conflicts()[0].reason, "seed");
  EXPECT_EQ(finder.conflicts()[0].address, kBase + 0x0C);
  EXPECT_EQ(finder.conflicts()[0].function_entry, 0u);
  // Falling into the region at kBase + 8 is reported with the same reason as a branch.
  EXPECT_EQ(finder.conflicts()[1].reason, "branch");
  EXPECT_EQ(finder.conflicts()[1].address, kBase + 8);
}

// ---------------------------------------------------------------------------------------------------
// Resolved indirect branches: on ARMv4T only BX changes the instruction set.

struct ResolveCase {
  // The seed mode is the set of the code at kBase. The target mode also picks the address: ARM
  // targets lie at kBase + 0x100, Thumb targets at kBase + 0x200.
  const char* name;
  void (*build)(Image&);
  uint8_t seed_mode;
  uint8_t target_mode;
};

class ResolvedTargetTest : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ResolvedTargetTest, QueuesTheTargetInTheRightInstructionSet) {
  const ResolveCase& c = GetParam();
  Image image;
  c.build(image);
  // Both possible targets hold a valid return in their own set in each case, so a wrong choice of
  // set shows up as a wrong function rather than as nothing found.
  image.word(kBase + 0x100, kArmBxLr);
  image.half(kBase + 0x200, kThumbBxLr);
  // Following pointers in literal pools is turned off. Otherwise the target could be queued
  // because its address stands in a literal, and the test would pass without the branch being
  // resolved.
  FunctionFinder finder(image.bytes.data(), image.bytes.size(), kBase, {.literal_pointers = false});
  run(finder, {seed(kBase, c.seed_mode)});
  const uint32_t target = kBase + (c.target_mode ? 0x200 : 0x100);
  EXPECT_NE(find(finder.found(), target, c.target_mode), nullptr);
  EXPECT_EQ(find(finder.found(), target, c.target_mode ^ 1), nullptr);
  // Just the entry function and the target: the resolution must not queue anything else.
  EXPECT_EQ(finder.found().size(), 2u);
}

const ResolveCase kResolveCases[] = {
    {"ArmLoadOfPcWithAnOddWordStaysArm",
     [](Image& m) {
       // ldr pc, [pc, #0x38] loads 0x08000101. On ARMv4T a load into PC does not look at bit 0, so
       // the target is ARM code at 0x08000100.
       m.arm(kBase, {arm_ldr_literal(kBase, 15, kBase + 0x40)});
       m.word(kBase + 0x40, kBase + 0x101);
     },
     kArm, kArm},
    {"ArmAddToPcWithAnOddImmediateStaysArm",
     [](Image& m) {
       // mov r1, #0x08000000; add r1, r1, #0x100; add pc, r1, #1. The finder has to carry the
       // value through two data instructions and then drop bit 0 of 0x08000101 without changing
       // the set.
       m.arm(kBase, {0xE3A01302, 0xE2811C01, 0xE281F001});
     },  // r1 = 0x08000100; add pc, r1, #1
     kArm, kArm},
    {"ArmMovPcOfAKnownRegisterStaysArm",
     [](Image& m) {
       // The value passes through r2 and MOV pc, r2, which like the load keeps the set and ignores
       // bit 0.
       m.arm(kBase, {arm_ldr_literal(kBase, 2, kBase + 0x40), 0xE1A0F002});
       m.word(kBase + 0x40, kBase + 0x101);
     },
     kArm, kArm},
    {"ArmBxOfAnOddValueSwitchesToThumb",
     [](Image& m) {
       // BX r0 with 0x08000201: bit 0 is set, so execution goes on as Thumb at 0x08000200. This is
       // the counterpart to the three cases above.
       m.arm(kBase, {arm_ldr_literal(kBase, 0, kBase + 0x40), 0xE12FFF10});
       m.word(kBase + 0x40, kBase + 0x201);
     },
     kArm, kThumb},
    {"ThumbBxOfAnEvenValueSwitchesToArm",
     [](Image& m) {
       // The reverse switch: BX r0 with bit 0 clear leaves Thumb for the ARM code at 0x08000100.
       m.thumb(kBase, {thumb_ldr_literal(kBase, 0, kBase + 0x40), 0x4700});
       m.word(kBase + 0x40, kBase + 0x100);
     },
     kThumb, kArm},
    {"ThumbPushedValuePoppedIntoPcStaysThumb",
     [](Image& m) {
       // To resolve this the finder must remember what was pushed, not just register values. On
       // ARMv4T a POP into PC does not change the set, so the target is Thumb because the code is
       // Thumb, not because the word is odd.
       m.thumb(kBase, {thumb_ldr_literal(kBase, 0, kBase + 0x40), 0xB401, 0xBD00});  // push {r0}; pop {pc}
       m.word(kBase + 0x40, kBase + 0x201);
     },
     kThumb, kThumb},
    {"ArmStoredValueLoadedIntoPcByLdmStaysArm",
     [](Image& m) {
       // The same stack tracking for ARM block transfers: the odd word comes back through LDM, and
       // the set still stays ARM.
       m.arm(kBase, {arm_ldr_literal(kBase, 0, kBase + 0x40), 0xE92D0001,
                     0xE8BD8000});  // stmdb sp!,{r0}; ldmia sp!,{pc}
       m.word(kBase + 0x40, kBase + 0x101);
     },
     kArm, kArm},
    {"ArmSingleRegisterPopIntoPcStaysArm",
     [](Image& m) {
       // Pushes with a pre-decrement store and pops with a post-increment load, so the value must
       // be tracked through single transfers with write-back as well.
       m.arm(kBase,
             {arm_ldr_literal(kBase, 0, kBase + 0x40), 0xE52D0004, 0xE49DF004});  // push {r0}; ldr pc,[sp],#4
       m.word(kBase + 0x40, kBase + 0x100);
     },
     kArm, kArm},
};

INSTANTIATE_TEST_SUITE_P(Cases, ResolvedTargetTest, ::testing::ValuesIn(kResolveCases),
                         [](const ::testing::TestParamInfo<ResolveCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(FunctionFinder, CallsForgetTheScratchRegisters) {
  // r0 holds a code address before the call, but the callee may change it: the BX after the call
  // must not resolve to the old value.
  Image image;
  // ldr r0, =0x08000201; bl; bx r0. The callee here is a bare BX LR that leaves r0 alone, yet the
  // value must be forgotten all the same.
  image.arm(kBase, {arm_ldr_literal(kBase, 0, kBase + 0x40), arm_branch(kBase + 4, kBase + 0x80, 0xE, true),
                    0xE12FFF10});
  image.word(kBase + 0x40, kBase + 0x201);
  image.word(kBase + 0x80, kArmBxLr);
  image.half(kBase + 0x200, kThumbBxLr);
  // With literal pointers followed, the odd word in the pool could bring in the Thumb function by
  // itself and hide what the BX did.
  FunctionFinder finder(image.bytes.data(), image.bytes.size(), kBase, {.literal_pointers = false});
  run(finder, {seed(kBase, kArm)});
  EXPECT_EQ(find(finder.found(), kBase + 0x200, kThumb), nullptr);
}

TEST(FunctionFinder, FollowsCodePointersFromLiteralPools) {
  Image image;
  // Thumb: the odd literal is a Thumb function; the aligned one is an ARM function that pushes LR.
  image.thumb(kBase,
              {thumb_ldr_literal(kBase, 0, kBase + 0x40), thumb_ldr_literal(kBase + 2, 1, kBase + 0x44),
               thumb_ldr_literal(kBase + 4, 2, kBase + 0x48), kThumbBxLr});
  // Each literal lies where the matching load points, and the three words differ in how far they
  // can be taken for code: odd, even with a push at the target, even without one.
  image.word(kBase + 0x40, kBase + 0x201);
  image.word(kBase + 0x44, kBase + 0x100);  // ARM, pushes LR
  image.word(kBase + 0x48, kBase + 0x180);  // ARM, no push: a data address as far as the finder knows
  image.thumb(kBase + 0x200, {0x2001, 0x2002, 0x2003, 0x2004, 0x2005, kThumbBxLr});
  // push {r4, lr} at the start and pop {r4, pc} at the end. The pushed LR is what sets this target
  // apart from the one at kBase + 0x180, which is valid ARM code as well.
  image.arm(kBase + 0x100, {0xE92D4010, 0xE3A00001, 0xE3A00002, 0xE3A00003, 0xE3A00004, 0xE8BD8010});
  image.arm(kBase + 0x180, {0xE3A00001, 0xE3A00002, 0xE3A00003, 0xE3A00004, 0xE3A00005, kArmBxLr});
  // The same image is run with the option on and off, which proves that the two pointers are found
  // through it and not in another way. The third target must stay out in both runs.
  for (bool on : {true, false}) {
    SCOPED_TRACE(on ? "following" : "not following");
    FunctionFinder finder(image.bytes.data(), image.bytes.size(), kBase, {.literal_pointers = on});
    run(finder, {seed(kBase, kThumb)});
    EXPECT_EQ(find(finder.found(), kBase + 0x200, kThumb) != nullptr, on);
    EXPECT_EQ(find(finder.found(), kBase + 0x100, kArm) != nullptr, on);
    EXPECT_EQ(find(finder.found(), kBase + 0x180, kArm), nullptr);
  }
}

// ---------------------------------------------------------------------------------------------------
// Jump tables

constexpr uint32_t kSwitch = kBase + 0x100;
// Layout around kSwitch: code from +0, table literal at +0x20, default case at +0x30, table at
// +0x40, case bodies from +0x60. The table has room for eight entries before it would run into the
// cases.
constexpr uint32_t kTable = kBase + 0x140;
// The case bodies are 0x10 bytes apart and use 12 of them, so fill separates each from the next.
constexpr uint32_t kCases = kBase + 0x160;

// The compiler's Thumb switch: CMP, BHI default, load of the table address, LSL #2, LDR, MOV pc (or BX).
void thumb_switch(Image& m, uint32_t at, bool bounded, bool exchange, uint32_t table, uint32_t literal) {
  // The bounded form is cmp r0, #4; bhi default, which lets through the indices 0 to 4, thus five
  // entries. The unbounded form puts two MOVS r1, #0 in the same place, so the jump stays at
  // offset 0x0A either way. It ends in BX r3 or MOV pc, r3.
  m.thumb(at, {bounded ? uint16_t{0x2804} : uint16_t{0x2100},
               bounded ? thumb_bcond(at + 2, at + 0x30, 8) : uint16_t{0x2100},
               thumb_ldr_literal(at + 4, 3, literal), 0x0080, 0x581B,
               exchange ? uint16_t{0x4718} : uint16_t{0x469F}});
  // The literal holds the address of the table; the table itself is written by table_entries.
  m.word(literal, table);
  m.half(at + 0x30, kThumbBxLr);
}

void table_entries(Image& m, int count, int zero_index, bool odd) {
  for (int i = 0; i < count; ++i) {
    const uint32_t target = kCases + 0x10 * static_cast<uint32_t>(i);
    // A BX switch needs bit 0 set in its entries to stay in Thumb, a MOV pc switch has plain
    // addresses. A zero entry cannot be a case address and so ends the run of plausible entries.
    m.word(kTable + 4 * static_cast<uint32_t>(i), i == zero_index ? 0 : target + (odd ? 1 : 0));
    // The body is written even when its entry is zero, so a case that is not found was left out
    // because of the table and not for lack of code.
    m.thumb(target, {0x2001, 0x2002, 0x2003, 0x2004, 0x2005, kThumbBxLr});
  }
}

// One switch variant with the expected verdict. The report is compared character by character,
// padding and newline included.
struct TableCase {
  const char* name;
  bool bounded;
  bool exchange;
  int zero_index;           // -1: none
  uint32_t expected_count;  // 0: rejected
  const char* report;
};

class ThumbJumpTableTest : public ::testing::TestWithParam<TableCase> {};

TEST_P(ThumbJumpTableTest, EmitsOrRejectsTheTable) {
  const TableCase& c = GetParam();
  Image image;
  thumb_switch(image, kSwitch, c.bounded, c.exchange, kTable, kSwitch + 0x20);
  // The entries are made odd exactly when the jump is a BX, as the exchange flag stands for both.
  table_entries(image, 5, c.zero_index, c.exchange);
  FunctionFinder finder(image.bytes.data(), image.bytes.size(), kBase, {.jump_table_report = true});
  ::testing::internal::CaptureStderr();
  // Capturing has to start before the run, since the report goes to stderr while the finder works.
  run(finder, {seed(kSwitch, kThumb)});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.report);

  // A rejected table must leave no trace: no table, no data region and no function at the first
  // case.
  if (c.expected_count == 0) {
    EXPECT_TRUE(finder.jump_tables().empty());
    EXPECT_TRUE(finder.data_regions().empty());
    EXPECT_EQ(find(finder.found(), kCases, kThumb), nullptr);
    return;
  }
  ASSERT_EQ(finder.jump_tables().size(), 1u);
  const armv4t::JumpTable& t = finder.jump_tables()[0];
  EXPECT_EQ(t.base, kTable);
  EXPECT_EQ(t.entry_size, 4u);
  EXPECT_EQ(t.entry_count, c.expected_count);
  // The site is the address of the jump itself, the sixth halfword of the switch, not that of the
  // load from the table.
  EXPECT_EQ(t.site, kSwitch + 0x0A);
  EXPECT_EQ(t.mode, kThumb);
  EXPECT_EQ(t.exchange, c.exchange ? 1 : 0);
  EXPECT_EQ(t.bounded, c.bounded ? 1 : 0);
  ASSERT_EQ(finder.data_regions().size(), 1u);
  EXPECT_EQ(finder.data_regions()[0].start, kTable);
  // The region covers the accepted entries and nothing more. With three entries it ends at kTable
  // + 0x0C, so the zero word is not claimed as data.
  EXPECT_EQ(finder.data_regions()[0].end, kTable + 4 * c.expected_count);
  EXPECT_EQ(finder.data_regions()[0].name, "auto jump_table");
  for (uint32_t i = 0; i < c.expected_count; ++i) {
    const FoundFunction* fn = find(finder.found(), kCases + 0x10 * i, kThumb);
    ASSERT_NE(fn, nullptr) << "entry " << i;
    char name[32];
    // Functions that come from a table are named after its base and their index, for example
    // autojt_08000140_03 for the fourth.
    std::snprintf(name, sizeof name, "autojt_%08X_%02u", kTable, i);
    EXPECT_EQ(fn->name, name);
  }
  // The case after the last accepted one must not be found. For the table cut to three entries
  // there is real code at that address.
  EXPECT_EQ(find(finder.found(), kCases + 0x10 * c.expected_count, kThumb), nullptr);
}

// In the report, want is the count from the bound and got the number of plausible entries. A
// bounded table must be complete: want=5 with got=3 is rejected. Without a bound want is 0, and
// the three entries before the zero word are accepted.
const TableCase kTableCases[] = {
    {"BoundedMovPc", true, false, -1, 5,
     "[jt] base=0x08000140 site=0x0800010A MOVpc  bound=yes  want=5 got=5 -> EMIT\n"},
    {"BoundedBx", true, true, -1, 5,
     "[jt] base=0x08000140 site=0x0800010A BX     bound=yes  want=5 got=5 -> EMIT\n"},
    {"BoundedWithZeroFourthEntryIsRejected", true, false, 3, 0,
     "[jt] base=0x08000140 site=0x0800010A MOVpc  bound=yes  want=5 got=3 -> reject\n"},
    {"UnboundedWithZeroFourthEntryKeepsThree", false, false, 3, 3,
     "[jt] base=0x08000140 site=0x0800010A MOVpc  bound=no   want=0 got=3 -> EMIT\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ThumbJumpTableTest, ::testing::ValuesIn(kTableCases),
                         [](const ::testing::TestParamInfo<TableCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(FunctionFinder, TableOverlappingDataIsReportedAsOverlap) {
  Image image;
  thumb_switch(image, kSwitch, true, false, kTable, kSwitch + 0x20);
  table_entries(image, 5, -1, false);
  FunctionFinder finder(image.bytes.data(), image.bytes.size(), kBase, {.jump_table_report = true});
  // Covers just the first two entries; even a partial overlap must keep the whole table from being
  // emitted.
  finder.add_data_region({kTable, kTable + 8, "known data"});
  ::testing::internal::CaptureStderr();
  run(finder, {seed(kSwitch, kThumb)});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[jt] base=0x08000140 site=0x0800010A MOVpc  bound=yes  want=5 got=0 -> overlap\n");
  EXPECT_TRUE(finder.jump_tables().empty());
  EXPECT_EQ(finder.stats().tables_overlapping, 1u);
}

// Uses an otherwise good BX table, the same shape that BoundedBx accepts, so the option alone
// explains why nothing is found.
TEST(FunctionFinder, NoJumpTablesSwitchQueuesNothingFromTables) {
  Image image;
  thumb_switch(image, kSwitch, true, true, kTable, kSwitch + 0x20);
  table_entries(image, 5, -1, true);
  FunctionFinder finder(image.bytes.data(), image.bytes.size(), kBase, {.no_jump_tables = true});
  run(finder, {seed(kSwitch, kThumb)});
  EXPECT_TRUE(finder.jump_tables().empty());
  EXPECT_TRUE(finder.data_regions().empty());
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(find(finder.found(), kCases + 0x10 * i, kThumb), nullptr);
}

TEST(FunctionFinder, ATableBaseIsExaminedOnce) {
  Image image;
  thumb_switch(image, kSwitch, true, false, kTable, kSwitch + 0x20);
  // A second switch with its own literal, but the same table address. The report must have one
  // line in total and the table must be listed once.
  thumb_switch(image, kBase + 0x300, true, false, kTable, kBase + 0x320);
  table_entries(image, 5, -1, false);
  FunctionFinder finder(image.bytes.data(), image.bytes.size(), kBase, {.jump_table_report = true});
  ::testing::internal::CaptureStderr();
  run(finder, {seed(kSwitch, kThumb), seed(kBase + 0x300, kThumb)});
  const std::string text = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  EXPECT_EQ(finder.jump_tables().size(), 1u);
  // Called directly, a base that was already examined is turned down even though the arguments
  // describe a good table. The next call uses a fresh base with 2 as its second argument and is
  // turned down as well.
  EXPECT_FALSE(finder.finder_detect_jump_table(kTable, 4, kBase + 0x30A, kThumb, false, 5));
  EXPECT_FALSE(finder.finder_detect_jump_table(kBase + 0x500, 2, kBase + 0x30A, kThumb, false, 5));
}

TEST(FunctionFinder, BoundAtABranchTargetCarriesIntoTheFunctionThere) {
  // cmp r0, #4; bls cases: the bound holds where the branch lands.
  Image image;
  // BLS (condition 9) jumps for r0 from 0 to 4. Its target starts a function of its own, so the
  // compare and the table load end up in different functions, and the bound has to travel with the
  // queued branch target.
  image.thumb(kSwitch, {0x2804, thumb_bcond(kSwitch + 2, kSwitch + 0x10, 9), kThumbBxLr});
  image.thumb(kSwitch + 0x10, {thumb_ldr_literal(kSwitch + 0x10, 3, kSwitch + 0x20), 0x0080, 0x581B, 0x469F});
  image.word(kSwitch + 0x20, kTable);
  table_entries(image, 6, -1, false);  // one more plausible entry than the bound allows
  FunctionFinder finder(image.bytes.data(), image.bytes.size(), kBase);
  run(finder, {seed(kSwitch, kThumb)});
  ASSERT_EQ(finder.jump_tables().size(), 1u);
  EXPECT_EQ(finder.jump_tables()[0].entry_count, 5u);
  EXPECT_EQ(finder.jump_tables()[0].bounded, 1);
  // The jump is the fourth instruction of the second function: 0x10 + 6 = 0x16 from kSwitch.
  EXPECT_EQ(finder.jump_tables()[0].site, kSwitch + 0x16);
}

// One way of setting up the mask register before the AND. A mask of 7 allows the indices 0 to 7,
// so the table has mask + 1 entries.
struct MaskedSwitchCase {
  const char* name;
  uint16_t mask_setup;  // movs r5, #mask, or a filler
  uint16_t mask;        // the AND that makes the index
  uint32_t expected_count;
  bool bounded;
};

class MaskedSwitchTest : public ::testing::TestWithParam<MaskedSwitchCase> {};

TEST_P(MaskedSwitchTest, TheMaskBoundsTheTable) {
  // A switch over a power-of-two count: the index is masked, not compared, and the table is followed by
  // more words that look like case addresses (the next switch's table).
  // movs r5, #mask; ldr r6, =table; ands r0, r5; lsls r0, r0, #2; ldr r3, [r6, r0]; mov pc, r3
  const MaskedSwitchCase& c = GetParam();
  // Both lie further up than kTable and kCases because ten entries are written; they would not fit
  // in the space between those two.
  constexpr uint32_t kMaskedTable = kBase + 0x200;
  constexpr uint32_t kMaskedCases = kBase + 0x300;
  Image image;
  image.thumb(kSwitch, {c.mask_setup, thumb_ldr_literal(kSwitch + 2, 6, kSwitch + 0x20), c.mask, 0x0080,
                        0x5833, 0x469F});
  image.word(kSwitch + 0x20, kMaskedTable);
  // Ten good entries in each case, more than either known mask allows, so a count of 8 or 4 can
  // come only from the mask. The word after the tenth is fill, which is where the unbounded case
  // stops.
  for (uint32_t i = 0; i < 10; ++i) {
    image.word(kMaskedTable + 4 * i, kMaskedCases + 0x10 * i);
    image.thumb(kMaskedCases + 0x10 * i, {0x2001, 0x2002, 0x2003, 0x2004, 0x2005, kThumbBxLr});
  }
  FunctionFinder finder(image.bytes.data(), image.bytes.size(), kBase);
  run(finder, {seed(kSwitch, kThumb)});
  ASSERT_EQ(finder.jump_tables().size(), 1u);
  const armv4t::JumpTable& t = finder.jump_tables()[0];
  EXPECT_EQ(t.base, kMaskedTable);
  EXPECT_EQ(t.site, kSwitch + 0x0A);
  EXPECT_EQ(t.entry_count, c.expected_count);
  EXPECT_EQ(t.bounded, c.bounded ? 1 : 0);
  for (uint32_t i = 0; i < 10; ++i) {
    // Checks both sides of the limit: cases below the expected count must be functions, and those
    // above must not be, although their code is valid.
    EXPECT_EQ(find(finder.found(), kMaskedCases + 0x10 * i, kThumb) != nullptr, i < c.expected_count)
        << "entry " << i;
  }
}

const MaskedSwitchCase kMaskedSwitchCases[] = {
    {"MaskInARegister", 0x2507, 0x4028, 8, true},                 // movs r5, #7; ands r0, r5
    {"NarrowerMask", 0x2503, 0x4028, 4, true},                    // movs r5, #3
    {"UnknownMaskLeavesItUnbounded", 0x46C0, 0x4028, 10, false},  // mov r8, r8: r5 is the caller's
};

INSTANTIATE_TEST_SUITE_P(Cases, MaskedSwitchTest, ::testing::ValuesIn(kMaskedSwitchCases),
                         [](const ::testing::TestParamInfo<MaskedSwitchCase>& info) {
                           return std::string(info.param.name);
                         });

// One form of the ARM switch. The condition sits in the load, so the bound follows from the
// compare value and that condition together.
struct ArmSwitchCase {
  const char* name;
  uint32_t compare;  // the instruction before the load
  uint32_t load;
  uint32_t expected_count;
  bool bounded;
};

class ArmSwitchTableTest : public ::testing::TestWithParam<ArmSwitchCase> {};

TEST_P(ArmSwitchTableTest, FindsTheTableAfterTheLoad) {
  // cmp r0, #3; ldrcc pc, [pc, r0, lsl #2]; b default; .word case0 ... case3
  const ArmSwitchCase& c = GetParam();
  Image image;
  // At kBase + 4, PC reads as kBase + 0x0C, which is the word right after the branch to the
  // default case. The table thus starts there and is not named by any literal.
  image.arm(kBase, {c.compare, c.load, arm_branch(kBase + 8, kBase + 0x40)});
  for (uint32_t i = 0; i < 4; ++i) {
    image.word(kBase + 0x0C + 4 * i, kBase + 0x80 + 0x20 * i);
    image.arm(kBase + 0x80 + 0x20 * i,
              {0xE3A00001, 0xE3A00002, 0xE3A00003, 0xE3A00004, 0xE3A00005, kArmBxLr});
  }
  image.word(kBase + 0x40, kArmBxLr);
  FunctionFinder finder(image.bytes.data(), image.bytes.size(), kBase);
  run(finder, {seed(kBase, kArm)});
  ASSERT_EQ(finder.jump_tables().size(), 1u);
  const armv4t::JumpTable& t = finder.jump_tables()[0];
  EXPECT_EQ(t.base, kBase + 0x0C);
  EXPECT_EQ(t.site, kBase + 4);
  EXPECT_EQ(t.entry_count, c.expected_count);
  EXPECT_EQ(t.bounded, c.bounded ? 1 : 0);
  EXPECT_EQ(t.exchange, 0);
  EXPECT_EQ(t.mode, kArm);
  ASSERT_EQ(finder.data_regions().size(), 1u);
  // With three entries the region ends at kBase + 0x18, and the fourth word, though a plausible
  // address, is left outside it.
  EXPECT_EQ(finder.data_regions()[0].end, kBase + 0x0C + 4 * c.expected_count);
  // The conditional load ends the first function. When the load is not taken, the branch at kBase
  // + 8 runs, so it forms a one-instruction function whose target is the default case at kBase +
  // 0x40.
  std::vector<Span> expected{
      {kBase, kArm, kBase + 8}, {kBase + 8, kArm, kBase + 0x0C}, {kBase + 0x40, kArm, kBase + 0x44}};
  for (uint32_t i = 0; i < c.expected_count; ++i) {
    // Six instructions take 0x18 bytes, hence the end at 0x98 for the first case. The entries are
    // appended in address order, as the finder sorts its list.
    expected.push_back({kBase + 0x80 + 0x20 * i, kArm, kBase + 0x98 + 0x20 * i});
  }
  EXPECT_EQ(spans(finder), expected);
}

// cmp r0, #3 with LDRLS (condition 9) admits 0 to 3, four entries; with LDRCC (condition 3) it
// admits 0 to 2, three entries. The last row replaces the compare by MOV r1, #0, so the four
// entries are counted up to the fill word instead.
const ArmSwitchCase kArmSwitchCases[] = {
    {"LowerOrSame", 0xE3500003, 0x979FF100, 4, true},
    {"LowerThan", 0xE3500003, 0x379FF100, 3, true},
    {"Unbounded", 0xE3A01000, 0x979FF100, 4, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, ArmSwitchTableTest, ::testing::ValuesIn(kArmSwitchCases),
                         [](const ::testing::TestParamInfo<ArmSwitchCase>& info) {
                           return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------------------------------
// Forced entries and overlap

TEST(FunctionFinder, ForcedEntriesNeverLeaveOverlappingRoutines) {
  //  0: cmp r0,#0   4: beq 0x10   8: mov   C: mov   10: mov   14: bx lr
  Image image;
  image.arm(kBase, {0xE3500000, arm_branch(kBase + 4, kBase + 0x10, 0x0), 0xE3A00001, 0xE3A00002, 0xE3A00003,
                    kArmBxLr});

  FunctionFinder plain(image.bytes.data(), image.bytes.size(), kBase);
  // Without force, the second seed and the branch target are both ordinary entries, and each one
  // cuts the function before it.
  run(plain, {seed(kBase, kArm), seed(kBase + 0x0C, kArm)});
  EXPECT_EQ(spans(plain), (std::vector<Span>{{kBase, kArm, kBase + 0x0C},
                                             {kBase + 0x0C, kArm, kBase + 0x10},
                                             {kBase + 0x10, kArm, kBase + 0x18}}));

  // Both seeds forced: the first forced function ends at the second; the branch target inside the
  // second becomes its resume entry.
  FunctionFinder forced(image.bytes.data(), image.bytes.size(), kBase);
  run(forced, {seed(kBase, kArm, true), seed(kBase + 0x0C, kArm, true)});
  EXPECT_EQ(spans(forced),
            (std::vector<Span>{{kBase, kArm, kBase + 0x0C}, {kBase + 0x0C, kArm, kBase + 0x18}}));
  ASSERT_EQ(forced.found().size(), 2u);
  // A resume entry is an address inside a function where execution can enter, so the branch to
  // kBase + 0x10 still has a destination although no function starts there.
  EXPECT_EQ(forced.found()[1].resume_entries, (std::vector<uint32_t>{kBase + 0x10}));
  // The function that lost its entry is not dropped silently: it moves to a list of its own with
  // its flag set.
  ASSERT_EQ(forced.absorbed().size(), 1u);
  EXPECT_EQ(forced.absorbed()[0].entry, kBase + 0x10);
  EXPECT_EQ(forced.absorbed()[0].absorbed, 1);
  std::string error;
  EXPECT_TRUE(armv4t::finder_check_no_overlap(forced.found(), error)) << error;

  // With every instruction resumable the list covers the whole body.
  FunctionFinder resumable(image.bytes.data(), image.bytes.size(), kBase, {.all_resumable = true});
  run(resumable, {seed(kBase, kArm, true)});
  ASSERT_EQ(resumable.found().size(), 1u);
  EXPECT_EQ(resumable.found()[0].end, kBase + 0x18);
  // The entry itself is not in the list; it covers the five instructions after it.
  EXPECT_EQ(resumable.found()[0].resume_entries,
            (std::vector<uint32_t>{kBase + 4, kBase + 8, kBase + 0x0C, kBase + 0x10, kBase + 0x14}));
}

TEST(FunctionFinder, OverlapCheckNamesTheOffendingPair) {
  // Sets just what the check is tested on here; the other fields keep their defaults, so absorbed
  // and resume_entries start out empty.
  auto fn = [](uint32_t entry, uint8_t mode, uint32_t end, const char* name) {
    FoundFunction f;
    f.entry = entry;
    f.mode = mode;
    f.end = end;
    f.name = name;
    return f;
  };
  std::string error;
  // a covers 0x100 to 0x110 and b starts inside it at 0x108, in the same set. t also starts at
  // 0x108 but is Thumb, so it does not count as an overlap with a; the passing check further down
  // confirms that.
  std::vector<FoundFunction> list{fn(0x100, 0, 0x110, "a"), fn(0x108, 0, 0x120, "b"),
                                  fn(0x108, 1, 0x10C, "t")};
  EXPECT_FALSE(armv4t::finder_check_no_overlap(list, error));
  EXPECT_EQ(error, "a [0x00000100, 0x00000110) holds the entry of b (0x00000108)");

  // An absorbed function no longer takes part in the check, so the same list passes.
  list[1].absorbed = 1;
  EXPECT_TRUE(armv4t::finder_check_no_overlap(list, error)) << error;

  // The end is exclusive, so a resume entry equal to it lies outside the function and must be
  // refused.
  list[0].resume_entries = {0x110};
  EXPECT_FALSE(armv4t::finder_check_no_overlap(list, error));

  // Cleared again, so that the next failure can come only from the new function, whose end equals
  // its entry.
  list[0].resume_entries.clear();
  list.push_back(fn(0x200, 1, 0x200, "empty"));
  EXPECT_FALSE(armv4t::finder_check_no_overlap(list, error));
}

// ---------------------------------------------------------------------------------------------------
// The work-list brake

TEST(FunctionFinder, BrakeStopsOnceAndLeavesTheFunctionsFoundSorted) {
  // 8 MB of Thumb BL pairs to scattered addresses: every function queues thousands of new ones.
  constexpr size_t kSize = 8u << 20;
  std::vector<uint8_t> bytes(kSize);
  // A fixed start value makes the image the same on each run, and with it the point where the
  // brake takes hold.
  uint32_t lcg = 12345;
  for (uint32_t at = 0; at + 4 <= kSize; at += 4) {
    lcg = lcg * 1664525u + 1013904223u;
    // Takes the higher bits of the generator, reduces them to an image offset and clears bit 0, as
    // Thumb code is halfword-aligned.
    const uint32_t target = (lcg >> 8) % kSize & ~1u;
    // Both values are offsets into the image, so kBase cancels out and is not needed here.
    const uint32_t offset = target - (at + 4);
    const uint16_t hi = static_cast<uint16_t>(0xF000 | ((offset >> 12) & 0x7FF));
    const uint16_t lo = static_cast<uint16_t>(0xF800 | ((offset >> 1) & 0x7FF));
    bytes[at] = static_cast<uint8_t>(hi);
    bytes[at + 1] = static_cast<uint8_t>(hi >> 8);
    bytes[at + 2] = static_cast<uint8_t>(lo);
    bytes[at + 3] = static_cast<uint8_t>(lo >> 8);
  }
  FunctionFinder finder(bytes.data(), bytes.size(), kBase);
  ::testing::internal::CaptureStderr();
  run(finder, {seed(kBase, kThumb)});
  const std::string text = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(finder.braked());
  // rfind with position 0 can match only at the start of the text, so this tests the prefix; the
  // address after it is left open.
  EXPECT_EQ(text.rfind("[finder] WORKLIST BRAKE at ", 0), 0u) << text;
  EXPECT_NE(text.find(" — halting; discovery is not converging\n"), std::string::npos) << text;
  // One line in total: once the brake has stopped the run, the message must not be repeated.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
  ASSERT_FALSE(finder.found().empty());
  // Stopping early must not skip the final steps. The list has to be sorted and free of overlaps
  // just as after a complete run.
  EXPECT_TRUE(
      std::is_sorted(finder.found().begin(), finder.found().end(),
                     [](const FoundFunction& a, const FoundFunction& b) { return a.entry < b.entry; }));
  std::string error;
  EXPECT_TRUE(armv4t::finder_check_no_overlap(finder.found(), error)) << error;
}

// The counterpart to the brake test: a run that empties its work list must not set the flag.
TEST(FunctionFinder, ConvergingRunIsNotBraked) {
  Image image;
  image.arm(kBase, {kArmBxLr});
  FunctionFinder finder(image.bytes.data(), image.bytes.size(), kBase);
  run(finder, {seed(kBase, kArm)});
  EXPECT_FALSE(finder.braked());
}

// ---------------------------------------------------------------------------------------------------
// Aliases

TEST(FunctionFinder, AliasedCodeIsReadFromItsSourceAndProloguesBecomeSeeds) {
  // Code copied to IWRAM at run time: addresses 0x03000000.. have their bytes at 0x08000200..
  Image image;
  // The first word is a lone BX LR, the seeded function. After it come mov r12, sp; push {r11,
  // r12, lr, pc}; three MOVs and ldmia sp, {r11, sp, pc}. Nothing branches to the second function,
  // so it can be found only by its prologue.
  image.arm(kBase + 0x200,
            {kArmBxLr, 0xE1A0C00D, 0xE92DD800, 0xE3A00001, 0xE3A00002, 0xE3A00003, 0xE89DA800});
  FunctionFinder finder(image.bytes.data(), image.bytes.size(), kBase);
  // Maps 0x40 bytes from 0x03000000 to kBase + 0x200. Found functions carry the run-time address
  // as their entry, and source tells where their bytes are in the image.
  finder.add_alias({0x03000000, kBase + 0x200, 0x40, "iwram"});
  run(finder, {seed(0x03000000, kArm)});
  const FoundFunction* entry = find(finder.found(), 0x03000000, kArm);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->source, kBase + 0x200);
  EXPECT_EQ(entry->end, 0x03000004u);
  // The push with MOV R12, R13 before it starts a function at the MOV.
  const FoundFunction* prologue = find(finder.found(), 0x03000004, kArm);
  ASSERT_NE(prologue, nullptr);
  EXPECT_EQ(prologue->source, kBase + 0x204);
  // Seven words from 0x03000000 end at 0x0300001C, so the function runs through the LDM that loads
  // PC.
  EXPECT_EQ(prologue->end, 0x0300001Cu);
  EXPECT_EQ(finder.stats().from_prologues, 1u);
}

// ---------------------------------------------------------------------------------------------------
// A compiled guest program: switch tables in both sets, interworking calls and function pointers.

struct ElfSymbol {
  std::string name;
  std::string type;
  uint32_t address;
  uint8_t mode;  // FUNC symbols carry the Thumb bit
  uint32_t size;
};

// Reads rows in the layout of readelf's symbol table: number, value, size, type, binding,
// visibility, section, name. A file that cannot be opened gives an empty list, which SetUp then
// reports.
std::vector<ElfSymbol> read_symbols(const std::string& path) {
  std::vector<ElfSymbol> out;
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream in(line);
    std::string num, value, size, type, bind, vis, ndx, name;
    // Titles, blank lines and symbols without a name have fewer than eight fields and are skipped
    // here; the column heading is caught by the next line.
    if (!(in >> num >> value >> size >> type >> bind >> vis >> ndx >> name)) continue;
    if (num == "Num:" || num.back() != ':') continue;
    const uint32_t v = static_cast<uint32_t>(std::stoul(value, nullptr, 16));
    // Bit 0 marks Thumb for function symbols only; for other types it says nothing about a set.
    // The address is stored with the bit cleared, so it can be compared with FoundFunction::entry.
    const uint8_t thumb = type == "FUNC" ? static_cast<uint8_t>(v & 1) : 0;
    // The size is parsed with base 0, which accepts decimal and 0x-prefixed numbers alike.
    out.push_back({name, type, v & ~1u, thumb, static_cast<uint32_t>(std::stoul(size, nullptr, 0))});
  }
  return out;
}

// Every instruction the interpreter executes from reset until the program parks.
std::set<std::pair<uint32_t, uint8_t>> executed(const std::vector<uint8_t>& image) {
  test_support::FlatBus bus;
  bus.load(kBase, image.data(), image.size());
  armv4t::Interpreter cpu;
  test_support::reset_for_cartridge(cpu);
  std::set<std::pair<uint32_t, uint8_t>> seen;
  armv4t::DecodedInsn insn;
  // The limit ends the loop should the program never park; what was seen up to then is still
  // returned.
  for (int step = 0; step < 1'000'000; ++step) {
    // Address and set are saved before the step, because executing the instruction can change
    // both.
    const uint32_t address = cpu.r[15];
    const uint8_t thumb = cpu.thumb;
    if (thumb) {
      armv4t::decode_thumb(bus.read16(address), address, insn);
    } else {
      armv4t::decode_arm(bus.read32(address), address, insn);
    }
    // Recorded before execution, so the instruction that ends the loop is in the set too. Loops
    // add nothing new, as a set keeps one copy of each pair.
    seen.insert({address, thumb});
    uint32_t cycles = 0;
    const int status = cpu.interp_execute(bus, insn, &cycles);
    if (status != armv4t::kInterpNext && status != armv4t::kInterpPcWritten) break;
    // An instruction that writes its own address to PC is a branch to itself, which is how the
    // program parks.
    if (status == armv4t::kInterpPcWritten && cpu.r[15] == address) break;
  }
  return seen;
}

class GuestFinderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(test_support::load_guest_image("finder_mix", image_, error)) << error;
    symbols_ = read_symbols(std::string(GUEST_IMAGE_DIR) + "/finder_mix.syms");
    for (const ElfSymbol& s : symbols_) {
      if (s.type == "FUNC") functions_.push_back(s);
    }
    ASSERT_FALSE(functions_.empty());
  }

  // An unknown name fails the test but still returns a reference, so the caller can go on. That
  // needs a non-empty symbol list, which SetUp has made sure of.
  const ElfSymbol& symbol(const std::string& name) const {
    for (const ElfSymbol& s : symbols_) {
      if (s.name == name) return s;
    }
    ADD_FAILURE() << "no symbol " << name;
    return symbols_.front();
  }

  // The start-up code calls main with BX and main returns to selfcheck_finish: nothing in the code
  // names that address, so the run seeds it the way a translator lists extra entries.
  void seed_entries(FunctionFinder& finder) {
    finder.finder_add_seed(seed(kBase, kArm));
    finder.finder_add_seed(seed(symbol("selfcheck_finish").address, kArm));
  }

  // Every executed instruction lies in a found function of its instruction set; nothing found lies in
  // a jump table.
  void expect_covers_execution(const FunctionFinder& finder) {
    // Collects all uncovered instructions before it fails; the set is sorted, so the message names
    // the lowest address.
    std::set<std::pair<uint32_t, uint8_t>> missing;
    for (const auto& [address, mode] : executed(image_)) {
      const bool covered =
          std::any_of(finder.found().begin(), finder.found().end(), [&](const FoundFunction& fn) {
            // The set must match as well: an ARM function over the same addresses does not cover a
            // Thumb instruction.
            return fn.mode == mode && address >= fn.entry && address < fn.end;
          });
      if (!covered) missing.insert({address, mode});
    }
    // The message is evaluated only when the check fails, so begin() is not dereferenced on an
    // empty set.
    EXPECT_TRUE(missing.empty()) << "first uncovered: 0x" << std::hex << missing.begin()->first
                                 << (missing.begin()->second ? " Thumb" : " ARM");
    for (const FoundFunction& fn : finder.found()) {
      for (const armv4t::DataRegion& r : finder.data_regions()) {
        // Both ranges have exclusive ends, so a function that stops exactly where a table starts
        // is fine.
        EXPECT_FALSE(fn.entry < r.end && r.start < fn.end) << fn.name << " runs into " << r.name;
      }
    }
    std::string error;
    EXPECT_TRUE(armv4t::finder_check_no_overlap(finder.found(), error)) << error;
  }

  std::vector<uint8_t> image_;
  std::vector<ElfSymbol> symbols_;
  std::vector<ElfSymbol> functions_;
};

TEST_F(GuestFinderTest, FromTheEntryFindsEveryFunctionSymbolAndBothSwitchTables) {
  FunctionFinder finder(image_.data(), image_.size(), kBase);
  seed_entries(finder);
  finder.finder_run(SIZE_MAX);
  EXPECT_FALSE(finder.braked());
  for (const ElfSymbol& f : functions_) {
    EXPECT_NE(find(finder.found(), f.address, f.mode), nullptr) << f.name;
  }
  // Nothing found outside the code, and no function crosses from one symbol into the next: each lies
  // between its symbol's address and the next symbol (a compiler's call stub may follow the size it
  // gives; an interworking veneer holds code of both sets), or in the start-up code before them.
  std::vector<ElfSymbol> sorted = functions_;
  std::sort(sorted.begin(), sorted.end(),
            [](const ElfSymbol& a, const ElfSymbol& b) { return a.address < b.address; });
  for (const FoundFunction& fn : finder.found()) {
    // Starts out true for functions that end before the first symbol, the start-up code; the loop
    // then has nothing to do.
    bool inside = fn.end <= sorted.front().address;
    for (size_t i = 0; i < sorted.size() && !inside; ++i) {
      const uint32_t limit =
          i + 1 < sorted.size() ? sorted[i + 1].address : sorted[i].address + sorted[i].size;
      inside = fn.entry >= sorted[i].address && fn.end <= limit;
    }
    EXPECT_TRUE(inside) << fn.name;
  }

  const ElfSymbol& arm_switch = symbol("arm_switch");
  // Within this test the name hides the helper function thumb_switch, which cannot be called here.
  const ElfSymbol& thumb_switch = symbol("thumb_switch");
  bool arm_table = false;
  bool thumb_table = false;
  for (const armv4t::JumpTable& t : finder.jump_tables()) {
    // A table belongs to the function that holds its jump, so the site is compared with the
    // symbol's range and not the base.
    if (t.site >= arm_switch.address && t.site < arm_switch.address + arm_switch.size) {
      arm_table = true;
      EXPECT_EQ(t.mode, kArm);
      EXPECT_EQ(t.entry_count, 7u);
      EXPECT_EQ(t.bounded, 1);
      // The table follows the load and one branch, the same form as in ArmSwitchTableTest, where
      // PC reads as the load's address plus 8.
      EXPECT_EQ(t.base, t.site + 8);
    }
    if (t.site >= thumb_switch.address && t.site < thumb_switch.address + thumb_switch.size) {
      thumb_table = true;
      EXPECT_EQ(t.mode, kThumb);
      EXPECT_EQ(t.entry_count, 8u);
      EXPECT_EQ(t.bounded, 1);
      EXPECT_EQ(t.exchange, 0);
    }
  }
  // Without these two checks the test would pass if no table were found at all, because the
  // expectations in the loop would never run.
  EXPECT_TRUE(arm_table);
  EXPECT_TRUE(thumb_table);
  expect_covers_execution(finder);
}

TEST_F(GuestFinderTest, WithForcedSymbolsEverySymbolStaysAnEntryWithoutOverlap) {
  FunctionFinder finder(image_.data(), image_.size(), kBase, {.all_resumable = true});
  seed_entries(finder);
  for (const ElfSymbol& f : functions_) {
    // Forced, so that branch targets inside a symbol's code do not split it; they become resume
    // entries of the symbol's function instead.
    FinderSeed s = seed(f.address, f.mode, true);
    s.name = f.name;
    finder.finder_add_seed(s);
  }
  finder.finder_run(SIZE_MAX);
  for (const ElfSymbol& f : functions_) {
    const FoundFunction* fn = find(finder.found(), f.address, f.mode);
    ASSERT_NE(fn, nullptr) << f.name;
    // The seed's name must win over the default and table names, even where the address is also
    // reached in another way.
    EXPECT_EQ(fn->name, f.name);
  }
  // Compiled functions have inner branch targets, so some entries must have been absorbed; an
  // empty list would mean that forcing had no effect.
  EXPECT_FALSE(finder.absorbed().empty());
  expect_covers_execution(finder);
}

}  // namespace
