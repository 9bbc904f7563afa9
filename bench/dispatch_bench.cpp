// Cost of the dispatch-table lookup on a table shaped like the cartridge's (112,695 rows, mostly Thumb).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "runtime/dispatch.h"

namespace {

constexpr uint32_t kRows = 112695;

void routine() {}

// Routines of about eleven instructions, one ARM routine in every 36, laid out from 0x080000C0.
std::vector<DispatchEntry> make_cartridge_like_table() {
  std::vector<DispatchEntry> rows;
  rows.reserve(kRows);
  uint32_t address = 0x080000C0;
  for (uint32_t routine_index = 0; rows.size() < kRows; ++routine_index) {
    const bool thumb = routine_index % 36 != 0;
    const uint32_t step = thumb ? 2 : 4;
    for (uint32_t i = 0; i < 11 && rows.size() < kRows; ++i) {
      rows.push_back({address, static_cast<uint8_t>(thumb), static_cast<uint8_t>(i != 0), 0, routine});
      address += step;
    }
    address = (address + 3) & ~3u;
  }
  return rows;
}

const std::vector<DispatchEntry>& table() {
  static const std::vector<DispatchEntry> rows = make_cartridge_like_table();
  return rows;
}

// Routine entries spread over the whole table: the targets of a game's calls.
std::vector<const DispatchEntry*> spread_entries(uint32_t wanted) {
  std::vector<const DispatchEntry*> out;
  const auto& rows = table();
  for (uint32_t i = 0; out.size() < wanted; i = (i + 7919) % kRows) out.push_back(&rows[i]);
  return out;
}

void BM_LookupCacheHitSameAddress(benchmark::State& state) {
  const auto& rows = table();
  const DispatchEntry& row = rows[kRows / 2];
  for (auto _ : state) {
    benchmark::DoNotOptimize(dispatch_lookup(rows.data(), kRows, row.address, row.thumb));
  }
}
BENCHMARK(BM_LookupCacheHitSameAddress);

// A working set that fits the cache: after the first pass every lookup hits.
void BM_LookupCacheHitWorkingSet(benchmark::State& state) {
  const auto& rows = table();
  std::vector<const DispatchEntry*> targets;
  std::vector<bool> used(DISPATCH_CACHE_SLOTS);
  for (const DispatchEntry* row : spread_entries(4000)) {
    const uint32_t slot = dispatch_cache_slot(row->address, row->thumb);
    if (used[slot]) continue;
    used[slot] = true;
    targets.push_back(row);
  }
  size_t i = 0;
  for (auto _ : state) {
    const DispatchEntry* row = targets[i];
    benchmark::DoNotOptimize(dispatch_lookup(rows.data(), kRows, row->address, row->thumb));
    if (++i == targets.size()) i = 0;
  }
  state.counters["targets"] = static_cast<double>(targets.size());
}
BENCHMARK(BM_LookupCacheHitWorkingSet);

// Two tables with the same rows fight over every slot, so each lookup bisects and refills its slot.
void BM_LookupCacheMissBisect(benchmark::State& state) {
  const auto& rows = table();
  static const std::vector<DispatchEntry> twin = rows;
  const auto targets = spread_entries(4096);
  size_t i = 0;
  for (auto _ : state) {
    const DispatchEntry* row = targets[i];
    benchmark::DoNotOptimize(dispatch_lookup(rows.data(), kRows, row->address, row->thumb));
    benchmark::DoNotOptimize(dispatch_lookup(twin.data(), kRows, row->address, row->thumb));
    if (++i == targets.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_LookupCacheMissBisect);

// Addresses without a row (the other instruction set): bisection and scan, nothing cached.
void BM_LookupAbsent(benchmark::State& state) {
  const auto& rows = table();
  const auto targets = spread_entries(4096);
  size_t i = 0;
  for (auto _ : state) {
    const DispatchEntry* row = targets[i];
    benchmark::DoNotOptimize(dispatch_lookup(rows.data(), kRows, row->address, row->thumb ^ 1u));
    if (++i == targets.size()) i = 0;
  }
}
BENCHMARK(BM_LookupAbsent);

}  // namespace
