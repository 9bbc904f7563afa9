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

// Whether a load of `width` bytes from the constant `address` reads the cartridge image itself, unless
// the bus is set up otherwise: ROM below the EEPROM block, its bytes outside the GPIO window (which also
// counts as an access with side effects).
bool plain_rom_constant(uint32_t address, uint32_t width) {
  const uint32_t block = address >> 24;
  if (block < 0x08 || block > 0x0C) return false;
  const uint32_t offset = address & 0x1FFFFFFu;
  return offset + width <= 0xC0u || offset >= 0xCCu;
}

// The overlay form's data-access term: the overlay adds no prefetch credit.
void append_access_cycles(std::string& out, const DecodedInsn& insn, const std::string& indent,
                          const std::string& ea) {
  append_line(out, indent, "_c += runtime_mem_cycles(%s, %uu, 0u);", ea.c_str(), transfer_width(insn.kind));
}

// The routine header's name of a single load's kind.
const char* load_kind_name(uint16_t kind) {
  switch (kind) {
    case kOpLdrb:
      return "U8";
    case kOpLdrh:
      return "U16";
    case kOpLdrsb:
      return "S8";
    case kOpLdrsh:
      return "S16";
    default:
      return "U32";
  }
}

// R15 as a stored value: address + 12 in ARM; in Thumb the aligned PC + 4.
std::string stored_pc(const DecodedInsn& insn) {
  return literal(insn.thumb ? ((insn.address + 4) & ~2u) + 4 : insn.address + 12);
}

