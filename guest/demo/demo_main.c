/* The demo cartridge: a small game-like program on mode 0. A checkerboard (BG2) scrolls left one pixel
   per frame, a band of stripes (BG1) waves through HBlank DMA into its horizontal scroll and is blended
   over the checkerboard, a status bar (BG0) shows how often the cartridge was started, a player sprite
   moves with the keypad and three sprites drift right. The picture fades in over the first 16 frames.
   FIFO A plays a square-wave tune fed by timer 0 and DMA 1, PSG channel 2 a bass line; the start count
   and the frame count live in battery-backed SRAM.

   The frame loop: wait for VBlank, put the scene of frame f (computed in the previous pass) into the
   registers, OAM and DMA, then compute frame f + 1 from the keys and run the frame's game logic. */
#include "demo.h"

/* The save library's identification text, where save-type detection looks for it. */
const char sram_signature[32] __attribute__((used, aligned(4))) = "SRAM_V113";

#define PLAYER_START_X 112
#define PLAYER_START_Y 120
#define PLAYER_SPEED 2
#define ENEMY_COUNT 3
static const u8 kEnemyY[ENEMY_COUNT] = {24, 104, 136};

/* BG colours 1-5: checker light and dark, stripe, bar, start-count block. OBJ colours 1-3: player
   inside and border, drifting sprites. Channel values are even so that the half-and-half blend is exact. */
static const u16 kBgColours[6] = {0x0000, 0x4000, 0x2000, 0x001E, 0x18C6, 0x6300};
static const u16 kObjColours[4] = {0x0000, 0x03FF, 0x7FFF, 0x03E0};

/* PSG channel 2 frequency settings of the bass line, 131072 / (2048 - n) Hz. */
static const u16 kBassNotes[8] = {1452, 1517, 1548, 1602, 1651, 1672, 1714, 1750};

static u16 wave_tables[2][WAVE_LINES] __attribute__((aligned(4)));
static s8 sound_buffers[2][SAMPLES_PER_FRAME] __attribute__((aligned(4)));
static u32 oam_shadow[2 * (1 + ENEMY_COUNT)];
static u32 player_x = PLAYER_START_X, player_y = PLAYER_START_Y;

static void vblank_intr_wait(void) {
  __asm__ volatile("swi 0x05" ::: "r0", "r1", "r2", "r3", "memory");
}

/* ---- save ---- */

static u32 sram_read32(u32 offset) {
  return SRAM[offset] | (SRAM[offset + 1] << 8) | (SRAM[offset + 2] << 16) | ((u32)SRAM[offset + 3] << 24);
}

static void sram_write32(u32 offset, u32 value) {
  for (u32 i = 0; i < 4; ++i) SRAM[offset + i] = (u8)(value >> (8 * i));
}

static void save_record(u32 boots, u32 frame) {
  sram_write32(0, SAVE_MAGIC);
  sram_write32(4, boots);
  sram_write32(8, frame);
  sram_write32(12, save_checksum(SAVE_MAGIC, boots, frame));
}

/* The start count of a valid record, else 0. */
static u32 load_boots(void) {
  const u32 magic = sram_read32(0), boots = sram_read32(4), frame = sram_read32(8);
  if (magic != SAVE_MAGIC || sram_read32(12) != save_checksum(magic, boots, frame)) return 0;
  return boots;
}

/* ---- graphics ---- */

static void put_tile_row(u32 base, u32 tile, u32 row, u32 pixels) {
  *(volatile u32*)(base + 32 * tile + 4 * row) = pixels;
}

static void fill_tile(u32 base, u32 tile, u32 colour) {
  for (u32 row = 0; row < 8; ++row) put_tile_row(base, tile, row, colour * 0x11111111u);
}

static void make_bg_tiles(void) {
  fill_tile(VRAM_ADDR, 0, 0);
  fill_tile(VRAM_ADDR, 1, 1);
  fill_tile(VRAM_ADDR, 2, 2);
  for (u32 row = 0; row < 8; ++row) put_tile_row(VRAM_ADDR, 3, row, 0x00000033); /* columns 0-1 */
  fill_tile(VRAM_ADDR, 4, 4);
  fill_tile(VRAM_ADDR, 5, 5);
}

/* The 16 x 16 player (tiles 0-3 in one-dimensional order): colour 1 inside a one-pixel border of 2. The
   drifting sprite is tile 4, all colour 3. */
static void make_obj_tiles(void) {
  for (u32 y = 0; y < 16; ++y) {
    u32 rows[2] = {0, 0};
    for (u32 x = 0; x < 16; ++x) {
      const u32 colour = (x == 0 || x == 15 || y == 0 || y == 15) ? 2 : 1;
      rows[x >> 3] |= colour << (4 * (x & 7));
    }
    put_tile_row(OBJ_TILES_ADDR, (y >> 3) * 2, y & 7, rows[0]);
    put_tile_row(OBJ_TILES_ADDR, (y >> 3) * 2 + 1, y & 7, rows[1]);
  }
  fill_tile(OBJ_TILES_ADDR, 4, 3);
}

