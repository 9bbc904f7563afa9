// Every dispatch miss of the run by address, with the run's identity and the bridge's instruction count.
//
// Only the emulation thread adds to the log; the reports read it from any thread (the debug server's
// "misses" command among them), so it keeps a lock of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessarine {

struct MissRecord {
  uint8_t mode = 0;  // of the latest miss: 1 Thumb, 0 ARM
  uint64_t bridged = 0;
  bool top_level_logged = false;
};

struct MissEntry {
  uint32_t pc = 0;
  uint8_t mode = 0;
  uint64_t bridged = 0;
};

// The cartridge the reports speak of.
struct CoverageIdentity {
  std::string program;  // the header's title
  std::string code;     // the game code
  std::string sha1;
};

void report_dispatch_miss(uint32_t pc, uint8_t thumb);
// Empties the log and sets the interpreted-instruction count to 0.
void reset_miss_log();
void set_coverage_identity(const char* program, const char* code, const char* sha1);
CoverageIdentity coverage_identity();
// Sets the top-level-logged flag of pc's record (created when missing); true when it was clear.
bool mark_top_level_logged(uint32_t pc, uint8_t thumb);
// A copy of pc's record when the log holds it with that instruction set.
bool find_miss_record(uint32_t pc, bool thumb, MissRecord* out);
// The log in address order.
std::vector<MissEntry> miss_list();

// Instructions the interpreter bridge ran this run.
void add_interpreted_insns(uint64_t count);
uint64_t interpreted_insns();

}  // namespace tessarine
