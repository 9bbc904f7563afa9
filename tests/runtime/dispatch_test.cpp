#include "runtime/dispatch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "heal/heal.h"
#include "runtime/cpu_state.h"
#include "runtime/test_tables.h"
#include "runtime/trace.h"

namespace {

using namespace test_support;
using tessarine::clear_healed_functions;
using tessarine::healed_call_count;
using tessarine::register_healed_function;

constexpr uint32_t kArmCpsr = 0x0000001F;
constexpr uint32_t kThumbCpsr = 0x0000003F;

class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(&g_cpu, 0, sizeof g_cpu);
    g_runtime_resume_pc = 0;
    g_runtime_interpret_pred = nullptr;
    g_runtime_ram_dispatch_hook = nullptr;
    runtime_call_stack_reset();
    runtime_call_stack_set_floor(0);
    runtime_trace_init();
    g_runtime_trace_switch = 0;
    clear_healed_functions();
  }
  void TearDown() override {
    g_runtime_interpret_pred = nullptr;
    g_runtime_ram_dispatch_hook = nullptr;
    g_runtime_trace_switch = 0;
    runtime_call_stack_set_floor(0);
    runtime_call_stack_reset();
    clear_healed_functions();
  }

  static std::vector<RuntimeTraceEntry> trace() {
    std::vector<RuntimeTraceEntry> out(RUNTIME_TRACE_RING_SIZE);
    out.resize(runtime_trace_tail(out.data(), RUNTIME_TRACE_RING_SIZE));
    return out;
  }
};

TEST_F(DispatchTest, ReachesTheRoutineHoldingTheAddress) {
  struct Case {
    const char* name;
    uint32_t cpsr, target;
    uint32_t routine_tag, resume;
  };
  const Case cases[] = {
      {"BIOS ARM entry shared with a Thumb routine", kArmCpsr, kBiosDualEntry, kBiosDualEntry, 0},
      {"BIOS Thumb entry shared with an ARM routine", kThumbCpsr, kBiosDualEntry, kBiosDualEntry | 1, 0},
      {"BIOS ARM interior", kArmCpsr, kBiosDualArmInterior, kBiosDualEntry, kBiosDualArmInterior},
      {"BIOS outer entry", kArmCpsr, kBiosOuterEntry, kBiosOuterEntry, 0},
      {"BIOS outer interior", kArmCpsr, kBiosOuterInterior, kBiosOuterEntry, kBiosOuterInterior},
      {"entry wins over another routine's interior row", kArmCpsr, kBiosInnerEntry, kBiosInnerEntry, 0},
      {"cartridge ARM entry", kArmCpsr, kRomArmEntry, kRomArmEntry, 0},
      {"target bit 0 does not pick Thumb", kArmCpsr, kRomArmEntry | 1, kRomArmEntry, 0},
      {"cartridge ARM interior", kArmCpsr, kRomArmInterior, kRomArmEntry, kRomArmInterior},
      {"cartridge Thumb entry", kThumbCpsr, kRomThumbEntry, kRomThumbEntry | 1, 0},
      {"cartridge Thumb interior, bit 0 set", kThumbCpsr, kRomThumbInterior | 1, kRomThumbEntry | 1,
       kRomThumbInterior},
      {"cartridge Thumb last row", kThumbCpsr, kRomThumbLast, kRomThumbEntry | 1, kRomThumbLast},
  };
  // Twice: the second pass is served from the cache.
  for (int pass = 0; pass < 2; ++pass) {
    for (const Case& c : cases) {
      std::memset(&g_cpu, 0, sizeof g_cpu);
      g_cpu.cpsr = c.cpsr;
      g_runtime_resume_pc = 0xBAD;
      runtime_dispatch(c.target);
      EXPECT_EQ(g_cpu.R[0], c.routine_tag) << c.name << " pass " << pass;
      EXPECT_EQ(g_cpu.R[1], c.resume) << c.name << " pass " << pass;
      EXPECT_EQ(g_cpu.R[2], 1u) << c.name << ": routine called once";
      EXPECT_EQ(g_runtime_resume_pc, 0u) << c.name;
      EXPECT_EQ(g_cpu.cpsr, c.cpsr) << c.name << ": dispatch does not change the instruction set";
    }
  }
}

