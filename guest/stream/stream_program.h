// Random guest programs for differential runs: from a seed, a cartridge image of ARM and Thumb code that
// is valid (no encoding the core leaves unpredictable), stays inside its own memory (stores reach only its
// two work-RAM buffers and its stacks) and terminates (control only moves forward, loops are counted),
// ending on a self-branch. It covers every data-processing shifter form with and without flag setting,
// the multiplies, single, halfword, signed, block and user-bank transfers, swaps, PSR transfers and mode
// changes, exception returns, software interrupts, calls and returns, and transfers between the two states,
// also into code it copies to IWRAM.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace stream {

struct StreamOptions {
  uint64_t seed = 1;
  uint32_t blocks = 32;  // straight-line blocks of the main chain
};

struct StreamProgram {
  std::vector<uint8_t> rom;  // the cartridge image, header included
  // The translator's entry configuration: one [[extra_func]] per block, subroutine and veneer in the
  // cartridge, so that every piece of code the program runs from ROM has a translated routine.
  std::string config;
  uint32_t code_words = 0;  // instructions written (ROM and RAM code)
};

// Deterministic: one seed gives one image, on every host.
StreamProgram generate_stream(const StreamOptions& options);

// Writes PREFIX.gba and PREFIX.toml; false with a message.
bool write_stream(const StreamProgram& program, const std::string& prefix, std::string* error);

}  // namespace stream
