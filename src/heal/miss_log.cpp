/*
 * Counts dispatch misses by address and answers the reports' questions about them.
 * report_dispatch_miss counts each miss but prints and dumps a trace only at an address's first
 * one. The records and the identity are read and changed under one mutex, and readers receive
 * copies; the instruction count is a separate atomic.
 */
#include "heal/miss_log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "runtime/env.h"
#include "runtime/trace.h"

namespace tessarine {
namespace {

// The log of one run. The emulation thread changes it; readers on other threads take the lock.
struct MissLog {
  std::mutex mutex;
  // Keyed by the address with bit 0 cleared, so an address has one record whichever instruction
  // set it was entered in.
  std::map<uint32_t, MissRecord> records;
  CoverageIdentity identity;
  std::atomic<uint64_t> interpreted_insns{0};
  bool summary_printed = false;  // once per process, not per run
};

MissLog& miss_log() {
  // Built at first use, so callers need no set-up order; C++ makes this initialisation
  // thread-safe.
  static MissLog log;
  return log;
}

const char* mode_name(uint8_t mode) { return mode ? "thumb" : "arm"; }

// TESSARINE_TRACE_ON_DISPATCH_MISS: "1" for every address, else the one address it reads as.
void maybe_dump_trace(uint32_t pc) {
  const char* value = env_value("TESSARINE_TRACE_ON_DISPATCH_MISS");
  if (!value || !*value) return;
  // Base 0 lets strtoul read 0x-prefixed hex as well as decimal. The caller has cleared bit 0 of
  // pc, so an odd setting other than "1" matches nothing.
  if (std::strcmp(value, "1") != 0 && std::strtoul(value, nullptr, 0) != pc) return;
  uint64_t depth = env_u64("TESSARINE_TRACE_DUMP_DEPTH", 512);
  if (depth == 0) depth = 512;
  std::fprintf(stderr, "runtime_trace: dispatch-miss trace for pc=0x%08X\n", pc);
  runtime_trace_dump(static_cast<uint32_t>(depth));
}

// Empty when no symbol is known, so the message simply omits it; a long name is cut to fit the
// buffer.
std::string near_text(uint32_t pc) {
  uint32_t offset = 0;
  const char* name = symbolize_pc(pc, &offset);
  if (!name) return {};
  char text[96];
  std::snprintf(text, sizeof text, " <near %s+0x%X>", name, offset);
  return text;
}

}  // namespace

void report_dispatch_miss(uint32_t pc, uint8_t thumb) {
  pc &= ~1u;
  MissLog& log = miss_log();
  {
    std::lock_guard<std::mutex> lock(log.mutex);
    MissRecord& record = log.records[pc];
    record.mode = thumb ? 1 : 0;
    // The old value decides: the first miss sees 0 and goes on, the second sees 1 and returns with
    // the count at 2. A record made by mark_top_level_logged starts at 0, so its first miss is
    // still reported.
    if (record.bridged++ != 0) return;
  }
  const std::string near = near_text(pc);
  if (env_flag_on("TESSARINE_SELFHEAL_VERBOSE")) {
    std::fprintf(stderr,
                 "runtime_arm: SELF-HEAL dispatch miss for pc=0x%08X%s (%s) - no generated function; bridging "
                 "through the interpreter and recording for a TOML proposal (Stage-1 self-healing; NOT fully "
                 "static). %s\n",
                 pc, near.c_str(), mode_name(thumb),
                 pc < 0x4000 ? "Re-run `tessarine_compile --bios bios/gba_bios.bin --config bios/gba_bios.toml` "
                               "after merging the proposal."
                             : "Merge the proposal into game.toml and regenerate.");
  } else if (!log.summary_printed) {
    log.summary_printed = true;
    std::fprintf(stderr,
                 "self_heal: missing static coverage detected; healing in the background and recording a TOML "
                 "proposal. Set TESSARINE_SELFHEAL_VERBOSE=1 for per-PC diagnostics.\n");
  }
  maybe_dump_trace(pc);
}

// Keeps the identity and summary_printed.
void reset_miss_log() {
  MissLog& log = miss_log();
  std::lock_guard<std::mutex> lock(log.mutex);
  log.records.clear();
  log.interpreted_insns = 0;
}

void set_coverage_identity(const char* program, const char* code, const char* sha1) {
  MissLog& log = miss_log();
  std::lock_guard<std::mutex> lock(log.mutex);
  log.identity = {program ? program : "", code ? code : "", sha1 ? sha1 : ""};
}

CoverageIdentity coverage_identity() {
  MissLog& log = miss_log();
  std::lock_guard<std::mutex> lock(log.mutex);
  return log.identity;
}

bool mark_top_level_logged(uint32_t pc, uint8_t thumb) {
  MissLog& log = miss_log();
  std::lock_guard<std::mutex> lock(log.mutex);
  auto inserted = log.records.try_emplace(pc & ~1u);
  MissRecord& record = inserted.first->second;
  // An existing record keeps the mode of its latest miss. A new one has a bridged count of 0 and
  // shows up in miss_list like that.
  if (inserted.second) record.mode = thumb ? 1 : 0;
  if (record.top_level_logged) return false;
  record.top_level_logged = true;
  return true;
}

bool find_miss_record(uint32_t pc, bool thumb, MissRecord* out) {
  MissLog& log = miss_log();
  std::lock_guard<std::mutex> lock(log.mutex);
  auto it = log.records.find(pc & ~1u);
  // Only the latest mode is stored, so after a Thumb miss an ARM lookup of the same address fails.
  if (it == log.records.end() || (it->second.mode != 0) != thumb) return false;
  if (out) *out = it->second;
  return true;
}

std::vector<MissEntry> miss_list() {
  MissLog& log = miss_log();
  std::lock_guard<std::mutex> lock(log.mutex);
  std::vector<MissEntry> list;
  list.reserve(log.records.size());
  for (const auto& [pc, record] : log.records) list.push_back({pc, record.mode, record.bridged});
  return list;
}

void add_interpreted_insns(uint64_t count) {
  // Relaxed is enough, since no other data is published through this count.
  miss_log().interpreted_insns.fetch_add(count, std::memory_order_relaxed);
}

uint64_t interpreted_insns() { return miss_log().interpreted_insns.load(std::memory_order_relaxed); }

}  // namespace tessarine
