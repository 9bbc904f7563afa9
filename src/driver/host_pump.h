// The once-per-frame host work of a windowed run: the window's events become guest keys, gyro rates,
// savestate, rewind and suspend requests, window actions and the input trace.
#pragma once

#include <cstdint>

namespace tessarine {

struct RunSession;

// Light levels of the solar override, indexed 0..8.
inline constexpr uint8_t kSolarLevels[9] = {0, 8, 16, 24, 31, 63, 95, 127, 159};
// Set by the solar hotkeys; -1: no override, the game's provider (or darkness) decides.
extern int32_t g_solar_override;

// Does nothing without a window.
void host_pump(RunSession& s);

// The snapshot loads deferred while a frame was handled from inside guest code; the loop calls it once
// the routines have returned. True when anything was asked for.
bool perform_deferred_loads(RunSession& s);

}  // namespace tessarine
