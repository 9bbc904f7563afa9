/*
 * Runs a guest program from power-on on one backend and either records its state before each
 * instruction or checks that state against an earlier recording. run_lockstep_pass builds a fresh
 * Machine, points the runtime's globals at it and loops over dispatch or interpreter steps; the
 * runtime calls observe before an instruction, which reaches the pass through g_pass and ends it
 * by throwing PassStopped. With stop_at set there is no observer, and the loop itself watches R15.
 * Because all this state is global, passes must not overlap, and each one detaches its machine
 * before returning.
 */
#include "support/lockstep.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "armv4t/decoder.h"
#include "armv4t/disassembler.h"
#include "gba/bios.h"
#include "gba/bios_hle.h"
#include "heal/bridge.h"
#include "heal/miss_log.h"
#include "runtime/cycle_tables.h"
#include "runtime/trace.h"
#include "support/guest_runner.h"
#include "support/runtime_fixture.h"

namespace test_support {

namespace {

const std::string kBiosPath = std::string(GUEST_IMAGE_DIR) + "/test_bios.bin";

// Thrown from the instruction observer to end a pass wherever it is; translated code keeps no host state
// worth unwinding, and every pass starts on a fresh machine.
struct PassStopped {};

// Works on whole 8-byte words and ignores a shorter tail: of 20 bytes, the first 16 count. Each
// word is mixed into the running value, so order matters and several blocks can be chained through
// h.
uint64_t hash_bytes(uint64_t h, const uint8_t* p, size_t n) {
  for (size_t i = 0; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
  }
  return h;
}

// Owns everything the runtime points to during a pass. The bus holds raw pointers to the PPU, the
// BIOS and the ROM bytes, so rom must not be resized once set_up has wired them, and the machine
// must be detached before it is destroyed.
struct Machine {
  std::unique_ptr<gba::GbaBus> bus = std::make_unique<gba::GbaBus>();
  std::unique_ptr<gba::GbaPpu> ppu = std::make_unique<gba::GbaPpu>();
  std::unique_ptr<gba::GbaBios> bios = std::make_unique<gba::GbaBios>();
  std::vector<uint8_t> rom;

  // The CPU, clock and event count come from the runtime's globals, not from this object, so call
  // it before reset_runtime_globals.
  LockstepState state() const {
    LockstepState s;
    s.cpu = g_cpu;
    s.cycles = g_runtime_cycles;
    s.events = g_runtime_event_count;
    s.bios_readable = bus->bios_readable;
    const std::pair<const uint8_t*, size_t> rams[] = {{bus->ewram, sizeof bus->ewram},
                                                       {bus->iwram, sizeof bus->iwram},
                                                       {bus->palette, sizeof bus->palette},
                                                       {bus->vram, sizeof bus->vram},
                                                       {bus->oam, sizeof bus->oam}};
    for (const auto& [p, n] : rams) s.ram.insert(s.ram.end(), p, p + n);
    return s;
  }

  uint64_t memory_hash() const {
    uint64_t h = 0x6A09E667F3BCC909ull;
    h = hash_bytes(h, bus->ewram, sizeof bus->ewram);
    h = hash_bytes(h, bus->iwram, sizeof bus->iwram);
    h = hash_bytes(h, bus->palette, sizeof bus->palette);
    h = hash_bytes(h, bus->vram, sizeof bus->vram);
    h = hash_bytes(h, bus->oam, sizeof bus->oam);
    return h;
  }

