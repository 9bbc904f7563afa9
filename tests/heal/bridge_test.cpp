#include "heal/bridge.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "armv4t/decoder.h"
#include "armv4t/interpreter.h"
#include "gba/bus.h"
#include "gba/ppu.h"
#include "heal/miss_log.h"
#include "runtime/clock.h"
#include "runtime/cycle_tables.h"
#include "runtime/dispatch.h"
#include "runtime/attention.h"
#include "runtime/irq.h"
#include "runtime/memory.h"
#include "runtime/yield.h"
#include "support/flat_bus.h"
#include "support/temp_folder.h"
#include "support/xorshift.h"

namespace {

using namespace tessarine;

constexpr uint32_t kCode = 0x03000100;  // IWRAM
constexpr uint32_t kReturn = 0x03000800;

// A machine attached to the runtime, with guest code placed in IWRAM.
class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bus = std::make_unique<gba::GbaBus>();
    ppu = std::make_unique<gba::GbaPpu>();
    bus->io.ppu = ppu.get();
    attach_runtime(bus.get());
    attach_ppu(ppu.get());
    std::memset(&g_cpu, 0, sizeof(g_cpu));
    g_cpu.cpsr = MODE_SYSTEM;
    g_cpu.R[13] = 0x03007F00;
    runtime_call_stack_init(nullptr);
    g_runtime_irq_depth = 0;
    g_runtime_break_pc = 0;
    g_runtime_swi_hook = nullptr;
    g_force_interp = 0;
    g_force_interp_routine_timing = nullptr;
  }

  void TearDown() override {
    runtime_call_stack_reset();
    attach_runtime(nullptr);
    attach_ppu(nullptr);
  }

  void put16(uint32_t address, std::initializer_list<uint16_t> code) {
    for (uint16_t h : code) {
      bus->write16(address, h);
      address += 2;
    }
  }

  void put32(uint32_t address, std::initializer_list<uint32_t> code) {
    for (uint32_t w : code) {
      bus->write32(address, w);
      address += 4;
    }
  }

  void enter_thumb() { g_cpu.cpsr |= CPSR_T; }

  std::unique_ptr<gba::GbaBus> bus;
  std::unique_ptr<gba::GbaPpu> ppu;
};

// A machine with nothing for the tick and the yield test to attend to, as a running game mostly is (this
// process runs with the hang watchdog's gate set), so the bridge takes its common path between instructions.
class QuietMachine {
 public:
  QuietMachine() : gate_(g_runtime_yield_gate) {
    g_runtime_yield_gate &= ~static_cast<uint32_t>(YIELD_GATE_WATCHDOG);
    runtime_tick(1);  // the first tick finds that no cycle probe is armed
    runtime_refresh_attention();
    EXPECT_EQ(g_runtime_attention, 0u);
  }
  ~QuietMachine() {
    g_runtime_yield_gate = gate_;
    runtime_refresh_attention();
  }

 private:
  uint32_t gate_;
};

TEST_F(BridgeTest, TopLevelBridgeStopsAtLinkRegister) {
  put16(kCode, {0x2001, 0x4770});  // movs r0,#1; bx lr
  enter_thumb();
  g_cpu.R[14] = kReturn | 1;
  EXPECT_EQ(bridge_interpret(kCode, true, 0, 0), 1u);
  EXPECT_EQ(g_cpu.R[0], 1u);
  EXPECT_EQ(g_cpu.R[15], kReturn);
  EXPECT_EQ(runtime_call_stack_depth(), 0u);
}

TEST_F(BridgeTest, BridgeReturningToTheTopEntryDropsIt) {
  put16(kCode, {0x2001, 0x4770});
  enter_thumb();
  runtime_call_push_return(0x03000900);
  runtime_call_push_return(kReturn | 1);
  g_cpu.R[14] = kReturn | 1;
  EXPECT_EQ(bridge_interpret(kCode, true, 0, 0), 1u);
  EXPECT_EQ(g_cpu.R[15], kReturn);
  ASSERT_EQ(runtime_call_stack_depth(), 1u);
  EXPECT_EQ(runtime_call_stack_items()[0], 0x03000900u);
}

TEST_F(BridgeTest, ExplicitStopAndBudget) {
  // mov r1,#0; loop: add r1,r1,#1; cmp r1,#5; bne loop; (stop here)
  put32(kCode, {0xE3A01000, 0xE2811001, 0xE3510005, 0x1AFFFFFC, 0xE1A00000});
  g_cpu.R[14] = 0x08000000;  // a translated address would not matter: the explicit stop wins
  EXPECT_EQ(bridge_interpret(kCode, false, kCode + 16, 0), 1u);
  EXPECT_EQ(g_cpu.R[1], 5u);
  EXPECT_EQ(g_cpu.R[15], kCode + 16);

  // An endless loop with a budget of our own gives up with 0.
  put32(kCode + 0x40, {0xEAFFFFFE});  // b .
  EXPECT_EQ(bridge_interpret(kCode + 0x40, false, kCode + 0x80, 1000), 0u);
}

void no_routine(void) {}

// Where a bridge ends: at top level the first translated address on the way; when called, only the return
// address on the call-return stack, however much translated code lies on the way; inside an interrupt
// handler only translated code, whatever the link register and the stack say.
TEST_F(BridgeTest, StopRulesOfTopLevelCalledAndInterruptBridges) {
  constexpr uint32_t kTranslated = kCode + 8;
  const DispatchEntry rows[] = {{kTranslated, 0, 0, 0, no_routine}};
  // mov r0,#1; nop; (translated) add r0,r0,#1; mov pc,lr
  put32(kCode, {0xE3A00001, 0xE1A00000, 0xE2800001, 0xE1A0F00E});
  struct Case {
    const char* what;
    uint32_t irq_depth;
    uint32_t stack_top;  // 0: empty stack
    uint32_t link;
    uint32_t end_pc;
    uint32_t r0;
    uint32_t depth_after;
  };
  const Case cases[] = {
      {"top level", 0, 0, kReturn, kTranslated, 1, 0},
      {"called", 0, kReturn, kReturn, kReturn, 2, 0},
      {"called, returning before translated code", 0, kCode + 4, kReturn, kCode + 4, 1, 0},
      {"in a handler", 1, kCode + 4, kCode + 4, kTranslated, 1, 1},
  };
  runtime_set_dispatch_tables(rows, 1, nullptr, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    runtime_call_stack_reset();
    runtime_call_stack_init(nullptr);
    if (c.stack_top) runtime_call_push_return(c.stack_top);
    g_runtime_irq_depth = c.irq_depth;
    g_cpu.R[0] = 0;
    g_cpu.R[14] = c.link;
    EXPECT_EQ(bridge_interpret(kCode, false, 0, 0), 1u);
    g_runtime_irq_depth = 0;
    EXPECT_EQ(g_cpu.R[15], c.end_pc);
    EXPECT_EQ(g_cpu.R[0], c.r0);
    EXPECT_EQ(runtime_call_stack_depth(), c.depth_after);
  }
  runtime_use_linked_dispatch_tables();
}

// A bridge that remembers where translated code starts forgets it when the tables change: translated code
// added at an address it ran through before ends the next bridge there, and removed code no longer does.
TEST_F(BridgeTest, TopLevelStopFollowsTheDispatchTablesInUse) {
  const QuietMachine quiet;
  constexpr uint32_t kTranslated = kCode + 4;
  const DispatchEntry rows[] = {{kTranslated, 0, 0, 0, no_routine}};
  const DispatchEntry other[] = {{0x08000000, 0, 0, 0, no_routine}};
  // mov r0,#1; add r0,r0,#1; mov pc,lr
  put32(kCode, {0xE3A00001, 0xE2800001, 0xE1A0F00E});
  const struct {
    const DispatchEntry* rom;
    uint32_t end_pc;
  } steps[] = {{other, kReturn}, {rows, kTranslated}, {rows, kTranslated}, {other, kReturn}};
  for (const auto& step : steps) {
    runtime_set_dispatch_tables(step.rom, 1, nullptr, 0);
    // A second bridge over the same tables, with what the first one learnt kept, ends alike.
    for (int pass = 0; pass < 2; ++pass) {
      g_cpu.R[14] = kReturn;
      EXPECT_EQ(bridge_interpret(kCode, false, 0, 0), 1u);
      EXPECT_EQ(g_cpu.R[15], step.end_pc) << "pass " << pass;
    }
  }
  runtime_use_linked_dispatch_tables();
}

TEST_F(BridgeTest, EmptyRamIsAnEmptySubroutine) {
  runtime_call_push_return(kReturn);
  testing::internal::CaptureStderr();
  EXPECT_EQ(bridge_interpret(0x02001000, false, 0, 0), 1u);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("dispatch into empty RAM pc=0x02001000"), std::string::npos) << err;
  EXPECT_EQ(g_cpu.R[15], kReturn);
  EXPECT_EQ(runtime_call_stack_depth(), 0u);
}

