/*
 * Routes guest memory accesses to the memory or device behind an address. The public accessors
 * call read_sized or write_sized, which classify the address with bus_region, reduce it to an
 * offset with bus_region_offset and switch on the region. Cartridge accesses continue in read_rom
 * and write_rom, where mapper, GPIO and EEPROM can take them before the image does. A write
 * observer sees writes before they land and can suppress them. Accesses that nothing answers go
 * through report_unmapped or give an open-bus value.
 */
#include "gba/bus.h"

#include <cstdio>
#include <cstring>

#include "gba/bios.h"
#include "runtime/env.h"

namespace gba {

namespace {

// Region of each 16 MB block below 0x10000000; the BIOS's 16 KB at the bottom are tested first.
constexpr uint8_t kRegionOfBlock[16] = {
    kRegionUnmapped, kRegionUnmapped, kRegionEwram, kRegionIwram, kRegionIo,  kRegionPalette,
    kRegionVram,     kRegionOam,      kRegionRom,   kRegionRom,   kRegionRom, kRegionRom,
    kRegionRom,      kRegionRom,      kRegionSave,  kRegionSave,
};


// Builds the value byte by byte, so neither host byte order nor alignment matters. The caller must
// have checked that width bytes are available.
inline uint32_t load_le(const uint8_t* p, uint32_t width) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < width; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
  return v;
}

// Mirrored memories: a misaligned access at the top of a mirror continues at the start of the next one,
// which is the same memory again.
inline uint32_t load_mirrored(const uint8_t* memory, uint32_t mask, uint32_t offset, uint32_t width) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < width; ++i) v |= static_cast<uint32_t>(memory[(offset + i) & mask]) << (8 * i);
  return v;
}

// The mask must be a power of two minus one. With mask 0x7FFF, a 4-byte store at 0x7FFE puts its
// last two bytes at offsets 0 and 1.
inline void store_mirrored(uint8_t* memory, uint32_t mask, uint32_t offset, uint32_t width, uint32_t value) {
  for (uint32_t i = 0; i < width; ++i) memory[(offset + i) & mask] = static_cast<uint8_t>(value >> (8 * i));
}

