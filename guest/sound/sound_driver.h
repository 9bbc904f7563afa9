/* Our small sound driver: a state record (SoundInfo) with up to twelve 64-byte channel records, mixed
   once per video frame into a double buffer of signed 8-bit samples per side, which timer 0 and sound DMA
   hand to FIFO A (the R side) and FIFO B (the L side). The word at 0x03007FF0 points at SoundInfo.
   Fields marked "ours" are this driver's own bookkeeping; the others have fixed offsets. */
#ifndef GUEST_SOUND_DRIVER_H
#define GUEST_SOUND_DRIVER_H

#include <stddef.h>

typedef unsigned int u32;
typedef unsigned short u16;
typedef unsigned char u8;
typedef signed char s8;
typedef int s32;

#define REG16(off) (*(volatile u16*)(0x04000000 + (off)))
#define REG32(off) (*(volatile u32*)(0x04000000 + (off)))

#define DISPSTAT REG16(0x004)
#define SOUNDCNT_L REG16(0x080)
#define SOUNDCNT_H REG16(0x082)
#define SOUNDCNT_X REG16(0x084)
#define FIFO_A_ADDR 0x040000A0u
#define FIFO_B_ADDR 0x040000A4u
#define DMA_SAD(c) REG32(0x0B0 + 12 * (c))
#define DMA_DAD(c) REG32(0x0B4 + 12 * (c))
#define DMA_CNT_H(c) REG16(0x0BA + 12 * (c))
#define TM_CNT_L(t) REG16(0x100 + 4 * (t))
#define TM_CNT_H(t) REG16(0x102 + 4 * (t))
#define IE REG16(0x200)
#define IF REG16(0x202)
#define IME REG16(0x208)

#define IRQ_HANDLER_SLOT (*(volatile u32*)0x03007FFC)
#define INTR_WAIT_FLAGS (*(volatile u16*)0x03007FF8)

#define SOUND_INFO_SLOT 0x03007FF0u
#define SOUND_IDENT 0x68736D53u      /* SoundInfo while it is being set up */
#define SOUND_IDENT_LIVE 0x68736D54u /* SOUND_IDENT + 1: the frame routine may run */

#define SOUND_CHANNELS 12
#define SOUND_SPV 224 /* samples per frame */
#define SOUND_PCM_FREQ 13379
/* 16,777,216 / 13,379 cycles per sample; 224 of them are exactly one 280,896-cycle frame, so every
   frame plays exactly one buffer half. */
#define SOUND_TIMER_PERIOD 1254
/* A sound DMA run moves 16 bytes; the first frame's lead reads this far past the second half. */
#define SOUND_BUFFER_BYTES (2 * SOUND_SPV + 16)

/* Channel status: bits 0-1 the envelope phase, then the flags. */
#define STATUS_SUSTAIN 0x01
#define STATUS_DECAY 0x02
#define STATUS_ATTACK 0x03
#define STATUS_PHASE 0x03
#define STATUS_ECHO 0x04
#define STATUS_RELEASED 0x40
#define STATUS_START 0x80
#define STATUS_ACTIVE 0xC7

struct WaveHeader {
  u16 kind;       /* 0x00: 0, plain signed 8-bit samples */
  u16 flags;      /* 0x02: bit 14 set when the wave loops */
  u32 rate;       /* 0x04: ours, samples per second of the recording */
  u32 loop_start; /* 0x08: in samples */
  u32 size;       /* 0x0C: in samples */
  s8 data[];      /* 0x10 */
};
#define WAVE_LOOPS 0x4000

struct SoundChannel {
  u8 status;                    /* 0x00 */
  u8 type;                      /* 0x01: 0, a sampled wave at the pitch of `freq` */
  u8 vol_r;                     /* 0x02 */
  u8 vol_l;                     /* 0x03 */
  u8 attack;                    /* 0x04: added per frame in the attack phase */
  u8 decay;                     /* 0x05: x/256 per frame down to the sustain level */
  u8 sustain;                   /* 0x06 */
  u8 release;                   /* 0x07: x/256 per frame once released */
  u8 reserved0;                 /* 0x08 */
  u8 env;                       /* 0x09: envelope level the last mix used */
  u8 mix_r;                     /* 0x0A: ours, the R and L volumes the last mix used */
  u8 mix_l;                     /* 0x0B */
  u8 echo_level;                /* 0x0C: the level a released note holds at; 0 here */
  u8 echo_length;               /* 0x0D */
  u16 reserved1;                /* 0x0E */
  u32 position;                 /* 0x10: ours, 16.16 position in the wave */
  u32 step;                     /* 0x14: ours, 16.16 wave samples per driver sample */
  u32 count;                    /* 0x18: whole samples into the wave */
  u32 frames;                   /* 0x1C: ours, frames mixed since the note started */
  u32 freq;                     /* 0x20: wave samples per second */
  const struct WaveHeader* wav; /* 0x24 */
  u32 reserved2[6];             /* 0x28 */
};