TEST_F(BridgeTest, EmptyRamInsideAnInterruptReturnsToLinkAndKeepsTheStack) {
  runtime_call_push_return(0x08000100);  // the interrupted code's call
  g_runtime_irq_depth = 1;
  g_cpu.R[14] = kReturn;
  testing::internal::CaptureStderr();
  EXPECT_EQ(bridge_interpret(0x02001000, false, 0, 0), 1u);
  testing::internal::GetCapturedStderr();
  g_runtime_irq_depth = 0;
  EXPECT_EQ(g_cpu.R[15], kReturn);
  EXPECT_EQ(runtime_call_stack_depth(), 1u);
}

uint32_t g_hook_number;
uint32_t g_hook_r15;
uint32_t record_swi(uint8_t number) {
  g_hook_number = number;
  g_hook_r15 = g_cpu.R[15];
  return 1;
}

TEST_F(BridgeTest, SoftwareInterruptSeesTheAddressAfterIt) {
  put16(kCode, {0xDF05, 0x4770});  // swi 5; bx lr
  enter_thumb();
  g_cpu.R[14] = kReturn;
  g_runtime_swi_hook = record_swi;
  const uint64_t cycles = g_runtime_cycles;
  EXPECT_EQ(bridge_interpret(kCode, true, 0, 0), 1u);
  EXPECT_EQ(g_hook_number, 5u);
  EXPECT_EQ(g_hook_r15, kCode + 2);
  EXPECT_EQ(g_cpu.R[15], kReturn);
  // Only the BX is charged: the hook answered the SWI without cycles.
  EXPECT_EQ(g_runtime_cycles - cycles, 3u);
}

TEST_F(BridgeTest, HaltLeavesTheBridgeAtTheNextInstruction) {
  // mov r0,#0x04000000; strb r0,[r0,#0x301] (HALTCNT); mov r1,#7; bx lr
  put32(kCode, {0xE3A00301, 0xE5C00301, 0xE3A01007, 0xE12FFF1E});
  runtime_call_push_return(kReturn);
  g_cpu.R[14] = kReturn;
  EXPECT_EQ(bridge_interpret(kCode, false, 0, 0), 1u);
  EXPECT_TRUE(bus->io.halt_requested);
  EXPECT_EQ(g_cpu.R[15], kCode + 8);
  EXPECT_EQ(g_cpu.R[1], 0u);
  // The caller sees R15 away from its return address and cancels the entry itself.
  EXPECT_EQ(runtime_call_stack_depth(), 1u);

}

// The break address ends the bridge before the instruction there, also on a bridge over code that earlier
// bridges ran through to its end (the second one finds where translated code is not).
TEST_F(BridgeTest, BreakAddressLeavesTheBridge) {
  const QuietMachine quiet;
  const DispatchEntry rom[] = {{0x08000000, 0, 0, 0, no_routine}};
  runtime_set_dispatch_tables(rom, 1, nullptr, 0);
  put32(kCode, {0xE3A00001, 0xE3A01007, 0xE12FFF1E});  // mov r0,#1; mov r1,#7; bx lr
  const struct {
    uint32_t break_pc;
    uint32_t end_pc;
    uint32_t r1;
  } passes[] = {{0, kReturn, 7}, {0, kReturn, 7}, {kCode + 4, kCode + 4, 0}};
  for (const auto& pass : passes) {
    g_runtime_break_pc = pass.break_pc;
    g_cpu.R[1] = 0;
    g_cpu.R[14] = kReturn;
    EXPECT_EQ(bridge_interpret(kCode, false, 0, 0), 1u);
    EXPECT_EQ(g_cpu.R[15], pass.end_pc);
    EXPECT_EQ(g_cpu.R[1], pass.r1);
  }
  g_runtime_break_pc = 0;
  runtime_use_linked_dispatch_tables();
}

TEST_F(BridgeTest, DataAccessesGoThroughTheMemoryEntryPoints) {
  // ldr r0,=0x04000006 (via mov/orr); ldrh r1,[r0] (VCOUNT); bx lr
  put32(kCode, {0xE3A00301, 0xE3800006, 0xE1D010B0, 0xE12FFF1E});
  g_cpu.R[14] = kReturn;
  // Three lines of cycles not yet seen by the hardware: the VCOUNT read must catch them up first.
  g_runtime_pending_cycles = 3 * gba::kCyclesPerLine;
  g_runtime_event_countdown = 1000000;
  EXPECT_EQ(bridge_interpret(kCode, false, 0, 0), 1u);
  EXPECT_EQ(g_cpu.R[1], 3u);
}

uint32_t g_hooked_reads = 0;
uint32_t count_read(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t*) {
  ++g_hooked_reads;
  return 0;
}

struct CountWrites : gba::BusWriteObserver {
  int writes = 0;
  uint8_t on_write(uint8_t, uint64_t, uint32_t, uint8_t, uint32_t, uint32_t) override {
    ++writes;
    return 0;
  }
  void on_io_read(uint32_t) override {}
};

// What one access through an adapter leaves behind.
struct AccessOutcome {
  uint32_t value = 0;
  std::vector<uint8_t> ewram, iwram;
  bool bios_readable = false;
  uint32_t pc_latch = 0;
  uint8_t thumb_latch = 0;
  uint64_t events = 0;
  uint32_t hooked_reads = 0;
  int observed_writes = 0;
  bool operator==(const AccessOutcome&) const = default;
};

// The bridge's adapter and the entry-point adapter agree on every access: values, bytes, latches, counts,
// hook and observer calls, across the work RAMs, their mirrors and ends, and the other regions.
TEST_F(BridgeTest, BridgeBusAccessesAreTheEntryPointAdaptersOnes) {
  struct Access {
    uint32_t address;
    uint8_t width;
  };
  const Access kAccesses[] = {
      {0x02000100, 1}, {0x02000102, 2}, {0x02000104, 4}, {0x0203FFFE, 4}, {0x0203FFFF, 2}, {0x0207FFFC, 4},
      {0x03000101, 1}, {0x03000106, 2}, {0x03000108, 4}, {0x03007FFE, 4}, {0x03007FFF, 2}, {0x03FFFFFC, 4},
      {0x04000004, 2}, {0x04000010, 4}, {0x05000020, 2}, {0x08000000, 4}, {0x00000010, 4}, {0x0E000004, 1},
  };
  std::vector<uint8_t> rom(0x100, 0xA5);
  bus->rom = rom.data();
  bus->rom_size = rom.size();
  enum Setting { kPlain, kReadHook, kWriteObserver };
  for (const Setting setting : {kPlain, kReadHook, kWriteObserver}) {
    for (const uint32_t pc : {0x03000200u, 0x00000100u}) {
      for (const Access& access : kAccesses) {
        for (const bool write : {false, true}) {
          SCOPED_TRACE(testing::Message() << "setting " << setting << " pc 0x" << std::hex << pc << " address 0x"
                                          << access.address << " width " << int{access.width} << " write "
                                          << write);
          const auto run = [&](armv4t::Bus& adapter) {
            for (size_t i = 0; i < gba::kEwramSize; ++i) bus->ewram[i] = static_cast<uint8_t>(i * 7);
            for (size_t i = 0; i < gba::kIwramSize; ++i) bus->iwram[i] = static_cast<uint8_t>(i * 13 + 1);
            bus->bios_readable = pc >= 0x4000;
            bus->pc_latch = 0x12345678;
            bus->thumb_latch = 9;
            g_cpu.R[15] = pc;
            g_cpu.cpsr = MODE_SYSTEM | (pc < 0x4000 ? CPSR_T : 0u);
            g_runtime_pending_cycles = 0;
            g_hooked_reads = 0;
            CountWrites observer;
            g_runtime_bus_read_hook = setting == kReadHook ? count_read : nullptr;
            bus->write_observer = setting == kWriteObserver ? &observer : nullptr;
            const uint64_t events = g_runtime_event_count;
            AccessOutcome out;
            const uint32_t value = 0x8C4D2E1Fu;
            if (write) {
              if (access.width == 1) adapter.write8(access.address, static_cast<uint8_t>(value));
              if (access.width == 2) adapter.write16(access.address, static_cast<uint16_t>(value));
              if (access.width == 4) adapter.write32(access.address, value);
            } else {
              if (access.width == 1) out.value = adapter.read8(access.address);
              if (access.width == 2) out.value = adapter.read16(access.address);
              if (access.width == 4) out.value = adapter.read32(access.address);
            }
            g_runtime_bus_read_hook = nullptr;
            bus->write_observer = nullptr;
            out.ewram.assign(bus->ewram, bus->ewram + gba::kEwramSize);
            out.iwram.assign(bus->iwram, bus->iwram + gba::kIwramSize);
            out.bios_readable = bus->bios_readable;
            out.pc_latch = bus->pc_latch;
            out.thumb_latch = bus->thumb_latch;
            out.events = g_runtime_event_count - events;
            out.hooked_reads = g_hooked_reads;
            out.observed_writes = observer.writes;
            return out;
          };
          ForceInterpBus entry_points(bus.get());
          BridgeBus bridge(bus.get());
          const AccessOutcome expected = run(entry_points);
          const AccessOutcome got = run(bridge);
          EXPECT_EQ(got.value, expected.value);
          EXPECT_TRUE(got == expected);
        }
      }
    }
  }
  bus->rom = nullptr;
  bus->rom_size = 0;
}

