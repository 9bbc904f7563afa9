#include "discovery.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "armv4t/function_finder.h"

namespace aot {

namespace {

constexpr size_t kNoLimit = ~size_t{0};

uint64_t key_of(uint32_t address, uint8_t thumb) { return armv4t::finder_key(address, thumb); }

bool overlaps(const Routine& a, const Routine& b) { return a.entry < b.end && b.entry < a.end; }

// Evidence that a routine really is code of its instruction set: being named by a seed (vector, header,
// configuration, symbol) outweighs any number of references, which are the direct branches and calls of
// other found routines into its entry.
struct Evidence {
  const std::set<uint64_t>& seeded;
  const std::map<uint64_t, uint32_t>& references;
  uint64_t score(const Routine& r) const {
    const uint64_t key = key_of(r.entry, r.thumb);
    const auto it = references.find(key);
    return (seeded.count(key) ? 1'000'000u : 0u) + (it == references.end() ? 0u : it->second);
  }
};

// Cartridge routines of the two instruction sets must not share bytes: the weaker one is cut before the
// stronger one, or dropped when it starts inside it.
void resolve_mode_conflicts(std::vector<Routine>& routines, const Evidence& evidence,
                            std::vector<std::string>& report) {
  std::vector<bool> dropped(routines.size(), false);
  for (size_t i = 0; i < routines.size(); ++i) {
    for (size_t j = i + 1; j < routines.size() && routines[j].entry < routines[i].end; ++j) {
      if (dropped[i]) break;
      if (dropped[j] || routines[j].thumb == routines[i].thumb || !overlaps(routines[i], routines[j])) continue;
      Routine& a = routines[i];
      Routine& b = routines[j];
      const uint64_t sa = evidence.score(a), sb = evidence.score(b);
      // Ties keep the routine that starts first (it reached these bytes by falling through its own code).
      const bool keep_a = sa >= sb;
      Routine& winner = keep_a ? a : b;
      Routine& loser = keep_a ? b : a;
      char text[256];
      const bool cut = loser.entry < winner.entry;
      std::snprintf(text, sizeof text,
                    "ARM/Thumb conflict: %s routine 0x%08X-0x%08X (evidence %llu) against %s routine "
                    "0x%08X-0x%08X (evidence %llu): %s the %s one",
                    a.thumb ? "Thumb" : "ARM", a.entry, a.end, static_cast<unsigned long long>(sa),
                    b.thumb ? "Thumb" : "ARM", b.entry, b.end, static_cast<unsigned long long>(sb),
                    cut ? "cut" : "dropped", loser.thumb ? "Thumb" : "ARM");
      report.push_back(text);
      if (cut) {
        loser.end = winner.entry;
      } else {
        dropped[&loser - routines.data()] = true;
      }
    }
  }
  std::vector<Routine> kept;
  for (size_t i = 0; i < routines.size(); ++i) {
    if (!dropped[i] && routines[i].end > routines[i].entry) kept.push_back(routines[i]);
  }
  routines = std::move(kept);
}

// Return points of calls made as "mov lr, pc; bx rN": the finder ends the caller at the BX, so the code after
// it is reached only by the callee's return. Returns the new seeds.
std::vector<Seed> link_return_points(const GuestImage& image, const std::vector<armv4t::FoundFunction>& found,
                                     const std::set<uint64_t>& known) {
  std::vector<Seed> out;
  const auto half = [&](uint32_t a) {
    return static_cast<uint32_t>(image.bytes[a - image.base] | image.bytes[a - image.base + 1] << 8);
  };
  for (const armv4t::FoundFunction& fn : found) {
    const uint32_t unit = fn.mode ? 2 : 4;
    for (uint32_t a = fn.entry; a + 2 * unit <= fn.end && image.contains(a, 2 * unit); a += unit) {
      bool call = false;
      if (fn.mode) {
        call = half(a) == 0x46FEu && (half(a + 2) & 0xFF87u) == 0x4700u;  // mov lr, pc; bx rN
      } else {
        call = image.read32(a) == 0xE1A0E00Fu && (image.read32(a + 4) & 0x0FFFFFF0u) == 0x012FFF10u &&
               (image.read32(a) >> 28) == 0xE;
      }
      const uint32_t back = fn.mode ? a + 4 : a + 8;
      if (call && image.contains(back, unit) && !known.count(key_of(back, fn.mode))) {
        out.push_back({back, fn.mode, "", SeedOrigin::kVector});
      }
    }
  }
  return out;
}

}  // namespace

bool discover_routines(const GuestImage& image, const SeedSet& given, const armv4t::FinderOptions& options,
                       Discovery& out, std::string& error) {
  out = Discovery{};
  SeedSet seeds = given;
  // Each round's return points become seeds of the next; a round that finds none is the last. Only the
  // final run below reports its tables: the probes examine the same ones again.
  armv4t::FinderOptions probe_options = options;
  probe_options.jump_table_report = false;
  for (int round = 0; round < 8; ++round) {
    armv4t::FunctionFinder probe(image.bytes.data(), image.bytes.size(), image.base, probe_options);
    for (const DataRange& d : seeds.data) probe.add_data_region({d.start, d.end, d.name});
    std::set<uint64_t> known;
    for (const Seed& s : seeds.seeds) {
      armv4t::FinderSeed fs;
      fs.address = s.address;
      fs.mode = s.thumb;
      probe.finder_add_seed(fs);
      known.insert(key_of(s.address, s.thumb));
    }
    probe.finder_run(kNoLimit);
    if (probe.braked()) break;
    for (const armv4t::FoundFunction& fn : probe.found()) known.insert(key_of(fn.entry, fn.mode));
    const std::vector<Seed> more = link_return_points(image, probe.found(), known);
    if (more.empty()) break;
    seeds.seeds.insert(seeds.seeds.end(), more.begin(), more.end());
  }
  armv4t::FunctionFinder finder(image.bytes.data(), image.bytes.size(), image.base, options);
  for (const DataRange& d : seeds.data) finder.add_data_region({d.start, d.end, d.name});

  std::set<uint64_t> seeded;
  std::map<uint64_t, std::string> names;
  for (const Seed& s : seeds.seeds) {
    armv4t::FinderSeed fs;
    fs.address = s.address;
    fs.mode = s.thumb;
    fs.name = s.name;
    finder.finder_add_seed(fs);
    seeded.insert(key_of(s.address, s.thumb));
    if (!s.name.empty()) names[key_of(s.address, s.thumb)] = s.name;
  }
  finder.finder_run(kNoLimit);
  if (finder.braked()) {
    error = std::string("discovery in the ") + image_kind_name(image.kind) + " image " + image.path +
            " did not converge (the function finder's work-list brake stopped it); refusing to write "
            "incomplete tables";
    return false;
  }

  std::map<uint64_t, uint32_t> references;
  for (const armv4t::FoundFunction& fn : finder.found()) {
    if (fn.absorbed || fn.end <= fn.entry) continue;
    Routine r;
    r.entry = fn.entry;
    r.end = fn.end;
    r.thumb = fn.mode ? 1 : 0;
    if (const auto it = names.find(key_of(r.entry, r.thumb)); it != names.end()) r.name = it->second;
    out.routines.push_back(r);
    for (uint32_t t : fn.call_targets) ++references[key_of(t & ~1u, r.thumb)];
  }
  std::sort(out.routines.begin(), out.routines.end(), [](const Routine& a, const Routine& b) {
    return a.entry != b.entry ? a.entry < b.entry : a.thumb < b.thumb;
  });
  out.routines.erase(std::unique(out.routines.begin(), out.routines.end(),
                                 [](const Routine& a, const Routine& b) {
                                   return a.entry == b.entry && a.thumb == b.thumb;
                                 }),
                     out.routines.end());

  // Every routine ends at the next entry of its own instruction set.
  for (size_t i = 0; i < out.routines.size(); ++i) {
    for (size_t j = i + 1; j < out.routines.size() && out.routines[j].entry < out.routines[i].end; ++j) {
      if (out.routines[j].thumb == out.routines[i].thumb && out.routines[j].entry > out.routines[i].entry) {
        out.routines[i].end = out.routines[j].entry;
        break;
      }
    }
  }
  if (image.kind == ImageKind::kCartridge) {
    resolve_mode_conflicts(out.routines, Evidence{seeded, references}, out.conflicts);
  }
  return true;
}

}  // namespace aot
