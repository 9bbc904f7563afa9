#include "runtime/flag_ops.h"

namespace {

constexpr uint32_t kNZ = CPSR_N | CPSR_Z;
constexpr uint32_t kNZC = CPSR_N | CPSR_Z | CPSR_C;
constexpr uint32_t kNZCV = CPSR_N | CPSR_Z | CPSR_C | CPSR_V;

inline uint32_t nz_bits(uint32_t result) {
  return (result & CPSR_N) | (result == 0 ? CPSR_Z : 0u);
}

inline void set_nzcv(uint32_t result, bool carry, uint32_t overflow_word) {
  g_cpu.cpsr =
      (g_cpu.cpsr & ~kNZCV) | nz_bits(result) | (carry ? CPSR_C : 0u) | ((overflow_word >> 31) << 28);
}

inline void set_carry(uint32_t bit) {
  g_cpu.cpsr = (g_cpu.cpsr & ~CPSR_C) | ((bit & 1u) << 29);
}

}  // namespace

extern "C" {

uint32_t arm_cond_passes(uint32_t cond) {
  const uint32_t psr = g_cpu.cpsr;
  const bool n = psr & CPSR_N;
  const bool z = psr & CPSR_Z;
  const bool c = psr & CPSR_C;
  const bool v = psr & CPSR_V;
  // clang-format off
  switch (cond & 15u) {
    case 0x0: return z;
    case 0x1: return !z;
    case 0x2: return c;
    case 0x3: return !c;
    case 0x4: return n;
    case 0x5: return !n;
    case 0x6: return v;
    case 0x7: return !v;
    case 0x8: return c && !z;
    case 0x9: return !c || z;
    case 0xA: return n == v;
    case 0xB: return n != v;
    case 0xC: return !z && n == v;
    case 0xD: return z || n != v;
    case 0xE: return 1;
    default: return 0;
  }
  // clang-format on
}

void arm_set_nz(uint32_t result) {
  g_cpu.cpsr = (g_cpu.cpsr & ~kNZ) | nz_bits(result);
}

uint32_t arm_set_nzc_logic(uint32_t result, uint32_t carry) {
  g_cpu.cpsr = (g_cpu.cpsr & ~kNZC) | nz_bits(result) | (carry ? CPSR_C : 0u);
  return result;
}

void arm_set_nzcv_add(uint32_t a, uint32_t b, uint32_t result) {
  set_nzcv(result, result < a, (a ^ result) & ~(a ^ b));
}

void arm_set_nzcv_adc(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t result) {
  const uint64_t wide = uint64_t{a} + b + carry_in;
  set_nzcv(result, wide > 0xFFFFFFFFull, (a ^ result) & ~(a ^ b));
}

void arm_set_nzcv_sub(uint32_t a, uint32_t b, uint32_t result) {
  set_nzcv(result, a >= b, (a ^ result) & (a ^ b));
}

void arm_set_nzcv_sbc(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t result) {
  const uint64_t wide = uint64_t{a} + uint32_t{~b} + carry_in;
  set_nzcv(result, wide > 0xFFFFFFFFull, (a ^ result) & (a ^ b));
}

uint32_t arm_shift_lsl(uint32_t value, uint32_t amount, uint32_t set_carry_flag) {
  if (amount == 0) return value;
  if (amount < 32) {
    if (set_carry_flag) set_carry(value >> (32 - amount));
    return value << amount;
  }
  if (set_carry_flag) set_carry(amount == 32 ? value : 0u);
  return 0;
}

uint32_t arm_shift_lsr(uint32_t value, uint32_t amount, uint32_t set_carry_flag) {
  if (amount == 0) return value;
  if (amount < 32) {
    if (set_carry_flag) set_carry(value >> (amount - 1));
    return value >> amount;
  }
  if (set_carry_flag) set_carry(amount == 32 ? value >> 31 : 0u);
  return 0;
}

uint32_t arm_shift_asr(uint32_t value, uint32_t amount, uint32_t set_carry_flag) {
  if (amount == 0) return value;
  const int32_t sign_extended = static_cast<int32_t>(value);
  if (amount < 32) {
    if (set_carry_flag) set_carry(value >> (amount - 1));
    return static_cast<uint32_t>(sign_extended >> amount);
  }
  if (set_carry_flag) set_carry(value >> 31);
  return static_cast<uint32_t>(sign_extended >> 31);
}

uint32_t arm_shift_ror(uint32_t value, uint32_t amount, uint32_t set_carry_flag) {
  if (amount == 0) return value;
  const uint32_t rotate = amount & 31u;
  const uint32_t result = rotate == 0 ? value : (value >> rotate) | (value << (32 - rotate));
  if (set_carry_flag) set_carry(result >> 31);
  return result;
}

}  // extern "C"