inline void store_le(uint8_t* p, uint32_t width, uint32_t value) {
  for (uint32_t i = 0; i < width; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The part of a 32-bit bus value that a narrower access at `address` sees.
inline uint32_t bus_lane(uint32_t value, uint32_t address, uint32_t width) {
  // For 0x11223344, a byte access at an address ending in 2 sees 0x22 and a halfword there sees
  // 0x1122.
  if (width == 1) return (value >> (8 * (address & 3))) & 0xFF;
  if (width == 2) return (value >> (16 * ((address >> 1) & 1))) & 0xFFFF;
  return value;
}

// Undriven cartridge bus: the address lines of the halfword index float back as data.
inline uint32_t rom_open_bus(uint32_t offset, uint32_t width) {
  // Offset 0x1234 has halfword index 0x091A, so a word read gives 0x091B091A and a byte read at
  // 0x1235 gives 0x09.
  const uint32_t h = (offset >> 1) & 0xFFFF;
  if (width == 1) return (offset & 1) ? (h >> 8) : (h & 0xFF);
  if (width == 2) return h;
  return h | (((h + 1) & 0xFFFF) << 16);
}

// SRAM and Flash have an 8-bit data bus: wider reads see the byte on every lane.
inline uint32_t repeat_byte(uint8_t b, uint32_t width) {
  const uint32_t v = b * 0x01010101u;
  // Width 4 is returned directly because the mask would need a shift by 32, which is undefined for
  // a 32-bit value.
  return width == 4 ? v : v & ((1u << (8 * width)) - 1);
}

// Top address byte of the part of the cartridge space where a present EEPROM answers instead of
// the image.
constexpr uint32_t kEepromBlock = 0x0D;

// A non-owning view of one of the bus's memory arrays, with the kind number handed to the write
// observer. bytes is null for regions that are not plain memory.
struct MemoryWindow {
  uint8_t kind;
  const uint8_t* bytes;
  uint32_t size;
};

MemoryWindow memory_window(const GbaBus& bus, uint8_t region) {
  switch (region) {
    case kRegionEwram:
      return {kMemEwram, bus.ewram, kEwramSize};
    case kRegionIwram:
      return {kMemIwram, bus.iwram, kIwramSize};
    case kRegionPalette:
      return {kMemPalette, bus.palette, kPaletteSize};
    case kRegionVram:
      return {kMemVram, bus.vram, kVramSize};
    case kRegionOam:
      return {kMemOam, bus.oam, kOamSize};
    default:
      return {kMemOther, nullptr, 0};
  }
}

}  // namespace

// Optional overrides for halfword and word reads from the cartridge image. Null means no hook; a
// hook that returns nonzero replaces the value read.
RomRead16Hook g_rom_read16_hook = nullptr;
RomRead32Hook g_rom_read32_hook = nullptr;

uint8_t bus_region(uint32_t address) {
  // This test keeps the table index below 16. The BIOS test must also precede the lookup, because
  // the table marks block 0 as unmapped.
  if (address >= 0x10000000) return kRegionUnmapped;
  if (address < kBiosSize) return kRegionBios;
  return kRegionOfBlock[address >> 24];
}

// Reduces mirrored regions to one copy: 0x03FFFFFC becomes IWRAM offset 0x7FFC. The ROM mask
// covers 32 MB, so 0x08000000, 0x0A000000 and 0x0C000000 all give offset 0. I/O and save offsets
// are plain distances from their base and are not folded. The region must be the one bus_region
// returned for the same address.
uint32_t bus_region_offset(uint32_t address, uint8_t region) {
  switch (region) {
    case kRegionBios:
      return address;
    case kRegionEwram:
      return address & 0x3FFFF;
    case kRegionIwram:
      return address & 0x7FFF;
    case kRegionIo:
      return address - 0x04000000;
    case kRegionPalette:
      return address & 0x3FF;
    case kRegionVram:
      return address & 0x1FFFF;
    case kRegionOam:
      return address & 0x3FF;
    case kRegionRom:
      return address & 0x1FFFFFF;
    case kRegionSave:
      return address - 0x0E000000;
    default:
      return 0;
  }
}

// Models the value left on the bus by the instruction prefetch, two instructions past pc: 4 bytes
// ahead in Thumb, 8 in ARM. Only BIOS and cartridge locations supply data; elsewhere the result is
// 0.
uint32_t bus_open_bus_value(const GbaBus& bus, uint32_t pc, bool thumb) {
  const uint32_t width = thumb ? 2 : 4;
  const uint32_t p = pc + (thumb ? 4 : 8);
  uint32_t v = 0;
  if (p < kBiosSize) {
    // The prefetch sees the BIOS whatever its read protection says.
    if (bus.bios) v = thumb ? bios_read16(*bus.bios, p) : bios_read32(*bus.bios, p);
  } else if (p >= 0x08000000 && p < 0x0E000000 && bus.rom) {
    // Reads the image directly, so the read hooks, GPIO and EEPROM play no part in a prefetch.
    uint64_t at = 0;
    if (bus.rom_translate(p & 0x1FFFFFF, width, at)) v = load_le(bus.rom + at, width);
  }
  // A Thumb fetch is 16 bits wide and fills both halves: 0x4770 gives 0x47704770.
  return thumb ? (v | (v << 16)) : v;
}

GbaBus::GbaBus() {
  std::memset(ewram, 0, sizeof ewram);
  std::memset(iwram, 0, sizeof iwram);
  std::memset(palette, 0, sizeof palette);
  std::memset(vram, 0, sizeof vram);
  std::memset(oam, 0, sizeof oam);
  // Points at a member of this same object, so the link holds only while the bus stays where it
  // was constructed.
  io.apu = &apu;
}

GbaBus::~GbaBus() = default;

// Maps a cartridge offset to a position in the image, through the mapper when enabled. Returns
// false, leaving image_offset untouched, if the mapper refuses or the access does not fit whole: 4
// bytes at 0xFE of a 0x100-byte image fail because only 2 remain. The position is tested before
// the subtraction so that it cannot wrap.
bool GbaBus::rom_translate(uint32_t offset, uint32_t width, uint64_t& image_offset) const {
  uint64_t at = offset;
  if (mapper.enabled && !rom_mapper_translate(mapper, offset, width, &at)) return false;
  // Bounded by the image the bus points at, whatever size the mapper was configured with.
  if (at > rom_size || width > rom_size - at) return false;
  image_offset = at;
  return true;
}

// The order of the tests is the priority: readable GPIO registers hide the image bytes under them,
// then EEPROM claims its block, then the image answers. Offsets outside the image read as open
// bus.
template <uint32_t kWidth>
uint32_t GbaBus::read_rom(uint32_t address, uint32_t offset) {
  if (gpio.read_enable && gpio_in_window(offset, kWidth) && gpio_any_enabled(gpio)) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < kWidth; ++i) v |= static_cast<uint32_t>(gpio_read(gpio, offset + i)) << (8 * i);
    return v;
  }
  if (save.eeprom_present && (address >> 24) == kEepromBlock) return save.eeprom_read_bit();
  uint64_t at = 0;
  if (!rom || !rom_translate(offset, kWidth, at)) return rom_open_bus(offset, kWidth);
  const uint32_t v = load_le(rom + at, kWidth);
  // Hooks run only after a successful image read and receive the full guest address with the value
  // found. Byte reads have no hook.
  if constexpr (kWidth == 2) {
    uint16_t replacement = 0;
    if (g_rom_read16_hook && g_rom_read16_hook(address, static_cast<uint16_t>(v), &replacement)) return replacement;
  } else if constexpr (kWidth == 4) {
    uint32_t replacement = 0;
    if (g_rom_read32_hook && g_rom_read32_hook(address, v, &replacement)) return replacement;
  }
  return v;
}

