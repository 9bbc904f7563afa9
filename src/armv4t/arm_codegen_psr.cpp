// Lowering of the status-register transfers, the swaps and the software interrupt.
#include <string>

#include "armv4t/arm_codegen.h"
#include "armv4t/arm_codegen_internal.h"

namespace armv4t {

bool emit_psr_transfer(std::string& out, const DecodedInsn& insn, const std::string& indent) {
  if (insn.kind == kOpMrs) {
    append_line(out, indent, "g_cpu.R[%u] = %s();", insn.rd, insn.use_spsr ? "runtime_mrs_spsr" : "runtime_mrs_cpsr");
    return true;
  }
  if (insn.kind != kOpMsr) return false;
  std::string value;
  if (insn.op2.is_register) {
    append_format(value, "g_cpu.R[%u]", insn.op2.shift.rm);
  } else {
    value = literal(insn.op2.imm);
  }
  append_line(out, indent, "%s(%s, %uu);", insn.use_spsr ? "runtime_msr_spsr" : "runtime_msr_cpsr", value.c_str(),
              insn.psr_mask);
  return true;
}

bool emit_swap(std::string& out, const DecodedInsn& insn, const std::string& indent) {
  if (insn.kind != kOpSwp && insn.kind != kOpSwpb) return false;
  const std::string address = temp_name("a", insn);
  const std::string old = temp_name("o", insn);
  const char* a = address.c_str();
  const char* o = old.c_str();
  const std::string pc = literal(insn.address);
  // The old value is read before the new one is written and Rd is written last, so Rd may be Rm or Rn.
  append_line(out, indent, "uint32_t %s = g_cpu.R[%u];", a, insn.rn);
  if (insn.kind == kOpSwp) {
    append_line(out, indent, "uint32_t %s = TR_LOAD32(%s);", o, a);
    append_line(out, indent, "TR_STORE32(%s, %s, g_cpu.R[%u]);", pc.c_str(), a, insn.rm);
  } else {
    append_line(out, indent, "uint8_t %s = bus_read_u8(%s);", o, a);
    append_line(out, indent, "TR_STORE8(%s, %s, g_cpu.R[%u]);", pc.c_str(), a, insn.rm);
  }
  append_line(out, indent, "g_cpu.R[%u] = %s;", insn.rd, o);
  return true;
}

bool emit_swi(std::string& out, const DecodedInsn& insn, const std::string& indent) {
  if (insn.kind != kOpSwi) return false;
  // The SWI entry takes its return address from R15: the next instruction, so the handler returns past it.
  append_line(out, indent, "g_cpu.R[15] = %s;", literal(insn.address + (insn.thumb ? 2 : 4)).c_str());
  append_line(out, indent, "TESSARINE_TAIL_SWI(%s);", literal(insn.swi_comment).c_str());
  return true;
}

}  // namespace armv4t
