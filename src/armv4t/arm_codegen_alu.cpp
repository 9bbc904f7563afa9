// Lowering of the sixteen data-processing operations with their shifter operand and carry-out; the Thumb
// arithmetic, shift, move and hi-register formats arrive as the same operations.
#include <string>

#include "armv4t/arm_codegen.h"
#include "armv4t/arm_codegen_internal.h"

namespace armv4t {

namespace {

// Turns one decoded data-processing instruction into lines of C text. emit_data_processing asks
// emit_operand2 for the set-up lines, value and carry of the second operand, then writes the
// result temporary, the flag update, and last the register write or the jump. That order matters:
// the operand texts may name the destination register and cpsr_c(), so the emitted code has to use
// them before either one changes. The split into logical and arithmetic kinds decides whether the
// flag update takes the shifter's carry or the two operands.
bool is_logical(uint16_t kind) {
  switch (kind) {
    case kOpAnd:
    case kOpEor:
    case kOpTst:
    case kOpTeq:
    case kOpOrr:
    case kOpMov:
    case kOpBic:
    case kOpMvn:
      return true;
    default:
      return false;
  }
}

// The range test needs the compare kinds to stay consecutive in the enum, from kOpTst to kOpCmn.
bool is_compare(uint16_t kind) { return kind >= kOpTst && kind <= kOpCmn; }

// An immediate shift of `rm` (a variable or a literal): the value expression and, when `want_carry`, the
// carry-out expression.
void immediate_shift(const DecodedInsn& insn, const std::string& rm, std::string& value, std::string& carry) {
  const ShiftSpec& s = insn.op2.shift;
  // The amount is known here, so the branches below keep the emitted C shift counts under 32,
  // where C defines them. An amount of 0 has a meaning of its own for each shift type.
  const unsigned n = s.amount;
  const char* m = rm.c_str();
  value.clear();
  carry.clear();
  switch (s.type) {
    case kShiftLsl:
      if (n == 0) {
        value = rm;
        carry = "cpsr_c()";
      } else {
        // The carry is the last bit shifted out: LSL #4 gives "_rm << 4" and "(_rm >> 28) & 1u".
        append_format(value, "%s << %u", m, n);
        append_format(carry, "(%s >> %u) & 1u", m, 32 - n);
      }
      return;
    case kShiftLsr:
      if (n == 0) {
        // LSR #0 encodes a shift by 32, which C leaves undefined, so the outcome is written
        // directly: zero, with bit 31 as carry.
        value = "0u";
        append_format(carry, "%s >> 31", m);
      } else {
        append_format(value, "%s >> %u", m, n);
        append_format(carry, "(%s >> %u) & 1u", m, n - 1);
      }
      return;
    case kShiftAsr:
      if (n == 0) {
        // ASR #0 also means 32. Shifting by 31 already fills the word with the sign bit, which
        // gives the same value.
        append_format(value, "(uint32_t)((int32_t)%s >> 31)", m);
        append_format(carry, "%s >> 31", m);
      } else {
        append_format(value, "(uint32_t)((int32_t)%s >> %u)", m, n);
        append_format(carry, "(%s >> %u) & 1u", m, n - 1);
      }
      return;
    case kShiftRor:
      if (n != 0) {
        append_format(value, "(%s >> %u) | (%s << %u)", m, n, m, 32 - n);
        append_format(carry, "(%s >> %u) & 1u", m, n - 1);
        return;
      }
      [[fallthrough]];  // ROR #0 encodes RRX
    default:
      // The old carry enters at bit 31 and bit 0 becomes the new carry.
      append_format(value, "(%s >> 1) | (cpsr_c() << 31)", m);
      append_format(carry, "%s & 1u", m);
      return;
  }
}

// Each format takes the first operand and then the second, as two strings. The null return sends
// RSB, RSC, MOV and MVN to the caller's own branches.
const char* result_format(uint16_t kind) {
  switch (kind) {
    case kOpAnd:
    case kOpTst:
      return "%s & %s";
    case kOpEor:
    case kOpTeq:
      return "%s ^ %s";
    case kOpSub:
    case kOpCmp:
      return "%s - %s";
    case kOpAdd:
    case kOpCmn:
      return "%s + %s";
    case kOpAdc:
      return "%s + %s + cpsr_c()";
    case kOpSbc:
      // ARM's carry is an inverted borrow: 5 - 3 gives 2 with C set and 1 with C clear.
      return "%s - %s - (1u - cpsr_c())";
    case kOpOrr:
      return "%s | %s";
    case kOpBic:
      return "%s & ~(%s)";
    default:
      return nullptr;  // the reversed and one-operand forms
  }
}

}  // namespace

// The caller must emit `setup` before any text that uses `value` or `carry`, since those may name
// temporaries declared there.
Operand2Text emit_operand2(const DecodedInsn& insn, const EmitFunctionContext& context, const std::string& indent) {
  Operand2Text text;
  const Operand2& op2 = insn.op2;
  if (!op2.is_register) {
    text.value = literal(op2.imm);
    // For an address in this set the operand is fetched by a call when the emitted code runs, with
    // the decoded immediate passed along; `value` then names the temporary that holds it.
    if (context.runtime_immediates && context.runtime_immediates->count(insn.address)) {
      text.value = temp_name("imm", insn);
      append_line(text.setup, indent, "uint32_t %s = runtime_thumb_alu_immediate(%s, %s);", text.value.c_str(),
                  literal(insn.address).c_str(), literal(op2.imm).c_str());
    }
    // imm_carry has three states: leave C as it is, or force it to 1 or 0.
    text.carry = op2.imm_carry == kCarryUnchanged ? "cpsr_c()" : (op2.imm_carry ? "1u" : "0u");
    return text;
  }
  // In ARM state a register-specified shift makes R15 read 12 bytes ahead instead of 8: at
  // 0x08000100 it gives 0x0800010C.
  const std::string rm_value = (!insn.thumb && op2.shift.rm == 15 && op2.shift.by_register)
                                   ? literal(insn.address + 12)
                                   : reg_read(op2.shift.rm, insn);
  const bool want_carry = insn.set_flags && is_logical(insn.kind);
  if (op2.shift.by_register) {
    // Amounts 0, 1-31, 32 and above by the ARM rules, in the header's helper.
    const ShiftSpec& s = op2.shift;
    // In this form `amount` holds the number of the register with the shift count, not a count.
    const std::string rs = s.amount == 15 ? literal(insn.address + (insn.thumb ? 8 : 12)) : reg_read(s.amount, insn);
    // RRX has no register-specified form, so the text reports it at run time; the zero expressions
    // keep the lines that follow valid C.
    if (s.type == kShiftRrx) {
      append_line(text.setup, indent, "runtime_unimplemented_op(\"reg-shift RRX\", %s);", literal(insn.address).c_str());
      text.value = "0u";
      text.carry = "0u";
      return text;
    }
    text.value = temp_name("op2", insn);
    text.carry = temp_name("co", insn);
    // _co is declared first and starts as the current carry, so the helper can leave it alone for
    // a count of 0. The names are spelled out here and must match the temp_name results above.
    append_line(text.setup, indent, "uint32_t _co = cpsr_c(), _op2 = tr_shift_by_register(%uu, %s, %s, &_co);", s.type,
                rm_value.c_str(), rs.c_str());
    return text;
  }
  if (op2.shift.type == kShiftLsl && op2.shift.amount == 0) {
    text.value = rm_value;
    text.carry = "cpsr_c()";
    return text;
  }
  std::string value, carry;
  immediate_shift(insn, "_rm", value, carry);
  // _rm holds a copy of the operand because the value and carry expressions may each mention it
  // more than once.
  append_line(text.setup, indent, "uint32_t _rm = %s, _op2 = %s;", rm_value.c_str(), value.c_str());
  text.value = "_op2";
  // Otherwise `carry` stays empty, which is fine because the arithmetic flag updates don't read
  // it.
  if (want_carry) text.carry = carry;
  return text;
}

bool emit_data_processing(std::string& out, const DecodedInsn& insn, const EmitFunctionContext& context,
                          const std::string& indent) {
  const uint16_t kind = insn.kind;
  if (kind < kOpAnd || kind > kOpMvn) return false;
  const Operand2Text op2 = emit_operand2(insn, context, indent);
  const std::string r = temp_name("r", insn);
  const std::string cyc = cycle_var_name(insn);
  const char* b = op2.value.c_str();
  const bool shift_by_register = insn.op2.is_register && insn.op2.shift.by_register;

  out += op2.setup;
  std::string rn_value;
  // MOV and MVN have no first operand; `a` stays empty and their formulas leave it out.
  if (kind != kOpMov && kind != kOpMvn) {
    // Thumb ADD Rd, PC, #imm addresses from the word-aligned PC.
    if (insn.thumb && insn.rn == 15 && !insn.op2.is_register) {
      // At 0x08000102 the pipelined PC is 0x08000106, and the base used is 0x08000104.
      rn_value = literal((insn.address + 4) & ~3u);
    } else {
      rn_value = (!insn.thumb && insn.rn == 15 && shift_by_register) ? literal(insn.address + 12)
                                                                     : reg_read(insn.rn, insn);
    }
  }
  const char* a = rn_value.c_str();
  std::string formula;
  if (const char* format = result_format(kind)) {
    append_format(formula, format, a, b);
  } else if (kind == kOpRsb) {
    append_format(formula, "%s - %s", b, a);
  } else if (kind == kOpRsc) {
    append_format(formula, "%s - %s - (1u - cpsr_c())", b, a);
  } else if (kind == kOpMov) {
    formula = b;
  } else {
    append_format(formula, "~(%s)", b);
  }
  // The result waits in a temporary because the flag update still reads the operands: in SUBS R0,
  // R0, R1, storing R0 first would hand the flag helper the wrong minuend.
  append_line(out, indent, "uint32_t %s = %s;", r.c_str(), formula.c_str());

  const bool compare = is_compare(kind);
  const bool writes_pc = insn.rd == 15 && !compare;
  // The emitted block ticks and returns by itself, so the flag update and jump below run just in
  // User and System mode. The result is passed on unmasked; bit 0 is cleared for the wait lookup
  // alone.
  if (insn.set_flags && writes_pc) {
    // In a mode with an SPSR this is the exception return; the flags are not set from the result.
    append_line(out, indent, "%s {", kPrivilegedModeTest);
    append_line(out, indent, "  %s += fetch_wait_cycles(%s & ~1u);", cyc.c_str(), r.c_str());
    append_line(out, indent, "  runtime_tick(%s);", cyc.c_str());
    append_line(out, indent, "  runtime_exception_return(%s);", r.c_str());
    append_line(out, indent, "  return;");
    append_line(out, indent, "}");
  }
  if (insn.set_flags) {
    const char* res = r.c_str();
    // Keep the update a single statement, because it may be placed after an unbraced `if` below.
    std::string update;
    if (is_logical(kind)) {
      append_format(update, "arm_set_nzc_logic(%s, %s);", res, op2.carry.c_str());
    } else if (kind == kOpSub || kind == kOpCmp) {
      append_format(update, "arm_set_nzcv_sub(%s, %s, %s);", a, b, res);
    } else if (kind == kOpRsb) {
      // RSB computes b - a, so the operands swap here as they do in the formula; the final branch
      // does the same for RSC.
      append_format(update, "arm_set_nzcv_sub(%s, %s, %s);", b, a, res);
    } else if (kind == kOpAdd || kind == kOpCmn) {
      append_format(update, "arm_set_nzcv_add(%s, %s, %s);", a, b, res);
    } else if (kind == kOpAdc) {
      append_format(update, "arm_set_nzcv_adc(%s, %s, cpsr_c(), %s);", a, b, res);
    } else if (kind == kOpSbc) {
      append_format(update, "arm_set_nzcv_sbc(%s, %s, cpsr_c(), %s);", a, b, res);
    } else {
      append_format(update, "arm_set_nzcv_sbc(%s, %s, cpsr_c(), %s);", b, a, res);
    }
    if (context.flags_overwritten && !context.flags_seen_between.empty()) {
      // A later instruction sets these flags again; only a stop up to it would show them.
      append_line(out, indent, "if (TR_FLAGS_SEEN_BY(%s, %s)) %s",
                  literal(insn.address + (insn.thumb ? 2u : 4u)).c_str(), context.flags_seen_between.c_str(),
                  update.c_str());
    } else if (context.flags_overwritten) {
      // The next instruction sets these flags again; only a stop in between would show them.
      append_line(out, indent, "if (TR_FLAGS_SEEN(%s)) %s", literal(insn.address + (insn.thumb ? 2u : 4u)).c_str(),
                  update.c_str());
    } else {
      append_line(out, indent, "%s", update.c_str());
    }
  }
  // ARM TSTP and its kin copy the SPSR into the CPSR in a privileged mode; Thumb's CMP PC, Rm is an
  // ordinary compare.
  if (insn.set_flags && insn.rd == 15 && compare && !insn.thumb) {
    // This follows the flag update, so in a privileged mode the restored CPSR replaces the flags
    // just computed.
    append_line(out, indent, "%s {", kPrivilegedModeTest);
    append_line(out, indent, "  runtime_restore_cpsr_from_spsr();");
    append_line(out, indent, "}");
  }
  if (compare) return true;
  if (!writes_pc) {
    append_line(out, indent, "g_cpu.R[%u] = %s;", insn.rd, r.c_str());
    return true;
  }
  const std::string pc = temp_name("pc", insn);
  // The mask follows the current instruction set: 0x08000203 becomes 0x08000202 in Thumb and
  // 0x08000200 in ARM.
  append_line(out, indent, "uint32_t %s = %s & %s;", pc.c_str(), r.c_str(), pc_alignment_mask(insn.thumb));
  append_line(out, indent, "g_cpu.R[15] = %s;", pc.c_str());
  // The refill cycles must join the count before the tick that charges it.
  append_refill_line(out, context, insn, indent, pc, insn.thumb ? "1u" : "0u");
  append_line(out, indent, "runtime_tick(%s);", cyc.c_str());
  const Operand2& o = insn.op2;
  // A move from R14 may be a subroutine return. If the runtime agrees, the routine returns to its
  // host caller; otherwise it goes on to the dispatch below.
  if (kind == kOpMov && o.is_register && o.shift.rm == 14 && !o.shift.by_register && o.shift.amount == 0) {
    append_line(out, indent, "if (runtime_call_should_return(%s)) return;", pc.c_str());
  }
  // A data-processing write to R15 keeps the instruction set: only BX exchanges.
  append_line(out, indent, "TESSARINE_TAIL_DISPATCH(%s);", pc.c_str());
  return true;
}

}  // namespace armv4t
