// The function finder's discovery: reading the image, queueing targets, jump-table detection, the scan of one
// function and the run with its post-processing. The register-value tracking is in
// function_finder_tracking.cpp.
#include "armv4t/function_finder.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <map>

#include "armv4t/decoder.h"
#include "armv4t/function_finder_internal.h"

namespace armv4t {

namespace {

// Discovers functions by decoding outward from seeds and from pushes found in aliased ranges.
// finder_run pops items from a stack; scan_function walks one function straight ahead and leaves
// its targets in call_targets and the queued_ lists, which finder_run must turn into new items
// before the next scan clears them. Accepted jump tables join data_regions_, so later scans stop
// at them. When the work ends, post_process sorts the functions, trims or absorbs overlapping ones
// and rebuilds the scanned_ index. Seeds have to be added before the run, which reads them at its
// start.
constexpr int kPlausibleInsns = 6;
constexpr uint16_t kListR14 = 1u << 14;

// Matches a store-multiple on r13 that decrements before and writes back, the usual push. An empty
// register list does not count.
bool is_push(const DecodedInsn& insn) {
  return insn.kind == kOpStm && insn.block.rn == 13 && insn.block.pre_index && !insn.block.up &&
         insn.block.writeback && insn.block.reg_list != 0;
}

std::string default_name(uint32_t entry, uint8_t mode) {
  char text[32];
  std::snprintf(text, sizeof text, "%s_%08X", mode ? "tfunc" : "afunc", entry);
  return text;
}

}  // namespace

// The image bytes are referenced, not copied, so they must outlive the finder. The first byte of
// `code` sits at address `base`.
FunctionFinder::FunctionFinder(const uint8_t* code, size_t size, uint32_t base, const FinderOptions& options)
    : code_(code), size_(size), base_(base), options_(options) {}

void FunctionFinder::finder_add_seed(const FinderSeed& seed) {
  seeds_.push_back(seed);
  // Bit 0 is cleared so that a Thumb address given with its state bit yields the same key as the
  // function's entry.
  if (seed.forced) forced_.insert(finder_key(seed.address & ~1u, seed.mode));
}

// ---------------------------------------------------------------------------------------------------
// Reading the image

uint32_t FunctionFinder::map_address(uint32_t address) const {
  // The unsigned subtraction wraps for an address below alias.from to a huge value, so one
  // comparison checks both ends. The first matching alias wins, and an address in none maps to
  // itself.
  for (const AddressAlias& alias : aliases_) {
    if (address - alias.from < alias.length) return alias.to + (address - alias.from);
  }
  return address;
}

bool FunctionFinder::in_window(uint32_t address, uint32_t width) const {
  // The sum is done in 64 bits because an offset near 2^32 plus the width would wrap to a small
  // number and pass.
  return address >= base_ && uint64_t{address - base_} + width <= size_;
}

// Takes a source address, already mapped, that the caller has checked with in_window. Assembling
// single bytes gives little-endian order on any host and needs no alignment.
uint32_t FunctionFinder::read32(uint32_t source) const {
  const uint8_t* p = code_ + (source - base_);
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

uint16_t FunctionFinder::read16(uint32_t source) const {
  const uint8_t* p = code_ + (source - base_);
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// The earliest listed region holding the address, as a scan of data_regions_ in order finds it.
const DataRegion* FunctionFinder::region_at(uint32_t address) const {
  size_t first = SIZE_MAX;
  // Stopping at the first hit yields the lowest index as long as given_regions_ holds its indexes
  // in ascending order.
  for (size_t i : given_regions_) {
    if (address >= data_regions_[i].start && address < data_regions_[i].end) {
      first = i;
      break;
    }
  }
  // table_regions_ maps a table's start to its index in data_regions_. Stepping back from
  // upper_bound gives the last table starting at or below the address, the one candidate tested
  // against its end.
  if (auto it = table_regions_.upper_bound(address); it != table_regions_.begin()) {
    --it;
    if (address < data_regions_[it->second].end) first = std::min(first, it->second);
  }
  return first == SIZE_MAX ? nullptr : &data_regions_[first];
}

// Bytes come from `source` but are decoded as if they stood at `address`, so PC-relative targets
// are right for code stored in one place and run in another.
bool FunctionFinder::decode_at(uint32_t source, uint32_t address, uint8_t mode, DecodedInsn& out) const {
  if (!in_window(source, mode ? 2 : 4)) return false;
  if (mode) {
    decode_thumb(read16(source), address, out);
  } else {
    decode_arm(read32(source), address, out);
  }
  return true;
}

// Tests `count` consecutive instructions from an aligned address. One undefined encoding or one
// address inside a data region rejects the candidate.
bool FunctionFinder::looks_like_code(uint32_t address, uint8_t mode, int count) const {
  const uint32_t width = mode ? 2 : 4;
  if (address & (width - 1)) return false;
  DecodedInsn insn;
  for (int i = 0; i < count; ++i) {
    const uint32_t a = address + width * static_cast<uint32_t>(i);
    if (!decode_at(map_address(a), a, mode, insn)) return i >= 1;  // the window ended after some code
    if (region_at(a) || insn.undefined) return false;
  }
  return true;
}

// Looks at two instructions, so a function that does one thing before its push, such as copying
// r13 to r12, still matches.
bool FunctionFinder::starts_with_push_lr(uint32_t address, uint8_t mode) const {
  const uint32_t width = mode ? 2 : 4;
  DecodedInsn insn;
  for (uint32_t i = 0; i < 2; ++i) {
    const uint32_t a = address + width * i;
    if (!decode_at(map_address(a), a, mode, insn)) return false;
    if (is_push(insn) && (insn.block.reg_list & kListR14)) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------------
// Targets and conflicts

void FunctionFinder::record_conflict(uint32_t address, const DataRegion& region, const char* reason,
                                     uint32_t entry, const std::string& name) {
  conflicts_.push_back({address, entry, name, reason, region.start, region.end, region.name});
  stats_.conflicts++;
  // A strict scan starts from a guess, so running into data suggests the guess was wrong, and the
  // whole function is dropped when the scan ends. Conflicts recorded outside a scan discard
  // nothing.
  if (current_ && scan_strict_) scan_discard_ = true;
}

void FunctionFinder::add_call_target(uint32_t address) {
  // The set removes duplicates while the vector keeps the order of discovery. Valid only while
  // current_ points at the function being scanned.
  if (current_targets_.insert(address).second) current_->call_targets.push_back(address);
}

void FunctionFinder::queue_target(uint32_t address, uint8_t mode) {
  address &= ~1u;
  if (address == 0) return;
  // A target outside the image is dropped silently, whereas one inside a data region is recorded
  // as a conflict.
  if (!in_window(map_address(address), mode ? 2 : 4)) return;
  if (const DataRegion* region = region_at(address)) {
    record_conflict(address, *region, "branch", current_ ? current_->entry : 0,
                    current_ ? current_->name : std::string());
    return;
  }
  // Targets in the caller's own instruction set go to call_targets, where finder_run gives them
  // the caller's displacement. The others are queued with source 0 and so are located through
  // map_address.
  if (current_ && mode == current_->mode) {
    add_call_target(address);
  } else {
    queued_other_.push_back({address, mode, std::string(), 0, static_cast<uint8_t>(scan_strict_), 0});
  }
}

void FunctionFinder::examine_literal(uint32_t value) {
  if (!options_.literal_pointers) return;
  uint8_t mode;
  uint32_t address;
  // Bit 0 marks a Thumb pointer, so 0x08000101 is tried as Thumb code at 0x08000100. Even values
  // must be multiples of 4 to be tried as ARM.
  if (value & 1) {
    mode = 1;
    address = value - 1;
  } else if ((value & 3) == 0) {
    mode = 0;
    address = value;
  } else {
    return;
  }
  if (!looks_like_code(address, mode, kPlausibleInsns)) return;
  // An aligned word is as likely a data address as code; an ARM function start pushes the link register.
  if (mode == 0 && !starts_with_push_lr(address, 0)) return;
  // Queued as strict, since the word may be plain data that happens to decode.
  queued_literal_.push_back({address, mode, std::string(), 0, 1, 0});
  stats_.literal_pointers++;
}

void FunctionFinder::examine_pointer_table(uint32_t value) {
  // An empty pointer range turns this check off.
  if (options_.pointer_low >= options_.pointer_high || (value & 3) || !in_window(map_address(value), 4))
    return;
  std::vector<FinderSeed> starts;
  size_t words = 0;
  for (uint32_t i = 0; i < kMaxTableEntries; ++i) {
    const uint32_t source = map_address(value + 4 * i);
    if (!in_window(source, 4)) break;
    const uint32_t word = read32(source);
    // Low bits 10 fit neither a Thumb pointer nor an aligned ARM one, so the table is taken to end
    // here.
    if (!(word & 1) && (word & 3)) break;
    if (word < options_.pointer_low || word >= options_.pointer_high) break;
    ++words;
    const uint8_t mode = word & 1;
    const uint32_t address = word & ~1u;
    if (looks_like_code(address, mode, kPlausibleInsns) && starts_with_push_lr(address, mode)) {
      starts.push_back({address, mode, std::string(), 0, 1, 0});
    }
  }
  // Needs at least two function starts making up at least half of the words read: with 5 words, 3
  // starts pass (6 >= 5) and 2 fail (4 < 5).
  if (starts.size() < 2 || starts.size() * 2 < words) return;
  queued_pointer_.insert(queued_pointer_.end(), starts.begin(), starts.end());
}

// ---------------------------------------------------------------------------------------------------
// Jump tables

bool FunctionFinder::finder_detect_jump_table(uint32_t base, uint32_t entry_size, uint32_t site, uint8_t mode,
                                              bool exchange, uint32_t count) {
  if (entry_size != 4) return false;
  // Each base is judged once. A later call for the same base returns false whatever the first one
  // decided.
  if (!examined_tables_.insert(base).second) return false;

  // A count of 0 means that no bound is known. The table is then read until a slot fails a check
  // or the cap is reached.
  const uint32_t limit = count ? std::min(count, kMaxTableEntries) : kMaxTableEntries;
  std::vector<std::pair<uint32_t, uint8_t>> entries;
  bool first_in_data = false;
  for (uint32_t i = 0; i < limit; ++i) {
    const uint32_t slot = base + 4 * i;
    const uint32_t source = map_address(slot);
    if (!in_window(source, 4)) break;
    if (region_at(slot)) {
      first_in_data = i == 0;
      break;
    }
    const uint32_t word = read32(source);
    // With an exchanging jump, bit 0 of each entry picks its instruction set; otherwise the
    // targets stay in the jumping code's mode.
    const uint8_t entry_mode = exchange ? static_cast<uint8_t>(word & 1) : mode;
    const uint32_t target = exchange ? word & ~1u : code_address(word, mode);
    if (target == 0) break;
    // A known bound already vouches for the entry, so one decodable instruction is enough. Without
    // it, six are required, since this test is what finds the table's end.
    if (!looks_like_code(target, entry_mode, count ? 1 : kPlausibleInsns)) break;
    entries.emplace_back(target, entry_mode);
  }

  // With a bound the table is all or nothing: 3 good entries out of 5 are rejected. Without one, 2
  // good entries suffice.
  const bool emit = count ? entries.size() == count : entries.size() >= 2;
  const char* decision = emit ? "EMIT" : first_in_data ? "overlap" : "reject";
  if (options_.jump_table_report) {
    std::fprintf(stderr, "[jt] base=0x%08X site=0x%08X %-6s bound=%-4s want=%u got=%zu -> %s\n", base, site,
                 exchange ? "BX" : "MOVpc", count ? "yes" : "no", count, entries.size(), decision);
  }
  if (!emit) {
    (first_in_data ? stats_.tables_overlapping : stats_.tables_rejected)++;
    return false;
  }

  const uint32_t entry_count = static_cast<uint32_t>(entries.size());
  // The index must be taken before the push_back below, as it is the position the new region is
  // about to get.
  table_regions_[base] = data_regions_.size();
  data_regions_.push_back({base, base + 4 * entry_count, "auto jump_table"});
  for (uint32_t i = 0; i < entry_count; ++i) {
    char name[40];
    std::snprintf(name, sizeof name, "autojt_%08X_%02u", base, i);
    // Entries are queued as not strict, so a later conflict with data ends their function but does
    // not discard it.
    queued_other_.push_back({entries[i].first, entries[i].second, name, 0, 0, 0});
  }
  jump_tables_.push_back(
      {base, 4, entry_count, site, mode, static_cast<uint8_t>(exchange), static_cast<uint8_t>(count != 0)});
  stats_.tables_emitted++;
  return true;
}

void FunctionFinder::dispatch_table(ScanState& st, const DecodedInsn& insn, bool exchange) {
  finder_detect_jump_table(st.pending_base, 4, insn.address, st.mode, exchange, st.pending_count);
  // The pending register is used up whether or not the table was accepted, so the same load is not
  // tried again at a later jump.
  st.pending = -1;
}

// ---------------------------------------------------------------------------------------------------

// ---------------------------------------------------------------------------------------------------
// One function

bool FunctionFinder::scan_function(const FinderSeed& item) {
  const uint8_t mode = item.mode ? 1 : 0;
  const uint32_t width = mode ? 2 : 4;
  const uint32_t entry = item.address & ~1u;
  uint32_t source;
  // An explicit source overrides the alias mapping, which lets a caller's displacement carry over
  // to its callees.
  if (item.source) {
    if (!in_window(item.source, width)) return false;
    source = item.source;
  } else {
    source = map_address(entry);
    if (!in_window(source, width)) return false;
  }
  const uint64_t key = finder_key(entry, mode);
  if (scanned_.count(key)) return false;
  // The function will take this position in found_ if it is kept. The entry is erased again below
  // when the scan is discarded, or it would name another function.
  scanned_[key] = found_.size();

  // The state of the previous scan is cleared here, so its queues have to be consumed before this
  // point.
  scan_strict_ = item.strict != 0;
  scan_discard_ = false;
  queued_other_.clear();
  queued_literal_.clear();
  queued_pointer_.clear();
  current_targets_.clear();

  FoundFunction fn;
  fn.entry = entry;
  fn.source = source;
  fn.mode = mode;
  fn.name = item.name.empty() ? default_name(entry, mode) : item.name;
  fn.end = entry;
  // While this pointer is set, targets and conflicts are credited to this function. It refers to a
  // local, so it must be reset before the function is moved into found_.
  current_ = &fn;

  ScanState st;
  st.entry = entry;
  // Adding this to an address gives the place of its bytes. The arithmetic wraps, so a source
  // below the entry works too.
  st.displacement = source - entry;
  st.mode = mode;
  // At entry r0 to r14 each hold their own unknown incoming value, recorded as their origin; r15
  // is left out.
  for (uint8_t r = 0; r < 15; ++r) {
    st.reg[r].tracked = true;
    st.reg[r].origin = r;
  }
  // An earlier scan may have left a range check whose taken branch leads here, so the index
  // register starts out bounded.
  if (auto it = entry_bounds_.find(key); it != entry_bounds_.end()) {
    st.reg[it->second.first].bounded = true;
    st.reg[it->second.first].bound = it->second.second;
  }

  uint32_t pc = entry;
  size_t count = 0;
  bool ended = false;
  DecodedInsn insn;
  DecodedInsn low;
  while (count < kMaxFunctionInsns) {
    if (!decode_at(pc + st.displacement, pc, mode, insn)) {
      ended = true;
      break;
    }
    // Reaching data ends the function just before it. If the entry itself lies in data, the
    // function stays empty and is rejected below.
    if (const DataRegion* region = region_at(pc)) {
      record_conflict(pc, *region, "branch", entry, fn.name);
      ended = true;
      break;
    }
    if (insn.undefined) {
      ended = true;
      break;
    }
    ++count;
    st.pc = pc;
    // A compare counts just for the instruction right after it, so a branch further on does not
    // pick up a stale bound.
    st.prev_cmp = st.cmp;
    st.cmp.seen = false;
    uint32_t next = pc + width;
    bool ends = false;

    if (insn.kind == kOpBlHi) {
      // The two halves of a Thumb BL are one call; a pair is never split by the cap.
      if (!region_at(next) && decode_at(next + st.displacement, next, mode, low) && low.kind == kOpBlLo) {
        ++count;
        // The prefix carries the partial address and the suffix its doubled offset: 0x08000104 +
        // 0x20 gives 0x08000124.
        const uint32_t target = (insn.branch_target + low.swi_comment) & ~1u;
        if (target > 1) {
          queue_target(target, mode);
          DecodedInsn callee;
          // A call to a stub that begins with BX on the register holding the loaded table entry is
          // a table jump in disguise. The check reads the register state as it stands at the call,
          // so it precedes the kill.
          if (st.pending >= 0 && !options_.no_jump_tables &&
              decode_at(map_address(target), target, mode, callee) && callee.kind == kOpBx &&
              callee.rm == st.pending) {
            dispatch_table(st, insn, true);
          }
        }
        st.kill_caller_saved();
        next = pc + 4;
        // The return address is queued as an entry of its own. Later, post_process either cuts
        // this function there or, when forced entries exist, may fold it in as a resume entry.
        queue_target(next, mode);
      } else {
        // A prefix without its suffix still writes r14, so what was known about that register no
        // longer holds.
        st.kill(14);
      }
    } else if ((insn.kind == kOpB || insn.kind == kOpBl) && insn.branch_target != 0) {
      queue_target(insn.branch_target, mode);
      if (insn.kind == kOpB && st.prev_cmp.seen) {
        const uint32_t n = st.prev_cmp.imm;
        // For the carry conditions the largest index is n - 1, so a compare with 0 is skipped, as
        // it would wrap to 0xFFFFFFFF. After a compare with 5, BHI leaves at most 5 on the
        // fall-through path and BCS at most 4.
        const bool has = insn.cond == kCondHi || insn.cond == kCondLs || n > 0;
        const uint32_t bound = (insn.cond == kCondHi || insn.cond == kCondLs) ? n : n - 1;
        if (has && (insn.cond == kCondHi || insn.cond == kCondCs)) {
          // The fall-through path has the index in range.
          st.reg[st.prev_cmp.reg].bounded = true;
          st.reg[st.prev_cmp.reg].bound = bound;
        } else if (has && (insn.cond == kCondLs || insn.cond == kCondCc)) {
          // Here the taken path has the index in range, so the bound is stored for the scan that
          // starts at the target.
          entry_bounds_[finder_key(insn.branch_target & ~1u, mode)] = {st.prev_cmp.reg, bound};
        }
      }
      if (insn.kind == kOpBl) {
        DecodedInsn callee;
        const uint32_t target = insn.branch_target;
        if (st.pending >= 0 && !options_.no_jump_tables &&
            decode_at(map_address(target), target, mode, callee) && callee.kind == kOpBx &&
            callee.rm == st.pending) {
          dispatch_table(st, insn, true);
        }
        st.kill_caller_saved();
      }
      // A conditional branch or a call goes on to the next instruction; a plain B ends the
      // function.
      ends = insn.kind == kOpB && insn.cond == kCondAl;
    } else {
      if (insn.kind == kOpSwi) queue_target(next, mode);
      step_tracking(st, insn);
      if (insn.is_indirect) fn.indirect = 1;
      if (insn.is_return || insn.is_indirect) {
        // After a conditional return or indirect jump the code that follows is still reachable. It
        // becomes a separate entry and this function stops here.
        if (insn.cond != kCondAl) queue_target(next, mode);
        ends = true;
      }
    }
    fn.end = next;
    pc = next;
    if (ends) {
      ended = true;
      break;
    }
  }
  if (!ended) {
    // Cut at the cap: the rest of the code is a function of its own.
    queue_target(pc, mode);
    // The continuation has to be queued while current_ is still set, or it would not join this
    // function's call targets.
    stats_.cap_continuations++;
  }
  current_ = nullptr;

  if (scan_discard_ || fn.end == fn.entry) {
    scanned_.erase(key);
    queued_other_.clear();
    queued_literal_.clear();
    queued_pointer_.clear();
    return false;
  }
  // Keeps the end as scanned, because post_process may lower `end` afterwards.
  fn.scan_end = fn.end;
  found_.push_back(std::move(fn));
  return true;
}

// ---------------------------------------------------------------------------------------------------
// The run

void FunctionFinder::prologue_scan(std::vector<FinderSeed>& out, std::unordered_set<uint64_t>& seen) const {
  for (const AddressAlias& alias : aliases_) {
    bool arm = false;
    bool thumb = false;
    for (const FinderSeed& seed : seeds_) {
      // A mode is searched in an alias when at least one seed of that mode lies inside it, which
      // avoids decoding the range in an instruction set nothing points to.
      if (seed.address - alias.from < alias.length) (seed.mode ? thumb : arm) = true;
    }
    for (uint8_t mode = 0; mode < 2; ++mode) {
      if (!(mode ? thumb : arm)) continue;
      const uint32_t width = mode ? 2 : 4;
      // Rounds up to the first aligned address: for ARM, 0x03000002 becomes 0x03000004.
      const uint32_t first = (alias.from + width - 1) & ~(width - 1);
      DecodedInsn insn;
      for (uint32_t a = first; a - alias.from + width <= alias.length; a += width) {
        const uint32_t source = alias.to + (a - alias.from);
        if (!decode_at(source, a, mode, insn) || region_at(a) || !is_push(insn)) continue;
        uint32_t candidate = a;
        // When the instruction before the push copies r13 to r12, it belongs to the prologue, so
        // the entry moves back by 4.
        if (mode == 0 && a - alias.from >= 4 && read32(source - 4) == 0xE1A0C00Du)
          candidate = a - 4;  // MOV R12, R13
        if (!looks_like_code(candidate, mode, kPlausibleInsns)) continue;
        // The set starts with the keys of all seeds, so a seeded function is not listed a second
        // time as a prologue.
        if (!seen.insert(finder_key(candidate, mode)).second) continue;
        out.push_back({candidate, mode, std::string(), alias.to + (candidate - alias.from), 1, 0});
      }
    }
  }
}

void FunctionFinder::finder_run(size_t limit) {
  braked_ = false;

  std::unordered_set<uint64_t> seed_keys;
  std::unordered_map<uint64_t, FinderSeed> seed_by_key;
  for (const FinderSeed& seed : seeds_) {
    const uint64_t key = finder_key(seed.address & ~1u, seed.mode);
    seed_keys.insert(key);
    // Seeds with the same key are merged: the first non-empty name and the first nonzero source
    // win, even if they come from different seeds.
    FinderSeed& merged = seed_by_key.try_emplace(key, seed).first->second;
    if (merged.name.empty()) merged.name = seed.name;
    if (!merged.source) merged.source = seed.source;
  }
  std::unordered_set<uint64_t> prologue_seen = seed_keys;
  std::vector<FinderSeed> prologue;
  prologue_scan(prologue, prologue_seen);

  // Seeds lying in data are reported here but still listed. Their scan then stops at the entry and
  // yields no function.
  for (const FinderSeed& seed : seeds_) {
    if (const DataRegion* region = region_at(seed.address & ~1u))
      record_conflict(seed.address, *region, "seed", 0, "");
  }
  for (const FinderSeed& seed : prologue) {
    if (const DataRegion* region = region_at(seed.address))
      record_conflict(seed.address, *region, "seed", 0, "");
  }

  // The work list is kept as a stack of pending items: pushing a batch in reverse puts it directly after
  // the current position, so discovery is depth-first. Processed items are only counted.
  std::vector<WorkItem> pending;
  std::unordered_set<uint64_t> listed;
  size_t processed = 0;
  size_t privileged_pending = 0;
  auto push_batch = [&](std::vector<WorkItem>& batch) {
    std::vector<WorkItem> fresh;
    for (WorkItem& item : batch) {
      // Each key is listed once per run, so the first finder of an address decides its source,
      // strictness and privilege.
      if (listed.insert(finder_key(item.seed.address & ~1u, item.seed.mode)).second)
        fresh.push_back(std::move(item));
    }
    for (auto it = fresh.rbegin(); it != fresh.rend(); ++it) {
      if (it->privileged) privileged_pending++;
      pending.push_back(std::move(*it));
    }
  };
  {
    std::vector<WorkItem> batch;
    for (const FinderSeed& seed : seeds_) batch.push_back({seed, true, kOriginSeed});
    for (const FinderSeed& seed : prologue) batch.push_back({seed, false, kOriginPrologue});
    push_batch(batch);
  }

  // The limit holds back work that came from prologues. Seeds and whatever is reached from them
  // are privileged and go on being scanned past it.
  while (found_.size() < limit || privileged_pending > 0) {
    // Counts items ever listed, both done and waiting, so the brake also catches a run whose stack
    // stays short but keeps finding more.
    const size_t size = processed + pending.size();
    if (size > kWorklistBrake) {
      std::fprintf(stderr,
                   "[finder] WORKLIST BRAKE at %zu (pos=%zu functions=%zu) — halting; discovery is not "
                   "converging\n",
                   size, processed, found_.size());
      std::fflush(stderr);
      braked_ = true;
      break;
    }
    if (pending.empty()) break;
    WorkItem item = std::move(pending.back());
    pending.pop_back();
    processed++;
    if (item.privileged) privileged_pending--;

    const uint64_t key = finder_key(item.seed.address & ~1u, item.seed.mode);
    const bool privileged = item.privileged || seed_keys.count(key);
    // Skips rather than stops, since privileged items may still lie deeper in the stack.
    if (!privileged && found_.size() >= limit) continue;
    if (auto it = seed_by_key.find(key); it != seed_by_key.end()) {
      if (!it->second.name.empty()) item.seed.name = it->second.name;
      if (!item.seed.source) item.seed.source = it->second.source;
    }
    if (!scan_function(item.seed)) continue;

    const FoundFunction& fn = found_.back();
    (seed_keys.count(key)             ? stats_.from_seeds
     : item.origin == kOriginPrologue ? stats_.from_prologues
                                      : stats_.from_discovery)++;
    const uint32_t displacement = fn.source - fn.entry;
    std::vector<WorkItem> batch;
    for (uint32_t target : fn.call_targets) {
      // The callee is assumed to have moved together with its caller. A caller at 0x03000000
      // stored at 0x08001000 places the target 0x03000040 at 0x08001040. If that falls outside the
      // image, source 0 leaves the choice to map_address.
      const uint32_t source = target + displacement;
      FinderSeed seed{target,           fn.mode,
                      std::string(),    in_window(source, fn.mode ? 2 : 4) ? source : 0,
                      item.seed.strict, 0};
      batch.push_back({std::move(seed), privileged, kOriginDiscovery});
    }
    for (const auto* list : {&queued_other_, &queued_literal_, &queued_pointer_}) {
      for (const FinderSeed& seed : *list) batch.push_back({seed, privileged, kOriginDiscovery});
    }
    push_batch(batch);
  }

  post_process();
}

void FunctionFinder::post_process() {
  // The steps below rely on this order. It also invalidates the positions in scanned_, which are
  // rebuilt at the end.
  std::sort(found_.begin(), found_.end(), [](const FoundFunction& a, const FoundFunction& b) {
    return a.entry != b.entry ? a.entry < b.entry : a.mode < b.mode;
  });

  // Tables found after a function was scanned still end it, at the first region starting inside it.
  {
    std::vector<uint32_t> starts;
    starts.reserve(data_regions_.size());
    for (const DataRegion& region : data_regions_) starts.push_back(region.start);
    std::sort(starts.begin(), starts.end());
    for (FoundFunction& fn : found_) {
      // upper_bound finds the first region strictly above the entry, so a cut here cannot make a
      // function empty.
      const auto it = std::upper_bound(starts.begin(), starts.end(), fn.entry);
      if (it != starts.end() && *it < fn.end) fn.end = *it;
    }
  }

  // End truncation, from the highest entry down: each function ends where the next entry of its
  // instruction set and displacement begins (only forced entries count once any exist). Forced functions
  // are cut as well, so two forced entries never overlap.
  {
    std::map<std::pair<uint8_t, uint32_t>, uint32_t> next_entry;
    for (size_t i = found_.size(); i-- > 0;) {
      FoundFunction& fn = found_[i];
      const std::pair<uint8_t, uint32_t> group{fn.mode, fn.source - fn.entry};
      if (auto it = next_entry.find(group); it != next_entry.end() && it->second > fn.entry) {
        fn.end = std::min(fn.end, it->second);
      }
      if (forced_.empty() || forced_.count(finder_key(fn.entry, fn.mode))) next_entry[group] = fn.entry;
    }
  }

  // What still overlaps (entries that are not forced, or other displacements) is resolved per instruction
  // set: a function lying wholly inside an earlier one of the same bytes becomes its resume entry; any other
  // entry inside an earlier function ends that function, so no two routines ever share an address.
  std::vector<char> absorbed(found_.size(), 0);
  for (uint8_t mode = 0; mode < 2; ++mode) {
    // Index of the last function kept in this mode; absorbed ones do not replace it.
    size_t container = SIZE_MAX;
    for (size_t i = 0; i < found_.size(); ++i) {
      FoundFunction& fn = found_[i];
      if (fn.mode != mode) continue;
      if (container != SIZE_MAX && fn.entry < found_[container].end) {
        FoundFunction& outer = found_[container];
        const bool forced = forced_.count(finder_key(fn.entry, fn.mode)) != 0;
        // With a container at [0x100, 0x180), an unforced entry with range [0x120, 0x160) and the
        // same displacement is absorbed. One at [0x170, 0x1A0) instead cuts the container to 0x170
        // and becomes the next container.
        if (!forced && fn.source - fn.entry == outer.source - outer.entry && fn.end <= outer.end) {
          outer.resume_entries.push_back(fn.entry);
          for (uint32_t r : fn.resume_entries) outer.resume_entries.push_back(r);
          fn.absorbed = 1;
          absorbed[i] = 1;
          continue;
        }
        outer.end = fn.entry;
      }
      container = i;
    }
  }
  {
    std::vector<FoundFunction> kept;
    kept.reserve(found_.size());
    // Moving in index order keeps found_ sorted by entry.
    for (size_t i = 0; i < found_.size(); ++i) {
      (absorbed[i] ? absorbed_ : kept).push_back(std::move(found_[i]));
    }
    found_ = std::move(kept);
    stats_.absorbed = absorbed_.size();
  }

  for (FoundFunction& fn : found_) {
    const uint32_t width = fn.mode ? 2 : 4;
    if (options_.all_resumable) {
      // Makes every instruction slot after the first a resume entry: a Thumb function at [0x100,
      // 0x106) gets 0x102 and 0x104.
      for (uint32_t a = fn.entry + width; a < fn.end; a += width) fn.resume_entries.push_back(a);
    }
    std::vector<uint32_t>& r = fn.resume_entries;
    // Resume entries must lie strictly between entry and end. Duplicates arise when an absorbed
    // entry is also one of the slots added above, and unique needs the sort to remove them.
    r.erase(std::remove_if(r.begin(), r.end(), [&](uint32_t a) { return a <= fn.entry || a >= fn.end; }),
            r.end());
    std::sort(r.begin(), r.end());
    r.erase(std::unique(r.begin(), r.end()), r.end());
  }

  // Rebuilt because sorting and absorbing changed the positions. Keys of absorbed functions are no
  // longer in the index.
  scanned_.clear();
  stats_.arm_functions = 0;
  stats_.thumb_functions = 0;
  for (size_t i = 0; i < found_.size(); ++i) {
    scanned_[finder_key(found_[i].entry, found_[i].mode)] = i;
    (found_[i].mode ? stats_.thumb_functions : stats_.arm_functions)++;
  }
}

// Checks the result per instruction set, so an ARM and a Thumb function may share addresses
// without failing. It stops at the first problem and describes it in `error`, which is left
// untouched on success.
bool finder_check_no_overlap(const std::vector<FoundFunction>& functions, std::string& error) {
  char text[256];
  for (uint8_t mode = 0; mode < 2; ++mode) {
    // Sorting pointers lets the check work on functions in any order without copying or reordering
    // the caller's list.
    std::vector<const FoundFunction*> list;
    for (const FoundFunction& fn : functions) {
      if (fn.mode == mode && !fn.absorbed) list.push_back(&fn);
    }
    std::sort(list.begin(), list.end(),
              [](const FoundFunction* a, const FoundFunction* b) { return a->entry < b->entry; });
    for (size_t i = 0; i < list.size(); ++i) {
      const FoundFunction& fn = *list[i];
      if (fn.end <= fn.entry) {
        std::snprintf(text, sizeof text, "%s at 0x%08X is empty", fn.name.c_str(), fn.entry);
        error = text;
        return false;
      }
      for (uint32_t r : fn.resume_entries) {
        if (r <= fn.entry || r >= fn.end) {
          std::snprintf(text, sizeof text, "%s [0x%08X, 0x%08X) has the resume entry 0x%08X outside it",
                        fn.name.c_str(), fn.entry, fn.end, r);
          error = text;
          return false;
        }
      }
      // Comparing neighbours is enough: once each end is at or below the next entry in sorted
      // order, no two ranges can meet.
      if (i + 1 < list.size() && list[i + 1]->entry < fn.end) {
        std::snprintf(text, sizeof text, "%s [0x%08X, 0x%08X) holds the entry of %s (0x%08X)",
                      fn.name.c_str(), fn.entry, fn.end, list[i + 1]->name.c_str(), list[i + 1]->entry);
        error = text;
        return false;
      }
    }
  }
  return true;
}

}  // namespace armv4t