// Never changes the image. Mapper registers come first, then GPIO, then EEPROM; a write none of
// them takes is counted as unmapped.
template <uint32_t kWidth>
void GbaBus::write_rom(uint32_t address, uint32_t offset, uint32_t value) {
  if (mapper.enabled && rom_mapper_is_register(address)) {
    // Mapper registers accept halfwords and words only; a byte write is reported and dropped.
    if constexpr (kWidth == 1)
      return report_unmapped(address, value, true, kWidth);
    else if constexpr (kWidth == 2)
      return rom_mapper_write16(mapper, address, static_cast<uint16_t>(value));
    else
      return rom_mapper_write32(mapper, address, value);
  }
  if (gpio_in_window(offset, kWidth) && gpio_any_enabled(gpio))
    return gpio_write(gpio, offset, static_cast<uint8_t>(value));
  if (save.eeprom_present && (address >> 24) == kEepromBlock) return save.eeprom_write_bit(value);
  report_unmapped(address, value, true, kWidth);
}

void GbaBus::report_unmapped(uint32_t address, uint32_t value, bool is_write, uint8_t width) {
  // Counts reads and writes alike, whether or not logging is on.
  ++unmapped_count;
  // Looked up every time so a debugger can flip it mid-run.
  if (tessarine::env_is_set("TESSARINE_LOG_UNMAPPED")) {
    std::fprintf(stderr, "[gba:bus] UNMAPPED %s%u @ 0x%08x = 0x%x\n", is_write ? "W" : "R",
                 static_cast<unsigned>(width), address, value);
  }
}

// Returns true when the observer wants the write suppressed. The old value is fetched before
// anything is stored; it is 0 for regions without a memory window and for accesses running past
// the window's end.
bool GbaBus::bus_notify_write(uint8_t region, uint32_t offset, uint32_t address, uint8_t width,
                              uint32_t value) {
  if (!write_observer) return false;
  const MemoryWindow m = memory_window(*this, region);
  const uint32_t old_value =
      m.bytes && static_cast<uint64_t>(offset) + width <= m.size ? load_le(m.bytes + offset, width) : 0;
  return write_observer->on_write(m.kind, offset, address, width, old_value, value) != 0;
}

