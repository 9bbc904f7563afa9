// Function symbols of our own guest images: the .elf beside a .gba names every function the compiler and
// assembler emitted, which gives the translation of our test programs known-complete coverage.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace aot {

struct ElfFunction {
  std::string name;
  uint32_t address = 0;  // bit 0 clear
  uint8_t thumb = 0;
};

// STT_FUNC symbols of a 32-bit little-endian ARM ELF file, and named labels in code sections whose mapping
// symbol says ARM or Thumb code (not data); sorted by address then name. False with a message
// when the file cannot be read or is not such an ELF.
bool read_elf_functions(const std::string& path, std::vector<ElfFunction>& out, std::string& error);
bool parse_elf_functions(const std::vector<uint8_t>& file, std::vector<ElfFunction>& out, std::string& error);

}  // namespace aot
