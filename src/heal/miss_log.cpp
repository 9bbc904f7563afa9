#include "heal/miss_log.h"

#include <unordered_map>

namespace {

std::unordered_map<uint64_t, MissRecord>& miss_table() {
  static std::unordered_map<uint64_t, MissRecord> table;
  return table;
}

uint64_t miss_key(uint32_t pc, bool thumb) { return (static_cast<uint64_t>(pc) << 1) | (thumb ? 1 : 0); }

}  // namespace

MissRecord& miss_record(uint32_t pc, bool thumb) {
  MissRecord& record = miss_table()[miss_key(pc, thumb)];
  record.pc = pc;
  record.thumb = thumb;
  return record;
}

const MissRecord* find_miss_record(uint32_t pc, bool thumb) {
  auto it = miss_table().find(miss_key(pc, thumb));
  return it == miss_table().end() ? nullptr : &it->second;
}

void report_dispatch_miss(uint32_t pc, bool thumb) { miss_record(pc, thumb).count++; }

void reset_miss_log() { miss_table().clear(); }
