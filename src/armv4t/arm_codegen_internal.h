// Pieces of emitted text shared by the lowerings of the C emitter.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "armv4t/arm_codegen.h"

namespace armv4t {

// Only modes with an SPSR (not User, not System) take the exception-return forms.
inline constexpr const char* kPrivilegedModeTest =
    "if (((g_cpu.cpsr & 0x1Fu) != 0x10u && (g_cpu.cpsr & 0x1Fu) != 0x1Fu))";

inline bool routine_form(const EmitFunctionContext& context) { return context.options.form == EmitForm::kRoutine; }

// A written PC keeps the current instruction set, aligned for it.
inline const char* pc_alignment_mask(bool thumb) { return thumb ? "~1u" : "~3u"; }

inline uint32_t insn_size(bool thumb) { return thumb ? 2u : 4u; }

// An instruction the body holds: every branch to one is a goto to its label.
inline bool is_local_target(const EmitFunctionContext& context, uint32_t target) {
  const uint32_t limit = context.emitted_end ? context.emitted_end : context.end;
  return target >= context.start && target < limit && (target - context.start) % insn_size(context.thumb) == 0;
}

// indent + the formatted text + newline.
void append_line(std::string& out, const std::string& indent, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// "<cyc> += branch_refill_cycles(<target>, <thumb>);" before the tick of a transfer whose
// target is known only at run time.
void append_refill_line(std::string& out, const EmitFunctionContext& context, const DecodedInsn& insn,
                        const std::string& indent, const std::string& target, const std::string& thumb);

// The region wait tables (N16, S16, N32, S32) that the routine header folds into each cycle count, as the
// emitter bounds a run's cycles with them; the emitter's execution test checks them against the runtime's.
inline constexpr uint8_t kRoutineRegionWaitBytes[4][16] = {
    {4, 2, 2, 0, 0, 0, 0, 0, 4, 4, 4, 4, 4, 4, 4, 0},
    {2, 2, 2, 0, 0, 0, 0, 0, 2, 2, 4, 4, 8, 8, 4, 0},
    {4, 2, 2, 0, 0, 0, 0, 0, 4, 4, 4, 4, 4, 4, 4, 0},
    {2, 2, 2, 0, 0, 0, 0, 0, 2, 2, 4, 4, 8, 8, 4, 0},
};

// One instruction of a routine body as the fast copies of straight runs see it.
struct RunPiece {
  uint32_t address = 0;
  const DecodedInsn* insn = nullptr;
  std::string block;  // its careful text, with the register locals
  bool pure = false;
  bool target = false;  // a goto target or a held entry
  bool falls = false;   // may go on to the next address
  bool last = false;    // the last of its part of the body
  size_t segment = 0;
  int setter = -1;  // the instruction that sets again every flag this one sets, when one does
  uint32_t base_cycles = 0;
  bool nonsequential_fetch = false;
};
// What follows a part of the body: the address after it, and whether that is a held entry (a goto).
struct RunSegmentEnd {
  uint32_t address = 0;
  bool held = false;
};
struct RunPlan {
  std::vector<std::string> guard;  // per instruction, after its labels: a run's guard, the careful label
  std::vector<bool> careful_label;
  std::vector<bool> tail_label;    // per part: a label before its fall-through
  std::string fast;                // the fast copies
  std::string out_macro;           // TR_RUN_OUT: the locals and the CPSR written back
};
// The fast copies of the runs of `pieces` from index `straight` on (where every register local is read),
// with their guards and the labels they leave for.
RunPlan plan_runs(const std::vector<RunPiece>& pieces, const std::vector<RunSegmentEnd>& ends, size_t straight,
                  uint16_t locals);

}  // namespace armv4t