struct SoundInfo {
  u32 ident;                                    /* 0x00 */
  u8 busy;                                      /* 0x04: ours, set while the frame routine runs */
  u8 reverb;                                    /* 0x05: 0, no reverb */
  u8 max_chans;                                 /* 0x06 */
  u8 master_vol;                                /* 0x07: 0-15 */
  u8 mix_half;                                  /* 0x08: ours, the buffer half the next mix writes */
  u8 mix_lines;                                 /* 0x09: ours, lines the last frame routine took */
  u8 reserved0;                                 /* 0x0A */
  u8 reverb_delay;                              /* 0x0B: frames */
  u32 frame;                                    /* 0x0C: ours, VBlanks since the output started */
  u32 spv;                                      /* 0x10 */
  u32 pcm_freq;                                 /* 0x14 */
  s8* pcm_r;                                    /* 0x18: ours, the two buffers, FIFO A and FIFO B */
  s8* pcm_l;                                    /* 0x1C */
  u32 mixes;                                    /* 0x20: ours, frame routines run */
  u32 reserved1[11];                            /* 0x24 */
  struct SoundChannel channels[SOUND_CHANNELS]; /* 0x50 */
};

_Static_assert(sizeof(struct WaveHeader) == 0x10, "wave header");
_Static_assert(sizeof(struct SoundChannel) == 64, "channel record");
_Static_assert(offsetof(struct SoundChannel, env) == 0x09, "env");
_Static_assert(offsetof(struct SoundChannel, echo_level) == 0x0C, "echo level");
_Static_assert(offsetof(struct SoundChannel, count) == 0x18, "count");
_Static_assert(offsetof(struct SoundChannel, freq) == 0x20, "freq");
_Static_assert(offsetof(struct SoundChannel, wav) == 0x24, "wav");
_Static_assert(offsetof(struct SoundInfo, reverb_delay) == 0x0B, "reverb delay");
_Static_assert(offsetof(struct SoundInfo, spv) == 0x10, "spv");
_Static_assert(offsetof(struct SoundInfo, pcm_freq) == 0x14, "pcm_freq");
_Static_assert(offsetof(struct SoundInfo, channels) == 0x50, "channels");
_Static_assert(sizeof(struct SoundInfo) == 0x350, "SoundInfo");

/* A sampled instrument: its wave and its envelope. */
struct SoundInstrument {
  const struct WaveHeader* wave;
  u8 attack, decay, sustain, release;
};

/* The driver's constants, read by its code from the cartridge: where SoundInfo's address lives, the
   ident, the frame routine, the line counter it times itself with, and SoundInfo's size. */
struct SoundDriverConstants {
  u32 info_slot;
  u32 ident;
  void (*main)(void);
  u32 vcount;
  u32 info_size;
};
extern const struct SoundDriverConstants sound_driver_constants;

/* The block through an opaque pointer, so that the compiler loads the constants from the cartridge
   instead of folding them into the code. */
static inline const struct SoundDriverConstants* sound_constants(void) {
  const struct SoundDriverConstants* k = &sound_driver_constants;
  __asm__("" : "+r"(k));
  return k;
}

/* ARM code in IWRAM (sound_mixer.c). */
#define IWRAM_CODE __attribute__((section(".iwram"), long_call, target("arm"), noinline))
void sound_main(void) __attribute__((long_call));  /* the frame routine: envelopes and one frame's mix */
void sound_vsync(void) __attribute__((long_call)); /* at VBlank: (re)starts the sound DMA */
void sound_isr(void) __attribute__((long_call));   /* the cartridge's interrupt handler */

/* Thumb code in ROM (sound_driver.c). */
volatile struct SoundInfo* sound_info(void);
void sound_init(void);
void sound_note_on(u32 channel, const struct SoundInstrument* instrument, u32 freq, u8 vol_r, u8 vol_l);
void sound_note_off(u32 channel);
void sound_note_release(u32 channel);

#endif