TEST_F(DispatchTest, BothRowsOfADualAddressStayCached) {
  const DispatchEntry* arm = dispatch_lookup(kBiosDispatchTable, kBiosDispatchTableCount, kBiosDualEntry, 0);
  const DispatchEntry* thumb =
      dispatch_lookup(kBiosDispatchTable, kBiosDispatchTableCount, kBiosDualEntry, 1);
  ASSERT_NE(arm, nullptr);
  ASSERT_NE(thumb, nullptr);
  EXPECT_EQ(arm->thumb, 0);
  EXPECT_EQ(thumb->thumb, 1);
  const uint32_t arm_slot = dispatch_cache_slot(kBiosDualEntry, 0);
  const uint32_t thumb_slot = dispatch_cache_slot(kBiosDualEntry, 1);
  EXPECT_NE(arm_slot, thumb_slot);
  EXPECT_EQ(g_dispatch_cache[arm_slot].row, arm);
  EXPECT_EQ(g_dispatch_cache[thumb_slot].row, thumb);
  EXPECT_EQ(dispatch_lookup(kBiosDispatchTable, kBiosDispatchTableCount, kBiosDualEntry, 0), arm);
}

TEST_F(DispatchTest, TablesSharingASlotReplaceEachOther) {
  const uint32_t slot = dispatch_cache_slot(kRomThumbEntry, 1);
  ASSERT_EQ(slot, dispatch_cache_slot(kBiosDualEntry, 1)) << "the test tables are built for this collision";

  for (int round = 0; round < 2; ++round) {
    const DispatchEntry* rom = dispatch_lookup(kRomDispatchTable, kRomDispatchTableCount, kRomThumbEntry, 1);
    ASSERT_NE(rom, nullptr);
    EXPECT_EQ(rom, &kRomDispatchTable[2]);
    EXPECT_EQ(g_dispatch_cache[slot].table, kRomDispatchTable);

    const DispatchEntry* bios =
        dispatch_lookup(kBiosDispatchTable, kBiosDispatchTableCount, kBiosDualEntry, 1);
    ASSERT_NE(bios, nullptr);
    EXPECT_EQ(bios, &kBiosDispatchTable[3]);
    EXPECT_EQ(g_dispatch_cache[slot].table, kBiosDispatchTable);
    EXPECT_EQ(g_dispatch_cache[slot].row, bios);
  }

  // A cached row of one table never answers a lookup in the other, even for the same address.
  g_dispatch_cache[slot] = {kBiosDispatchTable, &kBiosDispatchTable[3]};
  EXPECT_EQ(dispatch_lookup(kRomDispatchTable, kRomDispatchTableCount, kBiosDualEntry, 1), nullptr);
}

TEST_F(DispatchTest, LookupFindsTheFirstRowOfAddressAndState) {
  static void (*const r)() = [] {};
  const DispatchEntry table[] = {
      {0x10, 0, 0, 0, r}, {0x12, 1, 0, 0, r}, {0x20, 0, 0, 0, r}, {0x20, 0, 1, 0, r},
      {0x20, 1, 1, 0, r}, {0x20, 1, 0, 0, r}, {0x30, 0, 1, 0, r},
  };
  const uint32_t count = sizeof table / sizeof table[0];
  struct Case {
    uint32_t address, thumb;
    int row;  // -1: none
  };
  const Case cases[] = {
      {0x10, 0, 0}, {0x10, 1, -1}, {0x12, 1, 1},  {0x12, 0, -1}, {0x14, 0, -1}, {0x20, 0, 2},
      {0x20, 1, 4}, {0x30, 0, 6},  {0x00, 0, -1}, {0x40, 0, -1}, {0x11, 0, -1}, {0x13, 1, -1},
  };
  for (int pass = 0; pass < 2; ++pass) {
    for (const Case& c : cases) {
      const DispatchEntry* found = dispatch_lookup(table, count, c.address, c.thumb);
      const DispatchEntry* want = c.row < 0 ? nullptr : &table[c.row];
      EXPECT_EQ(found, want) << "address 0x" << std::hex << c.address << " thumb " << c.thumb;
    }
  }
  EXPECT_EQ(dispatch_lookup(table, 0, 0x10, 0), nullptr);

  // A miss leaves its slot as it was.
  const uint32_t slot = dispatch_cache_slot(0x14, 0);
  const DispatchCacheSlot sentinel{kRomDispatchTable, &kRomDispatchTable[0]};
  g_dispatch_cache[slot] = sentinel;
  EXPECT_EQ(dispatch_lookup(table, count, 0x14, 0), nullptr);
  EXPECT_EQ(g_dispatch_cache[slot].table, sentinel.table);
  EXPECT_EQ(g_dispatch_cache[slot].row, sentinel.row);
}

