/*
 * Turns the first 0xC0 bytes of a cartridge image into a CartHeader and looks through the image
 * for a known save-library name to pick the save type. parse_cart_header checks the size first,
 * because the field reads and both helpers index the image without checks of their own. Past that
 * check, only the entry branch, the fixed byte and the unit code decide whether the header is
 * valid; the logo, checksum and save results are reported without affecting it.
 */
#include "gba/cart_header.h"

#include <cstring>

namespace gba {

namespace {

struct SaveSignature {
  const char* text;
  uint32_t save_type;
};

// The save libraries leave their name and version in every game that links them. Order matters where one
// text is a prefix of another ("SRAM_F_V" before "SRAM_V").
constexpr SaveSignature kSaveSignatures[] = {
    {"EEPROM_V", kSaveEeprom}, {"SRAM_F_V", kSaveSram},       {"SRAM_V", kSaveSram},
    {"FLASH1M_V", kSaveFlash128}, {"FLASH512_V", kSaveFlash64}, {"FLASH_V", kSaveFlash64},
};

// Only the end of the 12-byte field is trimmed, so a space or zero byte inside the title stays; a
// field of nothing but padding gives an empty string.
std::string trimmed_title(const uint8_t* bytes) {
  size_t n = 12;
  while (n > 0 && (bytes[n - 1] == 0x00 || bytes[n - 1] == 0x20)) --n;
  return std::string(reinterpret_cast<const char*>(bytes), n);
}

// Needs a nonempty image, as the first byte is read before any bound is tested. The lowest
// matching offset wins, and without a match `h` keeps its defaults.
void find_save_signature(const uint8_t* image, uint64_t size, CartHeader& h) {
  for (uint64_t offset = 0;; offset += 4) {
    const uint8_t first = image[offset];
    // Every signature starts with 'E', 'S' or 'F'; skip the compares elsewhere.
    if (first == 'E' || first == 'S' || first == 'F') {
      for (const SaveSignature& s : kSaveSignatures) {
        const uint64_t len = std::strlen(s.text);
        if (offset + len < size && std::memcmp(image + offset, s.text, len) == 0) {
          h.save_type = s.save_type;
          h.signature_offset = static_cast<uint32_t>(offset);
          h.signature = s.text;
          return;
        }
      }
    }
    // Stops before the next 4-byte step could come within 16 bytes of the end: with size 0xC0 the
    // last offset tried is 0xAC, since 0xAC + 20 reaches 0xC0.
    if (offset + 4 + 16 >= size) return;
  }
}

}  // namespace

const char* save_type_name(uint32_t save_type) {
  switch (save_type) {
    case kSaveNone:
      return "unknown";
    case kSaveSram:
      return "SRAM";
    case kSaveFlash64:
      return "Flash 64KB (512 Kbit)";
    case kSaveFlash128:
      return "Flash 128KB (1 Mbit)";
    case kSaveEeprom:
      return "EEPROM";
    default:
      return "?";
  }
}

CartHeader parse_cart_header(const uint8_t* image, uint64_t size) {
  CartHeader h;
  if (!image || size < kCartHeaderSize) {
    h.error = "rom smaller than header (need at least 0xC0 bytes)";
    return h;
  }

  h.entry_word = image[0] | (image[1] << 8) | (image[2] << 16) | (static_cast<uint32_t>(image[3]) << 24);
  // Condition "always" with a B or BL opcode; the link bit does not matter.
  if ((h.entry_word >> 28) == 0xE && ((h.entry_word >> 25) & 7) == 5) {
    // Shifting left and back sign-extends the 24-bit word offset, so backward branches work. It
    // counts from the instruction's address plus 8: 0xEA00002E gives 0x2E words, or 0xB8 bytes,
    // and the target 0x080000C0.
    const int32_t words = static_cast<int32_t>(h.entry_word << 8) >> 8;
    h.entry_target = 0x08000008u + 4u * static_cast<uint32_t>(words);
    h.entry_is_branch = true;
  }

  uint32_t zeros = 0, ones = 0;
  for (uint32_t i = 0x04; i <= 0x9F; ++i) {
    zeros += image[i] == 0x00;
    ones += image[i] == 0xFF;
  }
  // The range holds 156 bytes, so this only rules out an area that is nearly all 0x00 or all 0xFF;
  // the contents are not compared with a reference.
  h.logo_plausible = zeros <= 140 && ones <= 140;

  h.title = trimmed_title(image + 0xA0);
  h.game_code.assign(reinterpret_cast<const char*>(image + 0xAC), 4);
  h.maker_code.assign(reinterpret_cast<const char*>(image + 0xB0), 2);
  h.fixed_byte = image[0xB2];
  h.unit_code = image[0xB3];
  h.software_version = image[0xBC];
  h.stored_complement = image[0xBD];

  uint32_t sum = 0;
  for (uint32_t i = 0xA0; i <= 0xBC; ++i) sum += image[i];
  // The negated sum is cut to 8 bits: if 0x96 were the only nonzero byte, 0x96 + 0x19 = 0xAF would
  // give 0x51.
  h.computed_complement = static_cast<uint8_t>(0u - (sum + 0x19));
  h.complement_matches = h.computed_complement == h.stored_complement;

  find_save_signature(image, size, h);

  // The first failed check supplies the message, and `valid` follows from the message being empty.
  if (!h.entry_is_branch)
    h.error = "entry word is not an ARM B/BL";
  else if (h.fixed_byte != 0x96)
    h.error = "fixed byte 0xB2 != 0x96";
  else if (h.unit_code != 0)
    h.error = "main unit code != 0";
  h.valid = h.error.empty();
  return h;
}

}  // namespace gba
