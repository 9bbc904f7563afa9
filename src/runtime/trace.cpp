/*
 * Records runtime events and per-instruction register snapshots in two separate rings and prints
 * or copies out their newest part. An event passes the trace switch, fills the slot at the head,
 * moves the head on and only then meets the abort rules, so the event that triggers a stop is
 * already in the ring. Both rings overwrite their oldest entry once full, and readers find the
 * start by stepping back from the head. runtime_trace_init empties both and sets the switches
 * again from the environment. The symbol lookups add names to the printed addresses when a table
 * has a match.
 */
#include "runtime/trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/clock.h"
#include "runtime/cpu_state.h"
#include "runtime/env.h"
#include "runtime/fatal.h"

using tessarine::env_is_set;

namespace {

// The count stops growing at the ring size while the sequence goes on, so sequence numbers still
// show how many events were recorded before the oldest one held.
struct TraceRing {
  RuntimeTraceEntry entries[RUNTIME_TRACE_RING_SIZE];
  uint32_t head;  // next slot
  uint32_t count;
  uint32_t sequence;
};
TraceRing g_runtime_trace_ring;

// Allocated on the first record only: the full ring is several hundred megabytes.
struct FingerprintRing {
  // Null until the first record; resets clear the head and count but keep the buffer for reuse.
  InsnFingerprint* entries;
  uint32_t head;
  uint32_t count;
};
FingerprintRing g_fingerprints;

constexpr uint32_t kShortDumpDepth = 96;
constexpr uint32_t kLongDumpDepth = 160;

// Indexed by event kind, so the order must follow the RUNTIME_TRACE_ values. Entry 0 is also the
// name for a kind out of range.
constexpr const char* kKindNames[] = {"unknown", "dispatch", "exchange", "swi",  "mem_w",
                                      "branch",  "irq",      "call",     "mem_r"};

// Symbol tables the generator could fill; nothing does in this build.
struct CodeSymbol {
  uint32_t address;
  const char* name;
};
struct DataSymbol {
  uint32_t address;
  uint32_t size;
  const char* name;
};
constexpr const CodeSymbol* kCodeSymbols = nullptr;
constexpr uint32_t kCodeSymbolCount = 0;
constexpr const CodeSymbol* kBiosCodeSymbols = nullptr;
constexpr uint32_t kBiosCodeSymbolCount = 0;
constexpr const DataSymbol* kDataSymbols = nullptr;
constexpr uint32_t kDataSymbolCount = 0;

// Index of the last entry whose address is not above `address`, or -1.
template <typename Symbol>
int64_t last_at_or_below(const Symbol* table, uint32_t count, uint32_t address) {
  // Binary search that needs the table in ascending address order; low ends as the number of
  // entries at or below the address. For entries 0x100, 0x200, 0x300 and address 0x250, low goes
  // 0, 2 and the result is index 1. With a count of 0 the loop is skipped, so a null table is not
  // read.
  uint32_t low = 0;
  uint32_t high = count;
  while (low < high) {
    const uint32_t mid = (low + high) / 2;
    if (table[mid].address <= address) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return int64_t{low} - 1;
}

// Code symbols carry no size, so an address far past the last entry still gets that entry's name
// with a large offset. When nothing is found, offset_out is left as it was.
const char* symbolize_code_in(const CodeSymbol* table, uint32_t count, uint32_t address,
                              uint32_t* offset_out) {
  const int64_t i = last_at_or_below(table, count, address);
  if (i < 0) return nullptr;
  if (offset_out) *offset_out = address - table[i].address;
  return table[i].name;
}

// " <name+0xOFF>" or empty.
struct SymbolText {
  char text[96];
};

// Returns the text by value so that one print call can use several results at once without a
// shared buffer. Names too long for the 96 bytes are cut off by snprintf.
SymbolText symbol_text(const char* name, uint32_t offset) {
  SymbolText out{};
  if (name) std::snprintf(out.text, sizeof out.text, " <%s+0x%X>", name, offset);
  return out;
}

SymbolText code_symbol_text(uint32_t address) {
  uint32_t offset = 0;
  const char* name = symbolize_pc(address, &offset);
  return symbol_text(name, offset);
}

SymbolText data_symbol_text(uint32_t address) {
  uint32_t offset = 0;
  const char* name = symbolize_data(address, &offset);
  return symbol_text(name, offset);
}

bool is_memory_kind(uint32_t kind) {
  return kind == RUNTIME_TRACE_MEM_WRITE || kind == RUNTIME_TRACE_MEM_READ;
}

[[noreturn]] void trace_abort(uint32_t depth) {
  runtime_fatal_stop(depth);
}

// Reports presence apart from the number, so that 0 can be a real address or value to match. When
// the variable is not set, *out keeps its default.
bool env_number(const char* name, uint64_t* out) {
  if (!env_is_set(name)) return false;
  *out = tessarine::env_u64(name, 0);
  return true;
}

// Base 10 only: "0x10" stops at the x and gives 0, the same as an unset variable.
uint64_t env_decimal_u64(const char* name) {
  const char* v = tessarine::env_nonempty_text(name);
  return v ? std::strtoull(v, nullptr, 10) : 0;
}

// The abort-on rules, each variable read once.
struct AbortRules {
  bool bios_write = env_is_set("TESSARINE_ABORT_ON_BIOS_WRITE");
  bool write_addr_on = false;
  uint64_t write_addr = 0;
  uint64_t write_min_frame = 0;
  bool write_value_on = false;
  uint64_t write_value = 0;
  uint32_t write_dump_depth = kLongDumpDepth;
  bool read_high = env_is_set("TESSARINE_ABORT_ON_MEM_READ_HIGH");
  bool branch_count_on = false;
  int64_t branches_left = 0;
  bool branch_pc_on = false;
  uint64_t branch_pc = 0;

  AbortRules() {
    write_addr_on = env_number("TESSARINE_ABORT_ON_MEM_WRITE_ADDR", &write_addr);
    write_min_frame = tessarine::env_u64("TESSARINE_ABORT_ON_MEM_WRITE_MIN_FRAME", 0);
    write_value_on = env_number("TESSARINE_ABORT_ON_MEM_WRITE_VALUE", &write_value);
    // A depth of 0, set or by default, keeps the long default.
    const uint64_t depth = tessarine::env_u64("TESSARINE_TRACE_DUMP_DEPTH", 0);
    if (depth != 0) write_dump_depth = static_cast<uint32_t>(depth);
    // Unset gives -1, and a negative number leaves the rule off, while 0 is a valid count that
    // stops at the first branch.
    branches_left = tessarine::env_i64("TESSARINE_ABORT_AFTER_BRANCHES", -1);
    branch_count_on = branches_left >= 0;
    branch_pc_on = env_number("TESSARINE_ABORT_ON_BRANCH_PC", &branch_pc);
  }
};

AbortRules& abort_rules() {
  // Built at the first recorded event, so later changes to the environment have no effect, and the
  // branch countdown is not restarted by runtime_trace_init.
  static AbortRules rules;
  return rules;
}

// For memory events, address and value describe the access and aux is its width in bytes; for
// branches, address is the target.
void apply_abort_rules(uint32_t kind, uint32_t pc, uint32_t address, uint32_t value, uint32_t aux) {
  AbortRules& rules = abort_rules();
  if (kind == RUNTIME_TRACE_MEM_WRITE && rules.bios_write && address < 0x4000u) {
    std::fprintf(stderr,
                 "runtime_trace: generated BIOS-region write pc=0x%08X addr=0x%08X value=0x%08X width=%u\n",
                 pc, address, value, aux);
    trace_abort(kShortDumpDepth);
  }
  // Matches only the start address of the write: a 4-byte write at 0x02000000 does not trigger a
  // rule for 0x02000002. The frame and value settings merely narrow this rule and do nothing
  // without an address.
  if (kind == RUNTIME_TRACE_MEM_WRITE && rules.write_addr_on && address == rules.write_addr &&
      vblank_starts >= rules.write_min_frame &&
      (!rules.write_value_on || value == static_cast<uint32_t>(rules.write_value))) {
    std::fprintf(stderr,
                 "runtime_trace: mem-write-addr abort pc=0x%08X%s addr=0x%08X%s value=0x%08X width=%u "
                 "(vblanks=%llu)\n",
                 pc, code_symbol_text(pc).text, address, data_symbol_text(address).text, value, aux,
                 static_cast<unsigned long long>(vblank_starts));
    trace_abort(rules.write_dump_depth);
  }
  if (kind == RUNTIME_TRACE_MEM_READ && rules.read_high && address >= 0x0E000000u) {
    std::fprintf(stderr, "runtime_trace: high mem-read abort pc=0x%08X addr=0x%08X value=0x%08X width=%u\n",
                 pc, address, value, aux);
    trace_abort(kLongDumpDepth);
  }
  // The rules below apply to branches only, so other events must not reach the countdown.
  if (kind != RUNTIME_TRACE_BRANCH) return;
  if (rules.branch_count_on) {
    // Tested before the decrement, so a setting of 2 lets two branches pass and stops at the
    // third.
    if (rules.branches_left == 0) {
      std::fprintf(stderr, "runtime_trace: branch abort at pc=0x%08X target=0x%08X\n", pc, address);
      trace_abort(kShortDumpDepth);
    }
    --rules.branches_left;
  }
  if (rules.branch_pc_on && pc == rules.branch_pc) {
    std::fprintf(stderr, "runtime_trace: branch-pc abort at pc=0x%08X target=0x%08X\n", pc, address);
    trace_abort(kLongDumpDepth);
  }
}

uint32_t trace_copy_tail(RuntimeTraceEntry* out, uint32_t n) {
  const TraceRing& ring = g_runtime_trace_ring;
  const uint32_t take = n < ring.count ? n : ring.count;
  // Adding the ring size before subtracting keeps the unsigned sum from going below zero. With a
  // ring of 8, head 2 and take 3, the start is (2 + 8 - 3) % 8 = 7, and the copy reads slots 7, 0,
  // 1, oldest first.
  uint32_t index = (ring.head + RUNTIME_TRACE_RING_SIZE - take) % RUNTIME_TRACE_RING_SIZE;
  for (uint32_t i = 0; i < take; ++i) {
    out[i] = ring.entries[index];
    index = (index + 1) % RUNTIME_TRACE_RING_SIZE;
  }
  return take;
}

struct TraceSwitchFromEnvironment {
  // Runs during static initialization, so the switch is set from the environment even before
  // runtime_trace_init is called.
  TraceSwitchFromEnvironment() { g_runtime_trace_switch = runtime_trace_env_enabled() ? 1u : 0u; }
};
const TraceSwitchFromEnvironment s_trace_switch_at_start;

}  // namespace

extern "C" {

const char* g_cycle_source_label = "gen";

const char* runtime_trace_kind_name(uint32_t kind) {
  return kind < sizeof kKindNames / sizeof kKindNames[0] ? kKindNames[kind] : kKindNames[0];
}

void runtime_trace_event(uint32_t kind, uint32_t pc, uint32_t address, uint32_t value, uint32_t aux) {
  if (!g_runtime_trace_switch) return;
  TraceRing& ring = g_runtime_trace_ring;
  RuntimeTraceEntry& e = ring.entries[ring.head];
  // Incremented before the store, so the first event after a reset is number 1.
  e.sequence = ++ring.sequence;
  e.cycles = g_runtime_cycles;
  e.kind = kind;
  e.pc = pc;
  e.cpsr = g_cpu.cpsr;
  e.address = address;
  e.value = value;
  e.aux = aux;
  e.r0 = g_cpu.R[0];
  e.r1 = g_cpu.R[1];
  e.r2 = g_cpu.R[2];
  e.r3 = g_cpu.R[3];
  e.r4 = g_cpu.R[4];
  e.r5 = g_cpu.R[5];
  e.r12 = g_cpu.R[12];
  e.sp = g_cpu.R[13];
  e.lr = g_cpu.R[14];
  ring.head = (ring.head + 1) % RUNTIME_TRACE_RING_SIZE;
  if (ring.count < RUNTIME_TRACE_RING_SIZE) ++ring.count;
  // Must stay after the head and count are updated; otherwise a dump made on a stop would lack the
  // event that caused it.
  apply_abort_rules(kind, pc, address, value, aux);
}

// Read at start-up and at every run start; cheap and never on a hot path, so not cached.
uint32_t runtime_trace_env_enabled(void) {
  // Each abort rule also turns tracing on, because the rules are checked only from
  // runtime_trace_event, which returns early while the switch is off.
  return tessarine::env_flag_on("TESSARINE_RUNTIME_TRACE") ||
         env_is_set("TESSARINE_TRACE_ON_DISPATCH_MISS") || env_is_set("TESSARINE_ABORT_ON_BIOS_WRITE") ||
         env_is_set("TESSARINE_ABORT_ON_MEM_WRITE_ADDR") || env_is_set("TESSARINE_ABORT_ON_MEM_READ_HIGH") ||
         env_is_set("TESSARINE_ABORT_AFTER_BRANCHES") || env_is_set("TESSARINE_ABORT_ON_BRANCH_PC");
}

void runtime_trace_init(void) {
  // Read once, at the first call; the event switch below is read again each time.
  static const bool insn_trace = tessarine::env_flag_on("TESSARINE_INSN_TRACE");
  // Old entries stay in memory, but with a count of 0 no reader reaches them. The cycle clock
  // restarts here too, so cycle stamps begin again from 0.
  g_runtime_trace_ring.head = 0;
  g_runtime_trace_ring.count = 0;
  g_runtime_trace_ring.sequence = 0;
  g_runtime_cycles = 0;
  g_runtime_trace_switch = runtime_trace_env_enabled() ? 1u : 0u;
  g_runtime_insn_trace = insn_trace ? 1u : 0u;
  g_fingerprints.head = 0;
  g_fingerprints.count = 0;
}

// Gives nothing while tracing is off, even if the ring still holds earlier events;
// runtime_trace_dump does not make this check.
uint32_t runtime_trace_tail(RuntimeTraceEntry* out, uint32_t n) {
  if (!out || n == 0 || !g_runtime_trace_switch) return 0;
  return trace_copy_tail(out, n);
}

// Walks the ring in place, oldest first, and needs no buffer for the copied entries.
void runtime_trace_dump(uint32_t n) {
  const TraceRing& ring = g_runtime_trace_ring;
  const uint32_t count = n < ring.count ? n : ring.count;
  std::fprintf(stderr, "runtime_trace: last %u event(s)\n", count);
  uint32_t index = (ring.head + RUNTIME_TRACE_RING_SIZE - count) % RUNTIME_TRACE_RING_SIZE;
  for (uint32_t i = 0; i < count; ++i, index = (index + 1) % RUNTIME_TRACE_RING_SIZE) {
    const RuntimeTraceEntry& e = ring.entries[index];
    const SymbolText pc_symbol = code_symbol_text(e.pc);
    // Memory events carry a data address, while the address of any other kind is looked up as
    // code.
    const SymbolText address_symbol =
        is_memory_kind(e.kind) ? data_symbol_text(e.address) : code_symbol_text(e.address);
    std::fprintf(stderr,
                 "  #%u %-8s pc=0x%08X%s cpsr=0x%08X addr=0x%08X%s value=0x%08X aux=0x%X r0=0x%08X r1=0x%08X "
                 "r2=0x%08X r3=0x%08X r4=0x%08X r5=0x%08X r12=0x%08X sp=0x%08X lr=0x%08X\n",
                 e.sequence, runtime_trace_kind_name(e.kind), e.pc, pc_symbol.text, e.cpsr, e.address,
                 address_symbol.text, e.value, e.aux, e.r0, e.r1, e.r2, e.r3, e.r4, e.r5, e.r12, e.sp, e.lr);
  }
}

RuntimeInsnObserver g_runtime_insn_observer = nullptr;

void runtime_insn_fp(void) {
  // An observer replaces the recording: while one is set, the ring neither grows nor gets
  // allocated.
  if (g_runtime_insn_observer) {
    g_runtime_insn_observer();
    return;
  }
  FingerprintRing& ring = g_fingerprints;
  if (!ring.entries) {
    ring.entries =
        static_cast<InsnFingerprint*>(std::calloc(INSN_FINGERPRINT_RING_SIZE, sizeof(InsnFingerprint)));
    if (!ring.entries) {
      // A failed allocation drops this record and clears the instruction-trace switch. The entries
      // pointer stays null, which the copy functions check before reading.
      g_runtime_insn_trace = 0;
      return;
    }
  }
  InsnFingerprint& fp = ring.entries[ring.head];
  fp.cycles = g_runtime_cycles;
  fp.pc = g_cpu.R[15];
  fp.cpsr = g_cpu.cpsr;
  // The size comes from the destination, so g_cpu.R must hold at least as many bytes as fp.r.
  std::memcpy(fp.r, g_cpu.R, sizeof fp.r);
  ring.head = (ring.head + 1) % INSN_FINGERPRINT_RING_SIZE;
  if (ring.count < INSN_FINGERPRINT_RING_SIZE) ++ring.count;
}

uint32_t runtime_insn_fp_count(void) {
  return g_fingerprints.count;
}

uint32_t runtime_insn_fp_tail(InsnFingerprint* out, uint32_t n) {
  const FingerprintRing& ring = g_fingerprints;
  if (!out || !ring.entries) return 0;
  const uint32_t take = n < ring.count ? n : ring.count;
  uint32_t index = (ring.head + INSN_FINGERPRINT_RING_SIZE - take) % INSN_FINGERPRINT_RING_SIZE;
  for (uint32_t i = 0; i < take; ++i) {
    out[i] = ring.entries[index];
    index = (index + 1) % INSN_FINGERPRINT_RING_SIZE;
  }
  return take;
}

// Here first counts from the oldest record held, not from the start of the run; once the ring is
// full, each new record shifts what a given index means.
uint32_t runtime_insn_fp_copy(uint32_t first, uint32_t n, InsnFingerprint* out) {
  const FingerprintRing& ring = g_fingerprints;
  if (!out || !ring.entries || first >= ring.count) return 0;
  // Subtracting first from the count, which the check above keeps above zero, avoids the overflow
  // that first + n could have. With 10 records, first 8 and n 5, take is 2.
  const uint32_t take = n < ring.count - first ? n : ring.count - first;
  // The oldest record sits count slots behind the head. In a full ring of 8 with head 3, the
  // oldest is slot 3, and first 2 starts at slot 5.
  uint32_t index = (ring.head + INSN_FINGERPRINT_RING_SIZE - ring.count + first) % INSN_FINGERPRINT_RING_SIZE;
  for (uint32_t i = 0; i < take; ++i) {
    out[i] = ring.entries[index];
    index = (index + 1) % INSN_FINGERPRINT_RING_SIZE;
  }
  return take;
}

void runtime_insn_fp_reset(void) {
  g_fingerprints.head = 0;
  g_fingerprints.count = 0;
}

const char* symbolize_pc(uint32_t address, uint32_t* offset_out) {
  // Addresses below 0x4000 try the BIOS table first and fall back to the general table when it has
  // no match.
  if (address < 0x4000u) {
    if (const char* name = symbolize_code_in(kBiosCodeSymbols, kBiosCodeSymbolCount, address, offset_out)) {
      return name;
    }
  }
  return symbolize_code_in(kCodeSymbols, kCodeSymbolCount, address, offset_out);
}

const char* symbolize_data(uint32_t address, uint32_t* offset_out) {
  const int64_t i = last_at_or_below(kDataSymbols, kDataSymbolCount, address);
  if (i < 0) return nullptr;
  const DataSymbol& symbol = kDataSymbols[i];
  // A symbol of size 0 is taken to cover 32 bytes: at 0x1000 it matches up to 0x101F, and 0x1020
  // gives null. This bound keeps addresses in gaps between symbols from taking the name before
  // them.
  const uint32_t size = symbol.size == 0 ? 32u : symbol.size;
  const uint32_t offset = address - symbol.address;
  if (offset >= size) return nullptr;
  if (offset_out) *offset_out = offset;
  return symbol.name;
}

void cycle_probe(const char* label, uint32_t cycles) {
  // Both bounds are read once, at the first call, and are inclusive; an upper bound of 0 or none
  // turns the probe off.
  static const uint64_t lo = env_decimal_u64("TESSARINE_CYC_LO");
  static const uint64_t hi = env_decimal_u64("TESSARINE_CYC_HI");
  if (hi == 0 || g_runtime_cycles < lo || g_runtime_cycles > hi) return;
  // Prints the clock before and after the given cost but does not advance it.
  std::fprintf(stderr, "[cycprobe] %-12s [%s] +%u  clk=%llu->%llu  pc=%08x cpsr=%08x\n", label,
               g_cycle_source_label, cycles, static_cast<unsigned long long>(g_runtime_cycles),
               static_cast<unsigned long long>(g_runtime_cycles + cycles), g_cpu.R[15], g_cpu.cpsr);
}

}  // extern "C"
