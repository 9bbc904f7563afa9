/*
 * Records which map metatile each slot of the guest's 32x32 tile-map ring shows, and supplies tile
 * entries for the columns a wider view adds at its sides. Arming reads guest addresses from the
 * environment once and installs a function-entry hook, which notes the metatile routine's register
 * arguments. Once per frame the sidecar either copies tracked slots into its cache or has the
 * guest routine draw margin metatiles into scratch VRAM and caches those. The tile provider then
 * maps a pixel to a world tile and looks it up, answering only after a sync has set an origin.
 */
#include "host/widescreen.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "gba/bus.h"
#include "platform/files.h"
#include "runtime/clock.h"
#include "runtime/cpu_state.h"
#include "runtime/dispatch.h"
#include "runtime/env.h"

namespace tessarine {

namespace {

constexpr uint32_t kSlots = 1024;  // 32x32 tile-map entries
// The cache is a ring too, in both directions. One active sync covers 13 x 24 metatiles, that is
// 26 x 48 tiles, so two tiles of the same sync cannot land in one cell; widening the sync loops
// past 32 rows or 64 columns would break that.
constexpr int32_t kCacheRows = 32;
constexpr int32_t kCacheCols = 64;
constexpr int32_t kCacheCells = kCacheRows * kCacheCols;
// Also the tag of world tile (-1,-1), so a tag match alone does not prove a cell holds anything;
// cell_holds tests filled as well.
constexpr uint32_t kEmptyTag = 0xFFFFFFFFu;
// Return address of the sidecar's own guest calls: no guest code lives there.
constexpr uint32_t kSidecarReturn = 0xF0000001u;
// Scratch tile maps for the active calls: the first 128 bytes of three VRAM screen blocks.
constexpr std::array<uint32_t, 3> kScratchOffsets = {0xC000u, 0xC800u, 0xD000u};
// Two rows of 32 two-byte entries. A metatile drawn at offset 0 touches bytes 0 to 3 and 64 to 67.
constexpr uint32_t kScratchBytes = 128;

// Owner of one tile-map slot. The unit depends on the tool: the probe stores metatile coordinates,
// the sidecar world-tile coordinates, which are twice as fine.
struct OwnerSlot {
  int16_t x = 0;
  int16_t y = 0;
  bool valid = false;
};

// One world tile as seen by three backgrounds: entry[0] to entry[2] belong to backgrounds 1 to 3.
// The tag tells apart the world tiles that share a cell.
struct CacheCell {
  std::array<uint16_t, 3> entry{};
  bool filled = false;
  uint32_t tag = kEmptyTag;
};

// State of the provenance probe. tried makes arming a one-time attempt, while armed says that it
// succeeded.
struct Probe {
  bool tried = false;
  bool armed = false;
  uint32_t draw_metatile = 0;
  uint32_t field_camera = 0;
  uint32_t gmain = 0;
  uint32_t cb2_overworld = 0;
  uint64_t draws = 0;
  std::array<OwnerSlot, kSlots> owner{};
};

// State of the sidecar. counters.sync_valid is more than a statistic: the provider answers nothing
// while it is false.
struct Sidecar {
  bool tried = false;
  bool armed = false;
  bool active = false;
  bool log_draws = false;
  // Set while the sidecar itself calls the metatile routine, so that its hook does not record
  // those calls as draws by the game.
  bool busy = false;
  uint32_t draw_metatile = 0;
  uint32_t tilemap_ptrs = 0;
  uint32_t map_header = 0;
  uint32_t gmain = 0;
  uint32_t cb2_overworld = 0;
  uint32_t cur_coords = 0;
  // Tiles from the screen's first column and row to twice the current metatile coordinates;
  // widescreen_sidecar_sync subtracts them to get the origin.
  int32_t centre_x = 14;
  int32_t centre_y = 9;
  // Offset in tiles between the scroll registers' ring position and the world position, used
  // modulo 32.
  int32_t c2x = 12;
  int32_t c2y = 14;
  std::array<OwnerSlot, kSlots> owner{};
  std::array<CacheCell, kCacheCells> cache{};
  WsSidecarCounters counters;
  // World tile near the screen's top-left, set by the active sync. It selects the turn of the ring
  // in world_tile_of_pixel.
  int32_t origin_col = 0;
  int32_t origin_row = 0;
  const uint8_t* io = nullptr;
};

// Both states are globals because the hook and the provider are plain function pointers that
// receive no context.
Probe g_probe;
Sidecar g_sidecar;

uint32_t env_address(const char* name) {
  return static_cast<uint32_t>(env_u64(name, 0));
}

// A value of 0 counts as not given, so these settings cannot be set to 0 through the environment.
int32_t env_or_default(const char* name, int32_t fallback) {
  const int32_t v = static_cast<int32_t>(env_u64(name, 0));
  return v != 0 ? v : fallback;
}

// Remainder in 0..m-1 for positive m, also for negative v: -3 modulo 32 gives 29, where % gives
// -3. Ring indices left of or above the world origin depend on this.
int32_t floor_mod(int32_t v, int32_t m) {
  const int32_t r = v % m;
  return r < 0 ? r + m : r;
}

// Rounds towards minus infinity: floor_div(-3, 8) is (-3 - 5) / 8 = -1, where plain division gives
// 0 and would merge the tiles on both sides of zero.
int32_t floor_div(int32_t v, int32_t d) {
  return (v - floor_mod(v, d)) / d;
}

// Packs the low 16 bits of both coordinates, so negative ones work: row -1, column 5 gives
// 0xFFFF0005.
uint32_t world_tag(int32_t row, int32_t col) {
  return (static_cast<uint32_t>(row) & 0xFFFFu) << 16 | (static_cast<uint32_t>(col) & 0xFFFFu);
}

// World tiles whose rows differ by a multiple of 32 and columns by a multiple of 64 share a cell.
// Row 33, column -1 falls on 1 * 64 + 63 = 127. The caller has to check the tag.
CacheCell& cache_cell(int32_t row, int32_t col) {
  return g_sidecar
      .cache[static_cast<size_t>(floor_mod(row, kCacheRows) * kCacheCols + floor_mod(col, kCacheCols))];
}

uint16_t io16(const uint8_t* io, uint32_t offset) {
  return static_cast<uint16_t>(io[offset] | io[offset + 1] << 8);
}

// A null bus or address 0 reads as 0, so an address that was not configured needs no test of its
// own.
uint32_t guest_read32(gba::GbaBus* bus, uint32_t address) {
  return bus && address ? bus->read32(address) : 0;
}

uint16_t guest_read16(gba::GbaBus* bus, uint32_t address) {
  return bus && address ? bus->read16(address) : 0;
}

// The current main callback (second word of the main-state record), bit 0 cleared.
uint32_t main_callback(gba::GbaBus* bus, uint32_t gmain) {
  // With gmain 0 this would read address 4, past the zero check in guest_read32, so callers test
  // gmain first. Bit 0 is the Thumb bit; the configured callback is stored without it too.
  return guest_read32(bus, gmain + 4) & ~1u;
}

void mark_metatile(std::array<OwnerSlot, kSlots>& owner, uint32_t offset, int16_t x, int16_t y,
                   int16_t dx_step, int16_t dy_step) {
  // Slot offsets of the 2x2 tiles in a map 32 entries wide. Bit 0 of the index is the column and
  // bit 1 the row, which the steps below rely on.
  static constexpr std::array<uint32_t, 4> kCorner = {0, 1, 32, 33};
  for (uint32_t i = 0; i < 4; ++i) {
    OwnerSlot& s = owner[(offset + kCorner[i]) % kSlots];
    s.x = static_cast<int16_t>(x + (i & 1) * dx_step);
    s.y = static_cast<int16_t>(y + (i >> 1) * dy_step);
    s.valid = true;
  }
}

// Runs at function entry, when R1 to R3 still hold the routine's arguments: slot offset, metatile
// x and metatile y. Steps of 0 give the four slots the same owner, which the report's coherence
// test needs.
void probe_hook(uint32_t entry) {
  if ((entry & ~1u) != g_probe.draw_metatile) return;
  mark_metatile(g_probe.owner, g_cpu.R[1], static_cast<int16_t>(g_cpu.R[2]), static_cast<int16_t>(g_cpu.R[3]),
                0, 0);
  ++g_probe.draws;
}

void sidecar_hook(uint32_t entry) {
  if (g_sidecar.busy || (entry & ~1u) != g_sidecar.draw_metatile) return;
  const uint32_t off = g_cpu.R[1] % kSlots;
  const int32_t mtx = static_cast<int32_t>(g_cpu.R[2]);
  const int32_t mty = static_cast<int32_t>(g_cpu.R[3]);
  if (g_sidecar.log_draws) {
    std::printf("[ws-dm] off=%u col=%u row=%u mtx=%d mty=%d wtileTL=(%d,%d)\n", off, off % 32, off / 32, mtx,
                mty, 2 * mtx, 2 * mty);
  }
  // Metatile (5,3) becomes world tiles (10,6), (11,6), (10,7) and (11,7), one for each of the four
  // slots.
  mark_metatile(g_sidecar.owner, off, static_cast<int16_t>(2 * mtx), static_cast<int16_t>(2 * mty), 1, 1);
  ++g_sidecar.counters.draws;
}

// Fills a cell for world tile (col, row); counts it when it was empty.
void fill_cell(int32_t row, int32_t col, const std::array<uint16_t, 3>& entry, bool set_tag) {
  CacheCell& cell = cache_cell(row, col);
  // Counts occupied cells, not tiles stored: replacing a tile leaves the count alone, so it cannot
  // exceed 2048.
  if (!cell.filled) ++g_sidecar.counters.cache_filled;
  cell.entry = entry;
  cell.filled = true;
  // Without set_tag the cell keeps its former tag, so a passive capture does not by itself make
  // the tile available to cell_holds.
  if (set_tag) cell.tag = world_tag(row, col);
}

bool cell_holds(int32_t row, int32_t col) {
  const CacheCell& cell = cache_cell(row, col);
  return cell.filled && cell.tag == world_tag(row, col);
}

// The + 3 demands that the whole word fits: 0x03007FFC is the last word accepted.
bool in_iwram(uint32_t address) {
  return address >= 0x03000000u && address + 3 <= 0x03007FFFu;
}

// Calls the guest metatile routine for metatile (col, row) with the clock detached: its cycles go to the
// detached counter, so neither the clock nor the hardware moves.
void call_draw_metatile(uint32_t layout, int32_t col, int32_t row) {
  // Sets up the guest call's arguments: the layout, slot offset 0, then metatile x and y. Offset 0
  // puts the result at the start of each scratch block, where the sync reads it. The registers are
  // overwritten here, so the caller must save and restore g_cpu.
  g_cpu.R[0] = layout;
  g_cpu.R[1] = 0;
  g_cpu.R[2] = static_cast<uint32_t>(col);
  g_cpu.R[3] = static_cast<uint32_t>(row);
  g_cpu.R[14] = kSidecarReturn;
  g_cpu.cpsr |= CPSR_T;
  const uint32_t detached = g_runtime_detached;
  const uint64_t detached_cycles = g_runtime_detached_cycles;
  g_runtime_detached = 1;
  // The return address is announced before the dispatch and withdrawn after it; the two calls must
  // stay paired around it.
  runtime_call_push_return(kSidecarReturn);
  runtime_dispatch(g_sidecar.draw_metatile | 1u);
  runtime_call_cancel_return(kSidecarReturn);
  // The earlier values are put back rather than cleared, so a call made while already detached
  // stays detached and the outer cycle count does not grow.
  g_runtime_detached = detached;
  g_runtime_detached_cycles = detached_cycles;
}

uint16_t vram16(const gba::GbaBus& bus, uint32_t offset) {
  return static_cast<uint16_t>(bus.vram[offset] | bus.vram[offset + 1] << 8);
}

// World tile of a pixel of background `layer` (1..3) from the scroll registers and the sync origin.
void world_tile_of_pixel(int layer, int x, int y, int32_t* col, int32_t* row) {
  // The ring repeats after 32 columns, so the scroll alone does not name a world tile; the origin
  // picks the turn. With hofs / 8 = 5, c2x = 12 and origin_col = 50, m is 50 + (15 - 16) = 49,
  // which is 17 modulo 32 as 5 + 12 requires. The result lies from 16 below the origin to 15 above
  // it, so the origin must be right to within that range. Negative x, in the left margin, works
  // through floor_div.
  const uint8_t* io = g_sidecar.io;
  const int32_t hofs = io16(io, 0x10 + 4 * static_cast<uint32_t>(layer)) & 0x1FF;
  const int32_t vofs = io16(io, 0x12 + 4 * static_cast<uint32_t>(layer)) & 0x1FF;
  // m and o: world column and row of the screen's first tile, moved by whole rings to lie near the origin.
  const int32_t m =
      g_sidecar.origin_col + floor_mod(hofs / 8 + g_sidecar.c2x - g_sidecar.origin_col + 16, 32) - 16;
  const int32_t o =
      g_sidecar.origin_row + floor_mod(vofs / 8 + g_sidecar.c2y - g_sidecar.origin_row + 16, 32) - 16;
  *col = floor_div(x + hofs, 8) + m - hofs / 8;
  *row = floor_div(y + vofs, 8) + o - vofs / 8;
}

// Toroidal distance on the 32-entry ring.
int32_t ring_delta(int32_t from, int32_t to) {
  // Shortest signed step, in -16..15: from 30 to 2 it is 4, from 2 to 30 it is -4.
  return floor_mod(to - from + 16, 32) - 16;
}

}  // namespace

void ws_probe_arm() {
  if (g_probe.tried) return;
  // Set before the address is checked, so a failed attempt is not repeated until ws_tools_reset.
  g_probe.tried = true;
  const uint32_t draw = env_address("TESSARINE_WS_PROBE_DRAWMETATILE") & ~1u;
  if (draw == 0) return;
  g_probe.draw_metatile = draw;
  g_probe.field_camera = env_address("TESSARINE_WS_PROBE_FIELDCAMERA");
  g_probe.gmain = env_address("TESSARINE_WS_PROBE_GMAIN");
  g_probe.cb2_overworld = env_address("TESSARINE_WS_PROBE_CB2_OVERWORLD") & ~1u;
  g_probe.owner.fill(OwnerSlot{});
  g_probe.draws = 0;
  g_runtime_fn_entry_hook = probe_hook;
  g_probe.armed = true;
  std::printf(
      "[ws-probe] armed: DrawMetatileAt=0x%08X fieldcamera=0x%08X gmain=0x%08X cb2_overworld=0x%08X\n",
      g_probe.draw_metatile, g_probe.field_camera, g_probe.gmain, g_probe.cb2_overworld);
}

bool ws_probe_armed() {
  return g_probe.armed;
}

bool ws_probe_report(const char* path, int32_t extra_columns) {
  if (!g_probe.armed) return false;
  if (!path || !*path) return false;
  platform::StagedWriter f(path);
  if (!f.ok()) return false;
  gba::GbaBus* bus = runtime_bus();
  // Zeroed registers stand in when there is no bus, so the report can still be written.
  static const uint8_t kNoIo[1024] = {};
  const uint8_t* io = bus ? bus->io.regs : kNoIo;

  f.print("# widescreen tilemap-provenance report\n");
  f.print("DrawMetatileAt=0x%08X  draws_recorded=%llu  extra_px=%d\n", g_probe.draw_metatile,
               static_cast<unsigned long long>(g_probe.draws), extra_columns);
  const uint16_t dispcnt = io16(io, 0x000);
  f.print("DISPCNT=0x%04X  mode=%u\n", dispcnt, dispcnt & 7u);
  for (uint32_t bg = 0; bg < 4; ++bg) {
    const uint32_t hofs = io16(io, 0x10 + 4 * bg) & 0x1FFu;
    const uint32_t vofs = io16(io, 0x12 + 4 * bg) & 0x1FFu;
    f.print("BG%u HOFS=%u VOFS=%u (tilecol=%u tilerow=%u)\n", bg, hofs, vofs, (hofs / 8) % 32,
                 (vofs / 8) % 32);
  }
  // Tests gmain before main_callback reads through it. The answer is YES only when the expected
  // callback was configured as well.
  const uint32_t callback = g_probe.gmain ? main_callback(bus, g_probe.gmain) : 0;
  const bool overworld = g_probe.cb2_overworld != 0 && callback == g_probe.cb2_overworld;
  f.print("gMain.callback2=0x%08X  overworld=%s\n", callback, overworld ? "YES" : "no/unknown");
  f.print("gFieldCamera @0x%08X:", g_probe.field_camera);
  for (uint32_t i = 0; i < 12; ++i) {
    f.print(" %04X", g_probe.field_camera ? guest_read16(bus, g_probe.field_camera + 2 * i) : 0u);
  }
  f.print("\n");

  // A tile-map column is coherent when its valid slots name one owner x; a row, one owner y.
  int valid_slots = 0, incoherent_cols = 0, incoherent_rows = 0;
  // One pass checks a column and a row: line is the column in c and the row in r. Comparing with
  // the last valid value is enough, since any difference shows up between two neighbours in that
  // sequence.
  for (uint32_t line = 0; line < 32; ++line) {
    bool col_seen = false, row_seen = false, col_bad = false, row_bad = false;
    int16_t col_x = 0, row_y = 0;
    for (uint32_t k = 0; k < 32; ++k) {
      const OwnerSlot& c = g_probe.owner[k * 32 + line];
      if (c.valid) {
        if (col_seen && c.x != col_x) col_bad = true;
        col_seen = true;
        col_x = c.x;
      }
      const OwnerSlot& r = g_probe.owner[line * 32 + k];
      if (r.valid) {
        // Counted in the row half only, so that each slot counts once.
        ++valid_slots;
        if (row_seen && r.y != row_y) row_bad = true;
        row_seen = true;
        row_y = r.y;
      }
    }
    incoherent_cols += col_bad;
    incoherent_rows += row_bad;
  }
  f.print("\n# owner-grid coherence (valid slots only)\n");
  f.print("valid_slots=%d/1024  incoherent_cols=%d  incoherent_rows=%d\n", valid_slots,
               incoherent_cols, incoherent_rows);

  // BG1's scroll, in tiles on the ring: HOFS 100 gives column 12.
  const int32_t base_col = static_cast<int32_t>(((io16(io, 0x14) & 0x1FFu) / 8) % 32);
  const int32_t base_row = static_cast<int32_t>(((io16(io, 0x16) & 0x1FFu) / 8) % 32);
  // Rounds up to whole tiles: 20 extra pixels give 3.
  const int32_t extra_tiles = extra_columns > 0 ? (extra_columns + 7) / 8 : 0;
  const OwnerSlot& base = g_probe.owner[static_cast<size_t>(base_row * 32 + base_col)];
  const int32_t ref_x = base.valid ? base.x : 0;
  f.print("\n# expanded-span alias map: BG%d, base_col=%u base_row=%u ref_world_x=%d extra_tiles=%d\n",
               1, static_cast<uint32_t>(base_col), static_cast<uint32_t>(base_row), ref_x, extra_tiles);
  f.print("# o  tmap_col  owner(wx,wy)  expected_wx  status\n");
  std::array<bool, 32> used{};
  int green = 0, alias = 0, wrong = 0, untracked = 0, central_ok = 0, margin_seam = 0;
  // o is the tile column relative to the screen: 0 to 29 are visible, the rest are margin.
  for (int32_t o = -extra_tiles; o <= 29 + extra_tiles; ++o) {
    const int32_t col = floor_mod(base_col + o, 32);
    const OwnerSlot& s = g_probe.owner[static_cast<size_t>(base_row * 32 + col)];
    // Owners are in metatiles, two tiles wide, so the column is halved before it is compared. With
    // base_col 5 and ref_x 10, o = -1 and o = 0 expect 10 and o = 1 expects 11.
    const int32_t expected = ref_x + floor_div(base_col + o, 2) - floor_div(base_col, 2);
    const bool margin = o < 0 || o > 29;
    const char* status;
    bool ok = false;
    if (!s.valid) {
      status = "MAGENTA(untracked)";
      ++untracked;
    } else if (used[static_cast<size_t>(col)]) {
      status = "YELLOW(alias)";
      ++alias;
    } else if (s.x == expected) {
      status = "green(ok)";
      ok = true;
      ++green;
    } else {
      status = "RED(wrong-owner)";
      ++wrong;
    }
    // The ring column belongs to the first o that reaches it, going left to right; a later o on a
    // tracked slot there is reported as alias.
    used[static_cast<size_t>(col)] = true;
    if (!margin && ok) ++central_ok;
    if (margin && !ok) ++margin_seam;
    f.print("%4d  %7u   (%d,%d)  %d  %s%s\n", o, static_cast<uint32_t>(col), s.x, s.y, expected,
                 status, margin ? "  <margin>" : "");
  }
  f.print("\nSUMMARY: span=%d tiles  green=%d  alias=%d  wrong=%d  untracked=%d\n",
               30 + 2 * extra_tiles, green, alias, wrong, untracked);
  f.print("  central(30 tiles): correct=%d incorrect=%d   margins(%d tiles): seam(alias|wrong|untracked)=%d\n",
      central_ok, 30 - central_ok, 2 * extra_tiles, margin_seam);
  f.print("  central correct + margin seam confirms: the 32-column tile-map ring holds the visible 30 columns "
      "and little more,\n  so margin columns wrap onto columns already shown and need tiles from outside "
      "the ring.\n");
  const bool written = f.commit();
  if (written) {
    std::printf("[ws-probe] wrote %s (draws=%llu alias=%d)\n", path,
                static_cast<unsigned long long>(g_probe.draws), alias);
  }
  return written;
}

// Needs the enabling variable, the routine's address and the pointer table; without them neither
// hook nor provider is touched. The map header is not required here because only the active sync
// uses it.
void ws_sidecar_arm() {
  if (g_sidecar.tried) return;
  g_sidecar.tried = true;
  if (env_u64("TESSARINE_WS_SIDECAR", 0) == 0) return;
  Sidecar& s = g_sidecar;
  s.draw_metatile = env_address("TESSARINE_WS_SC_DRAWMETATILE") & ~1u;
  s.tilemap_ptrs = env_address("TESSARINE_WS_SC_TILEMAP_PTRS");
  s.map_header = env_address("TESSARINE_WS_SC_MAPHEADER");
  s.gmain = env_address("TESSARINE_WS_SC_GMAIN");
  s.cb2_overworld = env_address("TESSARINE_WS_SC_CB2_OVERWORLD") & ~1u;
  s.active = env_flag_on("TESSARINE_WS_SC_ACTIVE");
  s.log_draws = env_flag_on("TESSARINE_WS_SC_LOGDM");
  s.cur_coords = env_address("TESSARINE_WS_SC_CURCOORDS");
  s.centre_x = env_or_default("TESSARINE_WS_SC_CENTERX", 14);
  s.centre_y = env_or_default("TESSARINE_WS_SC_CENTERY", 9);
  s.c2x = env_or_default("TESSARINE_WS_SC_C2X", 12);
  s.c2y = env_or_default("TESSARINE_WS_SC_C2Y", 14);
  if (s.draw_metatile == 0 || s.tilemap_ptrs == 0) {
    std::printf("[ws-sidecar] NOT armed: need TESSARINE_WS_SC_DRAWMETATILE and _TILEMAP_PTRS\n");
    return;
  }
  s.owner.fill(OwnerSlot{});
  s.cache.fill(CacheCell{});
  s.counters = {};
  // There is a single entry hook. If the probe was armed first, it stays armed but records no
  // further draws.
  if (g_runtime_fn_entry_hook && g_runtime_fn_entry_hook != sidecar_hook) {
    std::printf(
        "[ws-sidecar] WARNING: fn-entry hook already installed by another probe; sidecar overriding\n");
  }
  g_runtime_fn_entry_hook = sidecar_hook;
  // Installed in passive mode too, where it returns 0 as long as no active sync has run.
  g_margin_tile_provider = ws_tile_provider;
  s.armed = true;
  std::printf("[ws-sidecar] armed: DrawMetatileAt=0x%08X tilemap_ptrs=0x%08X cache=%dx%d\n", s.draw_metatile,
              s.tilemap_ptrs, kCacheCols, kCacheRows);
}

bool ws_sidecar_armed() {
  return g_sidecar.armed;
}

bool ws_sidecar_active() {
  return g_sidecar.armed && g_sidecar.active;
}

// Reads the game's own tile-map buffers through the pointer table, using the owners noted by the
// hook. It sets neither tags nor sync_valid, so it does not make the provider answer.
void ws_sidecar_capture() {
  gba::GbaBus* bus = runtime_bus();
  if (!g_sidecar.armed || !bus) return;
  // Keeps the pointer, not a copy, so later lookups read the registers as they are at that moment.
  g_sidecar.io = bus->io.regs;
  std::array<uint32_t, 3> buffer{};
  for (uint32_t b = 0; b < 3; ++b) buffer[b] = bus->read32(g_sidecar.tilemap_ptrs + 4 * b);
  // A null first buffer ends the capture before any cell is filled; a null second or third one
  // merely yields entry 0.
  if (buffer[0] == 0) return;
  for (uint32_t slot = 0; slot < kSlots; ++slot) {
    const OwnerSlot& o = g_sidecar.owner[slot];
    if (!o.valid) continue;
    std::array<uint16_t, 3> entry{};
    for (uint32_t b = 0; b < 3; ++b) entry[b] = buffer[b] ? bus->read16(buffer[b] + 2 * slot) : uint16_t{0};
    fill_cell(o.y, o.x, entry, false);
  }
  ++g_sidecar.counters.syncs;
}

// Runs guest code on the live CPU state, so it has to put back the registers, the scratch bytes
// and the redirected pointers before it returns.
void widescreen_sidecar_sync() {
  Sidecar& s = g_sidecar;
  gba::GbaBus* bus = runtime_bus();
  if (!s.armed || s.map_header == 0 || !bus) return;
  s.io = bus->io.regs;
  // Checked only when both addresses are configured; otherwise every state passes as overworld.
  // Elsewhere the pillarbox flag is raised and no guest call is made.
  if (s.gmain && s.cb2_overworld && main_callback(bus, s.gmain) != s.cb2_overworld) {
    g_ws_pillarbox = true;
    return;
  }
  g_ws_pillarbox = false;
  const uint32_t layout = bus->read32(s.map_header);
  // Without a layout or a position there is no origin, and clearing sync_valid makes the provider
  // return 0.
  if (s.cur_coords == 0 || layout == 0) {
    s.counters.sync_valid = false;
    return;
  }
  const int32_t cx = static_cast<int16_t>(bus->read16(s.cur_coords));
  const int32_t cy = static_cast<int16_t>(bus->read16(s.cur_coords + 2));
  // Metatile coordinates doubled to tiles: cx = 20 with centre_x = 14 gives column 26, so x0 is
  // metatile 13.
  s.origin_col = 2 * cx - s.centre_x;
  s.origin_row = 2 * cy - s.centre_y;
  // The shift rounds down for negative origins as well: -5 becomes -3, where division by 2 would
  // give -2.
  const int32_t x0 = s.origin_col >> 1;
  const int32_t y0 = s.origin_row >> 1;
  s.counters.sync_valid = true;
  ++s.counters.syncs;

  // The routine writes into the buffers the pointer table names: point them at scratch VRAM for the calls.
  const GbaCpuState saved_cpu = g_cpu;
  std::array<std::array<uint8_t, kScratchBytes>, 3> saved_vram{};
  std::array<uint32_t, 3> saved_ptr{};
  std::array<bool, 3> redirected{};
  for (size_t b = 0; b < 3; ++b) {
    std::memcpy(saved_vram[b].data(), bus->vram + kScratchOffsets[b], kScratchBytes);
    const uint32_t slot = s.tilemap_ptrs + 4 * static_cast<uint32_t>(b);
    // redirected remembers which table words were changed. A skipped word has no saved value, and
    // restoring it would overwrite it with 0.
    if (!in_iwram(slot)) continue;
    saved_ptr[b] = bus->read32(slot);
    bus->write32(slot, 0x06000000u + kScratchOffsets[b]);
    redirected[b] = true;
  }
  // Must be set before the first guest call: each call draws at offset 0, and the hook would
  // otherwise hand the game's slots there to margin metatiles.
  s.busy = true;

  // One row above the origin to eleven below, and four columns left to nineteen right. For x0 = 13
  // that is columns 9 to 32.
  for (int32_t row = y0 - 1; row <= y0 + 11; ++row) {
    for (int32_t col = x0 - 4; col <= x0 + 19; ++col) {
      // The central 15 metatiles span 30 tiles, or 240 pixels. Skipping them leaves 4 + 5 = 9
      // columns in 13 rows, at most 117 guest calls per sync.
      if (col >= x0 && col <= x0 + 14) continue;
      // The top-left tile speaks for the metatile, because its four tiles are stored together
      // below.
      if (cell_holds(2 * row, 2 * col)) continue;
      call_draw_metatile(layout, col, row);
      // Byte offsets of the 2x2 tiles: two bytes per entry, 64 per row.
      static constexpr std::array<uint32_t, 4> kCornerOffset = {0, 2, 64, 66};
      for (uint32_t corner = 0; corner < 4; ++corner) {
        std::array<uint16_t, 3> entry{};
        for (size_t b = 0; b < 3; ++b) entry[b] = vram16(*bus, kScratchOffsets[b] + kCornerOffset[corner]);
        fill_cell(2 * row + static_cast<int32_t>(corner >> 1), 2 * col + static_cast<int32_t>(corner & 1),
                  entry, true);
      }
      ++s.counters.active_calls;
    }
  }

  for (size_t b = 0; b < 3; ++b) {
    if (redirected[b]) bus->write32(s.tilemap_ptrs + 4 * static_cast<uint32_t>(b), saved_ptr[b]);
    std::memcpy(bus->vram + kScratchOffsets[b], saved_vram[b].data(), kScratchBytes);
  }
  // Comes after the last guest call, so the game resumes with the registers and flags it had
  // before the sync.
  g_cpu = saved_cpu;
  s.busy = false;
}

// With active sync on, a view of 240 or less does nothing at all; the passive capture runs at any
// width.
void ws_sidecar_frame(int32_t view_width) {
  if (!g_sidecar.armed) return;
  if (g_sidecar.active) {
    if (view_width > 240) widescreen_sidecar_sync();
  } else {
    ws_sidecar_capture();
  }
}

int ws_tile_provider(int background, int x, int y, uint16_t* entry) {
  ++g_sidecar.counters.provider_calls;
  // Background 0 has no buffer in the pointer table and is refused.
  if (!g_sidecar.armed || background < 1 || background > 3 || !g_sidecar.counters.sync_valid || !g_sidecar.io)
    return 0;
  int32_t col = 0, row = 0;
  world_tile_of_pixel(background, x, y, &col, &row);
  // A missing tile or one from another world position with the same cell gives 0, and entry is
  // left untouched.
  if (!cell_holds(row, col)) return 0;
  if (entry) *entry = cache_cell(row, col).entry[static_cast<size_t>(background - 1)];
  ++g_sidecar.counters.provider_hits;
  return 1;
}

bool ws_sidecar_report(const char* path, int32_t extra_columns) {
  Sidecar& s = g_sidecar;
  if (!s.armed) return false;
  if (!path || !*path) return false;
  platform::StagedWriter f(path);
  if (!f.ok()) return false;
  // Brings cache and origin up to date first, whatever the view width, so writing a report can
  // itself make guest calls and raise the counters.
  if (s.active) widescreen_sidecar_sync();
  gba::GbaBus* bus = runtime_bus();
  static const uint8_t kNoIo[1024] = {};
  const uint8_t* io = bus ? bus->io.regs : kNoIo;

  f.print("# widescreen sidecar verify report\n");
  f.print("draws=%llu syncs=%llu active_calls=%llu cache_filled=%d/%d extra_px=%d\n",
               static_cast<unsigned long long>(s.counters.draws),
               static_cast<unsigned long long>(s.counters.syncs),
               static_cast<unsigned long long>(s.counters.active_calls), s.counters.cache_filled, kCacheCells,
               extra_columns);
  f.print("provider_calls=%llu provider_hits=%llu pillarbox=%d\n",
               static_cast<unsigned long long>(s.counters.provider_calls),
               static_cast<unsigned long long>(s.counters.provider_hits), g_ws_pillarbox ? 1 : 0);
  const uint16_t dispcnt = io16(io, 0x000);
  f.print("DISPCNT=0x%04X mode=%d\n", dispcnt, dispcnt & 7);
  static const char* const kSizeNames[4] = {"256x256", "512x256", "256x512", "512x512"};
  for (uint32_t bg = 0; bg < 4; ++bg) {
    // Splits the control register: 0x1E08 gives character base 2 at 0x8000, screen base 30 at
    // 0xF000 and size 0. The top two bits stay within the four size names.
    const uint16_t cnt = io16(io, 0x008 + 2 * bg);
    const int char_base = (cnt >> 2) & 3;
    const int screen_base = (cnt >> 8) & 31;
    f.print("BG%uCNT=0x%04X prio=%d charBase=%d(0x%05X) scrBase=%d(0x%05X) size=%d(%s)\n", bg, cnt,
                 cnt & 3, char_base, static_cast<uint32_t>(char_base) * 0x4000u, screen_base,
                 static_cast<uint32_t>(screen_base) * 0x800u, cnt >> 14, kSizeNames[cnt >> 14]);
  }

  const int32_t hofs = io16(io, 0x14) & 0x1FF;
  const int32_t vofs = io16(io, 0x16) & 0x1FF;
  const int32_t scroll_col = (hofs / 8) % 32;
  const int32_t scroll_row = (vofs / 8) % 32;
  // The owned slot nearest the scroll position names the world tile at the screen's top-left.
  int32_t best = -1, best_distance = 0, owned = 0;
  for (int32_t slot = 0; slot < static_cast<int32_t>(kSlots); ++slot) {
    if (!s.owner[static_cast<size_t>(slot)].valid) continue;
    ++owned;
    const int32_t dc = ring_delta(scroll_col, slot % 32), dr = ring_delta(scroll_row, slot / 32);
    const int32_t distance = (dc < 0 ? -dc : dc) + (dr < 0 ? -dr : dr);
    // Strictly smaller, so the lowest slot number wins a tie.
    if (best < 0 || distance < best_distance) best = slot, best_distance = distance;
  }
  if (best < 0) {
    f.print("central slot not owned yet (no field draw seen)\n");
    return f.commit();
  }
  const OwnerSlot& near = s.owner[static_cast<size_t>(best)];
  // Steps back from the owned slot to the scroll position: owner x 26 at ring column 14 with
  // scroll column 12 gives 24.
  const int32_t scan_x = near.x - ring_delta(scroll_col, best % 32);
  const int32_t scan_y = near.y - ring_delta(scroll_row, best / 32);
  f.print("BG1 hofs=%d vofs=%d  world_origin(scan)=(%d,%d)\n", hofs, vofs, scan_x, scan_y);

  // The slot under pixel (120,80), the middle of the 240x160 picture, as a second and independent
  // sample of the origin.
  const int32_t centre_col = ((hofs + 120) / 8) % 32;
  const int32_t centre_row = ((vofs + 80) / 8) % 32;
  const OwnerSlot& centre = s.owner[static_cast<size_t>(centre_row * 32 + centre_col)];
  f.print("owner_slots=%d/%d  center_slot(rc=%d,rr=%d) owned=%s ref_world=(%d,%d)\n", owned,
               static_cast<int>(kSlots), centre_col, centre_row, centre.valid ? "yes" : "no",
               centre.valid ? centre.x : 0, centre.valid ? centre.y : 0);
  int32_t origin_x = scan_x, origin_y = scan_y;
  if (centre.valid) {
    // The difference is taken before any wrap and is 15 columns, or 10 rows below, at any scroll,
    // since 120 and 80 are multiples of 8.
    origin_x = centre.x - ((hofs + 120) / 8 - hofs / 8);
    origin_y = centre.y - ((vofs + 80) / 8 - vofs / 8);
    const bool same = origin_x == scan_x && origin_y == scan_y;
    f.print("world_origin(center-sample)=(%d,%d)%s\n", origin_x, origin_y,
                 same ? "  == scan" : "  != scan (ORIGIN MISMATCH)");
  } else {
    f.print("world_origin(center-sample)=FALLBACK-TO-ANCHOR\n");
  }

  // Screen row 80 across the whole extended span, through the provider's mapping when the sync holds one.
  const int32_t extra_tiles = extra_columns > 0 ? (extra_columns + 7) / 8 : 0;
  const int32_t span = 30 + 2 * extra_tiles;
  f.print("# o  world_tile(x,y)  cached  entry\n");
  int resolved = 0;
  bool consecutive = true;
  int32_t previous_x = 0;
  for (int32_t o = -extra_tiles; o <= 29 + extra_tiles; ++o) {
    // Starts from the origin found through the owners; a valid sync replaces both values, so the
    // table then shows what the provider would look up.
    int32_t wx = origin_x + o, wy = origin_y + ((vofs + 80) / 8 - vofs / 8);
    if (s.counters.sync_valid && s.io) world_tile_of_pixel(1, 8 * o, 80, &wx, &wy);
    // A repeat or jump in world x means that the span wrapped; the first column has no predecessor
    // and is not tested.
    if (o > -extra_tiles && wx != previous_x + 1) consecutive = false;
    previous_x = wx;
    const bool cached = cell_holds(wy, wx);
    resolved += cached;
    f.print("%4d  (%d,%d)  %s  0x%04X%s\n", o, wx, wy, cached ? "yes" : "no",
                 cached ? cache_cell(wy, wx).entry[0] : 0u, o < 0 || o > 29 ? "  <margin>" : "");
  }
  f.print("\nSUMMARY: span=%d  resolved_from_cache=%d  world_tiles_consecutive(no-alias)=%s\n", span,
               resolved, consecutive ? "yes" : "no");
  f.print("  resolved==span AND consecutive == sidecar supplies the TRUE extended world (Step B seam "
               "eliminated).\n");
  const bool written = f.commit();
  if (written) {
    std::printf("[ws-sidecar] wrote %s (cache_filled=%d resolved=%d/%d)\n", path, s.counters.cache_filled,
                resolved, span);
  }
  return written;
}

WsSidecarCounters ws_sidecar_counters() {
  return g_sidecar.counters;
}

void ws_tools_reset() {
  // Removes the hook only if it is one of these two, so a hook installed by other code survives.
  if (g_runtime_fn_entry_hook == probe_hook || g_runtime_fn_entry_hook == sidecar_hook) {
    g_runtime_fn_entry_hook = nullptr;
  }
  if (g_margin_tile_provider == ws_tile_provider) g_margin_tile_provider = nullptr;
  g_ws_pillarbox = false;
  // Also clears tried, so the next arm call reads the environment again.
  g_probe = Probe{};
  g_sidecar = Sidecar{};
}

}  // namespace tessarine