TEST_F(DispatchTest, BisectionFindsEveryRowOfALargeTable) {
  static void (*const r)() = [] {};
  std::vector<DispatchEntry> table;
  for (uint32_t i = 0; i < 20000; ++i) {
    const uint32_t thumb = (i % 3) != 0;
    table.push_back({0x08000000u + i * 4, static_cast<uint8_t>(thumb), 0, 0, r});
  }
  const uint32_t count = static_cast<uint32_t>(table.size());
  for (uint32_t i = 0; i < count; ++i) {
    const DispatchEntry& row = table[i];
    ASSERT_EQ(dispatch_lookup(table.data(), count, row.address, row.thumb), &row) << i;
    ASSERT_EQ(dispatch_lookup(table.data(), count, row.address, row.thumb ^ 1u), nullptr) << i;
    ASSERT_EQ(dispatch_lookup(table.data(), count, row.address + 2, row.thumb), nullptr) << i;
  }
}

TEST_F(DispatchTest, ExchangeTakesTheInstructionSetFromBit0) {
  g_runtime_trace_switch = 1;
  g_cpu.cpsr = kArmCpsr | CPSR_N;
  runtime_dispatch_exchange(kRomThumbEntry | 1);
  EXPECT_EQ(g_cpu.cpsr, kThumbCpsr | CPSR_N);
  EXPECT_EQ(g_cpu.R[0], kRomThumbEntry | 1);

  runtime_dispatch_exchange(kRomArmEntry);
  EXPECT_EQ(g_cpu.cpsr, kArmCpsr | CPSR_N);
  EXPECT_EQ(g_cpu.R[0], kRomArmEntry);

  const auto events = trace();
  ASSERT_EQ(events.size(), 4u);
  const struct {
    uint32_t kind, pc, address;
  } expected[] = {
      {RUNTIME_TRACE_EXCHANGE, kRomThumbEntry, kRomThumbEntry | 1},
      {RUNTIME_TRACE_DISPATCH, kRomThumbEntry, kRomThumbEntry | 1},
      {RUNTIME_TRACE_EXCHANGE, kRomArmEntry, kRomArmEntry},
      {RUNTIME_TRACE_DISPATCH, kRomArmEntry, kRomArmEntry},
  };
  for (size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].kind, expected[i].kind) << i;
    EXPECT_EQ(events[i].pc, expected[i].pc) << i;
    EXPECT_EQ(events[i].address, expected[i].address) << i;
    EXPECT_EQ(events[i].value, 0u) << i;
    EXPECT_EQ(events[i].aux, 0u) << i;
  }
  EXPECT_EQ(events[1].cpsr, kThumbCpsr | CPSR_N) << "the dispatch event sees the new state";
}