// The access cycles of every region, width and order: the plain bus's, and a subclass's own.
struct SlowCartBus : gba::GbaBus {
  uint32_t access_cycles(uint32_t address, uint8_t width, bool sequential) override {
    return gba::GbaBus::access_cycles(address, width, sequential) + (address >> 28) + 40;
  }
};

TEST_F(BridgeTest, BridgeBusAccessCyclesAreTheBusesOwn) {
  auto slow = std::make_unique<SlowCartBus>();
  gba::GbaBus* const plain = bus.get();
  gba::GbaBus* const other = slow.get();
  // (attached, held): the adapter asks the bus it holds, attached or not.
  const std::pair<gba::GbaBus*, gba::GbaBus*> kMachines[] = {{plain, plain}, {other, other}, {plain, other}};
  for (const auto& [attached, held] : kMachines) {
    attach_runtime(attached);
    ForceInterpBus entry_points(held);
    BridgeBus bridge(held);
    for (uint32_t top = 0; top < 0x100; ++top) {
      for (const uint8_t width : {1, 2, 4}) {
        for (const bool sequential : {false, true}) {
          const uint32_t address = (top << 24) | 0x00123456u;
          EXPECT_EQ(bridge.access_cycles(address, width, sequential),
                    entry_points.access_cycles(address, width, sequential))
              << std::hex << address << " width " << int{width} << " sequential " << sequential;
        }
      }
    }
  }
  attach_runtime(bus.get());
}

TEST_F(BridgeTest, MissUsesTheCpsrInstructionSetNotBitZero) {
  put32(kCode, {0xE3A00009, 0xE12FFF1E});  // mov r0,#9; bx lr
  g_cpu.R[14] = kReturn;
  reset_miss_log();
  EXPECT_EQ(on_dispatch_miss(kCode | 1), 1u);
  EXPECT_EQ(g_cpu.R[0], 9u);
  MissRecord record;
  ASSERT_TRUE(find_miss_record(kCode, false, &record));
  EXPECT_EQ(record.bridged, 1u);
  EXPECT_FALSE(find_miss_record(kCode, true, nullptr));
}

