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
  const std::string value = temp_name("msrv", insn);
  append_line(out, indent, "uint32_t %s;", value.c_str());
  if (insn.op2.is_register) {
    append_line(out, indent, "%s = g_cpu.R[%u];", value.c_str(), insn.op2.shift.rm);
  } else {
    append_line(out, indent, "%s = %s;", value.c_str(), literal(insn.op2.imm).c_str());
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
    append_line(out, indent, "uint32_t %s = bus_read_u32(%s & ~3u);", o, a);
    append_line(out, indent, "{ uint32_t _rot = (%s & 3u) * 8u; if (_rot) %s = (%s >> _rot) | (%s << (32u - _rot)); }",
                a, o, o, o);
    append_line(out, indent,
                "if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, %s, %s & ~3u, g_cpu.R[%u], "
                "4u);",
                pc.c_str(), a, insn.rm);
    append_line(out, indent, "bus_write_u32(%s & ~3u, g_cpu.R[%u]);", a, insn.rm);
  } else {
    append_line(out, indent, "uint8_t %s = bus_read_u8(%s);", o, a);
    append_line(out, indent,
                "if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, %s, %s, (uint32_t)(g_cpu.R[%u] "
                "& 0xFFu), 1u);",
                pc.c_str(), a, insn.rm);
    append_line(out, indent, "bus_write_u8(%s, (uint8_t)(g_cpu.R[%u] & 0xFFu));", a, insn.rm);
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
