#include "seeds.h"

#include <cstdio>

namespace aot {

namespace {

constexpr uint32_t kVectorCount = 8;

std::string where(uint32_t address) {
  if (address >= 0x02000000u && address < 0x04000000u) return "RAM";
  if (address < kBiosSize) return "the BIOS";
  if (address >= kCartridgeBase && address < kCartridgeBase + kCartridgeMaxSize) return "the cartridge";
  return "no image";
}

// An address refused for `image`: the message says where it belongs instead.
bool refuse_outside(const GuestImage& image, uint32_t address, uint8_t thumb, const char* what, SeedSet& out) {
  const uint32_t unit = thumb ? 2u : 4u;
  if (image.contains(address, unit) && address % unit == 0) return false;
  char text[200];
  if (image.contains(address, unit)) {
    std::snprintf(text, sizeof text, "%s 0x%08X (%s) is not aligned for its instruction set; refused", what,
                  address, thumb ? "thumb" : "arm");
  } else {
    std::snprintf(text, sizeof text, "%s 0x%08X (%s) lies in %s, not in the %s image %s; refused", what, address,
                  thumb ? "thumb" : "arm", where(address).c_str(), image_kind_name(image.kind), image.path.c_str());
  }
  out.refused.push_back(text);
  return true;
}

}  // namespace

const char* seed_origin_name(SeedOrigin origin) {
  switch (origin) {
    case SeedOrigin::kVector:
      return "vector";
    case SeedOrigin::kHeader:
      return "header";
    case SeedOrigin::kConfig:
      return "extra_func";
    case SeedOrigin::kJumpTable:
      return "jump_table";
    case SeedOrigin::kElf:
      return "symbol";
  }
  return "?";
}

SeedSet collect_seeds(const GuestImage& image, const EntryConfig& config, const std::vector<ElfFunction>& symbols) {
  SeedSet out;
  if (image.kind == ImageKind::kBios) {
    // Reset at 0 is seeded here: discovery ignores branch targets of 0.
    for (uint32_t v = 0; v < kVectorCount; ++v) out.seeds.push_back({v * 4, 0, "", SeedOrigin::kVector});
  } else {
    out.seeds.push_back({kCartridgeBase, 0, "", SeedOrigin::kHeader});
    uint32_t entry = 0;
    if (cartridge_entry_target(image, entry) && image.contains(entry, 4)) {
      out.seeds.push_back({entry, 0, "", SeedOrigin::kHeader});
    }
    out.data.push_back({kCartridgeBase + 4, kCartridgeBase + kCartridgeHeaderSize, "cartridge header"});
  }

  for (const ExtraFunc& f : config.extra_funcs) {
    if (refuse_outside(image, f.addr, f.thumb, "[[extra_func]]", out)) continue;
    out.seeds.push_back({f.addr, f.thumb, f.name, SeedOrigin::kConfig});
  }
  for (const JumpTableEntry& t : config.jump_tables) {
    const uint64_t end = uint64_t{t.addr} + uint64_t{t.stride} * t.count;
    if (!image.contains(t.addr, 4) || end > uint64_t{image.base} + image.bytes.size() || t.addr % 4 != 0) {
      char text[160];
      std::snprintf(text, sizeof text, "[[jump_table]] 0x%08X (%u entries) does not lie in the %s image %s; refused",
                    t.addr, t.count, image_kind_name(image.kind), image.path.c_str());
      out.refused.push_back(text);
      continue;
    }
    char name[48];
    std::snprintf(name, sizeof name, "jump table 0x%08X", t.addr);
    out.data.push_back({t.addr, static_cast<uint32_t>(end), name});
    for (uint32_t i = 0; i < t.count; ++i) {
      const uint32_t word = image.read32(t.addr + i * t.stride);
      uint8_t thumb = word & 1u;
      if (t.entries_mode == EntriesMode::kThumb) thumb = 1;
      if (t.entries_mode == EntriesMode::kArm) thumb = 0;
      const uint32_t target = word & (thumb ? ~1u : ~3u);
      if (refuse_outside(image, target, thumb, "[[jump_table]] entry", out)) continue;
      out.seeds.push_back({target, thumb, "", SeedOrigin::kJumpTable});
    }
  }
  for (const ElfFunction& s : symbols) {
    if (refuse_outside(image, s.address, s.thumb, ("symbol " + s.name).c_str(), out)) continue;
    out.seeds.push_back({s.address, s.thumb, "", SeedOrigin::kElf});
  }
  return out;
}

}  // namespace aot
