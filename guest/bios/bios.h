/* Shared pieces of our test BIOS's calls: memory accessors and the call signatures. Every guest access
   goes through a volatile accessor, so the calls touch memory in exactly the order they are written. */
#ifndef TEST_BIOS_H
#define TEST_BIOS_H

#include <stdint.h>

static inline uint32_t rd8(uint32_t a) { return *(volatile uint8_t*)(uintptr_t)a; }
static inline uint32_t rd16(uint32_t a) { return *(volatile uint16_t*)(uintptr_t)a; }
static inline uint32_t rd32(uint32_t a) { return *(volatile uint32_t*)(uintptr_t)a; }
static inline void wr8(uint32_t a, uint32_t v) { *(volatile uint8_t*)(uintptr_t)a = (uint8_t)v; }
static inline void wr16(uint32_t a, uint32_t v) { *(volatile uint16_t*)(uintptr_t)a = (uint16_t)v; }
static inline void wr32(uint32_t a, uint32_t v) { *(volatile uint32_t*)(uintptr_t)a = v; }

/* The caller's R0-R3 as saved by the SWI vector; a call stores its results there. */
typedef uint32_t* Regs;

void swi_div(Regs r, int arm_order);
void swi_sqrt(Regs r);
void swi_arctan(Regs r);
void swi_arctan2(Regs r);
void swi_cpu_set(Regs r);
void swi_cpu_fast_set(Regs r);
void swi_bit_unpack(Regs r);
void swi_bg_affine_set(Regs r);
void swi_obj_affine_set(Regs r);
void swi_lz77(Regs r, int vram);
void swi_huffman(Regs r);
void swi_run_length(Regs r, int vram);
void swi_diff8(Regs r, int vram);
void swi_diff16(Regs r);

#endif
