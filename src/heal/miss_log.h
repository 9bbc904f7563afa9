// Every dispatch miss, by address and instruction set.
#pragma once

#include <cstdint>

struct MissRecord {
  uint32_t pc = 0;
  bool thumb = false;
  uint64_t count = 0;
  bool top_level_logged = false;
};

void report_dispatch_miss(uint32_t pc, bool thumb);
// The record of (pc, thumb), created when missing.
MissRecord& miss_record(uint32_t pc, bool thumb);
const MissRecord* find_miss_record(uint32_t pc, bool thumb);
void reset_miss_log();
