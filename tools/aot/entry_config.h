// The translator's configuration file: extra entry addresses and jump tables in the form of the miss
// proposal that run-time translation writes, and the code blocks the game copies into RAM.
//
//   [[extra_func]]   addr, mode ("thumb" / "arm"), optional name (a C identifier), note (ignored)
//   [[jump_table]]   addr, stride (4), count, format ("abs32"), entries_mode ("auto" / "thumb" / "arm")
//   [[ram_code]]     source (image address of the bytes), length (2-64), mode, optional name,
//                    runtime_imms (byte offsets of ARM words whose rotated immediate differs between copies)
//
// Other tables of the file are skipped, so a game's own TOML file can carry these entries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace aot {

struct ExtraFunc {
  uint32_t addr = 0;
  uint8_t thumb = 0;
  std::string name;  // empty: the default routine name
  int line = 0;
};

enum class EntriesMode : uint8_t { kAuto, kThumb, kArm };

struct JumpTableEntry {
  uint32_t addr = 0;
  uint32_t stride = 4;
  uint32_t count = 0;
  EntriesMode entries_mode = EntriesMode::kAuto;
  int line = 0;
};

struct RamCodeEntry {
  uint32_t source = 0;
  uint32_t length = 0;
  uint8_t thumb = 0;
  std::string name;
  std::vector<uint32_t> runtime_imms;
  int line = 0;
};

struct EntryConfig {
  std::vector<ExtraFunc> extra_funcs;
  std::vector<JumpTableEntry> jump_tables;
  std::vector<RamCodeEntry> ram_code;
};

// Parses the text; false with "LINE: message" for the first fault.
bool parse_entry_config(const std::string& text, EntryConfig& out, std::string& error);
bool read_entry_config(const std::string& path, EntryConfig& out, std::string& error);

// Letters, digits and underscores, not starting with a digit: the only names the translator writes into C.
bool is_c_identifier(const std::string& name);

}  // namespace aot
