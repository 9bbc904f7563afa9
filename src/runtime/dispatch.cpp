/*
 * Finds and runs the code for a guest address, and tracks the return addresses of translated
 * calls. A dispatch asks the interpreter predicate, then the RAM hook, then the sorted table of
 * the target's region, then healed code, and ends in the miss handler. Table searches go through a
 * cache whose slots name their table, so a row cached from one table does not answer for another.
 * The return stack lets a jump be recognised as the return of a pending call, even when inner
 * calls were skipped.
 */
#include "runtime/dispatch.h"

#include <cstdio>
#include <cstdlib>

#include "gba/bus.h"
#include "heal/bridge.h"
#include "heal/heal.h"
#include "runtime/attention.h"
#include "runtime/clock.h"
#include "runtime/cpu_state.h"
#include "runtime/fatal.h"
#include "runtime/trace.h"

namespace {

// Call-return stack of translated calls. Entries below the floor belong to code that an interrupt in
// progress has interrupted, so a return inside the handler can never unwind into them.
uint32_t g_call_return_stack[CALL_RETURN_STACK_CAPACITY];
// Index of the next free slot; the newest entry is one below.
uint32_t g_call_return_top;
uint32_t g_call_return_floor;
void* g_call_return_base;  // remembered for the run's lifetime, never read

constexpr uint32_t kOverflowTraceDepth = 96;

enum CallTraceAux : uint32_t {
  kCallPush = 1,
  kCallReturnTop = 2,
  kCallNoEntry = 3,
  kCallCancelled = 4,
  kCallReturnDeeper = 5,
};

inline bool in_bios_region(uint32_t target) {
  return (target & 0xFFFFC000u) == 0;
}

inline bool in_ram_region(uint32_t target) {
  return target >= 0x02000000u && target <= 0x03FFFFFFu;
}

}  // namespace

DispatchTables g_dispatch_tables = {kRomDispatchTable, kRomDispatchTableCount, kBiosDispatchTable,
                                    kBiosDispatchTableCount};
uint32_t g_dispatch_tables_generation = 1;

namespace {

inline const DispatchEntry* lookup_for_target(uint32_t target, uint32_t pc, uint32_t thumb) {
  const DispatchTables& t = g_dispatch_tables;
  if (in_bios_region(target)) return dispatch_lookup(t.bios, t.bios_count, pc, thumb);
  return dispatch_lookup(t.rom, t.rom_count, pc, thumb);
}

// Returns 0 once a routine, the RAM hook or healed code has handled the target; otherwise the
// value of the interpreter or of the miss handler.
uint32_t dispatch(uint32_t target) {
  const uint32_t pc = target & ~1u;
  const uint32_t thumb = (g_cpu.cpsr >> 5) & 1u;
  if (g_runtime_trace_switch) runtime_trace_event(RUNTIME_TRACE_DISPATCH, pc, target, 0, 0);

  if (g_runtime_interpret_pred && g_runtime_interpret_pred(pc, thumb)) {
    return bridge_interpret(pc, thumb != 0, 0, 0);
  }
  if (g_runtime_ram_dispatch_hook && in_ram_region(target) && g_runtime_ram_dispatch_hook(pc, thumb)) {
    return 0;
  }

  if (const DispatchEntry* row = lookup_for_target(target, pc, thumb)) {
    // Must be set before the call: an interior row enters its routine at an address inside it,
    // passed here; for other rows the 0 clears an earlier value.
    g_runtime_resume_pc = row->interior ? pc : 0;
    row->routine();
    return 0;
  }

  if (call_healed_native(pc, thumb)) return 0;
  return on_dispatch_miss(target);
}

}  // namespace

