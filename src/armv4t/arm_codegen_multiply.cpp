// Lowering of MUL, MLA and the long multiplies, with the multiplier's internal cycles.
#include <string>

#include "armv4t/arm_codegen.h"
#include "armv4t/arm_codegen_internal.h"

namespace armv4t {

namespace {

// Writes the C text of a multiply: a cycle charge, the product in a temporary, the destination
// registers, then the flags when asked for. The charge comes first because it depends on the
// multiplier register, which may also be a destination. Timing is looked up by the kind's distance
// from kOpMul, so the table and the enum must keep the same order.
struct MultiplyTiming {
  // Both fields are text because they are pasted into the emitted call as arguments.
  const char* signed_rule;
  const char* extra;
};

// By kind, mul to smlal: the early-termination rule of the multiplier and the extra internal cycles.
constexpr MultiplyTiming kMultiplyTiming[6] = {
    {"1u", "0u"}, {"1u", "1u"}, {"0u", "1u"}, {"0u", "2u"}, {"1u", "1u"}, {"1u", "2u"},
};

// A routine updates its copy of the CPSR with the flags and writes it through.
void append_long_flags(std::string& out, const std::string& indent, const std::string& value, bool signed_product,
                       bool routine) {
  // The value is pasted several times, so callers pass the name of a temporary. C and V survive
  // the mask, and Z tests all 64 bits: 0x100000000 has a zero low word but leaves Z clear. The
  // cast makes the shift of a signed product yield plain bit 63.
  const char* v = value.c_str();
  append_line(out, indent,
              "{ uint32_t _f = %s & ~(CPSR_N_BIT|CPSR_Z_BIT); if (%s%s >> 63) _f |= CPSR_N_BIT; if (%s == 0) _f "
              "|= CPSR_Z_BIT; %s; }",
              routine ? "_psr" : "g_cpu.cpsr", signed_product ? "(uint64_t)" : "", v, v,
              routine ? "TR_SET_PSR(_f)" : "g_cpu.cpsr = _f");
}

}  // namespace

bool emit_multiply(std::string& out, const DecodedInsn& insn, const EmitFunctionContext& context,
                   const std::string& indent) {
  const uint16_t kind = insn.kind;
  if (kind < kOpMul || kind > kOpSmlal) return false;
  // The range check above keeps this index within the table.
  const MultiplyTiming& timing = kMultiplyTiming[kind - kOpMul];
  // The Thumb MUL's multiplier is the destination's old value, which the decoder puts in Rm.
  const unsigned multiplier = (kind == kOpMul && insn.thumb) ? insn.rm : insn.rs;
  const std::string cyc = cycle_var_name(insn);
  // In MUL R1, R2, R1 the multiplier is also the destination, so this line must be emitted before
  // the product is stored.
  if (routine_form(context)) {
    append_line(out, indent, "TR_MUL_CYCLES(g_cpu.R[%u], %s, %s, %s, %uu);", multiplier, timing.signed_rule,
                timing.extra, literal(insn.address).c_str(), insn.thumb ? 1u : 0u);
  } else {
    append_line(out, indent, "%s += runtime_mul_cycles(g_cpu.R[%u], %s, %s);", cyc.c_str(), multiplier,
                timing.signed_rule, timing.extra);
  }

  const unsigned rm = insn.rm;
  const unsigned rs = insn.rs;
  const unsigned hi = insn.rd;
  // For MLA the same field, Rn, is the addend rather than a low half.
  const unsigned lo = insn.rn;
  const std::string r = temp_name("r", insn);
  const std::string p = temp_name("p", insn);
  const std::string acc = temp_name("acc", insn);
  const std::string sum = temp_name("sum", insn);
  switch (kind) {
    case kOpMul:
    case kOpMla:
      if (kind == kOpMul) {
        // The low 32 bits are the same for signed and unsigned operands, so one unsigned product
        // serves both.
        append_line(out, indent, "uint32_t %s = g_cpu.R[%u] * g_cpu.R[%u];", r.c_str(), rm, rs);
      } else {
        append_line(out, indent, "uint32_t %s = g_cpu.R[%u] * g_cpu.R[%u] + g_cpu.R[%u];", r.c_str(), rm, rs, lo);
      }
      append_line(out, indent, "g_cpu.R[%u] = %s;", insn.rd, r.c_str());
      if (insn.set_flags) append_line(out, indent, "arm_set_nz(%s);", r.c_str());
      return true;
    case kOpUmull:
      // Widening before multiplying keeps the high half: 0x80000000 * 4 stores 0 in the low
      // register and 2 in the high one.
      append_line(out, indent, "uint64_t %s = (uint64_t)g_cpu.R[%u] * (uint64_t)g_cpu.R[%u];", p.c_str(), rm, rs);
      append_line(out, indent, "g_cpu.R[%u] = (uint32_t)(%s & 0xFFFFFFFFu);", lo, p.c_str());
      append_line(out, indent, "g_cpu.R[%u] = (uint32_t)(%s >> 32);", hi, p.c_str());
      if (insn.set_flags) append_long_flags(out, indent, p, false, routine_form(context));
      return true;
    case kOpSmull:
      // Going through int32_t extends the sign: 0xFFFFFFFF * 2 is -2, so the high register gets
      // 0xFFFFFFFF, where UMULL would give 1.
      append_line(out, indent, "int64_t %s = (int64_t)(int32_t)g_cpu.R[%u] * (int64_t)(int32_t)g_cpu.R[%u];", p.c_str(),
                  rm, rs);
      append_line(out, indent, "g_cpu.R[%u] = (uint32_t)((uint64_t)%s & 0xFFFFFFFFu);", lo, p.c_str());
      append_line(out, indent, "g_cpu.R[%u] = (uint32_t)((uint64_t)%s >> 32);", hi, p.c_str());
      if (insn.set_flags) append_long_flags(out, indent, p, true, routine_form(context));
      return true;
    default:  // UMLAL, SMLAL: both halves of the accumulator are read before either is written
      if (kind == kOpUmlal) {
        append_line(out, indent, "uint64_t %s = (uint64_t)g_cpu.R[%u] * (uint64_t)g_cpu.R[%u];", p.c_str(), rm, rs);
      } else {
        append_line(out, indent, "int64_t %s = (int64_t)(int32_t)g_cpu.R[%u] * (int64_t)(int32_t)g_cpu.R[%u];",
                    p.c_str(), rm, rs);
      }
      // Joining the halves lets a carry cross between them: high 1, low 0xFFFFFFFF plus a product
      // of 1 gives high 2, low 0.
      append_line(out, indent, "uint64_t %s = ((uint64_t)g_cpu.R[%u] << 32) | g_cpu.R[%u];", acc.c_str(), hi, lo);
      // The signed product is added as unsigned, so the sum wraps modulo 2^64 instead of
      // overflowing a signed type.
      append_line(out, indent, kind == kOpUmlal ? "uint64_t %s = %s + %s;" : "uint64_t %s = %s + (uint64_t)%s;",
                  sum.c_str(), acc.c_str(), p.c_str());
      append_line(out, indent, "g_cpu.R[%u] = (uint32_t)(%s & 0xFFFFFFFFu);", lo, sum.c_str());
      append_line(out, indent, "g_cpu.R[%u] = (uint32_t)(%s >> 32);", hi, sum.c_str());
      // The sum is a uint64_t for SMLAL too, so the flag text needs no cast.
      if (insn.set_flags) append_long_flags(out, indent, sum, false, routine_form(context));
      return true;
  }
}

}  // namespace armv4t
