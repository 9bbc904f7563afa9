/* The demo cartridge: registers it drives, the scene layout and the status block a host reads. */
#ifndef GUEST_DEMO_H
#define GUEST_DEMO_H

typedef unsigned int u32;
typedef unsigned short u16;
typedef unsigned char u8;
typedef signed char s8;

#define REG16(off) (*(volatile u16*)(0x04000000 + (off)))
#define REG32(off) (*(volatile u32*)(0x04000000 + (off)))

#define DISPCNT REG16(0x000)
#define DISPSTAT REG16(0x004)
#define BG_CNT(n) REG16(0x008 + 2 * (n))
#define BG_HOFS(n) REG16(0x010 + 4 * (n))
#define BG_VOFS(n) REG16(0x012 + 4 * (n))
#define BLDCNT REG16(0x050)
#define BLDALPHA REG16(0x052)
#define BLDY REG16(0x054)
#define SOUND2CNT_L REG16(0x068)
#define SOUND2CNT_H REG16(0x06C)
#define SOUNDCNT_L REG16(0x080)
#define SOUNDCNT_H REG16(0x082)
#define SOUNDCNT_X REG16(0x084)
#define FIFO_A_ADDR 0x040000A0u
#define DMA_SAD(c) REG32(0x0B0 + 12 * (c))
#define DMA_DAD(c) REG32(0x0B4 + 12 * (c))
#define DMA_CNT_L(c) REG16(0x0B8 + 12 * (c))
#define DMA_CNT_H(c) REG16(0x0BA + 12 * (c))
#define TM_CNT_L(t) REG16(0x100 + 4 * (t))
#define TM_CNT_H(t) REG16(0x102 + 4 * (t))
#define KEYINPUT REG16(0x130)
#define IE REG16(0x200)
#define IME REG16(0x208)
#define WAITCNT REG16(0x204)

#define IRQ_HANDLER_SLOT (*(volatile u32*)0x03007FFC)

#define PALETTE_BG ((volatile u16*)0x05000000)
#define PALETTE_OBJ ((volatile u16*)0x05000200)
#define VRAM_ADDR 0x06000000u
#define OBJ_TILES_ADDR 0x06010000u
#define OAM ((volatile u32*)0x07000000)
#define SRAM ((volatile u8*)0x0E000000)

#define KEY_RIGHT 0x0010
#define KEY_LEFT 0x0020
#define KEY_UP 0x0040
#define KEY_DOWN 0x0080

/* Screen blocks of the three backgrounds; all tiles sit in character block 0. */
#define HUD_SCREEN 28
#define WAVE_SCREEN 29
#define CHECKER_SCREEN 30

/* Lines the wave table covers: one per visible line, plus the value the last line's HBlank transfer
   fetches. */
#define WAVE_LINES 162
/* Samples per frame at a sample period of 924 cycles: 280,896 = 304 x 924, so every frame plays exactly
   one buffer. */
#define SAMPLES_PER_FRAME 304
#define SAMPLE_PERIOD_CYCLES 924

/* Words a host reads to line its expectations up with the picture on screen. */
struct DemoStatus {
  u32 marker;      /* DEMO_MARKER once the frame loop runs */
  u32 shown_frame; /* the frame whose scene the registers, OAM and tables hold */
  u32 player_x;
  u32 player_y;
  u32 boots;        /* start count as stored in the save */
  u32 iwram_runs;   /* calls of the IWRAM wave update */
  u32 iwram_pc;     /* the PC the IWRAM code saw while it ran */
  u32 vblank_irqs;  /* VBlank interrupts taken by the handler */
  u32 sound_frames; /* sound buffers mixed */
};
#define DEMO_STATUS ((volatile struct DemoStatus*)0x03006000)
#define DEMO_MARKER 0x4F4D4544 /* "DEMO" */

/* The save record at the start of SRAM, little-endian words. */
#define SAVE_MAGIC 0x45585141 /* "AQXE" */
static inline u32 save_checksum(u32 magic, u32 boots, u32 frame) {
  return ~(magic + boots + frame);
}

/* ARM code that runs from IWRAM (demo_iwram.c, demo_isr.S). */
#define IWRAM_CODE __attribute__((section(".iwram"), long_call, target("arm"), noinline))
void wave_update(u16* table, u32 frame) __attribute__((long_call));
void sound_mix(s8* buffer, u32 frame) __attribute__((long_call));
void demo_isr(void);

#endif
