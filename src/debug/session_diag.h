// Diagnostic files of a run: session diagnostics, frame-phase timings, the work-RAM trace, the exit
// dumps and the scanline phase statistics.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace gba {
class GbaBus;
}

namespace tessarine {

// What the game supplies: a touch hook, a game-state hook that appends its JSON. Either one enables
// the session diagnostics; this game supplies neither.
struct SessionDiagnosticsHooks {
  bool touch_hook = false;
  std::function<void(std::string& json)> game_state;
};

// Writes "<folder>/session-<unix time>-<frame>-<reason>.json" through ".tmp" and a move, keeps the
// newest 8 session files (ordered by time, then frame). The path written, empty when nothing was.
std::string write_session_diagnostics(const SessionDiagnosticsHooks& hooks, const char* reason,
                                      uint64_t frame, const std::string& folder = "diagnostics");
// The retention step alone, for the tests: deletes the oldest session files beyond `keep`.
void prune_session_files(const std::string& folder, size_t keep);

struct FramePhaseRecord {
  uint64_t frame = 0;
  uint32_t guest_us = 0, render_us = 0, present_us = 0, audio_us = 0, pump_us = 0, pacer_us = 0,
           compile_us = 0;
};

inline constexpr size_t kFramePhaseRing = 16384;

struct FramePhaseRecorder {
  std::vector<FramePhaseRecord> ring;
  uint64_t count = 0;
  std::chrono::steady_clock::time_point previous_end{};
  bool has_previous = false;
  uint64_t previous_compile_us = 0;
  std::string path;  // armed when non-empty
};

using PhaseTime = std::chrono::steady_clock::time_point;

// Arms from TESSARINE_FRAME_PHASE (the CSV path).
void frame_phase_init(FramePhaseRecorder& recorder);
void frame_phase_arm(FramePhaseRecorder& recorder, const std::string& path);
void frame_phase_record(FramePhaseRecorder& recorder, uint64_t frame, const PhaseTime t[6],
                        uint64_t compile_total_us = 0);
void frame_phase_write_csv(FramePhaseRecorder& recorder);

struct WramRegion {
  uint32_t base = 0;
  const uint8_t* bytes = nullptr;
  size_t length = 0;
  std::vector<uint8_t> shadow;
};

struct WramTrace {
  std::FILE* file = nullptr;
  uint32_t lo = 0;
  uint32_t hi = 0xFFFFFFFF;
  bool primed = false;
  uint64_t frame = 0;
  std::vector<WramRegion> regions;
  ~WramTrace();
};

// TESSARINE_WRAM_TRACE (and _LO, _HI): opens the file and offers the six guest memories of the bus.
void wram_trace_init(WramTrace& trace, const gba::GbaBus& bus);
bool wram_trace_open(WramTrace& trace, const std::string& path);
void wram_trace_add_region(WramTrace& trace, uint32_t base, const uint8_t* bytes, size_t length);
void wram_trace_frame(WramTrace& trace);

// ASCII letters and digits of the title; "unknown" when none.
std::string file_safe_title(const char* title);
// Miss proposal, coverage report, fingerprints, interrupt and SWI logs and raw memory images, each as its
// environment variable asks; the null device counts as off.
void write_exit_dumps(const char* title, const gba::GbaBus& bus);

void phase_stats_report();

}  // namespace tessarine
