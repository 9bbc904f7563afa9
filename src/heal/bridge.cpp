#include "heal/bridge.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "armv4t/decoder.h"
#include "armv4t/insn_forms.h"
#include "gba/bus.h"
#include "heal/heal.h"
#include "heal/miss_log.h"
#include "platform/files.h"
#include "runtime/attention.h"
#include "runtime/clock.h"
#include "runtime/dispatch.h"
#include "runtime/env.h"
#include "runtime/fatal.h"
#include "runtime/irq.h"
#include "runtime/memory.h"
#include "runtime/trace.h"
#include "runtime/yield.h"

uint32_t g_force_interp = 0;
const uint8_t* g_force_interp_routine_timing = nullptr;

NativeHook g_native_hooks[kNativeHookCapacity] = {};
int32_t g_native_hook_count = 0;
uint32_t g_native_hooks_enabled = 0;
uint64_t g_native_hook_hits = 0;

namespace tessarine {
namespace {

constexpr uint64_t kDefaultBridgeBudget = 200000000;
constexpr uint32_t kFatalTraceDepth = 96;

bool g_ewram_dumped = false;
bool g_iwram_dumped = false;

[[noreturn]] void fatal_stop() {
  runtime_fatal_stop(kFatalTraceDepth);
}

const char* interp_failure_name(int status) {
  return status == armv4t::kInterpUndefined ? "Undefined" : "NotImplemented";
}

// The byte of the bus's own work-RAM arrays that a work-RAM address names, through the mirrors.
[[gnu::always_inline]] inline const uint8_t* work_ram_at(const gba::GbaBus& bus, uint32_t pc) {
  const bool iwram = (pc >> 24) & 1u;
  return (iwram ? bus.iwram : bus.ewram) + (pc & (iwram ? gba::kIwramSize - 1 : gba::kEwramSize - 1));
}

// The code unit at `p`: a halfword in Thumb, else a word.
[[gnu::always_inline]] inline uint32_t code_unit(const uint8_t* p, bool thumb) {
  if (thumb) {
    uint16_t half;
    std::memcpy(&half, p, sizeof half);
    return half;
  }
  uint32_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// Code in work RAM is read straight from it; every other region through the bus, which keeps its latches.
[[gnu::always_inline]] inline uint32_t fetch(gba::GbaBus& bus, uint32_t pc, bool thumb) {
  if ((pc >> 24) - 0x02u < 2u) return code_unit(work_ram_at(bus, pc), thumb);
  return thumb ? bus.read16(pc) : bus.read32(pc);
}

void decode(uint32_t raw, uint32_t pc, bool thumb, armv4t::DecodedInsn& insn) {
  if (thumb) {
    armv4t::decode_thumb(static_cast<uint16_t>(raw), pc, insn);
  } else {
    armv4t::decode_arm(raw, pc, insn);
  }
}

// The work RAM byte behind `address` for an access of `width` bytes, null where the entry points must make
// it: no plain bus, another region, or an access that wraps at the mirror's end.
[[gnu::always_inline]] inline uint8_t* plain_work_ram(uint32_t address, uint32_t width) {
  const uint32_t region = address >> 24;
  uint8_t* memory;
  uint32_t mask;
  if (region == 0x02u) {
    memory = g_runtime_work_ram.ewram;
    mask = gba::kEwramSize - 1;
  } else if (region == 0x03u) {
    memory = g_runtime_work_ram.iwram;
    mask = gba::kIwramSize - 1;
  } else {
    return nullptr;
  }
  if (!memory || (address & mask) + width > mask + 1) return nullptr;
  return memory + (address & mask);
}

template <typename Value>
[[gnu::always_inline]] inline bool read_plain_work_ram(uint32_t address, Value& value) {
  if (g_runtime_bus_read_hook) return false;
  const uint8_t* p = plain_work_ram(address, sizeof(Value));
  if (!p) return false;
  // The latches as the read entry points set them.
  uint8_t* latches = g_runtime_work_ram.read_latches;
  const uint32_t pc = g_cpu.R[15];
  latches[0] = pc < 0x4000u;
  std::memcpy(latches + RUNTIME_PC_LATCH_OFFSET, &pc, sizeof pc);
  latches[RUNTIME_THUMB_LATCH_OFFSET] = (g_cpu.cpsr & CPSR_T) ? 1 : 0;
  std::memcpy(&value, p, sizeof value);
  return true;
}

template <typename Value>
[[gnu::always_inline]] inline bool write_plain_work_ram(BridgeBus& bus, uint32_t address, Value value) {
  if (!g_runtime_work_ram.write_observer || *g_runtime_work_ram.write_observer) return false;
  uint8_t* p = plain_work_ram(address, sizeof(Value));
  if (!p) return false;
  std::memcpy(p, &value, sizeof value);
  ++g_runtime_event_count;
  if (reinterpret_cast<uintptr_t>(p) - bus.watch_low < bus.watch_span) bus.quiet = 0;
  return true;
}

// The bridge's bus as the forms of its plain steps use it: plain work-RAM accesses and a plain bus's cycles
// inline in the step, everything else through BridgeBus.
struct BridgeAccess {
  BridgeBus& bus;
  uint8_t read8(uint32_t address) { return read<uint8_t>(address); }
  uint16_t read16(uint32_t address) { return read<uint16_t>(address); }
  uint32_t read32(uint32_t address) { return read<uint32_t>(address); }
  void write8(uint32_t address, uint8_t value) {
    if (!write_plain_work_ram(bus, address, value)) bus.write8(address, value);
  }
  void write16(uint32_t address, uint16_t value) {
    if (!write_plain_work_ram(bus, address, value)) bus.write16(address, value);
  }
  void write32(uint32_t address, uint32_t value) {
    if (!write_plain_work_ram(bus, address, value)) bus.write32(address, value);
  }
  uint32_t access_cycles(uint32_t address, uint8_t width, bool sequential) {
    if (bus.held_bus() == runtime_plain_bus()) return gba::bus_access_cycles(address, width, sequential);
    return bus.access_cycles(address, width, sequential);
  }
  uint32_t own_fetch_wait(bool sequential) const { return bus.own_fetch_wait(sequential); }
  uint32_t branch_waits() const { return bus.branch_waits(); }
  void before_loads() { bus.before_loads(); }

 private:
  template <typename Value>
  [[gnu::always_inline]] Value read(uint32_t address) {
    Value value;
    if (read_plain_work_ram(address, value)) return value;
    if constexpr (sizeof(Value) == 1) return bus.read8(address);
    if constexpr (sizeof(Value) == 2) return bus.read16(address);
    if constexpr (sizeof(Value) == 4) return bus.read32(address);
  }
};

struct DecodedSlot;
struct BridgeRun;

// How one bridged instruction, or a chain of them, ended.
enum BridgeExit : uint8_t {
  kBridgeGoOn,        // the chain bound: go on at BridgeRun::next
  kBridgeStopped,     // at the stop address or at translated code
  kBridgeYielded,     // halted, or at the break address
  kBridgeOverBudget,  // more instructions than the limit
  kBridgeHookRan,     // a native hook ran in place of the next instruction
};

// Runs the slot's instruction with the bridge's bookkeeping after it, then the next slot's, up to a bound
// (`chain`, the steps run before it in this chain).
using BridgeStep = BridgeExit (*)(BridgeRun& run, const DecodedSlot& slot, uint32_t chain);

// Instructions decoded lately, by address; an entry is used only while the code word it was decoded from
// is still the one at its address.
struct alignas(128) DecodedSlot {
  uint64_t key = ~uint64_t{0};  // address above Thumb in bit 0; all ones: empty
  uint32_t raw = 0;
  uint16_t written = 0xFFFF;    // registers the instruction may write (bridge_written_registers)
  uint8_t banks = 1;            // MSR or user-bank block load: may change banked registers in any mode
  uint8_t native = 0;           // has_native_code of the address, asked at native_generation
  uint32_t native_generation = 0;
  armv4t::InsnHandler handler = &armv4t::Interpreter::execute_general;  // chosen for the decoded form
  // A specialised handler: mode and banks stay, and it writes no register but dest_a, dest_b and R15.
  uint8_t plain = 0;
  uint8_t sets_cpsr = 1;  // plain, and it may change the flags or the T bit
  uint8_t dest_a = 15;
  uint8_t dest_b = 15;
  // Where the code word sits in the bus object when the address is in work RAM, else 0 (the bus's own
  // fields come first): the word a later pass compares with `raw`.
  uint32_t code_offset = 0;
  // The instruction after this one: its address, the slot it would have and its key without the Thumb bit.
  uint32_t fall_pc = 0;
  uint64_t fall_key = 0;
  DecodedSlot* fall_slot = nullptr;
  BridgeStep step = nullptr;  // set with the handler
  // A B or BL's target, else an odd address, which no instruction has.
  uint32_t jump_pc = 1;
  // The quiet stretch (BridgeRun::stretch) in which the way on to the instruction after this one, or to
  // the branch target and its slot, was found clear: its slot holds it, its code word is unchanged, it is
  // not the stop address and has no translated code to stop at.
  mutable uint64_t fall_stretch = 0;
  mutable uint64_t jump_stretch = 0;
  mutable const DecodedSlot* jump_slot = nullptr;
  BridgeBus::FetchWaits waits{};  // under the routine timing the slots were filled with
  armv4t::DecodedInsn insn{};
};
constexpr uint32_t kDecodedSlots = 1024;
// On the heap: thread-local storage this large would not fit the small stacks of other libraries' threads.
thread_local std::unique_ptr<DecodedSlot[]> t_decoded;

uint64_t slot_key(uint32_t pc, bool thumb) { return (uint64_t{pc} << 1) | (thumb ? 1u : 0u); }

// The routine timing the slots' waits were taken from.
thread_local const uint8_t* t_decoded_timing = nullptr;

// The slots, all empty when their waits were taken from other routine timing than `timing`.
DecodedSlot* decoded_slots(const uint8_t* timing) {
  if (!t_decoded) {
    t_decoded = std::make_unique<DecodedSlot[]>(kDecodedSlots);
    t_decoded_timing = timing;
  }
  if (timing != t_decoded_timing) {
    for (uint32_t i = 0; i < kDecodedSlots; ++i) t_decoded[i].key = ~uint64_t{0};
    t_decoded_timing = timing;
  }
  return t_decoded.get();
}

// The routine-timing waits of the instruction in `slot` at `pc`, as the forms would look them up.
BridgeBus::FetchWaits fetch_waits_of(const DecodedSlot& slot, uint32_t pc, bool thumb, const uint8_t* timing) {
  armv4t::Interpreter probe;
  probe.routine_timing = timing;
  BridgeBus::FetchWaits waits;
  waits.own[0] = static_cast<uint8_t>(armv4t::forms::region_wait(probe, pc, thumb, false));
  waits.own[1] = static_cast<uint8_t>(armv4t::forms::region_wait(probe, pc, thumb, true));
  waits.branch = 0;
  if ((slot.jump_pc & 1u) == 0 && timing) {
    waits.branch = static_cast<uint16_t>(waits.own[1] + armv4t::forms::region_wait(probe, slot.jump_pc, thumb, false) +
                                         armv4t::forms::region_wait(probe, slot.jump_pc, thumb, true));
  }
  return waits;
}

// At most two registers besides R15: the destinations named in the slot, else the general step's copy.
void set_plain_destinations(DecodedSlot& slot) {
  slot.plain = 0;
  slot.dest_a = slot.dest_b = 15;
  if (slot.handler == &armv4t::Interpreter::execute_general || slot.banks) return;
  uint16_t others = slot.written & 0x7FFF;
  if (__builtin_popcount(others) > 2) return;
  if (others != 0) {
    slot.dest_a = static_cast<uint8_t>(__builtin_ctz(others));
    others &= others - 1;
  }
  if (others != 0) slot.dest_b = static_cast<uint8_t>(__builtin_ctz(others));
  slot.plain = 1;
  slot.sets_cpsr = slot.insn.set_flags || slot.insn.kind == armv4t::kOpBx;
}

BridgeStep bridge_step_for(const DecodedSlot& slot);

// The offset in `bus` of the work RAM byte at `pc`, 0 outside work RAM.
uint32_t work_ram_offset(const gba::GbaBus& bus, uint32_t pc) {
  if ((pc >> 24) - 0x02u >= 2u) return 0;
  return static_cast<uint32_t>(work_ram_at(bus, pc) - reinterpret_cast<const uint8_t*>(&bus));
}

// The code word at a slot's offset in `bus`, as `fetch` reads it there.
[[gnu::always_inline]] inline uint32_t code_word_at(const gba::GbaBus& bus, uint32_t offset, bool thumb) {
  return code_unit(reinterpret_cast<const uint8_t*>(&bus) + offset, thumb);
}

[[gnu::noinline]] void fill_slot(DecodedSlot* slots, DecodedSlot& slot, const gba::GbaBus& bus, uint64_t key,
                                 uint32_t raw, uint32_t pc, bool thumb, const uint8_t* timing) {
  decode(raw, pc, thumb, slot.insn);
  slot.code_offset = work_ram_offset(bus, pc);
  slot.fall_pc = pc + (thumb ? 2 : 4);
  slot.fall_key = slot_key(slot.fall_pc, false);
  slot.fall_slot = &slots[(slot.fall_pc >> 1) & (kDecodedSlots - 1)];
  const bool direct_branch = slot.insn.kind == armv4t::kOpB || slot.insn.kind == armv4t::kOpBl;
  slot.jump_pc = direct_branch ? slot.insn.branch_target & (thumb ? ~1u : ~3u) : 1u;
  slot.fall_stretch = slot.jump_stretch = 0;
  slot.waits = fetch_waits_of(slot, pc, thumb, timing);
  slot.written = bridge_written_registers(slot.insn);
  slot.banks = slot.insn.kind == armv4t::kOpMsr || (slot.insn.kind == armv4t::kOpLdm && slot.insn.block.user_bank);
  slot.handler = armv4t::Interpreter::handler_for(slot.insn);
  set_plain_destinations(slot);
  slot.step = bridge_step_for(slot);
  slot.key = key;
  slot.raw = raw;
  slot.native_generation = 0;
}

[[gnu::always_inline]] inline const DecodedSlot& decoded_at(DecodedSlot* slots, gba::GbaBus& bus, uint32_t pc,
                                                            bool thumb, const uint8_t* timing) {
  const uint32_t raw = fetch(bus, pc, thumb);
  DecodedSlot& slot = slots[(pc >> 1) & (kDecodedSlots - 1)];
  const uint64_t key = slot_key(pc, thumb);
  if (__builtin_expect(slot.key != key || slot.raw != raw, 0)) fill_slot(slots, slot, bus, key, raw, pc, thumb, timing);
  return slot;
}

// has_native_code of an even address, kept in the address's slot while the dispatch tables stay the same;
// an address without a slot of its own is asked every time.
[[gnu::always_inline]] inline bool native_at(DecodedSlot* slots, uint32_t pc, bool thumb) {
  DecodedSlot& slot = slots[(pc >> 1) & (kDecodedSlots - 1)];
  if (slot.key != slot_key(pc, thumb)) return has_native_code(pc, thumb ? 1 : 0) != 0;
  if (slot.native_generation != g_dispatch_tables_generation) {
    slot.native = has_native_code(pc, thumb ? 1 : 0) != 0 ? 1 : 0;
    slot.native_generation = g_dispatch_tables_generation;
  }
  return slot.native != 0;
}

// One-time copy of a RAM to the file an environment variable names; a file that does not open is retried
// at the next miss.
void dump_ram_once(bool& dumped, const char* variable, const uint8_t* ram, size_t size, const char* what,
                   uint32_t pc) {
  if (dumped) return;
  const char* path = env_value(variable);
  if (!path) return;
  if (!platform::replace_file(path, ram, size, nullptr)) return;
  dumped = true;
  std::fprintf(stderr, "runtime_arm: captured live %s at RAM dispatch miss pc=0x%08X path=\"%s\"\n", what, pc, path);
}

bool verbose_selfheal() {
  static const bool on = env_flag_on("TESSARINE_SELFHEAL_VERBOSE");
  return on;
}

bool strict_static() {
  static const bool on = env_flag_on("TESSARINE_STRICT_STATIC");
  return on;
}

// A bridged instruction that halted the CPU or reached the break address ends the bridge, so the native
// caller unwinds as after a yielding routine.
bool bridge_must_yield(const gba::GbaBus& bus) {
  return bus.io.halt_requested || (g_runtime_break_pc != 0 && g_runtime_break_pc == g_cpu.R[15]);
}

// After one interpreted instruction: R0-R15 and the CPSR into g_cpu, the banked copies as well when the
// instruction may have changed them (a mode change, an MSR, a user-bank block load).
void sync_cpu_after_step(const armv4t::Interpreter& interp, const DecodedSlot& slot, uint8_t mode_before) {
  if (interp.mode != mode_before || slot.banks) {
    copy_interpreter_to_cpu(interp, g_cpu);
    return;
  }
  // Only the registers the instruction may have written: the interpreter has just stored them one word at a
  // time, and a wide copy of all sixteen would wait for those stores.
  for (uint32_t left = slot.written; left != 0; left &= left - 1) {
    const int n = __builtin_ctz(left);
    g_cpu.R[n] = interp.r[n];
  }
  g_cpu.cpsr = interp.cpsr();
}

// Out of the loop, so the loop keeps nothing of the fetch for it.
[[gnu::cold, gnu::noinline, noreturn]] void bridge_cannot_execute(const armv4t::Interpreter& interp,
                                                                  gba::GbaBus& bus, int result, uint32_t pc,
                                                                  uint32_t missed_pc) {
  copy_interpreter_to_cpu(interp, g_cpu);
  std::fprintf(stderr,
               "runtime_arm: SELF-HEAL bridge hit interpreter %s at pc=0x%08X while bridging dispatch miss "
               "0x%08X. thumb=%d cpsr=0x%08X insn=0x%08X R13=0x%08X R14=0x%08X\n  The reference "
               "interpreter cannot execute this op; add its lowering in src/armv4t/interpreter.\n",
               interp_failure_name(result), pc, missed_pc, interp.thumb ? 1 : 0, interp.cpsr(),
               fetch(bus, pc, interp.thumb), interp.r[13], interp.r[14]);
  fatal_stop();
}

[[gnu::cold, gnu::noinline, noreturn]] void bridge_over_budget(uint32_t missed_pc, uint32_t stop_pc, uint32_t pc) {
  std::fprintf(stderr,
               "runtime_arm: SELF-HEAL bridge for 0x%08X exceeded %llu instructions without returning to "
               "stop_pc=0x%08X (current pc=0x%08X). Aborting rather than spinning silently.\n",
               missed_pc, static_cast<unsigned long long>(kDefaultBridgeBudget), stop_pc, pc);
  fatal_stop();
}

// The tick of one bridged instruction; true when it ran more than the clock additions. The cycle probe
// reads the source label only inside the runtime, so the label is set only around the calls into it, which
// stay out of the loop.
[[gnu::noinline]] bool bridge_tick_attended(uint32_t cycles) {
  g_cycle_source_label = "bridge";
  const bool ran = runtime_tick_noting(cycles) != 0;
  g_cycle_source_label = "gen";
  return ran;
}

[[gnu::noinline]] void bridge_tick_settle() {
  g_cycle_source_label = "bridge";
  runtime_tick_settle_attended();
  g_cycle_source_label = "gen";
}

[[gnu::always_inline]] inline bool bridge_tick(uint32_t cycles) {
  if (__builtin_expect(g_runtime_attention != 0, 0)) return bridge_tick_attended(cycles);
  runtime_clock_add(cycles);
  if (__builtin_expect(!runtime_tick_must_settle(cycles), 1)) return false;
  bridge_tick_settle();
  return true;
}

// What one bridge run holds for its steps.
struct BridgeRun {
  BridgeRun(gba::GbaBus& gba_bus, DecodedSlot* decoded) : bus(gba_bus), data_bus(&gba_bus), slots(decoded) {
    data_bus.interp = &interp;
  }
  armv4t::Interpreter interp;
  gba::GbaBus& bus;
  BridgeBus data_bus;
  DecodedSlot* slots;
  // Instructions run before the chain running now; its steps add theirs when the chain ends (bridge_leave).
  uint64_t count = 0;
  uint64_t limit = 0;
  // The step of the chain after which it goes back to the loop: the chain bound, or earlier the step that
  // takes the count past the limit.
  uint32_t chain_end = 0;
  uint32_t missed_pc = 0;
  uint32_t stop_at = 0;
  bool stop_at_native = false;
  // The quiet stretch running now: a number no earlier stretch of this thread had.
  uint64_t stretch = 0;
  const DecodedSlot* next = nullptr;
};

thread_local uint64_t t_quiet_stretches = 0;

// A quiet stretch starts with no way on found clear yet and no code watched.
void bridge_begin_stretch(BridgeRun& run) {
  run.stretch = ++t_quiet_stretches;
  run.data_bus.watch_nothing();
}

// g_cpu brought up to the interpreter after plain steps (which keep the mode and the banks); out of line, so a
// step keeps nothing for it.
[[gnu::noinline]] void bridge_catch_up_cpu(BridgeRun& run) { run.data_bus.catch_up_cpu(); }

// Steps a chain runs before it goes back to the loop: GCC does not promise the jump from one step to the
// next is a tail call, and without one (an unoptimised or instrumented build) each step keeps a frame.
constexpr uint32_t kBridgeChain = 64;

// The slot of the instruction at `pc`, with what comes before each instruction.
[[gnu::always_inline]] inline const DecodedSlot& bridge_slot_at(BridgeRun& run, uint32_t pc) {
  run.bus.bios_readable = pc < 0x4000;
  if (g_runtime_insn_trace) runtime_insn_fp();
  return decoded_at(run.slots, run.bus, pc, run.interp.thumb, run.interp.routine_timing);
}

// Instructions run so far, the chain's step `chain` included.
[[gnu::always_inline]] inline uint64_t bridge_count(const BridgeRun& run, uint32_t chain) {
  return run.count + chain + 1;
}

// The chain ends after its step `chain`: the count taken up.
[[gnu::always_inline]] inline BridgeExit bridge_leave(BridgeRun& run, uint32_t chain, BridgeExit exit) {
  run.count = bridge_count(run, chain);
  return exit;
}

// The next instruction's step, or back to the loop at the chain's end, where the loop tests the count.
[[gnu::always_inline]] inline BridgeExit bridge_chain_to(BridgeRun& run, const DecodedSlot& slot, uint32_t chain) {
  if (chain >= run.chain_end) {
    run.next = &slot;
    return bridge_leave(run, chain, kBridgeGoOn);
  }
  return slot.step(run, slot, chain + 1);
}

// After an instruction and its tick: the stop tests, then the next instruction's step.
[[gnu::always_inline]] inline BridgeExit bridge_go_on(BridgeRun& run, uint32_t chain) {
  run.data_bus.quiet = 0;
  if (run.data_bus.cpu_behind) bridge_catch_up_cpu(run);
  const armv4t::Interpreter& interp = run.interp;
  const uint32_t next = interp.r[15] & ~1u;
  if (next == run.stop_at) return bridge_leave(run, chain, kBridgeStopped);
  if (run.stop_at_native && next != run.missed_pc && native_at(run.slots, next, interp.thumb != 0)) {
    return bridge_leave(run, chain, kBridgeStopped);
  }
  if (bridge_must_yield(run.bus)) return bridge_leave(run, chain, kBridgeYielded);
  // g_cpu already holds what the interpreter was just given, R15 included.
  if (bridge_count(run, chain) > run.limit) return bridge_leave(run, chain, kBridgeOverBudget);
  const uint32_t pc = interp.r[15];
  if (g_native_hooks_enabled && run_native_hooks(pc, interp.thumb, &g_cpu) != 0) {
    return bridge_leave(run, chain, kBridgeHookRan);
  }
  const DecodedSlot& slot = bridge_slot_at(run, pc);
  return bridge_chain_to(run, slot, chain);
}

[[gnu::noinline]] BridgeExit bridge_go_on_slow(BridgeRun& run, uint32_t chain) { return bridge_go_on(run, chain); }

// bridge_go_on where nothing is out of the ordinary: the next instruction is in work RAM, decoded in its slot
// and not translated, and no yield, hook or trace is due. Anything else goes to bridge_go_on before this has
// changed anything, so no value has to live across a call here. `quiet` tells whether a pass found the
// halt, break, hook, trace and attention switches off with nothing run since that could change them.
// `from` is the slot of the instruction just run, which knows the slot of the one after it.
template <bool Quiet>
[[gnu::always_inline]] inline BridgeExit bridge_go_on_fast(BridgeRun& run, const DecodedSlot& from, uint32_t chain) {
  const armv4t::Interpreter& interp = run.interp;
  const uint32_t pc = interp.r[15];
  if (pc == run.stop_at) return bridge_leave(run, chain, kBridgeStopped);
  const bool thumb = interp.thumb != 0;
  DecodedSlot* next;
  uint64_t key;
  if (pc == from.fall_pc) {
    next = from.fall_slot;
    key = from.fall_key | (interp.thumb & 1u);  // the Thumb byte is 0 or 1
  } else {
    if (pc & 1u) return bridge_go_on_slow(run, chain);
    next = &run.slots[(pc >> 1) & (kDecodedSlots - 1)];
    key = slot_key(pc, thumb);
  }
  DecodedSlot& slot = *next;
  if (slot.key != key) return bridge_go_on_slow(run, chain);
  if (run.stop_at_native && pc != run.missed_pc) {
    if (slot.native_generation != g_dispatch_tables_generation) return bridge_go_on_slow(run, chain);
    if (slot.native) return bridge_leave(run, chain, kBridgeStopped);
  }
  if constexpr (!Quiet) {
    if (run.bus.io.halt_requested || g_runtime_break_pc != 0) return bridge_go_on_slow(run, chain);
  }
  if (bridge_count(run, chain) > run.limit) return bridge_leave(run, chain, kBridgeOverBudget);
  if constexpr (!Quiet) {
    if (g_native_hooks_enabled || g_runtime_insn_trace) return bridge_go_on_slow(run, chain);
  }
  if (slot.code_offset == 0 || slot.raw != code_word_at(run.bus, slot.code_offset, thumb)) {
    return bridge_go_on_slow(run, chain);
  }
  if constexpr (Quiet) {
    // Nothing of this changes until the stretch ends, but a store into the code word: watch it.
    if (pc == from.fall_pc) {
      from.fall_stretch = run.stretch;
    } else if (pc == from.jump_pc) {
      from.jump_slot = &slot;
      from.jump_stretch = run.stretch;
    } else {
      return bridge_chain_to(run, slot, chain);
    }
    run.data_bus.watch_code(reinterpret_cast<const uint8_t*>(&run.bus) + slot.code_offset, thumb ? 2 : 4);
  } else {
    run.bus.bios_readable = false;
    run.data_bus.quiet = g_runtime_attention == 0;
    if (run.data_bus.quiet) bridge_begin_stretch(run);
  }
  return bridge_chain_to(run, slot, chain);
}

[[gnu::noinline]] BridgeExit bridge_find_way_on_quiet(BridgeRun& run, const DecodedSlot& from, uint32_t chain) {
  return bridge_go_on_fast<true>(run, from, chain);
}

// bridge_go_on_fast<true> where this quiet stretch has already found the way on from `from` clear. `fell` is
// the form's word that R15 is the instruction after `from` (kInterpNext), which a form that never branches
// gives as a constant. The count is tested at the chain's end, which is set no later than the last step the
// limit allows.
[[gnu::always_inline]] inline BridgeExit bridge_go_on_quiet(BridgeRun& run, const DecodedSlot& from, uint32_t chain,
                                                           bool fell) {
  const DecodedSlot* next;
  if (fell) {
    if (from.fall_stretch != run.stretch) return bridge_find_way_on_quiet(run, from, chain);
    next = from.fall_slot;
  } else if (run.interp.r[15] == from.jump_pc && from.jump_stretch == run.stretch) {
    next = from.jump_slot;
  } else {
    return bridge_find_way_on_quiet(run, from, chain);
  }
  return bridge_chain_to(run, *next, chain);
}

// The tick of a step when it may do more than count, and what follows it.
[[gnu::noinline]] BridgeExit bridge_tick_then_go_on(BridgeRun& run, uint32_t cycles, uint32_t chain) {
  if (run.data_bus.cpu_behind) bridge_catch_up_cpu(run);
  if (bridge_tick(cycles)) {
    copy_cpu_to_interpreter(g_cpu, run.interp);
    // As the copy back after a step would leave it, so a step that keeps the flags need not copy it.
    g_cpu.cpsr = run.interp.cpsr();
  }
  return bridge_go_on(run, chain);
}

// A specialised form (the interpreter's handler `Form`, on the bridge's bus): it fell through or branched,
// and wrote at most its two named registers, R15 and the flags.
template <auto Form>
BridgeExit bridge_plain_step(BridgeRun& run, const DecodedSlot& slot, uint32_t chain) {
  armv4t::Interpreter& interp = run.interp;
  // A load brings g_cpu up before it reads (BridgeBus::before_loads), a store when it goes to the entry points.
  uint32_t cycles = 1;
  run.data_bus.waits = slot.waits;
  BridgeAccess access{run.data_bus};
  const int result = Form(interp, access, slot.insn, cycles);
  // A tick that may do more than count may change g_cpu. While quiet the attention word is known clear.
  if (run.data_bus.quiet) {
    run.data_bus.cpu_behind = 1;
    if (__builtin_expect(static_cast<int64_t>(cycles) >= g_runtime_event_countdown, 0)) {
      return bridge_tick_then_go_on(run, cycles, chain);
    }
    runtime_clock_add(cycles);
    return bridge_go_on_quiet(run, slot, chain, result == armv4t::kInterpNext);
  }
  if (run.data_bus.cpu_behind) {
    bridge_catch_up_cpu(run);
  } else {
    g_cpu.R[slot.dest_a] = interp.r[slot.dest_a];
    g_cpu.R[slot.dest_b] = interp.r[slot.dest_b];
    g_cpu.R[15] = interp.r[15];
    if (slot.sets_cpsr) g_cpu.cpsr = interp.cpsr();
  }
  if (__builtin_expect(g_runtime_attention != 0 || static_cast<int64_t>(cycles) >= g_runtime_event_countdown, 0)) {
    return bridge_tick_then_go_on(run, cycles, chain);
  }
  runtime_clock_add(cycles);
  return bridge_go_on_fast<false>(run, slot, chain);
}

// Any other instruction: the slot's handler, the copy back of what it may have written, software
// interrupts and exception returns.
BridgeExit bridge_general_step(BridgeRun& run, const DecodedSlot& slot, uint32_t chain) {
  armv4t::Interpreter& interp = run.interp;
  const armv4t::DecodedInsn& insn = slot.insn;
  const uint32_t pc = insn.address;
  if (run.data_bus.cpu_behind) bridge_catch_up_cpu(run);
  const uint8_t mode_before = interp.mode;
  uint32_t cycles = 1;
  const int result = slot.handler(interp, run.data_bus, insn, cycles);
  if (result == armv4t::kInterpUndefined || result == armv4t::kInterpNotImplemented) {
    bridge_cannot_execute(interp, run.bus, result, pc, run.missed_pc);
  }
  sync_cpu_after_step(interp, slot, mode_before);
  // A tick that did more than count, or a software interrupt, may have changed g_cpu.
  bool cpu_changed = true;
  if (result == armv4t::kInterpSwi) {
    g_cpu.R[15] = pc + (interp.thumb ? 2 : 4);
    runtime_swi(insn.swi_comment);
  } else {
    if (result == armv4t::kInterpExceptionReturn) runtime_mark_irq_mode(mode_before);
    cpu_changed = bridge_tick(cycles);
  }
  if (cpu_changed) {
    copy_cpu_to_interpreter(g_cpu, interp);
    g_cpu.cpsr = interp.cpsr();
  }
  // The return of the handler that runtime_irq waits for: the interrupted code goes on from there, after an
  // interrupt that waited for the return.
  if (result == armv4t::kInterpExceptionReturn && g_runtime_irq_depth != 0 &&
      g_runtime_iret_depth == g_runtime_irq_depth) {
    return bridge_leave(run, chain, kBridgeStopped);
  }
  return bridge_go_on_fast<false>(run, slot, chain);
}

struct PickBridgeStep {
  using Fn = BridgeStep;
  template <auto Form>
  static constexpr Fn form() {
    return &bridge_plain_step<Form>;
  }
  static constexpr Fn general() { return &bridge_general_step; }
};

BridgeStep bridge_step_for(const DecodedSlot& slot) {
  if (!slot.plain) return &bridge_general_step;
  return armv4t::insn_form_for<BridgeAccess, PickBridgeStep>(slot.insn);
}

}  // namespace

// R15 always; otherwise the destinations each kind names, and all sixteen for a kind not listed. A mode
// change, an MSR or a user-bank load copies the whole register file anyway.
uint16_t bridge_written_registers(const armv4t::DecodedInsn& insn) {
  using namespace armv4t;
  const auto bit = [](uint8_t n) { return static_cast<uint16_t>(1u << (n & 15)); };
  constexpr uint16_t kPc = 1u << 15;
  constexpr uint16_t kLr = 1u << 14;
  const uint16_t kind = insn.kind;
  if (kind >= kOpTst && kind <= kOpCmn) return kPc;
  if (kind >= kOpAnd && kind <= kOpMvn) return kPc | bit(insn.rd);
  switch (kind) {
    case kOpB:
    case kOpBx:
      return kPc;
    case kOpBl:
    case kOpBlHi:
    case kOpBlLo:
      return kPc | kLr;
    case kOpLdr:
    case kOpStr:
    case kOpLdrb:
    case kOpStrb:
    case kOpLdrh:
    case kOpStrh:
    case kOpLdrsb:
    case kOpLdrsh:
      return kPc | bit(insn.rd) | bit(insn.mem.rn);
    case kOpLdm:
      return kPc | insn.block.reg_list | bit(insn.block.rn);
    case kOpStm:
      return kPc | bit(insn.block.rn);
    case kOpSwp:
    case kOpSwpb:
    case kOpMul:
    case kOpMla:
    case kOpMrs:
      return kPc | bit(insn.rd);
    case kOpUmull:
    case kOpUmlal:
    case kOpSmull:
    case kOpSmlal:
      return kPc | bit(insn.rd) | bit(insn.rn);
    case kOpSwi:
      return kPc;
    default:
      return 0xFFFF;
  }
}

uint8_t ForceInterpBus::read8(uint32_t address) { return static_cast<uint8_t>(bus_read_u8(address)); }
uint16_t ForceInterpBus::read16(uint32_t address) { return static_cast<uint16_t>(bus_read_u16(address)); }
uint32_t ForceInterpBus::read32(uint32_t address) { return bus_read_u32(address); }
void ForceInterpBus::write8(uint32_t address, uint8_t value) { bus_write_u8(address, value); }
void ForceInterpBus::write16(uint32_t address, uint16_t value) { bus_write_u16(address, value); }
void ForceInterpBus::write32(uint32_t address, uint32_t value) { bus_write_u32(address, value); }
uint32_t ForceInterpBus::access_cycles(uint32_t address, uint8_t width, bool sequential) {
  return bus_->access_cycles(address, width, sequential);
}

static_assert(std::endian::native == std::endian::little, "work RAM is copied as host words");

uint8_t BridgeBus::read8(uint32_t address) {
  uint8_t value;
  if (read_plain_work_ram(address, value)) return value;
  leave_quiet();
  return static_cast<uint8_t>(bus_read_u8(address));
}
uint16_t BridgeBus::read16(uint32_t address) {
  uint16_t value;
  if (read_plain_work_ram(address, value)) return value;
  leave_quiet();
  return static_cast<uint16_t>(bus_read_u16(address));
}
uint32_t BridgeBus::read32(uint32_t address) {
  uint32_t value;
  if (read_plain_work_ram(address, value)) return value;
  leave_quiet();
  return bus_read_u32(address);
}
void BridgeBus::write8(uint32_t address, uint8_t value) {
  if (write_plain_work_ram(*this, address, value)) return;
  leave_quiet();
  bus_write_u8(address, value);
}
void BridgeBus::write16(uint32_t address, uint16_t value) {
  if (write_plain_work_ram(*this, address, value)) return;
  leave_quiet();
  bus_write_u16(address, value);
}
void BridgeBus::write32(uint32_t address, uint32_t value) {
  if (write_plain_work_ram(*this, address, value)) return;
  leave_quiet();
  bus_write_u32(address, value);
}
[[gnu::noinline]] void BridgeBus::catch_up_cpu() {
  std::memcpy(g_cpu.R, interp->r, sizeof g_cpu.R);
  g_cpu.cpsr = interp->cpsr();
  cpu_behind = 0;
}

void BridgeBus::leave_quiet() {
  if (cpu_behind) catch_up_cpu();
  quiet = 0;
}

void BridgeBus::watch_code(const uint8_t* code, uint32_t bytes) {
  uintptr_t low = reinterpret_cast<uintptr_t>(code) - 3;
  uintptr_t high = reinterpret_cast<uintptr_t>(code) + bytes;
  if (watch_span != 0) {
    low = std::min(low, watch_low);
    high = std::max(high, watch_low + watch_span);
  }
  watch_low = low;
  watch_span = high - low;
}

// A plain bus's cycles are its fixed table.
uint32_t BridgeBus::access_cycles(uint32_t address, uint8_t width, bool sequential) {
  if (bus_ != runtime_plain_bus()) {
    if (cpu_behind) catch_up_cpu();
    return bus_->access_cycles(address, width, sequential);
  }
  return gba::bus_access_cycles(address, width, sequential);
}

namespace {

// The register words that the CPU record and the interpreter hold alike, handed to `copy` as
// (CPU words, interpreter words, byte count) for both directions of the copy.
template <typename Cpu, typename Interp, typename Copy>
void visit_register_words(Cpu& cpu, Interp& interp, Copy copy) {
  static_assert(sizeof(cpu.R) == sizeof(interp.r) && sizeof(cpu.r13_bank) == sizeof(interp.bank_r13) &&
                    sizeof(cpu.r14_bank) == sizeof(interp.bank_r14) && sizeof(cpu.spsr) == sizeof(interp.spsr) &&
                    sizeof(cpu.r8_r12_std) == sizeof(interp.r8_r12_other) &&
                    sizeof(cpu.r8_r12_fiq) == sizeof(interp.r8_r12_fiq),
                "the CPU record and the interpreter bank the same registers");
  copy(cpu.R, interp.r, sizeof(cpu.R));
  copy(cpu.r13_bank, interp.bank_r13, sizeof(cpu.r13_bank));
  copy(cpu.r14_bank, interp.bank_r14, sizeof(cpu.r14_bank));
  copy(cpu.spsr, interp.spsr, sizeof(cpu.spsr));
  copy(cpu.r8_r12_std, interp.r8_r12_other, sizeof(cpu.r8_r12_std));
  copy(cpu.r8_r12_fiq, interp.r8_r12_fiq, sizeof(cpu.r8_r12_fiq));
}

}  // namespace

void copy_cpu_to_interpreter(const GbaCpuState& cpu, armv4t::Interpreter& interp) {
  visit_register_words(cpu, interp, [](const uint32_t* from, uint32_t* to, size_t bytes) {
    std::memcpy(to, from, bytes);
  });
  interp.set_cpsr(cpu.cpsr);
}

void copy_interpreter_to_cpu(const armv4t::Interpreter& interp, GbaCpuState& cpu) {
  visit_register_words(cpu, interp, [](uint32_t* to, const uint32_t* from, size_t bytes) {
    std::memcpy(to, from, bytes);
  });
  cpu.cpsr = interp.cpsr();  // only N, Z, C, V, I, F, T and the mode survive
}

}  // namespace tessarine

extern "C" uint32_t run_native_hooks(uint32_t pc, uint32_t thumb, GbaCpuState* cpu) {
  if (!g_native_hooks_enabled || !cpu) return 0;
  const uint32_t address = pc & ~1u;
  const uint32_t want_thumb = thumb != 0;
  for (int32_t i = 0; i < g_native_hook_count && i < kNativeHookCapacity; ++i) {
    const NativeHook& hook = g_native_hooks[i];
    if (!hook.active || hook.address != address || (hook.thumb != 0) != (want_thumb != 0) || !hook.handler) continue;
    const GbaCpuState saved = *cpu;
    if (hook.handler(address, want_thumb, cpu)) {
      std::atomic_ref<uint64_t>(g_native_hook_hits).fetch_add(1, std::memory_order_relaxed);
      return 1;
    }
    *cpu = saved;
  }
  return 0;
}

extern "C" void runtime_unimplemented_op(const char* op, uint32_t pc) {
  using namespace tessarine;
  std::fprintf(stderr,
               "runtime_arm: unimplemented op %s at pc=0x%08X (a CODEGEN gap, not a dispatch miss — NOT "
               "self-healed). Add the lowering in src/armv4t/arm_codegen.\n",
               op ? op : "(null)", pc);
  fatal_stop();
}

extern "C" uint32_t on_dispatch_miss(uint32_t target) {
  using namespace tessarine;
  const uint32_t pc = target & ~1u;
  const bool thumb = (g_cpu.cpsr & CPSR_T) != 0;

  if (gba::GbaBus* bus = runtime_bus()) {
    if (pc >= 0x02000000 && pc < 0x02040000) {
      dump_ram_once(g_ewram_dumped, "TESSARINE_MISS_EWRAM_DUMP", bus->ewram, gba::kEwramSize, "EWRAM", pc);
    } else if (pc >= 0x03000000 && pc <= 0x03007FFF) {
      dump_ram_once(g_iwram_dumped, "TESSARINE_MISS_IWRAM_DUMP", bus->iwram, gba::kIwramSize, "IWRAM", pc);
    }
  }

  if (strict_static()) {
    std::fprintf(stderr,
                 "runtime_arm: STRICT_STATIC dispatch miss for pc=0x%08X (%s) — interpreter and overlay "
                 "fallback are disabled. Add reviewed static discovery/code-copy metadata and regenerate.\n",
                 pc, thumb ? "thumb" : "arm");
    fatal_stop();
  }

  report_dispatch_miss(pc, thumb ? 1 : 0);
  if (request_heal(pc, thumb ? 1 : 0)) {
    if (const uint32_t ran = call_healed_native(pc, thumb)) return ran;
  }
  return bridge_interpret(pc, thumb, 0, 0);
}

extern "C" uint32_t bridge_interpret(uint32_t pc, bool thumb, uint32_t stop, uint64_t budget) {
  using namespace tessarine;
  const uint64_t limit = budget ? budget : kDefaultBridgeBudget;
  gba::GbaBus* bus = runtime_bus();
  if (!bus) {
    std::fprintf(stderr,
                 "runtime_arm: bridge interpret for pc=0x%08X with no active bus — cannot bridge.\n", pc);
    fatal_stop();
  }

  const uint32_t missed_pc = pc;
  const uint32_t depth = runtime_call_stack_depth();
  uint32_t stop_pc;
  if (stop) {
    stop_pc = stop & ~1u;
  } else if (depth > 0) {
    stop_pc = runtime_call_stack_items()[depth - 1] & ~1u;
  } else {
    stop_pc = g_cpu.R[14] & ~1u;
    if (mark_top_level_logged(pc, thumb ? 1 : 0)) {
      if (verbose_selfheal()) {
        std::fprintf(stderr,
                     "runtime_arm: SELF-HEAL bridge entered at top level (empty call-return stack) for pc=0x%08X; "
                     "LR=0x%08X (fallback stop) - will heal to the next static entry. [logged once/PC; see exit "
                     "miss-report for counts]\n",
                     pc, stop_pc);
      }
    }
  }

  const bool in_irq = g_runtime_irq_depth != 0 && stop == 0;
  const std::vector<uint32_t> saved_stack(runtime_call_stack_items(), runtime_call_stack_items() + depth);

  BridgeRun run(*bus, decoded_slots(g_force_interp_routine_timing));
  armv4t::Interpreter& interp = run.interp;
  interp.routine_timing = g_force_interp_routine_timing;
  copy_cpu_to_interpreter(g_cpu, interp);
  interp.flags = static_cast<uint8_t>(thumb ? (interp.flags | armv4t::Interpreter::kFlagT)
                                            : (interp.flags & ~armv4t::Interpreter::kFlagT));
  interp.thumb = thumb ? 1 : 0;
  interp.r[15] = pc;

  // Code copied to RAM that is not there yet: treat the call as an empty subroutine.
  if (pc >= 0x02000000 && pc <= 0x03FFFFFF) {
    bool empty = true;
    for (uint32_t i = 0; i < 4 && empty; ++i) empty = bus->read32((pc + 4 * i) & ~3u) == 0;
    if (empty) {
      if (in_irq) {
        // Inside a handler the call-return stack belongs to the interrupted code: return to LR only.
        stop_pc = g_cpu.R[14] & ~1u;
      }
      std::fprintf(stderr,
                   "runtime_arm: dispatch into empty RAM pc=0x%08X — treating as empty subroutine, return "
                   "to stop_pc=0x%08X\n",
                   pc, stop_pc);
      g_cpu.R[15] = stop_pc;
      if (depth > 0 && !in_irq) runtime_call_stack_restore(saved_stack.data(), depth - 1);
      return 1;
    }
  }

  copy_interpreter_to_cpu(interp, g_cpu);
  g_cpu.R[15] = pc;
  BridgeExit exit = kBridgeHookRan;
  if (run_native_hooks(pc, interp.thumb, &g_cpu) == 0) {
    run.limit = limit;
    run.missed_pc = missed_pc;
    // Inside a handler only translated code ends the bridge; an odd address is never reached.
    run.stop_at = in_irq ? 1u : stop_pc;
    run.stop_at_native = in_irq || depth == 0;
    const DecodedSlot* slot = &bridge_slot_at(run, pc);
    for (;;) {
      run.chain_end = static_cast<uint32_t>(std::min<uint64_t>(kBridgeChain, run.limit - run.count));
      exit = slot->step(run, *slot, 0);
      if (exit != kBridgeGoOn) break;
      if (run.count > run.limit) {
        exit = kBridgeOverBudget;
        break;
      }
      slot = run.next;
    }
  }
  if (exit == kBridgeOverBudget) {
    if (run.data_bus.cpu_behind) bridge_catch_up_cpu(run);
    if (budget) return 0;
    bridge_over_budget(missed_pc, stop_pc, interp.r[15]);
  }
  const bool ended = exit == kBridgeHookRan;
  const bool yielded = exit == kBridgeYielded;
  const uint64_t count = run.count;

  add_interpreted_insns(count);
  if (!ended) copy_interpreter_to_cpu(interp, g_cpu);
  bus->bios_readable = g_cpu.R[15] < 0x4000;
  // A yielding bridge keeps the return entry: the native caller sees R15 elsewhere and cancels it itself.
  if (depth > 0 && !in_irq && !yielded) runtime_call_stack_restore(saved_stack.data(), depth - 1);
  return 1;
}

extern "C" uint8_t force_interp_step(void) {
  using namespace tessarine;
  gba::GbaBus* bus = runtime_bus();
  if (!bus) return 0;
  if (run_native_hooks(g_cpu.R[15], (g_cpu.cpsr & CPSR_T) ? 1 : 0, &g_cpu)) return 0;

  g_runtime_interp_stepping = 1;
  const uint8_t yield = runtime_should_yield();
  g_runtime_interp_stepping = 0;
  if (yield) return yield;

  armv4t::Interpreter interp;
  interp.routine_timing = g_force_interp_routine_timing;
  copy_cpu_to_interpreter(g_cpu, interp);
  const uint8_t mode_before = interp.mode;
  const uint32_t pc = interp.r[15];
  bus->bios_readable = pc < 0x4000;
  if (g_runtime_insn_trace) runtime_insn_fp();
  armv4t::DecodedInsn insn;
  decode(fetch(*bus, pc, interp.thumb), pc, interp.thumb, insn);
  uint32_t cycles = 1;
  ForceInterpBus data_bus(bus);
  const int result = interp.interp_execute(data_bus, insn, &cycles);

  copy_interpreter_to_cpu(interp, g_cpu);
  if (result == armv4t::kInterpUndefined || result == armv4t::kInterpNotImplemented) {
    std::fprintf(stderr,
                 "runtime_arm: FORCE-INTERP hit interpreter %s at pc=0x%08X. The reference interpreter cannot execute "
                 "this op; add its lowering in src/armv4t/interpreter.\n",
                 interp_failure_name(result), pc);
    fatal_stop();
  }
  if (result == armv4t::kInterpSwi) {
    g_cpu.R[15] = pc + (interp.thumb ? 2 : 4);
    runtime_swi(insn.swi_comment);
  } else {
    if (result == armv4t::kInterpExceptionReturn) runtime_mark_irq_mode(mode_before);
    g_cycle_source_label = "finterp";
    runtime_tick(cycles);
    g_cycle_source_label = "gen";
  }

  bus->bios_readable = g_cpu.R[15] < 0x4000;
  if (bus->io.halt_requested && g_cpu.R[15] < 0x4000) {
    bus->bios_latch = gba::bus_open_bus_value(*bus, g_cpu.R[15], (g_cpu.cpsr & CPSR_T) != 0);
  }
  return 0;
}
