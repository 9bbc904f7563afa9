// Internals shared by the function finder's files: the state of the scan of one function, with what it
// knows about each register and stack slot.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "armv4t/function_finder.h"

namespace armv4t {

// The condition fields the scan tells apart.
enum : uint8_t { kCondCs = 2, kCondCc = 3, kCondHi = 8, kCondLs = 9, kCondAl = 14 };
inline constexpr size_t kMaxStackSlots = 8;

// Writes of R15 ignore the low bits that the instruction set cannot address; on ARMv4T only BX switches
// the instruction set, so every other resolved target stays in the writer's set.
inline uint32_t code_address(uint32_t value, uint8_t mode) {
  return mode ? value & ~1u : value & ~3u;
}

// What the scan knows about one register.
struct RegInfo {
  bool known = false;
  uint32_t value = 0;
  bool tracked = false;  // value = entry value of `origin` + offset
  uint8_t origin = 0;
  uint32_t offset = 0;
  bool bounded = false;  // largest index, of the register itself or of the index it was built from
  uint32_t bound = 0;
  uint8_t shape = 0;  // kPlain, kScaledIndex or kTablePointer
  uint32_t table_base = 0;
};

inline constexpr uint8_t kPlain = 0;
inline constexpr uint8_t kScaledIndex = 1;   // index << 2
inline constexpr uint8_t kTablePointer = 2;  // table_base + (index << 2)

struct StackSlot {
  uint8_t origin;
  uint32_t offset;
  uint32_t value;
};

struct FunctionFinder::ScanState {
  uint32_t entry = 0;
  uint32_t displacement = 0;  // source - entry
  uint8_t mode = 0;
  uint32_t pc = 0;
  RegInfo reg[16];
  std::vector<StackSlot> stack;
  // CMP Rn, #imm of the instruction just before, and of the current one.
  struct Compare {
    bool seen = false;
    uint8_t reg = 0;
    uint32_t imm = 0;
  };
  Compare prev_cmp;
  Compare cmp;
  // A register loaded from a jump table, waiting for its dispatch.
  int pending = -1;
  uint32_t pending_base = 0;
  uint32_t pending_count = 0;

  uint32_t pc_operand() const { return pc + (mode ? 4 : 8); }
  uint32_t pc_aligned() const { return mode ? (pc + 4) & ~3u : pc + 8; }
  uint32_t pc_stored() const { return mode ? (pc + 4) & ~3u : pc + 12; }

  bool value_of(uint8_t r, uint32_t& out) const { return value_or_pc(r, pc_operand(), out); }
  // The same, with R15 reading as `pc_value`: the PC as the use at hand sees it.
  bool value_or_pc(uint8_t r, uint32_t pc_value, uint32_t& out) const {
    if (r == 15) {
      out = pc_value;
      return true;
    }
    out = reg[r].value;
    return reg[r].known;
  }

  void write(uint8_t r, const RegInfo& info) {
    if (r > 14) return;
    if (pending == r) pending = -1;
    reg[r] = info;
  }
  void kill(uint8_t r) { write(r, RegInfo{}); }
  void kill_caller_saved() {
    for (uint8_t r : {0, 1, 2, 3, 12, 14}) kill(r);
  }

  void store_slot(uint8_t origin, uint32_t offset, bool known, uint32_t value) {
    auto it = std::find_if(stack.begin(), stack.end(),
                           [&](const StackSlot& s) { return s.origin == origin && s.offset == offset; });
    if (it != stack.end()) stack.erase(it);
    if (!known) return;
    if (stack.size() == kMaxStackSlots) stack.erase(stack.begin());
    stack.push_back({origin, offset, value});
  }
  const StackSlot* find_slot(uint8_t origin, uint32_t offset) const {
    for (const StackSlot& s : stack) {
      if (s.origin == origin && s.offset == offset) return &s;
    }
    return nullptr;
  }

  // Largest index in `r` for the current instruction: a bound it carries, or one that the compare just
  // before establishes for an instruction conditional on LS or CC.
  bool index_bound(uint8_t r, uint8_t cond, uint32_t& bound) const {
    if (prev_cmp.seen && prev_cmp.reg == r) {
      if (cond == kCondLs) {
        bound = prev_cmp.imm;
        return true;
      }
      if (cond == kCondCc && prev_cmp.imm > 0) {
        bound = prev_cmp.imm - 1;
        return true;
      }
    }
    if (r < 15 && reg[r].bounded && reg[r].shape == kPlain) {
      bound = reg[r].bound;
      return true;
    }
    return false;
  }
};

}  // namespace armv4t
