/*
 * Checks the C text that the ARM and Thumb code generator writes, by searching it for expected and
 * forbidden fragments rather than compiling or running it. Small builders turn one opcode or a
 * list of them into an instruction or a function at a fixed address, pass it to the emitter in one
 * of two forms and hand back the string. Tables of cases then drive the searches, from single
 * instructions and direct branches up to whole bodies with resume switches, cached registers,
 * delayed flags, held copies and fast runs. Tests share no mutable state. A change in the
 * emitter's wording, spacing or macro names can fail here even when the meaning stays the same.
 */
#include "armv4t/arm_codegen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "armv4t/decoder.h"

namespace {

using armv4t::EmitForm;
using armv4t::EmitFunctionContext;
using armv4t::FoundFunction;
using armv4t::RoutineNameMap;

// Start of the cartridge ROM in the GBA's address map. The expected texts spell their addresses
// out in full, as in 0x8000044u, so changing this constant alone breaks them.
constexpr uint32_t kRom = 0x08000000;

// One row for check_cases. Fragments carry their indentation and newlines, so a string that spans
// several lines also fixes the order of the statements in it, while separate strings in one list
// may match anywhere and in any order.
struct InsnCase {
  const char* what;
  // An ARM row uses all 32 bits. For a Thumb row emit_one keeps the low 16, so 0xDF12 is written
  // without padding.
  uint32_t raw;
  uint8_t thumb;
  EmitForm form;
  std::vector<std::string> present;  // each must appear in the text
  std::vector<std::string> absent;   // none may appear
};

// Decodes one opcode as if it lay at 0x08000040 and returns its text. That address explains the
// numbers in the expected strings: the next instruction is at 0x08000044 for ARM and 0x08000042
// for Thumb, and a read of PC gives 0x08000048 or 0x08000044. Where ARM reads PC 12 ahead, as in a
// stored PC or an operand beside a register-specified shift, the text has 0x800004Cu.
std::string emit_one(uint32_t raw, bool thumb, EmitForm form, const RoutineNameMap* names = nullptr,
                     uint8_t return_bx = 0) {
  const armv4t::DecodedInsn insn = thumb ? armv4t::decode_thumb(static_cast<uint16_t>(raw), kRom + 0x40)
                                         : armv4t::decode_arm(raw, kRom + 0x40);
  EmitFunctionContext context;
  context.routine_names = names;
  context.start = kRom;
  // The function spans 0x08000000 to 0x08000100, so the branch 0xEA0003FE, whose target is 0x40 +
  // 8 + 0x3FE * 4 = 0x1040 past the base, lies outside it and has to be emitted as an exit.
  context.end = kRom + 0x100;
  context.thumb = thumb;
  // With 0 here no BX is marked as a return, so BX R0 gets no test of the call-return stack. BX LR
  // gets that test without a mark.
  context.return_bx = return_bx;
  context.options.form = form;
  return armv4t::emit_instruction_c(insn, context);
}

// Runs a table row by row. The checks are EXPECTs, so one mismatch does not hide those after it,
// and the trace names the row that failed. The whole emitted text is printed with the fragment,
// since a failed search alone would not show what was written instead.
void check_cases(const std::vector<InsnCase>& cases) {
  for (const InsnCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = emit_one(c.raw, c.thumb, c.form);
    for (const std::string& s : c.present) EXPECT_NE(text.find(s), std::string::npos) << s << "\n--- in ---\n" << text;
    for (const std::string& s : c.absent) EXPECT_EQ(text.find(s), std::string::npos) << s << "\n--- in ---\n" << text;
  }
}

// The two forms differ above all in how they keep time: overlay texts pass _c to runtime_tick,
// routine texts tick a count of their own with TR_TICK and hand it over with TR_PUBLISH.
constexpr EmitForm kOverlay = EmitForm::kOverlay;
constexpr EmitForm kRoutine = EmitForm::kRoutine;

// The frame is what surrounds an instruction's body: a head that names its address and sets _c,
// and a tail that names the next address. The first argument of TR_WAIT follows the instruction
// set and the kind of the own fetch: 3 in ARM texts and 1 in Thumb ones, but 2 and 0 for loads,
// whose fetch is non-sequential. MOV R0,#1 at 0x08000040 so costs 1u + TR_WAIT(3,8) and ends in
// TR_NEXT(0x8000044u).
TEST(ArmCodegenFrame, TemplatesOfTheFrame) {
  // A conditional instruction sets _c before its test, so a failed condition is still charged.
  // 0x13A00001 and 0xE3A00001 are the same MOV with condition NE or always in the top four bits.
  // The routine rows also fix where owed cycles are handed over: in the head when the call is
  // certain, inside the condition when it is not, as a failed condition makes no call. The block
  // load POP {R0, R4} at 0x08000040 latches 0x08000041, its address with the Thumb bit added.
  check_cases({
      {"unconditional: the frame's head with the cycles and the own fetch, its tail, no condition",
       0xE3A00001,
       0,
       kOverlay,
       {"  TR_INSN(0x8000040u); _c = 1u + TR_WAIT(3,8);\n  uint32_t _r = 0x1u;\n  g_cpu.R[0] = _r;\n  TR_NEXT(0x8000044u);\n"},
       {"arm_cond_passes"}},
      {"conditional: the failed condition's cycles first, the body under the test",
       0x13A00001,
       0,
       kOverlay,
       {"  TR_INSN(0x8000040u); _c = 1u + TR_WAIT(3,8);\n  if (arm_cond_passes(1u)) {\n    _c = 1u + TR_WAIT(3,8);\n",
        "    g_cpu.R[0] = _r;\n  }\n  TR_NEXT(0x8000044u);\n"},
       {}},
      {"condition NV never executes",
       0xF3A00001,
       0,
       kOverlay,
       {"  TR_SKIP(0x8000040u, 0x8000044u, 1u + TR_WAIT(3,8)); /* cond NV: never executes */\n"},
       {"TR_INSN", "_c"}},
      {"undefined instruction",
       0xE7F000F0,
       0,
       kOverlay,
       {"  TR_STOP(0x8000040u); runtime_unimplemented_op(\"undefined\", 0x8000040u); return; /* undefined instruction */\n"},
       {"TR_INSN", "TR_NEXT"}},
      {"a conditional undefined encoding is skipped when its condition fails",
       0x17F000F0,
       0,
       kOverlay,
       {"  if (arm_cond_passes(1u)) {\n    runtime_unimplemented_op(\"undefined\", 0x8000040u); return;\n"},
       {}},
      {"conditional SWI writes no cycle assignment and leaves the return address in R15",
       0x0F123456,
       0,
       kOverlay,
       {"    g_cpu.R[15] = 0x8000044u;\n    TESSARINE_TAIL_SWI(0x123456u);\n",
        "  TR_INSN_CALLS(0x8000040u); _c = 1u + TR_WAIT(3,8);\n  if (arm_cond_passes(0u)) {\n    g_cpu.R[15]"},
       {"_c = 3u"}},
      {"Thumb SWI returns past its own two bytes",
       0xDF12,
       1,
       kOverlay,
       {"  g_cpu.R[15] = 0x8000042u;\n  TESSARINE_TAIL_SWI(0x12u);\n"},
       {}},
      {"routine form: own S fetch of the region, and the failed condition charges it too",
       0x13A00001,
       0,
       kRoutine,
       {"  TR_INSN(0x8000040u); _c = 1u + TR_WAIT(3,8);\n", "    _c = 1u + TR_WAIT(3,8);\n"},
       {}},
      {"routine form: a load's own fetch is non-sequential",
       0xE5910000,
       0,
       kRoutine,
       {"_c = 2u + TR_WAIT(2,8);"},
       {}},
      {"routine form: Thumb rows, and a load that counts its own cycles and hands over the owed ones only "
       "when it calls the runtime",
       0x6808,
       1,
       kRoutine,
       {"  TR_INSN(0x8000040u); _c = 2u + TR_WAIT(0,8);\n", "  uint32_t _v; TR_LDR(U32, _v, _ea, 0x8000040u, 1u);\n"
        "  g_cpu.R[0] = _v;\n  TR_NEXT(0x8000042u);\n"},
       {"TR_INSN_CALLS", "TR_LIMIT", "runtime_mem_cycles"}},
      {"routine form: a PC-relative load from plain ROM reads the image inline, else out of line",
       0x4801,
       1,
       kRoutine,
       {"TR_LDR_ROM(U32, _v, _ea, 0x8000040u, 1u);"},
       {"TR_INSN_CALLS", "TR_LDR_SLOW"}},
      {"routine form: stores and the other loads name their width and kind",
       0xE1C100B2,
       0,
       kRoutine,
       {"TR_STR(2u, _ea, g_cpu.R[0], 0x8000040u, 0u);"},
       {"TR_INSN_CALLS"}},
      {"routine form: LDRSH",
       0xE1D100F2,
       0,
       kRoutine,
       {"TR_LDR(S16, _v, _ea, 0x8000040u, 0u);"},
       {}},
      {"routine form: a block load latches its instruction, with the Thumb state in bit 0",
       0xBC11,
       1,
       kRoutine,
       {"  TR_INSN(0x8000040u);", ", _ap = 0x8000041u;\n  TR_LDM(g_cpu.R[0], 0u);\n  TR_LDM(g_cpu.R[4], 1u);\n"},
       {}},
      {"routine form: a block store",
       0xE8A10003,
       0,
       kRoutine,
       {"  TR_INSN(0x8000040u);", "  TR_STM(0x8000040u, 0u, g_cpu.R[0]);\n  TR_STM(0x8000040u, 1u, _fb);\n"},
       {"_ap"}},
      {"an instruction whose only calls are pure helpers keeps the plain head",
       0xE0900121,
       0,
       kRoutine,
       {"  TR_INSN(0x8000040u); _c = 1u + TR_WAIT(3,8);\n"},
       {"TR_INSN_CALLS"}},
      {"an instruction that calls the runtime takes the head that hands the owed cycles to the clock",
       0xE1020091,
       0,
       kRoutine,
       {"  TR_INSN_CALLS(0x8000040u); _c = 3u + TR_WAIT(2,8);\n"},
       {}},
      {"routine form: a transfer out ticks on the routine's count and completes the clock once, after its own "
       "head handed nothing over",
       0xEA0003FE,
       0,
       kRoutine,
       {"  TR_INSN(0x8000040u);", "  TR_TICK(); TR_PUBLISH();\n  TESSARINE_TAIL_DISPATCH(0x8001040u);\n"},
       {"TR_INSN_CALLS", "runtime_tick("}},
      {"routine form: a conditional body that calls the runtime hands the owed cycles over inside its condition",
       0x01020091,
       0,
       kRoutine,
       {"  TR_INSN(0x8000040u);", "  if (arm_cond_passes(0u)) {\n    TR_CALLS(0x8000040u);\n", "    TR_LIMIT();\n  }\n"},
       {"TR_INSN_CALLS"}},
      {"routine form: after a call into the runtime the routine reads its limit again",
       0xE1020091,
       0,
       kRoutine,
       {"  g_cpu.R[0] = _o;\n  TR_LIMIT();\n  TR_NEXT(0x8000044u);\n"},
       {}},
      {"routine form: an instruction without calls leaves the limit as it is",
       0xE0900121,
       0,
       kRoutine,
       {},
       {"TR_LIMIT", "TR_PUBLISH"}},
      {"routine form: NV ticks 1 plus the own fetch",
       0xF3A00001,
       0,
       kRoutine,
       {"  TR_SKIP(0x8000040u, 0x8000044u, 1u + TR_WAIT(3,8));"},
       {}},
  });
}

// A load from a constant address reads the cartridge image inline only where the bus answers from the
// image alone: ROM below the EEPROM block and outside the GPIO window.
TEST(ArmCodegenFrame, ConstantLoadsReadTheImageOnlyWherePlainRomIs) {
  // The address is where the instruction lies, not what it reads. The address read follows from
  // it, the instruction set and the offset in the opcode.
  struct Case {
    const char* what;
    uint32_t address;
    uint32_t raw;
    bool thumb;
    const char* macro;
  };
  // PC is 8 ahead in ARM, and 4 ahead and word-aligned in Thumb. Both edges of the window are
  // pinned. From 0x080000B0 an offset of 4 reads 0x080000BC to 0x080000BF and stays inline, while
  // an offset of 8 reads from 0x080000C0 and goes out of line. Offset 7 gives 0x080000BF, whose
  // aligned word again starts at 0x080000BC. At the top, the byte at 0x080000CB goes out of line
  // and the one at 0x080000CC stays inline.
  const Case cases[] = {
      {"Thumb literal in ROM", 0x08000040, 0x4801, true, "TR_LDR_ROM(U32, _v, _ea, 0x8000040u, 1u);"},
      {"Thumb literal in a ROM mirror", 0x0A000040, 0x4801, true, "TR_LDR_ROM(U32,"},
      {"Thumb literal at the GPIO data register", 0x080000BC, 0x4801, true, "TR_LDR_SLOW(U32,"},
      {"Thumb literal in the EEPROM block", 0x0D000040, 0x4801, true, "TR_LDR_SLOW(U32,"},
      {"Thumb literal in the BIOS", 0x00000040, 0x4801, true, "TR_LDR_SLOW(U32,"},
      {"ARM word ending just below the GPIO window", 0x080000B0, 0xE59F0004, false, "TR_LDR_ROM(U32,"},
      {"ARM word reaching into the GPIO window", 0x080000B0, 0xE59F0008, false, "TR_LDR_SLOW(U32,"},
      {"ARM misaligned word whose aligned bytes lie below the window", 0x080000B0, 0xE59F0007, false,
       "TR_LDR_ROM(U32,"},
      {"ARM byte just past the window", 0x080000C4, 0xE5DF0000, false, "TR_LDR_ROM(U8,"},
      {"ARM byte at the window's last byte", 0x080000C0, 0xE5DF0003, false, "TR_LDR_SLOW(U8,"},
      {"ARM halfword below the literal's instruction", 0x08000100, 0xE15F00B4, false, "TR_LDR_ROM(U16,"},
      {"ARM literal load with write-back", 0x08000100, 0xE5BF0004, false, "TR_LDR_SLOW(U32,"},
      {"ARM literal in IWRAM stays on the work-RAM path", 0x03000100, 0xE59F0004, false, "TR_LDR(U32,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const armv4t::DecodedInsn insn =
        c.thumb ? armv4t::decode_thumb(static_cast<uint16_t>(c.raw), c.address) : armv4t::decode_arm(c.raw, c.address);
    EmitFunctionContext context;
    // The function begins at the instruction itself because the rows lie in different regions,
    // from the BIOS to the EEPROM block. The fixed place that emit_one uses would not reach them.
    context.start = c.address;
    context.end = c.address + 0x100;
    context.thumb = c.thumb;
    // The macros searched for belong to this form. The overlay form loads through TR_LOAD32 and
    // its kin and makes no such choice in its text.
    context.options.form = kRoutine;
    const std::string text = armv4t::emit_instruction_c(insn, context);
    // Most rows give the call only up to its type. The opening parenthesis matters: it keeps a
    // search for TR_LDR(U32, from matching TR_LDR_ROM(U32, or TR_LDR_SLOW(U32, by accident.
    EXPECT_NE(text.find(c.macro), std::string::npos) << text;
  }
}

TEST(ArmCodegenFrame, KindWithoutLoweringBecomesTheGapText) {
  armv4t::DecodedInsn insn = armv4t::decode_arm(0xE12FFF10, kRom);
  // 0xE12FFF10 decodes as BX R0, which the emitter can lower. Overwriting the kind afterwards
  // makes an instruction it has no lowering for, which no opcode of ARMv4T would give, as BLX came
  // with a later architecture.
  insn.kind = armv4t::kOpBlx;
  EmitFunctionContext context;
  context.start = kRom;
  context.end = kRom + 4;
  const std::string text = armv4t::emit_instruction_c(insn, context);
  // The head with its cycles is still written, then the text reports the kind and the address and
  // returns. Without the return, execution would run on into the next instruction as if this one
  // had been done.
  EXPECT_NE(text.find("  TR_INSN_CALLS(0x8000000u); _c = 3u + TR_WAIT(3,8);\n  runtime_unimplemented_op(\"blx\", 0x8000000u); return;\n"),
            std::string::npos)
      << text;
}

// The fragments fix an order: R15 and the T bit first, then the refill cost of the new target,
// then the tick, and only after it the return test or the dispatch.
TEST(ArmCodegenLowering, BranchesAndReturns) {
  // The second half of a Thumb BL at 0x08000040 returns to 0x08000042. R14 gets 0x08000043, with
  // the Thumb bit, but the pushed address has that bit clear so that it can be compared with R15
  // after the callee. If R15 holds something else, the callee did not come back here: the pushed
  // entry is cancelled and the function returns instead of running on. The first half, with offset
  // 0, only puts PC, 0x08000044, into R14.
  check_cases({
      {"BX LR tests the call-return stack and dispatches with exchange",
       0xE12FFF1E,
       0,
       kOverlay,
       {"  uint32_t _bxt = g_cpu.R[14];\n  g_cpu.R[15] = _bxt & ~1u;\n"
        "  if (_bxt & 1u) g_cpu.cpsr |= CPSR_T_BIT; else g_cpu.cpsr &= ~CPSR_T_BIT;\n"
        "  _c += branch_refill_cycles(_bxt & ~1u, _bxt & 1u);\n"
        "  runtime_tick(_c);\n  if (runtime_call_should_return(g_cpu.R[15])) return;\n"
        "  TESSARINE_TAIL_DISPATCH_WITH_EXCHANGE(_bxt);\n"},
       {}},
      {"BX R0 unmarked has no return test",
       0xE12FFF10,
       0,
       kOverlay,
       {"TESSARINE_TAIL_DISPATCH_WITH_EXCHANGE(_bxt);"},
       {"runtime_call_should_return"}},
      {"Thumb BX PC reads the address + 4 unaligned",
       0x4778,
       1,
       kOverlay,
       {"uint32_t _bxt = 0x8000044u;"},
       {}},
      {"routine form: BX adds the refill of its run-time target",
       0xE12FFF10,
       0,
       kRoutine,
       {"  _c += branch_refill_cycles(_bxt & ~1u, _bxt & 1u);\n  TR_TICK(); TR_PUBLISH();\n"},
       {}},
      {"bl.lo pushes address + 2, sets R14 to address + 3 and dispatches",
       0xF800,
       1,
       kOverlay,
       {"  uint32_t _blt = (g_cpu.R[14] + 0x0u) & ~1u;\n  g_cpu.R[14] = 0x8000043u;\n"
        "  g_cpu.R[15] = _blt;\n  runtime_call_push_return(0x8000042u);\n"
        "  _c += branch_refill_cycles(_blt, 1u);\n  runtime_tick(_c);\n"
        "  _c = 0u;\n  runtime_dispatch(_blt);\n"
        "  if (g_cpu.R[15] != 0x8000042u) { runtime_call_cancel_return(0x8000042u); return; }\n"},
       {}},
      {"bl.hi sets R14 only",
       0xF000,
       1,
       kOverlay,
       {"  g_cpu.R[14] = 0x8000044u;\n"},
       {"runtime_dispatch"}},
  });
}

TEST(ArmCodegenLowering, DirectBranchExits) {
  // The function and its emitted body both end at 0x08000040. That end is exclusive: the row that
  // branches to exactly 0x08000040 expects a dispatch, not a goto to a label that would not exist.
  const EmitFunctionContext base = [] {
    EmitFunctionContext c;
    c.start = kRom;
    c.end = kRom + 0x40;
    c.emitted_end = kRom + 0x40;
    return c;
  }();
  // The keys join an address with an instruction set, 0 being ARM. The second and third names
  // would give broken or foreign C if pasted in as a call, so for them the emitter has to fall
  // back to a dispatch by address.
  RoutineNameMap names = {{armv4t::finder_key(0x08001000, 0), "afunc_08001000"},
                          {armv4t::finder_key(0x08002000, 0), "bad name(); system(\"x\")"},
                          {armv4t::finder_key(0x08003000, 0), "return"}};
  struct Case {
    const char* what;
    uint32_t target;
    uint32_t address;
    bool link;
    std::string expected;
  };
  // The emitter puts this indentation before each line it writes, which is why the expected
  // strings begin with two spaces.
  const std::string ind = "  ";
  // From 0x08000020, the branch back to 0x08000010 records a trace event and the one forward to
  // 0x08000030 does not. A named target outside the body becomes a direct call, a tail call for B
  // and an ordinary one for BL, and an unnamed one a dispatch. After a BL, _c is set to 0 once it
  // has been ticked, so the caller's cycles are not counted twice when the function goes on after
  // the call.
  const std::vector<Case> cases = {
      {"backward local branch is a goto with its trace event", kRom + 0x10, kRom + 0x20, false,
       "  g_cpu.R[15] = 0x8000010u;\n  TR_TRACE_BRANCH(0x8000020u, 0x8000010u);\n  TR_TICK();\n  goto L_08000010;\n"},
      {"forward local branch is a goto too", kRom + 0x30, kRom + 0x20, false,
       "  g_cpu.R[15] = 0x8000030u;\n  TR_TICK();\n  goto L_08000030;\n"},
      {"branch to itself is a goto", kRom + 0x20, kRom + 0x20, false,
       "  TR_TICK();\n  goto L_08000020;\n"},
      {"branch to a named routine is a tail call", 0x08001000, kRom + 0x20, false,
       "  g_cpu.R[15] = 0x8001000u;\n  runtime_tick(_c);\n  TESSARINE_TAIL_CALL(afunc_08001000);\n"},
      {"a name that is no C identifier is never written: dispatch", 0x08002000, kRom + 0x20, false,
       "  runtime_tick(_c);\n  TESSARINE_TAIL_DISPATCH(0x8002000u);\n"},
      {"a keyword is no routine name either", 0x08003000, kRom + 0x20, false,
       "  TESSARINE_TAIL_DISPATCH(0x8003000u);\n"},
      {"branch past the emitted body dispatches", kRom + 0x40, kRom + 0x20, false,
       "  TESSARINE_TAIL_DISPATCH(0x8000040u);\n"},
      {"BL calls a named routine directly", 0x08001000, kRom + 0x20, true,
       "  g_cpu.R[14] = 0x8000024u;\n  g_cpu.R[15] = 0x8001000u;\n  runtime_call_push_return(0x8000024u);\n"
       "  runtime_tick(_c);\n  _c = 0u;\n  afunc_08001000();\n"
       "  if (g_cpu.R[15] != 0x8000024u) { runtime_call_cancel_return(0x8000024u); return; }\n"},
      {"BL to an unnamed target dispatches", 0x08005000, kRom + 0x20, true,
       "  _c = 0u;\n  runtime_dispatch(0x8005000u);\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EmitFunctionContext context = base;
    // The names are attached to the copy, so base stays without names for the checks after the
    // loop.
    context.routine_names = &names;
    // The return address is an argument of its own: address + 4 for a BL, as ARM instructions are
    // four bytes long, and 0 for a plain branch, which has none.
    const std::string text =
        armv4t::emit_direct_branch(c.target, c.address, c.link, c.link ? c.address + 4 : 0, false, context, ind);
    EXPECT_NE(text.find(c.expected), std::string::npos) << text;
    // B and BL cannot change the instruction set, so the exchanging dispatch must not appear for a
    // target reached this way.
    EXPECT_EQ(text.find("EXCHANGE"), std::string::npos);
  }
  // A BL to the next instruction only sets R14 and R15; the frame's tail ticks its full count.
  EmitFunctionContext context = base;
  // The target and the return address are both 0x08000024, so there is nothing to call and nothing
  // to push. The whole text is compared here, not searched, so an extra tick or goto would fail
  // the check.
  EXPECT_EQ(armv4t::emit_direct_branch(kRom + 0x24, kRom + 0x20, true, kRom + 0x24, false, context, ind),
            "  g_cpu.R[14] = 0x8000024u;\n  g_cpu.R[15] = 0x8000024u;\n");
  // A routine's goto leaves R15 alone: the tick into the label stores it when it takes its slow path.
  context.options.form = EmitForm::kRoutine;
  EXPECT_EQ(armv4t::emit_direct_branch(kRom + 0x10, kRom + 0x20, false, 0, false, context, ind),
            "  TR_TRACE_BRANCH(0x8000020u, 0x8000010u);\n  TR_NEXT(0x8000010u);\n  goto L_08000010;\n");
}

// Writing PC leaves the function, with two low bits cleared in ARM state and one in Thumb. When
// the S bit is set as well, the meaning depends on the mode at run time: user mode, 0x10, and
// system mode, 0x1F, have no SPSR to restore, so the emitted test sends them past the exception
// return to the ordinary flag update. TEQ has no result to write, so its PC form restores the CPSR
// and goes on to the next instruction.
TEST(ArmCodegenLowering, DataProcessing) {
  // Carries known from the opcode are folded. 0xE2110102 holds 0x02 rotated right by 2, which is
  // 0x80000000, so C is written as 1u from bit 31. 0xE21100FF has no rotation and keeps C through
  // cpsr_c(). A shift LSR #2 pushes out bit 1 last, so MOVS takes (_rm >> 1) & 1u as its carry.
  // ADDS takes C from the sum instead, and its text must not contain that expression at all.
  check_cases({
      {"MOV PC, LR tests the call-return stack and keeps the instruction set",
       0xE1A0F00E,
       0,
       kOverlay,
       {"  uint32_t _pc = _r & ~3u;\n  g_cpu.R[15] = _pc;\n  _c += branch_refill_cycles(_pc, 0u);\n"
        "  runtime_tick(_c);\n  if (runtime_call_should_return(_pc)) return;\n  TESSARINE_TAIL_DISPATCH(_pc);\n",
        "_c = 3u + TR_WAIT(3,8);"},
       {"EXCHANGE"}},
      {"MOV PC, R0 has no return test",
       0xE1A0F000,
       0,
       kOverlay,
       {"TESSARINE_TAIL_DISPATCH(_pc);"},
       {"runtime_call_should_return"}},
      {"Thumb MOV PC, Rm masks bit 0",
       0x46B7,
       1,
       kOverlay,
       {"uint32_t _pc = _r & ~1u;"},
       {}},
      {"MOVS PC, LR is an exception return in a privileged mode",
       0xE1B0F00E,
       0,
       kOverlay,
       {"  if (((g_cpu.cpsr & 0x1Fu) != 0x10u && (g_cpu.cpsr & 0x1Fu) != 0x1Fu)) {\n"
        "    _c += fetch_wait_cycles(_r & ~1u);\n"
        "    runtime_tick(_c);\n    runtime_exception_return(_r);\n    return;\n  }\n"
        "  arm_set_nzc_logic(_r, cpsr_c());\n"},
       {}},
      {"routine form: the exception return charges the refill of the restored state",
       0xE1B0F00E,
       0,
       kRoutine,
       {"    _c += fetch_wait_cycles(_r & ~1u);\n    TR_TICK(); TR_PUBLISH();\n",
        "  _c += branch_refill_cycles(_pc, 0u);\n"},
       {}},
      {"ARM TEQP restores the CPSR from the SPSR after the flags",
       0xE130F000,
       0,
       kOverlay,
       {"  uint32_t _r = g_cpu.R[0] ^ g_cpu.R[0];\n  arm_set_nzc_logic(_r, cpsr_c());\n"
        "  if (((g_cpu.cpsr & 0x1Fu) != 0x10u && (g_cpu.cpsr & 0x1Fu) != 0x1Fu)) {\n"
        "    runtime_restore_cpsr_from_spsr();\n  }\n",
        "_c = 1u + TR_WAIT(3,8);"},
       {"g_cpu.R[15] = _", "runtime_tick(_c);\n  TESSARINE"}},
      {"Thumb CMP PC, R1 is an ordinary compare",
       0x458F,
       1,
       kOverlay,
       {"  uint32_t _r = 0x8000044u - g_cpu.R[1];\n  arm_set_nzcv_sub(0x8000044u, g_cpu.R[1], _r);\n"},
       {"runtime_restore_cpsr_from_spsr"}},
      {"ADD with PC and a register-shifted operand reads address + 12",
       0xE08F0211,
       0,
       kOverlay,
       {"  uint32_t _co = cpsr_c(), _op2 = tr_shift_by_register(0u, g_cpu.R[1], g_cpu.R[2], &_co);\n"
        "  uint32_t _r = 0x800004Cu + _op2;\n",
        "_c = 2u + TR_WAIT(3,8);"},
       {}},
      {"Thumb ADD Rd, PC, #imm aligns the PC",
       0xA002,
       1,
       kOverlay,
       {"uint32_t _r = 0x8000044u + 0x8u;"},
       {}},
      {"logical immediate with rotation sets C from bit 31",
       0xE2110102,
       0,
       kOverlay,
       {"arm_set_nzc_logic(_r, 1u);"},
       {}},
      {"logical immediate without rotation keeps C",
       0xE21100FF,
       0,
       kOverlay,
       {"arm_set_nzc_logic(_r, cpsr_c());"},
       {}},
      {"MVN declares no first operand",
       0xE1E00001,
       0,
       kOverlay,
       {"uint32_t _r = ~(g_cpu.R[1]);"},
       {"g_cpu.R[0] ^", "g_cpu.R[0] -"}},
      {"an immediate shift: its carry only where a logical operation sets the flags",
       0xE0900121,
       0,
       kOverlay,
       {"  uint32_t _rm = g_cpu.R[1], _op2 = _rm >> 2;\n  uint32_t _r = g_cpu.R[0] + _op2;\n"},
       {"_rm >> 1"}},
      {"a logical operation takes the immediate shift's carry",
       0xE1B00121,
       0,
       kOverlay,
       {"  uint32_t _rm = g_cpu.R[1], _op2 = _rm >> 2;\n  uint32_t _r = _op2;\n"
        "  arm_set_nzc_logic(_r, (_rm >> 1) & 1u);\n"},
       {}},
      {"LSR by register",
       0xE1A00231,
       0,
       kOverlay,
       {"  uint32_t _co = cpsr_c(), _op2 = tr_shift_by_register(1u, g_cpu.R[1], g_cpu.R[2], &_co);\n"},
       {}},
  });
}

// Write-back and the loaded value can meet in one register. LDR R1,[R1,#4]! drops the write-back
// so that the loaded word stays. The post-indexed LDRH works out _post before the access, writes
// the base after it and the loaded value last, so a load that wrote its own base would still win.
// For a loaded PC the low bits are cleared and the instruction set is kept, as ARMv4T changes it
// by BX, not by a load.
TEST(ArmCodegenLowering, Transfers) {
  // Block transfers use _a, the first address, and _fb, the final base: POP {R4, PC} moves R13 by
  // 2 * 4 = 8. An empty list moves only R15 but shifts the base by 16 * 4 = 64, so the descending
  // form starts at R0 - 64. What is stored for a base in its own list depends on its place: STMIA
  // R1!,{R0, R1} stores the final base for R1, while STMIA R0!,{R0, R1} stores the old value, R0
  // being first.
  check_cases({
      {"LDR with write-back and Rn = Rd keeps the loaded value",
       0xE5B11004,
       0,
       kOverlay,
       {"  uint32_t _ea = g_cpu.R[1] + 0x4u;\n  _c += runtime_mem_cycles(_ea, 4u, 0u);\n"
        "  uint32_t _v = TR_LOAD32(_ea);\n  g_cpu.R[1] = _v;\n  TR_NEXT(0x8000044u);\n"},
       {"g_cpu.R[1] = _ea"}},
      {"LDR PC keeps the instruction set",
       0xE591F000,
       0,
       kOverlay,
       {"  g_cpu.R[15] = _v & ~3u;\n  _c += branch_refill_cycles(g_cpu.R[15], 0u);\n  runtime_tick(_c);\n"
        "  TESSARINE_TAIL_DISPATCH(g_cpu.R[15]);\n",
        "_c = 4u + TR_WAIT(2,8);"},
       {"EXCHANGE"}},
      {"STR PC stores the address + 12",
       0xE581F000,
       0,
       kOverlay,
       {"TR_STORE32(0x8000040u, _ea, 0x800004Cu);"},
       {}},
      {"post-indexed LDRH with a subtracted register offset",
       0xE01100B2,
       0,
       kOverlay,
       {"  uint32_t _ea = g_cpu.R[1], _post = g_cpu.R[1] - g_cpu.R[2];\n  _c += runtime_mem_cycles(_ea, 2u, 0u);\n"
        "  uint32_t _v = TR_LOAD16(_ea);\n  g_cpu.R[1] = _post;\n  g_cpu.R[0] = _v;\n"},
       {}},
      {"a shifted register offset",
       0xE7910102,
       0,
       kOverlay,
       {"  uint32_t _off = g_cpu.R[2] << 2;\n  uint32_t _ea = g_cpu.R[1] + _off;\n"},
       {}},
      {"STRB traces the exact address and byte",
       0xE5410001,
       0,
       kOverlay,
       {"  uint32_t _ea = g_cpu.R[1] - 0x1u;\n", "TR_STORE8(0x8000040u, _ea, g_cpu.R[0]);"},
       {}},
      {"LDRSH from an odd address loads the sign-extended byte",
       0xE1D100F0,
       0,
       kOverlay,
       {"uint32_t _v = TR_LOAD_S16(_ea);"},
       {}},
      {"Thumb PC-relative load aligns the base",
       0x4801,
       1,
       kOverlay,
       {"uint32_t _ea = 0x8000044u + 0x4u;"},
       {}},
      {"POP {R4, PC} tests the call-return stack and stays Thumb",
       0xBD10,
       1,
       kOverlay,
       {"  uint32_t _a = g_cpu.R[13], _fb = g_cpu.R[13] + 8u;\n  uint32_t _pc;\n  TR_LDM(g_cpu.R[4], 0u);\n"
        "  TR_LDM(_pc, 1u);\n  g_cpu.R[13] = _fb;\n  g_cpu.R[15] = _pc & ~1u;\n"
        "  _c += branch_refill_cycles(g_cpu.R[15], 1u);\n  runtime_tick(_c);\n"
        "  if (runtime_call_should_return(g_cpu.R[15])) return;\n  TESSARINE_TAIL_DISPATCH(g_cpu.R[15]);\n"},
       {"EXCHANGE"}},
      {"LDM {PC} from another base has no return test",
       0xE8B98000,
       0,
       kOverlay,
       {"  g_cpu.R[15] = _pc & ~3u;\n  _c += branch_refill_cycles(g_cpu.R[15], 0u);\n  runtime_tick(_c);\n"
        "  TESSARINE_TAIL_DISPATCH("},
       {"runtime_call_should_return"}},
      {"exception-return LDM writes the base back before it returns",
       0xE8FD8001,
       0,
       kOverlay,
       {"  g_cpu.R[13] = _fb;\n  if (((g_cpu.cpsr & 0x1Fu) != 0x10u && (g_cpu.cpsr & 0x1Fu) != 0x1Fu)) {\n"},
       {}},
      {"empty list moves R15 alone and the base by 0x40",
       0xE8B00000,
       0,
       kOverlay,
       {"  uint32_t _a = g_cpu.R[0], _fb = g_cpu.R[0] + 64u;\n  uint32_t _pc; TR_LDM(_pc, 0u);\n  g_cpu.R[0] = _fb;\n",
        "_c = 4u + TR_WAIT(2,8);"},
       {"runtime_call_should_return"}},
      {"a descending empty list starts 0x40 below the base",
       0xE9200000,
       0,
       kOverlay,
       {"  uint32_t _a = g_cpu.R[0] - 64u, _fb = g_cpu.R[0] - 64u;\n  TR_STM(0x8000040u, 0u, 0x800004Cu);\n"},
       {}},
      {"STM with the base not lowest stores the final base",
       0xE8A10003,
       0,
       kOverlay,
       {"  TR_STM(0x8000040u, 0u, g_cpu.R[0]);\n  TR_STM(0x8000040u, 1u, _fb);\n  g_cpu.R[1] = _fb;\n"},
       {}},
      {"STM with the base lowest stores its old value",
       0xE8A00003,
       0,
       kOverlay,
       {"  TR_STM(0x8000040u, 0u, g_cpu.R[0]);\n  TR_STM(0x8000040u, 1u, g_cpu.R[1]);\n  g_cpu.R[0] = _fb;\n"},
       {"_fb);"}},
  });
}

// The cycles of a multiply depend on the value of the multiplier, so they are added at run time:
// from R3 for UMULLS R0,R1,R2,R3, and for Thumb MUL R0,R1 from R0 before the product overwrites
// it. The long forms take N from bit 63 and Z from all 64 bits, which is why their flags are
// spelled out here and not left to the 32-bit helper.
TEST(ArmCodegenLowering, MultiplyPsrSwap) {
  // The MSR immediate 0xE328F20F holds 0x0F rotated right by 4, that is 0xF0000000, with field
  // mask 8 for the flags byte; mask 9 adds the control byte. SWP keeps the old word in _o and
  // writes Rd last. Were Rd written before the store, a swap with Rd equal to Rm would put the
  // loaded word straight back into memory instead of the register's old value.
  check_cases({
      {"UMULLS: cycles, halves and flags",
       0xE0910392,
       0,
       kOverlay,
       {"  _c += runtime_mul_cycles(g_cpu.R[3], 0u, 1u);\n"
        "  uint64_t _p = (uint64_t)g_cpu.R[2] * (uint64_t)g_cpu.R[3];\n"
        "  g_cpu.R[0] = (uint32_t)(_p & 0xFFFFFFFFu);\n  g_cpu.R[1] = (uint32_t)(_p >> 32);\n"
        "  { uint32_t _f = g_cpu.cpsr & ~(CPSR_N_BIT|CPSR_Z_BIT); if (_p >> 63) _f |= CPSR_N_BIT; if "
        "(_p == 0) _f |= CPSR_Z_BIT; g_cpu.cpsr = _f; }\n"},
       {}},
      {"SMULL sign-extends",
       0xE0C10392,
       0,
       kOverlay,
       {"int64_t _p = (int64_t)(int32_t)g_cpu.R[2] * (int64_t)(int32_t)g_cpu.R[3];"},
       {}},
      {"MLA accumulates",
       0xE0203291,
       0,
       kOverlay,
       {"runtime_mul_cycles(g_cpu.R[2], 1u, 1u);", "uint32_t _r = g_cpu.R[1] * g_cpu.R[2] + g_cpu.R[3];"},
       {}},
      {"Thumb MUL times the destination's old value",
       0x4348,
       1,
       kOverlay,
       {"runtime_mul_cycles(g_cpu.R[0], 1u, 0u);", "arm_set_nz(_r);"},
       {}},
      {"MRS of the SPSR",
       0xE14F0000,
       0,
       kOverlay,
       {"  g_cpu.R[0] = runtime_mrs_spsr();\n"},
       {}},
      {"MSR of the flags with the rotated immediate",
       0xE328F20F,
       0,
       kOverlay,
       {"  runtime_msr_cpsr(0xF0000000u, 8u);\n"},
       {}},
      {"MSR of the SPSR from a register",
       0xE169F003,
       0,
       kOverlay,
       {"  runtime_msr_spsr(g_cpu.R[3], 9u);\n"},
       {}},
      {"SWP reads the old word rotated, writes the new one and Rd last",
       0xE1020091,
       0,
       kOverlay,
       {"  uint32_t _a = g_cpu.R[2];\n  uint32_t _o = TR_LOAD32(_a);\n  TR_STORE32(0x8000040u, _a, g_cpu.R[1]);\n"
        "  g_cpu.R[0] = _o;\n",
        "_c = 3u + TR_WAIT(2,8);"},
       {}},
      {"SWPB",
       0xE1420091,
       0,
       kOverlay,
       {"uint8_t _o = bus_read_u8(_a);", "TR_STORE8(0x8000040u, _a, g_cpu.R[1]);"},
       {}},
  });
}

// Each lowering helper answers whether it handles the kind. A refusal must leave the output as it
// was, because text appended before it would stay in the function being built.
TEST(ArmCodegenLowering, RefusedKindsWriteNothing) {
  // A MOV is neither a transfer, a multiply, a swap, an SWI nor a branch exchange, so it serves
  // all seven refusals. They share one string, so a single check at the end shows that none of
  // them wrote to it.
  const armv4t::DecodedInsn mov = armv4t::decode_arm(0xE3A00001, kRom);
  EmitFunctionContext context;
  std::string out;
  EXPECT_FALSE(armv4t::emit_psr_transfer(out, mov, "  "));
  EXPECT_FALSE(armv4t::emit_swap(out, mov, "  "));
  EXPECT_FALSE(armv4t::emit_swi(out, mov, "  "));
  EXPECT_FALSE(armv4t::emit_multiply(out, mov, context, "  "));
  EXPECT_FALSE(armv4t::emit_single_transfer(out, mov, context, "  "));
  EXPECT_FALSE(armv4t::emit_block_transfer(out, mov, context, "  "));
  EXPECT_FALSE(armv4t::emit_branch_exchange(out, mov, context, "  "));
  EXPECT_TRUE(out.empty());
  // The data-processing helper does accept a MOV, so its refusal needs another kind, here a plain
  // branch.
  const armv4t::DecodedInsn b = armv4t::decode_arm(0xEA000000, kRom);
  EXPECT_FALSE(armv4t::emit_data_processing(out, b, context, "  "));
  EXPECT_TRUE(out.empty());
}

// --- whole functions ---------------------------------------------------------------------------------

std::vector<uint8_t> words(std::initializer_list<uint32_t> list) {
  std::vector<uint8_t> bytes;
  for (uint32_t w : list) {
    // Lowest byte first, the order in which the GBA keeps its code: 0xE3A00001 becomes 01 00 A0
    // E3.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
  }
  return bytes;
}

// Builds Thumb code in the same byte order, so 0x4770 becomes 70 47.
std::vector<uint8_t> halfwords(std::initializer_list<uint16_t> list) {
  std::vector<uint8_t> bytes;
  for (uint16_t h : list) {
    bytes.push_back(static_cast<uint8_t>(h));
    bytes.push_back(static_cast<uint8_t>(h >> 8));
  }
  return bytes;
}

// Emits a whole function from raw bytes. Its length comes from the bytes: three ARM words at
// 0x08000000 end at 0x0800000C. The entry is the address the code runs at, the source the address
// its bytes lie at when they differ, and the window base the address of the first byte passed in.
// Left at 0, the window base falls back to the source and then to the entry, so a window that
// really starts at 0 cannot be asked for unless the entry is 0 too.
std::string emit_function(const std::vector<uint8_t>& code, uint32_t entry, bool thumb, EmitForm form,
                          std::vector<uint32_t> resume = {}, const RoutineNameMap& names = {}, uint32_t source = 0,
                          uint32_t window_base = 0) {
  FoundFunction fn;
  fn.entry = entry;
  fn.source = source;
  fn.mode = thumb;
  fn.end = entry + static_cast<uint32_t>(code.size());
  fn.resume_entries = std::move(resume);
  std::string out;
  // The empty set after the null pointer means that no function gets a gba_mod_function_entry
  // test. ModEntryTest passes a key in that place.
  armv4t::emit_function_c(out, fn, code.data(), code.size(), window_base ? window_base : (source ? source : entry), names,
                          nullptr, {}, armv4t::EmitOptions{form});
  return out;
}

// Counts the places where a fragment occurs. The search goes on one character after each hit, so
// overlapping hits count as well: "aa" is found twice in "aaa".
size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(ArmCodegenFunction, OverlayWithoutResumeEntries) {
  // mov r0, #1; add r0, r0, #1; bx lr
  const std::string text = emit_function(words({0xE3A00001, 0xE2800001, 0xE12FFF1E}), kRom, false, kOverlay);
  // A reverse search limited to position 0 can only match at the very start, so the result 0 means
  // that the text begins with this prefix and nothing comes before it.
  EXPECT_EQ(text.rfind("  uint32_t _c;\n  if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x8000000u);\n"
                       "  /* mov r0,#0x1 */\n  {\n  TR_INSN(0x8000000u); _c = 1u + TR_WAIT(3,8);\n",
                       0),
            0u)
      << text;
  // Nothing resumes inside this function and nothing branches within it, so the resume variable,
  // the switch and the labels all have to be gone.
  EXPECT_EQ(count(text, "g_runtime_resume_pc"), 0u);
  EXPECT_EQ(count(text, "switch"), 0u);
  EXPECT_EQ(count(text, "\nL_"), 0u);
  // Every instruction is a block; the BX always leaves, so it has no tail.
  EXPECT_EQ(count(text, "  {\n"), 3u);
  // The two tails belong to the MOV and the ADD.
  EXPECT_EQ(count(text, "TR_NEXT("), 2u);
  // The fall-through part is written even after a BX that always leaves. It names the function's
  // end, 0x08000000 + 3 * 4 = 0x0800000C.
  const std::string tail =
      "  TESSARINE_TAIL_DISPATCH_WITH_EXCHANGE(_bxt);\n  }\n  /* fall-through */\n  TR_STOP(0x800000Cu);\n"
      "  runtime_dispatch(0x800000Cu);\n";
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST(ArmCodegenFunction, OverlayResumeEntriesAreCasesOfTheSwitch) {
  // Resume entries outside the body would have no case to go to and are left out.
  const std::string text = emit_function(words({0xE3A00001, 0xE2800001, 0xE12FFF1E}), kRom, false, kOverlay,
                                         {kRom + 4, kRom + 0x40, kRom + 6});
  // The resume address is copied and cleared before the switch, so the next function called does
  // not take it for its own. A fresh call goes through default and runs the entry hook, while a
  // resumed one jumps to its case beyond the hook and does not report the entry a second time.
  EXPECT_EQ(text.rfind("  uint32_t _c, _resume = g_runtime_resume_pc;\n  g_runtime_resume_pc = 0u;\n"
                       "  switch (_resume) {\n  default:\n  if (g_runtime_fn_entry_hook)",
                       0),
            0u)
      << text;
  // Of the three entries asked for, only 0x08000004 starts an instruction of the body. 0x08000040
  // lies beyond the end at 0x0800000C, and 0x08000006 points into the middle of the ADD.
  EXPECT_EQ(count(text, "case "), 1u);
  EXPECT_NE(text.find("  }\n  case 0x8000004u: /* add r0,r0,#0x1 */\n  {\n  TR_INSN(0x8000004u);"), std::string::npos);
  // Two braces close here, first the block of the last instruction and then the switch. The
  // fall-through part stands after both.
  EXPECT_NE(text.find("  }\n  }\n  /* fall-through */\n"), std::string::npos);
}

// No resume entries are passed in, yet each instruction after the first gets a case, so a stop
// between two instructions can be taken up again. The first has none because the default label
// already leads to it.
TEST(ArmCodegenFunction, RoutineFormMakesEveryInstructionResumable) {
  const std::string text = emit_function(halfwords({0x2001, 0x3001, 0x4770}), kRom + 0x100, true, kRoutine);
  EXPECT_NE(text.find("  case 0x8000102u: /* adds r0,r0,#0x1 */\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  case 0x8000104u: /* bx r14 */\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("case 0x8000100u"), std::string::npos);
  EXPECT_EQ(text.find("\nL_"), std::string::npos);

  // A routine of one instruction has no later place to resume at, so it does not read the resume
  // address at all.
  const std::string single = emit_function(halfwords({0x4770}), kRom + 0x100, true, kRoutine);
  EXPECT_EQ(single.find("g_runtime_resume_pc"), std::string::npos);
}

TEST(ArmCodegenFunction, RoutineFormReadsItsLimitAtEntryAndAfterTheEntryHook) {
  const std::string text = emit_function(halfwords({0x2001, 0x3001, 0x4770}), kRom + 0x100, true, kRoutine);
  // With the span a break address is looked for in: the routine's three instructions.
  EXPECT_NE(text.find("  TR_LOCALS(0x8000100u, 0x6u);\n"), std::string::npos) << text;
  // The limit is read again after the hook, just as it is after a call into the runtime. The
  // braces tie the second reading to the hook, so a routine without one keeps the value read at
  // entry.
  EXPECT_NE(text.find("  if (g_runtime_fn_entry_hook) { g_runtime_fn_entry_hook(0x8000100u); TR_LIMIT(); }\n"),
            std::string::npos)
      << text;
  // The overlay form ticks through the runtime, so it must declare neither a local limit nor a
  // local copy of the CPSR.
  const std::string overlay = emit_function(halfwords({0x2001, 0x3001, 0x4770}), kRom + 0x100, true, kOverlay);
  EXPECT_EQ(overlay.find("_lim"), std::string::npos);
  EXPECT_EQ(overlay.find("_psr"), std::string::npos);
}

// Thumb code ending in bx lr, emitted as a routine: the texts it must and must not contain.
struct ThumbTextCase {
  const char* what;
  // The closing bx lr is not listed, as expect_routine_texts appends it. The list {0x1C48} so
  // makes a routine of two instructions, at 0x08000000 and 0x08000002.
  std::vector<uint16_t> code;
  std::vector<std::string> present;
  std::vector<std::string> absent;
};

void expect_routine_texts(const std::vector<ThumbTextCase>& cases) {
  for (const ThumbTextCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> code;
    for (uint16_t h : c.code) {
      code.push_back(static_cast<uint8_t>(h));
      code.push_back(static_cast<uint8_t>(h >> 8));
    }
    // These two bytes are 0x4770, bx lr. It reads R14 straight from g_cpu, so it adds no register
    // to the locals that the cases list.
    code.push_back(0x70);
    code.push_back(0x47);
    const std::string text = emit_function(code, kRom, true, kRoutine);
    for (const std::string& s : c.present) EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
    for (const std::string& s : c.absent) EXPECT_EQ(text.find(s), std::string::npos) << s << "\n" << text;
  }
}

// Registers kept in locals save reads of g_cpu, but each write still goes to both places. The
// state in g_cpu is so complete whenever the routine stops or calls out.
TEST(ArmCodegenFunction, RoutineFormKeepsRegistersInLocals) {
  // In the first case r1 and r2 are read before anything writes them and need TR_REG_IN, while r0
  // is written first and needs none. In the loop, the branch at 0x08000006 goes to 0x0800000A - 8
  // = 0x08000002, so the read of r1 has to stand above that label to happen once. A resumed
  // routine jumps over such reads. It sets _lim to 0, which sends its first frame down the slow
  // path, where all the locals are filled.
  const std::vector<ThumbTextCase> cases = {
      {"straight code reads each register before its first reader and writes it through",
       {0x1C48, 0x1812},  // adds r0,r1,#1; adds r2,r2,r0
       {"#define TR_REGS(X) X(0) X(1) X(2)\n  TR_REGS(TR_REG_DECLARE)\n",
        "  TR_REG_IN(1);\n  /* adds r0,r1,#0x1 */\n", "  uint32_t _r = _r1 + 0x1u;\n",
        "  g_cpu.R[0] = _r0 = _r;\n", "  TR_REG_IN(2);\n  case 0x8000002u:",
        "  g_cpu.R[2] = _r2 = _r;\n", "#undef TR_REGS\n"},
       {"_r14", "g_cpu.R[1] +", "TR_REG_IN(0)"}},
      {"a loop's registers are read before its label, not on every pass; r0 is written before it",
       {0x2000, 0x1C40, 0x4288, 0xD1FC},  // movs r0,#0; L: adds r0,r0,#1; cmp r0,r1; bne L
       {"  TR_REG_IN(1);\nL_08000002:\n", "  arm_set_nzcv_sub(_r0, _r1, _r);\n"},
       {"  TR_REG_IN(1);\n  case 0x8000004u:", "TR_REG_IN(0)"}},
      {"a body that calls reads g_cpu itself; the limit read after it reads the locals again",
       {0x1C48, 0xF000, 0xF800, 0x1812},  // adds r0,r1,#1; bl; adds r2,r2,r0
       {"uint32_t _blt = (g_cpu.R[14] + ", "  TR_LIMIT();\n", "  g_cpu.R[14] = 0x8000006u;\n"},
       {"_r14"}},
      {"a block load writes each register it keeps in a local through",
       {0xC90C, 0x1812},  // ldmia r1!,{r2,r3}; adds r2,r2,r0
       {"  TR_LDM(_r2, 0u); g_cpu.R[2] = _r2;\n", "  TR_LDM(g_cpu.R[3], 1u);\n", "  g_cpu.R[1] = _r1 = _fb;\n"},
       {}},
      {"a resumed routine reads them all in its first frame's slow path",
       {0x1C48},
       {"  if (_resume) _lim = 0;\n  switch (_resume) {\n"},
       {}},
  };
  expect_routine_texts(cases);
  // A conditional write may not happen: the register is read before its reader.
  const std::string conditional = emit_function(words({0x13A00001, 0xE2801001, 0xE12FFF1E}), kRom, false, kRoutine);
  EXPECT_NE(conditional.find("  TR_REG_IN(0);\n  case 0x8000004u:"), std::string::npos) << conditional;
  // Nothing to keep: the reading macro is empty. The overlay form keeps none.
  const std::string none = emit_function(halfwords({0x4770}), kRom, true, kRoutine);
  EXPECT_NE(none.find("#define TR_REGS(X)\n"), std::string::npos) << none;
  EXPECT_EQ(none.find("TR_REG_DECLARE"), std::string::npos) << none;
  const std::string overlay = emit_function(halfwords({0x1C48, 0x1812, 0x4770}), kRom, true, kOverlay);
  EXPECT_EQ(overlay.find("_r0"), std::string::npos) << overlay;
  EXPECT_EQ(overlay.find("TR_REGS"), std::string::npos) << overlay;
}

TEST(ArmCodegenFunction, BranchesInsideTheBodyAreGotos) {
  struct Case {
    const char* what;
    std::vector<uint8_t> code;
    bool thumb;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  // The branch offsets decide each case: 0xEAFFFFFE is minus two words from address + 8 and so
  // lands on itself, 0xEA000000 at 0x08000000 goes to 0x08000008, and 0xD0FC at 0x08000004 goes
  // back to 0x08000000. A loop that only loads and compares cannot end through its own work but
  // waits for something outside to change, so its way back is reported as idle. A store may itself
  // bring about the change, so that loop stays an ordinary one.
  const std::vector<Case> cases = {
      {"b . at the entry loops through its label and is an idle back-edge",
       words({0xEAFFFFFE}),
       false,
       {"L_08000000:\n", "  runtime_idle_backedge(0x8000000u);\n  goto L_08000000;\n  }\n"},
       {"TR_NEXT", "TESSARINE_TAIL_DISPATCH"}},
      {"b . inside the body",
       words({0xE3A00001, 0xEAFFFFFE}),
       false,
       {"L_08000004:\n", "goto L_08000004;"},
       {"TESSARINE_TAIL_DISPATCH"}},
      {"forward branch: goto, label and braces",
       words({0xEA000000, 0xE3A00001, 0xE3A00002}),
       false,
       {"L_08000008:\n  /* mov r0,#0x2 */\n", "  TR_TICK();\n  goto L_08000008;\n  }\n"},
       {"TESSARINE_TAIL_DISPATCH"}},
      {"a loop of loads and compares is an idle back-edge",
       halfwords({0x6808, 0x2800, 0xD0FC}),
       true,
       {"runtime_idle_backedge(0x8000000u);"},
       {}},
      {"a store inside the loop makes it an ordinary back-edge",
       halfwords({0x6008, 0x2800, 0xD0FC}),
       true,
       {"goto L_08000000;"},
       {"runtime_idle_backedge"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = emit_function(c.code, kRom, c.thumb, kOverlay);
    for (const std::string& s : c.present) EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
    for (const std::string& s : c.absent) EXPECT_EQ(text.find(s), std::string::npos) << s << "\n" << text;
  }
}

// A BX through a register other than LR is a return only if the register holds the caller's return
// address. The analysis follows that value through the body, and the emitted text shows its
// verdict by having or lacking the return test.
TEST(ArmCodegenFunction, ReturnBxAnalysis) {
  struct Case {
    const char* what;
    std::vector<uint8_t> code;
    bool marked;  // the final BX tests the call-return stack
  };
  // R14 holds the return address at entry, so MOV R0, LR hands the mark to R0. There it outlives a
  // BL, which changes R14 alone, but not MOVS R0,#1, which overwrites it. POP {R1, R4} directly
  // before BX R1 is accepted as well, being the usual Thumb return of a function that saved LR on
  // the stack.
  const std::vector<Case> cases = {
      {"MOV R0, LR near the top, BX R0 later", halfwords({0x4670, 0x2101, 0x4700}), true},
      {"POP {R1, R4} directly before BX R1", halfwords({0x2101, 0xBC12, 0x4708}), true},
      {"BL between MOV and BX clears R14 but not R0", halfwords({0x4670, 0xF000, 0xF800, 0x4700}), true},
      {"R0 overwritten after the MOV", halfwords({0x4670, 0x2001, 0x4700}), false},
      {"BX of a register that never held the return address", halfwords({0x2101, 0x4708}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = emit_function(c.code, kRom, true, kOverlay);
    // The return test and the exchanging dispatch are searched for as one string, so only a test
    // that belongs to the BX itself counts.
    EXPECT_EQ(text.find("if (runtime_call_should_return(g_cpu.R[15])) return;\n  TESSARINE_TAIL_DISPATCH_WITH_EXCHANGE") !=
                  std::string::npos,
              c.marked)
        << text;
  }
  // A BL clears R14's mark, so a BX LR after it still tests (every BX LR does) but a MOV R1, LR does not
  // hand the mark on.
  const std::string after_call = emit_function(halfwords({0xF000, 0xF800, 0x4671, 0x4708}), kRom, true, kOverlay);
  EXPECT_EQ(after_call.find("if (runtime_call_should_return(g_cpu.R[15])) return;\n  TESSARINE_TAIL_DISPATCH_WITH"),
            std::string::npos);
}

TEST(ArmCodegenFunction, SourceAddressAndWindow) {
  // Bytes at 0x08000400 run at 0x03000000.
  const std::vector<uint8_t> code = words({0xE3A00001, 0xE1A0F00E});
  // All addresses in the text are those the code runs at: the second instruction is 0x03000004.
  // The source address only finds the bytes and must not leak into the text, not even in a
  // comment.
  const std::string moved = emit_function(code, 0x03000000, false, kOverlay, {}, {}, 0x08000400, 0x08000400);
  EXPECT_NE(moved.find("  /* mov r15,r14 */\n  {\n  TR_INSN_CALLS(0x3000004u);"), std::string::npos) << moved;
  EXPECT_EQ(moved.find("8000400"), std::string::npos);

  // The window holds only the first instruction: the body ends there, the tail still names the end.
  FoundFunction fn;
  fn.entry = kRom;
  fn.end = kRom + 8;
  std::string out;
  // The size passed is 4 although the function's end says 8, so only one instruction can be read.
  // The tail goes on at 0x08000008, the function's own end, and not at 0x08000004, where the bytes
  // run out.
  armv4t::emit_function_c(out, fn, code.data(), 4, kRom, {}, nullptr, {});
  EXPECT_EQ(count(out, "TR_INSN("), 1u) << out;
  EXPECT_NE(out.find("  /* fall-through */\n  TR_STOP(0x8000008u);\n"), std::string::npos);
}

// A flag update may be skipped when a later instruction sets the same flags again before anything
// reads them. It still has to be made if the routine stops in between, since the CPSR is then
// visible, and the emitted TR_FLAGS_SEEN test asks just that.
TEST(ArmCodegenFunction, FlagsTheNextInstructionSetsAgain) {
  // MOVS at 0x08000000 sets N, Z and C, and SUBS at 0x08000002 sets all four without reading one,
  // so the MOVS update matters only for a stop at 0x08000002. CMP followed by MOVS R1,#0 is
  // different: that MOVS leaves C and V, so the CMP's update stays. A shift by register counts for
  // the worse on both sides: as the earlier one it may set C, as the later one it may keep it,
  // since an amount of 0 leaves C alone.
  const std::vector<ThumbTextCase> cases = {
      {"movs, subs, cmp: the first two only where a stop would show them",
       {0x001D, 0x1A12, 0x428C},
       {"  if (TR_FLAGS_SEEN(0x8000002u)) arm_set_nzc_logic(_r, cpsr_c());\n",
        "  if (TR_FLAGS_SEEN(0x8000004u)) arm_set_nzcv_sub(_r2, _r0, _r);\n",
        "  arm_set_nzcv_sub(_r4, _r1, _r);\n"},
       {}},
      {"adcs reads the carry of the adds before it", {0x3001, 0x4148}, {"  arm_set_nzcv_add(_r0, 0x1u, _r);\n"}, {"TR_FLAGS_SEEN(0x8000002u)"}},
      {"a logical operation keeps V, which cmp sets", {0x2800, 0x2100}, {}, {"TR_FLAGS_SEEN(0x8000002u)"}},
      {"a logical operation that sets C after one that keeps it", {0x2001, 0x0049}, {"if (TR_FLAGS_SEEN(0x8000002u))"}, {}},
      {"one that keeps C after one that sets it", {0x0049, 0x2001}, {}, {"TR_FLAGS_SEEN(0x8000002u)"}},
      {"one that keeps C after a shift by register, which sets it unless by 0", {0x4113, 0x2003}, {},
       {"TR_FLAGS_SEEN(0x8000002u)"}},
      {"a shift by register, which keeps C when by 0, after one that sets it", {0x0049, 0x4113}, {},
       {"TR_FLAGS_SEEN(0x8000002u)"}},
      {"adds, register work that touches no flag, subs: the test counts the ticks in between",
       {0x1CDB, 0x4698, 0x4488, 0x1A12},
       {"  if (TR_FLAGS_SEEN_BY(0x8000002u, 1u + TR_WAIT(1,8) + 1u + TR_WAIT(1,8))) "
        "arm_set_nzcv_add(_r3, 0x3u, _r);\n"},
       {}},
      {"adcs after the register work reads the carry", {0x1CDB, 0x4698, 0x4148},
       {"  arm_set_nzcv_add(_r3, 0x3u, _r);\n"}, {"TR_FLAGS_SEEN"}},
      {"a load in between calls the runtime, which may look", {0x1CDB, 0x6808, 0x1A12},
       {"  arm_set_nzcv_add(_r3, 0x3u, _r);\n"}, {"TR_FLAGS_SEEN_BY"}},
      {"no further than four instructions on", {0x1CDB, 0x4698, 0x4698, 0x4698, 0x4698, 0x4698, 0x1A12},
       {"  arm_set_nzcv_add(_r3, 0x3u, _r);\n"}, {"TR_FLAGS_SEEN_BY"}},
  };
  expect_routine_texts(cases);
}

TEST(ArmCodegenFunction, FallThroughIntoANamedRoutineCallsIt) {
  // One ARM instruction makes the function end at 0x08000004. The name is registered for exactly
  // that address and for ARM state; with no such name the tail dispatches by address.
  const std::vector<uint8_t> code = words({0xE3A00001});
  const RoutineNameMap names = {{armv4t::finder_key(kRom + 4, 0), "afunc_08000004"}};
  EXPECT_NE(emit_function(code, kRom, false, kRoutine, {}, names)
                .find("  /* fall-through */\n  TR_STOP(0x8000004u);\n  TESSARINE_TAIL_CALL(afunc_08000004);\n"),
            std::string::npos);
  EXPECT_NE(emit_function(code, kRom, false, kRoutine).find("  TR_STOP(0x8000004u);\n  runtime_dispatch(0x8000004u);\n"),
            std::string::npos);
}

TEST(ArmCodegenFunction, RoutineHoldsCopiesOfTheRoutinesOnItsLoop) {
  // A: adds r0,#1 ; cmp r0,#5 (falls into B)   B: bne A ; bx lr
  const std::vector<uint8_t> code = halfwords({0x3001, 0x2805, 0xD1FC, 0x4770});
  // Both names are keyed as Thumb. If B were not held inside A, the fall into 0x08000004 would
  // become a tail call by the second name, which is what the last loop checks.
  const RoutineNameMap names = {{armv4t::finder_key(kRom, 1), "tfunc_08000000"},
                                {armv4t::finder_key(kRom + 4, 1), "tfunc_08000004"}};
  const auto function = [](uint32_t entry, uint32_t end, uint8_t mode) {
    FoundFunction fn;
    fn.entry = entry;
    fn.end = end;
    fn.mode = mode;
    return fn;
  };
  // The candidates for copies travel as a pointer in the options, so the list has to live until
  // the emitter returns, as it does for an argument of this lambda.
  const auto emit = [&](const FoundFunction& fn, const std::vector<FoundFunction>& copies, EmitForm form) {
    std::string out;
    armv4t::emit_function_c(out, fn, code.data(), code.size(), kRom, names, nullptr, {},
                            armv4t::EmitOptions{form, &copies});
    return out;
  };
  // A falls into B at 0x08000004, and B's branch there goes back to 0x08000000. The loop so runs
  // through two routines, and holding a copy of B lets A go round it without leaving.
  const FoundFunction a = function(kRom, kRom + 4, 1), b = function(kRom + 4, kRom + 8, 1);
  // A copy in the other instruction set, or one overlapping a part of the body, is left out.
  const std::string held = emit(a, {b, function(kRom + 2, kRom + 6, 1), function(kRom + 8, kRom + 12, 0)}, kRoutine);
  // E_ labels mark the fresh entry of the routine and of the copy held in it. Each runs the entry
  // hook, so a pass that stays inside A still reports B's entry and A's as calls would. One guard
  // of 17 cycles covers both fast copies because A's goes on into B's with no check between them.
  for (const char* part : {
           "TR_LOCALS(0x8000000u, 0x8u);",
           // Fresh entries, of the routine and of its copy, with the hook as a call would see it.
           "E_08000000:\n  if (g_runtime_fn_entry_hook) { TR_STOP(0x8000000u); g_runtime_fn_entry_hook(0x8000000u); "
           "TR_LIMIT(); }\n  if (TR_RUN_IN(17u) && TR_RUN_GO_FRESH(17u)) goto F_08000000;\n"
           "  /* adds r0,r0,#0x1 */\n",
           // A's copy goes on into B's without a guard, so A's guard covers both and sees the hook: its
           // way on passes B's entry.
           "  _t += _c;\n  }\n  goto F_08000004;\nF_08000004:\n",
           "  /* fall-through */\n  goto E_08000004;\nE_08000004:\n  if (g_runtime_fn_entry_hook) { "
           "TR_STOP(0x8000004u); g_runtime_fn_entry_hook(0x8000004u); TR_LIMIT(); }\n",
           // The branch back keeps its tick with the owed cycles and records no trace event.
           "    TR_NEXT(0x8000000u);\n    goto E_08000000;\n",
           "  case 0x8000002u:",
           "if (runtime_call_should_return(g_cpu.R[15])) return;",
       }) {
    EXPECT_NE(held.find(part), std::string::npos) << part << "\n" << held;
  }
  // The resume cases cover A's own instructions only; B's addresses 0x08000004 and 0x08000006 must
  // not be among them. E_08000002 and E_08000008 would show that one of the refused candidates had
  // been taken in.
  for (const char* absent : {"case 0x8000004u", "case 0x8000006u", "TESSARINE_TAIL_CALL", "TR_TRACE_BRANCH",
                             "E_08000002", "E_08000008"}) {
    EXPECT_EQ(held.find(absent), std::string::npos) << absent << "\n" << held;
  }
  // Without copies, and in the overlay form, the routine calls B as before.
  for (const std::string& plain : {emit(a, {}, kRoutine), emit(a, {b}, EmitForm::kOverlay)}) {
    EXPECT_EQ(plain.find("E_0800"), std::string::npos) << plain;
    EXPECT_NE(plain.find("TESSARINE_TAIL_CALL(tfunc_08000004);"), std::string::npos) << plain;
  }
}

// In these texts F_ starts the fast copy of a run and C_ the careful instruction it falls back to.
// P_ is a way out that first makes flags still pending. FP_ enters a copy with the flags of an
// earlier compare still pending, and FR_ is where that entry joins the copy proper. PP_ and PQ_
// are ways out of an FP_ entry; PQ_ makes two pending updates, the compare's first and then the
// logical operation's on top of it.
TEST(ArmCodegenFunction, StraightRunsOnLoopsGetFastCopies) {
  struct Case {
    const char* what;
    // The whole routine from 0x08000000, with its loops and way out. Nothing is appended to it,
    // unlike in the tables for expect_routine_texts.
    std::vector<uint16_t> code;
    std::vector<const char*> fast_has;     // in the fast copies
    // Mostly fragments of the careful form: a copy that ticked each instruction or wrote each
    // register through to g_cpu would still be right but no longer fast.
    std::vector<const char*> fast_lacks;
    // Here stand the guards by which the careful code enters a copy. TR_RUN_IN gets a bound on the
    // cycles spent until the next guard, and copies that go on into each other add up: in the
    // first case the MOVS before the inner loop brings 42 to 45, and two runs of five loads need
    // 60 + 60 = 120. A bound that is too small would let a copy run past the limit.
    std::vector<const char*> careful_has;  // in the routine before them
  };
  // A pending compare is kept as its two operands and its result. For cmp r0,#5 with r0 = 7, _d0,
  // _d1 and _d2 are 7, 5 and 2. The branch BCC asks tr_cond_sub(3u, ...), unsigned lower, which is
  // false as 7 is not below 5, and a rotate that needs the carry takes _d0 >= _d1, which is 1. The
  // CPSR is built from the three only when the flags are read some other way or the copy is left.
  const Case cases[] = {
      // 0: movs r1,#1 ; 2: movs r4,#0 ; 4: adds r0,#1 ; 6: str r0,[r3] ; 8: cmp r0,#5 ; A: bne 2 ; C: b 0
      {"two runs, split at the inner loop's head",
       {0x2101, 0x2400, 0x3001, 0x6018, 0x2805, 0xD1FA, 0xE7F8},
       {"F_08000000:\n", "F_08000002:\n",
        // a dead flag whose setter lies in the next run keeps its test; one whose setter is in the run goes
        "if (TR_FLAGS_SEEN(0x8000002u)) tr_run_set_nzc_logic(",
        // the registers stay in their locals and go back to g_cpu where the copy leaves; the store leaves
        // for its careful code on its slow path
        "  _r0 = _r;\n", "TR_RUN_STR(P_08000006, 4u, _ea, _r0, 0x8000006u, 1u);",
        // the flags of the adds, which the cmp after the store sets again, only where the store leaves
        "  _d0 = _r0; _d1 = 0x1u; _d2 = _r;\n",
        "P_08000006:\n  g_cpu.cpsr = _psr = tr_psr_add(_psr, _d0, _d1, _d2);\n  goto C_08000006;\n",
        // the bne's flags are made only where the copy is not entered: before the adds sets them all again
        // there is only the movs, whose flags that adds sets again too
        "    if (TR_RUN_GO(42u)) goto F_08000002;\n    _psr = tr_psr_sub(_psr, _d0, _d1, _d2); TR_RUN_OUT(); goto "
        "C_08000002;\n",
        // the first run falls into the second, split from it at a goto target: no guard between, the
        // first's guard covering both
        "  _t += _c;\n  }\n  goto F_08000002;\nF_08000002:\n",
        "if (TR_RUN_GO(45u)) goto F_08000000;\n  TR_RUN_OUT(); goto C_08000000;\n"},
       {"TR_INSN", "TR_FLAGS_SEEN(0x8000004u)", "g_cpu.R[0] = _r0", "arm_set_", "TR_NEXT", "tr_run_set_nzcv_add",
        "  if (TR_RUN_GO(42u)) goto F_08000002;\n  TR_RUN_OUT(); goto C_08000002;\n"},
       {"#define TR_RUN_OUT() (TR_RUN_SETTLE(), g_cpu.R[0] = _r0, g_cpu.cpsr = _psr)\n",
        "L_08000000:\n  if (TR_RUN_IN(45u)) goto F_08000000;\nC_08000000:\n",
        "L_08000002:\n  if (TR_RUN_IN(42u)) goto F_08000002;\nC_08000002:\n",
        "if (TR_FLAGS_SEEN(0x8000004u))"}},
      // 0: ldr r2,[r3] ; 2: bl 6 (two halves) ; 6: subs r0,#1 ; 8: bne 0
      {"a call ends a run before it, and one begins after it", {0x681A, 0xF000, 0xF800, 0x3801, 0xD1FA},
       {"F_08000000:\n", "TR_RUN_LDR(C_08000000, U32, _v, _ea, 0x8000000u, 1u);", "F_08000006:\n"},
       {"F_08000002", "F_08000004", "runtime_call_push_return"},
       {"L_08000000:\n  if (TR_RUN_IN(", "runtime_call_push_return(0x8000006u);",
        "  }\n  if (TR_RUN_IN(14u)) goto F_08000006;\n"}},
      // 0: ldr r1,[pc,#12] ; 2: adds r0,r0,r1 ; 4: str r0,[r3] ; 6: cmp r0,#0x10 ; 8: bne 0 ; A: bx lr ;
      // 10: the literal
      {"a ROM literal load joins the run, its bound the ROM word's 8 cycles",
       {0x4903, 0x1840, 0x6018, 0x2810, 0xD1FA, 0x4770, 0x0000, 0x0000, 0x0001, 0x0000},
       {"TR_RUN_LDR_ROM(C_08000000, U32, _v, _ea, 0x8000000u, 1u);",
        "    if (TR_RUN_GO(42u)) goto FP_08000000;\n    _psr = tr_psr_sub(_psr, _d0, _d1, _d2); TR_RUN_OUT(); goto "
        "C_08000000;\n"},
       {"TR_LDR_SLOW"},
       {"L_08000000:\n  if (TR_RUN_IN(42u)) goto F_08000000;\n"}},
      // 0: adds r0,#1 ; 2: str r0,[r3] ; 4: adcs r0,r1 ; 6: cmp r0,#5 ; 8: bne 0
      {"flags read after the store are made where they are set", {0x3001, 0x6018, 0x4148, 0x2805, 0xD1FA},
       {"  tr_run_set_nzcv_add(_r0, 0x1u, _r);\n", "TR_RUN_STR(C_08000002, "},
       {"P_08000002", "_d0 = _r0; _d1 = 0x1u"},
       {}},
      // 0: adds r0,#1 ; 2: str r0,[r3] ; 4: muls r1,r0 ; 6: subs r2,#1 ; 8: bne 0
      {"flags of which the next update sets only some are made where they are set",
       {0x3001, 0x6018, 0x4341, 0x3A01, 0xD1FA},
       {"  tr_run_set_nzcv_add(_r0, 0x1u, _r);\n", "TR_RUN_STR(C_08000002, "},
       {"P_08000002"},
       {}},
      // 0: muls r0,r1 ; 2: str r0,[r3] ; 4: subs r2,#1 ; 6: bne 0
      {"a multiply does not leave the run, its bound the multiplier's 4 cycles and its extra ones",
       {0x4348, 0x6018, 0x3A01, 0xD1FB},
       {"  TR_RUN_MUL_CYCLES(_r0, 1u, 0u, 0x8000000u, 1u);\n", "    if (TR_RUN_GO(34u)) goto FP_08000000;\n"},
       {"TR_RUN_MUL_CYCLES(C_"},
       {"L_08000000:\n  if (TR_RUN_IN(34u)) goto F_08000000;\n"}},
      // 0: rors r3,r4 ; 2: ldmia r2!,{r1} ; 4: eors r3,r1 ; 6: cmp r2,r0 ; 8: bne 0
      {"a taken side into a copy that sets some flags before all four keeps the compare's pending: the carry "
       "the rotate reads and the flags its ways out make come from them",
       {0x41E3, 0xCA02, 0x404B, 0x4282, 0xD1FA},
       {"FP_08000000:\n  {\n  _c = 2u + TR_WAIT(1,8);\n"
        "  uint32_t _co = (uint32_t)(_d0 >= _d1), _op2 = tr_shift_by_register(3u, _r3, _r4, &_co);\n"
        "  uint32_t _r = _op2;\n  _e0 = _r; _e1 = _co;\n",
        "TR_RUN_LDM(PQ_08000002, _r1, 0u);",
        "PQ_08000002:\n  g_cpu.cpsr = _psr = tr_psr_logic(tr_psr_sub(_psr, _d0, _d1, _d2), _e0, _e1);\n"
        "  goto C_08000002;\n",
        // from the careful code the copy takes the carry from the CPSR
        "F_08000000:\n  {\n  _c = 2u + TR_WAIT(1,8);\n"
        "  uint32_t _co = cpsr_c(), _op2 = tr_shift_by_register(3u, _r3, _r4, &_co);\n",
        "  goto FR_08000006;\n"},
       {"_psr = tr_psr_sub(_psr, _d0, _d1, _d2);\n    if (TR_RUN_GO("},
       {}},
      // 0: rors r3,r4 ; 2: rors r5,r4 ; 4: ldmia r2!,{r1} ; 6: cmp r2,r0 ; 8: bne 0
      {"a second rotate reads the first one's carry: the copy is entered with the flags made",
       {0x41E3, 0x41E5, 0xCA02, 0x4282, 0xD1FA},
       {"    _psr = tr_psr_sub(_psr, _d0, _d1, _d2);\n    if (TR_RUN_GO("},
       {"FP_08000000"},
       {}},
      // 0: adds r0,#1 ; 2: adcs r1,r1 ; 4: cmp r0,#5 ; 6: str r2,[r3] ; 8: bcc 0 ; A: adds r1,#1 ;
      // C: cmp r1,#9 ; E: bne 0
      {"a compare's flags kept for its branch, made on each way on and where the copy leaves between",
       {0x3001, 0x4149, 0x2805, 0x601A, 0xD3FA, 0x3101, 0x2909, 0xD1F7},
       {"  _d0 = _r0; _d1 = 0x5u; _d2 = _r;\n", "TR_RUN_STR(P_08000006, 4u, _ea, _r2, 0x8000006u, 1u);",
        "P_08000006:\n  g_cpu.cpsr = _psr = tr_psr_sub(_psr, _d0, _d1, _d2);\n  goto C_08000006;\n",
        "  if (tr_cond_sub(3u, _d0, _d1, _d2)) {\n",
        // into a copy that sets all four flags first: made only where it is not entered
        " goto F_08000000;\n    _psr = tr_psr_sub(_psr, _d0, _d1, _d2); TR_RUN_OUT(); goto "
        "C_08000000;\n  }\n  _psr = tr_psr_sub(_psr, _d0, _d1, _d2);\n",
        "  _d0 = _r1; _d1 = 0x9u; _d2 = _r;\n", "  if (tr_cond_sub(1u, _d0, _d1, _d2)) {\n"},
       {"tr_run_set_nzcv_sub", "arm_cond_passes"},
       {}},
      // 0: b A ; 2: adds r3,r3,r6 ; 4: str r1,[r3] ; 6: cmp r2,r0 ; 8: bge 16 ; A: ldr r1,[r3] ;
      // C: subs r2,#1 ; E: cmp r4,r1 ; 10: bcc 2 ; 12: movs r0,#0 ; 14: bx lr ; 16: bx lr
      {"a way on into a copy that may leave before it sets all four flags again takes them pending",
       {0xE003, 0x199B, 0x6019, 0x4282, 0xDA05, 0x6819, 0x3A01, 0x428C, 0xD3F7, 0x2000, 0x4770, 0x4770},
       {// past the bge: on into the copy through its prefix without a guard, the flags left pending
        "  _t += _c;\n  }\n  goto FP_0800000A;\nF_0800000A:\n",
        // the prefix: the load, whose way out makes the flags first, and the subs whose flags the cmp sets
        // again; then on in the copy itself at the cmp
        "FP_0800000A:\n  {\n  _c = 2u + TR_WAIT(0,8);\n  uint32_t _ea = _r3;\n  uint32_t _v; "
        "TR_RUN_LDR(PP_0800000A, U32, _v, _ea, 0x800000Au, 1u);\n",
        "  _r2 = _r;\n  _t += _c;\n  }\n  goto FR_0800000E;\n",
        "  }\nFR_0800000E:\n  {\n  _c = 1u + TR_WAIT(1,8);\n  uint32_t _r = _r4 - _r1;\n",
        "PP_0800000A:\n  g_cpu.cpsr = _psr = tr_psr_sub(_psr, _d0, _d1, _d2);\n  goto C_0800000A;\n",
        // the bcc's taken side goes into a copy that sets all four first, its guard covering the copy it
        // goes on into
        "    if (TR_RUN_GO(57u)) goto F_08000002;\n    _psr = tr_psr_sub(_psr, _d0, _d1, _d2); TR_RUN_OUT(); goto "
        "C_08000002;\n"},
       {"  }\n  _psr = tr_psr_sub(_psr, _d0, _d1, _d2);\n  _t += _c;\n  }\n  goto FP_0800000A;",
        "if (TR_RUN_GO(29u)) goto FP_0800000A;"},
       {"L_08000002:\n  if (TR_RUN_IN(57u)) goto F_08000002;\n",
        "  if (TR_RUN_IN(29u)) goto F_0800000A;\n"}},
      // 0-8: five ldr r1,[r3] ; A-12: five more ; 14-1C: five more ; 1E: cmp r0,#5 ; 20: bne A ; 22: bcs 14 ;
      // 24: b 0
      {"runs split at goto targets go on into each other unguarded while the cycles covered stay in twice the "
       "budget",
       {0x6819, 0x6819, 0x6819, 0x6819, 0x6819, 0x6819, 0x6819, 0x6819, 0x6819, 0x6819, 0x6819, 0x6819, 0x6819,
        0x6819, 0x6819, 0x2805, 0xD1F3, 0xD2F7, 0xE7EC},
       {"TR_RUN_LDR(C_08000008, U32, _v, _ea, 0x8000008u, 1u);\n  g_cpu.R[1] = _v;\n  _t += _c;\n  }\n  goto "
        "F_0800000A;\nF_0800000A:\n",
        // the third run would take the chain past the cap: the second keeps its guard
        "  if (TR_RUN_GO(63u)) goto F_08000014;\n  TR_RUN_OUT(); goto C_08000014;\n"},
       {"goto F_08000014;\nF_08000014:"},
       {"L_08000000:\n  if (TR_RUN_IN(120u)) goto F_08000000;\n",
        "L_0800000A:\n  if (TR_RUN_IN(60u)) goto F_0800000A;\n"}},
      // 0: movs r1,#1 ; 2: str r1,[r3] ; 4: cmp r0,#5 ; 6: bne 0 ; 8: cmp r0,#6 ; A: adcs r0,r1 ; C: b 0
      {"a taken side into a copy that does not set all four flags first makes them before it",
       {0x2101, 0x6019, 0x2805, 0xD1FB, 0x2806, 0x4148, 0xE7F8},
       {"    _psr = tr_psr_sub(_psr, _d0, _d1, _d2);\n    if (TR_RUN_GO(",
        // flags the next instruction reads keep their update
        "  tr_run_set_nzcv_sub(_r0, 0x6u, _r);\n"},
       {"_psr = tr_psr_sub(_psr, _d0, _d1, _d2); TR_RUN_OUT();"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes;
    for (uint16_t h : c.code) {
      bytes.push_back(static_cast<uint8_t>(h));
      bytes.push_back(static_cast<uint8_t>(h >> 8));
    }
    const std::string text = emit_function(bytes, kRom, true, kRoutine);
    // This marker comment divides the text into the careful routine and the fast copies. The check
    // has to be an ASSERT: with no marker the position would be npos, and substr would throw.
    const size_t at = text.find("/* fast copies of the straight runs */");
    ASSERT_NE(at, std::string::npos) << text;
    // The halves are searched apart because a fragment can be required in one and forbidden in the
    // other, as TR_FLAGS_SEEN(0x8000004u) is in the first case.
    const std::string careful = text.substr(0, at), fast = text.substr(at);
    for (const char* part : c.fast_has) EXPECT_NE(fast.find(part), std::string::npos) << part << "\n" << text;
    for (const char* part : c.fast_lacks) EXPECT_EQ(fast.find(part), std::string::npos) << part << "\n" << text;
    for (const char* part : c.careful_has) EXPECT_NE(careful.find(part), std::string::npos) << part << "\n" << text;
  }
  // Straight code, off every loop, has none.
  const std::string straight = emit_function(halfwords({0x2101, 0x3001, 0x2805, 0x4770}), kRom, true, kRoutine);
  // Three plain instructions and a bx lr run once per call, so neither a copy nor a guard may be
  // written for them.
  EXPECT_EQ(straight.find("F_0800"), std::string::npos) << straight;
  EXPECT_EQ(straight.find("TR_RUN_"), std::string::npos) << straight;
  // Nor has the overlay form.
  const std::string overlay = emit_function(halfwords({0x2101, 0x2400, 0x3001, 0x2805, 0xD1FB, 0xE7F9}), kRom, true,
                                            kOverlay);
  // This code does have loops, with branches from 0x08000008 to 0x08000002 and from 0x0800000A to
  // 0x08000000, so it is the form alone that keeps the copies out.
  EXPECT_EQ(overlay.find("TR_RUN_"), std::string::npos) << overlay;
}

TEST(ArmCodegenFunction, ModEntryTest) {
  FoundFunction fn;
  fn.entry = kRom;
  fn.mode = 1;
  fn.end = kRom + 2;
  const std::vector<uint8_t> code = halfwords({0x4770});
  std::string out;
  // The last argument is the set of functions that get the test, each keyed by its address and
  // instruction set, here Thumb.
  armv4t::emit_function_c(out, fn, code.data(), code.size(), kRom, {}, nullptr, {armv4t::finder_key(kRom, 1)});
  // The test stands before the entry hook, and a true result returns at once. Neither the hook nor
  // any instruction of the body runs in that case.
  EXPECT_NE(out.find("  if (gba_mod_function_entry(0x8000000u, 1u, &g_cpu)) return;\n  if (g_runtime_fn_entry_hook)"),
            std::string::npos)
      << out;
}

// Branch offsets count words from address + 8. The first BL holds 0x3E, so it goes to 0x3E * 4 + 8
// = 0x100 past the base; the other two are worked out the same way from 0x08000004 and 0x08000008.
TEST(ArmCodegenFunction, TextDoesNotDependOnMapOrder) {
  // bl 0x08000100 ; bl 0x08000200 ; b 0x08000300
  const std::vector<uint8_t> code = words({0xEB00003E, 0xEB00007D, 0xEA0000BC});
  RoutineNameMap forward;
  RoutineNameMap backward;
  // Both maps end up with the same 64 names, for 0x08000000 to 0x08003F00 in steps of 0x100, but
  // receive them in opposite orders. If the emitter walked the map to write anything, the two
  // texts could differ.
  for (uint32_t i = 0; i < 64; ++i) {
    const uint32_t a = kRom + 0x100 * i;
    forward[armv4t::finder_key(a, 0)] = armv4t::translated_routine_name(a, false);
    const uint32_t b = kRom + 0x100 * (63 - i);
    backward[armv4t::finder_key(b, 0)] = armv4t::translated_routine_name(b, false);
  }
  const std::string first = emit_function(code, kRom, false, kRoutine, {}, forward);
  // The full texts are compared, so the same input gives the same generated source whatever the
  // order of insertion.
  EXPECT_EQ(first, emit_function(code, kRom, false, kRoutine, {}, backward));
  EXPECT_NE(first.find("afunc_08000100();"), std::string::npos);
  EXPECT_NE(first.find("TESSARINE_TAIL_CALL(afunc_08000300);"), std::string::npos);
}

TEST(ArmCodegenNames, RoutineNamesAreIdentifiers) {
  struct Case {
    const char* name;
    bool ok;
  };
  // A name passes with letters, digits and underscores, no digit in front and no keyword. Keywords
  // of C++ are refused too, as "class" shows, and so are bytes beyond ASCII, as in the last row.
  const Case cases[] = {{"tfunc_08000100", true}, {"_start", true}, {"Main2", true},   {"", false},
                        {"2fast", false},         {"a b", false},   {"x;y", false},    {"while", false},
                        {"class", false},         {"name*/", false}, {"caf\xC3\xA9", false}};
  for (const Case& c : cases) EXPECT_EQ(armv4t::is_c_identifier(c.name), c.ok) << c.name;
  // Made-up names take t for Thumb or a for ARM and the address in eight uppercase hex digits, so
  // 0x000001C0 keeps its leading zeros. A given name replaces this only if it is an identifier;
  // "x(); evil" is dropped and the name made from the address is used.
  EXPECT_EQ(armv4t::translated_routine_name(0x08000100, true), "tfunc_08000100");
  EXPECT_EQ(armv4t::translated_routine_name(0x000001C0, false), "afunc_000001C0");
  EXPECT_EQ(armv4t::translated_routine_name(0x08000100, true, "MainLoop"), "MainLoop");
  EXPECT_EQ(armv4t::translated_routine_name(0x08000100, true, "x(); evil"), "tfunc_08000100");
}

TEST(ArmCodegenNames, AppendFormatBeyondTheBuffer) {
  std::string out = "<";
  // The formatted piece is 1500 + 2 = 1502 characters long and has to arrive uncut. The "<"
  // already in the string checks that the function appends and does not overwrite.
  const std::string long_text(1500, 'q');
  armv4t::append_format(out, "%s|%d", long_text.c_str(), 7);
  EXPECT_EQ(out, "<" + long_text + "|7");
  // A short piece after the long one goes to the end as well: 0xABC padded to eight digits makes
  // up the last eight characters.
  armv4t::append_format(out, "%08X", 0xABCu);
  EXPECT_EQ(out.substr(out.size() - 8), "00000ABC");
}

}  // namespace
