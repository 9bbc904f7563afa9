// Where discovery starts: the exception vectors, the cartridge entry, the entries of the configuration and
// the function symbols of our own images.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "elf_symbols.h"
#include "entry_config.h"
#include "guest_image.h"

namespace aot {

enum class SeedOrigin : uint8_t { kVector, kHeader, kConfig, kJumpTable, kElf };

struct Seed {
  uint32_t address = 0;
  uint8_t thumb = 0;
  std::string name;  // configured routine name, empty for the default
  SeedOrigin origin = SeedOrigin::kVector;
};

struct DataRange {
  uint32_t start = 0;
  uint32_t end = 0;  // exclusive
  std::string name;
};

struct SeedSet {
  std::vector<Seed> seeds;
  std::vector<DataRange> data;  // the cartridge header, configured jump tables
  std::vector<std::string> refused;  // one message per refused address
};

const char* seed_origin_name(SeedOrigin origin);

// Every seed for `image`. Configured and symbol addresses outside the image (the other image, RAM) are
// refused with a message in `refused`; they never become seeds.
SeedSet collect_seeds(const GuestImage& image, const EntryConfig& config, const std::vector<ElfFunction>& symbols);

}  // namespace aot
