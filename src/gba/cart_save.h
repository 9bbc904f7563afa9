// The cartridge's battery-backed save memory: SRAM, a serial EEPROM or a Flash chip with its command
// protocol. At most one chip is configured in a run.
#pragma once

#include <cstdint>
#include <vector>

namespace gba {

inline constexpr uint64_t kEepromCapacity = 8192;

class CartSave {
 public:
  CartSave();

  void configure_sram(uint64_t requested_size);
  void eeprom_configure(uint64_t requested_size);
  void flash_configure(uint64_t requested_size);

  uint8_t sram_read(uint32_t offset) const;
  void sram_write(uint32_t offset, uint8_t value);
  uint8_t eeprom_read_bit();
  void eeprom_write_bit(uint32_t value);
  uint8_t flash_read(uint32_t offset) const;
  void flash_write(uint32_t offset, uint8_t value);

  // The chip's raw bytes, as the battery save file holds them; empty when the chip is absent.
  std::vector<uint8_t> sram_export() const;
  std::vector<uint8_t> eeprom_export() const;
  std::vector<uint8_t> flash_export() const;
  // Erases the whole chip, then copies the bytes to its start. False (nothing changed) when the chip is
  // absent, the bytes are null with a nonzero length, or the length exceeds the chip.
  bool sram_import(const uint8_t* bytes, uint64_t length);
  bool eeprom_import(const uint8_t* bytes, uint64_t length);
  bool flash_import(const uint8_t* bytes, uint64_t length);

  bool sram_present = false;
  uint64_t sram_size = 0;
  std::vector<uint8_t> sram_data;

  bool eeprom_present = false;
  bool dirty = false;  // shared by all chips: changed since the last configure, import or flush
  uint64_t eeprom_size = 0;
  uint32_t eeprom_addr_bits = 0;
  uint32_t eeprom_block_mask = 0;
  uint8_t eeprom_data[kEepromCapacity];
  std::vector<uint8_t> eeprom_bits;  // serial bits of the frame being received, one per element
  bool eeprom_read_armed = false;
  uint32_t eeprom_read_addr = 0;
  uint32_t eeprom_read_counter = 0;

  bool flash_present = false;
  uint64_t flash_size = 0;
  uint32_t flash_banks = 1;
  uint8_t flash_manufacturer_id = 0xC2;
  uint8_t flash_device_id = 0x09;
  uint8_t flash_state = 0;
  bool flash_id_mode = false;
  uint8_t flash_bank = 0;
  std::vector<uint8_t> flash_data;

 private:
  void eeprom_end_frame();
  void eeprom_write_block(uint32_t block);
  uint32_t eeprom_frame_field(uint32_t first, uint32_t count) const;
  void flash_erase(uint64_t begin, uint64_t length);
};

}  // namespace gba
