/* Everything a translated routine's source needs: the runtime entry points, the tail macros and the
 * region cycle tables. Routine sources are C (C99 or later); the header is also valid C++. */
#pragma once

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#include "runtime/attention.h"
#include "runtime/clock.h"
#include "runtime/cpu_state.h"
#include "runtime/cycle_tables.h"
#include "runtime/dispatch.h"
#include "runtime/flag_ops.h"
#include "runtime/idle.h"
#include "runtime/irq.h"
#include "runtime/memory.h"
#include "runtime/trace.h"
#include "runtime/yield.h"

/* A routine reads each register local before its first use on every path from the entry, which the
 * compiler cannot always see across the resume switch. */
#if defined(__GNUC__) && !defined(__cplusplus)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#ifdef __cplusplus
#include "heal/bridge.h"
extern "C" {
#else
__attribute__((noreturn)) void runtime_unimplemented_op(const char* op, uint32_t pc);
#endif

/* The inline forms below stay inline in routines of any size: out of line each would cost a call per
 * instruction. */
#define TESSARINE_ROUTINE_INLINE static inline __attribute__((always_inline))

/* The per-instruction yield test and tick take their gated forms, which call the full entry points only
 * when the attention word says those may have something to do. */
#define runtime_should_yield() runtime_should_yield_gated()
#define runtime_tick(cycles) runtime_tick_gated(cycles)
/* Time skipped at an idle loop can raise interrupts before the next instruction. */
#define runtime_idle_backedge(loop_head) \
  do {                                   \
    runtime_idle_backedge(loop_head);    \
    runtime_refresh_attention();         \
  } while (0)

/* Dispatch to a cartridge or BIOS address that the lookup cache already holds calls the routine here, in
 * the caller's tail where it is one; tracing, the interpret predicate, RAM targets and every miss of the
 * cache take the full entry point. */
static inline uint32_t runtime_dispatch_inline(uint32_t target) {
  const uint32_t pc = target & ~1u;
  const uint32_t thumb = (g_cpu.cpsr >> 5) & 1u;
  if (__builtin_expect(g_runtime_trace_switch != 0 || g_runtime_interpret_pred != 0 ||
                           (target >= 0x02000000u && target <= 0x03FFFFFFu),
                       0)) {
    return runtime_dispatch(target);
  }
  const DispatchEntry* table = (target & 0xFFFFC000u) == 0 ? g_dispatch_tables.bios : g_dispatch_tables.rom;
  const DispatchCacheSlot* slot = &g_dispatch_cache[dispatch_cache_slot(pc, thumb)];
  const DispatchEntry* row = slot->row;
  if (__builtin_expect(
          slot->table != table || !row || row->address != pc || (uint32_t)(row->thumb != 0) != thumb, 0)) {
    return runtime_dispatch(target);
  }
  /* From here the target runs: only code in the BIOS reads it, whatever the last load left. Without a plain
   * bus the entry point sets the gate. */
  uint8_t* const gate = g_runtime_work_ram.read_latches;
  if (__builtin_expect(!gate, 0)) return runtime_dispatch(target);
  *gate = table == g_dispatch_tables.bios;
  g_runtime_resume_pc = row->interior ? pc : 0u;
  row->routine();
  return 0;
}
#define runtime_dispatch(target) runtime_dispatch_inline(target)

/* EWRAM and IWRAM accesses of a plain bus without read hook or write observer, inline: the same latches,
 * bytes and counts as the entry points, which take every other access. tr_work_ram: the byte at `address`,
 * its mirror folded in; null elsewhere and while no plain bus is attached. */
TESSARINE_ROUTINE_INLINE uint8_t* tr_work_ram(uint32_t address) {
  const uint32_t region = address >> 24;
  if (region == 0x02u) {
    uint8_t* memory = g_runtime_work_ram.ewram;
    return memory ? memory + (address & 0x3FFFFu) : 0;
  }
  if (region == 0x03u) {
    uint8_t* memory = g_runtime_work_ram.iwram;
    return memory ? memory + (address & 0x7FFFu) : 0;
  }
  return 0;
}
/* The same for an access of `width` bytes, null when it wraps at the mirror's end. */
TESSARINE_ROUTINE_INLINE uint8_t* runtime_work_ram_at(uint32_t address, uint32_t width) {
  uint8_t* p = tr_work_ram(address);
  const uint32_t mask = address >> 24 == 0x02u ? 0x3FFFFu : 0x7FFFu;
  if (!p || (address & mask) + width > mask + 1u) return 0;
  return p;
}

/* The read latches of the bus as the read entry points set them for the instruction at `pc`. */
TESSARINE_ROUTINE_INLINE void tr_read_latches(uint32_t pc, uint32_t thumb) {
  uint8_t* latches = g_runtime_work_ram.read_latches;
  latches[0] = pc < 0x4000u;
  __builtin_memcpy(latches + RUNTIME_PC_LATCH_OFFSET, &pc, 4);
  latches[RUNTIME_THUMB_LATCH_OFFSET] = (uint8_t)thumb;
}

TESSARINE_ROUTINE_INLINE uint8_t* runtime_work_ram_read_at(uint32_t address, uint32_t width) {
  if (g_runtime_bus_read_hook) return 0;
  uint8_t* p = runtime_work_ram_at(address, width);
  if (!p) return 0;
  tr_read_latches(g_cpu.R[15], (g_cpu.cpsr & CPSR_T) ? 1u : 0u);
  return p;
}

TESSARINE_ROUTINE_INLINE uint8_t* runtime_work_ram_write_at(uint32_t address, uint32_t width) {
  if (!g_runtime_work_ram.write_observer || *g_runtime_work_ram.write_observer) return 0;
  uint8_t* p = runtime_work_ram_at(address, width);
  if (p) ++g_runtime_event_count;
  return p;
}

/* Little-endian units of 1, 2 or 4 bytes, each one host load or store. */
TESSARINE_ROUTINE_INLINE uint32_t runtime_work_ram_load(const uint8_t* p, uint32_t width) {
  if (width == 1u) return p[0];
  if (width == 2u) {
    uint16_t half;
    __builtin_memcpy(&half, p, 2);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    half = __builtin_bswap16(half);
#endif
    return half;
  }
  uint32_t word;
  __builtin_memcpy(&word, p, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  word = __builtin_bswap32(word);
#endif
  return word;
}
TESSARINE_ROUTINE_INLINE void runtime_work_ram_store(uint8_t* p, uint32_t width, uint32_t value) {
  if (width == 1u) {
    p[0] = (uint8_t)value;
    return;
  }
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  value = width == 2u ? __builtin_bswap16((uint16_t)value) : __builtin_bswap32(value);
#endif
  if (width == 2u) {
    const uint16_t half = (uint16_t)value;
    __builtin_memcpy(p, &half, 2);
    return;
  }
  __builtin_memcpy(p, &value, 4);
}

#define TESSARINE_WORK_RAM_ACCESSORS(bits)                                                     \
  TESSARINE_ROUTINE_INLINE uint32_t bus_read_u##bits##_inline(uint32_t address) {              \
    const uint8_t* p = runtime_work_ram_read_at(address, bits / 8u);                           \
    return p ? runtime_work_ram_load(p, bits / 8u) : bus_read_u##bits(address);                \
  }                                                                                            \
  TESSARINE_ROUTINE_INLINE void bus_write_u##bits##_inline(uint32_t address, uint32_t value) { \
    uint8_t* p = runtime_work_ram_write_at(address, bits / 8u);                                \
    if (p) {                                                                                   \
      runtime_work_ram_store(p, bits / 8u, value);                                             \
    } else {                                                                                   \
      bus_write_u##bits(address, value);                                                       \
    }                                                                                          \
  }
