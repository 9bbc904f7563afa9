#include "debug/session_diag.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string_view>

#include "debug/json_writer.h"
#include "debug/ring_dumps.h"
#include "debug/touch_commands.h"
#include "gba/bus.h"
#include "heal/coverage_report.h"
#include "host/touch_context.h"
#include "platform/files.h"
#include "runtime/clock.h"
#include "runtime/env.h"

namespace fs = std::filesystem;

namespace tessarine {

namespace {

constexpr size_t kSessionFilesKept = 8;

struct SessionFile {
  fs::path path;
  bool parsed = false;
  int64_t time = 0;
  uint64_t frame = 0;
};

// "session-<time>-<frame>-..." read back as numbers: plain name order would put frame 10 before 9.
SessionFile parse_session_name(const fs::path& path) {
  SessionFile f;
  f.path = path;
  const std::string name = path.filename().string();
  std::string_view rest = std::string_view(name).substr(8);
  const auto [time_end, time_ec] = std::from_chars(rest.data(), rest.data() + rest.size(), f.time);
  if (time_ec != std::errc() || time_end == rest.data() + rest.size() || *time_end != '-') return f;
  rest.remove_prefix(static_cast<size_t>(time_end - rest.data()) + 1);
  const auto [frame_end, frame_ec] = std::from_chars(rest.data(), rest.data() + rest.size(), f.frame);
  f.parsed = frame_ec == std::errc() && frame_end != rest.data();
  return f;
}

int32_t parse_c_number(const char* text, uint32_t fallback, uint32_t* out) {
  if (!text) {
    *out = fallback;
    return 0;
  }
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 0);
  *out = end != text && v <= 0xFFFFFFFFull ? static_cast<uint32_t>(v) : fallback;
  return 1;
}

uint32_t elapsed_us(PhaseTime from, PhaseTime to) {
  if (to <= from) return 0;
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(to - from).count();
  return us > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(us);
}

bool write_raw_dump(const char* path, const uint8_t* bytes, size_t size) {
  return platform::replace_file(path, bytes, size, nullptr);
}

const bool s_phase_prof = [] {
  const bool on = env_is_set("TESSARINE_PHASE_PROF") && env_flag_default_on("TESSARINE_PHASE_PROF");
  if (on) std::atexit(phase_stats_report);
  return on;
}();

}  // namespace

void prune_session_files(const std::string& folder, size_t keep) {
  std::vector<SessionFile> files;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("session-", 0) != 0 || entry.path().extension() != ".json") continue;
    files.push_back(parse_session_name(entry.path()));
  }
  std::sort(files.begin(), files.end(), [](const SessionFile& a, const SessionFile& b) {
    if (a.parsed != b.parsed) return !a.parsed;  // names that do not parse go first
    if (a.time != b.time) return a.time < b.time;
    if (a.frame != b.frame) return a.frame < b.frame;
    return a.path < b.path;
  });
  for (size_t i = 0; i + keep < files.size(); ++i) fs::remove(files[i].path, ec);
}

std::string write_session_diagnostics(const SessionDiagnosticsHooks& hooks, const char* reason,
                                      uint64_t frame, const std::string& folder) {
  if (!hooks.touch_hook && !hooks.game_state) return "";
  if (!env_flag_on("TESSARINE_SESSION_DIAGNOSTICS")) return "";
  std::error_code ec;
  fs::create_directories(folder, ec);
  const auto now = static_cast<long long>(std::time(nullptr));
  char name[160];
  std::snprintf(name, sizeof name, "session-%lld-%llu-%s.json", now, static_cast<unsigned long long>(frame),
                reason);
  const std::string touch = touch_dump_json();
  std::string game;
  if (hooks.game_state) hooks.game_state(game);
  std::string text;
  JsonWriter(text)
      .object()
      .text("reason", reason)
      .i64("unix_time", now)
      .u64("frame", frame)
      .key("touch")
      .raw(touch)
      .key("game")
      .raw(game.empty() ? "null" : game)
      .end_object();
  text += '\n';

  const fs::path final_path = fs::path(folder) / name;
  if (!platform::write_file_atomically(final_path.string(), text, nullptr)) {
    std::fprintf(stderr, "[tessarine:runtime] session diagnostics write FAILED: %s\n",
                 platform::temporary_path_for(final_path.string()).c_str());
    return "";
  }
  prune_session_files(folder, kSessionFilesKept);
  std::fprintf(stderr, "[tessarine:runtime] session diagnostics (%s): %s (%zu bytes)\n", reason,
               final_path.string().c_str(), text.size());
  std::fflush(stderr);
  return final_path.string();
}

