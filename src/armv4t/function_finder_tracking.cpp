// Register-value tracking of the function finder: constants, entry-relative offsets and stack slots folded
// through each instruction, which resolve indirect branches and find the loads and dispatches of jump tables.
#include <bit>

#include "armv4t/alu.h"
#include "armv4t/function_finder_internal.h"

namespace armv4t {

namespace {

constexpr uint16_t kListR15 = 1u << 15;

// A shift of a known value; false where the result needs the carry flag (RRX).
bool shift_value(uint32_t value, uint8_t type, uint32_t amount, bool immediate, uint32_t& out) {
  // An immediate amount of 0 is an encoding of its own for LSR, ASR and ROR (LSR #0 means a shift
  // by 32, ROR #0 means RRX), whereas an amount of 0 taken from a register leaves the value as it
  // is.
  const bool immediate_zero = immediate && amount == 0;
  if (shift_reads_carry(type, amount, immediate_zero)) return false;
  out = barrel_shift(value, type, amount, immediate_zero, 0).value;
  return true;
}

// For a shift by register, `amount` holds a register number, so without the by_register test a
// shift by r0 would pass for LSL #0.
bool plain_register(const ShiftSpec& shift) {
  return shift.type == kShiftLsl && !shift.by_register && shift.amount == 0;
}

// A known base and a scaled index, in either operand order.
bool known_base_and_scaled_index(const RegInfo& n, const RegInfo& m, const RegInfo*& base,
                                 const RegInfo*& index) {
  if (n.known && m.shape == kScaledIndex) {
    base = &n;
    index = &m;
    return true;
  }
  if (m.known && n.shape == kScaledIndex) {
    base = &m;
    index = &n;
    return true;
  }
  return false;
}

}  // namespace

// Folds one ALU instruction into the register state. Writes of R15 are resolved from any operation
// whose operands are known; for other destinations only the forms below keep knowledge, and the
// rest leave the register unknown.
void FunctionFinder::track_data_processing(ScanState& st, const DecodedInsn& insn) {
  const uint16_t kind = insn.kind;
  if (kind >= kOpTst && kind <= kOpCmn) {
    // Only the comparison with an immediate is kept, for index_bound to turn into an index limit.
    // These four kinds write no register, so there is nothing else to update.
    if (kind == kOpCmp && !insn.op2.is_register && insn.rn < 15) {
      st.cmp = {true, insn.rn, insn.op2.imm};
    }
    return;
  }
  const bool uses_rn = kind != kOpMov && kind != kOpMvn;
  // Thumb's load-address form reads the word-aligned PC.
  const bool address_form = !insn.op2.is_register && insn.rn == 15;
  uint32_t a = 0;
  // MOV and MVN have no first operand, so it counts as known. In Thumb at 0x8002 the plain operand
  // is 0x8006 and the aligned one 0x8004; in ARM state the two are equal.
  const bool a_known =
      !uses_rn || st.value_or_pc(insn.rn, address_form ? st.pc_aligned() : st.pc_operand(), a);
  uint32_t b = insn.op2.imm;
  bool b_known = true;
  const ShiftSpec& sh = insn.op2.shift;
  if (insn.op2.is_register) {
    uint32_t v = 0;
    uint32_t amount = sh.amount;
    b_known = st.value_of(sh.rm, v);
    // Here `amount` names a register, of which the shift uses only the low byte.
    if (b_known && sh.by_register) {
      uint32_t s = 0;
      b_known = st.value_of(sh.amount, s);
      amount = s & 0xFF;
    }
    b_known = b_known && shift_value(v, sh.type, amount, !sh.by_register, b);
  }

  if (insn.rd == 15) {
    // The pending register was marked unknown when it was loaded, so this test must come before
    // the constant path, which would give up on it.
    if (kind == kOpMov && insn.op2.is_register && plain_register(sh) && st.pending == sh.rm &&
        !options_.no_jump_tables) {
      dispatch_table(st, insn, false);
      return;
    }
    // The carry flag is not tracked, so ADC, SBC and RSC stay unresolved.
    if (!a_known || !b_known || alu_reads_carry(kind)) return;
    const uint32_t result = alu_operation(kind, a, b, 0, 0, 0).value;
    queue_target(code_address(result, st.mode), st.mode);
    return;
  }

  RegInfo info;
  // A conditional instruction may or may not take effect, so its destination becomes unknown
  // instead of taking either value.
  if (insn.cond == kCondAl) {
    if (kind == kOpMov && !insn.op2.is_register) {
      info.known = true;
      info.value = insn.op2.imm;
    } else if (kind == kOpMov && plain_register(sh)) {
      if (sh.rm == 15) {
        info.known = true;
        info.value = st.pc_operand();
      } else {
        // The copy takes over constant, origin, bound and shape alike, so a frame pointer set from
        // SP still reaches the same stack slots.
        info = st.reg[sh.rm];
      }
    } else if (kind == kOpMov && sh.type == kShiftLsl && !sh.by_register && sh.amount == 2 && sh.rm < 15) {
      // The bound stays in index units, not bytes: an index of at most 5 keeps bound 5 after the
      // shift, which later gives a table of 6 entries. An index that was itself already scaled or
      // a table pointer gives no bound.
      const RegInfo& index = st.reg[sh.rm];
      info.shape = kScaledIndex;
      info.bounded = index.bounded && index.shape == kPlain;
      info.bound = index.bound;
    } else if (kind == kOpAnd && (a_known || b_known)) {
      // A known mask bounds the result: a switch over a power-of-two count indexes its table with
      // index & (count - 1) instead of a compare.
      const uint32_t mask = a_known && b_known ? std::min(a, b) : a_known ? a : b;
      // AND with 7 gives bound 7 and so 8 entries. Wide masks such as 0xFFFFFFFC say nothing
      // useful about an index and are dropped.
      if (mask < kMaxTableEntries) {
        info.bounded = true;
        info.bound = mask;
      }
    } else if ((kind == kOpAdd || kind == kOpSub) && !insn.op2.is_register) {
      const uint32_t imm = insn.op2.imm;
      if (a_known) {
        info.known = true;
        info.value = kind == kOpAdd ? a + imm : a - imm;
      }
      // Constant and entry-relative knowledge are kept side by side. Offsets wrap modulo 2^32, so
      // SUB sp, sp, #8 from offset 0 gives 0xFFFFFFF8.
      if (insn.rn < 15 && st.reg[insn.rn].tracked) {
        info.tracked = true;
        info.origin = st.reg[insn.rn].origin;
        info.offset = kind == kOpAdd ? st.reg[insn.rn].offset + imm : st.reg[insn.rn].offset - imm;
      }
    } else if (kind == kOpAdd && insn.op2.is_register && insn.rn < 15 && sh.rm < 15) {
      // A table address: known base plus a scaled index, in either operand order, or ARM's
      // ADD Rd, base, index, LSL #2.
      const RegInfo& n = st.reg[insn.rn];
      const RegInfo& m = st.reg[sh.rm];
      const RegInfo* base = nullptr;
      const RegInfo* index = nullptr;
      bool index_scaled_here = false;
      if (plain_register(sh)) {
        known_base_and_scaled_index(n, m, base, index);
      } else if (sh.type == kShiftLsl && !sh.by_register && sh.amount == 2 && n.known && m.shape == kPlain) {
        base = &n;
        index = &m;
        index_scaled_here = true;
      }
      // A base whose first word lies outside the image cannot be a readable table, and the sum is
      // then left unknown.
      if (base && in_window(map_address(base->value), 4)) {
        info.shape = kTablePointer;
        info.table_base = base->value;
        info.bounded = index->bounded && (index_scaled_here || index->shape == kScaledIndex);
        info.bound = index->bound;
      }
    }
  }
  st.write(insn.rd, info);
}

void FunctionFinder::track_single_transfer(ScanState& st, const DecodedInsn& insn) {
  const uint16_t kind = insn.kind;
  const MemOperand& mem = insn.mem;
  const bool load =
      kind == kOpLdr || kind == kOpLdrb || kind == kOpLdrh || kind == kOpLdrsb || kind == kOpLdrsh;

  // The base is read before any writeback. Pre-indexed forms access the moved address,
  // post-indexed ones the old base, and both the constant address and the stack offset follow that
  // rule.
  uint32_t base = 0;
  const bool base_known = st.value_or_pc(mem.rn, st.pc_aligned(), base);
  uint32_t offset = mem.offset_imm;
  bool offset_known = true;
  if (mem.register_offset) {
    uint32_t v = 0;
    offset_known =
        st.value_of(mem.shift.rm, v) && shift_value(v, mem.shift.type, mem.shift.amount, true, offset);
  }
  const uint32_t indexed = mem.up ? base + offset : base - offset;
  const uint32_t access = mem.pre_index ? indexed : base;
  const bool access_known = base_known && offset_known;
  const RegInfo base_info = mem.rn < 15 ? st.reg[mem.rn] : RegInfo{};
  const uint32_t slot_offset = base_info.offset + (mem.pre_index ? (mem.up ? offset : 0u - offset) : 0u);

  // Jump-table loads.
  if (kind == kOpLdr && !options_.no_jump_tables && mem.pre_index && !mem.writeback) {
    bool table = false;
    uint32_t table_base = 0;
    bool bounded = false;
    uint32_t bound = 0;
    if (mem.register_offset && mem.up) {
      const ShiftSpec& sh = mem.shift;
      if (!insn.thumb && sh.type == kShiftLsl && sh.amount == 2 && sh.rm < 15 && base_known) {
        table = true;
        table_base = base;
        // CMP r0, #5 followed by a load conditional on LS gives bound 5 and count 6; conditional
        // on CC it gives bound 4 and count 5.
        bounded = st.index_bound(sh.rm, insn.cond, bound);
      } else if (insn.thumb && sh.amount == 0 && mem.rn < 15 && sh.rm < 15) {
        const RegInfo* known = nullptr;
        const RegInfo* index = nullptr;
        if (known_base_and_scaled_index(st.reg[mem.rn], st.reg[sh.rm], known, index)) {
          table = true;
          table_base = known->value;
          bounded = index->bounded;
          bound = index->bound;
        }
      }
    } else if (!mem.register_offset && mem.offset_imm == 0 && base_info.shape == kTablePointer) {
      table = true;
      table_base = base_info.table_base;
      bounded = base_info.bounded;
      bound = base_info.bound;
    }
    if (table && in_window(map_address(table_base), 4)) {
      // A count of 0 tells finder_detect_jump_table that the size is unknown.
      const uint32_t count = bounded ? bound + 1 : 0;
      if (insn.rd == 15) {
        // LDR pc, [pc, Rm, LSL #2]: the switch form whose table follows the instruction.
        finder_detect_jump_table(table_base, 4, insn.address, st.mode, false, count);
        return;
      }
      // The kill has to come first: writing a register cancels its pending state. The table is
      // examined once a MOV to R15 or a BX uses this register.
      st.kill(insn.rd);
      st.pending = insn.rd;
      st.pending_base = table_base;
      st.pending_count = count;
      return;
    }
  }

  if (!load) {
    // A word stored relative to a tracked base replaces the slot at that offset; an unknown value
    // just removes the old one. Any other store might overwrite any slot, so all of them are
    // forgotten.
    if (kind == kOpStr && mem.rn < 15 && base_info.tracked && offset_known) {
      uint32_t value = 0;
      const bool known = st.value_or_pc(insn.rd, st.pc_stored(), value);
      st.store_slot(base_info.origin, slot_offset, known, value);
    } else {
      st.stack.clear();
    }
  }

  RegInfo loaded;
  if (load && insn.rd == 15) {
    // The target word is read from the image through the aliases, and a misaligned address rotates
    // it as the CPU does: low bits of 1 rotate right by 8.
    if (access_known && !mem.writeback) {
      const uint32_t source = map_address(access);
      if (in_window(source & ~3u, 4)) {
        const uint32_t word = std::rotr(read32(source & ~3u), static_cast<int>(8 * (access & 3)));
        queue_target(code_address(word, st.mode), st.mode);
      }
    } else if (mem.rn < 15 && base_info.tracked && offset_known) {
      // LDR pc, [sp], #4 is the single-register pop.
      if (const StackSlot* slot = st.find_slot(base_info.origin, slot_offset)) {
        queue_target(code_address(slot->value, st.mode), st.mode);
      }
    }
  } else if (load && kind == kOpLdr && insn.cond == kCondAl && !mem.writeback && access_known) {
    // A PC-relative literal lies beside the function's own bytes, so it is found with the
    // function's displacement; an address held in a register goes through the aliases.
    const uint32_t source = (mem.rn == 15 ? access + st.displacement : map_address(access)) & ~3u;
    if (in_window(source, 4)) {
      loaded.known = true;
      loaded.value = std::rotr(read32(source), static_cast<int>(8 * (access & 3)));
      // Only literal-pool values are examined as possible code pointers or pointer tables.
      if (mem.rn == 15) {
        examine_literal(loaded.value);
        examine_pointer_table(loaded.value);
      }
    }
  }

  if (mem.writeback && mem.rn < 15) {
    RegInfo moved;
    if (!mem.register_offset || offset_known) {
      if (base_known) {
        moved.known = true;
        moved.value = indexed;
      }
      if (base_info.tracked) {
        moved.tracked = true;
        moved.origin = base_info.origin;
        moved.offset = base_info.offset + (mem.up ? offset : 0u - offset);
      }
    }
    // The base is written before the loaded register, so that a load into its own base ends with
    // the loaded value.
    st.write(mem.rn, moved);
  }
  if (load && insn.rd < 15) st.write(insn.rd, loaded);
}

void FunctionFinder::track_block_transfer(ScanState& st, const DecodedInsn& insn) {
  const BlockOperand& block = insn.block;
  // An empty list transfers R15 alone and moves the base by 64 bytes.
  const uint16_t list = block.reg_list ? block.reg_list : kListR15;
  const uint32_t count = static_cast<uint32_t>(__builtin_popcount(block.reg_list));
  const uint32_t span = block.reg_list ? 4 * count : 64;
  // Offset of the lowest word from the base. With two registers the span is 8: increment-after
  // starts at 0, increment-before at 4, decrement-after at -4 and decrement-before at -8.
  uint32_t lowest;
  if (block.up) {
    lowest = block.pre_index ? 4 : 0;
  } else {
    lowest = block.pre_index ? 0u - span : 4 - span;
  }
  const RegInfo base_info = block.rn < 15 ? st.reg[block.rn] : RegInfo{};

  uint32_t offset = base_info.offset + lowest;
  // Registers go to ascending addresses in number order, whatever the direction. STMDB sp!, {r4,
  // lr} from offset 0 puts r4 at -8 and LR at -4, and a later LDMIA sp!, {r4, pc} looks for its
  // target at -4.
  for (uint8_t r = 0; r < 16; ++r) {
    if (!(list & (1u << r))) continue;
    if (block.load) {
      if (r == 15 && base_info.tracked) {
        if (const StackSlot* slot = st.find_slot(base_info.origin, offset)) {
          queue_target(code_address(slot->value, st.mode), st.mode);
        }
      }
    } else if (base_info.tracked) {
      uint32_t value = 0;
      const bool known = st.value_or_pc(r, st.pc_stored(), value);
      st.store_slot(base_info.origin, offset, known, value);
    }
    offset += 4;
  }
  if (!block.load && !base_info.tracked) st.stack.clear();

  if (block.writeback && block.rn < 15) {
    RegInfo moved;
    const uint32_t delta = block.up ? span : 0u - span;
    if (base_info.known) {
      moved.known = true;
      moved.value = base_info.value + delta;
    }
    if (base_info.tracked) {
      moved.tracked = true;
      moved.origin = base_info.origin;
      moved.offset = base_info.offset + delta;
    }
    st.write(block.rn, moved);
  }
  // Loaded values are not followed, so these registers become unknown. Doing this after the
  // writeback also leaves a base that is in the list unknown.
  if (block.load) {
    for (uint8_t r = 0; r < 15; ++r) {
      if (list & (1u << r)) st.kill(r);
    }
  }
}

void FunctionFinder::step_tracking(ScanState& st, const DecodedInsn& insn) {
  const uint16_t kind = insn.kind;
  // The range tests rely on the kinds of a group being numbered consecutively. A kind that matches
  // no branch here leaves the state untouched.
  if (kind >= kOpAnd && kind <= kOpMvn) {
    track_data_processing(st, insn);
  } else if (kind >= kOpLdr && kind <= kOpLdrsh) {
    track_single_transfer(st, insn);
  } else if (kind == kOpLdm || kind == kOpStm) {
    track_block_transfer(st, insn);
  } else if (kind == kOpBx) {
    if (st.pending == insn.rm && !options_.no_jump_tables) {
      dispatch_table(st, insn, true);
      return;
    }
    uint32_t value = 0;
    const bool known = st.value_or_pc(insn.rm, st.pc_aligned(), value);
    if (known) {
      // Bit 0 selects the instruction set: 0x8001 queues Thumb code at 0x8000. BX pc in Thumb
      // reads the aligned PC, whose bit 0 is clear, and so continues in ARM code.
      const uint8_t mode = value & 1;
      queue_target(code_address(value, mode), mode);
    }
  } else if (kind == kOpSwi) {
    // Results may come back in r0 to r3; knowledge of the other registers and of the stack slots
    // is kept across the call.
    for (uint8_t r = 0; r < 4; ++r) st.kill(r);
  } else if (kind == kOpMrs || kind == kOpSwp || kind == kOpSwpb || kind == kOpMul || kind == kOpMla) {
    st.kill(insn.rd);
  } else if (kind >= kOpUmull && kind <= kOpSmlal) {
    // Long multiplies write two registers, the high word to rd and the low word to rn.
    st.kill(insn.rd);
    st.kill(insn.rn);
  }
}

}  // namespace armv4t
