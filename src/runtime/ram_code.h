/* Routines translated from code that the game copies into RAM: their constant descriptions, the start-up
 * registration of those tables, and the code checks the routines run before each instruction. Nothing in
 * this build reads the registration or enters a RAM-resident routine; RAM code takes the miss path. */
#pragma once

#include <stdint.h>

#include "runtime/dispatch.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RamCodeBlock {
  const uint8_t* code; /* the guest code bytes as the game copies them */
  uint32_t length;     /* bytes, 2-64 */
  uint32_t thumb;      /* 1 Thumb, 0 ARM */
  TranslatedRoutine routine;
  uint64_t reserved;   /* 0 */
  const uint8_t* mask; /* 0xFF where the byte must match, 0x00 where copies differ; null: all must match */
} RamCodeBlock;

/* Inverted index over the code units of all blocks, sorted by flag, then key. */
typedef struct RamCodeIndexRow {
  uint32_t key; /* ((unit & mask unit) << 1) | thumb */
  uint32_t flag;
  uint32_t block;
  uint32_t offset; /* byte offset of the unit in its block */
} RamCodeIndexRow;

/* The registration values: written once before main, read by nothing in this build. */
extern const RamCodeBlock* g_ram_code_blocks;
extern uint32_t g_ram_code_block_count;
extern uint32_t g_ram_code_index_count;
extern const RamCodeIndexRow* g_ram_code_index;

void register_generated_tables(const RamCodeBlock* blocks, uint32_t block_count, const RamCodeIndexRow* index,
                               uint32_t index_count);

uint32_t code_word_matches(uint32_t address, uint32_t expected, uint32_t width);
uint32_t code_word_matches_masked(uint32_t address, uint32_t expected, uint32_t width, uint32_t mask);
/* The ARM rotated immediate of the live word at `address`. */
uint32_t decode_code_immediate(uint32_t address);
/* Guest address where the block's copy starts (thread-local; never set in this build, so 0). */
uint32_t ram_code_base(void);

#ifdef __cplusplus
}
#endif