void frame_phase_arm(FramePhaseRecorder& r, const std::string& path) {
  r = FramePhaseRecorder();
  if (path.empty()) return;
  r.path = path;
  r.ring.assign(kFramePhaseRing, FramePhaseRecord{});
}

void frame_phase_init(FramePhaseRecorder& r) {
  const char* path = env_text("TESSARINE_FRAME_PHASE");
  frame_phase_arm(r, path && !report_path_is_off(path) ? path : "");
}

void frame_phase_record(FramePhaseRecorder& r, uint64_t frame, const PhaseTime t[6],
                        uint64_t compile_total_us) {
  if (r.path.empty()) return;
  FramePhaseRecord rec;
  rec.frame = frame;
  rec.guest_us = r.has_previous ? elapsed_us(r.previous_end, t[0]) : 0;
  rec.render_us = elapsed_us(t[0], t[1]);
  rec.present_us = elapsed_us(t[1], t[2]);
  rec.audio_us = elapsed_us(t[2], t[3]);
  rec.pump_us = elapsed_us(t[3], t[4]);
  rec.pacer_us = elapsed_us(t[4], t[5]);
  const uint64_t grown =
      compile_total_us > r.previous_compile_us ? compile_total_us - r.previous_compile_us : 0;
  rec.compile_us = static_cast<uint32_t>(std::min<uint64_t>(grown, 0xFFFFFFFFu));
  r.previous_compile_us = compile_total_us;
  r.ring[r.count % kFramePhaseRing] = rec;
  ++r.count;
  r.previous_end = t[5];
  r.has_previous = true;
}

void frame_phase_write_csv(FramePhaseRecorder& r) {
  if (r.path.empty() || r.count == 0) return;
  platform::StagedWriter f(r.path);
  if (!f.ok()) return;
  f.print("frame,guest_us,render_us,present_us,audio_us,pump_us,pacer_us,compile_us\n");
  const uint64_t n = std::min<uint64_t>(r.count, kFramePhaseRing);
  for (uint64_t i = r.count - n; i < r.count; ++i) {
    const FramePhaseRecord& rec = r.ring[i % kFramePhaseRing];
    f.print("%llu,%u,%u,%u,%u,%u,%u,%u\n", static_cast<unsigned long long>(rec.frame), rec.guest_us,
            rec.render_us, rec.present_us, rec.audio_us, rec.pump_us, rec.pacer_us, rec.compile_us);
  }
  if (!f.commit()) return;
  std::fprintf(stderr, "[frame-phase] dumped %llu frames -> %s\n", static_cast<unsigned long long>(r.count),
               r.path.c_str());
  std::fflush(stderr);
}

WramTrace::~WramTrace() {
  if (file) std::fclose(file);
}

bool wram_trace_open(WramTrace& trace, const std::string& path) {
  if (trace.file) std::fclose(trace.file);
  trace.file = std::fopen(path.c_str(), "w");
  return trace.file != nullptr;
}

void wram_trace_init(WramTrace& trace, const gba::GbaBus& bus) {
  const char* path = env_text("TESSARINE_WRAM_TRACE");
  if (!path || (*path && report_path_is_off(path))) return;
  if (!wram_trace_open(trace, *path ? path : "tessarine_trace.jsonl")) return;
  parse_c_number(env_text("TESSARINE_WRAM_TRACE_LO"), 0, &trace.lo);
  parse_c_number(env_text("TESSARINE_WRAM_TRACE_HI"), 0xFFFFFFFF, &trace.hi);
  wram_trace_add_region(trace, 0x02000000, bus.ewram, gba::kEwramSize);
  wram_trace_add_region(trace, 0x03000000, bus.iwram, gba::kIwramSize);
  wram_trace_add_region(trace, 0x04000000, bus.io.regs, sizeof bus.io.regs);
  wram_trace_add_region(trace, 0x05000000, bus.palette, gba::kPaletteSize);
  wram_trace_add_region(trace, 0x06000000, bus.vram, gba::kVramSize);
  wram_trace_add_region(trace, 0x07000000, bus.oam, gba::kOamSize);
}

