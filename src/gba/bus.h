// The memory bus of a run: the console's RAMs, the I/O block and the cartridge window.
#pragma once

#include <cstdint>

#include "armv4t/bus.h"
#include "gba/apu.h"
#include "gba/cart_save.h"
#include "gba/gpio.h"
#include "gba/gyro.h"
#include "gba/io.h"
#include "gba/memory_writes.h"
#include "gba/rom_mapper.h"
#include "gba/rtc.h"
#include "gba/solar.h"

namespace gba {

class GbaBios;

enum BusRegion : uint8_t {
  kRegionBios = 0,
  kRegionEwram = 1,
  kRegionIwram = 2,
  kRegionIo = 3,
  kRegionPalette = 4,
  kRegionVram = 5,
  kRegionOam = 6,
  kRegionRom = 7,
  kRegionSave = 8,
  kRegionUnmapped = 9,
};

inline constexpr uint32_t kEwramSize = 0x40000;
inline constexpr uint32_t kIwramSize = 0x8000;
inline constexpr uint32_t kPaletteSize = 0x400;
inline constexpr uint32_t kVramSize = 0x18000;
inline constexpr uint32_t kOamSize = 0x400;
inline constexpr uint32_t kBiosSize = 0x4000;

uint8_t bus_region(uint32_t address);

// Fixed wait cycles by address bits 24-27; WAITCNT does not change them.
struct AccessCycles {
  uint8_t narrow;  // 8- and 16-bit
  uint8_t wide;    // 32-bit
};
// [sequential][address bits 24-27]
// clang-format off
inline constexpr AccessCycles kAccessCycles[2][16] = {
    {{1, 1}, {1, 1}, {3, 6}, {1, 1}, {1, 1}, {1, 2}, {1, 2}, {1, 1},
     {5, 8}, {5, 8}, {5, 8}, {5, 8}, {5, 8}, {5, 8}, {5, 5}, {1, 1}},
    {{1, 1}, {1, 1}, {3, 6}, {1, 1}, {1, 1}, {1, 2}, {1, 2}, {1, 1},
     {3, 6}, {3, 6}, {3, 6}, {3, 6}, {3, 6}, {3, 6}, {5, 5}, {1, 1}},
};
// clang-format on

// GbaBus::access_cycles, for callers that know the bus is a plain GbaBus.
inline uint32_t bus_access_cycles(uint32_t address, uint8_t width, bool sequential) {
  const AccessCycles& c = kAccessCycles[sequential ? 1 : 0][(address >> 24) & 0xF];
  return width == 4 ? c.wide : c.narrow;
}
uint32_t bus_region_offset(uint32_t address, uint8_t region);

class MemoryBus : public armv4t::Bus {};

// Memory kinds handed to BusWriteObserver::on_write.
enum BusMemoryKind : uint8_t {
  kMemEwram = 0,
  kMemIwram = 1,
  kMemPalette = 2,
  kMemVram = 3,
  kMemOam = 4,
  kMemOther = 5,
};

// Optional watcher of guest writes and I/O reads; a nonzero answer from on_write drops the write.
class BusWriteObserver {
 public:
  virtual ~BusWriteObserver() = default;
  virtual uint8_t on_write(uint8_t kind, uint64_t offset, uint32_t address, uint8_t width, uint32_t old_value,
                           uint32_t new_value) = 0;
  virtual void on_io_read(uint32_t address) = 0;
};

class GbaBus : public MemoryBus {
 public:
  GbaBus();
  ~GbaBus() override;
  GbaBus(const GbaBus&) = delete;
  GbaBus& operator=(const GbaBus&) = delete;

  uint8_t read8(uint32_t address) override;
  uint16_t read16(uint32_t address) override;
  uint32_t read32(uint32_t address) override;
  void write8(uint32_t address, uint8_t value) override;
  void write16(uint32_t address, uint16_t value) override;
  void write32(uint32_t address, uint32_t value) override;
  uint32_t access_cycles(uint32_t address, uint8_t width, bool sequential) override;
  virtual void report_unmapped(uint32_t address, uint32_t value, bool is_write, uint8_t width);
  // Asks the write observer (if any) about a write; true means drop it.
  bool bus_notify_write(uint8_t region, uint32_t offset, uint32_t address, uint8_t width, uint32_t value);
  // Counts palette RAM and OAM as written, for code that changes them outside the write slots (a savestate
  // load, a test or a tool writing the arrays below).
  void bus_count_video_writes() {
    ++video_writes.palette_count;
    ++video_writes.oam_count;
  }

  // EWRAM or IWRAM behind an address of the blocks 0x02 and 0x03 (null for any other address), with the
  // mirror mask that read_sized and write_sized apply there; for the runtime's direct work-RAM path.
  uint8_t* work_ram(uint32_t address, uint32_t& mask) {
    const uint32_t block = address >> 24;
    mask = block == 0x02 ? kEwramSize - 1 : kIwramSize - 1;
    if (block == 0x02) return ewram;
    if (block == 0x03) return iwram;
    return nullptr;
  }

  GbaBios* bios = nullptr;
  const uint8_t* rom = nullptr;
  uint64_t rom_size = 0;
  bool bios_readable = true;
  uint8_t audio_shadow = 0;
  uint32_t bios_latch = 0;
  uint32_t pc_latch = 0;
  uint8_t thumb_latch = 0;
  uint8_t ewram[kEwramSize];
  uint8_t iwram[kIwramSize];
  // Stores into palette and oam that bypass the write slots must be counted with bus_count_video_writes.
  uint8_t palette[kPaletteSize];
  uint8_t vram[kVramSize];
  uint8_t oam[kOamSize];
  GbaIo io;
  GbaApu apu;
  CartSave save;
  RomPageMapper mapper;
  GbaRtc rtc;
  GbaGyro gyro;
  GpioPort gpio;
  GbaSolarSensor solar;
  uint32_t last_bios_word = 0;
  uint64_t unmapped_count = 0;
  BusWriteObserver* write_observer = nullptr;
  // What a PPU drawing from this bus follows to know that palette RAM and OAM stayed put.
  VideoMemoryWrites video_writes{palette, oam};

 private:
  friend uint32_t bus_open_bus_value(const GbaBus& bus, uint32_t pc, bool thumb);
  // Cartridge offset -> image offset for an access of `width` bytes; false when nothing answers there.
  bool rom_translate(uint32_t offset, uint32_t width, uint64_t& image_offset) const;
  template <uint32_t kWidth>
  uint32_t read_sized(uint32_t address);
  template <uint32_t kWidth>
  uint32_t read_rom(uint32_t address, uint32_t offset);
  template <uint32_t kWidth>
  void write_rom(uint32_t address, uint32_t offset, uint32_t value);
  template <uint32_t kWidth>
  void write_sized(uint32_t address, uint32_t value);
};

// Process-wide replacement hooks for 16- and 32-bit cartridge ROM reads: nonzero means take *replacement.
// Null unless a tool installs one; the run driver clears them at the start of a run.
using RomRead16Hook = int (*)(uint32_t address, uint16_t value, uint16_t* replacement);
using RomRead32Hook = int (*)(uint32_t address, uint32_t value, uint32_t* replacement);
extern RomRead16Hook g_rom_read16_hook;
extern RomRead32Hook g_rom_read32_hook;

// The value the CPU's prefetch leaves on the bus for an instruction at pc.
uint32_t bus_open_bus_value(const GbaBus& bus, uint32_t pc, bool thumb);

}  // namespace gba
