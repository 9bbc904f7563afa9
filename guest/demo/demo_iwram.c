/* The per-frame work that runs from IWRAM in ARM state, as games keep their hot loops: the raster wave
   table that HBlank DMA feeds into BG1's horizontal scroll, and the square-wave mixer of FIFO A. */
#include "demo.h"

/* Full periods in samples of the eight notes of the FIFO tune, one note per 16 frames. */
static const u8 kTunePeriods[8] = {42, 38, 34, 32, 28, 25, 22, 21};
#define TUNE_AMPLITUDE 40

static u32 tune_phase;

/* A triangle 0..7..0 with a period of 16 lines that moves up one line per frame. */
IWRAM_CODE void wave_update(u16* table, u32 frame) {
  for (u32 y = 0; y < WAVE_LINES; ++y) {
    const u32 t = (y + frame) & 15;
    table[y] = (u16)(t < 8 ? t : 15 - t);
  }
  u32 pc;
  __asm__ volatile("mov %0, pc" : "=r"(pc));
  DEMO_STATUS->iwram_pc = pc;
  DEMO_STATUS->iwram_runs = DEMO_STATUS->iwram_runs + 1;
}

/* One frame of the tune; the phase runs on across frames so the notes join without clicks. */
IWRAM_CODE void sound_mix(s8* buffer, u32 frame) {
  const u32 period = kTunePeriods[(frame >> 4) & 7];
  u32 phase = tune_phase;
  for (u32 i = 0; i < SAMPLES_PER_FRAME; ++i) {
    buffer[i] = (s8)(phase < (period >> 1) ? TUNE_AMPLITUDE : -TUNE_AMPLITUDE);
    if (++phase >= period) phase = 0;
  }
  tune_phase = phase;
  DEMO_STATUS->sound_frames = DEMO_STATUS->sound_frames + 1;
}
