/*
 * Compares live guest memory with the words a routine was translated from, reading the bus on each
 * call, and holds the registered block and index tables.
 */
#include "runtime/ram_code.h"

#include "runtime/memory.h"

namespace {
thread_local uint32_t t_ram_code_base = 0;
}

extern "C" {

const RamCodeBlock* g_ram_code_blocks = nullptr;
uint32_t g_ram_code_block_count = 0;
uint32_t g_ram_code_index_count = 0;
const RamCodeIndexRow* g_ram_code_index = nullptr;

// Stores the pointers without copying the arrays, so both tables must outlive any use of them.
void register_generated_tables(const RamCodeBlock* blocks, uint32_t block_count, const RamCodeIndexRow* index,
                               uint32_t index_count) {
  g_ram_code_blocks = blocks;
  g_ram_code_block_count = block_count;
  g_ram_code_index_count = index_count;
  g_ram_code_index = index;
}

uint32_t code_word_matches(uint32_t address, uint32_t expected, uint32_t width) {
  if (width == 4) return bus_read_u32(address) == expected;
  if (width == 2) return bus_read_u16(address) == (expected & 0xFFFFu);
  return 0;
}

uint32_t code_word_matches_masked(uint32_t address, uint32_t expected, uint32_t width, uint32_t mask) {
  // XOR leaves a one at each differing bit; the mask then drops the bits that may differ.
  if (width == 4) return ((expected ^ bus_read_u32(address)) & mask) == 0;
  if (width == 2) return ((expected ^ bus_read_u16(address)) & mask & 0xFFFFu) == 0;
  return 0;
}

uint32_t decode_code_immediate(uint32_t address) {
  const uint32_t word = bus_read_u32(address);
  const uint32_t rotate = ((word >> 8) & 0xFu) * 2u;
  const uint32_t imm = word & 0xFFu;
  // A word ending in 0x4FF rotates 0xFF right by 8, giving 0xFF000000. Zero is handled apart
  // because a 32-bit shift by 32 is undefined.
  return rotate == 0 ? imm : (imm >> rotate) | (imm << (32u - rotate));
}

uint32_t ram_code_base(void) { return t_ram_code_base; }

}  // extern "C"
