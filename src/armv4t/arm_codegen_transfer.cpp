// Lowering of the single transfers (word, byte, halfword, signed loads) and the block transfers (LDM, STM,
// PUSH, POP), with their data-access cycles, store trace events and loads into R15.
#include <bit>
#include <string>

#include "armv4t/arm_codegen.h"
#include "armv4t/arm_codegen_internal.h"

namespace armv4t {

namespace {

// The address a PC-relative immediate transfer reaches, when it is a constant.
bool constant_address(const DecodedInsn& insn, uint32_t& address) {
  const MemOperand& m = insn.mem;
  if (m.rn != 15 || m.register_offset) return false;
  const uint32_t base = insn.thumb ? ((insn.address + 4) & ~3u) : insn.address + 8;
  address = m.pre_index ? (m.up ? base + m.offset_imm : base - m.offset_imm) : base;
  return true;
}

// The data-access term; the routine form adds the prefetch credit, which is 0 while the prefetch switch is
// off. A constant address in ROM never earns credit.
void append_access_cycles(std::string& out, const DecodedInsn& insn, const EmitFunctionContext& context,
                          const std::string& indent, const std::string& ea, bool load) {
  const std::string cyc = cycle_var_name(insn);
  const uint32_t width = transfer_width(insn.kind);
  if (!routine_form(context)) {
    append_line(out, indent, "%s += runtime_mem_cycles(%s, %uu, 0u);", cyc.c_str(), ea.c_str(), width);
    return;
  }
  const std::string mc = temp_name("mc", insn);
  append_line(out, indent, "uint32_t %s = runtime_mem_cycles(%s, %uu, 0u);", mc.c_str(), ea.c_str(), width);
  append_line(out, indent, "%s += %s;", cyc.c_str(), mc.c_str());
  uint32_t fixed = 0;
  if (constant_address(insn, fixed) && fixed >= 0x08000000u) return;
  append_line(out, indent, "if (g_prefetch_switch && %s < 0x08000000u) %s += (uint32_t)prefetch_credit(%s%s, %s, %uu);",
              ea.c_str(), cyc.c_str(), mc.c_str(), load ? " + 1u" : "", literal(insn.address).c_str(),
              insn.thumb ? 1u : 0u);
}

// R15 as a stored value: address + 12 in ARM; in Thumb the aligned PC + 4.
std::string stored_pc(const DecodedInsn& insn) {
  return literal(insn.thumb ? ((insn.address + 4) & ~2u) + 4 : insn.address + 12);
}

void append_store_word(std::string& out, const DecodedInsn& insn, const std::string& indent, const std::string& a,
                       const std::string& value) {
  append_line(out, indent,
              "if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, %s, %s & ~3u, %s, 4u);",
              literal(insn.address).c_str(), a.c_str(), value.c_str());
  append_line(out, indent, "bus_write_u32(%s & ~3u, %s);", a.c_str(), value.c_str());
}

// An LDM that loaded R15: the base is already written back, so an exception return leaves the banked base
// of the mode it returns from moved past the frame it popped.
void append_block_pc_load(std::string& out, const DecodedInsn& insn, const EmitFunctionContext& context,
                          const std::string& indent, bool return_test) {
  const std::string cyc = cycle_var_name(insn);
  const std::string pc = temp_name("pc", insn);
  if (insn.block.user_bank) {
    append_line(out, indent, "%s {", kPrivilegedModeTest);
    if (routine_form(context)) append_line(out, indent, "    %s += fetch_wait_cycles(%s & ~1u);", cyc.c_str(), pc.c_str());
    append_line(out, indent, "    runtime_tick(%s);", cyc.c_str());
    append_line(out, indent, "    runtime_exception_return(%s & ~1u);", pc.c_str());
    append_line(out, indent, "    return;");
    append_line(out, indent, "}");
  }
  // A loaded PC keeps the instruction set: POP {PC} does not exchange on this CPU.
  append_line(out, indent, "g_cpu.R[15] = %s & %s;", pc.c_str(), pc_alignment_mask(insn.thumb));
  append_refill_line(out, context, insn, indent, "g_cpu.R[15]", insn.thumb ? "1u" : "0u");
  append_line(out, indent, "runtime_tick(%s);", cyc.c_str());
  if (return_test) append_line(out, indent, "if (runtime_call_should_return(g_cpu.R[15])) return;");
  append_line(out, indent, "TESSARINE_TAIL_DISPATCH(g_cpu.R[15]);");
}

}  // namespace

void emit_transfer_offset(std::string& out, const MemOperand& mem, const DecodedInsn& insn,
                          const std::string& offset_name, const std::string& indent) {
  const char* off = offset_name.c_str();
  append_line(out, indent, "uint32_t %s;", off);
  if (!mem.register_offset) {
    append_line(out, indent, "%s = %s;", off, literal(mem.offset_imm).c_str());
    return;
  }
  const std::string rm = temp_name("morm", insn);
  const char* m = rm.c_str();
  append_line(out, indent, "uint32_t %s = %s;", m, reg_read(mem.shift.rm, insn).c_str());
  const unsigned n = mem.shift.amount;
  switch (mem.shift.type) {
    case kShiftLsl:
      if (n == 0) {
        append_line(out, indent, "%s = %s;", off, m);
      } else {
        append_line(out, indent, "%s = %s << %u;", off, m, n);
      }
      return;
    case kShiftLsr:
      if (n == 0) {
        append_line(out, indent, "%s = 0u;", off);
      } else {
        append_line(out, indent, "%s = %s >> %u;", off, m, n);
      }
      return;
    case kShiftAsr:
      if (n == 0) {
        append_line(out, indent, "%s = (%s & 0x80000000u) ? 0xFFFFFFFFu : 0u;", off, m);
      } else {
        append_line(out, indent, "%s = (uint32_t)((int32_t)%s >> %u);", off, m, n);
      }
      return;
    case kShiftRor:
      if (n != 0) {
        append_line(out, indent, "%s = (%s >> %u) | (%s << %u);", off, m, n, m, 32 - n);
        return;
      }
      [[fallthrough]];
    default:
      append_line(out, indent, "%s = (%s >> 1) | (cpsr_c() << 31);", off, m);
      return;
  }
}

bool emit_single_transfer(std::string& out, const DecodedInsn& insn, const EmitFunctionContext& context,
                          const std::string& indent) {
  const uint16_t kind = insn.kind;
  if (kind < kOpLdr || kind > kOpLdrsh) return false;
  const MemOperand& mem = insn.mem;
  const std::string base = temp_name("base", insn);
  const std::string off = temp_name("off", insn);
  const std::string ea = temp_name("ea", insn);
  const std::string post = temp_name("post", insn);
  const char* sign = mem.up ? "+" : "-";

  std::string base_value = reg_read(mem.rn, insn);
  if (insn.thumb && mem.rn == 15) base_value += " & ~3u";  // PC-relative loads use the aligned PC
  append_line(out, indent, "uint32_t %s = %s;", base.c_str(), base_value.c_str());
  emit_transfer_offset(out, mem, insn, off, indent);
  if (mem.pre_index) {
    append_line(out, indent, "uint32_t %s = %s %s %s;", ea.c_str(), base.c_str(), sign, off.c_str());
  } else {
    append_line(out, indent, "uint32_t %s = %s;", ea.c_str(), base.c_str());
  }
  append_line(out, indent, "uint32_t %s = %s %s %s;", post.c_str(), base.c_str(), sign, off.c_str());
  append_access_cycles(out, insn, context, indent, ea, is_single_load(kind));
  const std::string& written_base = mem.pre_index ? ea : post;
  const bool writeback = mem.writeback || !mem.pre_index;

  if (!is_single_load(kind)) {
    const std::string value = insn.rd == 15 ? literal(insn.address + 12) : reg_read(insn.rd, insn);
    const std::string address = literal(insn.address);
    const char* e = ea.c_str();
    const char* v = value.c_str();
    if (kind == kOpStr) {
      append_line(out, indent,
                  "if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, %s, %s & ~3u, %s, 4u);",
                  address.c_str(), e, v);
      append_line(out, indent, "bus_write_u32(%s & ~3u, %s);", e, v);
    } else if (kind == kOpStrb) {
      append_line(out, indent,
                  "if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, %s, %s, (uint32_t)(%s & "
                  "0xFFu), 1u);",
                  address.c_str(), e, v);
      append_line(out, indent, "bus_write_u8(%s, (uint8_t)(%s & 0xFFu));", e, v);
    } else {
      append_line(out, indent,
                  "if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, %s, %s & ~1u, (uint32_t)(%s "
                  "& 0xFFFFu), 2u);",
                  address.c_str(), e, v);
      append_line(out, indent, "bus_write_u16(%s & ~1u, (uint16_t)(%s & 0xFFFFu));", e, v);
    }
    if (writeback) append_line(out, indent, "g_cpu.R[%u] = %s;", mem.rn, written_base.c_str());
    return true;
  }

  const std::string v = temp_name("v", insn);
  const char* e = ea.c_str();
  const char* val = v.c_str();
  append_line(out, indent, "uint32_t %s;", val);
  switch (kind) {
    case kOpLdr:
      append_line(out, indent,
                  "{ uint32_t _w = bus_read_u32(%s & ~3u); uint32_t _rot = (%s & 3u) * 8u; %s = (_rot == 0u) ? _w : "
                  "((_w >> _rot) | (_w << (32u - _rot))); }",
                  e, e, val);
      break;
    case kOpLdrb:
      append_line(out, indent, "%s = bus_read_u8(%s);", val, e);
      break;
    case kOpLdrh:
      append_line(out, indent,
                  "{ uint32_t _h = bus_read_u16(%s & ~1u); if (%s & 1u) %s = ((_h >> 8) | (_h << 24)); else %s = _h; }",
                  e, e, val, val);
      break;
    case kOpLdrsb:
      append_line(out, indent, "%s = (uint32_t)(int32_t)(int8_t)bus_read_u8(%s);", val, e);
      break;
    default:  // LDRSH: an odd address loads the sign-extended byte
      append_line(out, indent, "if (%s & 1u) %s = (uint32_t)(int32_t)(int8_t)bus_read_u8(%s);", e, val, e);
      append_line(out, indent, "else %s = (uint32_t)(int32_t)(int16_t)bus_read_u16(%s);", val, e);
      break;
  }
  if (writeback) {
    append_line(out, indent, "if (%uu != %uu) g_cpu.R[%u] = %s;", mem.rn, insn.rd, mem.rn, written_base.c_str());
  }
  if (insn.rd != 15) {
    append_line(out, indent, "g_cpu.R[%u] = %s;", insn.rd, val);
    return true;
  }
  // A loaded PC keeps the instruction set: only BX exchanges on this CPU.
  append_line(out, indent, "g_cpu.R[15] = %s & %s;", val, pc_alignment_mask(insn.thumb));
  append_refill_line(out, context, insn, indent, "g_cpu.R[15]", insn.thumb ? "1u" : "0u");
  append_line(out, indent, "runtime_tick(%s);", cycle_var_name(insn).c_str());
  append_line(out, indent, "TESSARINE_TAIL_DISPATCH(g_cpu.R[15]);");
  return true;
}

bool emit_block_transfer(std::string& out, const DecodedInsn& insn, const EmitFunctionContext& context,
                         const std::string& indent) {
  if (insn.kind != kOpLdm && insn.kind != kOpStm) return false;
  const BlockOperand& b = insn.block;
  const bool load = insn.kind == kOpLdm;
  const std::string base = temp_name("b", insn);
  const std::string a = temp_name("a", insn);
  const std::string fb = temp_name("fb", insn);
  const std::string pc = temp_name("pc", insn);
  const std::string cyc = cycle_var_name(insn);
  append_line(out, indent, "uint32_t %s = g_cpu.R[%u];", base.c_str(), b.rn);

  if (b.reg_list == 0) {
    // R15 alone, at the first address of a sixteen-register transfer; the base moves by 0x40.
    if (b.up) {
      append_line(out, indent, b.pre_index ? "uint32_t %s = %s + 4u;" : "uint32_t %s = %s;", a.c_str(), base.c_str());
      append_line(out, indent, "uint32_t %s = %s + 0x40u;", fb.c_str(), base.c_str());
    } else {
      append_line(out, indent, b.pre_index ? "uint32_t %s = %s - 0x40u;" : "uint32_t %s = %s - 0x3Cu;", a.c_str(),
                  base.c_str());
      append_line(out, indent, "uint32_t %s = %s - 0x40u;", fb.c_str(), base.c_str());
    }
    append_line(out, indent, "%s += runtime_mem_cycles(%s & ~3u, 4u, 0u);", cyc.c_str(), a.c_str());
    if (load) {
      append_line(out, indent, "uint32_t %s = bus_read_u32(%s & ~3u);", pc.c_str(), a.c_str());
      if (b.writeback) append_line(out, indent, "g_cpu.R[%u] = %s;", b.rn, fb.c_str());
      append_block_pc_load(out, insn, context, indent, false);
    } else {
      append_store_word(out, insn, indent, a, stored_pc(insn));
      if (b.writeback) append_line(out, indent, "g_cpu.R[%u] = %s;", b.rn, fb.c_str());
    }
    return true;
  }

  const unsigned n = static_cast<unsigned>(std::popcount(static_cast<unsigned>(b.reg_list)));
  if (b.up) {
    append_line(out, indent, b.pre_index ? "uint32_t %s = %s + 4u;" : "uint32_t %s = %s;", a.c_str(), base.c_str());
    append_line(out, indent, "uint32_t %s = %s + %uu;", fb.c_str(), base.c_str(), 4 * n);
  } else {
    append_line(out, indent, "uint32_t %s = %s - %uu;", a.c_str(), base.c_str(), b.pre_index ? 4 * n : 4 * n - 4);
    append_line(out, indent, "uint32_t %s = %s - %uu;", fb.c_str(), base.c_str(), 4 * n);
  }
  const bool pc_in_list = (b.reg_list & 0x8000u) != 0;
  const bool user_bank = b.user_bank && !(load && pc_in_list);
  const bool base_in_list = (b.reg_list & (1u << b.rn)) != 0;
  const uint32_t below_base = b.reg_list & ((1u << b.rn) - 1u);
  bool first = true;
  for (uint32_t i = 0; i < 16; ++i) {
    if (!(b.reg_list & (1u << i))) continue;
    append_line(out, indent, "%s += runtime_mem_cycles(%s & ~3u, 4u, %s);", cyc.c_str(), a.c_str(), first ? "0u" : "1u");
    first = false;
    if (load) {
      if (i == 15) {
        append_line(out, indent, "uint32_t %s = bus_read_u32(%s & ~3u);", pc.c_str(), a.c_str());
      } else if (user_bank) {
        append_line(out, indent, "runtime_write_user_reg(%uu, bus_read_u32(%s & ~3u));", i, a.c_str());
      } else {
        append_line(out, indent, "g_cpu.R[%u] = bus_read_u32(%s & ~3u);", i, a.c_str());
      }
    } else {
      std::string value;
      if (i == 15) {
        value = stored_pc(insn);
      } else if (b.writeback && i == b.rn && below_base) {
        value = fb;  // a lower register went first, so the base is already updated
      } else if (b.user_bank) {
        append_format(value, "runtime_read_user_reg(%uu)", i);
      } else {
        append_format(value, "g_cpu.R[%u]", i);
      }
      append_store_word(out, insn, indent, a, value);
    }
    append_line(out, indent, "%s += 4u;", a.c_str());
  }
  if (b.writeback && (!load || !base_in_list)) append_line(out, indent, "g_cpu.R[%u] = %s;", b.rn, fb.c_str());
  if (load && pc_in_list) append_block_pc_load(out, insn, context, indent, b.rn == 13);
  return true;
}

}  // namespace armv4t