// An LDM that loaded R15: the base is already written back, so an exception return leaves the banked base
// of the mode it returns from moved past the frame it popped.
void append_block_pc_load(std::string& out, const DecodedInsn& insn, const EmitFunctionContext& context,
                          const std::string& indent, bool return_test) {
  const std::string cyc = cycle_var_name(insn);
  const std::string pc = "_pc";
  if (insn.block.user_bank) {
    append_line(out, indent, "%s {", kPrivilegedModeTest);
    append_line(out, indent, "  %s += fetch_wait_cycles(%s & ~1u);", cyc.c_str(), pc.c_str());
    append_line(out, indent, "  runtime_tick(%s);", cyc.c_str());
    append_line(out, indent, "  runtime_exception_return(%s & ~1u);", pc.c_str());
    append_line(out, indent, "  return;");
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

std::string emit_transfer_offset(std::string& out, const MemOperand& mem, const DecodedInsn& insn,
                                 const std::string& indent) {
  if (!mem.register_offset) return literal(mem.offset_imm);
  const std::string rm = reg_read(mem.shift.rm, insn);
  const char* m = rm.c_str();
  const unsigned n = mem.shift.amount;
  std::string value;
  switch (mem.shift.type) {
    case kShiftLsl:
      if (n == 0) return rm;
      append_format(value, "%s << %u", m, n);
      break;
    case kShiftLsr:
      if (n == 0) return "0u";
      append_format(value, "%s >> %u", m, n);
      break;
    case kShiftAsr:
      append_format(value, "(uint32_t)((int32_t)%s >> %u)", m, n == 0 ? 31u : n);
      break;
    case kShiftRor:
      if (n != 0) {
        append_format(value, "(%s >> %u) | (%s << %u)", m, n, m, 32 - n);
        break;
      }
      [[fallthrough]];
    default:
      append_format(value, "(%s >> 1) | (cpsr_c() << 31)", m);
      break;
  }
  append_line(out, indent, "uint32_t _off = %s;", value.c_str());
  return "_off";
}

bool emit_single_transfer(std::string& out, const DecodedInsn& insn, const EmitFunctionContext& context,
                          const std::string& indent) {
  const uint16_t kind = insn.kind;
  if (kind < kOpLdr || kind > kOpLdrsh) return false;
  const MemOperand& mem = insn.mem;
  const char* sign = mem.up ? "+" : "-";
  const bool writeback = mem.writeback || !mem.pre_index;

  // PC-relative loads use the aligned PC.
  const std::string base =
      mem.rn == 15 ? literal(insn.thumb ? ((insn.address + 4) & ~3u) : insn.address + 8) : reg_read(mem.rn, insn);
  const std::string off = emit_transfer_offset(out, mem, insn, indent);
  const bool zero_offset = !mem.register_offset && mem.offset_imm == 0;
  std::string moved = base;
  if (!zero_offset) moved = base + " " + sign + " " + off;
  if (mem.pre_index) {
    append_line(out, indent, "uint32_t _ea = %s;", moved.c_str());
  } else {
    append_line(out, indent, "uint32_t _ea = %s, _post = %s;", base.c_str(), moved.c_str());
  }
  const std::string ea = "_ea";
  const char* written_base = mem.pre_index ? "_ea" : "_post";
  const bool load_kind = is_single_load(kind);
  if (routine_form(context)) {
    const std::string pc = literal(insn.address);
    const unsigned thumb = insn.thumb ? 1u : 0u;
    if (!load_kind) {
      const std::string value = insn.rd == 15 ? literal(insn.address + 12) : reg_read(insn.rd, insn);
      append_line(out, indent, "TR_STR(%uu, _ea, %s, %s, %uu);", transfer_width(kind), value.c_str(), pc.c_str(),
                  thumb);
      if (writeback) append_line(out, indent, "g_cpu.R[%u] = %s;", mem.rn, written_base);
      return true;
    }
    // A constant address outside the work RAMs takes the entry points, but for plain cartridge ROM.
    uint32_t fixed = 0;
    const bool outside = constant_address(insn, fixed) && (fixed < 0x02000000u || fixed > 0x03FFFFFFu);
    const uint32_t read = kind == kOpLdr ? fixed & ~3u : kind == kOpLdrh ? fixed & ~1u : fixed;
    const bool rom = outside && mem.pre_index && !mem.writeback && plain_rom_constant(read, transfer_width(kind));
    append_line(out, indent, "uint32_t _v; %s(%s, _v, _ea, %s, %uu);",
                rom ? "TR_LDR_ROM" : outside ? "TR_LDR_SLOW" : "TR_LDR", load_kind_name(kind), pc.c_str(), thumb);
  } else {
    append_access_cycles(out, insn, indent, ea);
    if (!load_kind) {
      const std::string value = insn.rd == 15 ? literal(insn.address + 12) : reg_read(insn.rd, insn);
      const char* store = kind == kOpStr ? "TR_STORE32" : (kind == kOpStrb ? "TR_STORE8" : "TR_STORE16");
      append_line(out, indent, "%s(%s, _ea, %s);", store, literal(insn.address).c_str(), value.c_str());
      if (writeback) append_line(out, indent, "g_cpu.R[%u] = %s;", mem.rn, written_base);
      return true;
    }
    const char* load = "TR_LOAD32";
    switch (kind) {
      case kOpLdrb:
        load = "bus_read_u8";
        break;
      case kOpLdrh:
        load = "TR_LOAD16";
        break;
      case kOpLdrsb:
        load = "TR_LOAD_S8";
        break;
      case kOpLdrsh:  // an odd address loads the sign-extended byte
        load = "TR_LOAD_S16";
        break;
      default:
        break;
    }
    append_line(out, indent, "uint32_t _v = %s(_ea);", load);
  }
  if (writeback && mem.rn != insn.rd) append_line(out, indent, "g_cpu.R[%u] = %s;", mem.rn, written_base);
  if (insn.rd != 15) {
    append_line(out, indent, "g_cpu.R[%u] = _v;", insn.rd);
    return true;
  }
  // A loaded PC keeps the instruction set: only BX exchanges on this CPU.
  append_line(out, indent, "g_cpu.R[15] = _v & %s;", pc_alignment_mask(insn.thumb));
  append_refill_line(out, context, insn, indent, "g_cpu.R[15]", insn.thumb ? "1u" : "0u");
  append_line(out, indent, "runtime_tick(_c);");
  append_line(out, indent, "TESSARINE_TAIL_DISPATCH(g_cpu.R[15]);");
  return true;
}

bool emit_block_transfer(std::string& out, const DecodedInsn& insn, const EmitFunctionContext& context,
                         const std::string& indent) {
  if (insn.kind != kOpLdm && insn.kind != kOpStm) return false;
  const BlockOperand& b = insn.block;
  const bool load = insn.kind == kOpLdm;
  const std::string pc = literal(insn.address);

  // _a walks the transfer upwards from its lowest address; _fb is the final base. An empty list moves R15
  // alone, at the first address of a sixteen-register transfer, and the base by 0x40.
  const unsigned n = b.reg_list == 0 ? 16u : static_cast<unsigned>(std::popcount(static_cast<unsigned>(b.reg_list)));
  const unsigned first = b.up ? (b.pre_index ? 4u : 0u) : 0u;
  // The routine form's loads latch the instruction's address and state, in _ap.
  std::string at;
  if (routine_form(context) && load) at = ", _ap = " + literal(insn.address | (insn.thumb ? 1u : 0u));
  if (b.up) {
    append_line(out, indent, "uint32_t _a = g_cpu.R[%u]%s, _fb = g_cpu.R[%u] + %uu%s;", b.rn, first ? " + 4u" : "",
                b.rn, 4 * n, at.c_str());
  } else {
    const unsigned below = b.pre_index ? 4 * n : 4 * n - 4;
    append_line(out, indent, "uint32_t _a = g_cpu.R[%u] - %uu, _fb = g_cpu.R[%u] - %uu%s;", b.rn, below, b.rn, 4 * n,
                at.c_str());
  }
  if (b.reg_list == 0) {
    if (load) {
      append_line(out, indent, "uint32_t _pc; TR_LDM(_pc, 0u);");
      if (b.writeback) append_line(out, indent, "g_cpu.R[%u] = _fb;", b.rn);
      append_block_pc_load(out, insn, context, indent, false);
    } else {
      append_line(out, indent, "TR_STM(%s, 0u, %s);", pc.c_str(), stored_pc(insn).c_str());
      if (b.writeback) append_line(out, indent, "g_cpu.R[%u] = _fb;", b.rn);
    }
    return true;
  }

  const bool pc_in_list = (b.reg_list & 0x8000u) != 0;
  const bool user_bank = b.user_bank && !(load && pc_in_list);
  const bool base_in_list = (b.reg_list & (1u << b.rn)) != 0;
  const uint32_t below_base = b.reg_list & ((1u << b.rn) - 1u);
  const char* sequential = "0u";
  if (load && pc_in_list) append_line(out, indent, "uint32_t _pc;");
  for (uint32_t i = 0; i < 16; ++i) {
    if (!(b.reg_list & (1u << i))) continue;
    if (load) {
      if (i == 15) {
        append_line(out, indent, "TR_LDM(_pc, %s);", sequential);
      } else if (user_bank) {
        append_line(out, indent, "TR_LDM_USER(%uu, %s);", i, sequential);
      } else {
        append_line(out, indent, "TR_LDM(g_cpu.R[%u], %s);", i, sequential);
      }
    } else {
      std::string value;
      if (i == 15) {
        value = stored_pc(insn);
      } else if (b.writeback && i == b.rn && below_base) {
        value = "_fb";  // a lower register went first, so the base is already updated
      } else if (b.user_bank) {
        append_format(value, "runtime_read_user_reg(%uu)", i);
      } else {
        append_format(value, "g_cpu.R[%u]", i);
      }
      append_line(out, indent, "TR_STM(%s, %s, %s);", pc.c_str(), sequential, value.c_str());
    }
    sequential = "1u";
  }
  if (b.writeback && (!load || !base_in_list)) append_line(out, indent, "g_cpu.R[%u] = _fb;", b.rn);
  if (load && pc_in_list) append_block_pc_load(out, insn, context, indent, b.rn == 13);
  return true;
}

}  // namespace armv4t
