// Fast copies of straight runs of a routine: instructions on a loop whose bodies keep to register and
// flag work, work-RAM accesses with an inline fast path, multiplies and gotos inside the routine. A
// guard at the run's head enters the copy when no tick of the run could reach the clock's limit, so none
// of its frames or ticks could take a slow path: the copy leaves them out, keeps the registers it writes
// and the CPSR in the routine's locals and writes them back where it leaves. Where an access would take
// its slow path, the copy writes back the state at that instruction's start and goes on in the careful
// code of that instruction, which runs it from its frame.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string_view>

#include "armv4t/arm_codegen_internal.h"

namespace armv4t {

namespace {

uint32_t wait(uint32_t address, bool thumb, bool sequential) {
  if (address > 0x0FFFFFFFu) return 0;
  return kRoutineRegionWaitBytes[(thumb ? 0u : 2u) + (sequential ? 1u : 0u)][address >> 24];
}

// The dearest data term of a work-RAM access of the copy: a 32-bit EWRAM access.
constexpr uint32_t kDearestWorkRamAccess = 6;
// A constant ROM load's term: the non-sequential 32-bit ROM access.
constexpr uint32_t kDearestRomLoad = 8;
// The multiplier's dearest internal cycles, before its extra ones.
constexpr uint32_t kDearestMultiplier = 4;

// The cycles one guard covers at most. The clock's next event is often a few hundred cycles away, so
// a long run goes on in a next one with a guard of its own: a guard that fails leaves only its part of
// the run to the careful code.
constexpr uint32_t kRunCycleBudget = 64;

// The calls a fast copy may make: pure helpers and the copy's own access macros.
constexpr std::string_view kRunCalls[] = {
    "arm_cond_passes",    "cpsr_c",           "tr_shift_by_register", "TR_WAIT",
    "TR_FLAGS_SEEN",      "TR_FLAGS_SEEN_BY", "TR_RUN_LDR",           "TR_RUN_STR",
    "TR_RUN_LDM",         "TR_RUN_STM",       "TR_RUN_MUL_CYCLES",    "TR_RUN_TRACE_BRANCH",
    "tr_run_set_nz",      "tr_run_set_nzc_logic", "tr_run_set_nzcv_add", "tr_run_set_nzcv_adc",
    "tr_run_set_nzcv_sub", "tr_run_set_nzcv_sbc", "TR_RUN_SET_PSR", "TR_NEXT",
    "TR_RUN_LEAVE",       "TR_RUN_LDR_ROM",   "tr_cond_sub",
};
// The macros whose slow path leaves the copy for the careful code of the instruction, with the dearest
// data term each adds.
struct LeavingMacro {
  std::string_view name;
  uint32_t dearest;
};
constexpr LeavingMacro kRunLeaving[] = {
    {"TR_RUN_LDR(", kDearestWorkRamAccess}, {"TR_RUN_LDR_ROM(", kDearestRomLoad},
    {"TR_RUN_STR(", kDearestWorkRamAccess}, {"TR_RUN_LDM(", kDearestWorkRamAccess},
    {"TR_RUN_STM(", kDearestWorkRamAccess},
};
constexpr std::string_view kRunMultiply = "TR_RUN_MUL_CYCLES(";
constexpr std::string_view kRunRenames[][2] = {
    {"TR_LDR(", "TR_RUN_LDR("},
    {"TR_LDR_ROM(", "TR_RUN_LDR_ROM("},
    {"TR_STR(", "TR_RUN_STR("},
    {"TR_LDM(", "TR_RUN_LDM("},
    {"TR_STM(", "TR_RUN_STM("},
    {"TR_MUL_CYCLES(", "TR_RUN_MUL_CYCLES("},
    {"TR_TRACE_BRANCH(", "TR_RUN_TRACE_BRANCH("},
    {"TR_SET_PSR(", "TR_RUN_SET_PSR("},
    {"arm_set_", "tr_run_set_"},
};

bool word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Replaces each `from` that does not continue a longer name.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  size_t at = text.find(from);
  while (at != std::string::npos) {
    if (at > 0 && word_char(text[at - 1])) {
      at = text.find(from, at + 1);
      continue;
    }
    text.replace(at, from.size(), to);
    at = text.find(from, at + to.size());
  }
}

// Whether `word` occurs in `text` not continuing a longer name.
bool has_word(const std::string& text, std::string_view word) {
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    if (at == 0 || !word_char(text[at - 1])) return true;
  }
  return false;
}