// The first miss in EWRAM writes all of EWRAM to the file TESSARINE_MISS_EWRAM_DUMP names, once per
// process; a file that cannot be written is retried at the next miss, and IWRAM has its own switch.
TEST_F(BridgeTest, MissInWorkRamDumpsThatRamOnce) {
  constexpr uint32_t kEwramCode = 0x02000200;
  put32(kEwramCode, {0xE3A00009, 0xE12FFF1E});  // mov r0,#9; bx lr
  put32(kCode, {0xE3A00007, 0xE12FFF1E});       // mov r0,#7; bx lr
  for (uint32_t i = 0; i < 64; ++i) bus->ewram[0x1000 + i] = static_cast<uint8_t>(i * 7);
  const test_support::TempFolder temp;
  const std::string folder = temp.path().string();
  const std::string blocker = folder + "/file";
  std::ofstream(blocker) << "x";
  const std::string dump = folder + "/ewram.bin";
  const auto miss = [&](uint32_t pc) {
    g_cpu.R[14] = kReturn;
    testing::internal::CaptureStderr();
    EXPECT_EQ(on_dispatch_miss(pc), 1u);
    return testing::internal::GetCapturedStderr();
  };
  reset_miss_log();
  unsetenv("TESSARINE_MISS_IWRAM_DUMP");

  setenv("TESSARINE_MISS_EWRAM_DUMP", (blocker + "/ewram.bin").c_str(), 1);
  EXPECT_EQ(miss(kEwramCode).find("captured live"), std::string::npos);

  setenv("TESSARINE_MISS_EWRAM_DUMP", dump.c_str(), 1);
  EXPECT_EQ(miss(kCode).find("captured live"), std::string::npos) << "an IWRAM miss";
  EXPECT_FALSE(std::filesystem::exists(dump));
  const std::string err = miss(kEwramCode);
  EXPECT_NE(
      err.find("runtime_arm: captured live EWRAM at RAM dispatch miss pc=0x02000200 path=\"" + dump + "\"\n"),
      std::string::npos)
      << err;
  std::ifstream in(dump, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_EQ(bytes.size(), gba::kEwramSize);
  EXPECT_EQ(std::memcmp(bytes.data(), bus->ewram, gba::kEwramSize), 0);

  const std::string again = folder + "/again.bin";
  setenv("TESSARINE_MISS_EWRAM_DUMP", again.c_str(), 1);
  EXPECT_EQ(miss(kEwramCode).find("captured live"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(again));

  setenv("TESSARINE_MISS_IWRAM_DUMP", (folder + "/iwram.bin").c_str(), 1);
  EXPECT_NE(miss(kCode).find("captured live IWRAM at RAM dispatch miss pc=0x03000100"), std::string::npos);
  EXPECT_EQ(std::filesystem::file_size(folder + "/iwram.bin"), gba::kIwramSize);
  unsetenv("TESSARINE_MISS_EWRAM_DUMP");
  unsetenv("TESSARINE_MISS_IWRAM_DUMP");
}

TEST_F(BridgeTest, CopiesBetweenCpuAndInterpreterKeepEveryRegister) {
  GbaCpuState cpu;
  uint32_t* words = reinterpret_cast<uint32_t*>(&cpu);
  for (size_t i = 0; i < sizeof(cpu) / 4; ++i) words[i] = 0x1000u * static_cast<uint32_t>(i) + 7;
  cpu.cpsr = CPSR_N | CPSR_C | CPSR_I | CPSR_T | MODE_IRQ | 0x00000F00;  // bits 8-11 are not kept
  armv4t::Interpreter interp;
  copy_cpu_to_interpreter(cpu, interp);
  EXPECT_EQ(interp.thumb, 1);
  EXPECT_EQ(interp.mode, MODE_IRQ);
  GbaCpuState back;
  std::memset(&back, 0xCD, sizeof(back));
  copy_interpreter_to_cpu(interp, back);
  EXPECT_EQ(back.cpsr, CPSR_N | CPSR_C | CPSR_I | CPSR_T | MODE_IRQ);
  back.cpsr = cpu.cpsr;
  EXPECT_EQ(std::memcmp(&back, &cpu, sizeof(cpu)), 0);
}

// The plain bus for the reference run: the same memory, no runtime around it.
class PlainBus : public armv4t::Bus {
 public:
  explicit PlainBus(gba::GbaBus* bus) : bus_(bus) {}
  uint8_t read8(uint32_t address) override { return bus_->read8(address); }
  uint16_t read16(uint32_t address) override { return bus_->read16(address); }
  uint32_t read32(uint32_t address) override { return bus_->read32(address); }
  void write8(uint32_t address, uint8_t value) override { bus_->write8(address, value); }
  void write16(uint32_t address, uint16_t value) override { bus_->write16(address, value); }
  void write32(uint32_t address, uint32_t value) override { bus_->write32(address, value); }
  uint32_t access_cycles(uint32_t address, uint8_t width, bool sequential) override {
    return bus_->access_cycles(address, width, sequential);
  }

 private:
  gba::GbaBus* bus_;
};

std::vector<GbaCpuState> g_seen_at_accesses;

uint32_t note_cpu_at_read(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t*) {
  g_seen_at_accesses.push_back(g_cpu);
  return 0;
}

// Notes g_cpu at every store, which a write observer sends through the entry points.
class NoteCpuAtWrite : public gba::BusWriteObserver {
 public:
  uint8_t on_write(uint8_t, uint64_t, uint32_t, uint8_t, uint32_t, uint32_t) override {
    g_seen_at_accesses.push_back(g_cpu);
    return 0;
  }
  void on_io_read(uint32_t) override {}
};

struct BridgedSnippet {
  const char* name;
  bool thumb;
  std::vector<uint32_t> code;  // words, or halfwords in Thumb
};

// One instruction of the interpreter alone, at its R15: interp_execute's result, its cycles in `cycles`.
int interpret_one(armv4t::Interpreter& interp, armv4t::Bus& plain, gba::GbaBus& bus, uint32_t& cycles) {
  const uint32_t pc = interp.r[15];
  armv4t::DecodedInsn insn;
  if (interp.thumb) {
    armv4t::decode_thumb(bus.read16(pc), pc, insn);
  } else {
    armv4t::decode_arm(bus.read32(pc), pc, insn);
  }
  return interp.interp_execute(plain, insn, &cycles);
}

// Whether the instruction at `pc` reads or writes memory.
bool accesses_memory(gba::GbaBus& bus, uint32_t pc, bool thumb) {
  armv4t::DecodedInsn insn;
  if (thumb) {
    armv4t::decode_thumb(bus.read16(pc), pc, insn);
  } else {
    armv4t::decode_arm(bus.read32(pc), pc, insn);
  }
  return (insn.kind >= armv4t::kOpLdr && insn.kind <= armv4t::kOpSwpb) && !insn.undefined;
}

// The snippet at kCode in cleared IWRAM, and the CPU at its first instruction in System mode with a return
// to kReturn and an IRQ stack of its own.
// The cartridge a snippet placed in ROM sits in.
std::vector<uint8_t> g_snippet_rom(0x1000);

void load_snippet(gba::GbaBus& bus, const BridgedSnippet& snippet, uint32_t at = kCode) {
  std::memset(bus.iwram, 0, gba::kIwramSize);
  uint32_t address = at;
  if (at >= 0x08000000) {
    bus.rom = g_snippet_rom.data();
    bus.rom_size = g_snippet_rom.size();
  }
  for (uint32_t unit : snippet.code) {
    if (at >= 0x08000000) {
      std::memcpy(&g_snippet_rom[address - 0x08000000], &unit, snippet.thumb ? 2 : 4);
      address += snippet.thumb ? 2 : 4;
    } else if (snippet.thumb) {
      bus.write16(address, static_cast<uint16_t>(unit));
      address += 2;
    } else {
      bus.write32(address, unit);
      address += 4;
    }
  }
  std::memset(&g_cpu, 0, sizeof(g_cpu));
  g_cpu.cpsr = MODE_SYSTEM | (snippet.thumb ? CPSR_T : 0u);
  g_cpu.R[13] = 0x03007F00;
  g_cpu.R[14] = kReturn;
  g_cpu.r13_bank[2] = 0x03007FA0;  // IRQ
  g_cpu.R[15] = at;
}

// Every class of instruction that writes registers, banked registers or the CPSR: loads and stores with
// write-back, block transfers, long multiplies, swap, PSR transfers, a mode change with its own stack, SPSR
// and link register, calls and returns. Each ends with a return to the caller at kReturn.
const BridgedSnippet kBridgedSnippets[] = {
    {"arm", false, {0xE92D4FF0, 0xE3A00403, 0xE2800C06, 0xE3A01005, 0xE4801004, 0xE5302004, 0xE1D030B2,
                    0xE0854291, 0xE3A06055, 0xE1007096, 0xE10F8000, 0xE328F20F, 0xE10F9000, 0xE590B000,
                    0xEB000012, 0xE8A0000E, 0xE9301C00, 0xE10F1000, 0xE3C1201F, 0xE3822012, 0xE121F002,
                    0xE5903000, 0xE3A0D403, 0xE28DDC07, 0xE16FF001, 0xE5903004, 0xE3A0E044, 0xE92D000F,
                    0xE8BD00F0, 0xE121F001, 0xE5903000, 0xE0944005, 0xE8BD4FF0, 0xE12FFF1E, 0xE2833001,
                    0xE590C000, 0xE12FFF1E}},
    {"thumb", true, {0xB5F0, 0x2003, 0x0101, 0x180A, 0x2303, 0x061B, 0x2460, 0x0124, 0x191B,
                     0x601A, 0x881C, 0xC307, 0x3B0C, 0xCBE0, 0xF000, 0xF807, 0x4690, 0xB082,
                     0x9E00, 0xB002, 0x436E, 0x681D, 0xBDF0, 0x3001, 0x681F, 0x4770}},
    // A mixer-like loop: a compare, conditional moves and plain additions that keep the flags, a store with
    // write-back and a read back, a counted branch.
    {"arm loop", false, {0xE3A00403, 0xE2800B01, 0xE3A02008, 0xE3A03000, 0xE1530002, 0x93E01027, 0x83A01028,
                         0xE2833001, 0xE5E01001, 0xE5D04000, 0xE0855004, 0xE2522001, 0x1AFFFFF6, 0xE12FFF1E}},
};

// What the runtime sees of the registers while code runs on the bridge (here at each data read and at each
// store, which a write observer sends through the entry points) is the
// interpreter's state before that instruction, banked registers and all, and the bridge ends in the state
// the interpreter ends in; also on a quiet machine, where the bridge leaves g_cpu behind between data
// accesses.
TEST_F(BridgeTest, RegistersSeenDuringAndAfterTheBridgeAreTheInterpreters) {
  for (const bool quiet_machine : {false, true}) {
    for (const BridgedSnippet& snippet : kBridgedSnippets) {
      SCOPED_TRACE(snippet.name);
      SCOPED_TRACE(quiet_machine ? "quiet" : "attended");
      std::optional<QuietMachine> quiet;
      if (quiet_machine) quiet.emplace();
      const auto load = [&] { load_snippet(*bus, snippet); };

      // Reference: the interpreter alone, noting its registers before every instruction.
      load();
      armv4t::Interpreter interp;
      copy_cpu_to_interpreter(g_cpu, interp);
      PlainBus plain(bus.get());
      std::vector<GbaCpuState> before;
      for (int step = 0; step < 200 && (interp.r[15] & ~1u) != kReturn; ++step) {
        GbaCpuState state;
        copy_interpreter_to_cpu(interp, state);
        before.push_back(state);
        uint32_t cycles = 0;
        ASSERT_LE(interpret_one(interp, plain, *bus, cycles), armv4t::kInterpExceptionReturn);
      }
      ASSERT_EQ(interp.r[15] & ~1u, kReturn);
      GbaCpuState expected_end;
      copy_interpreter_to_cpu(interp, expected_end);
      std::vector<uint8_t> expected_iwram(bus->iwram, bus->iwram + gba::kIwramSize);

      load();
      g_seen_at_accesses.clear();
      g_runtime_bus_read_hook = note_cpu_at_read;
      NoteCpuAtWrite observer;
      bus->write_observer = &observer;
      EXPECT_EQ(bridge_interpret(kCode, snippet.thumb, 0, 0), 1u);
      g_runtime_bus_read_hook = nullptr;
      bus->write_observer = nullptr;

      ASSERT_GE(g_seen_at_accesses.size(), 8u);
      size_t next = 0;
      bool matched = false;
      for (const GbaCpuState& seen : g_seen_at_accesses) {
        // Another access of the instruction matched last sees the same state; a changed one is a later
        // instruction, maybe at the same address in a loop.
        if (matched && std::memcmp(&seen, &before[next], sizeof seen) != 0) ++next;
        while (next < before.size() && before[next].R[15] != seen.R[15]) ++next;
        ASSERT_LT(next, before.size()) << "no instruction at 0x" << std::hex << seen.R[15];
        EXPECT_EQ(std::memcmp(&seen, &before[next], sizeof seen), 0) << "at 0x" << std::hex << seen.R[15];
        // The state is the one before an instruction that reads or writes, not one left from an earlier
        // instruction.
        EXPECT_TRUE(accesses_memory(*bus, seen.R[15], (seen.cpsr & CPSR_T) != 0)) << "at 0x" << std::hex << seen.R[15];
        matched = true;
      }
      EXPECT_EQ(std::memcmp(&g_cpu, &expected_end, sizeof g_cpu), 0);
      EXPECT_EQ(std::memcmp(bus->iwram, expected_iwram.data(), gba::kIwramSize), 0);
    }
  }
}

// A bus that notes what the CPU record says at each access-cycle question.
struct NotingCartBus : gba::GbaBus {
  uint32_t access_cycles(uint32_t address, uint8_t width, bool sequential) override {
    seen.push_back(g_cpu);
    return gba::GbaBus::access_cycles(address, width, sequential);
  }
  std::vector<GbaCpuState> seen;
};

// On a quiet machine the bridge copies nothing back between plain steps, yet what looks at the CPU record
// during an access sees it as before the access's instruction: a held bus's own access cycles, and the
// latches a plain load leaves, single or block.
TEST_F(BridgeTest, AccessesOnAQuietMachineSeeTheirInstructionsState) {
  // r0 = IWRAM + 0x1000, r1 = 20. loop: add r2,r2,#3; add r3,r3,r2; str r3,[r0]; (load r4 from [r0]);
  // subs r1,r1,#1; bne loop; bx lr
  constexpr uint32_t kStore = kCode + 0x14;
  constexpr uint32_t kLoad = kCode + 0x18;
  const struct {
    const char* name;
    uint32_t load;
  } loads[] = {{"ldr r4,[r0]", 0xE5904000}, {"ldmia r0,{r4}", 0xE8900010}};
  for (const auto& load : loads) {
    SCOPED_TRACE(load.name);
    const BridgedSnippet loop{"loop", false, {0xE3A00403, 0xE3800A01, 0xE3A01014, 0xE2822003, 0xE0833002,
                                              0xE5803000, load.load, 0xE2511001, 0x1AFFFFF9, 0xE12FFF1E}};
    {
      const QuietMachine quiet;
      load_snippet(*bus, loop);
      bus->pc_latch = 0;
      runtime_call_push_return(kReturn);
      EXPECT_EQ(bridge_interpret(kCode, false, 0, 0), 1u);
      EXPECT_EQ(g_cpu.R[4], 3u * 20 * 21 / 2);
      EXPECT_EQ(bus->pc_latch, kLoad);
      EXPECT_EQ(bus->thumb_latch, 0u);
    }
    auto noting = std::make_unique<NotingCartBus>();
    noting->io.ppu = ppu.get();
    attach_runtime(noting.get());
    {
      const QuietMachine quiet;
      load_snippet(*noting, loop);
      runtime_call_push_return(kReturn);
      EXPECT_EQ(bridge_interpret(kCode, false, 0, 0), 1u);
    }
    attach_runtime(bus.get());
    ASSERT_EQ(noting->seen.size(), 40u);
    for (size_t i = 0; i < noting->seen.size(); ++i) {
      const GbaCpuState& seen = noting->seen[i];
      const uint32_t pass = static_cast<uint32_t>(i / 2) + 1;
      EXPECT_EQ(seen.R[15], i % 2 == 0 ? kStore : kLoad) << "access " << i;
      EXPECT_EQ(seen.R[2], 3 * pass) << "access " << i;
      EXPECT_EQ(seen.R[3], 3 * pass * (pass + 1) / 2) << "access " << i;
    }
  }
  g_last_yield_vblank = vblank_starts;
}

// Long loops of mixed forms (data processing of every operand form, loads and stores with and without
// write-back, block transfers of two and of five registers, multiplies, conditional branches, one taken and
// not taken in turn): the bridge
// runs hundreds of thousands of instructions in one call, far more than one chain of steps holds and more
// than a stack of one frame per instruction would, and ends in the interpreter's state, memory, cycles and
// instruction count; without routine timing and with it, in IWRAM, in EWRAM, whose fetches wait, and in ROM,
// whose sequential fetches wait less. The same code run again without routine timing waits as before.
TEST_F(BridgeTest, LongRunsEndAsTheInterpreterDoes) {
  const QuietMachine quiet;
  const BridgedSnippet loops[] = {
      {"arm", false, {0xE3A00403, 0xE2800A02, 0xE3A01A02, 0xE3A02007, 0xE3A03055, 0xE0822183, 0xE0324273,
                      0xE2A45011, 0xE05560C2, 0x41A06003, 0x52667000, 0xE5C02001, 0xE1E040B2, 0xE05080F2,
                      0xE7805103, 0xE7909103, 0xE5D0A001, 0xE8800014, 0xE8901800, 0xE92D007C, 0xE8BD007C,
                      0xE00C0399, 0xE03B429C, 0xE0898B92, 0xE3190001, 0x11E03123, 0xE15A0008, 0x83C330F0,
                      0x93833003, 0xE20330FF, 0xE2511001, 0x1AFFFFE4, 0xE12FFF1E}},
      {"thumb", true, {0x2003, 0x0600, 0x30C0, 0x2120, 0x0209, 0x2207, 0x2355, 0x00D4, 0x1912, 0x405C, 0x41D4,
                       0x4165, 0x106E, 0x1BAE, 0xD400, 0x4277, 0x7042, 0x8044, 0x5E46, 0x6045, 0x6847, 0x7846,
                       0xC014, 0x3808, 0xC830, 0x3808, 0xB47C, 0xBC7C, 0x435D, 0x4215, 0xD100, 0x43DB, 0x42AE,
                       0xD800, 0x4313, 0x24FF, 0x4023, 0x3901, 0xD1DF, 0x4770}},
      // A branch taken and not taken in turn: mov r1,#0; mov r2,#0; r3 = 40000; loop: add r1,r1,#1;
      // tst r1,#1; beq skip; add r2,r2,#1; skip: cmp r1,r3; bne loop; bx lr
      {"alternating branch", false, {0xE3A01000, 0xE3A02000, 0xE3A03C9C, 0xE3833040, 0xE2811001, 0xE3110001,
                                     0x0A000000, 0xE2822001, 0xE1510003, 0x1AFFFFF9, 0xE12FFF1E}},
  };
  struct Timing {
    const char* name;
    const uint8_t* table;
    uint32_t code;
  };
  const Timing timings[] = {{"no routine timing", nullptr, kCode},
                            {"routine timing, EWRAM", &kRegionCycleTables[0][0], 0x02000100},
                            {"no routine timing, EWRAM", nullptr, 0x02000100},
                            {"routine timing, ROM", &kRegionCycleTables[0][0], 0x08000100}};
  for (const Timing& timing : timings) {
    SCOPED_TRACE(timing.name);
    g_force_interp_routine_timing = timing.table;
    for (const BridgedSnippet& snippet : loops) {
      SCOPED_TRACE(snippet.name);
      const auto load = [&] { load_snippet(*bus, snippet, timing.code); };

      load();
      armv4t::Interpreter interp;
      interp.routine_timing = timing.table;
      copy_cpu_to_interpreter(g_cpu, interp);
      PlainBus plain(bus.get());
      uint64_t steps = 0;
      uint64_t cycles = 0;
      while ((interp.r[15] & ~1u) != kReturn) {
        const uint32_t pc = interp.r[15];
        uint32_t spent = 0;
        ASSERT_EQ(interpret_one(interp, plain, *bus, spent) & ~1, armv4t::kInterpNext) << std::hex << pc;
        cycles += spent;
        ++steps;
      }
      ASSERT_GT(steps, 200000u);
      GbaCpuState expected_end;
      copy_interpreter_to_cpu(interp, expected_end);
      std::vector<uint8_t> expected_iwram(bus->iwram, bus->iwram + gba::kIwramSize);

      load();
      // Quiet again: the run before passed a frame, whose yield this one is not.
      g_last_yield_vblank = vblank_starts;
      runtime_refresh_attention();
      ASSERT_EQ(g_runtime_attention, 0u);
      const uint64_t cycles_before = g_runtime_cycles;
      const uint64_t insns_before = interpreted_insns();
      // ROM addresses may have translated code in the tables this test links: a called bridge ends only at
      // its return address.
      if (timing.code >= 0x08000000) runtime_call_push_return(kReturn);
      EXPECT_EQ(bridge_interpret(timing.code, snippet.thumb, 0, 0), 1u);
      EXPECT_EQ(std::memcmp(&g_cpu, &expected_end, sizeof g_cpu), 0);
      EXPECT_EQ(std::memcmp(bus->iwram, expected_iwram.data(), gba::kIwramSize), 0);
      EXPECT_EQ(g_runtime_cycles - cycles_before, cycles);
      EXPECT_EQ(interpreted_insns() - insns_before, steps);
    }
  }
  g_force_interp_routine_timing = nullptr;
  // The runs pass frames: their frame yield is not the next test's.
  g_last_yield_vblank = vblank_starts;
}

// A store into the code just ahead of it runs the stored instruction, not the one decoded there by an
// earlier bridge, on an attended and on a quiet machine. The first pass stores out of the way, so the
// second finds the old instruction decoded at the target.
TEST_F(BridgeTest, StoreIntoTheCodeAheadRunsTheStoredInstruction) {
  struct Case {
    const char* name;
    BridgedSnippet snippet;
    uint32_t target;  // the instruction the store replaces: r2 = 1 becomes r2 = 5
  };
  const Case cases[] = {
      // mov r1,#0xE3000000; orr r1,#0xA00000; orr r1,#0x2000; orr r1,#5 (mov r2,#5); str r1,[r3];
      // mov r4,r4; mov r2,#1; bx lr
      {"arm",
       {"arm", false, {0xE3A014E3, 0xE381160A, 0xE3811A02, 0xE3811005, 0xE5831000, 0xE1A04004, 0xE3A02001, 0xE12FFF1E}},
       kCode + 24},
      // movs r1,#0x22; lsls r1,#8; adds r1,#5 (movs r2,#5); strh r1,[r3]; mov r8,r8; movs r2,#1; bx lr
      {"thumb", {"thumb", true, {0x2122, 0x0209, 0x3105, 0x8019, 0x46C0, 0x2201, 0x4770}}, kCode + 10},
  };
  for (const bool quiet_machine : {false, true}) {
    std::optional<QuietMachine> quiet;
    if (quiet_machine) quiet.emplace();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(quiet_machine ? "quiet" : "attended");
      load_snippet(*bus, c.snippet);
      const GbaCpuState start = g_cpu;
      const struct {
        uint32_t store_to;
        uint32_t r2;
      } passes[] = {{0x03000F00, 1}, {c.target, 5}};
      for (const auto& pass : passes) {
        g_cpu = start;
        g_cpu.R[3] = pass.store_to;
        // A called bridge: only the return address ends it, so no address ahead waits for what the
        // dispatch tables say of it.
        runtime_call_push_return(kReturn);
        EXPECT_EQ(bridge_interpret(kCode, c.snippet.thumb, 0, 0), 1u);
        EXPECT_EQ(g_cpu.R[15], kReturn);
        EXPECT_EQ(g_cpu.R[2], pass.r2);
      }
    }
  }
}

// A loop that stores into its own first instruction on every eighth pass, so the instruction alternates
// between two forms: each pass runs the instruction last stored, as on the interpreter, also on a quiet
// machine, where the bridge goes on from one instruction to the next without reading the code again once a
// stretch has found the way clear. The stores overlap the instruction in several ways.
TEST_F(BridgeTest, StoreIntoCodeRunEarlierInTheLoopRunsTheStoredInstruction) {
  constexpr uint32_t kNop = 0xE1A00000;  // mov r0,r0
  const BridgedSnippet loops[] = {
      // r1 = add r2,r2,#0x100; r3 = the loop's first instruction. loop: add r2,r2,#1; sub r0,r0,#1;
      // tst r0,#7; streq r1,[r3]; eoreq r1,r1,#0xC00 (the other add); cmp r0,#0; bne loop; bx lr
      {"arm word", false, {0xE3A00032, 0xE3A02000, 0xE3A014E2, 0xE3811882, 0xE3811C2C, 0xE3811001, 0xE3A03403,
                           0xE3833F49, kNop, 0xE2822001, 0xE2400001, 0xE3100007, 0x05831000, 0x02211C0C,
                           0xE3500000, 0x1AFFFFF8, 0xE12FFF1E}},
      // The same through a mirror of IWRAM (orr r3,r3,#0x8000).
      {"arm word through a mirror", false, {0xE3A00032, 0xE3A02000, 0xE3A014E2, 0xE3811882, 0xE3811C2C, 0xE3811001,
                                            0xE3A03403, 0xE3833F49, 0xE3833902, 0xE2822001, 0xE2400001, 0xE3100007,
                                            0x05831000, 0x02211C0C, 0xE3500000, 0x1AFFFFF8, 0xE12FFF1E}},
      // Only the top byte, the condition: r1 = 2; strbeq r1,[r3,#3]; eoreq r1,r1,#0xE0 (addeq, then add).
      {"arm condition byte", false, {0xE3A00032, 0xE3A02000, 0xE3A01002, kNop, kNop, kNop, 0xE3A03403, 0xE3833F49,
                                     kNop, 0xE2822001, 0xE2400001, 0xE3100007, 0x05C31003, 0x022110E0, 0xE3500000,
                                     0x1AFFFFF8, 0xE12FFF1E}},
      // The top byte of the loop's last instruction: r1 = 0x0A, r3 = the bne; on the second pass it becomes beq
      // and the loop ends.
      {"arm branch condition byte", false, {0xE3A00032, 0xE3A02000, 0xE3A0100A, kNop, kNop, kNop, 0xE3A03403,
                                            0xE3833F4F, kNop, 0xE2822001, 0xE2400001, 0xE3100001, 0x05C31003,
                                            0x022110E0, 0xE3500000, 0x1AFFFFF8, 0xE12FFF1E}},
      // A word store from the halfword before the instruction: r1 = adds r2,#16 : nop, r5 = the difference to
      // adds r2,#1, r3 = add r3,pc,#0. loop: adds r2,#1; subs r0,#1; lsls r6,r0,#29; bne skip; str r1,[r3];
      // eors r1,r5; skip: cmp r0,#0; bne loop; bx lr
      {"thumb word from below", true, {0x2032, 0x2200, 0x2132, 0x0209, 0x3110, 0x0409, 0x2446, 0x0224, 0x34C0,
                                       0x4321, 0x2511, 0x042D, 0xA300, 0x46C0, 0x46C0, 0x3201, 0x3801, 0x0746,
                                       0xD101, 0x6019, 0x4069, 0x2800, 0xD1F7, 0x4770}},
  };
  for (const bool quiet_machine : {false, true}) {
    std::optional<QuietMachine> quiet;
    if (quiet_machine) quiet.emplace();
    for (const BridgedSnippet& snippet : loops) {
      SCOPED_TRACE(snippet.name);
      SCOPED_TRACE(quiet_machine ? "quiet" : "attended");
      load_snippet(*bus, snippet);
      armv4t::Interpreter interp;
      copy_cpu_to_interpreter(g_cpu, interp);
      PlainBus plain(bus.get());
      uint64_t cycles = 0;
      while ((interp.r[15] & ~1u) != kReturn) {
        uint32_t spent = 0;
        ASSERT_LE(interpret_one(interp, plain, *bus, spent), armv4t::kInterpPcWritten);
        cycles += spent;
      }
      GbaCpuState expected_end;
      copy_interpreter_to_cpu(interp, expected_end);
      std::vector<uint8_t> expected_iwram(bus->iwram, bus->iwram + gba::kIwramSize);
      ASSERT_NE(expected_end.R[2], 0u);

      load_snippet(*bus, snippet);
      const uint64_t cycles_before = g_runtime_cycles;
      // A called bridge: only the return address ends it.
      runtime_call_push_return(kReturn);
      EXPECT_EQ(bridge_interpret(kCode, snippet.thumb, 0, 0), 1u);
      EXPECT_EQ(g_cpu.R[2], expected_end.R[2]);
      EXPECT_EQ(std::memcmp(&g_cpu, &expected_end, sizeof g_cpu), 0);
      EXPECT_EQ(std::memcmp(bus->iwram, expected_iwram.data(), gba::kIwramSize), 0);
      EXPECT_EQ(g_runtime_cycles - cycles_before, cycles);
    }
  }
}

// The interrupt of a timer that overflows every few hundred cycles, taken inside long bridged loops, and a
// break address that its handler sets: on a quiet machine the handler sees the same registers at the same
// clock, and the bridge stops at the break and ends, as on an attended machine, where the bridge goes
// through the whole tick and every stop test after each instruction.
struct IrqSeen {
  GbaCpuState cpu;
  uint64_t cycles;
};
std::vector<IrqSeen> g_irqs_seen;
uint32_t g_break_after_irqs = 0;

// The handler at the interrupt vector, as translated code: note, acknowledge, return.
void note_irq_and_return(void) {
  g_irqs_seen.push_back({g_cpu, g_runtime_cycles});
  bus_write_u16(0x04000202, bus_read_u16(0x04000202));
  // Two instructions after the interrupted one.
  if (g_irqs_seen.size() == g_break_after_irqs) g_runtime_break_pc = g_cpu.R[14] - 4 + ((g_cpu.spsr[2] & CPSR_T) ? 4 : 8);
  runtime_exception_return(g_cpu.R[14] - 4);
}

TEST_F(BridgeTest, InterruptsAndBreaksInLongRunsComeAtTheSameInstructions) {
  const DispatchEntry vector[] = {{0x00000018, 0, 0, 0, note_irq_and_return}};
  runtime_set_dispatch_tables(nullptr, 0, vector, 1);
  const BridgedSnippet loops[] = {
      // data processing of every operand form, stores and loads, block transfers, multiplies, branches
      {"arm", false, {0xE3A00403, 0xE2800A02, 0xE3A01C02, 0xE3A02007, 0xE3A03055, 0xE0822183, 0xE0324273,
                      0xE2A45011, 0xE05560C2, 0x41A06003, 0x52667000, 0xE5C02001, 0xE1E040B2, 0xE05080F2,
                      0xE7805103, 0xE7909103, 0xE5D0A001, 0xE8800014, 0xE8901800, 0xE92D007C, 0xE8BD007C,
                      0xE00C0399, 0xE03B429C, 0xE0898B92, 0xE3190001, 0x11E03123, 0xE15A0008, 0x83C330F0,
                      0x93833003, 0xE20330FF, 0xE2511001, 0x1AFFFFE4, 0xE12FFF1E}},
      {"thumb", true, {0x2003, 0x0600, 0x30C0, 0x2108, 0x0209, 0x2207, 0x2355, 0x00D4, 0x1912, 0x405C, 0x41D4,
                       0x4165, 0x106E, 0x1BAE, 0xD400, 0x4277, 0x7042, 0x8044, 0x5E46, 0x6045, 0x6847, 0x7846,
                       0xC014, 0x3808, 0xC830, 0x3808, 0xB47C, 0xBC7C, 0x435D, 0x4215, 0xD100, 0x43DB, 0x42AE,
                       0xD800, 0x4313, 0x24FF, 0x4023, 0x3901, 0xD1DF, 0x4770}},
  };
  struct Outcome {
    std::vector<IrqSeen> irqs;
    GbaCpuState at_break;
    GbaCpuState end;
    uint64_t cycles = 0;
    std::vector<uint8_t> iwram;
  };
  const auto run = [&](const BridgedSnippet& snippet, bool quiet_machine) {
    std::optional<QuietMachine> quiet;
    if (quiet_machine) quiet.emplace();
    // A fresh machine for each run: the same hardware at the same clock.
    bus = std::make_unique<gba::GbaBus>();
    ppu = std::make_unique<gba::GbaPpu>();
    bus->io.ppu = ppu.get();
    attach_runtime(bus.get());
    attach_ppu(ppu.get());
    runtime_clock_after_load();
    load_snippet(*bus, snippet);
    g_cpu.R[14] = kReturn;
    bus_write_u16(0x04000100, 0x10000 - 421);  // timer 0: overflow every 421 cycles
    bus_write_u16(0x04000102, 0x00C0);         // running, with its interrupt
    bus_write_u16(0x04000200, 0x0008);         // IE: timer 0
    bus_write_u16(0x04000208, 1);              // IME
    runtime_refresh_attention();
    if (quiet_machine) {
      EXPECT_EQ(g_runtime_attention, 0u);
    }
    g_irqs_seen.clear();
    g_break_after_irqs = 40;
    Outcome out;
    const uint64_t cycles_before = g_runtime_cycles;
    EXPECT_EQ(bridge_interpret(kCode, snippet.thumb, 0, 0), 1u);
    out.at_break = g_cpu;
    EXPECT_EQ(g_cpu.R[15], g_runtime_break_pc);
    g_runtime_break_pc = 0;
    EXPECT_EQ(bridge_interpret(g_cpu.R[15], snippet.thumb, 0, 0), 1u);
    EXPECT_EQ(g_cpu.R[15], kReturn);
    out.irqs = g_irqs_seen;
    out.end = g_cpu;
    out.cycles = g_runtime_cycles - cycles_before;
    out.iwram.assign(bus->iwram, bus->iwram + gba::kIwramSize);
    bus_write_u16(0x04000208, 0);
    return out;
  };
  for (const BridgedSnippet& snippet : loops) {
    SCOPED_TRACE(snippet.name);
    const Outcome attended = run(snippet, false);
    const Outcome quiet = run(snippet, true);
    ASSERT_GT(attended.irqs.size(), 50u);
    ASSERT_EQ(quiet.irqs.size(), attended.irqs.size());
    for (size_t i = 0; i < attended.irqs.size(); ++i) {
      ASSERT_EQ(quiet.irqs[i].cycles, attended.irqs[i].cycles) << "interrupt " << i;
      ASSERT_EQ(std::memcmp(&quiet.irqs[i].cpu, &attended.irqs[i].cpu, sizeof(GbaCpuState)), 0) << "interrupt " << i;
    }
    EXPECT_EQ(std::memcmp(&quiet.at_break, &attended.at_break, sizeof(GbaCpuState)), 0);
    EXPECT_EQ(std::memcmp(&quiet.end, &attended.end, sizeof(GbaCpuState)), 0);
    EXPECT_EQ(quiet.cycles, attended.cycles);
    EXPECT_TRUE(quiet.iwram == attended.iwram);
  }
  runtime_use_linked_dispatch_tables();
  g_last_yield_vblank = vblank_starts;
}

GbaCpuState g_cpu_at_swi;
uint32_t note_cpu_at_swi(uint8_t) {
  g_cpu_at_swi = g_cpu;
  return 1;
}

// Where the runtime looks at g_cpu after steps that a quiet machine runs without copying back (a software
// interrupt, the end of a caller's budget, a halt written to its register, an interrupt that a store lets
// through) it sees what it sees on an attended machine, where every step copies back and ticks in full.
TEST_F(BridgeTest, CpuSeenAfterQuietStepsIsTheAttendedOne) {
  const DispatchEntry vector[] = {{0x00000018, 0, 0, 0, note_irq_and_return}};
  runtime_set_dispatch_tables(nullptr, 0, vector, 1);
  struct Case {
    const char* name;
    std::vector<uint32_t> code;  // ARM
    uint32_t stop;
    uint64_t budget;
    uint32_t result;
    bool flagged_irq;  // VBlank flagged with IME on and IE clear
  };
  const Case cases[] = {
      // mov r0,#1; mov r1,#2; add r2,r0,r1; swi 5; bx lr
      {"software interrupt", {0xE3A00001, 0xE3A01002, 0xE0802001, 0xEF000005, 0xE12FFF1E}, 0, 0, 1, false},
      // loop: add r1,r1,#1; add r2,r2,r1; b loop
      {"budget", {0xE2811001, 0xE0822001, 0xEAFFFFFC}, kCode + 0x40, 1000, 0, false},
      // mov r1,#5; mov r0,#0x04000000; add r1,r1,#1; strb r0,[r0,#0x301] (HALTCNT); mov r1,#7; bx lr
      {"halt", {0xE3A01005, 0xE3A00301, 0xE2811001, 0xE5C00301, 0xE3A01007, 0xE12FFF1E}, 0, 0, 1, false},
      // mov r0,#0x04000000; add r0,r0,#0x200; mov r1,#1; add r2,r2,#1; strh r1,[r0] (IE); mov r1,#7; bx lr
      {"interrupt", {0xE3A00301, 0xE2800C02, 0xE3A01001, 0xE2822001, 0xE1C010B0, 0xE3A01007, 0xE12FFF1E}, 0, 0, 1,
       true},
  };
  g_runtime_swi_hook = note_cpu_at_swi;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GbaCpuState seen[2];
    std::vector<IrqSeen> irqs[2];
    GbaCpuState end[2];
    for (const bool quiet_machine : {false, true}) {
      bus->io.halt_requested = false;
      bus_write_u16(0x04000200, 0);
      bus_write_u16(0x04000202, 0xFFFF);
      bus_write_u16(0x04000208, c.flagged_irq ? 1 : 0);
      if (c.flagged_irq) bus->io.io_raise_irq(1);
      std::optional<QuietMachine> quiet;
      if (quiet_machine) quiet.emplace();
      load_snippet(*bus, {c.name, false, c.code});
      std::memset(&g_cpu_at_swi, 0, sizeof g_cpu_at_swi);
      g_irqs_seen.clear();
      g_break_after_irqs = 0;
      // Called bridges, which no address on the way ends.
      runtime_call_stack_reset();
      runtime_call_stack_init(nullptr);
      runtime_call_push_return(kReturn);
      const uint64_t cycles_before = g_runtime_cycles;
      EXPECT_EQ(bridge_interpret(kCode, false, c.stop, c.budget), c.result);
      seen[quiet_machine] = g_cpu_at_swi;
      irqs[quiet_machine] = g_irqs_seen;
      for (IrqSeen& irq : irqs[quiet_machine]) irq.cycles -= cycles_before;
      end[quiet_machine] = g_cpu;
    }
    EXPECT_EQ(std::memcmp(&seen[0], &seen[1], sizeof(GbaCpuState)), 0);
    ASSERT_EQ(irqs[0].size(), c.flagged_irq ? 1u : 0u);
    ASSERT_EQ(irqs[1].size(), irqs[0].size());
    if (c.flagged_irq) {
      EXPECT_EQ(irqs[1][0].cycles, irqs[0][0].cycles);
      EXPECT_EQ(std::memcmp(&irqs[1][0].cpu, &irqs[0][0].cpu, sizeof(GbaCpuState)), 0);
    }
    EXPECT_EQ(std::memcmp(&end[0], &end[1], sizeof(GbaCpuState)), 0);
  }
  g_runtime_swi_hook = nullptr;
  bus->io.halt_requested = false;
  bus_write_u16(0x04000208, 0);
  runtime_use_linked_dispatch_tables();
}

