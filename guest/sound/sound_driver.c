/* Our sound driver's set-up and note calls, Thumb code in ROM. The frame routine, the VBlank step and
   the interrupt handler are ARM code in IWRAM (sound_mixer.c). */
#include "sound_driver.h"

/* Kept together as one literal block: the driver reads every constant from here. */
const struct SoundDriverConstants sound_driver_constants __attribute__((used, aligned(4))) = {
    SOUND_INFO_SLOT, SOUND_IDENT, sound_main, 0x04000006u, sizeof(struct SoundInfo)};

static struct SoundInfo sound_state __attribute__((aligned(4)));
static s8 pcm_r[SOUND_BUFFER_BYTES] __attribute__((aligned(4)));
static s8 pcm_l[SOUND_BUFFER_BYTES] __attribute__((aligned(4)));

/* Stores to a record reach memory in program order: a reader between two of them sees a consistent
   record as long as the status goes last. */
#define barrier() __asm__ volatile("" ::: "memory")

volatile struct SoundInfo* sound_info(void) {
  return *(volatile struct SoundInfo* volatile*)sound_constants()->info_slot;
}

void sound_init(void) {
  volatile u32* words = (volatile u32*)&sound_state;
  const u32 n = sound_constants()->info_size / 4;
  for (u32 i = 0; i < n; ++i) words[i] = 0;
  volatile struct SoundInfo* info = &sound_state;
  info->ident = sound_constants()->ident;
  *(volatile struct SoundInfo* volatile*)sound_constants()->info_slot = info;

  info->max_chans = 4;
  info->master_vol = 15;
  info->spv = SOUND_SPV;
  info->pcm_freq = SOUND_PCM_FREQ;
  info->pcm_r = pcm_r;
  info->pcm_l = pcm_l;

  SOUNDCNT_X = 0x0080; /* master on */
  SOUNDCNT_L = 0x0000; /* no PSG channel */
  SOUNDCNT_H = 0xA90E; /* FIFO A full volume to the right, FIFO B to the left, both on timer 0, reset */
  TM_CNT_H(0) = 0;
  TM_CNT_L(0) = (u16)(0x10000 - SOUND_TIMER_PERIOD); /* started by the first VBlank (sound_mixer.c) */
  barrier();
  info->ident = sound_constants()->ident + 1;
}

void sound_note_on(u32 channel, const struct SoundInstrument* instrument, u32 freq, u8 vol_r, u8 vol_l) {
  volatile struct SoundChannel* ch = &sound_info()->channels[channel];
  ch->type = 0;
  ch->vol_r = vol_r;
  ch->vol_l = vol_l;
  ch->attack = instrument->attack;
  ch->decay = instrument->decay;
  ch->sustain = instrument->sustain;
  ch->release = instrument->release;
  ch->echo_level = 0;
  ch->echo_length = 0;
  ch->freq = freq;
  /* 16.16 wave samples per driver sample; freq stays below 65,536 so the shift fits. */
  ch->step = (freq << 16) / sound_info()->pcm_freq;
  ch->wav = instrument->wave;
  ch->count = 0;
  barrier();
  ch->status = STATUS_START;
}

void sound_note_release(u32 channel) {
  volatile struct SoundChannel* ch = &sound_info()->channels[channel];
  if (ch->status & STATUS_ACTIVE) ch->status = (u8)(ch->status | STATUS_RELEASED);
}

void sound_note_off(u32 channel) {
  sound_info()->channels[channel].status = 0;
}