bool calls_allowed(const std::string& text) {
  for (size_t open = text.find('('); open != std::string::npos; open = text.find('(', open + 1)) {
    size_t start = open;
    while (start > 0 && word_char(text[start - 1])) --start;
    if (start == open) continue;
    const std::string_view name = std::string_view(text).substr(start, open - start);
    if (name == "if" || name == "uint32_t" || name == "int32_t" || name == "int64_t" || name == "uint64_t" ||
        name == "int8_t" || name == "int16_t" || name == "uint8_t" || name == "uint16_t")
      continue;
    if (std::find(std::begin(kRunCalls), std::end(kRunCalls), name) == std::end(kRunCalls)) return false;
  }
  return true;
}

// The first position of a write of a register local ("_rN = ") or of g_cpu in `text`, from `from`.
size_t first_state_write(const std::string& text, size_t from) {
  size_t best = std::string::npos;
  for (size_t at = text.find("_r", from); at != std::string::npos; at = text.find("_r", at + 1)) {
    if (at > 0 && word_char(text[at - 1])) continue;
    size_t p = at + 2;
    const size_t digits = p;
    while (p < text.size() && text[p] >= '0' && text[p] <= '9') ++p;
    if (p == digits) continue;
    if (text.compare(p, 3, " = ") == 0 && text.compare(p, 4, " == ") != 0) {
      best = at;
      break;
    }
  }
  const size_t cpu = text.find("g_cpu.", from);
  return std::min(best, cpu);
}

uint32_t hex_at(const std::string& text, size_t at) {
  uint32_t value = 0;
  std::sscanf(text.c_str() + at, "%8X", &value);
  return value;
}

// The flags a run's flag update sets: N and Z; N, Z and C; or all four.
uint32_t flags_set(std::string_view update) {
  if (update == "nz") return 2;
  if (update == "nzc_logic") return 3;
  return 4;
}

// The update's pure form on a PSR value, from translated_routine.h.
std::string psr_form(std::string_view update) {
  if (update == "nzc_logic") return "tr_psr_logic";
  if (update.rfind("nzcv_", 0) == 0) return "tr_psr_" + std::string(update.substr(5));
  return "tr_psr_" + std::string(update);
}

// An unconditional flag update of a copy's body: the line "  tr_run_set_<update>(<arguments>);".
struct FlagUpdate {
  size_t line = std::string::npos, end = 0;  // the line, with its newline
  std::string update;
  std::vector<std::string> arguments;
};
FlagUpdate find_flag_update(const std::string& body) {
  FlagUpdate u;
  constexpr std::string_view head = "\n  tr_run_set_";
  const size_t at = body.find(head);
  if (at == std::string::npos) return u;
  const size_t name = at + head.size(), open = body.find('(', name), end = body.find('\n', at + 1);
  if (open == std::string::npos || end == std::string::npos || body.compare(end - 2, 2, ");") != 0) return u;
  u.update = body.substr(name, open - name);
  int depth = 0;
  size_t from = open + 1;
  for (size_t k = open + 1; k < end - 1; ++k) {
    const char c = body[k];
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if ((c == ',' && depth == 0) || (depth < 0)) {
      u.arguments.push_back(body.substr(from, k - from));
      from = k + 1;
      while (from < end && body[from] == ' ') ++from;
      if (depth < 0) break;
    }
  }
  if (depth != -1 || u.arguments.empty() || u.arguments.size() > 4) return FlagUpdate{};
  u.line = at + 1;
  u.end = end + 1;
  return u;
}

// Whether a copy's body reads or writes the flags.
bool touches_flags(const std::string& body) {
  return body.find("tr_run_set_") != std::string::npos || body.find("TR_RUN_SET_PSR") != std::string::npos ||
         body.find("arm_cond_passes") != std::string::npos || body.find("cpsr_c()") != std::string::npos ||
         body.find("_psr") != std::string::npos;
}

}  // namespace

