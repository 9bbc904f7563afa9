#include "heal/heal.h"

#include <unordered_map>

namespace {

struct HealedEntry {
  HealedFunction function = nullptr;
  uint64_t calls = 0;
};

std::unordered_map<uint64_t, HealedEntry>& registry() {
  static std::unordered_map<uint64_t, HealedEntry> table;
  return table;
}

uint64_t key(uint32_t pc, bool thumb) { return (static_cast<uint64_t>(pc & ~1u) << 1) | (thumb ? 1 : 0); }

}  // namespace

void register_healed_function(uint32_t pc, bool thumb, HealedFunction function) {
  registry()[key(pc, thumb)].function = function;
}

void clear_healed_functions() { registry().clear(); }

uint64_t healed_call_count(uint32_t pc, bool thumb) {
  auto it = registry().find(key(pc, thumb));
  return it == registry().end() ? 0 : it->second.calls;
}

extern "C" uint32_t call_healed_native(uint32_t pc, uint32_t thumb) {
  auto it = registry().find(key(pc, thumb != 0));
  if (it == registry().end() || !it->second.function) return 0;
  it->second.calls++;
  it->second.function();
  return 1;
}

// Heals are built by the heal pipeline; without one, a miss is ready only when a function is registered.
extern "C" uint32_t request_heal(uint32_t pc, uint32_t thumb) {
  auto it = registry().find(key(pc, thumb != 0));
  return it != registry().end() && it->second.function ? 1 : 0;
}
