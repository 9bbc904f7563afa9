// Discovers guest functions in a code image by recursive descent from seed addresses.
//
// The finder decodes ARM and Thumb code, follows direct branches and calls, resolves some indirect
// branches by tracking constant register values, recognises jump tables and decides where each function
// ends. It reads only the image it is given and its options. Run-time translation seeds it with one missed
// address; the ahead-of-time translator seeds it with the cartridge's entries and writes its tables from the
// result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "armv4t/decoded_insn.h"

namespace armv4t {

// A seed, and the form of every target queued during a run.
struct FinderSeed {
  uint32_t address = 0;
  uint8_t mode = 0;  // 1 Thumb, 0 ARM
  std::string name;
  uint32_t source = 0;  // 0: none
  uint8_t strict = 0;   // a conflict discards the function
  uint8_t forced = 0;   // the address must stay an entry
};

struct FoundFunction {
  uint32_t entry = 0;
  uint32_t source = 0;  // where the function's bytes lie (the entry when no alias applies)
  uint8_t mode = 0;     // 1 Thumb, 0 ARM
  std::string name;
  uint32_t end = 0;  // first address after the function
  uint32_t scan_end = 0;
  std::vector<uint32_t> call_targets;    // same instruction set, scan order
  uint8_t indirect = 0;                  // some instruction writes R15 from a register or memory
  std::vector<uint32_t> resume_entries;  // sorted interior entries
  uint8_t absorbed = 0;
};

struct DataRegion {
  uint32_t start = 0;
  uint32_t end = 0;  // exclusive
  std::string name;
};

// Addresses [from, from + length) have their bytes at to + (a - from).
struct AddressAlias {
  uint32_t from = 0;
  uint32_t to = 0;
  uint32_t length = 0;
  std::string name;
};

struct JumpTable {
  uint32_t base = 0;
  uint32_t entry_size = 4;
  uint32_t entry_count = 0;
  uint32_t site = 0;  // the dispatching instruction
  uint8_t mode = 0;
  uint8_t exchange = 0;  // 1: BX dispatch, 0: a plain write of R15
  uint8_t bounded = 0;   // the count came from a bounds check
};

struct FinderConflict {
  uint32_t address = 0;
  uint32_t function_entry = 0;  // 0 for a seed
  std::string function_name;
  std::string reason;  // "branch" or "seed"
  uint32_t region_start = 0;
  uint32_t region_end = 0;
  std::string region_name;
};

// Work counters of one run; informational only.
struct FinderStats {
  size_t arm_functions = 0;
  size_t thumb_functions = 0;
  size_t from_seeds = 0;
  size_t from_prologues = 0;
  size_t from_discovery = 0;  // call targets, other-set targets, table entries, pointers
  size_t tables_emitted = 0;
  size_t tables_rejected = 0;
  size_t tables_overlapping = 0;
  size_t conflicts = 0;
  size_t literal_pointers = 0;
  size_t cap_continuations = 0;  // functions cut at the instruction cap whose rest was queued
  size_t absorbed = 0;
};

// The finder's switches. It reads nothing but these and the image: the caller takes the environment
// switches from runtime/env.h.
struct FinderOptions {
  bool literal_pointers = true;  // follow code pointers loaded from literal pools
  bool all_resumable = false;    // every instruction of a function is also a resume entry
  // Code range [pointer_low, pointer_high) of the pointer-table scan; empty turns the scan off.
  uint32_t pointer_low = 0;
  uint32_t pointer_high = 0;
  bool no_jump_tables = false;     // TESSARINE_NO_JT: no table loads, dispatches or detections
  bool jump_table_report = false;  // TESSARINE_JT_REPORT: one "[jt]" line a table examined, on stderr
};

inline uint64_t finder_key(uint32_t address, uint8_t mode) {
  return uint64_t{address} * 2 + (mode ? 1 : 0);
}

class FunctionFinder {
 public:
  static constexpr size_t kMaxFunctionInsns = 4096;
  static constexpr size_t kWorklistBrake = 2'000'000;
  static constexpr uint32_t kMaxTableEntries = 1024;

  FunctionFinder(const uint8_t* code, size_t size, uint32_t base, const FinderOptions& options = {});

  void finder_add_seed(const FinderSeed& seed);
  // Discovery and post-processing; afterwards found() is sorted by entry, ARM before Thumb.
  void finder_run(size_t limit);

