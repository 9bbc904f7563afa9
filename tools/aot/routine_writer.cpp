#include "routine_writer.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "armv4t/arm_codegen.h"
#include "armv4t/decoder.h"
#include "armv4t/function_finder.h"

namespace aot {

namespace {

constexpr const char* kGapCall = "runtime_unimplemented_op(\"";

// Below the budget, routines still spread over up to this many units, each at least this large.
constexpr size_t kSpreadUnits = 8;
constexpr size_t kSmallestSpreadUnit = 256 * 1024;

armv4t::DecodedInsn decode_at(const GuestImage& image, uint32_t address, uint8_t thumb) {
  if (thumb) {
    const size_t o = address - image.base;
    return armv4t::decode_thumb(static_cast<uint16_t>(image.bytes[o] | image.bytes[o + 1] << 8), address);
  }
  return armv4t::decode_arm(image.read32(address), address);
}

// A routine holds copies of other routines up to this many guest instructions in all. On a cartridge of many
// small loops the C text grows by 5% at 16, 14% at 24, 25% at 32 and 85% at 64, while the inner loops of the
// demo and of the compute bench need no more than 16.
constexpr size_t kCopyBudget = 16;
// Routines reached from a routine that are looked at as copies, nearest first.
constexpr size_t kCopyCandidates = 32;
// A routine that heads a loop nest (the loops through it are entered through it alone, and hold an inner
// loop without it) holds every routine of them when they come to no more than this many guest instructions
// in all: then no pass of the outer loop leaves the host routine either. Only nests count, since an outer
// loop's crossings add up over the inner one's passes; holding every small loop whole cost a cartridge of
// many small loops (each a switch with several ways back) a third more C text. At 64 the demo's outer loop
// (54) is held, for 6% more of its C text.
constexpr size_t kNestBudget = 64;

// Whether a routine branches back to one of its own instructions.
bool loops_inside(const GuestImage& image, const Routine& r) {
  for (uint32_t a = r.entry; a < r.end && a - image.base + r.unit() <= image.bytes.size(); a += r.unit()) {
    const armv4t::DecodedInsn insn = decode_at(image, a, r.thumb);
    if (insn.kind == armv4t::kOpB && !insn.undefined && !insn.link && insn.branch_target >= r.entry &&
        insn.branch_target <= a) {
      return true;
    }
  }
  return false;
}

// Whether the routines of `set` other than `p` hold a loop without `p`: one inside a routine, or a cycle
// of transfers among them.
bool holds_inner_loop(size_t p, const std::unordered_set<size_t>& set,
                      const std::vector<std::vector<size_t>>& graph, const GuestImage& image,
                      const std::vector<Routine>& routines) {
  std::unordered_map<size_t, int> state;  // 1 on the way, 2 done
  std::function<bool(size_t)> cycle_from = [&](size_t n) {
    state[n] = 1;
    for (size_t m : graph[n]) {
      if (m == p || !set.count(m)) continue;
      const int s = state[m];
      if (s == 1 || (s == 0 && cycle_from(m))) return true;
    }
    state[n] = 2;
    return false;
  };
  for (size_t n : set) {
    if (n == p) continue;
    if (loops_inside(image, routines[n])) return true;
    if (state[n] == 0 && cycle_from(n)) return true;
  }
  return false;
}

// For each routine, the routines whose entries its branches (not calls) reach, and the one its end falls
// into unless its last instruction always jumps: where the unmerged routine calls another one.
std::vector<std::vector<size_t>> transfer_graph(const GuestImage& image, const std::vector<Routine>& routines) {
  std::unordered_map<uint64_t, size_t> index;
  for (size_t i = 0; i < routines.size(); ++i) index[armv4t::finder_key(routines[i].entry, routines[i].thumb)] = i;
  std::vector<std::vector<size_t>> graph(routines.size());
  for (size_t i = 0; i < routines.size(); ++i) {
    const Routine& r = routines[i];
    const auto reach = [&](uint32_t target) {
      const auto it = index.find(armv4t::finder_key(target, r.thumb));
      if (it != index.end() && it->second != i &&
          std::find(graph[i].begin(), graph[i].end(), it->second) == graph[i].end()) {
        graph[i].push_back(it->second);
      }
    };
    for (uint32_t a = r.entry; a < r.end && a - image.base + r.unit() <= image.bytes.size(); a += r.unit()) {
      const armv4t::DecodedInsn insn = decode_at(image, a, r.thumb);
      if (insn.kind == armv4t::kOpB && !insn.undefined &&
          (insn.branch_target < r.entry || insn.branch_target >= r.end)) {
        reach(insn.branch_target);
      }
    }
    // A routine whose last instruction always jumps elsewhere does not fall into the next one.
    if (r.end - image.base <= image.bytes.size() && r.end - r.unit() >= r.entry) {
      const armv4t::DecodedInsn last = decode_at(image, r.end - r.unit(), r.thumb);
      const bool jumps = last.kind == armv4t::kOpB || last.kind == armv4t::kOpBx || last.writes_pc;
      if (!last.undefined && last.cond == 14 && !last.link && jumps) continue;
    }
    reach(r.end);
  }
  return graph;
}

// The routines on a way from routine `p` back to it, nearest first, within the budget: each reached from
// `p` and leading back to it through the routines taken. Only routines after `p` count, so that a loop is
// held once, by its first routine (where a loop is usually entered), not by each of its routines.
std::vector<size_t> loop_copies(size_t p, const std::vector<std::vector<size_t>>& graph,
                                const std::vector<std::vector<size_t>>& entered_from, const GuestImage& image,
                                const std::vector<Routine>& routines) {
  std::vector<size_t> order{p};
  std::unordered_set<size_t> seen{p};
  for (size_t i = 0; i < order.size() && order.size() < kCopyCandidates; ++i) {
    for (size_t n : graph[order[i]]) {
      if (n > p && order.size() < kCopyCandidates && seen.insert(n).second) order.push_back(n);
    }
  }
  // Within a set, the members that reach `p`, and those `p` reaches, by edges inside it.
  const auto closed = [&](const std::unordered_set<size_t>& set) {
    std::unordered_set<size_t> back{p}, ahead{p};
    for (bool grew = true; grew;) {
      grew = false;
      for (size_t n : set) {
        for (size_t m : graph[n]) {
          if (!set.count(m)) continue;
          if (back.count(m) && back.insert(n).second) grew = true;
          if (ahead.count(n) && ahead.insert(m).second) grew = true;
        }
      }
    }
    std::unordered_set<size_t> both;
    for (size_t n : set) {
      if (back.count(n) && ahead.count(n)) both.insert(n);
    }
    return both;
  };
  const std::unordered_set<size_t> candidates(order.begin(), order.end());
  const std::unordered_set<size_t> looping = closed(candidates);
  size_t nest = 0;
  for (size_t n : looping) {
    if (n != p) nest += routines[n].size() / routines[n].unit();
  }
  // The loops through `p` are entered through it alone.
  bool heads = true;
  for (size_t n : looping) {
    for (size_t q : entered_from[n]) heads = heads && (n == p || looping.count(q));
  }
  const size_t budget =
      nest > kCopyBudget && nest <= kNestBudget && heads && holds_inner_loop(p, looping, graph, image, routines)
          ? nest
          : kCopyBudget;
  std::unordered_set<size_t> taken{p};
  size_t instructions = 0;
  for (size_t i = 1; i < order.size(); ++i) {
    const Routine& r = routines[order[i]];
    const size_t count = r.size() / r.unit();
    if (!looping.count(order[i]) || instructions + count > budget) continue;
    taken.insert(order[i]);
    instructions += count;
  }
  for (size_t before = 0; before != taken.size();) {
    before = taken.size();
    taken = closed(taken);
  }
  std::vector<size_t> copies;
  for (size_t i = 1; i < order.size(); ++i) {
    if (taken.count(order[i])) copies.push_back(order[i]);
  }
  return copies;
}

void collect_gaps(const std::string& text, std::vector<GapUse>& gaps) {
  for (size_t at = text.find(kGapCall); at != std::string::npos; at = text.find(kGapCall, at + 1)) {
    const size_t kind_start = at + std::char_traits<char>::length(kGapCall);
    const size_t kind_end = text.find('"', kind_start);
    if (kind_end == std::string::npos) break;
    GapUse gap;
    gap.kind = text.substr(kind_start, kind_end - kind_start);
    const size_t literal = text.find("0x", kind_end);
    if (literal != std::string::npos)
      gap.address = static_cast<uint32_t>(std::stoul(text.substr(literal, 10), nullptr, 16));
    gaps.push_back(gap);
  }
}

}  // namespace

std::string routine_symbol(const Routine& r, const std::string& prefix) {
  if (!r.name.empty()) return prefix + r.name;
  char text[32];
  std::snprintf(text, sizeof text, "%s_%08X", r.thumb ? "tfunc" : "afunc", r.entry);
  return prefix + text;
}

bool acceptable_routine_name(const std::string& name) {
  static const std::set<std::string> kReserved = {
      "auto",   "break",    "case",     "char",     "const", "continue", "default", "do",     "double",
      "else",   "enum",     "extern",   "float",    "for",   "goto",     "if",      "inline", "int",
      "long",   "register", "restrict", "return",   "short", "signed",   "sizeof",  "static", "struct",
      "switch", "typedef",  "union",    "unsigned", "void",  "volatile", "while",   "main",   "_Bool"};
  if (!is_c_identifier(name) || kReserved.count(name)) return false;
  for (const char* prefix : {"runtime_", "bus_", "arm_", "g_", "TESSARINE_", "__"}) {
    if (name.rfind(prefix, 0) == 0) return false;
  }
  return true;
}

bool emit_routines(const GuestImage& image, const std::vector<Routine>& routines, const std::string& prefix,
                   EmittedImage& out, std::string& error) {
  out = EmittedImage{};
  armv4t::RoutineNameMap names;
  std::set<std::string> taken;
  for (const Routine& r : routines) {
    if (!r.name.empty() && !acceptable_routine_name(r.name)) {
      error = "routine name \"" + r.name + "\" is not an acceptable C identifier";
      return false;
    }
  }

  // Routines whose first instruction has no translation get no function and no rows: a dispatch there takes
  // the miss path, which reports it, instead of re-entering an empty routine without end.
  std::vector<Routine> kept;
  for (const Routine& r : routines) {
    const armv4t::DecodedInsn first = decode_at(image, r.entry, r.thumb);
    bool untranslatable = first.undefined != 0;
    if (!untranslatable) {
      armv4t::EmitFunctionContext context;
      context.routine_names = &names;
      context.start = r.entry;
      context.end = r.end;
      context.thumb = r.thumb;
      context.options.form = armv4t::EmitForm::kRoutine;
      untranslatable = armv4t::emit_instruction_c(first, context).find(kGapCall) != std::string::npos;
    }
    if (untranslatable) {
      char text[128];
      std::snprintf(text, sizeof text, "%s routine 0x%08X: first instruction has no translation (%s)",
                    r.thumb ? "Thumb" : "ARM", r.entry, armv4t::op_kind_name(first.kind));
      out.skipped.push_back(text);
      continue;
    }
    kept.push_back(r);
  }

  for (const Routine& r : kept) {
    const std::string symbol = routine_symbol(r, prefix);
    if (!taken.insert(symbol).second) {
      error = "two routines are named " + symbol;
      return false;
    }
    names[armv4t::finder_key(r.entry, r.thumb)] = symbol;
  }

  const std::unordered_set<uint64_t> no_mod_entries;
  const std::vector<std::vector<size_t>> graph = transfer_graph(image, kept);
  std::vector<std::vector<size_t>> entered_from(kept.size());
  for (size_t q = 0; q < graph.size(); ++q) {
    for (size_t n : graph[q]) entered_from[n].push_back(q);
  }
  for (size_t index = 0; index < kept.size(); ++index) {
    const Routine& r = kept[index];
    EmittedRoutine e;
    e.routine = r;
    e.symbol = names[armv4t::finder_key(r.entry, r.thumb)];
    armv4t::FoundFunction fn;
    fn.entry = r.entry;
    fn.source = r.entry;
    fn.mode = r.thumb;
    fn.name = e.symbol;
    fn.end = r.end;
    fn.scan_end = r.end;
    for (uint32_t a = r.entry; a < r.end; a += r.unit()) {
      e.addresses.push_back(a);
      if (a != r.entry) fn.resume_entries.push_back(a);
    }
    std::vector<armv4t::FoundFunction> copies;
    for (size_t c : loop_copies(index, graph, entered_from, image, kept)) {
      armv4t::FoundFunction copy;
      copy.entry = copy.source = kept[c].entry;
      copy.mode = kept[c].thumb;
      copy.end = copy.scan_end = kept[c].end;
      copies.push_back(copy);
    }
    std::string body;
    armv4t::emit_function_c(body, fn, image.bytes.data(), image.bytes.size(), image.base, names, nullptr,
                            no_mod_entries, armv4t::EmitOptions{armv4t::EmitForm::kRoutine, &copies});
    char case_text[64];
    for (size_t i = 1; i < e.addresses.size(); ++i) {
      std::snprintf(case_text, sizeof case_text, "  case 0x%Xu: ", e.addresses[i]);
      if (body.find(case_text) == std::string::npos) {
        error = "routine " + e.symbol + " has no resume case for an interior instruction (" + case_text + ")";
        return false;
      }
    }
    // Each gap once, in the routine that owns it.
    std::vector<GapUse> gaps;
    collect_gaps(body, gaps);
    for (const GapUse& gap : gaps) {
      if (gap.address >= r.entry && gap.address < r.end) out.gaps.push_back(gap);
    }
    e.text = "void " + e.symbol + "(void) {\n" + body + "}\n\n";
    out.routines.push_back(std::move(e));
  }
  return true;
}

UnitLayout write_routine_units(const EmittedImage& rom, const EmittedImage& bios, unsigned files,
                               size_t budget, const std::string& banner) {
  std::vector<const EmittedRoutine*> all;
  size_t total = 0;
  for (const EmittedImage* image : {&bios, &rom}) {
    for (const EmittedRoutine& e : image->routines) {
      all.push_back(&e);
      total += e.text.size();
    }
  }
  if (files == 0) files = 1;
  UnitLayout layout;

  // How many units: enough for the budget, and up to eight for parallel compiles while each keeps a
  // worthwhile size.
  const auto units_for = [&](size_t size) { return size ? (total + size - 1) / size : 0; };
  const size_t for_budget = budget ? units_for(budget) : files;
  layout.needed = all.empty() ? 0 : std::max<size_t>(for_budget, 1);
  size_t limit = budget ? budget : ~size_t{0};
  if (for_budget > files) {
    layout.over_budget = budget != 0;
    limit = ~size_t{0};
  }
  size_t units = std::max(for_budget, std::min<size_t>(kSpreadUnits, units_for(kSmallestSpreadUnit)));
  units = std::clamp<size_t>(units, 1, files);

  // Contiguous groups of similar size, none past the budget unless a routine alone is.
  std::vector<size_t> unit_of(all.size(), 0);
  const size_t share = total / units + 1;
  size_t unit = 0, so_far = 0, filled = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    const size_t size = all[i]->text.size();
    if (filled > 0 && unit + 1 < files && (so_far >= share * (unit + 1) || filled + size > limit)) {
      ++unit;
      filled = 0;
    }
    unit_of[i] = unit;
    so_far += size;
    filled += size;
  }

