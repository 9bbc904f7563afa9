/* The sound cartridge: our driver plays one sampled instrument, a 64-sample sine that sounds at 440 Hz,
   as a note every 8 frames, each note on the other of two channels. The levels the eight mixes of a note
   use: 128 (attack), 255, 223, 195 (decay), 192 (sustain), then released after the fifth: 96, 48, 24.
   FIFO A carries the R side, FIFO B the L side. */
#include "sound_driver.h"

static const struct {
  struct WaveHeader header;
  s8 data[64];
} sine_wave __attribute__((aligned(4))) = {
    {0, WAVE_LOOPS, 64 * 440, 0, 64},
    {
        0,    12,   23,   35,   46,   57,   67,   76,  85,  93,  100,  106,  111,  115,  118,  119,
        120,  119,  118,  115,  111,  106,  100,  93,  85,  76,  67,   57,   46,   35,   23,   12,
        0,    -12,  -23,  -35,  -46,  -57,  -67,  -76, -85, -93, -100, -106, -111, -115, -118, -119,
        -120, -119, -118, -115, -111, -106, -100, -93, -85, -76, -67,  -57,  -46,  -35,  -23,  -12,
    }};

static const struct SoundInstrument sine_instrument = {&sine_wave.header, 128, 224, 192, 128};

#define NOTE_FREQ (64 * 440) /* wave samples per second */
#define NOTE_VOL_R 127
#define NOTE_VOL_L 96
#define PATTERN_FRAMES 8
#define RELEASE_FRAME 5

static void vblank_intr_wait(void) {
  __asm__ volatile("swi 0x05" ::: "r0", "r1", "r2", "r3", "memory");
}

/* Runs after each frame routine: what it sets up, the next frame's mix plays. */
static void sequencer(u32 frame) {
  const u32 t = frame % PATTERN_FRAMES;
  const u32 channel = (frame / PATTERN_FRAMES) & 1;
  if (t == 0) {
    sound_note_off(channel ^ 1);
    sound_note_on(channel, &sine_instrument, NOTE_FREQ, NOTE_VOL_R, NOTE_VOL_L);
  } else if (t == RELEASE_FRAME) {
    sound_note_release(channel);
  }
}

int main(void) {
  sound_init();
  sound_constants()->main(); /* the first half: silence until the first note */
  sequencer(0);

  IRQ_HANDLER_SLOT = (u32)sound_isr;
  DISPSTAT = 0x0008; /* VBlank interrupt */
  IE = 0x0001;
  IME = 1;

  for (u32 frame = 1;; ++frame) {
    vblank_intr_wait();
    sound_constants()->main();
    sequencer(frame);
  }
}