  // Examines a candidate table of `count` entries (0: unknown) at `base` for the dispatch at `site` in a
  // function of `mode`. Returns true when the table was emitted: a data region, a record, and its entries
  // queued as targets of the scan in progress.
  bool finder_detect_jump_table(uint32_t base, uint32_t entry_size, uint32_t site, uint8_t mode,
                                bool exchange, uint32_t count);

  const std::vector<FoundFunction>& found() const { return found_; }
  // Functions that became resume entries of another and were dropped from found().
  const std::vector<FoundFunction>& absorbed() const { return absorbed_; }
  const std::vector<JumpTable>& jump_tables() const { return jump_tables_; }
  const std::vector<FinderConflict>& conflicts() const { return conflicts_; }
  const std::vector<DataRegion>& data_regions() const { return data_regions_; }
  const FinderStats& stats() const { return stats_; }
  // True when the work-list brake cut the discovery short: the found list is then incomplete.
  bool braked() const { return braked_; }

  void add_data_region(const DataRegion& region) {
    given_regions_.push_back(data_regions_.size());
    data_regions_.push_back(region);
  }
  void add_alias(const AddressAlias& alias) { aliases_.push_back(alias); }

 private:
  struct ScanState;
  enum : uint8_t { kOriginSeed, kOriginPrologue, kOriginDiscovery };
  struct WorkItem {
    FinderSeed seed;
    bool privileged = false;
    uint8_t origin = kOriginDiscovery;
  };

  uint32_t map_address(uint32_t address) const;
  bool in_window(uint32_t address, uint32_t width) const;
  uint32_t read32(uint32_t source) const;
  uint16_t read16(uint32_t source) const;
  const DataRegion* region_at(uint32_t address) const;
  bool decode_at(uint32_t source, uint32_t address, uint8_t mode, DecodedInsn& out) const;
  bool looks_like_code(uint32_t address, uint8_t mode, int count) const;
  bool starts_with_push_lr(uint32_t address, uint8_t mode) const;

  void prologue_scan(std::vector<FinderSeed>& out, std::unordered_set<uint64_t>& seen) const;
  bool scan_function(const FinderSeed& item);
  void step_tracking(ScanState& st, const DecodedInsn& insn);
  void track_data_processing(ScanState& st, const DecodedInsn& insn);
  void track_single_transfer(ScanState& st, const DecodedInsn& insn);
  void track_block_transfer(ScanState& st, const DecodedInsn& insn);
  void dispatch_table(ScanState& st, const DecodedInsn& insn, bool exchange);
  void queue_target(uint32_t address, uint8_t mode);
  void add_call_target(uint32_t address);
  void record_conflict(uint32_t address, const DataRegion& region, const char* reason, uint32_t entry,
                       const std::string& name);
  void examine_literal(uint32_t value);
  void examine_pointer_table(uint32_t value);
  void post_process();

  const uint8_t* code_;
  size_t size_;
  uint32_t base_;
  std::vector<FinderSeed> seeds_;
  std::vector<FoundFunction> found_;
  std::vector<FoundFunction> absorbed_;
  std::unordered_map<uint64_t, size_t> scanned_;
  std::vector<DataRegion> data_regions_;
  // Indices into data_regions_: the regions the caller gave, looked at in order, and the jump tables of the
  // run by start. A table never overlaps a region that existed when it was found, so one lookup finds it.
  std::vector<size_t> given_regions_;
  std::map<uint32_t, size_t> table_regions_;
  std::vector<AddressAlias> aliases_;
  std::vector<JumpTable> jump_tables_;
  std::vector<FinderConflict> conflicts_;
  std::unordered_set<uint64_t> forced_;
  std::unordered_set<uint32_t> examined_tables_;
  // Index bounds that hold at a branch target: key -> (register, largest index).
  std::unordered_map<uint64_t, std::pair<uint8_t, uint32_t>> entry_bounds_;

  // The scan in progress.
  FoundFunction* current_ = nullptr;
  std::unordered_set<uint32_t> current_targets_;
  std::vector<FinderSeed> queued_other_;    // other instruction set, or named table entries
  std::vector<FinderSeed> queued_literal_;  // code pointers from literal pools
  std::vector<FinderSeed> queued_pointer_;  // pointer-table entries
  bool scan_strict_ = false;
  bool scan_discard_ = false;

  FinderOptions options_;
  bool braked_ = false;
  FinderStats stats_;
};

// Checks that, per instruction set, no function's [entry, end) holds the entry of another listed function
// (absorbed ones excepted), that every function is non-empty and that its resume entries lie inside it.
// On failure `error` names the first offending pair.
bool finder_check_no_overlap(const std::vector<FoundFunction>& functions, std::string& error);

}  // namespace armv4t
