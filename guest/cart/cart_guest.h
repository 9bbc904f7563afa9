/* Shared by the cartridge guest programs: the save window, DMA 3 and the self-check exit. */
#ifndef GUEST_CART_GUEST_H
#define GUEST_CART_GUEST_H

#include "selfcheck.h"

typedef unsigned int u32;
typedef unsigned short u16;
typedef unsigned char u8;

#define SAVE8 ((volatile u8*)0x0E000000)
#define SAVE16(off) (*(volatile u16*)(0x0E000000 + (off)))
#define SAVE32(off) (*(volatile u32*)(0x0E000000 + (off)))

#define REG16(off) (*(volatile u16*)(0x04000000 + (off)))
#define REG32(off) (*(volatile u32*)(0x04000000 + (off)))
#define DMA3_SAD REG32(0x0D4)
#define DMA3_DAD REG32(0x0D8)
#define DMA3_CNT_L REG16(0x0DC)
#define DMA3_CNT_H REG16(0x0DE)
#define DMA_ENABLE 0x8000

/* A library identification text as games carry it: word-aligned, with room after it, because the host
   only searches where at least 16 bytes follow. */
#define LIBRARY_SIGNATURE(name, text) const char name[32] __attribute__((used, aligned(4))) = text

/* crt0's exit: r0 id, r1 actual, r2 expected. */
void selfcheck_finish(u32 id, u32 actual, u32 expected) __attribute__((noreturn));

#define CHECK(id, actual, expected)                                       \
  do {                                                                    \
    u32 actual_ = (u32)(actual), expected_ = (u32)(expected);             \
    if (actual_ != expected_) selfcheck_finish((id), actual_, expected_); \
  } while (0)

#endif
