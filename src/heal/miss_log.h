// Every dispatch miss by address, and the two reports made from them: the coverage report (JSON) and the
// miss proposal (a TOML fragment of [[extra_func]] entries that the ahead-of-time translator accepts).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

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

struct MissRun {
  uint64_t first = 0;
  uint64_t end = 0;  // exclusive
  bool candidate = false;
};

inline constexpr uint32_t kJumpTableGap = 0x80;
inline constexpr uint64_t kJumpTableMinRun = 3;

// Guards the miss log and the heal registry: the emulation thread changes them, the debug server reads.
std::mutex& heal_state_mutex();

void report_dispatch_miss(uint32_t pc, uint8_t thumb);
void reset_miss_log();
void set_coverage_identity(const char* program, const char* code, const char* sha1);
// Sets the top-level-logged flag of pc's record (created when missing); true when it was clear.
bool mark_top_level_logged(uint32_t pc, uint8_t thumb);
// A copy of pc's record when the log holds it with that instruction set.
bool find_miss_record(uint32_t pc, bool thumb, MissRecord* out);
// The log in address order.
std::vector<MissEntry> miss_list();

std::vector<MissRun> find_jump_table_runs(const std::vector<MissEntry>& list, uint32_t gap, uint64_t min_run);

std::string write_coverage_json();
bool write_coverage_file(const char* path);
void write_miss_proposal(const char* path);

// JSON string contents: quotes, backslashes and control characters escaped.
std::string json_escape(const std::string& text);
// One line of a TOML comment: bytes outside printable ASCII become '?'.
std::string comment_safe_text(const std::string& text);