  layout.texts.resize(files);
  std::vector<size_t> bytes(files, 0), count(files, 0);
  for (size_t i = 0; i < all.size(); ++i) {
    std::string& text = layout.texts[unit_of[i]];
    if (text.empty()) {
      char head[96];
      std::snprintf(head, sizeof head, " unit %zu of %u */\n", unit_of[i] + 1, files);
      text = banner + head + "#include \"runtime/translated_routine.h\"\n#include \"routines.h\"\n\n";
      ++layout.filled;
    }
    text += all[i]->text;
    bytes[unit_of[i]] += all[i]->text.size();
    ++count[unit_of[i]];
  }
  for (unsigned u = 0; u < files; ++u) {
    layout.largest_bytes = std::max(layout.largest_bytes, bytes[u]);
    // Packing can run out of files even when the count looked enough: the last one then takes the rest.
    if (budget && count[u] > 1 && bytes[u] > budget) layout.over_budget = true;
    if (!layout.texts[u].empty()) continue;
    // ISO C wants a declaration in every translation unit.
    char text[128];
    std::snprintf(text, sizeof text, " unit %u of %u: no routines */\ntypedef int unit_%u_is_empty;\n", u + 1,
                  files, u);
    layout.texts[u] = banner + text;
  }
  return layout;
}

std::string write_routine_header(const EmittedImage& rom, const EmittedImage& bios,
                                 const std::string& banner) {
  std::string out = banner + " routine prototypes */\n#pragma once\n\n";
  for (const EmittedImage* image : {&bios, &rom}) {
    for (const EmittedRoutine& e : image->routines) out += "void " + e.symbol + "(void);\n";
  }
  return out;
}

}  // namespace aot