// Instantiated for widths 1, 2 and 4, with the if constexpr chains choosing the matching device
// call at compile time.
template <uint32_t kWidth>
uint32_t GbaBus::read_sized(uint32_t address) {
  const uint8_t region = bus_region(address);
  const uint32_t offset = bus_region_offset(address, region);
  switch (region) {
    case kRegionBios:
      // Only word reads refresh last_bios_word; narrower ones leave it alone.
      if (bios && bios_readable) {
        if constexpr (kWidth == 1)
          return bios_read8(*bios, offset);
        else if constexpr (kWidth == 2)
          return bios_read16(*bios, offset);
        else
          return last_bios_word = bios_read32(*bios, offset);
      }
      // Read protection: code outside the BIOS sees the last BIOS prefetch.
      return bus_lane(bios_latch, address, kWidth);
    case kRegionEwram:
      return load_mirrored(ewram, kEwramSize - 1, offset, kWidth);
    case kRegionIwram:
      return load_mirrored(iwram, kIwramSize - 1, offset, kWidth);
    case kRegionPalette:
      return load_mirrored(palette, kPaletteSize - 1, offset, kWidth);
    case kRegionOam:
      return load_mirrored(oam, kOamSize - 1, offset, kWidth);
    case kRegionIo:
      // The observer is told before the register is read. Of all the regions, only I/O announces
      // its reads.
      if (write_observer) write_observer->on_io_read(address);
      if constexpr (kWidth == 1)
        return io.io_read8(offset);
      else if constexpr (kWidth == 2)
        return io.io_read16(offset);
      else
        return io.io_read32(offset);
    case kRegionVram:
      // The upper 32 KB of each 128 KB mirror has no memory behind it.
      return offset + kWidth <= kVramSize ? load_le(vram + offset, kWidth) : 0;
    case kRegionRom:
      return read_rom<kWidth>(address, offset);
    case kRegionSave:
      // SRAM takes precedence if both chips are flagged present.
      if (save.sram_present) return repeat_byte(save.sram_read(offset), kWidth);
      if (save.flash_present) return repeat_byte(save.flash_read(offset), kWidth);
      // Without a save chip nothing answers in this window.
      report_unmapped(address, 0, false, kWidth);
      return 0;
    default: {
      // The whole 32-bit bus value goes into the report, while the caller gets just the lane its
      // address selects.
      const uint32_t v = bus_open_bus_value(*this, pc_latch, thumb_latch != 0);
      report_unmapped(address, v, false, kWidth);
      return bus_lane(v, address, kWidth);
    }
  }
}

template <uint32_t kWidth>
void GbaBus::write_sized(uint32_t address, uint32_t value) {
  const uint8_t region = bus_region(address);
  const uint32_t offset = bus_region_offset(address, region);
  // Must stay ahead of the switch: a suppressed write then reaches no memory or device and moves
  // no counter.
  if (write_observer && bus_notify_write(region, offset, address, kWidth, value)) return;
  switch (region) {
    // Writes to the BIOS are dropped silently and do not count as unmapped.
    case kRegionBios:
      return;
    case kRegionEwram:
      return store_mirrored(ewram, kEwramSize - 1, offset, kWidth, value);
    case kRegionIwram:
      return store_mirrored(iwram, kIwramSize - 1, offset, kWidth, value);
    case kRegionPalette:
      // Moves on each palette write that gets this far, even if the stored value stays the same.
      ++video_writes.palette_count;
      return store_mirrored(palette, kPaletteSize - 1, offset, kWidth, value);
    case kRegionOam:
      ++video_writes.oam_count;
      return store_mirrored(oam, kOamSize - 1, offset, kWidth, value);
    case kRegionIo:
      if constexpr (kWidth == 1)
        return io.io_write8(offset, static_cast<uint8_t>(value));
      else if constexpr (kWidth == 2)
        return io.io_write16(offset, static_cast<uint16_t>(value));
      else
        return io.io_write32(offset, value);
    case kRegionVram:
      // All or nothing: a word at offset 0x17FFE would cross the 96 KB end, so none of it is
      // stored.
      if (offset + kWidth <= kVramSize) store_le(vram + offset, kWidth, value);
      return;
    case kRegionRom:
      return write_rom<kWidth>(address, offset, value);
    case kRegionSave:
      // The chip sees the low byte of any width.
      if (save.sram_present) return save.sram_write(offset, static_cast<uint8_t>(value));
      if (save.flash_present) return save.flash_write(offset, static_cast<uint8_t>(value));
      return report_unmapped(address, value, true, kWidth);
    default:
      return report_unmapped(address, value, true, kWidth);
  }
}

// The address is passed on as given; no alignment is applied at this level.
uint8_t GbaBus::read8(uint32_t address) {
  return static_cast<uint8_t>(read_sized<1>(address));
}
uint16_t GbaBus::read16(uint32_t address) {
  return static_cast<uint16_t>(read_sized<2>(address));
}
uint32_t GbaBus::read32(uint32_t address) {
  return read_sized<4>(address);
}
void GbaBus::write8(uint32_t address, uint8_t value) {
  write_sized<1>(address, value);
}
void GbaBus::write16(uint32_t address, uint16_t value) {
  write_sized<2>(address, value);
}
void GbaBus::write32(uint32_t address, uint32_t value) {
  write_sized<4>(address, value);
}

// Timing depends on the arguments alone, not on this bus's state.
uint32_t GbaBus::access_cycles(uint32_t address, uint8_t width, bool sequential) {
  return bus_access_cycles(address, width, sequential);
}

}  // namespace gba
