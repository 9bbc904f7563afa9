#include <algorithm>
#include <chrono>
#include <cstdio>
#include <unordered_map>
#include <utility>
#include <vector>

#include "debug/diagnostics.h"
#include "gba/ppu.h"
#include "runtime/clock.h"
#include "runtime/cpu_state.h"
#include "runtime/env.h"
#include "runtime/trace.h"

std::atomic<bool> g_sampler_running{false};
std::thread g_sampler_worker;

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr auto kSampleInterval = std::chrono::microseconds(250);
constexpr int64_t kNoLiveReportSeconds = 86400;
constexpr size_t kReportedEntries = 30;

// Private to the sampler thread until it has been joined.
std::unordered_map<uint32_t, uint64_t> s_histogram;

// The emulation thread writes R15 without a lock; a torn or stale value only misplaces one sample, so this
// one read is left out of ThreadSanitizer's reports.
__attribute__((noinline, no_sanitize("thread"))) uint32_t sample_pc() {
  return *static_cast<volatile const uint32_t*>(&g_cpu.R[15]);
}

// Sleeps are taken in whole milliseconds until the moment has passed.
void sleep_until(SteadyClock::time_point moment) {
  while (SteadyClock::now() < moment) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(moment - SteadyClock::now());
    std::this_thread::sleep_for(std::max(left, std::chrono::milliseconds(1)));
  }
}

}  // namespace

int sampler_thread() {
  const int64_t live_seconds = tessarine::env_i64("TESSARINE_SAMPLE_LIVE_SECONDS", 0);
  const bool live = live_seconds > 0;
  const auto interval = std::chrono::seconds(live ? live_seconds : kNoLiveReportSeconds);
  auto next_live = SteadyClock::now() + interval;
  while (g_sampler_running.load(std::memory_order_relaxed)) {
    const auto now = SteadyClock::now();
    ++s_histogram[sample_pc()];
    if (live && now >= next_live) {
      sampler_report("live");
      next_live += interval;
    }
    sleep_until(now + kSampleInterval);
  }
  return 0;
}

void sampler_report(const char* reason) {
  std::vector<std::pair<uint32_t, uint64_t>> entries(s_histogram.begin(), s_histogram.end());
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  uint64_t total = 0;
  for (const auto& e : entries) total += e.second;
  if (total == 0) return;

  std::fprintf(stderr, "[sample] %s samples=%llu current_pc=0x%08X cpsr=0x%08X cycles=%llu",
               reason ? reason : "dump", static_cast<unsigned long long>(total), g_cpu.R[15], g_cpu.cpsr,
               static_cast<unsigned long long>(g_runtime_cycles));
  if (const gba::GbaPpu* ppu = runtime_ppu()) {
    std::fprintf(stderr, " ppu_frame=%llu vcount=%u", static_cast<unsigned long long>(ppu->frame_counter),
                 ppu->line);
  }
  std::fputc('\n', stderr);
  for (size_t i = 0; i < entries.size() && i < kReportedEntries; ++i) {
    const auto [pc, count] = entries[i];
    uint32_t offset = 0;
    char symbol[160] = "";
    if (const char* name = symbolize_pc(pc, &offset))
      std::snprintf(symbol, sizeof symbol, " <%s+0x%X>", name, offset);
    std::fprintf(stderr, "  0x%08X%s  %5.2f%%  (%llu)\n", pc, symbol,
                 100.0 * static_cast<double>(count) / static_cast<double>(total),
                 static_cast<unsigned long long>(count));
  }
  std::fflush(stderr);
}

void sampler_stop() {
  g_sampler_running.store(false);
  if (g_sampler_worker.joinable()) g_sampler_worker.join();
  sampler_report("exit");
}