TEST_F(DispatchTest, HasNativeCodeAsksTheTableDispatchWouldSearch) {
  struct Case {
    uint32_t address, thumb, expected;
  };
  const Case cases[] = {
      {kBiosDualEntry, 0, 1},  {kBiosDualEntry, 1, 1},  {kBiosDualArmInterior, 1, 0},
      {kBiosInnerEntry, 0, 1}, {kBiosInnerEntry, 1, 0}, {kRomArmEntry | 1, 0, 1},
      {kRomThumbLast, 1, 1},   {kRomThumbLast, 0, 0},   {kRomThumbLast + 2, 1, 0},
      {0x08000002, 0, 0},      {0x02000000, 0, 0},      {kBiosDualEntry + 0x08000000, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(has_native_code(c.address, c.thumb), c.expected)
        << "address 0x" << std::hex << c.address << " thumb " << c.thumb;
  }
}

struct HookCall {
  int calls = 0;
  uint32_t address = 0, thumb = 0;
  uint32_t answer = 1;
};
HookCall g_hook;

uint32_t record_hook(uint32_t address, uint32_t thumb) {
  ++g_hook.calls;
  g_hook.address = address;
  g_hook.thumb = thumb;
  return g_hook.answer;
}

void healed_routine() {
  g_cpu.R[0] = 0x4EA1ED;
}

TEST_F(DispatchTest, RamHookTakesOnlyWorkAndIoRamTargets) {
  g_runtime_ram_dispatch_hook = record_hook;
  g_cpu.cpsr = kThumbCpsr;
  struct Case {
    uint32_t target;
    bool consulted;
  };
  const Case cases[] = {{0x02000001, true},  {0x03007FF0, true},  {0x03FFFFFF, true},
                        {0x01FFFFFE, false}, {0x04000000, false}, {kRomThumbEntry, false}};
  for (const Case& c : cases) {
    g_hook = {};
    register_healed_function(c.target & ~1u, true, healed_routine);
    runtime_dispatch(c.target);
    EXPECT_EQ(g_hook.calls, c.consulted ? 1 : 0) << std::hex << c.target;
    if (c.consulted) {
      EXPECT_EQ(g_hook.address, c.target & ~1u);
      EXPECT_EQ(g_hook.thumb, 1u);
    }
  }

  // A hook that declines leaves the address to the miss path.
  g_hook = {};
  g_hook.answer = 0;
  g_cpu.R[0] = 0;
  register_healed_function(0x02000100, true, healed_routine);
  runtime_dispatch(0x02000100);
  EXPECT_EQ(g_hook.calls, 1);
  EXPECT_EQ(g_cpu.R[0], 0x4EA1EDu);
}

TEST_F(DispatchTest, InterpretPredicateThatDeclinesLeavesNativeDispatch) {
  g_hook = {};
  g_hook.answer = 0;
  g_runtime_interpret_pred = record_hook;
  g_cpu.cpsr = kThumbCpsr;
  runtime_dispatch(kRomThumbInterior | 1);
  EXPECT_EQ(g_hook.calls, 1);
  EXPECT_EQ(g_hook.address, kRomThumbInterior);
  EXPECT_EQ(g_hook.thumb, 1u);
  EXPECT_EQ(g_cpu.R[0], kRomThumbEntry | 1);
}

TEST_F(DispatchTest, InterpretPredicateSendsTheAddressToTheBridge) {
  g_hook = {};
  g_runtime_interpret_pred = record_hook;
  // No bus is attached in this test, so the bridge stops the process and names the address.
  EXPECT_DEATH(runtime_dispatch(kRomArmEntry), "bridge interpret for pc=0x08000000");
}

TEST_F(DispatchTest, MissRunsAHealedFunctionOfTheSameState) {
  g_cpu.cpsr = kThumbCpsr;
  register_healed_function(0x08000200, true, healed_routine);
  runtime_dispatch(0x08000201);
  EXPECT_EQ(g_cpu.R[0], 0x4EA1EDu);
  EXPECT_EQ(healed_call_count(0x08000200, true), 1u);

  // A hit never consults the healed functions.
  register_healed_function(kRomArmEntry, false, healed_routine);
  g_cpu.cpsr = kArmCpsr;
  runtime_dispatch(kRomArmEntry);
  EXPECT_EQ(g_cpu.R[0], kRomArmEntry);
  EXPECT_EQ(healed_call_count(kRomArmEntry, false), 0u);
}

TEST_F(DispatchTest, MissWithoutHealedFunctionGoesToTheMissPath) {
  register_healed_function(0x08000200, true, healed_routine);  // Thumb only
  g_cpu.cpsr = kArmCpsr;
  EXPECT_DEATH(runtime_dispatch(0x08000200), "bridge interpret for pc=0x08000200");
  g_cpu.cpsr = kThumbCpsr;
  EXPECT_DEATH(runtime_dispatch(kBiosDualArmInterior), "bridge interpret for pc=0x00000104");
}

TEST_F(DispatchTest, DispatchRecordsItsTarget) {
  g_runtime_trace_switch = 1;
  g_cpu.cpsr = kArmCpsr;
  runtime_dispatch(kRomArmInterior | 1);
  const auto events = trace();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, uint32_t{RUNTIME_TRACE_DISPATCH});
  EXPECT_EQ(events[0].pc, kRomArmInterior);
  EXPECT_EQ(events[0].address, kRomArmInterior | 1);
}

// ---- Call-return stack ----

class CallReturnStackTest : public DispatchTest {
 protected:
  static void push_all(std::initializer_list<uint32_t> addresses) {
    for (uint32_t a : addresses) runtime_call_push_return(a);
  }
  static std::vector<uint32_t> stack() {
    const uint32_t* items = runtime_call_stack_items();
    return {items, items + runtime_call_stack_depth()};
  }
};

TEST_F(CallReturnStackTest, PushesDropTheThumbBitAndReturnsPopToTheMatch) {
  push_all({0x08000101, 0x08000204, 0x08000301});
  EXPECT_EQ(stack(), (std::vector<uint32_t>{0x08000100, 0x08000204, 0x08000300}));

  EXPECT_EQ(runtime_call_should_return(0x08000301), 1u);
  EXPECT_EQ(stack(), (std::vector<uint32_t>{0x08000100, 0x08000204}));

  push_all({0x08000400});
  // A deeper match drops it and everything above.
  EXPECT_EQ(runtime_call_should_return(0x08000101), 1u);
  EXPECT_TRUE(stack().empty());
  EXPECT_EQ(runtime_call_should_return(0x08000101), 0u);
}

