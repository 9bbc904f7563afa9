/* Shared by the I/O guest programs: register addresses, the self-check exit and the interrupt plumbing.
   The host's BIOS stub at 0x18 calls the handler whose address sits at 0x03007FFC. */
#ifndef GUEST_IO_GUEST_H
#define GUEST_IO_GUEST_H

#include "selfcheck.h"

typedef unsigned int u32;
typedef unsigned short u16;
typedef unsigned char u8;

#define REG16(off) (*(volatile u16*)(0x04000000 + (off)))
#define REG32(off) (*(volatile u32*)(0x04000000 + (off)))

#define DISPSTAT REG16(0x004)
#define VCOUNT REG16(0x006)
#define SOUNDCNT_H REG16(0x082)
#define DMA_SAD(c) REG32(0x0B0 + 12 * (c))
#define DMA_DAD(c) REG32(0x0B4 + 12 * (c))
#define DMA_CNT_L(c) REG16(0x0B8 + 12 * (c))
#define DMA_CNT_H(c) REG16(0x0BA + 12 * (c))
#define TM_CNT_L(t) REG16(0x100 + 4 * (t))
#define TM_CNT_H(t) REG16(0x102 + 4 * (t))
#define SIODATA32 REG32(0x120)
#define SIOCNT REG16(0x128)
#define IE REG16(0x200)
#define IF REG16(0x202)
#define IME REG16(0x208)
#define HALTCNT (*(volatile u8*)0x04000301)

#define IRQ_HANDLER_SLOT (*(volatile u32*)0x03007FFC)

/* Where a program leaves words for its host to compare (below the stacks, above the program's data). */
#define HOST_RESULTS ((volatile u32*)0x03006000)

/* crt0's exit: r0 id, r1 actual, r2 expected. */
void selfcheck_finish(u32 id, u32 actual, u32 expected) __attribute__((noreturn));

#define CHECK(id, actual, expected)                      \
  do {                                                   \
    u32 actual_ = (u32)(actual), expected_ = (u32)(expected); \
    if (actual_ != expected_) selfcheck_finish((id), actual_, expected_); \
  } while (0)

#define CHECK_TRUE(id, cond) CHECK((id), (cond) ? 1 : 0, 1)

static inline void halt(void) { HALTCNT = 0; }

#endif