static void set_map(u32 screen, u32 tx, u32 ty, u32 tile) {
  *(volatile u16*)(VRAM_ADDR + 0x800 * screen + 2 * (32 * ty + tx)) = (u16)tile;
}

/* Checkerboard of 16-pixel squares; stripes on tile rows 8-11; the bar on rows 0-1 with one block per
   start on row 1. */
static void make_maps(u32 boots) {
  for (u32 ty = 0; ty < 32; ++ty) {
    for (u32 tx = 0; tx < 32; ++tx) {
      set_map(CHECKER_SCREEN, tx, ty, (((tx >> 1) + (ty >> 1)) & 1) ? 2 : 1);
      set_map(WAVE_SCREEN, tx, ty, (ty >= 8 && ty < 12) ? 3 : 0);
      u32 hud = 0;
      if (ty == 0) hud = 4;
      if (ty == 1) hud = tx < boots ? 5 : 4;
      set_map(HUD_SCREEN, tx, ty, hud);
    }
  }
}

static void set_sprite(u32 index, u32 x, u32 y, u32 size, u32 tile) {
  oam_shadow[2 * index] = (y & 0xFF) | (((x & 0x1FF) | (size << 14)) << 16);
  oam_shadow[2 * index + 1] = tile;
}

/* ---- frames ---- */

/* ---- game logic ---- */

/* A swarm the way games keep their actors: every frame each member moves, bounces off the screen edges,
   and every pair closer than SWARM_NEAR pushes apart. It runs off screen, so it shapes no picture; it
   gives each frame the share of CPU work a game's logic takes. */
#define SWARM_COUNT 56
#define SWARM_NEAR 24
struct SwarmMember {
  int x, y;   /* 8.8 fixed point, in screen pixels */
  int dx, dy; /* per frame */
};
static struct SwarmMember swarm[SWARM_COUNT];
volatile u32 swarm_contacts;

static void swarm_init(void) {
  u32 seed = 0x2545F491u;
  for (u32 i = 0; i < SWARM_COUNT; ++i) {
    seed = seed * 1664525u + 1013904223u;
    swarm[i].x = (int)((seed >> 8) % (240u << 8));
    swarm[i].y = (int)((seed >> 4) % (160u << 8));
    swarm[i].dx = (int)((seed >> 20) & 0x1FF) - 0x100;
    swarm[i].dy = (int)((seed >> 11) & 0x1FF) - 0x100;
  }
}

static void swarm_step(void) {
  for (u32 i = 0; i < SWARM_COUNT; ++i) {
    struct SwarmMember* m = &swarm[i];
    m->x += m->dx;
    m->y += m->dy;
    if (m->x < 0 || m->x >= (240 << 8)) m->dx = -m->dx, m->x += 2 * m->dx;
    if (m->y < 0 || m->y >= (160 << 8)) m->dy = -m->dy, m->y += 2 * m->dy;
  }
  u32 contacts = 0;
  for (u32 i = 0; i < SWARM_COUNT; ++i) {
    for (u32 j = i + 1; j < SWARM_COUNT; ++j) {
      const int ex = (swarm[j].x - swarm[i].x) >> 8, ey = (swarm[j].y - swarm[i].y) >> 8;
      if (ex * ex + ey * ey >= SWARM_NEAR * SWARM_NEAR) continue;
      ++contacts;
      const int px = ex < 0 ? -4 : 4, py = ey < 0 ? -4 : 4;
      swarm[i].dx -= px;
      swarm[i].dy -= py;
      swarm[j].dx += px;
      swarm[j].dy += py;
    }
  }
  swarm_contacts = contacts;
}

/* The scene of frame `frame` apart from the player, who moves in step(). */
static void prepare_frame(u32 frame) {
  set_sprite(0, player_x, player_y, 1, 0);
  for (u32 i = 0; i < ENEMY_COUNT; ++i) set_sprite(1 + i, (i * 80 + frame) & 0xFF, kEnemyY[i], 0, 4);
  wave_update(wave_tables[frame & 1], frame);
  sound_mix(sound_buffers[frame & 1], frame);
}

static void step(u32 next_frame) {
  const u32 keys = ~KEYINPUT & 0x3FF;
  if ((keys & KEY_RIGHT) && player_x < 224) player_x += PLAYER_SPEED;
  if ((keys & KEY_LEFT) && player_x > 0) player_x -= PLAYER_SPEED;
  if ((keys & KEY_DOWN) && player_y < 144) player_y += PLAYER_SPEED;
  if ((keys & KEY_UP) && player_y > 16) player_y -= PLAYER_SPEED;
  prepare_frame(next_frame);
  swarm_step();
}

