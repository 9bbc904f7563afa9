// The cartridge header at the start of the image and the save chip the game links.
#pragma once

#include <cstdint>
#include <string>

namespace gba {

// Save-chip kind of a cartridge.
enum SaveType : uint32_t {
  kSaveNone = 0,
  kSaveSram = 1,
  kSaveFlash64 = 2,
  kSaveFlash128 = 3,
  kSaveEeprom = 4,
};

inline constexpr uint64_t kCartHeaderSize = 0xC0;

struct CartHeader {
  uint32_t entry_word = 0;
  uint32_t entry_target = 0;  // where the entry branch jumps; 0 unless it is a branch
  bool entry_is_branch = false;
  std::string title;       // trailing spaces and zero bytes removed
  std::string game_code;   // exactly 4 bytes
  std::string maker_code;  // exactly 2 bytes
  uint8_t fixed_byte = 0;
  uint8_t unit_code = 0;
  uint8_t software_version = 0;
  uint8_t stored_complement = 0;
  uint8_t computed_complement = 0;
  bool complement_matches = false;
  bool logo_plausible = false;
  uint32_t save_type = kSaveNone;
  uint32_t signature_offset = 0;
  std::string signature;
  bool valid = false;
  std::string error;
};

// Never fails: an unusable image is reported through `valid` and `error`. `image` may be null.
CartHeader parse_cart_header(const uint8_t* image, uint64_t size);

const char* save_type_name(uint32_t save_type);

}  // namespace gba
