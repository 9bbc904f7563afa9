// Write counts of palette RAM and OAM, for readers that keep copies of those memories.
#pragma once

#include <cstdint>

namespace gba {

// The bus counts every store its write slots make into palette RAM and OAM; code that changes those memories
// any other way counts the change as well. While a count stands still, its memory holds what a reader last
// found there, so the reader's copy needs no compare.
struct VideoMemoryWrites {
  const uint8_t* palette = nullptr;  // the memories counted
  const uint8_t* oam = nullptr;
  uint64_t palette_count = 0;
  uint64_t oam_count = 0;
};

// A reader's last look at one counted memory: the count it read, and which count that was (null: none).
struct CountSeen {
  const uint64_t* count = nullptr;
  uint64_t value = 0;
};

}  // namespace gba
