// Pieces of emitted text shared by the lowerings of the C emitter.
#pragma once

#include <cstdint>
#include <string>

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

}  // namespace armv4t
