// A plain RAM bus for core tests: regions chosen by address bits 24-27, each a mirrored array.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "armv4t/bus.h"

namespace test_support {

class FlatBus : public armv4t::Bus {
 public:
  // Sizes are powers of two; an address wraps within its region.
  FlatBus() {
    map(0x0, 0x4000);      // BIOS area
    map(0x2, 0x40000);     // EWRAM
    map(0x3, 0x8000);      // IWRAM
    map(0x8, 0x100000);    // cartridge window
  }

  void map(uint32_t region, uint32_t size) { regions_[region & 15].assign(size, 0); }

  void load(uint32_t address, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) write8(address + static_cast<uint32_t>(i), bytes[i]);
  }

  uint8_t read8(uint32_t address) override {
    uint8_t* p = at(address);
    return p ? *p : 0;
  }
  uint16_t read16(uint32_t address) override {
    return static_cast<uint16_t>(read8(address) | (read8(address + 1) << 8));
  }
  uint32_t read32(uint32_t address) override {
    return static_cast<uint32_t>(read16(address)) | (static_cast<uint32_t>(read16(address + 2)) << 16);
  }
  void write8(uint32_t address, uint8_t value) override {
    writes++;
    if (uint8_t* p = at(address)) *p = value;
  }
  void write16(uint32_t address, uint16_t value) override {
    write8(address, static_cast<uint8_t>(value));
    write8(address + 1, static_cast<uint8_t>(value >> 8));
  }
  void write32(uint32_t address, uint32_t value) override {
    write16(address, static_cast<uint16_t>(value));
    write16(address + 2, static_cast<uint16_t>(value >> 16));
  }
  uint32_t access_cycles(uint32_t address, uint8_t width, bool sequential) override {
    accesses++;
    // Cartridge-like timing so tests see the width and sequential arguments.
    if (((address >> 24) & 15) == 0x8) return sequential ? (width == 4 ? 6 : 3) : (width == 4 ? 8 : 5);
    return 1;
  }

  uint64_t writes = 0;
  uint64_t accesses = 0;

 private:
  uint8_t* at(uint32_t address) {
    std::vector<uint8_t>& region = regions_[(address >> 24) & 15];
    if (region.empty()) return nullptr;
    return &region[address & (region.size() - 1)];
  }

  std::vector<uint8_t> regions_[16];
};

}  // namespace test_support
