// The routines of code blocks that the game copies into RAM, their constant descriptions kRamCodeBlocks and
// the inverted index kRamCodeIndex. Each routine checks, before every instruction, that guest memory still
// holds the code it was translated from.
#pragma once

#include <string>
#include <vector>

#include "entry_config.h"
#include "guest_image.h"

namespace aot {

inline constexpr uint32_t kRamCodeNominalBase = 0x03000000;

struct RamCodeOutput {
  std::string source;  // the whole C file
  size_t blocks = 0;
  size_t index_rows = 0;
};

// False with a message when a block does not lie in the cartridge image or a name is not acceptable.
bool write_ram_code(const GuestImage& cart, const std::vector<RamCodeEntry>& entries, const std::string& prefix,
                    const std::string& banner, RamCodeOutput& out, std::string& error);

}  // namespace aot