extern "C" {

DispatchCacheSlot g_dispatch_cache[DISPATCH_CACHE_SLOTS];

void runtime_set_dispatch_tables(const DispatchEntry* rom, uint32_t rom_count, const DispatchEntry* bios,
                                 uint32_t bios_count) {
  g_dispatch_tables = {rom, rom_count, bios, bios_count};
  ++g_dispatch_tables_generation;
}

void runtime_use_linked_dispatch_tables(void) {
  g_dispatch_tables = {kRomDispatchTable, kRomDispatchTableCount, kBiosDispatchTable, kBiosDispatchTableCount};
  ++g_dispatch_tables_generation;
}

// The rows must be sorted by address, and thumb must be exactly 0 or 1, since it is compared with
// a normalised flag. A failed search leaves the slot alone, so an address without a row is
// searched again each time.
const DispatchEntry* dispatch_lookup(const DispatchEntry* table, uint32_t count, uint32_t address,
                                     uint32_t thumb) {
  DispatchCacheSlot& slot = g_dispatch_cache[dispatch_cache_slot(address, thumb)];
  const DispatchEntry* cached = slot.row;
  if (slot.table == table && cached && cached->address == address && uint32_t{cached->thumb != 0} == thumb) {
    return cached;
  }

  // Finds the first of several equal rows. For 0x200 in 0x100, 0x200, 0x200, 0x300, mid is 2, 1, 0
  // and low ends at 1.
  uint32_t low = 0;
  uint32_t high = count;
  while (low < high) {
    const uint32_t mid = (low + high) / 2;
    if (table[mid].address < address) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  // Overlapping BIOS routines give one address several rows, the entry row first.
  for (uint32_t i = low; i < count && table[i].address == address; ++i) {
    if (uint32_t{table[i].thumb != 0} != thumb) continue;
    slot.table = table;
    slot.row = &table[i];
    return &table[i];
  }
  return nullptr;
}

// The host's way into guest code, and the way back from the miss path and healed code into translated
// code: the attention word is made current on both sides.
uint32_t runtime_dispatch(uint32_t target) {
  // From here the target runs: only code in the BIOS reads it, whatever the last load left.
  if (gba::GbaBus* bus = runtime_bus()) bus->bios_readable = (target & ~1u) < 0x4000;
  runtime_refresh_attention();
  const uint32_t result = dispatch(target);
  runtime_refresh_attention();
  return result;
}

uint32_t runtime_dispatch_exchange(uint32_t target) {
  // T must be set first, because dispatch takes the state from the CPSR and not from the target.
  // Target 0x08000101 sets T and runs the Thumb code at 0x08000100.
  g_cpu.cpsr = (g_cpu.cpsr & ~uint32_t{CPSR_T}) | ((target & 1u) << 5);
  if (g_runtime_trace_switch) runtime_trace_event(RUNTIME_TRACE_EXCHANGE, target & ~1u, target, 0, 0);
  return runtime_dispatch(target);
}

// Looks at the tables alone: healed code and code run by the RAM hook are not counted.
uint32_t has_native_code(uint32_t address, uint32_t thumb) {
  const uint32_t pc = address & ~1u;
  return lookup_for_target(pc, pc, thumb != 0 ? 1u : 0u) != nullptr;
}

void runtime_call_push_return(uint32_t return_address) {
  const uint32_t r = return_address & ~1u;
  if (g_call_return_top >= CALL_RETURN_STACK_CAPACITY) {
    std::fprintf(stderr, "runtime_arm: generated call-return stack overflow at return_pc=0x%08X\n", r);
    runtime_fatal_stop(kOverflowTraceDepth);
  }
  g_call_return_stack[g_call_return_top++] = r;
  if (g_runtime_trace_switch) runtime_trace_event(RUNTIME_TRACE_CALL, r, r, g_call_return_top, kCallPush);
}

// Drops the newest entry only if it holds this address; if it is already gone or lies below the
// floor, nothing changes.
void runtime_call_cancel_return(uint32_t return_address) {
  const uint32_t r = return_address & ~1u;
  if (g_call_return_top <= g_call_return_floor) return;
  if (g_call_return_stack[g_call_return_top - 1] != r) return;
  if (g_runtime_trace_switch)
    runtime_trace_event(RUNTIME_TRACE_CALL, r, r, g_call_return_top, kCallCancelled);
  --g_call_return_top;
}

uint32_t runtime_call_should_return(uint32_t target) {
  const uint32_t t = target & ~1u;
  const uint32_t top = g_call_return_top;
  // Searches from the newest entry down. With A, B, C stacked and floor 0, target B matches at i =
  // 2 and top becomes 1, so C is discarded with it.
  for (uint32_t i = top; i > g_call_return_floor; --i) {
    if (g_call_return_stack[i - 1] != t) continue;
    if (g_runtime_trace_switch) {
      runtime_trace_event(RUNTIME_TRACE_CALL, t, t, top, i == top ? kCallReturnTop : kCallReturnDeeper);
    }
    g_call_return_top = i - 1;
    return 1;
  }
  if (g_runtime_trace_switch) {
    // Pushed entries have bit 0 clear, so all ones cannot be mistaken for one.
    const uint32_t newest = top > 0 ? g_call_return_stack[top - 1] : 0xFFFFFFFFu;
    runtime_trace_event(RUNTIME_TRACE_CALL, t, newest, top, kCallNoEntry);
  }
  return 0;
}

const uint32_t* runtime_call_stack_items(void) {
  return g_call_return_stack;
}

uint32_t runtime_call_stack_depth(void) {
  return g_call_return_top;
}

void runtime_call_stack_restore(const uint32_t* entries, uint32_t count) {
  // A list that is too long loses its newest entries, as copying starts at the oldest. The floor
  // is not touched here, nor by init or reset; it has its own setter.
  g_call_return_top = count < CALL_RETURN_STACK_CAPACITY ? count : uint32_t{CALL_RETURN_STACK_CAPACITY};
  for (uint32_t i = 0; i < g_call_return_top; ++i) g_call_return_stack[i] = entries[i];
}

void runtime_call_stack_init(void* base) {
  g_call_return_base = base;
  g_call_return_top = 0;
}

void runtime_call_stack_reset(void) {
  g_call_return_base = nullptr;
  g_call_return_top = 0;
}

uint32_t runtime_call_stack_floor(void) {
  return g_call_return_floor;
}

// Setting it to the current depth hides the present entries: with depth and floor both 3, a return
// can match only what is pushed afterwards, from index 3 up.
void runtime_call_stack_set_floor(uint32_t floor) {
  g_call_return_floor = floor;
}

}  // extern "C"
