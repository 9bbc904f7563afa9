// Readers of the runtime's diagnostic rings: fingerprint counts and cycle stamps for the debug server,
// the GFP1 fingerprint file, the fingerprint CSV of the hang report, and the interrupt and SWI CSVs.
#pragma once

#include <cstdint>
#include <string>

namespace tessarine {

// A report path that asks for nothing: unset, empty, or the null device.
bool report_path_is_off(const char* path);

uint32_t insn_fp_count();
// Cycle stamps (oldest first) of the held fingerprints whose PC equals pc, at most max.
uint32_t insn_fp_cycles_at(uint32_t pc, uint32_t max, uint64_t* out);
void insn_fp_reset();

// "GFP1", record size 80, record count, then the records oldest first. 0 and no file when the ring is
// missing or empty or the file cannot be made.
uint32_t write_insn_fp_file(const char* path);
// The newest min(limit, count) records (all when limit is 0) as CSV.
uint32_t write_insn_fp_csv(const char* path, uint32_t limit);
uint32_t write_irq_log_csv(const char* path);
uint32_t write_swi_log_csv(const char* path);

}  // namespace tessarine