  // Code bytes straight from the images: the observer must not touch the bus (reads can have effects).
  bool fetch(uint32_t pc, bool thumb, uint32_t& raw) const {
    // The RAM regions mirror and align the address: an ARM fetch from 0x03008006 reads IWRAM
    // offset 4. BIOS and ROM addresses must lie wholly inside their image, and an address in none
    // of the four regions gives false.
    const uint32_t width = thumb ? 2 : 4;
    const uint8_t* p = nullptr;
    if (pc + width <= gba::kBiosSize) p = bios->data + pc;
    if (pc >= 0x08000000u && pc - 0x08000000u + width <= rom.size()) p = rom.data() + (pc - 0x08000000u);
    if (pc >= 0x03000000u && pc < 0x04000000u) p = bus->iwram + ((pc & 0x7FFFu) & ~(width - 1));
    if (pc >= 0x02000000u && pc < 0x03000000u) p = bus->ewram + ((pc & 0x3FFFFu) & ~(width - 1));
    if (!p) return false;
    // A Thumb fetch copies only two bytes, so the upper half has to be zeroed first.
    raw = 0;
    std::memcpy(&raw, p, width);
    return true;
  }
};

struct PassState {
  const LockstepProgram* program = nullptr;
  const LockstepOptions* options = nullptr;
  Machine* machine = nullptr;
  LockstepPass* pass = nullptr;
  StackSpan* stack = nullptr;
};
// Holds pointers to locals of run_lockstep_pass, because the observer takes no arguments. It is
// valid only while a pass runs and is emptied at its end.
PassState g_pass;

// Everything of g_cpu after R and CPSR: banked R13/R14, SPSRs, both R8-R12 sets.
uint64_t banks_hash() {
  constexpr size_t kFrom = offsetof(GbaCpuState, r13_bank);
  constexpr size_t kBytes = sizeof(GbaCpuState) - kFrom;
  // hash_bytes would leave a trailing half word pair out of the comparison, so the size must
  // divide evenly.
  static_assert(kBytes % 8 == 0);
  return hash_bytes(0xBB67AE8584CAA73Bull, reinterpret_cast<const uint8_t*>(&g_cpu) + kFrom, kBytes);
}

// The two values by `format` (the name, then both) onto out when they differ.
void note_difference(std::string& out, const char* format, const char* name, uint64_t a, uint64_t b) {
  if (a == b) return;
  char line[200];
  std::snprintf(line, sizeof line, format, name, static_cast<unsigned long long>(a),
                static_cast<unsigned long long>(b));
  out += line;
}

// Lists the fields that differ, headed by the instruction the recording was about to run. That
// instruction has not executed yet, so a register difference arose before it. A RAM difference
// shows only at a hashed record and may be up to kMemoryStride instructions old.
std::string describe(const LockstepRecord& want, const LockstepRecord& got, const Machine& m) {
  std::string out;
  const auto field = [&](const char* name, uint64_t a, uint64_t b) {
    note_difference(out, " %s: recorded 0x%llX, now 0x%llX;", name, a, b);
  };
  for (int i = 0; i < 16; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "R%d", i);
    field(name, want.r[i], got.r[i]);
  }
  field("CPSR", want.cpsr, got.cpsr);
  field("cycles", want.cycles, got.cycles);
  field("events", want.events, got.events);
  field("banked registers", want.banks, got.banks);
  field("RAM hash", want.memory, got.memory);
  field("IRQ depth", want.irq_depth, got.irq_depth);
  const bool thumb = (want.cpsr & CPSR_T) != 0;
  uint32_t raw = 0;
  std::string text = "(no code)";
  if (m.fetch(want.r[15], thumb, raw)) {
    armv4t::DecodedInsn insn;
    if (thumb) armv4t::decode_thumb(static_cast<uint16_t>(raw), want.r[15], insn);
    else armv4t::decode_arm(raw, want.r[15], insn);
    text = armv4t::disassemble(insn);
  }
  return "before " + text + ":" + out;
}

// Takes the state before an instruction, compares or records it, then decodes the instruction to
// see whether the pass ends here. A comparison comes before the stop tests, so a difference at the
// last instruction is still reported as a mismatch.
void observe() {
  PassState& s = g_pass;
  LockstepPass& pass = *s.pass;
  LockstepRecord rec;
  rec.cycles = g_runtime_cycles;
  rec.events = g_runtime_event_count;
  std::memcpy(rec.r, g_cpu.R, sizeof rec.r);
  rec.cpsr = g_cpu.cpsr;
  rec.irq_depth = g_runtime_irq_depth;
  rec.banks = banks_hash();
  const uint64_t index = pass.steps++;
  // Hashing all RAM is costly, so only records 0, 256, 512 and so on carry a hash. The others keep
  // 0 in both passes and compare equal.
  if (index % kMemoryStride == 0) rec.memory = s.machine->memory_hash();
  const bool thumb = (g_cpu.cpsr & CPSR_T) != 0;

  // The frame address of this function stands for the host stack depth at the instruction; the
  // span between low and high shows how far that depth varied.
  if (s.stack) {
    const uintptr_t sp = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    s.stack->low = std::min(s.stack->low, sp);
    s.stack->high = std::max(s.stack->high, sp);
  }
  if (s.options->backend == LockstepBackend::kTranslated && !has_native_code(g_cpu.R[15], thumb ? 1 : 0)) {
    // Code in EWRAM or IWRAM adds to miss_instructions only. The first miss elsewhere is kept with
    // the Thumb state in bit 0: Thumb code at 0x08000100 is stored as 0x08000101.
    const bool in_ram = g_cpu.R[15] >= 0x02000000u && g_cpu.R[15] < 0x04000000u;
    if (!in_ram && pass.rom_miss_instructions++ == 0) pass.first_miss = g_cpu.R[15] | (thumb ? 1 : 0);
    ++pass.miss_instructions;
  }

  if (const std::vector<LockstepRecord>* ref = s.options->reference) {
    if (index >= ref->size()) {
      pass.stop = LockstepStop::kMismatch;
      pass.mismatch_index = index;
      pass.mismatch = "ran past the end of the recording";
      throw PassStopped{};
    }
    const LockstepRecord& want = (*ref)[index];
    if (want.cycles != rec.cycles || want.events != rec.events || want.memory != rec.memory ||
        want.banks != rec.banks || std::memcmp(want.r, rec.r, sizeof rec.r) != 0 || want.cpsr != rec.cpsr ||
        want.irq_depth != rec.irq_depth) {
      pass.stop = LockstepStop::kMismatch;
      pass.mismatch_index = index;
      pass.mismatch = describe(want, rec, *s.machine);
      throw PassStopped{};
    }
    // The next instruction's address is known from the recording: yield right before it.
    if (s.options->force_yields && index + 1 < ref->size() && (*ref)[index + 1].irq_depth == 0) {
      // At record 5 this is R15 of record 6. The run loop clears it again before it dispatches
      // from that address.
      g_runtime_break_pc = (*ref)[index + 1].r[15];
    }
  } else if (s.options->record) {
    pass.records.push_back(rec);
  }

  uint32_t raw = 0;
  if (!s.machine->fetch(g_cpu.R[15], thumb, raw)) return;
  armv4t::DecodedInsn insn;
  if (thumb) armv4t::decode_thumb(static_cast<uint16_t>(raw), g_cpu.R[15], insn);
  else armv4t::decode_arm(raw, g_cpu.R[15], insn);
  // Called ahead of the stop tests, so the visitor also sees the instruction that ends the pass.
  if (s.options->visit) s.options->visit(insn, rec);
  if (insn.undefined) {
    pass.stop = LockstepStop::kUndefined;
    throw PassStopped{};
  }
  // Condition 14 is "always"; a conditional branch to itself could still fall through. The pass
  // ends before the branch runs, so it is counted in steps but adds no cycles.
  if (insn.kind == armv4t::kOpB && insn.cond == 14 && insn.branch_target == g_cpu.R[15]) {
    pass.stop = LockstepStop::kParked;
    throw PassStopped{};
  }
  // steps already includes this instruction, which does not run: with a budget of 100 the pass
  // ends after 99 have executed.
  if (pass.steps >= s.program->budget) {
    pass.stop = LockstepStop::kBudget;
    throw PassStopped{};
  }
}

// The PPU at the line and dot from which VBlank begins `cycles` later.
void place_vblank(gba::GbaPpu& ppu, uint32_t cycles) {
  const uint32_t lines = std::min((cycles + gba::kCyclesPerLine - 1) / gba::kCyclesPerLine, gba::kVisibleLines);
  const uint32_t early = lines * gba::kCyclesPerLine - std::min(cycles, lines * gba::kCyclesPerLine);
  ppu.line = gba::kVisibleLines - lines;
  ppu.dot = early / gba::kCyclesPerDot;
  ppu.cycle_remainder = early % gba::kCyclesPerDot;
}

// Both failure returns come before the runtime is attached, so a failed set-up leaves no global
// pointing at the machine.
bool set_up(Machine& m, const LockstepProgram& program, const LockstepOptions& options, std::string& error) {
  reset_runtime_globals();
  tessarine::reset_miss_log();
  if (!gba::load_bios(*m.bios, kBiosPath, "", &error)) return false;
  if (!program.rom.empty()) {
    m.rom = program.rom;
  } else if (!load_guest_image(program.cart, m.rom, error)) {
    return false;
  }
  m.bus->io.ppu = m.ppu.get();
  m.ppu->memory_writes = &m.bus->video_writes;
  m.bus->io.dma_bus = m.bus.get();
  m.bus->bios = m.bios.get();
  m.bus->rom = m.rom.data();
  m.bus->rom_size = m.rom.size();
  if (options.vblank_after) place_vblank(*m.ppu, options.vblank_after);
  attach_runtime(m.bus.get());
  attach_ppu(m.ppu.get());
  set_bios_mode(kBiosModeTranslated);
  runtime_call_stack_init(nullptr);
  g_last_yield_vblank = vblank_starts;
  // Power-on: ARM, Supervisor mode, interrupts masked, at the BIOS reset vector.
  g_cpu.cpsr = MODE_SUPERVISOR | CPSR_I | CPSR_F;
  g_cpu.R[15] = 0;
  return true;
}

// Halted: time passes one hardware event at a time, as the run driver's halt loop does.
bool serve_halt(const Machine& m) {
  if (!m.bus->io.halt_requested) return false;
  // The lower bound of 1 keeps time moving when the countdown is zero or negative; the upper one
  // limits a step to a frame.
  runtime_tick(static_cast<uint32_t>(std::clamp<int64_t>(g_runtime_event_countdown, 1, gba::kCyclesPerFrame)));
  return true;
}

}  // namespace

