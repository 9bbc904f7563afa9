/*
 * Serves reads of large cartridges through a small table of pages that the guest can repoint.
 * Register writes only stage a physical address, a window position and a size; a command write
 * then makes remap copy them into the page table, which rom_mapper_translate consults for offsets
 * inside the aperture. Configuring settles whether the window is active before it resets, since
 * the reset lays out the power-on pages only for an active one.
 */
#include "gba/rom_mapper.h"

#include <algorithm>
#include <iterator>

namespace gba {

namespace {

enum MapperRegister : uint32_t {
  kRegCommand = 0x00,
  kRegPhysical = 0x04,
  kRegVirtual = 0x08,
  kRegSize = 0x0C,
};

// Window layout limits: page-aligned, at most fifteen pages, inside the 8 KB aperture.
constexpr uint32_t kPageBits = 0x1E00;

// All checks come before the first change, so a rejected layout leaves the table as it was. Base
// 0x1000 with size 0x1000 ends at 0x1FFF and passes; size 0x1200 does not.
bool remap(RomPageMapper& m) {
  if ((m.virtual_base & ~kPageBits) != 0) return false;
  if (m.size == 0 || (m.size & ~kPageBits) != 0) return false;
  if (m.virtual_base + m.size - 1 >= kMapperAperture) return false;
  const uint32_t first = m.virtual_base / kMapperPageSize;
  for (uint32_t i = 0; i < m.size / kMapperPageSize; ++i)
    m.pages[(first + i) % kMapperPages] = m.physical + i * kMapperPageSize;
  const uint64_t end = std::min<uint64_t>(static_cast<uint64_t>(m.physical) + m.size, 0xFFFFFFFFu);
  m.highest_physical_end = std::max(m.highest_physical_end, static_cast<uint32_t>(end));
  return true;
}

uint32_t current_value(const RomPageMapper& m, uint32_t reg) {
  switch (reg) {
    case kRegCommand:
      return m.command;
    case kRegPhysical:
      return m.physical;
    case kRegVirtual:
      return m.virtual_base;
    default:
      return m.size;
  }
}

void write_register(RomPageMapper& m, uint32_t reg, uint32_t value) {
  switch (reg) {
    case kRegCommand:
      m.command = value;
      // The command value is kept even when the layout is rejected; only the count and the pages
      // depend on success.
      if ((value == 0x01 || value == 0x11) && remap(m)) ++m.remap_count;
      return;
    case kRegPhysical:
      m.physical = value & 0x03FFFFFF;
      return;
    case kRegVirtual:
      m.virtual_base = value & 0x007FFFFF;
      return;
    case kRegSize:
      // The register counts pages; a zero count is ignored.
      if (value != 0) m.size = value << 9;
      return;
    default:
      return;
  }
}

bool is_known_register(uint32_t reg) {
  return reg == kRegCommand || reg == kRegPhysical || reg == kRegVirtual || reg == kRegSize;
}

}  // namespace

void rom_mapper_configure(RomPageMapper& mapper, const uint8_t* image, uint64_t size) {
  mapper.image_size = size;
  // Only the family's images above 32 MiB, whose game codes start with 'M', carry the page window.
  mapper.enabled = image && size > 0x2000000 && image[0xAC] == 'M';
  rom_mapper_reset(mapper);
}

void rom_mapper_reset(RomPageMapper& m) {
  std::fill(std::begin(m.pages), std::end(m.pages), 0u);
  m.command = 0;
  m.physical = 0;
  m.virtual_base = 0;
  m.size = 0x1000;
  m.remap_count = 0;
  m.highest_physical_end = 0;
  if (!m.enabled) return;
  // Power-on layout: the first 4 KB as they are, then the image from 0x200 in the upper half.
  remap(m);
  // Pages 8 to 15 now show 0x200 to 0x1000, so offset 0x1004 reads image offset 0x204. These calls
  // bypass the command register, so remap_count stays 0.
  m.physical = 0x200;
  m.virtual_base = 0x1000;
  remap(m);
}

bool rom_mapper_translate(const RomPageMapper& m, uint32_t offset, uint32_t width, uint64_t* image_offset) {
  if (!image_offset || width == 0) return false;
  uint64_t at = offset;
  if (m.enabled && offset < kMapperAperture)
    at = static_cast<uint64_t>(m.pages[offset / kMapperPageSize]) + offset % kMapperPageSize;
  // Testing the start first keeps the subtraction from wrapping. A 4-byte access at image_size - 4
  // passes, one byte later it fails.
  if (at > m.image_size || width > m.image_size - at) return false;
  *image_offset = at;
  return true;
}

bool rom_mapper_is_register(uint32_t address) {
  return (address & 0x01FFFF00) == 0x00800100;
}

void rom_mapper_write32(RomPageMapper& mapper, uint32_t address, uint32_t value) {
  // Registers repeat every 64 bytes and the low two address bits are dropped: 0x08800144 selects
  // 0x04.
  const uint32_t reg = address & 0x3C;
  if (!is_known_register(reg)) return;
  write_register(mapper, reg, value);
}

void rom_mapper_write16(RomPageMapper& mapper, uint32_t address, uint16_t value) {
  const uint32_t reg = address & 0x3C;
  if (!is_known_register(reg)) return;
  // The upper half comes from the stored value: physical 0x00120000 written with 0x3400 becomes
  // 0x00123400.
  write_register(mapper, reg, (current_value(mapper, reg) & 0xFFFF0000u) | value);
}

}  // namespace gba