// A caller's budget of B ends the bridge after instruction B + 1, with 0, in the state and on the clock the
// interpreter reaches there and with no instruction counted, on attended and quiet machines and whatever the
// steps a chain of them runs; a bridge that reaches its return address at that instruction ends normally.
TEST_F(BridgeTest, BudgetEndsAfterTheInstructionThatPassesIt) {
  const BridgedSnippet loops[] = {
      // mov r1,#0; loop: add r1,r1,#1; cmp r1,#90; movne r2,r1; bne loop; bx lr (91 passes)
      {"plain steps", false, {0xE3A01000, 0xE2811001, 0xE351005A, 0x11A02001, 0x1AFFFFFB, 0xE12FFF1E}},
      // mov r1,#0; loop: add r1,r1,#1; mrs r3,cpsr (a general step); strb r1,[r13,#-1]!; cmp r1,#90;
      // bne loop; bx lr
      {"general steps and stores", false,
       {0xE3A01000, 0xE2811001, 0xE10F3000, 0xE56D1001, 0xE351005A, 0x1AFFFFFA, 0xE12FFF1E}},
      // movs r1,#0; loop: adds r1,#1; cmp r1,#90; bne loop; bx lr
      {"thumb", true, {0x2100, 0x3101, 0x295A, 0xD1FC, 0x4770}},
  };
  for (const BridgedSnippet& snippet : loops) {
    SCOPED_TRACE(snippet.name);
    // The interpreter's state and clock after each instruction up to the return.
    load_snippet(*bus, snippet);
    armv4t::Interpreter interp;
    copy_cpu_to_interpreter(g_cpu, interp);
    PlainBus plain(bus.get());
    std::vector<GbaCpuState> after{g_cpu};
    std::vector<uint64_t> cycles_after{0};
    while ((interp.r[15] & ~1u) != kReturn) {
      uint32_t spent = 0;
      ASSERT_EQ(interpret_one(interp, plain, *bus, spent) & ~1, armv4t::kInterpNext);
      GbaCpuState state;
      copy_interpreter_to_cpu(interp, state);
      after.push_back(state);
      cycles_after.push_back(cycles_after.back() + spent);
    }
    const uint64_t steps = after.size() - 1;
    ASSERT_GT(steps, 202u);  // past the largest fixed budget
    const uint64_t budgets[] = {1, 2, 63, 64, 65, 66, 128, 129, 130, 200, steps - 2, steps - 1};
    for (const bool quiet_machine : {false, true}) {
      SCOPED_TRACE(quiet_machine ? "quiet" : "attended");
      std::optional<QuietMachine> quiet;
      if (quiet_machine) quiet.emplace();
      for (const uint64_t budget : budgets) {
        SCOPED_TRACE(budget);
        load_snippet(*bus, snippet);
        runtime_call_stack_reset();
        runtime_call_stack_init(nullptr);
        runtime_call_push_return(kReturn);
        if (quiet_machine) {
          // Quiet again once a run before passed a frame, whose yield this one is not.
          g_last_yield_vblank = vblank_starts;
          runtime_refresh_attention();
          ASSERT_EQ(g_runtime_attention, 0u);
        }
        const uint64_t cycles_before = g_runtime_cycles;
        const uint64_t insns_before = interpreted_insns();
        const bool returns = budget + 1 >= steps;
        EXPECT_EQ(bridge_interpret(kCode, snippet.thumb, 0, budget), returns ? 1u : 0u);
        const uint64_t ran = returns ? steps : budget + 1;
        EXPECT_EQ(std::memcmp(&g_cpu, &after[ran], sizeof g_cpu), 0) << "R1 " << g_cpu.R[1] << " R15 " << std::hex
                                                                      << g_cpu.R[15];
        EXPECT_EQ(g_runtime_cycles - cycles_before, cycles_after[ran]);
        EXPECT_EQ(interpreted_insns() - insns_before, returns ? steps : 0);
      }
    }
  }
  g_last_yield_vblank = vblank_starts;
}

