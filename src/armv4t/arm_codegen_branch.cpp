// Lowering of B, BL, BX and the Thumb BL pair: a goto inside the routine, a tail call or dispatch out of
// it, or a call that pushes its return address and checks that the callee came back.
#include <string>

#include "armv4t/arm_codegen.h"
#include "armv4t/arm_codegen_internal.h"

namespace armv4t {

namespace {

// "if (g_cpu.R[15] != RA) { runtime_call_cancel_return(RA); return; }": a callee that yielded or left by
// another way unwinds this caller too.
void append_return_check(std::string& out, const std::string& indent, uint32_t return_address) {
  const std::string ra = literal(return_address);
  append_line(out, indent, "if (g_cpu.R[15] != %s) { runtime_call_cancel_return(%s); return; }", ra.c_str(),
              ra.c_str());
}

void emit_exchange(std::string& out, const DecodedInsn& insn, const EmitFunctionContext& context,
                   const std::string& indent) {
  const std::string target = temp_name("bxt", insn);
  const char* t = target.c_str();
  append_line(out, indent, "uint32_t %s = %s;", t, reg_read(insn.rm, insn).c_str());
  append_line(out, indent, "g_cpu.R[15] = %s & ~1u;", t);
  append_line(out, indent, "if (%s & 1u) g_cpu.cpsr |= CPSR_T_BIT; else g_cpu.cpsr &= ~CPSR_T_BIT;", t);
  append_refill_line(out, context, insn, indent, target + " & ~1u", target + " & 1u");
  append_line(out, indent, "runtime_tick(%s);", cycle_var_name(insn).c_str());
  if (insn.rm == 14 || context.return_bx) append_line(out, indent, "if (runtime_call_should_return(g_cpu.R[15])) return;");
  append_line(out, indent, "TESSARINE_TAIL_DISPATCH_WITH_EXCHANGE(%s);", t);
}

void emit_long_branch_suffix(std::string& out, const DecodedInsn& insn, const EmitFunctionContext& context,
                             const std::string& indent) {
  const std::string target = temp_name("blt", insn);
  const char* t = target.c_str();
  const uint32_t return_address = insn.address + 2;
  const std::string cyc = cycle_var_name(insn);
  append_line(out, indent, "uint32_t %s = (g_cpu.R[14] + %s) & ~1u;", t, literal(insn.swi_comment).c_str());
  append_line(out, indent, "g_cpu.R[14] = %s;", literal(return_address | 1u).c_str());
  append_line(out, indent, "g_cpu.R[15] = %s;", t);
  append_line(out, indent, "runtime_call_push_return(%s);", literal(return_address).c_str());
  append_refill_line(out, context, insn, indent, target, "1u");
  append_line(out, indent, "runtime_tick(%s);", cyc.c_str());
  append_line(out, indent, "%s = 0u;", cyc.c_str());
  // With its prefix just before it the pair's target is a constant, unless the suffix was entered alone.
  const uint32_t folded = (context.bl_prefix_value + insn.swi_comment) & ~1u;
  const std::string name = context.bl_prefix_known ? mapped_routine_name(context, folded) : std::string();
  if (!name.empty()) {
    append_line(out, indent, "if (%s == %s) %s(); else runtime_dispatch(%s);", t, literal(folded).c_str(),
                name.c_str(), t);
  } else {
    append_line(out, indent, "runtime_dispatch(%s);", t);
  }
  append_return_check(out, indent, return_address);
}

}  // namespace

std::string emit_direct_branch(uint32_t target, uint32_t address, bool link, uint32_t return_address, bool thumb,
                               const EmitFunctionContext& context, const std::string& indent) {
  std::string out;
  const std::string cyc = "_c";
  const std::string t = literal(target);
  if (link) append_line(out, indent, "g_cpu.R[14] = %s;", literal(thumb ? (return_address | 1u) : return_address).c_str());
  const bool local = !link && is_local_target(context, target);
  const bool idle = local && context.idle_backedges && context.idle_backedges->count(address);
  // A goto inside a routine leaves R15 to the next frame, which stores it where something may look.
  if (!local || idle || !routine_form(context)) append_line(out, indent, "g_cpu.R[15] = %s;", t.c_str());

  if (local) {
    if (target <= address) append_line(out, indent, "TR_TRACE_BRANCH(%s, %s);", literal(address).c_str(), t.c_str());
    if (idle) {
      append_line(out, indent, "runtime_tick(%s);", cyc.c_str());
      append_line(out, indent, "runtime_idle_backedge(%s);", t.c_str());
    } else if (routine_form(context)) {
      // Nothing looks at the clock before the goto: the tick may stay with the routine's own count.
      append_line(out, indent, "TR_NEXT(%s);", t.c_str());
    } else {
      append_line(out, indent, "TR_TICK();");
    }
    append_line(out, indent, "goto L_%08X;", target);
    return out;
  }
  if (link && target == return_address) return out;

  const std::string name = mapped_routine_name(context, target);
  // Into a routine the body holds: its tick stays with the owed cycles, and its entry label stores R15
  // where the entry hook may look at it.
  if (!link && !name.empty() && routine_form(context) && context.held_entries &&
      context.held_entries->count(target)) {
    out.clear();
    append_line(out, indent, "TR_NEXT(%s);", t.c_str());
    append_line(out, indent, "goto E_%08X;", target);
    return out;
  }
  if (link) {
    const uint32_t pushed = return_address & ~1u;
    append_line(out, indent, "runtime_call_push_return(%s);", literal(pushed).c_str());
    append_line(out, indent, "runtime_tick(%s);", cyc.c_str());
    append_line(out, indent, "%s = 0u;", cyc.c_str());
    if (!name.empty()) {
      append_line(out, indent, "%s();", name.c_str());
    } else {
      append_line(out, indent, "runtime_dispatch(%s);", t.c_str());
    }
    append_return_check(out, indent, pushed);
    return out;
  }
  append_line(out, indent, "runtime_tick(%s);", cyc.c_str());
  if (!name.empty()) {
    append_line(out, indent, "TESSARINE_TAIL_CALL(%s);", name.c_str());
  } else {
    append_line(out, indent, "TESSARINE_TAIL_DISPATCH(%s);", t.c_str());
  }
  return out;
}

bool emit_branch_exchange(std::string& out, const DecodedInsn& insn, const EmitFunctionContext& context,
                          const std::string& indent) {
  const uint32_t size = insn.thumb ? 2u : 4u;
  switch (insn.kind) {
    case kOpB:
      out += emit_direct_branch(insn.branch_target, insn.address, false, 0, insn.thumb, context, indent);
      return true;
    case kOpBl:
      out += emit_direct_branch(insn.branch_target, insn.address, true, insn.address + size, insn.thumb, context,
                                indent);
      return true;
    case kOpBx:
      emit_exchange(out, insn, context, indent);
      return true;
    case kOpBlHi:
      append_line(out, indent, "g_cpu.R[14] = %s;", literal(insn.branch_target).c_str());
      return true;
    case kOpBlLo:
      emit_long_branch_suffix(out, insn, context, indent);
      return true;
    default:
      return false;
  }
}

}  // namespace armv4t
