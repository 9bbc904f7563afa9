/* DMA: immediate transfers in every combination of source and destination control and both unit sizes,
   each checked byte for byte against a plain model and timed with timer 0 so the host can compare the
   cycles the transfer stole; then a VBlank transfer, and two repeating HBlank transfers over three lines. */
#include "io_guest.h"

#define DMA_ENABLE 0x8000
#define DMA_IRQ 0x4000
#define DMA_32BIT 0x0400
#define DMA_REPEAT 0x0200
#define DMA_VBLANK 0x1000
#define DMA_HBLANK 0x2000

#define WINDOW_BYTES 0x80
#define SOURCE_WINDOW 0x02000800u
#define DEST_WINDOW 0x03005000u
#define MODEL_WINDOW 0x02000C00u
#define UNITS 4

/* Per control value: increment, decrement, fixed, and the fourth setting (increment here). */
static const int kStep[4] = {1, -1, 0, 1};

static void fill_source(void) {
  volatile u8* src = (volatile u8*)SOURCE_WINDOW;
  for (u32 i = 0; i < WINDOW_BYTES; i++) src[i] = (u8)(i * 7 + 1);
}

static void clear_window(u32 base) {
  volatile u32* w = (volatile u32*)base;
  for (u32 i = 0; i < WINDOW_BYTES / 4; i++) w[i] = 0xEEEEEEEE;
}

/* Both calls of one measurement run the same instructions; only the value written differs. */
static u32 __attribute__((noinline)) timed_store(volatile u16* reg, u16 value) {
  const u16 before = TM_CNT_L(0);
  *reg = value;
  const u16 after = TM_CNT_L(0);
  return (u16)(after - before);
}

static void restart_stopwatch(void) {
  TM_CNT_H(0) = 0;
  TM_CNT_L(0) = 0;
  TM_CNT_H(0) = 0x0080;
}

static void immediate_transfers(void) {
  volatile u32* results = HOST_RESULTS;
  u32 n = 0;
  fill_source();
  for (u32 unit32 = 0; unit32 < 2; unit32++) {
    for (u32 sctl = 0; sctl < 4; sctl++) {
      for (u32 dctl = 0; dctl < 4; dctl++) {
        const u32 channel = n & 3;
        const u32 unit = unit32 ? 4 : 2;
        const u32 src = SOURCE_WINDOW + 0x40;
        const u32 dst = DEST_WINDOW + 0x40;
        clear_window(DEST_WINDOW);
        clear_window(MODEL_WINDOW);
        for (u32 i = 0; i < UNITS; i++) {
          const u32 s = src + (u32)(kStep[sctl] * (int)(i * unit));
          const u32 d = dst - DEST_WINDOW + MODEL_WINDOW + (u32)(kStep[dctl] * (int)(i * unit));
          if (unit32)
            *(volatile u32*)d = *(volatile u32*)s;
          else
            *(volatile u16*)d = *(volatile u16*)s;
        }

        const u16 cnt_h = (u16)(DMA_ENABLE | (unit32 ? DMA_32BIT : 0) | (sctl << 7) | (dctl << 5));
        DMA_SAD(channel) = src;
        DMA_DAD(channel) = dst;
        DMA_CNT_L(channel) = UNITS;
        restart_stopwatch();
        const u32 plain = timed_store(&DMA_CNT_H(channel), cnt_h & ~DMA_ENABLE);
        restart_stopwatch();
        const u32 with_dma = timed_store(&DMA_CNT_H(channel), cnt_h);

        const u32 id = 0x1000 + (n << 4);
        CHECK(id, DMA_CNT_H(channel), cnt_h & ~DMA_ENABLE); /* no repeat: the channel switches itself off */
        volatile u32* got = (volatile u32*)DEST_WINDOW;
        volatile u32* want = (volatile u32*)MODEL_WINDOW;
        for (u32 w = 0; w < WINDOW_BYTES / 4; w++) CHECK(id + 1 + (w & 7), got[w], want[w]);

        results[1 + 4 * n] = src;
        results[2 + 4 * n] = dst;
        results[3 + 4 * n] = cnt_h | (UNITS << 16);
        results[4 + 4 * n] = with_dma - plain;
        n++;
      }
    }
  }
  results[0] = n;
}

static void wait_line(u32 line) {
  while (VCOUNT != line) {
  }
}

static void vblank_transfer(void) {
  clear_window(DEST_WINDOW);
  IF = 0xFFFF;
  wait_line(100);
  DMA_SAD(1) = SOURCE_WINDOW;
  DMA_DAD(1) = DEST_WINDOW;
  DMA_CNT_L(1) = UNITS;
  DMA_CNT_H(1) = DMA_ENABLE | DMA_IRQ | DMA_32BIT | DMA_VBLANK;
  CHECK(0x2001, *(volatile u32*)DEST_WINDOW, 0xEEEEEEEE); /* waits for its trigger */
  while (DMA_CNT_H(1) & DMA_ENABLE) {
  }
  CHECK(0x2002, VCOUNT, 160);
  CHECK(0x2003, IF & (1u << 9), 1u << 9);
  for (u32 w = 0; w < UNITS; w++) CHECK(0x2004, ((volatile u32*)DEST_WINDOW)[w], ((volatile u32*)SOURCE_WINDOW)[w]);
  CHECK(0x2005, ((volatile u32*)DEST_WINDOW)[UNITS], 0xEEEEEEEE);
  IF = 0xFFFF;
}

/* Channel 2 repeats with destination reload: each line copies the next two halfwords over the same two.
   Channel 0 repeats with a fixed source and a destination that keeps going. */
static void hblank_transfers(void) {
  volatile u16* src16 = (volatile u16*)SOURCE_WINDOW;
  volatile u32* src32 = (volatile u32*)SOURCE_WINDOW;
  volatile u16* dst2 = (volatile u16*)DEST_WINDOW;
  volatile u32* dst0 = (volatile u32*)(DEST_WINDOW + 0x40);
  clear_window(DEST_WINDOW);
  wait_line(227);
  DMA_SAD(2) = SOURCE_WINDOW;
  DMA_DAD(2) = DEST_WINDOW;
  DMA_CNT_L(2) = 2;
  DMA_CNT_H(2) = DMA_ENABLE | DMA_REPEAT | DMA_HBLANK | (3u << 5);
  DMA_SAD(0) = SOURCE_WINDOW + 0x10;
  DMA_DAD(0) = DEST_WINDOW + 0x40;
  DMA_CNT_L(0) = 1;
  DMA_CNT_H(0) = DMA_ENABLE | DMA_REPEAT | DMA_HBLANK | DMA_32BIT | (2u << 7);
  wait_line(3); /* the HBlanks of lines 0, 1 and 2 have passed, that of line 3 not yet */
  DMA_CNT_H(2) = 0;
  DMA_CNT_H(0) = 0;
  CHECK(0x3001, dst2[0], src16[4]);
  CHECK(0x3002, dst2[1], src16[5]);
  CHECK(0x3003, dst2[2], 0xEEEE);
  for (u32 w = 0; w < 3; w++) CHECK(0x3004 + w, dst0[w], src32[4]);
  CHECK(0x3007, dst0[3], 0xEEEEEEEE);
}

int main(void) {
  immediate_transfers();
  vblank_transfer();
  hblank_transfers();
  return 0;
}