// A quiet machine put in detached mode (a host-side guest call) is no longer quiet: the bridge's ticks go
// to the detached sink and leave the clock, the pending cycles and the countdown alone.
TEST_F(BridgeTest, DetachedBridgeTicksOnlyTheSink) {
  const QuietMachine quiet;
  // mov r1,#0; loop: add r1,r1,#1; mrs r2,cpsr (a general step); cmp r1,#200; bne loop; bx lr
  load_snippet(*bus, {"loop", false, {0xE3A01000, 0xE2811001, 0xE10F2000, 0xE35100C8, 0x1AFFFFFB, 0xE12FFF1E}});
  const uint32_t saved_detached = g_runtime_detached;
  const uint64_t saved_sink = g_runtime_detached_cycles;
  g_runtime_detached = 1;
  runtime_refresh_attention();
  g_runtime_detached_cycles = 0;
  const uint64_t cycles = g_runtime_cycles;
  const uint64_t pending = g_runtime_pending_cycles;
  const int64_t countdown = g_runtime_event_countdown;
  runtime_call_push_return(kReturn);
  EXPECT_EQ(bridge_interpret(kCode, false, 0, 0), 1u);
  EXPECT_EQ(g_cpu.R[1], 200u);
  EXPECT_EQ(g_runtime_cycles, cycles);
  EXPECT_EQ(g_runtime_pending_cycles, pending);
  EXPECT_EQ(g_runtime_event_countdown, countdown);
  EXPECT_GT(g_runtime_detached_cycles, 600u);
  g_runtime_detached = saved_detached;
  g_runtime_detached_cycles = saved_sink;
  runtime_refresh_attention();
}

