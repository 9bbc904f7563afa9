// The two reports made from the miss log: the coverage report and the miss proposal.
//
// The coverage report is one JSON object; the miss proposal a TOML fragment of [[extra_func]] entries that
// the ahead-of-time translator accepts, for a person to review and merge.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "heal/miss_log.h"

namespace tessarine {

struct MissRun {
  uint64_t first = 0;
  uint64_t end = 0;  // exclusive
  bool candidate = false;
};

inline constexpr uint32_t kJumpTableGap = 0x80;
inline constexpr uint64_t kJumpTableMinRun = 3;

// The address-ordered list cut into runs of the same mode whose neighbours lie at most `gap` apart; a run
// of at least `min_run` misses is a jump-table candidate.
std::vector<MissRun> find_jump_table_runs(const std::vector<MissEntry>& list, uint32_t gap, uint64_t min_run);

std::string write_coverage_json();
bool write_coverage_file(const char* path);
void write_miss_proposal(const char* path);

// JSON string contents: quotes, backslashes and control characters escaped.
std::string json_escape(const std::string& text);
// One line of a TOML comment: bytes outside printable ASCII become '?'.
std::string comment_safe_text(const std::string& text);

}  // namespace tessarine
