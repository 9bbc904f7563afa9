/* The driver's per-frame work in ARM code from IWRAM: the frame routine that moves every channel's
   envelope one frame on and mixes one frame of samples at the driver's rate, the VBlank step that points
   sound DMA back at the start of the double buffer, and the interrupt handler.

   Every record says what the next mix will do with it: a started note begins at its attack level, an
   attack adds its step until full level, a decay multiplies by decay/256 down to the sustain level, a
   released note multiplies by release/256 until silent. The bytes a mix writes are, per side and sample,
   the sum over channels of sample x (vol x (m x env / 16) / 256), divided by 256, m being the master
   volume + 1. */
#include "sound_driver.h"

static s32 mix_r[SOUND_SPV];
static s32 mix_l[SOUND_SPV];

static inline volatile struct SoundInfo* info_of_slot(void) {
  return *(volatile struct SoundInfo* volatile*)sound_constants()->info_slot;
}

static inline int is_live(volatile struct SoundInfo* info) {
  return info->ident == sound_constants()->ident + 1;
}

/* One frame of a channel's envelope; 0 when the note has ended. No echo phase in this driver. */
static inline u32 envelope_step(struct SoundChannel* ch) {
  u32 status = ch->status, env = ch->env;
  if (status & STATUS_START) {
    ch->position = 0;
    ch->count = 0;
    ch->frames = 0;
    env = ch->attack;
    status = ch->attack == 255 ? STATUS_DECAY : STATUS_ATTACK;
  } else if (status & STATUS_ECHO) {
    status = 0;
  } else if (status & STATUS_RELEASED) {
    env = env * ch->release / 256;
    if (env <= ch->echo_level) status = 0;
  } else if ((status & STATUS_PHASE) == STATUS_ATTACK) {
    env += ch->attack;
    if (env >= 255) {
      env = 255;
      status = (status & ~STATUS_PHASE) | STATUS_DECAY;
    }
  } else if ((status & STATUS_PHASE) == STATUS_DECAY) {
    env = env * ch->decay / 256;
    if (env <= ch->sustain) {
      env = ch->sustain;
      status = env ? (status & ~STATUS_PHASE) | STATUS_SUSTAIN : 0;
    }
  }
  ch->env = (u8)env;
  ch->status = (u8)status;
  return status != 0;
}

/* One frame of the channel's wave into the accumulators, without interpolation. Sizes stay below
   65,536 samples so the 16.16 positions fit. */
static inline void mix_channel(struct SoundChannel* ch, s32 vol_r, s32 vol_l) {
  const struct WaveHeader* w = ch->wav;
  const u32 end = w->size << 16;
  const u32 loop_length = (w->size - w->loop_start) << 16;
  const u32 step = ch->step;
  u32 pos = ch->position;
  for (u32 n = 0; n < SOUND_SPV; ++n) {
    while (pos >= end) {
      if (!(w->flags & WAVE_LOOPS) || loop_length == 0) {
        ch->status = 0;
        ch->position = pos;
        return;
      }
      pos -= loop_length;
    }
    const s32 s = w->data[pos >> 16];
    mix_r[n] += s * vol_r;
    mix_l[n] += s * vol_l;
    pos += step;
  }
  ch->position = pos;
  ch->count = pos >> 16;
}

static inline s8 to_byte(s32 v) {
  v /= 256;
  return (s8)(v < -128 ? -128 : v > 127 ? 127 : v);
}

IWRAM_CODE void sound_main(void) {
  volatile struct SoundInfo* live = info_of_slot();
  if (!is_live(live)) return;
  struct SoundInfo* info = (struct SoundInfo*)live;
  volatile u16* vcount = (volatile u16*)sound_constants()->vcount;
  const u32 first_line = *vcount;
  info->busy = 1;

  for (u32 n = 0; n < SOUND_SPV; ++n) mix_r[n] = mix_l[n] = 0;
  const u32 m = (info->master_vol & 15) + 1u;
  u32 channels = info->max_chans;
  if (channels > SOUND_CHANNELS) channels = SOUND_CHANNELS;
  for (u32 i = 0; i < channels; ++i) {
    struct SoundChannel* ch = &info->channels[i];
    if (!(ch->status & STATUS_ACTIVE) || (ch->type & 7)) continue;
    if (!envelope_step(ch)) continue;
    u32 env = ch->env;
#ifdef SOUND_DIVERGE_AFTER
    /* The diverging build: from this frame on the bytes follow the complement of the recorded level, loud
       where the records say soft. */
    if (info->frame >= SOUND_DIVERGE_AFTER) env = 255 - env;
#endif
    const u32 level = m * env / 16;
    const u32 vol_r = ch->vol_r * level / 256, vol_l = ch->vol_l * level / 256;
    ch->mix_r = (u8)vol_r;
    ch->mix_l = (u8)vol_l;
    mix_channel(ch, (s32)vol_r, (s32)vol_l);
    ++ch->frames;
  }

  s8* out_r = info->pcm_r + SOUND_SPV * info->mix_half;
  s8* out_l = info->pcm_l + SOUND_SPV * info->mix_half;
  for (u32 n = 0; n < SOUND_SPV; ++n) {
    out_r[n] = to_byte(mix_r[n]);
    out_l[n] = to_byte(mix_l[n]);
  }
  info->mix_half ^= 1;
  ++info->mixes;
  s32 lines = (s32)*vcount - (s32)first_line;
  if (lines < 0) lines += 228;
  info->mix_lines = (u8)lines;
  info->busy = 0;
}

/* Sound DMA from the start of both buffers: the first half plays in the frame that begins now. */
static inline void restart_dma(volatile struct SoundInfo* info) {
  DMA_CNT_H(1) = 0;
  DMA_SAD(1) = (u32)info->pcm_r;
  DMA_DAD(1) = FIFO_A_ADDR;
  DMA_CNT_H(1) = 0xB640; /* enable, sound FIFO timing, repeat, 32-bit, destination fixed */
  DMA_CNT_H(2) = 0;
  DMA_SAD(2) = (u32)info->pcm_l;
  DMA_DAD(2) = FIFO_B_ADDR;
  DMA_CNT_H(2) = 0xB640;
}

/* Each frame plays exactly one half of the buffers, so every second VBlank the DMA is back at the start
   and the timer, started by the first VBlank, keeps the same phase to it. */
IWRAM_CODE void sound_vsync(void) {
  volatile struct SoundInfo* info = info_of_slot();
  if (!is_live(info)) return;
  if ((info->frame & 1) == 0) restart_dma(info);
  if (info->frame == 0) TM_CNT_H(0) = 0x0080;
  ++info->frame;
}

/* Called by the BIOS's IRQ entry through 0x03007FFC with R0-R3 saved: acknowledges the pending sources,
   hands them to the BIOS's interrupt wait through 0x03007FF8, and steps the sound output at VBlank. */
IWRAM_CODE void sound_isr(void) {
  const u16 pending = IE & IF;
  IF = pending;
  INTR_WAIT_FLAGS |= pending;
  if (pending & 1) sound_vsync();
}