/* Runs at the start of VBlank: everything the next picture shows. */
static void commit_frame(u32 frame, u32 boots) {
  const u16* wave = wave_tables[frame & 1];
  BG_HOFS(2) = (u16)(frame & 0x1FF);
  BG_HOFS(1) = wave[0];
  DMA_CNT_H(0) = 0;
  DMA_SAD(0) = (u32)&wave[1];
  DMA_DAD(0) = 0x04000014; /* BG1HOFS, once per HBlank for the next line */
  DMA_CNT_L(0) = 1;
  DMA_CNT_H(0) = 0xA240; /* enable, HBlank, repeat, 16-bit, destination fixed */

  if (frame < 16) {
    BLDCNT = 0x00FF; /* darken every layer */
    BLDY = (u16)(16 - frame);
  } else {
    BLDCNT = 0x0442; /* blend BG1 over BG2 */
    BLDALPHA = 0x0808;
    BLDY = 0;
  }
  for (u32 i = 0; i < 2 * (1 + ENEMY_COUNT); ++i) OAM[i] = oam_shadow[i];

  /* DMA 1 runs through both buffers, one per frame, and starts over every second frame. */
  if ((frame & 1) == 0) {
    DMA_CNT_H(1) = 0;
    DMA_SAD(1) = (u32)sound_buffers[0];
    DMA_DAD(1) = FIFO_A_ADDR;
    DMA_CNT_H(1) = 0xB640; /* enable, sound FIFO, repeat, 32-bit, destination fixed */
  }
  if (frame == 0) {
    TM_CNT_L(0) = (u16)(0x10000 - SAMPLE_PERIOD_CYCLES);
    TM_CNT_H(0) = 0x0080;
    DISPCNT = 0x1740; /* mode 0, BG0-2, sprites, one-dimensional sprite tiles */
  }
  if ((frame & 15) == 0) {
    SOUND2CNT_L = 0xA080; /* half duty, volume 10, no envelope steps */
    SOUND2CNT_H = (u16)(0x8000 | kBassNotes[(frame >> 4) & 7]);
  }

  DEMO_STATUS->shown_frame = frame;
  DEMO_STATUS->player_x = player_x;
  DEMO_STATUS->player_y = player_y;
  if (frame != 0 && frame % 60 == 0) save_record(boots, frame);
}

static void init_video(u32 boots) {
  for (u32 i = 0; i < 6; ++i) PALETTE_BG[i] = kBgColours[i];
  for (u32 i = 0; i < 4; ++i) PALETTE_OBJ[i] = kObjColours[i];
  make_bg_tiles();
  make_obj_tiles();
  make_maps(boots);
  for (u32 i = 0; i < 128; ++i) {
    OAM[2 * i] = 0x0200; /* not displayed */
    OAM[2 * i + 1] = 0;
  }
  BG_CNT(0) = (HUD_SCREEN << 8) | 0;
  BG_CNT(1) = (WAVE_SCREEN << 8) | 1;
  BG_CNT(2) = (CHECKER_SCREEN << 8) | 2;
  BG_VOFS(0) = 0;
  BG_VOFS(1) = 0;
  BG_VOFS(2) = 0;
  BG_HOFS(0) = 0;
}

static void init_sound(void) {
  SOUNDCNT_X = 0x0080; /* master on */
  SOUNDCNT_L = 0x2277; /* channel 2 left and right, full PSG volume */
  SOUNDCNT_H = 0x0B06; /* PSG 100%, FIFO A 100% both sides on timer 0, FIFO A reset */
}

static void init_status(u32 boots) {
  volatile struct DemoStatus* s = DEMO_STATUS;
  s->marker = 0;
  s->shown_frame = 0xFFFFFFFFu; /* nothing on screen yet */
  s->player_x = player_x;
  s->player_y = player_y;
  s->boots = boots;
  s->iwram_runs = 0;
  s->iwram_pc = 0;
  s->vblank_irqs = 0;
  s->sound_frames = 0;
}

int main(void) {
  DISPCNT = 0x0080; /* forced blank while VRAM fills */
  WAITCNT = 0x4317;
  const u32 boots = load_boots() + 1;
  save_record(boots, 0);
  init_status(boots);

  init_video(boots);
  init_sound();
  swarm_init();
  prepare_frame(0);

  IRQ_HANDLER_SLOT = (u32)demo_isr;
  DISPSTAT = 0x0008; /* VBlank interrupt */
  IE = 0x0001;
  IME = 1;
  DEMO_STATUS->marker = DEMO_MARKER;

  for (u32 frame = 0;; ++frame) {
    vblank_intr_wait();
    commit_frame(frame, boots);
    step(frame + 1);
  }
}