TESSARINE_WORK_RAM_ACCESSORS(8)
TESSARINE_WORK_RAM_ACCESSORS(16)
TESSARINE_WORK_RAM_ACCESSORS(32)
TESSARINE_ROUTINE_INLINE uint32_t runtime_mem_cycles_inline(uint32_t address, uint32_t width,
                                                            uint32_t sequential) {
  if (!g_runtime_work_ram.ewram) return runtime_mem_cycles(address, width, sequential);
  return g_runtime_work_ram.access_cycles[sequential != 0][(address >> 24) & 15u][width == 4u];
}
/* The multiplier's early termination as runtime_mul_cycles counts it: 1 cycle, plus one for each of the
 * operand's top three bytes below which it is not all zero (all sign under the signed rule), plus extra.
 * Those bytes are the ones above the byte of its top set bit: that bit's index over 8. */
TESSARINE_ROUTINE_INLINE uint32_t runtime_mul_cycles_inline(uint32_t operand, uint32_t signed_rule,
                                                            uint32_t extra) {
  const uint32_t x = signed_rule ? operand ^ (uint32_t)((int32_t)operand >> 31) : operand;
  return 1u + ((31u - (uint32_t)__builtin_clz(x | 1u)) >> 3) + extra;
}
#define bus_read_u8(address) bus_read_u8_inline(address)
#define bus_read_u16(address) bus_read_u16_inline(address)
#define bus_read_u32(address) bus_read_u32_inline(address)
#define bus_write_u8(address, value) bus_write_u8_inline(address, value)
#define bus_write_u16(address, value) bus_write_u16_inline(address, value)
#define bus_write_u32(address, value) bus_write_u32_inline(address, value)
#define runtime_mem_cycles(address, width, sequential) runtime_mem_cycles_inline(address, width, sequential)
#define runtime_mul_cycles(operand, signed_rule, extra) runtime_mul_cycles_inline(operand, signed_rule, extra)

/* The loads and stores of a routine's single and block transfers. An aligned EWRAM or IWRAM access of a
 * plain bus, with no read hook, write observer, store trace or prefetch credit to honour, is made inline:
 * the bus's fixed cycles of the region, the latches of the instruction making it (as the read entry points
 * set them from R15 and CPSR, which hold that instruction's address and state), the bytes and the count
 * of a write. Nothing it does looks at the clock, so it leaves the routine's owed cycles where they are.
 * Every other access hands them to the clock, reads the limit again after it and is made out of line by
 * the entry points. */
