/*
 * Keeps guest register writes in a ring indexed by a running total, so a record's sequence number
 * stays fixed and its slot follows from the low bits. A push allocates the ring when it is first
 * needed, stores the record and then advances the total. Readers limit their range to what the
 * ring still holds, and push, count, first and copy share one mutex.
 */
#include "gba/mmio_trace.h"

#include <cstdlib>
#include <mutex>

#include "runtime/clock.h"
#include "runtime/cpu_state.h"
#include "runtime/env.h"

MmioTraceRecord* g_mmio_trace_ring = nullptr;
uint64_t g_mmio_trace_total = 0;
bool g_io_in_word_write = false;

namespace {

constexpr uint64_t kSlotMask = kMmioTraceCapacity - 1;

// Pushes come from the emulation thread; the debug server copies from its own thread.
std::mutex s_ring_lock;

// Callers hold s_ring_lock. With 262,150 records written, the oldest one kept is sequence 6.
uint64_t oldest_kept() {
  return g_mmio_trace_total > kMmioTraceCapacity ? g_mmio_trace_total - kMmioTraceCapacity : 0;
}

}  // namespace

// Just the first character of cap is tested, so "0" and "01" both leave it off, while a dump value
// of "0" turns the trace on.
bool mmio_trace_switch(const char* cap, const char* dump) {
  if (cap && cap[0] != '\0' && cap[0] != '0') return true;
  return dump && dump[0] != '\0';
}

bool mmio_trace_enabled() {
  // Evaluated once per process, so a later change of the environment has no effect.
  static const bool enabled = mmio_trace_switch(tessarine::env_text("TESSARINE_MMIO_CAP"),
                                                tessarine::env_text("TESSARINE_MMIO_DUMP"));
  return enabled;
}

void mmio_trace_push(uint32_t address, uint32_t value, uint32_t width) {
  if (!mmio_trace_enabled()) return;
  std::lock_guard<std::mutex> hold(s_ring_lock);
  if (!g_mmio_trace_ring) {
    // A failed allocation loses this record only; the next write tries again.
    g_mmio_trace_ring =
        static_cast<MmioTraceRecord*>(std::calloc(kMmioTraceCapacity, sizeof(MmioTraceRecord)));
    if (!g_mmio_trace_ring) return;
  }
  g_mmio_trace_ring[g_mmio_trace_total & kSlotMask] =
      MmioTraceRecord{g_runtime_cycles, address, value, width, runtime_pc()};
  ++g_mmio_trace_total;
}

uint64_t mmio_trace_count() {
  std::lock_guard<std::mutex> hold(s_ring_lock);
  return g_mmio_trace_total;
}

uint64_t mmio_trace_first() {
  if (!mmio_trace_enabled()) return 0;
  std::lock_guard<std::mutex> hold(s_ring_lock);
  return oldest_kept();
}

uint64_t mmio_trace_copy(uint64_t from, uint64_t max, MmioTraceRecord* out, uint64_t* first) {
  if (first) *first = from;
  if (!mmio_trace_enabled() || max == 0 || !out) return 0;
  std::lock_guard<std::mutex> hold(s_ring_lock);
  if (!g_mmio_trace_ring) return 0;
  if (from < oldest_kept()) from = oldest_kept();
  if (first) *first = from;
  if (from >= g_mmio_trace_total) return 0;
  // from is below the total here, so the subtraction cannot wrap.
  const uint64_t n = max < g_mmio_trace_total - from ? max : g_mmio_trace_total - from;
  for (uint64_t i = 0; i < n; ++i) out[i] = g_mmio_trace_ring[(from + i) & kSlotMask];
  return n;
}
