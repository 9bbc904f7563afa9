// Development tools for an extended (wider than 240) view of a game whose overworld a guest routine draws as
// 2x2-tile metatiles into tile-map buffers: the provenance probe and the world-tile sidecar. Both are
// configured by TESSARINE_WS_ environment variables holding guest addresses, and stay off without them.
#pragma once

#include <cstdint>

// g_margin_tile_provider and g_ws_pillarbox, which the sidecar sets.
#include "gba/ppu/extended_renderer.h"

namespace tessarine {

// Probe: owner metatile of every tile-map slot, recorded at each entry of the metatile routine.
void ws_probe_arm();
bool ws_probe_armed();
// Provenance report at `path`; `extra_columns` = max(left, right margin). False when unarmed, without a
// path or when the file cannot be written.
bool ws_probe_report(const char* path, int32_t extra_columns);

// Sidecar: a cache of world tiles beyond the tile-map ring, filled passively from tracked slots or actively
// by calling the guest metatile routine for the margin metatiles.
void ws_sidecar_arm();
bool ws_sidecar_armed();
// Armed with active sync on.
bool ws_sidecar_active();
// Passive capture: copies the entries of tracked slots into the cache.
void ws_sidecar_capture();
// Active sync: calls the guest metatile routine, detached from the clock, for every margin metatile not
// cached yet.
void widescreen_sidecar_sync();
// Once per new frame: the sync for a view wider than 240 with active sync on, else the capture.
void ws_sidecar_frame(int32_t view_width);
bool ws_sidecar_report(const char* path, int32_t extra_columns);

// The provider `ws_sidecar_arm` installs in g_margin_tile_provider: 1 with the cached entry, 0 without one.
int ws_tile_provider(int background, int x, int y, uint16_t* entry);

// Sidecar counters, for the frame loop's diagnostics and for tests.
struct WsSidecarCounters {
  uint64_t draws = 0;
  uint64_t syncs = 0;
  uint64_t active_calls = 0;
  int32_t cache_filled = 0;
  uint64_t provider_calls = 0;
  uint64_t provider_hits = 0;
  bool sync_valid = false;
};
WsSidecarCounters ws_sidecar_counters();

// Both tools back to unarmed, hooks they installed removed: for a fresh set-up in the same process.
void ws_tools_reset();

}  // namespace tessarine