std::string compare_lockstep_states(const LockstepState& want, const LockstepState& got) {
  std::string out;
  char line[160];
  const auto field = [&](const char* name, uint64_t a, uint64_t b) {
    note_difference(out, " %s: 0x%llX, not 0x%llX;", name, a, b);
  };
  // Every word of g_cpu by its place: R0-R15, CPSR, then the banks in declaration order.
  constexpr size_t kWords = sizeof(GbaCpuState) / 4;
  static_assert(sizeof(GbaCpuState) == kWords * 4);
  uint32_t a[kWords], b[kWords];
  std::memcpy(a, &want.cpu, sizeof a);
  std::memcpy(b, &got.cpu, sizeof b);
  const auto word_name = [](size_t i) {
    // Start indexes follow the word layout of GbaCpuState and must change with it. Word 19 falls
    // in the group starting at 17 and is named "R13 bank 2"; the entry at 45 only ends the search.
    static const struct {
      size_t first;
      const char* name;
    } kGroups[] = {{0, "R"}, {16, "CPSR"}, {17, "R13 bank "}, {23, "R14 bank "}, {29, "SPSR bank "},
                   {35, "R8-R12 "}, {40, "FIQ R8-R12 "}, {45, ""}};
    size_t g = 0;
    while (kGroups[g + 1].first <= i) ++g;
    std::string name = kGroups[g].name;
    if (kGroups[g].first != 16) name += std::to_string(i - kGroups[g].first);
    return name;
  };
  for (size_t i = 0; i < kWords; ++i) field(word_name(i).c_str(), a[i], b[i]);
  field("cycles", want.cycles, got.cycles);
  field("events", want.events, got.events);
  field("BIOS readable", want.bios_readable, got.bios_readable);
  const size_t n = std::min(want.ram.size(), got.ram.size());
  for (size_t i = 0; i < n; ++i) {
    // Only the first differing byte is reported. The index runs across all the RAMs: with 256 KB
    // of EWRAM, byte 262148 is IWRAM offset 4.
    if (want.ram[i] == got.ram[i]) continue;
    std::snprintf(line, sizeof line, " RAM byte %zu (of EWRAM, IWRAM, palette, VRAM, OAM): 0x%02X, not 0x%02X;", i,
                  want.ram[i], got.ram[i]);
    out += line;
    break;
  }
  field("RAM size", want.ram.size(), got.ram.size());
  return out;
}