void wram_trace_add_region(WramTrace& trace, uint32_t base, const uint8_t* bytes, size_t length) {
  if (!(trace.hi >= base && uint64_t{trace.lo} < uint64_t{base} + length)) return;
  WramRegion region;
  region.base = base;
  region.bytes = bytes;
  region.length = length;
  region.shadow.assign(length, 0);
  trace.regions.push_back(std::move(region));
}

void wram_trace_frame(WramTrace& trace) {
  if (!trace.file) return;
  for (WramRegion& region : trace.regions) {
    for (size_t i = 0; i < region.length; ++i) {
      const uint8_t live = region.bytes[i];
      if (live == region.shadow[i]) continue;
      const uint64_t address = uint64_t{region.base} + i;
      if (trace.primed && address >= trace.lo && address <= trace.hi) {
        std::fprintf(trace.file, "{\"f\":%llu,\"adr\":\"0x%08x\",\"old\":\"0x%02x\",\"val\":\"0x%02x\"}\n",
                     static_cast<unsigned long long>(trace.frame), static_cast<unsigned>(address),
                     region.shadow[i], live);
      }
      region.shadow[i] = live;
    }
  }
  trace.primed = true;
  ++trace.frame;
  std::fflush(trace.file);
}

std::string file_safe_title(const char* title) {
  std::string token;
  for (const char* p = title; p && *p; ++p) {
    const char c = *p;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) token += c;
  }
  return token.empty() ? "unknown" : token;
}

void write_exit_dumps(const char* title, const gba::GbaBus& bus) {
  const std::string token = file_safe_title(title);
  const auto env_or = [](const char* name, const std::string& fallback) {
    const char* v = env_text(name);
    return std::string(v ? v : fallback.c_str());
  };
  const std::string proposal = env_or("TESSARINE_MISS_FRAG", "vantor_master_misses_" + token + ".toml.frag");
  if (!report_path_is_off(proposal.c_str())) write_miss_proposal(proposal.c_str());
  const std::string coverage = env_or("TESSARINE_COVERAGE_JSON", "vantor_coverage_" + token + ".json");
  if (!report_path_is_off(coverage.c_str())) write_coverage_file(coverage.c_str());

  if (const char* path = env_text("TESSARINE_FP_SAVE"); !report_path_is_off(path)) {
    std::printf("fp_ring_saved path=\"%s\" records=%u\n", path, write_insn_fp_file(path));
  }
  if (const char* path = env_text("TESSARINE_IRQ_LOG"); !report_path_is_off(path)) {
    std::printf("irq_log_saved path=\"%s\" records=%u\n", path, write_irq_log_csv(path));
  }
  if (const char* path = env_text("TESSARINE_SWI_LOG"); !report_path_is_off(path)) {
    std::printf("swi_log_saved path=\"%s\" records=%u\n", path, write_swi_log_csv(path));
  }
  if (const char* path = env_text("TESSARINE_IWRAM_DUMP"); !report_path_is_off(path)) {
    if (write_raw_dump(path, bus.iwram, gba::kIwramSize)) {
      std::printf("iwram_dump_saved path=\"%s\" bytes=32768\n", path);
    } else {
      std::fprintf(stderr, "[tessarine:runtime] could not write IWRAM dump \"%s\"\n", path);
    }
  }
  if (const char* path = env_text("TESSARINE_VRAM_DUMP"); !report_path_is_off(path)) {
    if (write_raw_dump(path, bus.vram, gba::kVramSize))
      std::printf("vram_dump_saved path=\"%s\" bytes=98304\n", path);
  }
  if (const char* path = env_text("TESSARINE_PAL_DUMP"); !report_path_is_off(path)) {
    if (write_raw_dump(path, bus.palette, gba::kPaletteSize))
      std::printf("pal_dump_saved path=\"%s\" bytes=1024\n", path);
  }
  if (const char* path = env_text("TESSARINE_EWRAM_DUMP"); !report_path_is_off(path)) {
    if (write_raw_dump(path, bus.ewram, gba::kEwramSize)) {
      std::printf("ewram_dump_saved path=\"%s\" bytes=262144\n", path);
    }
  }
  std::fflush(stdout);
}

void phase_stats_report() {
  const unsigned long long ns = g_scanline_prof_ns;
  const unsigned long long calls = g_scanline_prof_lines;
  std::fprintf(stderr, "[phase] render_scanline: %llu ns over %llu calls (avg %.1f ns/call)\n", ns, calls,
               calls ? static_cast<double>(ns) / static_cast<double>(calls) : 0.0);
}

}  // namespace tessarine
