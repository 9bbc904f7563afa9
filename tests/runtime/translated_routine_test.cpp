// The inline forms that translated routines compile against, bit for bit against the runtime's own.
#include "runtime/translated_routine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "support/runtime_fixture.h"

namespace {

constexpr uint32_t kValues[] = {0u,          1u,          2u,          0x7FFFFFFFu, 0x80000000u,
                                0x80000001u, 0xFFFFFFFEu, 0xFFFFFFFFu, 0x12345678u, 0xDEADBEEFu};
constexpr uint32_t kPsrs[] = {0x0000001Fu, 0xF000001Fu, 0x6000003Fu, 0x90000010u, 0x30000013u};

// Runs `op` on a copy of each PSR and returns the resulting CPSR.
template <typename Op>
uint32_t cpsr_after(uint32_t psr, Op op) {
  g_cpu.cpsr = psr;
  op();
  return g_cpu.cpsr;
}

// The routine forms work on a routine's copy of the CPSR and write it through.
#define ROUTINE_FORM(statement) \
  [&] {                         \
    uint32_t _psr = g_cpu.cpsr; \
    statement;                  \
  }

TEST(TranslatedRoutineInline, FlagUpdatesMatchTheRuntime) {
  for (const uint32_t psr : kPsrs) {
    for (const uint32_t a : kValues) {
      for (const uint32_t b : kValues) {
        SCOPED_TRACE(testing::Message() << std::hex << "psr " << psr << " a " << a << " b " << b);
        for (const uint32_t carry : {0u, 1u}) {
          EXPECT_EQ(cpsr_after(psr, ROUTINE_FORM(arm_set_nzcv_adc(a, b, carry, a + b + carry))),
                    cpsr_after(psr, [&] { (arm_set_nzcv_adc)(a, b, carry, a + b + carry); }));
          EXPECT_EQ(cpsr_after(psr, ROUTINE_FORM(arm_set_nzcv_sbc(a, b, carry, a - b - (carry ^ 1u)))),
                    cpsr_after(psr, [&] { (arm_set_nzcv_sbc)(a, b, carry, a - b - (carry ^ 1u)); }));
          EXPECT_EQ(cpsr_after(psr, ROUTINE_FORM(arm_set_nzc_logic(a & b, carry))),
                    cpsr_after(psr, [&] { (arm_set_nzc_logic)(a & b, carry); }));
        }
        EXPECT_EQ(cpsr_after(psr, ROUTINE_FORM(arm_set_nzcv_add(a, b, a + b))),
                  cpsr_after(psr, [&] { (arm_set_nzcv_add)(a, b, a + b); }));
        EXPECT_EQ(cpsr_after(psr, ROUTINE_FORM(arm_set_nzcv_sub(a, b, a - b))),
                  cpsr_after(psr, [&] { (arm_set_nzcv_sub)(a, b, a - b); }));
        EXPECT_EQ(cpsr_after(psr, ROUTINE_FORM(arm_set_nz(a ^ b))), cpsr_after(psr, [&] { (arm_set_nz)(a ^ b); }));
      }
    }
  }
  uint32_t _psr = 0;
  EXPECT_EQ(arm_set_nzc_logic(0x1234u, 1u), 0x1234u);
  EXPECT_EQ(_psr, g_cpu.cpsr);
}

TEST(TranslatedRoutineInline, RegionWaitsAreTheRuntimeTables) {
  for (int row = 0; row < 4; ++row) {
    for (int region = 0; region < 16; ++region) {
      EXPECT_EQ(kRoutineRegionWaits[row][region], kRegionCycleTables[row][region]) << row << " " << region;
    }
  }
}

// Register-specified shifts against the ARM rules for amounts 0, 1-31, 32 and above, C in and out.
TEST(TranslatedRoutineInline, ShiftsByRegister) {
  struct Case {
    uint32_t type, value, amount, carry_in, result, carry;
  };
  const Case cases[] = {
      {0, 0x80000001u, 0x100u, 1, 0x80000001u, 1},  // amount 0 (low byte): value and C unchanged
      {0, 0x80000001u, 1, 0, 0x00000002u, 1},        {0, 0x80000001u, 31, 0, 0x80000000u, 0},
      {0, 0x00000001u, 32, 0, 0u, 1},                {0, 0xFFFFFFFFu, 33, 1, 0u, 0},
      {1, 0x80000001u, 1, 0, 0x40000000u, 1},        {1, 0x80000000u, 32, 0, 0u, 1},
      {1, 0x80000000u, 40, 1, 0u, 0},                {2, 0x80000000u, 4, 0, 0xF8000000u, 0},
      {2, 0x80000000u, 32, 0, 0xFFFFFFFFu, 1},       {2, 0x40000000u, 200, 1, 0u, 0},
      {3, 0x00000003u, 1, 0, 0x80000001u, 1},        {3, 0x80000000u, 32, 0, 0x80000000u, 1},
      {3, 0x00000001u, 33, 0, 0x80000000u, 1},       {3, 0x00000002u, 0, 0, 0x00000002u, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " value " << std::hex << c.value << " by " << c.amount);
    uint32_t carry = c.carry_in;
    EXPECT_EQ(tr_shift_by_register(c.type, c.value, c.amount, &carry), c.result);
    EXPECT_EQ(carry, c.carry);
  }
}

TEST(TranslatedRoutineInline, ConditionTestsMatchTheRuntime) {
  for (uint32_t flags = 0; flags < 16; ++flags) {
    g_cpu.cpsr = (flags << 28) | 0x1Fu;
    for (uint32_t cond = 0; cond < 16; ++cond) {
      SCOPED_TRACE(testing::Message() << "flags " << flags << " cond " << cond);
      const uint32_t _psr = g_cpu.cpsr;
      EXPECT_EQ(arm_cond_passes(cond), (arm_cond_passes)(cond));
    }
  }
  // A compare's condition from its operands, against the flags the runtime makes of them.
  for (const uint32_t a : kValues) {
    for (const uint32_t b : kValues) {
      g_cpu.cpsr = 0x1Fu;
      (arm_set_nzcv_sub)(a, b, a - b);
      for (uint32_t cond = 0; cond < 16; ++cond) {
        SCOPED_TRACE(testing::Message() << std::hex << "a " << a << " b " << b << " cond " << cond);
        EXPECT_EQ(tr_cond_sub(cond, a, b, a - b), (arm_cond_passes)(cond));
      }
    }
  }
}

TEST(TranslatedRoutineInline, MultiplyCyclesMatchTheRuntime) {
  for (const uint32_t operand :
       {0x00000000u, 0x000000FFu, 0x00000100u, 0x0000FFFFu, 0x00010000u, 0x00FFFFFFu, 0x01000000u,
        0x7FFFFFFFu, 0x80000000u, 0xFF800000u, 0xFFFF8000u, 0xFFFFFF80u, 0xFFFFFFFFu, 0x12345678u}) {
    for (const uint32_t signed_rule : {0u, 1u}) {
      for (const uint32_t extra : {0u, 1u, 2u}) {
        EXPECT_EQ(runtime_mul_cycles(operand, signed_rule, extra),
                  (runtime_mul_cycles)(operand, signed_rule, extra))
            << std::hex << operand << " signed " << signed_rule << " extra " << extra;
      }
    }
  }
}

// The routine form's loads and stores, run as an instruction body runs them: the access's cycles on _c,
// the owed cycles in _t, the limit in _lim, and the routine's other locals that its macros may read.
// R4 stands for the guest registers a routine keeps in locals, which it reads again after every call.
#define ROUTINE_LOCALS()                          \
  const uint32_t _lo = 0, _len = 0;               \
  uint32_t _psr = g_cpu.cpsr, _r4 = 0;            \
  (void)_lim, (void)_lo, (void)_len, (void)_psr
#define TR_REGS(X) X(4)
struct RoutineAccess {
  uint32_t value = 0;
  uint32_t cycles = 0;
  uint64_t owed = 0;
  uint32_t r4 = 0;  // the local as the access left it
};

RoutineAccess routine_load(uint32_t kind, uint32_t address, uint32_t pc, uint32_t thumb, uint64_t owed) {
  uint32_t _c = 0, v = 0;
  uint64_t _t = owed;
  int64_t _lim = 1000;
  ROUTINE_LOCALS();
  switch (kind) {
    case RUNTIME_LOAD_U32:
      TR_LDR(U32, v, address, pc, thumb);
      break;
    case RUNTIME_LOAD_U16:
      TR_LDR(U16, v, address, pc, thumb);
      break;
    case RUNTIME_LOAD_U8:
      TR_LDR(U8, v, address, pc, thumb);
      break;
    case RUNTIME_LOAD_S8:
      TR_LDR(S8, v, address, pc, thumb);
      break;
    default:
      TR_LDR(S16, v, address, pc, thumb);
      break;
  }
  return {v, _c, _t, _r4};
}

RoutineAccess routine_store(uint32_t width, uint32_t address, uint32_t value, uint32_t pc, uint64_t owed) {
  uint32_t _c = 0;
  uint64_t _t = owed;
  int64_t _lim = 1000;
  ROUTINE_LOCALS();
  if (width == 4) {
    TR_STR(4u, address, value, pc, 0u);
  } else if (width == 2) {
    TR_STR(2u, address, value, pc, 0u);
  } else {
    TR_STR(1u, address, value, pc, 0u);
  }
  return {0, _c, _t, _r4};
}

// LDM and STM of one register at `address`; _ap carries the instruction's state in bit 0.
RoutineAccess routine_block(bool load, uint32_t address, uint32_t value, uint32_t pc, uint32_t thumb, uint64_t owed) {
  uint32_t _c = 0, _a = address, _ap = pc | thumb, v = value;
  uint64_t _t = owed;
  int64_t _lim = 1000;
  ROUTINE_LOCALS();
  if (load) {
    TR_LDM(v, 1u);
  } else {
    TR_STM(pc, 1u, v);
  }
  EXPECT_EQ(_a, address + 4);
  return {v, _c, _t, _r4};
}

class RoutineTransfers : public test_support::RuntimeFixture {
 protected:
  void scramble_latches() {
    bus->bios_readable = true;
    bus->pc_latch = 0xDEADBEEF;
    bus->thumb_latch = 7;
  }
  void expect_latches(uint32_t pc, uint32_t thumb) {
    EXPECT_EQ(bus->bios_readable, pc < 0x4000);
    EXPECT_EQ(bus->pc_latch, pc);
    EXPECT_EQ(bus->thumb_latch, thumb);
  }
};

// The inline work-RAM path gives each load the value, cycles and latches that the entry points give it,
// and leaves the owed cycles and the clock alone; R15 and CPSR are left elsewhere to show that the latches
// come from the instruction.
TEST_F(RoutineTransfers, WorkRamLoadsMatchTheEntryPoints) {
  for (uint32_t i = 0; i < sizeof bus->ewram; ++i) bus->ewram[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  for (uint32_t i = 0; i < sizeof bus->iwram; ++i) bus->iwram[i] = static_cast<uint8_t>(i * 13 + (i >> 8));
  const uint32_t kinds[] = {RUNTIME_LOAD_U32, RUNTIME_LOAD_U16, RUNTIME_LOAD_U8, RUNTIME_LOAD_S8, RUNTIME_LOAD_S16};
  const uint32_t addresses[] = {0x02000000, 0x02000081, 0x0203FFFE, 0x0207FFFF, 0x02F41233,
                                0x03000000, 0x03000083, 0x03007FFE, 0x03FFFFFD};
  struct Instruction {
    uint32_t pc, thumb;
  };
  for (const Instruction insn : {Instruction{0x08000120, 1}, Instruction{0x00000200, 0}}) {
    for (const uint32_t kind : kinds) {
      for (const uint32_t a : addresses) {
        SCOPED_TRACE(testing::Message() << std::hex << "kind " << kind << " address " << a << " pc " << insn.pc);
        g_cpu.R[15] = insn.pc;
        g_cpu.cpsr = MODE_SYSTEM | (insn.thumb ? CPSR_T : 0u);
        const uint64_t reference = runtime_load_slow(0, a, kind, insn.pc, insn.thumb);
        g_cpu.R[15] = 0x08001000;
        g_cpu.cpsr = MODE_SYSTEM | (insn.thumb ? 0u : CPSR_T);
        scramble_latches();
        const uint64_t clock = g_runtime_cycles;
        const RoutineAccess inline_form = routine_load(kind, a, insn.pc, insn.thumb, 9);
        EXPECT_EQ(inline_form.value, static_cast<uint32_t>(reference));
        EXPECT_EQ(inline_form.cycles, static_cast<uint32_t>(reference >> 32));
        EXPECT_EQ(inline_form.owed, 9u);
        EXPECT_EQ(g_runtime_cycles, clock);
        expect_latches(insn.pc, insn.thumb);
        if (kind == RUNTIME_LOAD_U32) {
          scramble_latches();
          const RoutineAccess block = routine_block(true, a, 0, insn.pc, insn.thumb, 9);
          EXPECT_EQ(block.value, bus->read32(a & ~3u));
          EXPECT_EQ(block.cycles, runtime_mem_cycles(a, 4, 1));
          EXPECT_EQ(block.owed, 9u);
          expect_latches(insn.pc, insn.thumb);
        }
      }
    }
  }
  // The out-of-line loads themselves: rotation of a misaligned word or halfword, sign extension.
  bus->write32(0x02000010, 0x8899AABB);
  struct Case {
    uint32_t kind, address, value;
  };
  const Case cases[] = {{RUNTIME_LOAD_U32, 0x02000011, 0xBB8899AA}, {RUNTIME_LOAD_U16, 0x02000013, 0x99000088},
                        {RUNTIME_LOAD_S8, 0x02000011, 0xFFFFFFAA},  {RUNTIME_LOAD_S16, 0x02000012, 0xFFFF8899},
                        {RUNTIME_LOAD_S16, 0x02000013, 0xFFFFFF88}, {RUNTIME_LOAD_U8, 0x02000012, 0x99}};
  for (const Case c : cases) {
    EXPECT_EQ(static_cast<uint32_t>(runtime_load_slow(0, c.address, c.kind, 0x08000000, 0)), c.value)
        << std::hex << c.kind << " " << c.address;
  }
}

TEST_F(RoutineTransfers, WorkRamStoresMatchTheEntryPoints) {
  auto reference = std::make_unique<gba::GbaBus>();
  uint32_t value = 0x89ABCDEF;
  for (const uint32_t a : {0x02000000u, 0x02000013u, 0x0203FFFEu, 0x02F41233u, 0x03000001u, 0x03007FFFu}) {
    for (const uint32_t width : {4u, 2u, 1u}) {
      SCOPED_TRACE(testing::Message() << std::hex << "address " << a << " width " << width);
      const uint64_t events = g_runtime_event_count, clock = g_runtime_cycles;
      const RoutineAccess routine = routine_store(width, a, value, 0x08000200, 5);
      const uint32_t aligned = a & ~(width - 1);
      if (width == 4) reference->write32(aligned, value);
      if (width == 2) reference->write16(aligned, static_cast<uint16_t>(value));
      if (width == 1) reference->write8(aligned, static_cast<uint8_t>(value));
      EXPECT_EQ(routine.cycles, runtime_mem_cycles(a, width, 0));
      EXPECT_EQ(routine.owed, 5u);
      EXPECT_EQ(g_runtime_cycles, clock);
      EXPECT_EQ(g_runtime_event_count, events + 1);
      const RoutineAccess block = routine_block(false, a & ~3u, value ^ 0x5A5A5A5A, 0x08000200, 0, 5);
      reference->write32(a & ~3u, value ^ 0x5A5A5A5A);
      EXPECT_EQ(block.cycles, runtime_mem_cycles(a, 4, 1));
      EXPECT_EQ(g_runtime_event_count, events + 2);
      value = value * 1103515245u + 12345u;
    }
  }
  EXPECT_EQ(std::memcmp(reference->ewram, bus->ewram, sizeof bus->ewram), 0);
  EXPECT_EQ(std::memcmp(reference->iwram, bus->iwram, sizeof bus->iwram), 0);
}

// What a read hook or write observer sees of the clock when it is called.
uint64_t g_clock_seen = 0;
uint32_t g_pc_seen = 0;
uint32_t note_clock_on_read(uint32_t pc, uint32_t, uint32_t, uint32_t, uint32_t*) {
  g_clock_seen = g_runtime_cycles;
  g_pc_seen = pc;
  return 0;
}
struct NoteClockOnWrite : gba::BusWriteObserver {
  uint8_t on_write(uint8_t, uint64_t, uint32_t, uint8_t, uint32_t, uint32_t) override {
    g_clock_seen = g_runtime_cycles;
    return 0;
  }
  void on_io_read(uint32_t) override {}
};

// An access that anything may watch (a read hook, a write observer, the store trace, a register outside the
// work RAMs) finds R15 at its instruction and the owed cycles on the clock, and the routine owes nothing
// after it.
TEST_F(RoutineTransfers, WatchedAccessesSeeTheOwedCyclesOnTheClock) {
  g_runtime_bus_read_hook = note_clock_on_read;
  g_cpu.R[15] = 0x08009000;
  uint64_t before = g_runtime_cycles;
  EXPECT_EQ(routine_load(RUNTIME_LOAD_U32, 0x02000000, 0x08000100, 1, 7).owed, 0u);
  EXPECT_EQ(g_clock_seen, before + 7);
  EXPECT_EQ(g_pc_seen, 0x08000100u);
  g_cpu.R[15] = 0x08009000;
  before = g_runtime_cycles;
  EXPECT_EQ(routine_block(true, 0x03000000, 0, 0x08000108, 1, 4).owed, 0u);
  EXPECT_EQ(g_clock_seen, before + 4);
  EXPECT_EQ(g_pc_seen, 0x08000108u);
  g_runtime_bus_read_hook = nullptr;

  NoteClockOnWrite observer;
  bus->write_observer = &observer;
  before = g_runtime_cycles;
  EXPECT_EQ(routine_store(2, 0x02000000, 1, 0x08000100, 3).owed, 0u);
  EXPECT_EQ(g_clock_seen, before + 3);
  before = g_runtime_cycles;
  EXPECT_EQ(routine_block(false, 0x02000000, 1, 0x08000100, 0, 6).owed, 0u);
  EXPECT_EQ(g_clock_seen, before + 6);
  bus->write_observer = nullptr;

  runtime_trace_init();
  g_runtime_trace_switch = 1;
  before = g_runtime_cycles;
  EXPECT_EQ(routine_store(4, 0x03000010, 0xCAFE, 0x08000104, 2).owed, 0u);
  RuntimeTraceEntry event{};
  ASSERT_EQ(runtime_trace_tail(&event, 1), 1u);
  g_runtime_trace_switch = 0;
  EXPECT_EQ(event.kind, static_cast<uint32_t>(RUNTIME_TRACE_MEM_WRITE));
  EXPECT_EQ(event.cycles, before + 2);
  EXPECT_EQ(event.pc, 0x08000104u);
  EXPECT_EQ(bus->read32(0x03000010), 0xCAFEu);

  before = g_runtime_cycles;
  g_cpu.R[15] = 0x08009000;
  const RoutineAccess rom = routine_load(RUNTIME_LOAD_U16, 0x08000000, 0x08000100, 1, 8);
  EXPECT_EQ(bus->pc_latch, 0x08000100u);
  EXPECT_EQ(rom.owed, 0u);
  EXPECT_EQ(rom.cycles, runtime_mem_cycles(0x08000000, 2, 0));
  EXPECT_EQ(g_runtime_cycles, before + 8);
}

// A routine keeps guest registers in locals that no call may outlive: every slow path (a watched or
// out-of-line access, the frame's yield test, the tick) reads them again from g_cpu, which something
// there (an interrupt handler run by the tick, a hook) may have changed. The inline accesses leave them.
uint32_t routine_frame_r4(bool tick) {
  uint32_t _c = 1;
  uint64_t _t = 0;
  int64_t _lim = 0;
  ROUTINE_LOCALS();
  [&] {
    if (tick) {
      TR_NEXT(0x08000102u);
    } else {
      TR_INSN(0x08000100u);
    }
  }();
  return _r4;
}

TEST_F(RoutineTransfers, SlowPathsReadTheRegisterLocalsAgain) {
  g_cpu.R[4] = 0x4444;
  EXPECT_EQ(routine_load(RUNTIME_LOAD_U32, 0x02000000, 0x08000100, 1, 0).r4, 0u);
  EXPECT_EQ(routine_store(4, 0x02000000, 1, 0x08000100, 0).r4, 0u);
  EXPECT_EQ(routine_block(true, 0x03000000, 0, 0x08000100, 1, 0).r4, 0u);
  EXPECT_EQ(routine_block(false, 0x03000000, 0, 0x08000100, 1, 0).r4, 0u);

  g_cpu.R[4] = 0x1001;
  EXPECT_EQ(routine_load(RUNTIME_LOAD_U16, 0x08000000, 0x08000100, 1, 0).r4, 0x1001u) << "a cartridge load";
  g_cpu.R[4] = 0x1002;
  EXPECT_EQ(routine_store(2, 0x05000000, 1, 0x08000100, 0).r4, 0x1002u) << "a palette store";
  g_cpu.R[4] = 0x1003;
  EXPECT_EQ(routine_block(true, 0x08000000, 0, 0x08000100, 1, 0).r4, 0x1003u) << "a block load from the cartridge";
  g_cpu.R[4] = 0x1004;
  EXPECT_EQ(routine_block(false, 0x06000000, 0, 0x08000100, 1, 0).r4, 0x1004u) << "a block store to VRAM";
  g_runtime_bus_read_hook = note_clock_on_read;
  g_cpu.R[4] = 0x1005;
  EXPECT_EQ(routine_load(RUNTIME_LOAD_U32, 0x02000000, 0x08000100, 1, 0).r4, 0x1005u) << "a watched load";
  g_runtime_bus_read_hook = nullptr;
  g_cpu.R[4] = 0x1006;
  EXPECT_EQ(routine_frame_r4(true), 0x1006u) << "the tick";
  g_cpu.R[4] = 0x1007;
  g_runtime_break_pc = 0;
  EXPECT_EQ(routine_frame_r4(false), 0x1007u) << "the yield test of a frame that goes on";
}

// A jump between the BIOS and the cartridge that reads nothing on the way: both ways into a routine, the
// cached inline one and the entry point, open the BIOS to code in it and shut it to code outside, whatever
// the last load left.
gba::GbaBus* s_gate_bus = nullptr;
bool s_gate_at_entry = false;
void note_gate() { s_gate_at_entry = s_gate_bus->bios_readable; }
const DispatchEntry kGateRom[] = {{0x08000000u, 0, 0, 0, note_gate}};
const DispatchEntry kGateBios[] = {{0x00000100u, 0, 0, 0, note_gate}};

TEST_F(RoutineTransfers, DispatchSetsTheBiosGateFromItsTarget) {
  s_gate_bus = bus.get();
  runtime_set_dispatch_tables(kGateRom, 1, kGateBios, 1);
  g_cpu.cpsr = 0x1F;
  // The entry point first, which fills the cache that the inline form then hits.
  for (const bool inline_form : {false, true}) {
    for (const uint32_t target : {0x08000000u, 0x00000100u}) {
      SCOPED_TRACE(testing::Message() << (inline_form ? "inline " : "entry point ") << std::hex << target);
      bus->bios_readable = target >= 0x4000;
      s_gate_at_entry = !(target < 0x4000);
      if (inline_form) {
        runtime_dispatch(target);
      } else {
        (runtime_dispatch)(target);
      }
      EXPECT_EQ(s_gate_at_entry, target < 0x4000);
    }
  }
  runtime_use_linked_dispatch_tables();
}

}  // namespace

// Flags that a later instruction sets again are computed when a tick up to that instruction may take its
// slow path, which the owed cycles, this instruction's and those of the register work in between tell.
TEST(TranslatedRoutineInline, FlagsAreSeenWhenATickUpToTheirSetterMayStop) {
  struct Case {
    uint64_t owed;
    uint32_t cycles, between;
    int64_t limit;
    uint32_t next;
    bool seen;
  };
  const Case cases[] = {
      {0, 1, 0, 5, 0x08000002u, false}, {3, 1, 0, 5, 0x08000002u, false}, {4, 1, 0, 5, 0x08000002u, true},
      {1, 1, 2, 5, 0x08000002u, false}, {2, 1, 2, 5, 0x08000002u, true},  {0, 1, 9, 5, 0x08000002u, true},
      {0, 1, 0, 0, 0x08000002u, true},  {0, 1, 2, 100, 0x00000102u, true},  // a limit of 0; the BIOS
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "owed " << c.owed << " cycles " << c.cycles << " between " << c.between
                                    << " limit " << c.limit);
    const uint64_t _t = c.owed;
    const uint32_t _c = c.cycles;
    const int64_t _lim = c.limit;
    EXPECT_EQ(TR_FLAGS_SEEN_BY(c.next, c.between) != 0, c.seen);
    if (c.between == 0) {
      EXPECT_EQ(TR_FLAGS_SEEN(c.next) != 0, c.seen);
    }
  }
}