// The bridge copies back only the registers an instruction may write: over every Thumb halfword and a spread of
// ARM words, in several modes and flag states, no register outside that set changes. Instructions that change
// the mode, write a PSR or load the User bank are copied whole and are left out here.
TEST(BridgeWrittenRegisters, NoRegisterOutsideTheSetChanges) {
  constexpr uint32_t kAt = 0x03000100;
  constexpr uint32_t kModes[] = {0x10, 0x11, 0x12, 0x13, 0x1F};
  test_support::XorShift32 next_random{0x9E3779B9u};
  test_support::FlatBus flat;
  const auto check = [&](uint32_t raw, bool thumb) {
    armv4t::DecodedInsn insn;
    if (thumb) {
      armv4t::decode_thumb(static_cast<uint16_t>(raw), kAt, insn);
    } else {
      armv4t::decode_arm(raw, kAt, insn);
    }
    armv4t::Interpreter cpu;
    cpu.set_cpsr(kModes[next_random() % 5] | (next_random() & 0xF0000000u) | (thumb ? 0x20u : 0u));
    for (uint32_t n = 0; n < 15; ++n) cpu.r[n] = 0x02000000u | (next_random() & 0x3FFFCu);
    cpu.r[15] = kAt;
    for (uint32_t& spsr : cpu.spsr) spsr = cpu.cpsr();
    const armv4t::Interpreter before = cpu;
    uint32_t cycles = 0;
    const int status = cpu.interp_execute(flat, insn, &cycles);
    if (status > armv4t::kInterpExceptionReturn) return;
    if (cpu.mode != before.mode || insn.kind == armv4t::kOpMsr ||
        (insn.kind == armv4t::kOpLdm && insn.block.user_bank)) {
      return;
    }
    const uint16_t written = bridge_written_registers(insn);
    for (uint32_t n = 0; n < 16; ++n) {
      if (cpu.r[n] != before.r[n]) {
        ASSERT_TRUE(written & (1u << n)) << (thumb ? "thumb " : "arm ") << std::hex << raw << " changed r"
                                         << std::dec << n;
      }
    }
  };
  for (uint32_t half = 0; half < 0x10000; ++half) check(half, true);
  for (int i = 0; i < 200000; ++i) check((next_random() & 0x0FFFFFFFu) | 0xE0000000u, false);
}

