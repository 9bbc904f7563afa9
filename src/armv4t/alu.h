// The barrel shifter and the data-processing ALU as pure functions: the interpreter executes with them and
// the function finder folds known register values through them.
#pragma once

#include <bit>
#include <cstdint>

#include "armv4t/decoded_insn.h"

namespace armv4t {

struct ShiftResult {
  uint32_t value;
  uint32_t carry;  // 0 or 1
};

// `immediate_zero`: the amount is an immediate 0, which encodes LSR #32, ASR #32 and RRX. A register amount
// of 0 leaves the value and the carry alone.
inline ShiftResult barrel_shift(uint32_t value, uint8_t type, uint32_t amount, bool immediate_zero,
                                uint32_t carry_in) {
  carry_in &= 1;
  switch (type) {
    case kShiftLsl:
      if (amount == 0) return {value, carry_in};
      if (amount < 32) return {value << amount, (value >> (32 - amount)) & 1};
      if (amount == 32) return {0, value & 1};
      return {0, 0};
    case kShiftLsr:
      if (amount == 0) {
        if (!immediate_zero) return {value, carry_in};
        amount = 32;  // LSR #0 encodes LSR #32
      }
      if (amount < 32) return {value >> amount, (value >> (amount - 1)) & 1};
      if (amount == 32) return {0, value >> 31};
      return {0, 0};
    case kShiftAsr:
      if (amount == 0) {
        if (!immediate_zero) return {value, carry_in};
        amount = 32;
      }
      if (amount < 32) {
        return {static_cast<uint32_t>(static_cast<int32_t>(value) >> amount), (value >> (amount - 1)) & 1};
      }
      return {(value >> 31) ? 0xFFFFFFFFu : 0u, value >> 31};
    case kShiftRor:
      if (amount == 0) {
        if (immediate_zero) return barrel_shift(value, kShiftRrx, 0, false, carry_in);  // ROR #0 encodes RRX
        return {value, carry_in};
      }
      {
        const uint32_t rotated = std::rotr(value, static_cast<int>(amount & 31));
        return {rotated, rotated >> 31};
      }
    case kShiftRrx:
      return {(carry_in << 31) | (value >> 1), value & 1};
    default:
      return {value, carry_in};
  }
}

// Whether the shift needs the carry flag as an input to its value (RRX and the ROR #0 that encodes it).
inline bool shift_reads_carry(uint8_t type, uint32_t amount, bool immediate_zero) {
  return type == kShiftRrx || (type == kShiftRor && amount == 0 && immediate_zero);
}

struct AluResult {
  uint32_t value;
  uint32_t carry;     // 0 or 1
  uint32_t overflow;  // 0 or 1
};

// One of the sixteen data-processing operations (kOpAnd..kOpMvn) on the first operand `a` and the shifted
// operand `b`. Logical operations keep the shifter's carry and the old overflow; arithmetic ones make both.
// Always inlined: the interpreter runs it for every data-processing instruction.
[[gnu::always_inline]] inline AluResult alu_operation(uint16_t kind, uint32_t a, uint32_t b, uint32_t shifter_carry,
                               uint32_t carry_in, uint32_t overflow_in) {
  AluResult out{0, shifter_carry, overflow_in};
  auto add = [&](uint32_t x, uint32_t y, uint32_t carry) {
    const uint64_t sum = static_cast<uint64_t>(x) + y + carry;
    out.value = static_cast<uint32_t>(sum);
    out.carry = static_cast<uint32_t>(sum >> 32);
    out.overflow = (~(x ^ y) & (x ^ out.value)) >> 31;
  };
  switch (kind) {
    case kOpAnd:
    case kOpTst:
      out.value = a & b;
      break;
    case kOpEor:
    case kOpTeq:
      out.value = a ^ b;
      break;
    case kOpOrr:
      out.value = a | b;
      break;
    case kOpMov:
      out.value = b;
      break;
    case kOpBic:
      out.value = a & ~b;
      break;
    case kOpMvn:
      out.value = ~b;
      break;
    // Subtraction is addition of the complement: the carry out is NOT borrow.
    case kOpSub:
    case kOpCmp:
      add(a, ~b, 1);
      break;
    case kOpRsb:
      add(b, ~a, 1);
      break;
    case kOpAdd:
    case kOpCmn:
      add(a, b, 0);
      break;
    case kOpAdc:
      add(a, b, carry_in);
      break;
    case kOpSbc:
      add(a, ~b, carry_in);
      break;
    case kOpRsc:
      add(b, ~a, carry_in);
      break;
    default:
      break;
  }
  return out;
}

// Whether the operation's value depends on the carry flag (ADC, SBC, RSC).
inline bool alu_reads_carry(uint16_t kind) {
  return kind == kOpAdc || kind == kOpSbc || kind == kOpRsc;
}

}  // namespace armv4t