const char* lockstep_stop_name(LockstepStop stop) {
  switch (stop) {
    case LockstepStop::kParked:
      return "parked";
    case LockstepStop::kBudget:
      return "budget";
    case LockstepStop::kUndefined:
      return "undefined instruction";
    case LockstepStop::kMismatch:
      return "mismatch";
    case LockstepStop::kSetupFailed:
      return "set-up failed";
  }
  return "?";
}

LockstepPass run_lockstep_pass(const LockstepProgram& program, const LockstepOptions& options, StackSpan* stack) {
  LockstepPass pass;
  Machine m;
  if (!set_up(m, program, options, pass.error)) return pass;
  g_pass = {&program, &options, &m, &pass, stack};
  // The cap keeps a huge budget from reserving memory up front; beyond 1048576 records the vector
  // grows as needed.
  if (!options.reference && options.record) pass.records.reserve(std::min<uint64_t>(program.budget, 1u << 20));

  const bool translated = options.backend == LockstepBackend::kTranslated;
  if (translated) {
    runtime_set_dispatch_tables(program.tables.rom, program.tables.rom_count, program.tables.bios,
                                program.tables.bios_count);
  }
  g_force_interp = translated ? 0 : 1;
  g_force_interp_routine_timing = &kRegionCycleTables[0][0];
  // The budget, undefined-instruction and self-branch tests live in the observer, so an unobserved
  // pass ends by reaching stop_at.
  const bool observed = options.stop_at == 0;
  g_runtime_insn_observer = observed ? observe : nullptr;
  g_runtime_insn_trace = observed ? 1 : 0;
  g_runtime_break_pc = options.stop_at;
  const auto started = std::chrono::steady_clock::now();
  uint64_t yielded_vblank = g_last_yield_vblank;
  try {
    for (;;) {
      // A frame yield the yield test took since the last turn: translated code left before the
      // instruction at R15, the interpreter declined to run it.
      if (!observed && options.keep_yields && g_last_yield_vblank != yielded_vblank) {
        // Taken before the stop_at test, so a yield that lands on that address is still kept.
        yielded_vblank = g_last_yield_vblank;
        pass.yields.push_back(m.state());
      }
      if (!observed && g_cpu.R[15] == options.stop_at) {
        pass.stop = LockstepStop::kParked;
        break;
      }
      if (serve_halt(m)) continue;
      if (translated) {
        if (observed && g_runtime_break_pc == g_cpu.R[15]) {
          // Cleared before dispatching, or the break would still be set for the very instruction
          // being resumed.
          g_runtime_break_pc = 0;
          ++pass.yields_forced;
        }
        runtime_dispatch(g_cpu.R[15]);
      } else {
        force_interp_step();
      }
    }
  } catch (const PassStopped&) {
  }
  pass.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  g_runtime_insn_trace = 0;
  g_runtime_insn_observer = nullptr;
  g_force_interp = 0;
  g_force_interp_routine_timing = nullptr;
  g_runtime_break_pc = 0;
  // The hash and end state must be taken before the resets below, while the globals still describe
  // this pass.
  pass.final_memory = m.memory_hash();
  pass.end = m.state();
  // Puts the linked tables back in place of the program's own, then detaches the machine, which is
  // destroyed on return.
  runtime_use_linked_dispatch_tables();
  attach_runtime(nullptr);
  attach_ppu(nullptr);
  reset_runtime_globals();
  g_pass = {};
  return pass;
}

}  // namespace test_support