TEST_F(CallReturnStackTest, FloorHidesTheInterruptedCodesEntries) {
  push_all({0x100, 0x200, 0x300, 0x400, 0x500});
  runtime_call_stack_set_floor(3);
  EXPECT_EQ(runtime_call_should_return(0x300), 0u);
  EXPECT_EQ(runtime_call_stack_depth(), 5u);
  EXPECT_EQ(runtime_call_should_return(0x400), 1u);
  EXPECT_EQ(runtime_call_stack_depth(), 3u);

  // At the floor nothing can be cancelled either.
  runtime_call_cancel_return(0x300);
  EXPECT_EQ(runtime_call_stack_depth(), 3u);
  EXPECT_EQ(runtime_call_stack_floor(), 3u);
}

TEST_F(CallReturnStackTest, CancelRemovesOnlyTheTopEntry) {
  push_all({0x100, 0x200});
  runtime_call_cancel_return(0x100);
  EXPECT_EQ(stack(), (std::vector<uint32_t>{0x100, 0x200}));
  runtime_call_cancel_return(0x201);
  EXPECT_EQ(stack(), (std::vector<uint32_t>{0x100}));
  runtime_call_cancel_return(0x101);
  runtime_call_cancel_return(0x101);  // empty: nothing to cancel
  EXPECT_TRUE(stack().empty());
}

TEST_F(CallReturnStackTest, OperationsAreTraced) {
  g_runtime_trace_switch = 1;
  push_all({0x08000101, 0x08000200});
  runtime_call_should_return(0x08000300);  // no entry
  runtime_call_should_return(0x08000200);  // the top entry
  runtime_call_push_return(0x08000400);
  runtime_call_cancel_return(0x08000400);
  runtime_call_push_return(0x08000500);
  runtime_call_should_return(0x08000101);  // a deeper entry
  runtime_call_should_return(0x08000600);  // empty stack

  const struct {
    uint32_t pc, address, value, aux;
  } expected[] = {
      {0x08000100, 0x08000100, 1, 1}, {0x08000200, 0x08000200, 2, 1}, {0x08000300, 0x08000200, 2, 3},
      {0x08000200, 0x08000200, 2, 2}, {0x08000400, 0x08000400, 2, 1}, {0x08000400, 0x08000400, 2, 4},
      {0x08000500, 0x08000500, 2, 1}, {0x08000100, 0x08000100, 2, 5}, {0x08000600, 0xFFFFFFFF, 0, 3},
  };
  const auto events = trace();
  ASSERT_EQ(events.size(), std::size(expected));
  for (size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].kind, uint32_t{RUNTIME_TRACE_CALL}) << i;
    EXPECT_EQ(events[i].pc, expected[i].pc) << i;
    EXPECT_EQ(events[i].address, expected[i].address) << i;
    EXPECT_EQ(events[i].value, expected[i].value) << i;
    EXPECT_EQ(events[i].aux, expected[i].aux) << i;
  }
}

TEST_F(CallReturnStackTest, RestoreKeepsAtMostTheCapacity) {
  std::vector<uint32_t> saved(2000);
  for (uint32_t i = 0; i < saved.size(); ++i) saved[i] = 0x08000000 + i * 4;
  runtime_call_stack_set_floor(7);
  runtime_call_stack_restore(saved.data(), static_cast<uint32_t>(saved.size()));
  EXPECT_EQ(runtime_call_stack_depth(), 1024u);
  EXPECT_EQ(stack(), std::vector<uint32_t>(saved.begin(), saved.begin() + 1024));
  EXPECT_EQ(runtime_call_stack_floor(), 7u);

  runtime_call_stack_restore(saved.data() + 5, 3);
  EXPECT_EQ(stack(), (std::vector<uint32_t>{0x08000014, 0x08000018, 0x0800001C}));

  int base = 0;
  runtime_call_stack_init(&base);
  EXPECT_EQ(runtime_call_stack_depth(), 0u);
}

TEST_F(CallReturnStackTest, TheThousandTwentyFifthPushIsFatal) {
  for (uint32_t i = 0; i < CALL_RETURN_STACK_CAPACITY; ++i) runtime_call_push_return(0x08000000 + i * 2);
  EXPECT_EQ(runtime_call_stack_depth(), 1024u);
  EXPECT_DEATH(runtime_call_push_return(0x08001235),
               "runtime_arm: generated call-return stack overflow at return_pc=0x08001234\n"
               "runtime_trace: last 0 event\\(s\\)");
}

}  // namespace