RunPlan plan_runs(const std::vector<RunPiece>& pieces, const std::vector<RunSegmentEnd>& ends, size_t straight,
                  uint16_t locals) {
  const size_t n = pieces.size();
  RunPlan plan;
  plan.guard.assign(n, std::string());
  plan.careful_label.assign(n, false);
  plan.tail_label.assign(ends.size(), false);
  if (n == 0) return plan;

  std::unordered_map<uint32_t, size_t> index_of;
  for (size_t i = 0; i < n; ++i) index_of[pieces[i].address] = i;

  // The fast text of each eligible instruction, with its bound and the registers it writes.
  struct Fast {
    bool ok = false;
    std::string text;
    uint32_t max_cycles = 0;
    uint16_t writes = 0;
    bool flags = false;
    bool leaves = false;  // to its careful code, on a slow path
  };
  std::vector<Fast> fast(n);
  for (size_t i = 0; i < n; ++i) {
    const RunPiece& p = pieces[i];
    const DecodedInsn& insn = *p.insn;
    Fast& f = fast[i];
    // A conditional branch out of the routine calls only on its taken side, which the copy leaves to the
    // careful code.
    const bool branch_out = insn.kind == kOpB && insn.cond != 14 && insn.cond != 15 &&
                            p.block.find("TESSARINE_TAIL_CALL(") != std::string::npos;
    if (i < straight || !(p.pure || branch_out) || insn.cond == 15 || insn.undefined || p.address < 0x4000u) continue;
    std::string text = p.block;
    // There the copy goes on where the branch fails and, where it passes, goes on in the branch's careful
    // code, which takes it from its frame.
    if (branch_out) {
      const size_t test = text.find("  if (arm_cond_passes(");
      const size_t open = test == std::string::npos ? test : text.find(")) {\n", test);
      const size_t close = open == std::string::npos ? open : text.find("\n  }\n", open);
      if (close == std::string::npos) continue;
      char leave[40];
      std::snprintf(leave, sizeof leave, ")) TR_RUN_LEAVE(C_%08X);", p.address);
      text.replace(open, close + 4 - open, leave);
    }
    if (text.find("TR_LDR_SLOW") != std::string::npos || text.find("return") != std::string::npos) continue;
    // The frame goes.
    const size_t frame = text.find("TR_INSN(");
    if (frame == std::string::npos) continue;
    const size_t frame_end = text.find("; ", frame);
    if (frame_end == std::string::npos) continue;
    text.erase(frame, frame_end + 2 - frame);
    // Register writes stay in the locals.
    for (uint32_t r = 0; r < 15; ++r) {
      if (!(locals & (1u << r))) continue;
      char through[32], into[16], block_through[40];
      std::snprintf(through, sizeof through, "g_cpu.R[%u] = _r%u = ", r, r);
      std::snprintf(into, sizeof into, "_r%u = ", r);
      std::snprintf(block_through, sizeof block_through, " g_cpu.R[%u] = _r%u;", r, r);
      if (text.find(through) != std::string::npos || text.find(block_through) != std::string::npos) {
        f.writes |= static_cast<uint16_t>(1u << r);
      }
      replace_all(text, through, into);
      replace_all(text, block_through, "");
    }
    for (const auto& rename : kRunRenames) replace_all(text, rename[0], rename[1]);
    f.flags = text.find("tr_run_set_") != std::string::npos || text.find("TR_RUN_SET_PSR") != std::string::npos;
    // Only the pure helpers and the copy's own macros; the CPSR and the cycles only through them.
    if (!calls_allowed(text) || text.find("g_cpu.cpsr") != std::string::npos || text.find("_c +=") != std::string::npos)
      continue;
    // A read of g_cpu would see a register the copy keeps in its local.
    bool reads_cpu = false;
    for (size_t at = text.find("g_cpu."); at != std::string::npos; at = text.find("g_cpu.", at + 1)) {
      const size_t close = text.find(']', at);
      if (text.compare(at, 8, "g_cpu.R[") != 0 || close == std::string::npos || text.compare(close + 1, 3, " = ") != 0)
        reads_cpu = true;
    }
    if (reads_cpu) continue;
    // At most one way out to the careful code, before anything of the instruction is written.
    size_t leaving = 0, first_leave = std::string::npos;
    uint32_t access = 0;
    for (const LeavingMacro& m : kRunLeaving) {
      for (size_t at = text.find(m.name); at != std::string::npos; at = text.find(m.name, at + 1)) {
        ++leaving;
        first_leave = std::min(first_leave, at);
        access += m.dearest;
      }
    }
    // A multiply never leaves: its term is the multiplier's dearest cycles and its extra ones (the third
    // argument).
    for (size_t at = text.find(kRunMultiply); at != std::string::npos; at = text.find(kRunMultiply, at + 1)) {
      size_t arg = at + kRunMultiply.size();
      for (int comma = 0; comma < 2 && arg != std::string::npos; ++comma) {
        arg = text.find(',', arg);
        if (arg != std::string::npos) ++arg;
      }
      uint32_t extra = 0;
      if (arg == std::string::npos || std::sscanf(text.c_str() + arg, " %uu", &extra) != 1) extra = 2;
      access += kDearestMultiplier + extra;
    }
    if (leaving > 1 || (branch_out && leaving != 0)) continue;
    if (leaving == 1 && first_state_write(text, 0) < first_leave) continue;
    if (branch_out && first_state_write(text, 0) != std::string::npos) continue;
    // Each label of the careful code the copy reaches goes into the macros' first argument.
    if (leaving == 1) {
      char label[24];
      std::snprintf(label, sizeof label, "C_%08X, ", p.address);
      const size_t open = text.find('(', first_leave);
      text.insert(open + 1, label);
    }
    // Cycles at their dearest: the taken or failed condition, and each access.
    const bool conditional = insn.cond != 14;
    uint32_t pass = p.base_cycles + wait(p.address, insn.thumb, !p.nonsequential_fetch);
    if (insn.kind == kOpB || insn.kind == kOpBl) {
      pass += wait(insn.branch_target, insn.thumb, false) + wait(insn.branch_target, insn.thumb, true);
    }
    const uint32_t fail = 1u + wait(p.address, insn.thumb, true);
    // A branch out leaves the copy before its taken cycles count.
    f.max_cycles = branch_out ? fail : (conditional ? std::max(pass, fail) : pass) + access;
    f.text = std::move(text);
    f.leaves = leaving == 1 || branch_out;
    f.ok = true;
  }

  // The instructions on a loop: members of a strongly connected part of the goto and fall-through graph.
  std::vector<std::vector<size_t>> succ(n);
  for (size_t i = 0; i < n; ++i) {
    const std::string& b = pieces[i].block;
    for (const char* word : {"goto L_", "goto E_"}) {
      for (size_t at = b.find(word); at != std::string::npos; at = b.find(word, at + 1)) {
        const auto it = index_of.find(hex_at(b, at + 7));
        if (it != index_of.end()) succ[i].push_back(it->second);
      }
    }
    if (pieces[i].falls) {
      if (!pieces[i].last) {
        succ[i].push_back(i + 1);
      } else if (ends[pieces[i].segment].held) {
        const auto it = index_of.find(ends[pieces[i].segment].address);
        if (it != index_of.end()) succ[i].push_back(it->second);
      }
    }
  }
  std::vector<bool> on_loop(n, false);
  {
    std::vector<int> order(n, -1), low(n, 0);
    std::vector<bool> stacked(n, false);
    std::vector<size_t> stack;
    int counter = 0;
    const std::function<void(size_t)> visit = [&](size_t v) {
      order[v] = low[v] = counter++;
      stack.push_back(v);
      stacked[v] = true;
      for (size_t w : succ[v]) {
        if (order[w] < 0) {
          visit(w);
          low[v] = std::min(low[v], low[w]);
        } else if (stacked[w]) {
          low[v] = std::min(low[v], order[w]);
        }
      }
      if (low[v] != order[v]) return;
      std::vector<size_t> part;
      for (;;) {
        const size_t w = stack.back();
        stack.pop_back();
        stacked[w] = false;
        part.push_back(w);
        if (w == v) break;
      }
      const bool self = std::find(succ[v].begin(), succ[v].end(), v) != succ[v].end();
      if (part.size() > 1 || self) {
        for (size_t w : part) on_loop[w] = true;
      }
    };
    for (size_t v = 0; v < n; ++v) {
      if (order[v] < 0) visit(v);
    }
  }

  // Runs: eligible instructions on a loop, one after another in one part of the body, each goto target
  // starting a run of its own, and a run whose cycles would pass the budget going on in the next.
  std::vector<size_t> run_of(n, SIZE_MAX), run_end(n, 0);
  std::vector<size_t> heads;
  std::vector<uint32_t> bound(n, 0);
  uint16_t written = 0;
  bool flags = false;
  for (size_t i = 0; i < n; ++i) {
    if (!fast[i].ok || !on_loop[i]) continue;
    const bool continues = i > 0 && run_of[i - 1] != SIZE_MAX && !pieces[i].target && pieces[i - 1].falls &&
                           !pieces[i - 1].last && bound[run_of[i - 1]] + fast[i].max_cycles <= kRunCycleBudget;
    if (continues) {
      run_of[i] = run_of[i - 1];
    } else {
      run_of[i] = i;
      heads.push_back(i);
    }
    run_end[run_of[i]] = i;
    bound[run_of[i]] += fast[i].max_cycles;
    written |= fast[i].writes;
    flags = flags || fast[i].flags;
  }
  if (heads.empty()) return plan;

  // A run that falls past its end into the head of another, split from it only because that head is a
  // goto target, goes on into that copy without a guard: its own guard covers both, and so on down the
  // chain while the cycles covered stay within twice the budget. Where a link enters a held entry, every
  // guard into the chain is a fresh one, so that the copies pass no entry whose hook is set.
  std::vector<size_t> through(n, SIZE_MAX);
  std::vector<uint32_t> cover(bound);
  std::vector<bool> fresh(n, false);
  {
    const auto way_on = [&](size_t h, bool* entry) -> size_t {
      const size_t e = run_end[h];
      *entry = false;
      if (!pieces[e].falls) return SIZE_MAX;
      if (!pieces[e].last) return e + 1 < n && run_of[e + 1] == e + 1 && pieces[e + 1].target ? e + 1 : SIZE_MAX;
      if (!ends[pieces[e].segment].held) return SIZE_MAX;
      const auto it = index_of.find(ends[pieces[e].segment].address);
      if (it == index_of.end() || run_of[it->second] != it->second) return SIZE_MAX;
      *entry = true;
      return it->second;
    };
    std::vector<bool> into_entry(n, false);
    const auto chain_cover = [&](size_t x) {
      uint32_t cycles = 0;
      for (size_t k = x; k != SIZE_MAX; k = through[k]) cycles += bound[k];
      return cycles;
    };
    // A link that would close a chain on itself, or take any chain past the cap, stays guarded.
    for (size_t h : heads) {
      bool entry = false;
      const size_t y = way_on(h, &entry);
      if (y == SIZE_MAX) continue;
      bool loops = false;
      for (size_t k = y; k != SIZE_MAX && !loops; k = through[k]) loops = k == h;
      if (loops) continue;
      through[h] = y;
      into_entry[h] = entry;
      for (size_t x : heads) {
        if (chain_cover(x) > 2 * kRunCycleBudget) {
          through[h] = SIZE_MAX;
          into_entry[h] = false;
          break;
        }
      }
    }
    for (size_t h : heads) {
      cover[h] = chain_cover(h);
      for (size_t k = h; through[k] != SIZE_MAX; k = through[k]) fresh[h] = fresh[h] || into_entry[k];
    }
  }

  // Each run's bodies, less the flag tests of setters whose flags a later instruction of the run sets again.
  std::vector<std::vector<std::string>> run_bodies(n);
  for (size_t h : heads) {
    for (size_t i = h; i <= run_end[h]; ++i) {
      std::string body = fast[i].text;
      if (pieces[i].setter >= 0 && static_cast<size_t>(pieces[i].setter) <= run_end[h]) {
        for (size_t at = body.find("if (TR_FLAGS_SEEN"); at != std::string::npos; at = body.find("if (TR_FLAGS_SEEN")) {
          const size_t line_start = body.rfind('\n', at) + 1;
          body.erase(line_start, body.find('\n', at) + 1 - line_start);
        }
      }
      run_bodies[h].push_back(std::move(body));
    }
  }

  // How the copy of the run headed at index h may be entered with flags not yet made: `lazy` when a
  // body sets all four flags without reading them, with no branch before it and, before it, only updates
  // of some of them that read at most the carry; `prefix` bodies come before that one, `leaves` when one
  // of them may leave the copy and `reads` when one reads the carry, so that an entry with the flags
  // pending needs a copy of them that takes the carry from them and whose ways out make the flags first.
  struct FlagEntry {
    bool lazy = false;
    size_t prefix = 0;
    bool leaves = false, reads = false;
  };
  const auto without_carry_reads = [](std::string body) {
    for (size_t at = body.find("cpsr_c()"); at != std::string::npos; at = body.find("cpsr_c()")) body.erase(at, 8);
    return body;
  };
  const auto flag_entry = [&](size_t h) {
    FlagEntry e;
    const std::vector<std::string>& bodies = run_bodies[h];
    for (size_t k = 0; k < bodies.size(); ++k) {
      const std::string& body = bodies[k];
      if (body.find("goto") != std::string::npos) return FlagEntry{};
      const bool leaves = body.find("TR_RUN_") != std::string::npos && body.find("TR_RUN_MUL_CYCLES") == std::string::npos;
      const FlagUpdate u = find_flag_update(body);
      if (u.line == std::string::npos || flags_set(u.update) < 4) e.leaves = e.leaves || leaves;
      if (!touches_flags(body)) continue;
      if (u.line == std::string::npos) {
        if (touches_flags(without_carry_reads(body)) || body.find("TR_FLAGS_SEEN") != std::string::npos) {
          return FlagEntry{};
        }
        e.reads = true;
        continue;
      }
      for (const std::string& x : u.arguments) {
        if (touches_flags(x)) return FlagEntry{};
      }
      const std::string before = body.substr(0, u.line);
      if (flags_set(u.update) < 4) {
        std::string rest = body;
        rest.erase(u.line, u.end - u.line);
        if (touches_flags(without_carry_reads(rest)) || rest.find("TR_FLAGS_SEEN") != std::string::npos) {
          return FlagEntry{};
        }
        e.reads = e.reads || rest.find("cpsr_c()") != std::string::npos;
        continue;
      }
      if (touches_flags(before) || before.find("TR_RUN_") != std::string::npos ||
          before.find("TR_FLAGS_SEEN") != std::string::npos)
        return FlagEntry{};
      e.lazy = true;
      e.prefix = k;
      return e;
    }
    return FlagEntry{};
  };
  std::vector<FlagEntry> flag_entries(n);
  // Runs entered with the flags of `pending_made` still to make, through a copy of their prefix.
  std::vector<bool> pending_entry(n, false);
  const std::string pending_made = "tr_psr_sub(_psr, _d0, _d1, _d2)";

  // Leaving for address `to`: into its run's copy when its guard holds, else into its careful code with
  // the locals written back; `entry` for a held entry, whose hook runs first when there is one.
  // `made` makes flags still kept in _d0.._d3 first; only where the copy is not entered when that copy
  // sets all four before it reads them.
  // `guarded` false: the run's own guard has covered the copy entered, which is always entered.
  const auto leave = [&](std::string& out, const std::string& indent, uint32_t to, bool entry,
                         const std::string& made = std::string(), bool guarded = true) {
    const auto it = index_of.find(to);
    const bool run_head = it != index_of.end() && run_of[it->second] == it->second;
    const FlagEntry flag_in = run_head ? flag_entries[it->second] : FlagEntry{};
    const bool through_prefix = flag_in.lazy && (flag_in.leaves || flag_in.reads) && flag_in.prefix > 0;
    const bool lazy = !made.empty() && flag_in.lazy && (!through_prefix || made == pending_made);
    if (!made.empty() && !lazy) append_format(out, "%s_psr = %s;\n", indent.c_str(), made.c_str());
    const std::string out_call = lazy ? "_psr = " + made + "; TR_RUN_OUT();" : std::string("TR_RUN_OUT();");
    if (run_head) {
      const bool pending = lazy && through_prefix;
      if (pending) pending_entry[it->second] = true;
      if (!guarded) {
        append_format(out, "%sgoto %s_%08X;\n", indent.c_str(), pending ? "FP" : "F", to);
        return;
      }
      append_format(out, "%sif (%s(%uu)) goto %s_%08X;\n", indent.c_str(),
                    entry || fresh[it->second] ? "TR_RUN_GO_FRESH" : "TR_RUN_GO", cover[it->second],
                    pending ? "FP" : "F", to);
    }
    if (entry || it == index_of.end()) {
      append_format(out, "%s%s goto %s_%08X;\n", indent.c_str(), out_call.c_str(), entry ? "E" : "L", to);
    } else {
      if (it != index_of.end()) plan.careful_label[it->second] = true;
      append_format(out, "%s%s goto C_%08X;\n", indent.c_str(), out_call.c_str(), to);
    }
  };

  // The ticks of a body only add up.
  const auto ticks_added = [](const std::string& body) {
    std::string out;
    size_t from = 0;
    for (size_t at = body.find("TR_NEXT("); at != std::string::npos; at = body.find("TR_NEXT(", from)) {
      out.append(body, from, at - from);
      out += "_t += _c;\n";
      from = body.find(");\n", at) + 3;
    }
    out.append(body, from, std::string::npos);
    return out;
  };

  std::string& text = plan.fast;
  std::string stubs;
  bool deferred_any = false;
  // Where each run's copy reaches its first flag-touching body.
  std::vector<std::pair<size_t, size_t>> resume_at;
  // Per run: its bodies as its copy runs them; per body the flags its branch's taken side makes; past the
  // run's end, those of its last branch's way on, when it goes on into a copy that may take them pending;
  // the flags each stub of a way out makes.
  struct RunText {
    std::vector<std::string> bodies, taken_made;
    std::string end_made;
    std::vector<std::pair<std::string, std::string>> stub_made;
  };
  std::vector<RunText> run_texts(n);
  for (size_t h : heads) {
    std::vector<std::string>& bodies = run_texts[h].bodies;
    bodies = run_bodies[h];
    std::vector<std::string>& taken_made = run_texts[h].taken_made;
    taken_made.resize(run_end[h] + 1 - h);
    std::string& end_made = run_texts[h].end_made;
    // Ways out of bodies [from, to) go through a stub that makes the flags `made` before the careful code.
    const auto stub_ways_out = [&](size_t from, size_t to, const std::string& made) {
      for (size_t c = from; c < to; ++c) {
        const uint32_t address = pieces[h + c].address;
        char careful[16], stub[16];
        std::snprintf(careful, sizeof careful, "C_%08X", address);
        std::snprintf(stub, sizeof stub, "P_%08X", address);
        if (bodies[c].find(careful) == std::string::npos) continue;
        replace_all(bodies[c], careful, stub);
        append_format(stubs, "%s:\n  g_cpu.cpsr = _psr = %s;\n  goto %s;\n", stub, made.c_str(), careful);
        run_texts[h].stub_made.push_back({stub, made});
      }
    };
    // Flags that a later instruction of the run sets again, with none read or set between, are needed only
    // where the copy leaves between the two: the update keeps its arguments in _d0.._d3, and each way out
    // between goes through a stub that makes the flags of them before the careful code.
    for (size_t a = 0; a < bodies.size(); ++a) {
      FlagUpdate first = find_flag_update(bodies[a]);
      if (first.line == std::string::npos) continue;
      size_t b = a + 1;
      while (b < bodies.size() && !touches_flags(bodies[b])) ++b;
      if (b == bodies.size()) continue;
      const FlagUpdate again = find_flag_update(bodies[b]);
      if (again.line == std::string::npos && first.update == "nzcv_sub" && first.arguments.size() == 3) {
        // A compare whose flags only the conditional branch after it reads: the branch tests them from the
        // compare's operands, and they are made on each way on from it and where the copy leaves between;
        // a taken side into a copy that first sets all four again makes them only where it is not entered.
        std::string& branch = bodies[b];
        constexpr std::string_view test = "  if (arm_cond_passes(";
        const size_t at = branch.find(test);
        if (at == std::string::npos || branch.find("arm_cond_passes(", at + test.size()) != std::string::npos) continue;
        const size_t cond_end = branch.find(")) {\n", at);
        const size_t close = cond_end == std::string::npos ? cond_end : branch.find("\n  }\n", cond_end);
        if (close == std::string::npos) continue;
        std::string rest = branch;
        rest.erase(at, cond_end + 5 - at);
        if (touches_flags(rest) || rest.find("TR_RUN_LEAVE") != std::string::npos) continue;
        const std::string taken = branch.substr(cond_end, close - cond_end);
        size_t go = taken.find("goto L_");
        if (go == std::string::npos) go = taken.find("goto E_");
        if (go == std::string::npos) continue;
        const std::string& made = pending_made;
        std::string keep = "  ";
        for (size_t k = 0; k < 3; ++k) append_format(keep, "_d%zu = %s; ", k, first.arguments[k].c_str());
        keep.back() = '\n';
        // The way on past the last branch of a run that goes on into another run's head takes the flags
        // there; any other makes them at once.
        const size_t e = run_end[h];
        const bool way_on_leaves = b + 1 == bodies.size() && pieces[e].falls &&
                                   (!pieces[e].last || ends[pieces[e].segment].held);
        if (way_on_leaves) {
          end_made = made;
        } else {
          branch.insert(close + 5, "  _psr = " + made + ";\n");
        }
        const std::string cond = branch.substr(at + test.size(), cond_end - at - test.size());
        branch.replace(at + 6, cond_end - at - 6, "tr_cond_sub(" + cond + ", _d0, _d1, _d2");
        taken_made[b] = made;
        bodies[a].replace(first.line, first.end - first.line, keep);
        deferred_any = true;
        stub_ways_out(a + 1, b, made);
        continue;
      }
      if (again.line == std::string::npos || flags_set(again.update) < flags_set(first.update)) continue;
      std::string rest = bodies[b];
      rest.erase(again.line, again.end - again.line);
      if (touches_flags(rest)) continue;
      if (again.arguments.end() != std::find_if(again.arguments.begin(), again.arguments.end(),
                                                [](const std::string& x) { return touches_flags(x); }))
        continue;
      std::string keep = "  ";
      std::string made = psr_form(first.update) + "(_psr";
      for (size_t k = 0; k < first.arguments.size(); ++k) {
        append_format(keep, "_d%zu = %s; ", k, first.arguments[k].c_str());
        append_format(made, ", _d%zu", k);
      }
      keep.back() = '\n';
      made += ")";
      bodies[a].replace(first.line, first.end - first.line, keep);
      deferred_any = true;
      stub_ways_out(a + 1, b + 1, made);
    }
  }
  // A prefix entered with the flags pending runs the copy's own bodies: only where none of its updates
  // is made in place.
  for (size_t h : heads) {
    FlagEntry& e = flag_entries[h];
    e = flag_entry(h);
    if (!(e.leaves || e.reads)) continue;
    for (size_t k = 0; k < e.prefix && e.lazy; ++k) {
      const std::string body = without_carry_reads(run_texts[h].bodies[k]);
      if (touches_flags(body) || body.find("TR_FLAGS_SEEN") != std::string::npos) e = FlagEntry{};
    }
  }
  bool pending_keeps = false;
  for (size_t h : heads) {
    if (fresh[h]) {
      append_format(plan.guard[h], "  if (TR_RUN_IN(%uu) && TR_RUN_GO_FRESH(%uu)) goto F_%08X;\n", cover[h], cover[h],
                    pieces[h].address);
    } else {
      append_format(plan.guard[h], "  if (TR_RUN_IN(%uu)) goto F_%08X;\n", cover[h], pieces[h].address);
    }
    append_format(text, "F_%08X:\n", pieces[h].address);
    std::vector<std::string>& bodies = run_texts[h].bodies;
    const std::vector<std::string>& taken_made = run_texts[h].taken_made;
    const std::string& end_made = run_texts[h].end_made;
    for (size_t i = h; i <= run_end[h]; ++i) {
      std::string body = bodies[i - h];
      if (fast[i].leaves) plan.careful_label[i] = true;
      if (i - h == flag_entries[h].prefix) resume_at.push_back({text.size(), h});
      // The ticks only add up; each goto leaves the run.
      std::string out;
      size_t from = 0;
      for (size_t at = body.find("TR_NEXT("); at != std::string::npos; at = body.find("TR_NEXT(", from)) {
        const size_t close = body.find(");\n", at);
        out.append(body, from, at - from);
        out += "_t += _c;\n";
        from = close + 3;
        const size_t go = body.find_first_not_of(' ', from);
        if (go != std::string::npos && body.compare(go, 7, "goto L_") == 0) {
          const std::string indent = body.substr(from, go - from);
          leave(out, indent, hex_at(body, go + 7), false, taken_made[i - h]);
          from = body.find('\n', go) + 1;
        } else if (go != std::string::npos && body.compare(go, 7, "goto E_") == 0) {
          const std::string indent = body.substr(from, go - from);
          leave(out, indent, hex_at(body, go + 7), true, taken_made[i - h]);
          from = body.find('\n', go) + 1;
        }
      }
      out.append(body, from, std::string::npos);
      text += out;
    }
    // Past the run's end: the next instruction's careful code, the next run, or the part's fall-through.
    const size_t e = run_end[h];
    if (!pieces[e].falls) continue;
    const bool guarded = through[h] == SIZE_MAX;
    if (!pieces[e].last) {
      leave(text, "  ", pieces[e + 1].address, false, end_made, guarded);
    } else if (ends[pieces[e].segment].held) {
      leave(text, "  ", ends[pieces[e].segment].address, true, end_made, guarded);
    } else {
      plan.tail_label[pieces[e].segment] = true;
      append_format(text, "  TR_RUN_OUT(); goto T_%08X;\n", ends[pieces[e].segment].address);
    }
  }
  // A run entered with the flags pending runs its bodies before the one that sets them all again in a copy
  // whose ways out make them first, and goes on in its own copy there.
  for (auto at = resume_at.rbegin(); at != resume_at.rend(); ++at) {
    const size_t h = at->second;
    if (!pending_entry[h]) continue;
    const uint32_t resume = pieces[h + flag_entries[h].prefix].address;
    append_format(text, "FP_%08X:\n", pieces[h].address);
    // The updates of some flags keep theirs in _e0.._e3, made over the pending ones where the copy leaves;
    // the carry read is the pending compare's.
    const auto own = [&](std::string body) {
      for (int k = 0; k < 4; ++k) {
        const std::string from = "_d" + std::to_string(k), to = "_e" + std::to_string(k);
        replace_all(body, from, to);
      }
      replace_all(body, "cpsr_c()", "(uint32_t)(_d0 >= _d1)");
      return body;
    };
    for (size_t k = 0; k < flag_entries[h].prefix; ++k) {
      std::string body = own(ticks_added(run_texts[h].bodies[k]));
      const uint32_t address = pieces[h + k].address;
      char careful[16], stub[16];
      std::snprintf(careful, sizeof careful, "C_%08X", address);
      std::snprintf(stub, sizeof stub, "PP_%08X", address);
      if (body.find(careful) != std::string::npos) {
        replace_all(body, careful, stub);
        append_format(stubs, "%s:\n  g_cpu.cpsr = _psr = %s;\n  goto %s;\n", stub, pending_made.c_str(), careful);
      }
      char kept[16];
      std::snprintf(kept, sizeof kept, "P_%08X", address);
      if (has_word(body, kept)) {
        std::snprintf(stub, sizeof stub, "PQ_%08X", address);
        replace_all(body, kept, stub);
        std::string made;
        for (const auto& [name, m] : run_texts[h].stub_made) {
          if (name == kept) made = own(m);
        }
        replace_all(made, "_psr", pending_made);
        append_format(stubs, "%s:\n  g_cpu.cpsr = _psr = %s;\n  goto %s;\n", stub, made.c_str(), careful);
      }
      pending_keeps = pending_keeps || body.find("_e0") != std::string::npos;
      text += body;
    }
    append_format(text, "  goto FR_%08X;\n", resume);
    char label[24];
    std::snprintf(label, sizeof label, "FR_%08X:\n", resume);
    text.insert(at->first, label);
  }
  text += stubs;
  for (size_t i = 0; i < n; ++i) {
    if (plan.careful_label[i]) append_format(plan.guard[i], "C_%08X:\n", pieces[i].address);
  }
  plan.out_macro = "#define TR_RUN_OUT() (TR_RUN_SETTLE(), ";
  for (uint32_t r = 0; r < 15; ++r) {
    if (written & (1u << r)) append_format(plan.out_macro, "g_cpu.R[%u] = _r%u, ", r, r);
  }
  plan.out_macro += flags ? "g_cpu.cpsr = _psr)\n" : "(void)0)\n";
  plan.out_macro += "  TR_RUN_LOCALS();\n";
  if (deferred_any) plan.out_macro += "  uint32_t _d0, _d1, _d2, _d3;\n";
  if (pending_keeps) plan.out_macro += "  uint32_t _e0, _e1, _e2, _e3;\n";
  return plan;
}

}  // namespace armv4t
