// Cartridge offset to image offset, with the remappable page window of very large images of one
// cartridge family: sixteen 512-byte pages over the first 8 KB.
#pragma once

#include <cstdint>

namespace gba {

inline constexpr uint32_t kMapperAperture = 0x2000;
inline constexpr uint32_t kMapperPageSize = 0x200;
inline constexpr uint32_t kMapperPages = 16;

struct RomPageMapper {
  bool enabled = false;
  uint64_t image_size = 0;
  uint32_t command = 0;
  uint32_t physical = 0;       // 26 bits
  uint32_t virtual_base = 0;   // 23 bits
  uint32_t size = 0;           // in bytes
  uint32_t remap_count = 0;    // successful remap commands since the last reset
  uint32_t highest_physical_end = 0;
  uint32_t pages[kMapperPages] = {};  // image offset shown by each page of the window
};

// Records the image size, decides whether the window is active, and resets.
void rom_mapper_configure(RomPageMapper& mapper, const uint8_t* image, uint64_t size);
void rom_mapper_reset(RomPageMapper& mapper);
// True with the image offset when the whole access of `width` bytes lies inside the image.
bool rom_mapper_translate(const RomPageMapper& mapper, uint32_t offset, uint32_t width, uint64_t* image_offset);
// Whether a guest address falls in the register range (offsets 0x800100-0x8001FF of each ROM mirror).
bool rom_mapper_is_register(uint32_t address);
void rom_mapper_write32(RomPageMapper& mapper, uint32_t address, uint32_t value);
void rom_mapper_write16(RomPageMapper& mapper, uint32_t address, uint16_t value);

}  // namespace gba
