/* The bodies of single and block transfers and of register-specified shifts, shared by the routine header
 * of translated code and the overlay header. Included once by each, after it has named the bus, trace and
 * cycle functions and TR_HELPER; no include guard. */

/* Single transfers: the store's trace event and write, and the loads with the rotation of a misaligned
 * word or halfword and the sign extensions (an odd LDRSH loads the sign-extended byte). */
#define TR_STORE32(pc, address, value)                                                   \
  do {                                                                                   \
    const uint32_t _sa = (address) & ~3u, _sv = (value);                                 \
    if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, pc, _sa, _sv, 4u); \
    bus_write_u32(_sa, _sv);                                                             \
  } while (0)
#define TR_STORE16(pc, address, value)                                                   \
  do {                                                                                   \
    const uint32_t _sa = (address) & ~1u, _sv = (value) & 0xFFFFu;                       \
    if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, pc, _sa, _sv, 2u); \
    bus_write_u16(_sa, _sv);                                                             \
  } while (0)
#define TR_STORE8(pc, address, value)                                                    \
  do {                                                                                   \
    const uint32_t _sa = (address), _sv = (value) & 0xFFu;                               \
    if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, pc, _sa, _sv, 1u); \
    bus_write_u8(_sa, _sv);                                                              \
  } while (0)
TR_HELPER uint32_t TR_LOAD32(uint32_t address) {
  const uint32_t word = bus_read_u32(address & ~3u);
  const uint32_t rotate = (address & 3u) * 8u;
  return rotate == 0u ? word : (word >> rotate) | (word << (32u - rotate));
}
TR_HELPER uint32_t TR_LOAD16(uint32_t address) {
  const uint32_t half = bus_read_u16(address & ~1u);
  return (address & 1u) ? (half >> 8) | (half << 24) : half;
}
TR_HELPER uint32_t TR_LOAD_S8(uint32_t address) { return (uint32_t)(int32_t)(int8_t)bus_read_u8(address); }
TR_HELPER uint32_t TR_LOAD_S16(uint32_t address) {
  if (address & 1u) return (uint32_t)(int32_t)(int8_t)bus_read_u8(address);
  return (uint32_t)(int32_t)(int16_t)bus_read_u16(address);
}

/* One register of a block transfer at _a (then moved on by a word), its access cycles on _c. A header that
 * makes block transfers its own way defines TR_LDM and TR_STM first. */
#ifndef TR_LDM
#define TR_LDM(destination, sequential)                    \
  do {                                                     \
    _c += runtime_mem_cycles(_a & ~3u, 4u, sequential);    \
    (destination) = bus_read_u32(_a & ~3u);                \
    _a += 4u;                                              \
  } while (0)
#endif
#define TR_LDM_USER(index, sequential)                            \
  do {                                                            \
    _c += runtime_mem_cycles(_a & ~3u, 4u, sequential);           \
    runtime_write_user_reg(index, bus_read_u32(_a & ~3u));        \
    _a += 4u;                                                     \
  } while (0)
#ifndef TR_STM
#define TR_STM(pc, sequential, value)                      \
  do {                                                     \
    _c += runtime_mem_cycles(_a & ~3u, 4u, sequential);    \
    TR_STORE32(pc, _a, value);                             \
    _a += 4u;                                              \
  } while (0)
#endif

/* A register-specified shift of type LSL, LSR, ASR or ROR (0-3) by the low byte of `amount`, by the ARM
 * rules for 0, 1-31, 32 and above; the carry-out goes to *carry, which holds the carry in (kept by 0). */
TR_HELPER uint32_t tr_shift_by_register(uint32_t type, uint32_t value, uint32_t amount, uint32_t* carry) {
  const uint32_t n = amount & 0xFFu;
  if (n == 0u) return value;
  switch (type) {
    case 0u:
      *carry = n < 32u ? (value >> (32u - n)) & 1u : (n == 32u ? value & 1u : 0u);
      return n < 32u ? value << n : 0u;
    case 1u:
      *carry = n < 32u ? (value >> (n - 1u)) & 1u : (n == 32u ? value >> 31 : 0u);
      return n < 32u ? value >> n : 0u;
    case 2u:
      *carry = n < 32u ? (value >> (n - 1u)) & 1u : value >> 31;
      return n < 32u ? (uint32_t)((int32_t)value >> n) : (uint32_t)((int32_t)value >> 31);
    default: {
      const uint32_t r = n & 31u;
      const uint32_t result = r == 0u ? value : (value >> r) | (value << (32u - r));
      *carry = result >> 31;
      return result;
    }
  }
}