/* The bus's access cycles of EWRAM (3, 32-bit 6) and IWRAM (1), sequential or not. */
#define TR_WORK_RAM_CYCLES(address, width) ((address) >> 24 == 0x02u ? ((width) == 4u ? 6u : 3u) : 1u)
TESSARINE_ROUTINE_INLINE uint8_t* tr_work_ram_read(uint32_t address) {
  return g_runtime_bus_read_hook ? 0 : tr_work_ram(address);
}
/* The observer slot is there whenever the work RAMs are. */
TESSARINE_ROUTINE_INLINE uint8_t* tr_work_ram_write(uint32_t address) {
  if (runtime_trace_enabled()) return 0;
  uint8_t* p = tr_work_ram(address);
  return p && !*g_runtime_work_ram.write_observer ? p : 0;
}
/* The bytes each kind of load reads at `address` and the value it makes of them. */
#define TR_LOAD_ALIGN_U32(address) ((address) & ~3u)
#define TR_LOAD_ALIGN_U16(address) ((address) & ~1u)
#define TR_LOAD_ALIGN_U8(address) (address)
#define TR_LOAD_ALIGN_S8(address) (address)
#define TR_LOAD_ALIGN_S16(address) (address)
TESSARINE_ROUTINE_INLINE uint32_t tr_load_value_U32(const uint8_t* p, uint32_t address) {
  const uint32_t word = runtime_work_ram_load(p, 4u), rotate = (address & 3u) * 8u;
  return rotate == 0u ? word : (word >> rotate) | (word << (32u - rotate));
}
TESSARINE_ROUTINE_INLINE uint32_t tr_load_value_U16(const uint8_t* p, uint32_t address) {
  const uint32_t half = runtime_work_ram_load(p, 2u);
  return (address & 1u) ? (half >> 8) | (half << 24) : half;
}
TESSARINE_ROUTINE_INLINE uint32_t tr_load_value_U8(const uint8_t* p, uint32_t address) { return p[0]; }
TESSARINE_ROUTINE_INLINE uint32_t tr_load_value_S8(const uint8_t* p, uint32_t address) {
  return (uint32_t)(int32_t)(int8_t)p[0];
}
TESSARINE_ROUTINE_INLINE uint32_t tr_load_value_S16(const uint8_t* p, uint32_t address) {
  if (address & 1u) return (uint32_t)(int32_t)(int8_t)p[0];
  return (uint32_t)(int32_t)(int16_t)runtime_work_ram_load(p, 2u);
}
/* What an access of the careful frame does where it lands in work RAM at `p`: the value, the latches, the
 * event count and the access cycles on _c (a run's fast copy does the same with the cycles of its own
 * region test). */