TEST_F(BridgeTest, ForceInterpStepRunsOneInstructionUnlessAYieldIsDue) {
  put32(kCode, {0xE3A00001, 0xE3A01002});  // mov r0,#1; mov r1,#2
  g_cpu.R[15] = kCode;
  EXPECT_EQ(force_interp_step(), 0);
  EXPECT_EQ(g_cpu.R[0], 1u);
  EXPECT_EQ(g_cpu.R[15], kCode + 4);

  g_runtime_break_pc = kCode + 4;
  EXPECT_NE(force_interp_step(), 0);
  EXPECT_EQ(g_cpu.R[1], 0u);
  EXPECT_EQ(g_cpu.R[15], kCode + 4);
  g_runtime_break_pc = 0;
  EXPECT_EQ(force_interp_step(), 0);
  EXPECT_EQ(g_cpu.R[1], 2u);
}

using BridgeDeathTest = BridgeTest;

TEST_F(BridgeDeathTest, FatalStopsNameTheirCause) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  put32(kCode, {0xEE000010});  // coprocessor: undefined
  g_cpu.R[14] = kReturn;
  EXPECT_DEATH(
      bridge_interpret(kCode, false, 0, 0),
      "SELF-HEAL bridge hit interpreter Undefined at pc=0x03000100 while bridging dispatch miss 0x03000100");
  g_cpu.R[15] = kCode;
  EXPECT_DEATH(force_interp_step(), "FORCE-INTERP hit interpreter Undefined at pc=0x03000100");
  EXPECT_DEATH(runtime_unimplemented_op(nullptr, 0x08000010),
               "unimplemented op \\(null\\) at pc=0x08000010 \\(a CODEGEN gap");
  attach_runtime(nullptr);
  EXPECT_DEATH(bridge_interpret(kCode, false, 0, 0), "bridge interpret for pc=0x03000100 with no active bus");
}

TEST_F(BridgeDeathTest, StrictStaticStopsAtTheFirstMiss) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        setenv("TESSARINE_STRICT_STATIC", "1", 1);
        on_dispatch_miss(kCode);
      },
      "STRICT_STATIC dispatch miss for pc=0x03000100 \\(arm\\)");
}

std::vector<uint8_t> read_guest_image(const char* name) {
  std::ifstream in(std::string(GUEST_IMAGE_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The whole-program path while no routine is translated: every instruction from the cartridge entry on
// the interpreter, through the machine's bus.
TEST_F(BridgeTest, GuestProgramRunsToItsSelfCheckInForceInterpMode) {
  const std::vector<uint8_t> rom = read_guest_image("smoke.gba");
  ASSERT_FALSE(rom.empty());
  bus->rom = rom.data();
  bus->rom_size = rom.size();
  g_force_interp = 1;
  g_cpu.cpsr = MODE_SUPERVISOR | CPSR_I;
  g_cpu.R[15] = 0x08000000;
  for (int step = 0; step < 1000000; ++step) {
    const uint32_t pc = g_cpu.R[15];
    if (force_interp_step() != 0) continue;  // a yield (new VBlank) runs nothing
    if (g_cpu.R[15] == pc) break;            // parked on its self-branch
  }
  uint32_t block[4];
  std::memcpy(block, bus->iwram + 0x7E00, sizeof(block));
  EXPECT_EQ(block[0], 0x454E4F44u);  // "DONE"
  EXPECT_EQ(block[1], 0u) << "check " << block[1] << " actual 0x" << std::hex << block[2] << " expected 0x"
                          << block[3];
}

}  // namespace
