// Lowering of the sixteen data-processing operations with their shifter operand and carry-out; the Thumb
// arithmetic, shift, move and hi-register formats arrive as the same operations.
#include <string>

#include "armv4t/arm_codegen.h"
#include "armv4t/arm_codegen_internal.h"

namespace armv4t {

namespace {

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

bool is_compare(uint16_t kind) { return kind >= kOpTst && kind <= kOpCmn; }

// Register-specified shift amounts 0, 1-31, 32 and above, by the ARM rules.
void append_register_shift(std::string& out, const DecodedInsn& insn, const std::string& indent, const char* rm,
                           const char* op2, const char* co, const char* cnt) {
  const ShiftSpec& s = insn.op2.shift;
  const std::string rs = s.amount == 15 ? literal(insn.address + (insn.thumb ? 8 : 12)) : reg_read(s.amount, insn);
  append_line(out, indent, "uint32_t %s = (%s) & 0xFFu;", cnt, rs.c_str());
  if (s.type == kShiftRrx) {
    append_line(out, indent, "runtime_unimplemented_op(\"reg-shift RRX\", 0x%xu);", insn.address);
    append_line(out, indent, "%s = 0u; %s = 0u;", op2, co);
    return;
  }
  append_line(out, indent, "if (%s == 0)      { %s = %s; %s = cpsr_c(); }", cnt, op2, rm, co);
  switch (s.type) {
    case kShiftLsl:
      append_line(out, indent, "else if (%s < 32) { %s = %s << %s; %s = (%s >> (32u - %s)) & 1u; }", cnt, op2, rm, cnt,
                  co, rm, cnt);
      append_line(out, indent, "else if (%s == 32){ %s = 0u; %s = %s & 1u; }", cnt, op2, co, rm);
      append_line(out, indent, "else                                { %s = 0u; %s = 0u; }", op2, co);
      break;
    case kShiftLsr:
      append_line(out, indent, "else if (%s < 32) { %s = %s >> %s; %s = (%s >> (%s - 1u)) & 1u; }", cnt, op2, rm, cnt,
                  co, rm, cnt);
      append_line(out, indent, "else if (%s == 32){ %s = 0u; %s = (%s >> 31) & 1u; }", cnt, op2, co, rm);
      append_line(out, indent, "else                                { %s = 0u; %s = 0u; }", op2, co);
      break;
    case kShiftAsr:
      append_line(out, indent,
                  "else if (%s < 32) { %s = (uint32_t)((int32_t)%s >> %s); %s = (%s >> (%s - 1u)) & 1u; }", cnt, op2,
                  rm, cnt, co, rm, cnt);
      append_line(out, indent,
                  "else                                { %s = (%s & 0x80000000u) ? 0xFFFFFFFFu : 0u; %s = (%s >> 31) & "
                  "1u; }",
                  op2, rm, co, rm);
      break;
    default:  // ROR
      append_line(out, indent,
                  "else { uint32_t _n = %s & 31u; if (_n == 0) { %s = %s; %s = (%s >> 31) & 1u; } else { %s = (%s >> "
                  "_n) | (%s << (32u - _n)); %s = (%s >> 31) & 1u; } }",
                  cnt, op2, rm, co, rm, op2, rm, rm, co, op2);
      break;
  }
}

void append_immediate_shift(std::string& out, const DecodedInsn& insn, const std::string& indent, const char* rm,
                            const char* op2, const char* co) {
  const ShiftSpec& s = insn.op2.shift;
  const unsigned n = s.amount;
  const unsigned m = 32 - n;
  const unsigned k = n - 1;
  switch (s.type) {
    case kShiftLsl:
      if (n == 0) {
        append_line(out, indent, "%s = %s;", op2, rm);
        append_line(out, indent, "%s = cpsr_c();", co);
      } else {
        append_line(out, indent, "%s = %s << %u;", op2, rm, n);
        append_line(out, indent, "%s = (%s >> %u) & 1u;", co, rm, m);
      }
      return;
    case kShiftLsr:
      if (n == 0) {
        append_line(out, indent, "%s = 0u;", op2);
      } else {
        append_line(out, indent, "%s = %s >> %u;", op2, rm, n);
      }
      if (n == 0) {
        append_line(out, indent, "%s = (%s >> 31) & 1u;", co, rm);
      } else {
        append_line(out, indent, "%s = (%s >> %u) & 1u;", co, rm, k);
      }
      return;
    case kShiftAsr:
      if (n == 0) {
        append_line(out, indent, "%s = (%s & 0x80000000u) ? 0xFFFFFFFFu : 0u;", op2, rm);
        append_line(out, indent, "%s = (%s >> 31) & 1u;", co, rm);
      } else {
        append_line(out, indent, "%s = (uint32_t)((int32_t)%s >> %u);", op2, rm, n);
        append_line(out, indent, "%s = (%s >> %u) & 1u;", co, rm, k);
      }
      return;
    case kShiftRor:
      if (n != 0) {
        append_line(out, indent, "%s = (%s >> %u) | (%s << %u);", op2, rm, n, rm, m);
        append_line(out, indent, "%s = (%s >> 31) & 1u;", co, op2);
        return;
      }
      [[fallthrough]];  // ROR #0 encodes RRX
    default:
      append_line(out, indent, "%s = (%s >> 1) | (cpsr_c() << 31);", op2, rm);
      append_line(out, indent, "%s = %s & 1u;", co, rm);
      return;
  }
}

const char* result_format(uint16_t kind) {
  switch (kind) {
    case kOpAnd:
    case kOpTst:
      return "%s = %s & %s;";
    case kOpEor:
    case kOpTeq:
      return "%s = %s ^ %s;";
    case kOpSub:
    case kOpCmp:
      return "%s = %s - %s;";
    case kOpAdd:
    case kOpCmn:
      return "%s = %s + %s;";
    case kOpAdc:
      return "%s = %s + %s + cpsr_c();";
    case kOpSbc:
      return "%s = %s - %s - (1u - cpsr_c());";
    case kOpOrr:
      return "%s = %s | %s;";
    case kOpBic:
      return "%s = %s & ~(%s);";
    default:
      return nullptr;  // the reversed and one-operand forms
  }
}

}  // namespace

Operand2Text emit_operand2(const DecodedInsn& insn, const EmitFunctionContext& context, const std::string& indent) {
  Operand2Text text;
  const Operand2& op2 = insn.op2;
  if (!op2.is_register) {
    text.value = literal(op2.imm);
    if (context.runtime_immediates && context.runtime_immediates->count(insn.address)) {
      text.value = temp_name("imm", insn);
      append_line(text.setup, indent, "uint32_t %s = runtime_thumb_alu_immediate(%s, %s);", text.value.c_str(),
                  literal(insn.address).c_str(), literal(op2.imm).c_str());
    }
    text.carry = op2.imm_carry == kCarryUnchanged ? "cpsr_c()" : (op2.imm_carry ? "1u" : "0u");
    return text;
  }
  const std::string rm = temp_name("rm", insn);
  text.value = temp_name("op2", insn);
  text.carry = temp_name("co", insn);
  const std::string rm_value = (!insn.thumb && op2.shift.rm == 15 && op2.shift.by_register)
                                   ? literal(insn.address + 12)
                                   : reg_read(op2.shift.rm, insn);
  append_line(text.setup, indent, "uint32_t %s = %s;", rm.c_str(), rm_value.c_str());
  append_line(text.setup, indent, "uint32_t %s;", text.value.c_str());
  append_line(text.setup, indent, "uint32_t %s;", text.carry.c_str());
  if (op2.shift.by_register) {
    append_register_shift(text.setup, insn, indent, rm.c_str(), text.value.c_str(), text.carry.c_str(),
                          temp_name("cnt", insn).c_str());
  } else {
    append_immediate_shift(text.setup, insn, indent, rm.c_str(), text.value.c_str(), text.carry.c_str());
  }
  return text;
}

bool emit_data_processing(std::string& out, const DecodedInsn& insn, const EmitFunctionContext& context,
                          const std::string& indent) {
  const uint16_t kind = insn.kind;
  if (kind < kOpAnd || kind > kOpMvn) return false;
  const Operand2Text op2 = emit_operand2(insn, context, indent);
  const std::string rn = temp_name("rn", insn);
  const std::string r = temp_name("r", insn);
  const std::string cyc = cycle_var_name(insn);
  const char* b = op2.value.c_str();
  const char* a = rn.c_str();
  const bool shift_by_register = insn.op2.is_register && insn.op2.shift.by_register;

  out += op2.setup;
  if (kind != kOpMov && kind != kOpMvn) {
    std::string rn_value = (!insn.thumb && insn.rn == 15 && shift_by_register) ? literal(insn.address + 12)
                                                                               : reg_read(insn.rn, insn);
    // Thumb ADD Rd, PC, #imm addresses from the word-aligned PC.
    if (insn.thumb && insn.rn == 15 && !insn.op2.is_register) rn_value += " & ~3u";
    append_line(out, indent, "uint32_t %s = %s;", a, rn_value.c_str());
  }
  append_line(out, indent, "uint32_t %s;", r.c_str());
  if (const char* format = result_format(kind)) {
    append_line(out, indent, format, r.c_str(), a, b);
  } else if (kind == kOpRsb) {
    append_line(out, indent, "%s = %s - %s;", r.c_str(), b, a);
  } else if (kind == kOpRsc) {
    append_line(out, indent, "%s = %s - %s - (1u - cpsr_c());", r.c_str(), b, a);
  } else if (kind == kOpMov) {
    append_line(out, indent, "%s = %s;", r.c_str(), b);
  } else {
    append_line(out, indent, "%s = ~(%s);", r.c_str(), b);
  }

  const bool compare = is_compare(kind);
  const bool writes_pc = insn.rd == 15 && !compare;
  if (insn.set_flags && writes_pc) {
    // In a mode with an SPSR this is the exception return; the flags are not set from the result.
    append_line(out, indent, "%s {", kPrivilegedModeTest);
    if (routine_form(context)) {
      append_line(out, indent, "    %s += fetch_wait_cycles(%s & ~1u);", cyc.c_str(), r.c_str());
    }
    append_line(out, indent, "    runtime_tick(%s);", cyc.c_str());
    append_line(out, indent, "    runtime_exception_return(%s);", r.c_str());
    append_line(out, indent, "    return;");
    append_line(out, indent, "}");
  }
  if (insn.set_flags) {
    const char* res = r.c_str();
    if (is_logical(kind)) {
      append_line(out, indent, "arm_set_nzc_logic(%s, %s);", res, op2.carry.c_str());
    } else if (kind == kOpSub || kind == kOpCmp) {
      append_line(out, indent, "arm_set_nzcv_sub(%s, %s, %s);", a, b, res);
    } else if (kind == kOpRsb) {
      append_line(out, indent, "arm_set_nzcv_sub(%s, %s, %s);", b, a, res);
    } else if (kind == kOpAdd || kind == kOpCmn) {
      append_line(out, indent, "arm_set_nzcv_add(%s, %s, %s);", a, b, res);
    } else if (kind == kOpAdc) {
      append_line(out, indent, "arm_set_nzcv_adc(%s, %s, cpsr_c(), %s);", a, b, res);
    } else if (kind == kOpSbc) {
      append_line(out, indent, "arm_set_nzcv_sbc(%s, %s, cpsr_c(), %s);", a, b, res);
    } else {
      append_line(out, indent, "arm_set_nzcv_sbc(%s, %s, cpsr_c(), %s);", b, a, res);
    }
  }
  // ARM TSTP and its kin copy the SPSR into the CPSR in a privileged mode; Thumb's CMP PC, Rm is an
  // ordinary compare.
  if (insn.set_flags && insn.rd == 15 && compare && !insn.thumb) {
    append_line(out, indent, "%s {", kPrivilegedModeTest);
    append_line(out, indent, "    runtime_restore_cpsr_from_spsr();");
    append_line(out, indent, "}");
  }
  if (compare) return true;
  if (!writes_pc) {
    append_line(out, indent, "g_cpu.R[%u] = %s;", insn.rd, r.c_str());
    return true;
  }
  const std::string pc = temp_name("pc", insn);
  append_line(out, indent, "uint32_t %s = %s & %s;", pc.c_str(), r.c_str(), pc_alignment_mask(insn.thumb));
  append_line(out, indent, "g_cpu.R[15] = %s;", pc.c_str());
  append_refill_line(out, context, insn, indent, pc, insn.thumb ? "1u" : "0u");
  append_line(out, indent, "runtime_tick(%s);", cyc.c_str());
  const Operand2& o = insn.op2;
  if (kind == kOpMov && o.is_register && o.shift.rm == 14 && !o.shift.by_register && o.shift.amount == 0) {
    append_line(out, indent, "if (runtime_call_should_return(%s)) return;", pc.c_str());
  }
  // A data-processing write to R15 keeps the instruction set: only BX exchanges.
  append_line(out, indent, "TESSARINE_TAIL_DISPATCH(%s);", pc.c_str());
  return true;
}

}  // namespace armv4t