#define TR_LDR_HIT(kind, value, p, address, pc, thumb)                 \
  do {                                                                 \
    (value) = tr_load_value_##kind(p, address);                        \
    tr_read_latches(pc, thumb);                                        \
    _c += TR_WORK_RAM_CYCLES(address, RUNTIME_LOAD_##kind & 7u);       \
  } while (0)
#define TR_STORE_HIT(p, width, address, value)     \
  do {                                             \
    runtime_work_ram_store(p, width, value);       \
    ++g_runtime_event_count;                       \
    _c += TR_WORK_RAM_CYCLES(address, width);      \
  } while (0)
/* A block transfer's load of one register at _a, by the instruction at _ap (the Thumb state in bit 0). */
#define TR_LDM_HIT(destination, p)                 \
  do {                                             \
    (destination) = runtime_work_ram_load(p, 4u);  \
    tr_read_latches(_ap & ~1u, _ap & 1u);          \
    _c += TR_WORK_RAM_CYCLES(_a, 4u);              \
  } while (0)
/* A single load of `kind` (U32, U16, U8, S8, S16) at `address` into `value` by the instruction at `pc`. */
#define TR_LDR(kind, value, address, pc, thumb)                                                       \
  do {                                                                                                \
    const uint32_t _la = (address);                                                                   \
    const uint8_t* _p = g_prefetch_switch ? 0 : tr_work_ram_read(TR_LOAD_ALIGN_##kind(_la));          \
    if (__builtin_expect(_p != 0, 1)) {                                                               \
      TR_LDR_HIT(kind, value, _p, _la, pc, thumb);                                                    \
    } else {                                                                                          \
      TR_LDR_SLOW(kind, value, _la, pc, thumb);                                                       \
    }                                                                                                 \
  } while (0)
/* The same load always made out of line, for an address known to lie outside the work RAMs. */
#define TR_LDR_SLOW(kind, value, address, pc, thumb)                                    \
  do {                                                                                  \
    const uint64_t _lr = runtime_load_slow(_t, address, RUNTIME_LOAD_##kind, pc, thumb); \
    _t = 0;                                                                             \
    TR_LIMIT();                                                                         \
    (value) = (uint32_t)_lr;                                                            \
    _c += (uint32_t)(_lr >> 32);                                                        \
  } while (0)
/* A load from a constant cartridge address that lies outside the GPIO window and the EEPROM block, which
 * the bus answers from the image (not counted, no catch-up, no trace) while no read hook or ROM read hook
 * is set, the page mapper is off and the bytes lie inside the image: then the same latches, the value and
 * the bus's fixed non-sequential ROM cycles (32-bit 8, else 5) inline, else the entry points. */
#define TR_ROM_CYCLES(width) ((width) == 4u ? 8u : 5u)
/* The image bytes of `width` at the aligned `address` while the bus reads them plainly from the image; null
 * otherwise and while no plain bus is attached. */
TESSARINE_ROUTINE_INLINE const uint8_t* tr_rom_image_plain(uint32_t address, uint32_t width) {
  const uint8_t* const image = *g_runtime_work_ram.rom;
  if (*g_runtime_work_ram.rom_mapper_enabled || !image) return 0;
  const uint64_t offset = address & 0x1FFFFFFu;
  return offset + width <= *g_runtime_work_ram.rom_size ? image + offset : 0;
}
TESSARINE_ROUTINE_INLINE const uint8_t* tr_rom_image(uint32_t address, uint32_t width) {
  return g_runtime_work_ram.rom ? tr_rom_image_plain(address, width) : 0;
}
TESSARINE_ROUTINE_INLINE uint32_t tr_rom_hooked(void) {
  return (g_runtime_bus_read_hook != 0) | (*g_runtime_rom_read_hooks[0] != 0) | (*g_runtime_rom_read_hooks[1] != 0);
}
#define TR_ROM_HIT(kind, value, p, address, pc, thumb)                \
  do {                                                                \
    (value) = tr_load_value_##kind(p, address);                       \
    tr_read_latches(pc, thumb);                                       \
    _c += TR_ROM_CYCLES(RUNTIME_LOAD_##kind & 7u);                    \
  } while (0)
#define TR_LDR_ROM(kind, value, address, pc, thumb)                                                      \
  do {                                                                                                   \
    const uint32_t _la = (address);                                                                      \
    const uint8_t* _p = tr_rom_hooked() ? 0 : tr_rom_image(TR_LOAD_ALIGN_##kind(_la), RUNTIME_LOAD_##kind & 7u); \
    if (__builtin_expect(_p != 0, 1)) {                                                                  \
      TR_ROM_HIT(kind, value, _p, _la, pc, thumb);                                                       \
    } else {                                                                                             \
      TR_LDR_SLOW(kind, value, _la, pc, thumb);                                                          \
    }                                                                                                    \
  } while (0)
/* A single store of `width` bytes of `value` at `address` (aligned down) by the instruction at `pc`. */
#define TR_STR(width, address, value, pc, thumb)                                                   \
  do {                                                                                             \
    const uint32_t _sa = (address) & ~((width)-1u),                                                \
                   _sv = (width) == 4u ? (value) : (width) == 2u ? (value) & 0xFFFFu : (value) & 0xFFu; \
    uint8_t* _p = g_prefetch_switch ? 0 : tr_work_ram_write(_sa);                                  \
    if (__builtin_expect(_p != 0, 1)) {                                                            \
      TR_STORE_HIT(_p, width, _sa, _sv);                                                           \
    } else {                                                                                       \
      _c += runtime_store_slow(_t, _sa, _sv, width, pc, thumb);                                    \
      _t = 0;                                                                                      \
      TR_LIMIT();                                                                                  \
    }                                                                                              \
  } while (0)
/* One register of a block transfer at _a (then moved on by a word), its access cycles on _c; _ap is the
 * address of the instruction, with the Thumb state in bit 0. */
#define TR_LDM(destination, sequential)                                     \
  do {                                                                      \
    const uint8_t* _p = tr_work_ram_read(_a & ~3u);                         \
    if (__builtin_expect(_p != 0, 1)) {                                     \
      TR_LDM_HIT(destination, _p);                                          \
    } else {                                                                \
      const uint64_t _lr = runtime_block_load_slow(_t, _a & ~3u, sequential, _ap & ~1u); \
      _t = 0;                                                               \
      TR_LIMIT();                                                           \
      (destination) = (uint32_t)_lr;                                        \
      _c += (uint32_t)(_lr >> 32);                                          \
    }                                                                       \
    _a += 4u;                                                               \
  } while (0)
#define TR_STM(pc, sequential, value)                                               \
  do {                                                                              \
    const uint32_t _sv = (value);                                                   \
    uint8_t* _p = tr_work_ram_write(_a & ~3u);                                      \
    if (__builtin_expect(_p != 0, 1)) {                                             \
      TR_STORE_HIT(_p, 4u, _a, _sv);                                                \
    } else {                                                                        \
      _c += runtime_block_store_slow(_t, _a & ~3u, _sv, sequential, pc);            \
      _t = 0;                                                                       \
      TR_LIMIT();                                                                   \
    }                                                                               \
    _a += 4u;                                                                       \
  } while (0)

/* The condition test and flag updates of flag_ops.cpp, bit for bit the same, as pure functions of a PSR
 * value, so that the compiler sees through them; runtime/translated_routine_test checks them against the
 * out-of-line ones. A routine keeps the CPSR in its local _psr: every flag update writes it through to
 * g_cpu, and the routine reads it again wherever a call may have changed g_cpu (TR_LIMIT and the slow
 * paths), so that condition tests and flag updates work on a register. */
TESSARINE_ROUTINE_INLINE uint32_t tr_cond_nzcv(uint32_t cond, uint32_t n, uint32_t z, uint32_t c, uint32_t v) {
  switch (cond & 15u) {
    case 0x0:
      return z;
    case 0x1:
      return z ^ 1u;
    case 0x2:
      return c;
    case 0x3:
      return c ^ 1u;
    case 0x4:
      return n;
    case 0x5:
      return n ^ 1u;
    case 0x6:
      return v;
    case 0x7:
      return v ^ 1u;
    case 0x8:
      return c & (z ^ 1u);
    case 0x9:
      return (c ^ 1u) | z;
    case 0xA:
      return (n ^ v) ^ 1u;
    case 0xB:
      return n ^ v;
    case 0xC:
      return (z ^ 1u) & ((n ^ v) ^ 1u);
    case 0xD:
      return z | (n ^ v);
    case 0xE:
      return 1u;
    default:
      return 0u;
  }
}

TESSARINE_ROUTINE_INLINE uint32_t tr_cond_passes(uint32_t psr, uint32_t cond) {
  return tr_cond_nzcv(cond, (psr >> 31) & 1u, (psr >> 30) & 1u, (psr >> 29) & 1u, (psr >> 28) & 1u);
}

/* The condition on the flags tr_psr_sub makes of a subtraction, from its operands and its result a - b:
 * each condition computes only what it reads, and those on C and Z or N and V are the unsigned and
 * signed orders of the operands. */
TESSARINE_ROUTINE_INLINE uint32_t tr_cond_sub(uint32_t cond, uint32_t a, uint32_t b, uint32_t result) {
  switch (cond & 15u) {
    case 0x0:
      return result == 0;
    case 0x1:
      return result != 0;
    case 0x2:
      return a >= b;
    case 0x3:
      return a < b;
    case 0x4:
      return result >> 31;
    case 0x5:
      return (result >> 31) ^ 1u;
    case 0x6:
      return ((a ^ result) & (a ^ b)) >> 31;
    case 0x7:
      return (((a ^ result) & (a ^ b)) >> 31) ^ 1u;
    case 0x8:
      return a > b;
    case 0x9:
      return a <= b;
    case 0xA:
      return (int32_t)a >= (int32_t)b;
    case 0xB:
      return (int32_t)a < (int32_t)b;
    case 0xC:
      return (int32_t)a > (int32_t)b;
    case 0xD:
      return (int32_t)a <= (int32_t)b;
    case 0xE:
      return 1u;
    default:
      return 0u;
  }
}

TESSARINE_ROUTINE_INLINE uint32_t tr_nz_bits(uint32_t result) {
  return (result & CPSR_N) | (result == 0 ? CPSR_Z : 0u);
}

TESSARINE_ROUTINE_INLINE uint32_t tr_psr_nzcv(uint32_t psr, uint32_t result, uint32_t carry,
                                              uint32_t overflow_word) {
  return (psr & ~(CPSR_N | CPSR_Z | CPSR_C | CPSR_V)) | tr_nz_bits(result) | (carry ? CPSR_C : 0u) |
         ((overflow_word >> 31) << 28);
}

TESSARINE_ROUTINE_INLINE uint32_t tr_psr_nz(uint32_t psr, uint32_t result) {
  return (psr & ~(CPSR_N | CPSR_Z)) | tr_nz_bits(result);
}

TESSARINE_ROUTINE_INLINE uint32_t tr_psr_logic(uint32_t psr, uint32_t result, uint32_t carry) {
  return (psr & ~(CPSR_N | CPSR_Z | CPSR_C)) | tr_nz_bits(result) | (carry ? CPSR_C : 0u);
}

TESSARINE_ROUTINE_INLINE uint32_t tr_psr_add(uint32_t psr, uint32_t a, uint32_t b, uint32_t result) {
  return tr_psr_nzcv(psr, result, result < a, (a ^ result) & ~(a ^ b));
}

TESSARINE_ROUTINE_INLINE uint32_t tr_psr_adc(uint32_t psr, uint32_t a, uint32_t b, uint32_t carry_in,
                                             uint32_t result) {
  const uint64_t wide = (uint64_t)a + b + carry_in;
  return tr_psr_nzcv(psr, result, wide > 0xFFFFFFFFull, (a ^ result) & ~(a ^ b));
}

TESSARINE_ROUTINE_INLINE uint32_t tr_psr_sub(uint32_t psr, uint32_t a, uint32_t b, uint32_t result) {
  return tr_psr_nzcv(psr, result, a >= b, (a ^ result) & (a ^ b));
}

TESSARINE_ROUTINE_INLINE uint32_t tr_psr_sbc(uint32_t psr, uint32_t a, uint32_t b, uint32_t carry_in,
                                             uint32_t result) {
  const uint64_t wide = (uint64_t)a + (uint32_t)~b + carry_in;
  return tr_psr_nzcv(psr, result, wide > 0xFFFFFFFFull, (a ^ result) & (a ^ b));
}

#define TR_SET_PSR(value) (g_cpu.cpsr = _psr = (value))
#define arm_cond_passes(cond) tr_cond_passes(_psr, cond)
#define arm_set_nz(result) TR_SET_PSR(tr_psr_nz(_psr, result))
#define arm_set_nzc_logic(result, carry)                 \
  __extension__({                                        \
    TR_SET_PSR(tr_psr_logic(_psr, result, carry));       \
    (result);                                            \
  })
#define arm_set_nzcv_add(a, b, result) TR_SET_PSR(tr_psr_add(_psr, a, b, result))
#define arm_set_nzcv_adc(a, b, carry_in, result) TR_SET_PSR(tr_psr_adc(_psr, a, b, carry_in, result))
#define arm_set_nzcv_sub(a, b, result) TR_SET_PSR(tr_psr_sub(_psr, a, b, result))
#define arm_set_nzcv_sbc(a, b, carry_in, result) TR_SET_PSR(tr_psr_sbc(_psr, a, b, carry_in, result))

#define CPSR_N_BIT 0x80000000u
#define CPSR_Z_BIT 0x40000000u
#define CPSR_C_BIT 0x20000000u
#define CPSR_V_BIT 0x10000000u
#define CPSR_T_BIT 0x00000020u

#define TR_HELPER TESSARINE_ROUTINE_INLINE
/* Each instruction falls through into the resume case of the next. */
#if defined(__GNUC__) && !defined(__cplusplus)
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif

/* The frame of one instruction of an emitted routine. Its cycles are the routine's _c; the cycles of the
 * routine's finished instructions wait in _t while a tick could do no more than add them to the clock,
 * and go onto the clock before anything may look at it: before every call but the pure helpers (the
 * emitter writes TR_INSN_CALLS for such an instruction), in every slow path, and before the routine
 * leaves. R15 too is stored only where something may look at it: by the slow paths, before the calls of
 * an instruction, and by the instructions that leave; the yield test sees each instruction's address and
 * the tick the next one. An instruction whose condition is NV has the frame and the tick only. */
#define TR_PUBLISH()                                   \
  do {                                                 \
    if (_t) {                                          \
      runtime_clock_add(_t);                           \
      _lim -= (int64_t)_t;                             \
      _t = 0;                                          \
    }                                                  \
  } while (0)
/* The routine's _lim: the countdown as the routine last read it less what it has put on the clock since,
 * or 0 while anything needs attention, the break address names one of the routine's instructions
 * (_lo, _len), or an access must be seen out of line (prefetch switch, read hook, trace, write
 * observer), so that one comparison with the owed cycles tells whether a frame may take its fast path
 * and whether a run's fast copy may make its accesses without testing for those.
 * Read again after every call that may change any of them, with the routine's copy of the CPSR and the
 * guest registers it keeps in locals. */
#define TR_LIMIT() (_lim = tr_limit_now(_lo, _len), TR_CPU_IN())
/* The guest registers a routine keeps in locals _rN: TR_REGS(X), which the routine defines, applies X to
 * the number of each. */
#define TR_REG_DECLARE(n) uint32_t _r##n;
#define TR_REG_IN(n) (_r##n = g_cpu.R[n])
#define TR_REG_IN_EACH(n) TR_REG_IN(n),
#define TR_REGS_IN() (TR_REGS(TR_REG_IN_EACH)(void)0)
/* The routine's copy of the CPSR and its register locals read again from g_cpu, after a call. */
#define TR_CPU_IN() (_psr = g_cpu.cpsr, TR_REGS_IN())
/* The routine's own locals: its span, the owed cycles, the limit and the copy of the CPSR, read at entry. */
#define TR_LOCALS(lo, len)                       \
  const uint32_t _lo = (lo), _len = (len);       \
  uint64_t _t = 0;                               \
  int64_t _lim = tr_limit_now(_lo, _len);        \
  uint32_t _psr = g_cpu.cpsr
#define TR_COLD static __attribute__((noinline, cold, unused))
#define TR_LEAVE INT64_MIN
/* Whether every access must go through the entry points: no plain bus, the prefetch switch, a read hook
 * or ROM read hook, the trace or a write observer. */
TESSARINE_ROUTINE_INLINE uint32_t tr_accesses_watched(void) {
  void* const* observer = g_runtime_work_ram.write_observer;
  return !observer || (g_prefetch_switch | runtime_trace_enabled()) != 0 || tr_rom_hooked() || *observer;
}
/* The routine's new limit, as TR_LIMIT reads it. */
TESSARINE_ROUTINE_INLINE int64_t tr_limit_now(uint32_t lo, uint32_t len) {
  const uint32_t stop = (g_runtime_attention | g_runtime_insn_trace) != 0 || g_runtime_break_pc - lo < len ||
                        tr_accesses_watched();
  return stop ? 0 : g_runtime_event_countdown;
}
/* The yield test and the trace at `pc` with the owed cycles on the clock: TR_LEAVE to leave the routine,
 * else the new limit. */
TR_COLD int64_t tr_insn_slow(uint64_t owed, uint32_t pc, uint32_t lo, uint32_t len) {
  g_cpu.R[15] = pc;
  runtime_clock_add(owed);
  if (runtime_should_yield_gated()) return TR_LEAVE;
  if (g_runtime_insn_trace) runtime_insn_fp();
  return tr_limit_now(lo, len);
}
/* The tick of `cycles` in full, R15 at `next`, after the owed cycles (nothing is owed after it); returns
 * the new limit. */
TR_COLD int64_t tr_tick_slow(uint64_t owed, uint32_t cycles, uint32_t next, uint32_t lo, uint32_t len) {
  g_cpu.R[15] = next;
  runtime_clock_add(owed);
  runtime_tick_gated(cycles);
  return tr_limit_now(lo, len);
}
#define TR_INSN(pc)                                                          \
  do {                                                                       \
    if (__builtin_expect(_lim <= 0 || (pc) < 0x4000u, 0)) {                  \
      _lim = tr_insn_slow(_t, pc, _lo, _len);                                \
      _t = 0;                                                                \
      if (_lim == TR_LEAVE) return;                                          \
      TR_CPU_IN();                                                           \
    }                                                                        \
  } while (0)
/* R15 at the instruction and the clock complete, before its first call. */
#define TR_CALLS(pc)      \
  do {                    \
    g_cpu.R[15] = (pc);   \
    TR_PUBLISH();         \
  } while (0)
#define TR_INSN_CALLS(pc) \
  do {                    \
    TR_INSN(pc);          \
    TR_CALLS(pc);         \
  } while (0)
/* The tick of _c: only an addition to _t while the clock cannot reach its next event and nothing needs
 * attention. The slow path puts R15 at `next`, where the guest goes on. */
#define TR_TICK_TO(next)                                                                                  \
  do {                                                                                                    \
    if (__builtin_expect((int64_t)(_t + _c) >= _lim, 0)) {                                               \
      _lim = tr_tick_slow(_t, _c, next, _lo, _len);                                                       \
      _t = 0;                                                                                             \
      TR_CPU_IN();                                                                                        \
    } else {                                                                                              \
      _t += _c;                                                                                           \
    }                                                                                                     \
  } while (0)
#define TR_NEXT(next) TR_TICK_TO(next)
/* The tick of a transfer, which has stored R15 already. */
#define TR_TICK() TR_TICK_TO(g_cpu.R[15])
/* The frame as any instruction has it, so that a yield or a break address lands there as on the CPU. */
#define TR_SKIP(pc, next, cycles) \
  do {                            \
    TR_INSN(pc);                  \
    _c = (cycles);                \
    TR_NEXT(next);                \
  } while (0)
/* Whether the tick of this instruction or the frame of the next one at `next` may stop and show the
 * flags: only then must flags that the next instruction sets again be computed. */
#define TR_FLAGS_SEEN(next) TR_FLAGS_SEEN_BY(next, 0u)
/* The same up to an instruction further on, past register work of `between` cycles that cannot stop but
 * in its ticks, which take their slow path only when the clock would reach its limit within them. */
#define TR_FLAGS_SEEN_BY(next, between) \
  __builtin_expect((int64_t)(_t + _c + (between)) >= _lim || (next) < 0x4000u, 0)
/* R15 at `pc` and the clock complete, before the routine leaves other than through a frame. */
#define TR_STOP(pc)         \
  do {                      \
    g_cpu.R[15] = (pc);     \
    TR_PUBLISH();           \
  } while (0)
/* The trace event of a backward branch, R15 at its target. */
#define TR_TRACE_BRANCH(from, to)                                          \
  do {                                                                     \
    if (runtime_trace_enabled()) {                                         \
      g_cpu.R[15] = (to);                                                  \
      TR_PUBLISH();                                                        \
      runtime_trace_event(RUNTIME_TRACE_BRANCH, from, to, 0u, 0u);         \
    }                                                                      \
  } while (0)

/* The fast copy of a straight run (the emitter writes one for runs on loops). Its guard holds when no
 * tick of the run, at its dearest `cycles`, could reach the limit: then no frame or tick of the run could
 * take its slow path, and the copy adds the cycles up without them. The limit is 0 while accesses are
 * watched, and nothing in a copy can change that, so its accesses and branches leave out those tests. It
 * keeps the registers it writes and the CPSR in the routine's locals; TR_RUN_OUT, which the routine
 * defines, writes them back wherever it leaves. An access outside the work RAMs writes them back and goes
 * on in the careful code of its instruction (`careful`), which runs it from its frame. */
#define TR_RUN_GO(cycles) __builtin_expect((int64_t)(_t + (cycles)) < _lim, 1)
/* The copies' own locals. _flim: the limit for fresh entries from copy to copy, 0 while an entry hook is
 * set, whose call the careful code of the entry makes. What the accesses leave for where the copies leave,
 * since nothing in a copy looks at either: _fld, the instruction of the last load (its address, the Thumb
 * state in bit 0; TR_RUN_NO_LOAD before the first), whose latches the bus shows from there; _fwr, the
 * writes to add to the event count. The memories as the guard found them, which nothing in a copy can
 * change (a mapper or a new image comes only by an access that leaves): _few and _fiw, the work RAMs;
 * _from, the image while the bus reads it plainly (else null), and _from_size, its bytes (else 0). Held in
 * locals, they are not read again after each store into guest memory. */
#define TR_RUN_LOCALS() \
  int64_t _flim;        \
  uint32_t _fld, _fwr;  \
  uint8_t *_few, *_fiw; \
  const uint8_t* _from; \
  uint64_t _from_size
#define TR_RUN_NO_LOAD 0xFFFFFFFFu
/* The guard from the careful code, which sets the copies' locals; they hold until the routine leaves the
 * copies, as nothing in a copy can set a hook or change the limit. */
#define TR_RUN_IN(cycles)                                                                                          \
  (TR_RUN_GO(cycles) &&                                                                                            \
   (_flim = g_runtime_fn_entry_hook ? 0 : _lim, _fld = TR_RUN_NO_LOAD, _fwr = 0u, _few = g_runtime_work_ram.ewram, \
    _fiw = g_runtime_work_ram.iwram, _from = *g_runtime_work_ram.rom_mapper_enabled ? 0 : *g_runtime_work_ram.rom, \
    _from_size = _from ? *g_runtime_work_ram.rom_size : 0u, 1))
#define TR_RUN_GO_FRESH(cycles) __builtin_expect((int64_t)(_t + (cycles)) < _flim, 1)
/* The latches of the copies' last load and their writes' count, where they leave (TR_RUN_OUT makes it
 * first). */
TESSARINE_ROUTINE_INLINE void tr_run_settle(uint32_t last_load, uint32_t writes) {
  if (last_load != TR_RUN_NO_LOAD) tr_read_latches(last_load & ~1u, last_load & 1u);
  g_runtime_event_count += writes;
}
#define TR_RUN_SETTLE() tr_run_settle(_fld, _fwr)
#define TR_RUN_LEAVE(careful) \
  do {                        \
    TR_RUN_OUT();             \
    goto careful;             \
  } while (0)
/* The work-RAM byte at `address` in `p` and the bus's cycles of an access of `width` there, both from the
 * region's own test (a plain bus is attached while the limit is above 0); elsewhere the copy leaves for
 * `careful` before it counts anything. The cycles go straight onto _t: the instruction's tick only adds _c
 * to it, and nothing in a copy reads either apart from their sum before that, so the instruction's own
 * cycles stay a constant past the region test. An aligned EWRAM word, the common case, has a test of its
 * own. */
#define TR_RUN_WORK_RAM(careful, p, address, width) \
  do {                                              \
    const uint32_t _wr = (address) >> 24;           \
    if (_wr == 0x02u) {                             \
      (p) = _few + ((address) & 0x3FFFFu);          \
      _t += (width) == 4u ? 6u : 3u;                \
    } else if (_wr == 0x03u) {                      \
      (p) = _fiw + ((address) & 0x7FFFu);           \
      _t += 1u;                                     \
    } else {                                        \
      TR_RUN_LEAVE(careful);                        \
    }                                               \
  } while (0)
#define TR_RUN_EWRAM_WORD(address) __builtin_expect(((address) & 0xFF000003u) == 0x02000000u, 1)
#define TR_RUN_LDR(careful, kind, value, address, pc, thumb)                             \
  do {                                                                                   \
    const uint32_t _la = (address);                                                      \
    if (RUNTIME_LOAD_##kind == RUNTIME_LOAD_U32 && TR_RUN_EWRAM_WORD(_la)) {             \
      (value) = runtime_work_ram_load(_few + (_la & 0x3FFFFu), 4u);                      \
      _t += 6u;                                                                          \
    } else {                                                                             \
      const uint8_t* _p;                                                                 \
      TR_RUN_WORK_RAM(careful, _p, TR_LOAD_ALIGN_##kind(_la), RUNTIME_LOAD_##kind & 7u); \
      (value) = tr_load_value_##kind(_p, _la);                                           \
    }                                                                                    \
    _fld = (pc) | (thumb);                                                               \
  } while (0)
#define TR_RUN_STR(careful, width, address, value, pc, thumb)                                           \
  do {                                                                                                  \
    const uint32_t _sa = (address) & ~((width)-1u),                                                     \
                   _sv = (width) == 4u ? (value) : (width) == 2u ? (value) & 0xFFFFu : (value) & 0xFFu; \
    if ((width) == 4u && TR_RUN_EWRAM_WORD(_sa)) {                                                      \
      runtime_work_ram_store(_few + (_sa & 0x3FFFFu), 4u, _sv);                                         \
      _t += 6u;                                                                                         \
    } else {                                                                                            \
      uint8_t* _p;                                                                                      \
      TR_RUN_WORK_RAM(careful, _p, _sa, width);                                                         \
      runtime_work_ram_store(_p, width, _sv);                                                           \
    }                                                                                                   \
    ++_fwr;                                                                                             \
  } while (0)
/* A block transfer's word at _a, by the instruction at _ap (the Thumb state in bit 0), as a single one. */
#define TR_RUN_LDM(careful, destination, sequential)                      \
  do {                                                                    \
    TR_RUN_LDR(careful, U32, destination, _a & ~3u, _ap & ~1u, _ap & 1u); \
    _a += 4u;                                                             \
  } while (0)
#define TR_RUN_STM(careful, pc, sequential, value) \
  do {                                             \
    TR_RUN_STR(careful, 4u, _a, value, pc, 0u);    \
    _a += 4u;                                      \
  } while (0)
/* A constant cartridge address (see TR_LDR_ROM) against the image the guard found. */
#define TR_RUN_LDR_ROM(careful, kind, value, address, pc, thumb)                                             \
  do {                                                                                                       \
    const uint32_t _la = (address), _ro = TR_LOAD_ALIGN_##kind(_la) & 0x1FFFFFFu;                            \
    if (__builtin_expect(_ro + (uint64_t)(RUNTIME_LOAD_##kind & 7u) > _from_size, 0)) TR_RUN_LEAVE(careful); \
    (value) = tr_load_value_##kind(_from + _ro, _la);                                                        \
    _c += TR_ROM_CYCLES(RUNTIME_LOAD_##kind & 7u);                                                           \
    _fld = (pc) | (thumb);                                                                                   \
  } while (0)
/* A multiply earns no prefetch credit, and a backward branch records no event, while the limit is above
 * 0: neither leaves. */
#define TR_RUN_MUL_CYCLES(operand, signed_rule, extra, pc, thumb) \
  (_c += runtime_mul_cycles(operand, signed_rule, extra))
#define TR_RUN_TRACE_BRANCH(from, to) ((void)0)
/* The flag updates on the routine's copy of the CPSR alone. */
#define TR_RUN_SET_PSR(value) (_psr = (value))
#define tr_run_set_nz(result) TR_RUN_SET_PSR(tr_psr_nz(_psr, result))
#define tr_run_set_nzc_logic(result, carry)             \
  __extension__({                                       \
    TR_RUN_SET_PSR(tr_psr_logic(_psr, result, carry));  \
    (result);                                           \
  })
#define tr_run_set_nzcv_add(a, b, result) TR_RUN_SET_PSR(tr_psr_add(_psr, a, b, result))
#define tr_run_set_nzcv_adc(a, b, carry_in, result) TR_RUN_SET_PSR(tr_psr_adc(_psr, a, b, carry_in, result))
#define tr_run_set_nzcv_sub(a, b, result) TR_RUN_SET_PSR(tr_psr_sub(_psr, a, b, result))
#define tr_run_set_nzcv_sbc(a, b, carry_in, result) TR_RUN_SET_PSR(tr_psr_sbc(_psr, a, b, carry_in, result))

/* kRegionCycleTables as constants the compiler folds into each instruction's count (never written, so
 * the same; runtime/translated_routine_test checks the copy). */
static const uint8_t kRoutineRegionWaits[4][16] = {
    {4, 2, 2, 0, 0, 0, 0, 0, 4, 4, 4, 4, 4, 4, 4, 0},  /* N16 */
    {2, 2, 2, 0, 0, 0, 0, 0, 2, 2, 4, 4, 8, 8, 4, 0},  /* S16 */
    {4, 2, 2, 0, 0, 0, 0, 0, 4, 4, 4, 4, 4, 4, 4, 0},  /* N32 */
    {2, 2, 2, 0, 0, 0, 0, 0, 2, 2, 4, 4, 8, 8, 4, 0},  /* S32 */
};

/* Routine-form cycle terms: a region wait byte; the multiplier's cycles with the prefetch credit it may
 * earn (none while the prefetch switch is off). */
#define TR_WAIT(row, region) kRoutineRegionWaits[row][region]
#define TR_MUL_CYCLES(operand, signed_rule, extra, pc, thumb)                         \
  do {                                                                              \
    const uint32_t _mc = runtime_mul_cycles(operand, signed_rule, extra);           \
    _c += _mc;                                                                      \
    if (g_prefetch_switch) _c += (uint32_t)prefetch_credit(_mc, pc, thumb);         \
  } while (0)

#include "runtime/routine_transfers.h"
/* The C flag for the bodies, from the routine's copy of the CPSR (the helpers above read g_cpu). */
#define cpsr_c() ((_psr >> 29) & 1u)

/* Each leaves the routine; R15 already holds where the guest goes on. */
#define TESSARINE_TAIL_CALL(routine) \
  do {                               \
    routine();                       \
    return;                          \
  } while (0)
#define TESSARINE_TAIL_DISPATCH(target) \
  do {                                  \
    runtime_dispatch(target);           \
    return;                             \
  } while (0)
#define TESSARINE_TAIL_DISPATCH_WITH_EXCHANGE(target) \
  do {                                                \
    runtime_dispatch_exchange(target);                \
    return;                                           \
  } while (0)
#define TESSARINE_TAIL_SWI(comment) \
  do {                              \
    runtime_swi(comment);           \
    return;                         \
  } while (0)

/* Emitted only for the functions a caller names in the mod-entry set or the run-time immediate set. */
uint32_t gba_mod_function_entry(uint32_t entry, uint32_t thumb, GbaCpuState* cpu);
uint32_t runtime_thumb_alu_immediate(uint32_t address, uint32_t immediate);

#ifdef __cplusplus
}
#endif
