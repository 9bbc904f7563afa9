/*
 * Turns the session's dispatch misses and heal counters into two reports: a JSON summary, returned
 * as text or saved to a file, and a console listing with a TOML fragment of config proposals. Both
 * fetch the miss list once, group neighbouring entries into runs with find_jump_table_runs, and
 * then refer to entries by index, so the runs are valid only against that same copy of the list.
 * Nothing is cached here between calls; the figures come from the heal module each time.
 */
#include "heal/coverage_report.h"

#include <cstdio>

#include "armv4t/arm_codegen.h"
#include "heal/heal.h"
#include "platform/files.h"
#include "runtime/trace.h"

namespace tessarine {
namespace {

using armv4t::append_format;

// Zero is ARM and any other value Thumb; both reports use these spellings for a miss's mode.
const char* mode_name(uint8_t mode) { return mode ? "thumb" : "arm"; }

struct HealTotals {
  uint64_t healed = 0, native_calls = 0, in_flight = 0, failed = 0;
};

HealTotals heal_totals() {
  HealTotals t;
  heal_counters(&t.healed, &t.native_calls, &t.in_flight, &t.failed);
  return t;
}

// Runs are half-open, so `end` belongs to the next run. As runs don't overlap, the first one
// holding the index settles the answer.
bool in_candidate_run(const std::vector<MissRun>& runs, size_t index) {
  for (const MissRun& run : runs) {
    if (index >= run.first && index < run.end) return run.candidate;
  }
  return false;
}

// The length is passed explicitly, so the text needs no terminator and may contain zero bytes.
bool write_report(const char* path, const std::string& text) {
  return platform::replace_file(path, reinterpret_cast<const uint8_t*>(text.data()), text.size(), nullptr);
}

}  // namespace

// Splits the whole list into consecutive runs, including runs of one, so that walking the runs
// visits every entry exactly once and in order. With a gap of 0x10 and a min_run of 3, same-mode
// misses at 0x100, 0x108, 0x110 and 0x200 give {0, 3, true} and {3, 4, false}, since 0xF0 exceeds
// the gap. An empty list gives no runs.
std::vector<MissRun> find_jump_table_runs(const std::vector<MissEntry>& list, uint32_t gap, uint64_t min_run) {
  std::vector<MissRun> runs;
  size_t i = 0;
  while (i < list.size()) {
    // Starting one past i makes every run at least one entry long, which guarantees progress and
    // lets callers read list[run.end - 1]. Only neighbours are compared, so the list's order
    // decides the grouping.
    size_t j = i + 1;
    while (j < list.size() && list[j].mode == list[i].mode && list[j].pc - list[j - 1].pc <= gap) ++j;
    runs.push_back({i, j, j - i >= min_run});
    i = j;
  }
  return runs;
}

// Escapes text for use inside a JSON string; the caller supplies the quotes. Bytes from 0x80 up
// pass unchanged, so UTF-8 input stays UTF-8.
std::string json_escape(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          append_format(out, "\\u%04x", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

std::string comment_safe_text(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7F) c = '?';
  }
  return out;
}

// Returns one JSON object without a trailing newline. The misses array keeps the list's order and
// is empty when nothing was missed.
std::string write_coverage_json() {
  const std::vector<MissEntry> list = miss_list();
  const CoverageIdentity id = coverage_identity();
  const HealTotals totals = heal_totals();
  const std::vector<MissRun> runs = find_jump_table_runs(list, kJumpTableGap, kJumpTableMinRun);
  size_t regions = 0;
  for (const MissRun& run : runs) regions += run.candidate ? 1 : 0;

  std::string text;
  // The arguments must stay in the order of the format's fields. The strings made by json_escape
  // live until the end of this statement, so their c_str() pointers hold for the call. Coverage is
  // NOT_STATIC if either a miss is listed or something was healed.
  append_format(text,
                "{\"ok\":true,\"program\":\"%s\",\"code\":\"%s\",\"sha1\":\"%s\",\"coverage\":\"%s\",\"enabled\":%s,"
                "\"distinct_misses\":%zu,\"interpreted_insns\":%llu,\"healed_native\":%llu,\"native_calls\":%llu,"
                "\"inflight\":%llu,\"failed\":%llu,\"jump_table_candidate_regions\":%zu,\"misses\":[",
                json_escape(id.program).c_str(), json_escape(id.code).c_str(), json_escape(id.sha1).c_str(),
                (!list.empty() || totals.healed) ? "NOT_STATIC" : "FULLY_STATIC",
                self_heal_enabled() ? "true" : "false", list.size(),
                static_cast<unsigned long long>(interpreted_insns()),
                static_cast<unsigned long long>(totals.healed), static_cast<unsigned long long>(totals.native_calls),
                static_cast<unsigned long long>(totals.in_flight), static_cast<unsigned long long>(totals.failed),
                regions);
  for (size_t i = 0; i < list.size(); ++i) {
    // Reported as 0 unless the lookup says this PC and mode are healed.
    uint64_t calls = 0;
    const bool healed = healed_native_calls(list[i].pc, list[i].mode, &calls);
    append_format(text,
                  "%s{\"pc\":\"0x%08X\",\"mode\":\"%s\",\"bridged\":%llu,\"healed\":%s,\"native_calls\":%llu,"
                  "\"jump_table_candidate\":%s}",
                  i ? "," : "", list[i].pc, mode_name(list[i].mode),
                  static_cast<unsigned long long>(list[i].bridged), healed ? "true" : "false",
                  static_cast<unsigned long long>(healed ? calls : 0), in_candidate_run(runs, i) ? "true" : "false");
  }
  text += "]}";
  return text;
}

// A null path returns false silently; a failed write also prints to stderr.
bool write_coverage_file(const char* path) {
  if (!path) return false;
  const std::string text = write_coverage_json() + "\n";
  if (!write_report(path, text)) {
    std::fprintf(stderr, "self_heal: could not open %s for the coverage summary\n", path);
    return false;
  }
  return true;
}

// Prints the summary even when path is null; the fragment needs both a path and at least one miss.
void write_miss_proposal(const char* path) {
  const std::vector<MissEntry> list = miss_list();
  const HealTotals totals = heal_totals();
  // The same test as the JSON's coverage field. Returning here leaves a fragment already at the
  // path untouched.
  if (list.empty() && totals.healed == 0) {
    std::printf("self_heal_coverage=FULLY_STATIC dispatch_misses=0 interpreted_insns=0 healed_native=0\n");
    return;
  }
  std::printf("self_heal_coverage=NOT_STATIC dispatch_misses=%zu interpreted_insns=%llu healed_native=%llu "
              "native_calls=%llu inflight=%llu failed=%llu\n",
              list.size(), static_cast<unsigned long long>(interpreted_insns()),
              static_cast<unsigned long long>(totals.healed), static_cast<unsigned long long>(totals.native_calls),
              static_cast<unsigned long long>(totals.in_flight), static_cast<unsigned long long>(totals.failed));
  const std::vector<MissRun> runs = find_jump_table_runs(list, kJumpTableGap, kJumpTableMinRun);
  size_t regions = 0;
  for (const MissRun& run : runs) regions += run.candidate ? 1 : 0;
  if (!list.empty()) {
    std::printf("  (the interpreter bridged %zu distinct PC(s) this session; see %s for [[extra_func]] / "
                "[[jump_table]] proposals — human-review + merge, never auto-merged)\n",
                list.size(), path ? path : "(none)");
    if (regions) {
      std::printf("  %zu jump-table candidate region(s) flagged — prefer a sized [[jump_table]] over the per-PC "
                  "[[extra_func]] runs.\n",
                  regions);
    }
  }
  for (const MissEntry& miss : list) {
    uint32_t offset = 0;
    const char* symbol = symbolize_pc(miss.pc, &offset);
    std::printf("    bridged 0x%08X (%s) x%llu%s%s%s\n", miss.pc, mode_name(miss.mode),
                static_cast<unsigned long long>(miss.bridged),
                healed_native_calls(miss.pc, miss.mode, nullptr) ? " [HEALED->native]" : "", symbol ? " near " : "",
                symbol ? symbol : "");
  }
  // Pushes the listing out before the file is written, so that it isn't still buffered when a
  // write error goes to stderr.
  std::fflush(stdout);
  // The list can be empty here when the healed count alone got past the first check; there is then
  // nothing to propose.
  if (list.empty() || !path) return;

  const CoverageIdentity id = coverage_identity();
  // The identity strings land in comment lines, hence the filtering; an empty one still gets a
  // visible placeholder.
  auto shown = [](const std::string& text) { return text.empty() ? std::string("(unknown)") : comment_safe_text(text); };
  std::string text =
      "# vantor_master_misses.toml.frag — AUTO-GENERATED proposal.\n"
      "# These guest PCs were reached by runtime_dispatch with no generated\n"
      "# function and were bridged through the interpreter this session.\n"
      "# A HUMAN reviews these and merges the genuine ones into the binary's\n"
      "# config; this file is NEVER auto-merged (PRINCIPLES.md \"Never\n"
      "# auto-write game.toml\").\n"
      "#\n"
      "# Proposal shapes:\n"
      "#   [[extra_func]]  — a standalone missed function entry.\n"
      "#   [[jump_table]]  — flagged in a comment when a tight run of\n"
      "#       consecutive same-mode misses looks like a computed-jump\n"
      "#       switch's case targets. Sizing the table covers the whole\n"
      "#       switch in ONE entry; prefer it over the per-case [[extra_func]].\n"
      "# BIOS PCs (< 0x4000) belong in bios/gba_bios.toml; cart PCs in the\n"
      "# game's game.toml.\n";
  append_format(text, "#\n# game:  %s\n# code:  %s\n# sha1:  %s\n\n", shown(id.program).c_str(),
                shown(id.code).c_str(), shown(id.sha1).c_str());
  for (const MissRun& run : runs) {
    const size_t length = static_cast<size_t>(run.end - run.first);
    if (run.candidate) {
      // The banner is comment text only. The run's [[extra_func]] entries still follow, so the
      // reader must choose between them and one table. The second address is the last miss itself,
      // not one past it.
      append_format(text,
                    "# ── JUMP-TABLE CANDIDATE: %zu consecutive %s misses in [0x%08X, 0x%08X] ──\n"
                    "# Likely the case targets of a computed-jump switch the finder\n"
                    "# could not size. PREFER one sized [[jump_table]] over the %zu\n"
                    "# [[extra_func]] below: find the abs32 table base (the\n"
                    "# `ldr rT,[pc,#..]; add rT,index<<2; ldr/mov pc` dispatcher) and\n"
                    "# add `[[jump_table]] addr=<base> stride=4 count=<CMP bound> format=\"abs32\" "
                    "entries_mode=\"auto\"`.\n",
                    length, mode_name(list[run.first].mode), list[run.first].pc, list[run.end - 1].pc, length);
    }
    for (uint64_t i = run.first; i < run.end; ++i) {
      append_format(text, "[[extra_func]]\naddr = 0x%08X\nmode = \"%s\"\nnote = \"proposed from self-heal miss-log; "
                          "bridged x%llu%s\"\n\n",
                    list[i].pc, mode_name(list[i].mode), static_cast<unsigned long long>(list[i].bridged),
                    run.candidate ? "; part of a JUMP-TABLE CANDIDATE (prefer a sized [[jump_table]])" : "");
    }
  }
  if (!write_report(path, text))
    std::fprintf(stderr, "self_heal: could not open %s for the miss proposal\n", path);
}

}  // namespace tessarine
