/*
 * Emulates the three kinds of save chip behind one class, each with its own presence flag and
 * storage but a common dirty flag. A configure call must come first: until then reads give idle
 * values and writes and imports do nothing. SRAM is plain bytes, while the EEPROM collects serial
 * bits into frames and the Flash steps through a command state machine, so for those two the order
 * of accesses decides what an access means. Stores that change a byte, and Flash erases, set the
 * dirty flag; configuring or importing clears it.
 */
#include "gba/cart_save.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/env.h"

namespace gba {

namespace {

// Position in the command sequence, which survives between writes. Commands take two unlock writes
// and a command byte; erasing needs a second unlock pair after its prefix.
enum FlashState : uint8_t {
  kFlashIdle = 0,
  kFlashUnlock1 = 1,
  kFlashUnlock2 = 2,
  kFlashErasePrefix = 3,
  kFlashEraseUnlock1 = 4,
  kFlashEraseUnlock2 = 5,
  kFlashProgram = 6,
  kFlashBankSelect = 7,
};

constexpr uint32_t kFlashCommandAddress = 0x5555;
constexpr uint32_t kFlashUnlockAddress = 0x2AAA;
constexpr uint64_t kFlashBankSize = 0x10000;
constexpr uint64_t kFlashSectorSize = 0x1000;

// EEPROM frames: two kind bits, then the block number, then data (writes) and one stop bit.
constexpr uint32_t kEepromDummyBits = 4;
constexpr uint32_t kEepromReadBits = kEepromDummyBits + 64;

// These limits count for the whole process, so a second CartSave or a reconfigured chip does not
// get a fresh allowance of log lines.
int g_sram_log_lines = 0;
int g_flash_log_lines = 0;

// The caller must have checked that `length` fits `data`. Filling first leaves 0xFF, the erased
// value, behind a short import.
bool import_into(std::vector<uint8_t>& data, const uint8_t* bytes, uint64_t length) {
  std::fill(data.begin(), data.end(), 0xFF);
  if (length) std::memcpy(data.data(), bytes, length);
  return true;
}

}  // namespace

CartSave::CartSave() {
  std::memset(eeprom_data, 0xFF, sizeof eeprom_data);
}

void CartSave::configure_sram(uint64_t requested_size) {
  sram_present = true;
  sram_size = requested_size == 0x10000 ? 0x10000 : 0x8000;
  sram_data.assign(sram_size, 0xFF);
  dirty = false;
  if (tessarine::env_is_set("TESSARINE_SAVE_LOG"))
    std::fprintf(stderr, "configure_sram bytes=%zu\n", static_cast<size_t>(sram_size));
}

void CartSave::eeprom_configure(uint64_t requested_size) {
  eeprom_present = true;
  eeprom_size = requested_size >= 1 && requested_size <= kEepromCapacity ? requested_size : kEepromCapacity;
  // Chips up to 512 bytes take 6-bit block numbers, larger ones 14-bit. The mask works on 8-byte
  // blocks: 512 bytes give 63, 8192 bytes give 1023.
  eeprom_addr_bits = eeprom_size <= 512 ? 6 : 14;
  eeprom_block_mask = static_cast<uint32_t>(eeprom_size / 8) - 1;
  std::memset(eeprom_data, 0xFF, sizeof eeprom_data);
  eeprom_bits.clear();
  // Room for the longest frame, a write with a 14-bit block number: 2 kind bits, 14 address bits,
  // 64 data bits and a stop bit make 81.
  eeprom_bits.reserve(14 + 67);
  eeprom_read_armed = false;
  eeprom_read_addr = 0;
  eeprom_read_counter = 0;
  dirty = false;
}

void CartSave::flash_configure(uint64_t requested_size) {
  flash_present = true;
  dirty = false;
  flash_size = requested_size == 0x10000 ? 0x10000 : 0x20000;
  flash_banks = flash_size == 0x10000 ? 1 : 2;
  flash_manufacturer_id = 0xC2;
  flash_device_id = flash_size == 0x10000 ? 0x1C : 0x09;
  // The override is two hexadecimal numbers separated by a slash. Unless both parse, the IDs
  // chosen by size stay.
  if (const char* id = tessarine::env_text("TESSARINE_FLASH_ID")) {
    unsigned manufacturer = 0, device = 0;
    if (std::sscanf(id, "%x/%x", &manufacturer, &device) == 2) {
      flash_manufacturer_id = static_cast<uint8_t>(manufacturer);
      flash_device_id = static_cast<uint8_t>(device);
    }
  }
  flash_state = kFlashIdle;
  flash_id_mode = false;
  flash_bank = 0;
  flash_data.assign(flash_size, 0xFF);
}

// ---- SRAM ----

uint8_t CartSave::sram_read(uint32_t offset) const {
  if (!sram_present || sram_data.empty()) return 0xFF;
  // Offsets past the end wrap: on a 0x8000-byte chip, 0x8010 reads byte 0x10.
  return sram_data[offset % sram_data.size()];
}

void CartSave::sram_write(uint32_t offset, uint8_t value) {
  if (!sram_present || sram_data.empty()) return;
  const size_t index = offset % sram_data.size();
  if (tessarine::env_is_set("TESSARINE_SAVE_LOG") && g_sram_log_lines < 40) {
    ++g_sram_log_lines;
    std::fprintf(stderr, "sram_write off=%06X val=%02X\n", offset, value);
  }
  if (sram_data[index] == value) return;
  sram_data[index] = value;
  dirty = true;
}

// ---- EEPROM ----

uint32_t CartSave::eeprom_frame_field(uint32_t first, uint32_t count) const {
  // The first bit received becomes the highest, so 1, 0, 1 gives 5. The caller must make sure that
  // `first + count` bits have arrived.
  uint32_t v = 0;
  for (uint32_t i = 0; i < count; ++i) v = (v << 1) | eeprom_bits[first + i];
  return v;
}

void CartSave::eeprom_end_frame() {
  // clear() keeps the capacity: no allocation per frame.
  eeprom_bits.clear();
  eeprom_read_armed = false;
  eeprom_read_counter = 0;
}

void CartSave::eeprom_write_block(uint32_t block) {
  // Block numbers beyond the chip wrap: with mask 1023, block 0x401 becomes block 1 and starts at
  // byte 8.
  const uint64_t base = static_cast<uint64_t>(block & eeprom_block_mask) * 8;
  const uint32_t data_start = 2 + eeprom_addr_bits;
  for (uint32_t k = 0; k < 8; ++k) {
    if (base + k >= eeprom_size) continue;
    const uint8_t byte = static_cast<uint8_t>(eeprom_frame_field(data_start + 8 * k, 8));
    if (eeprom_data[base + k] != byte) {
      eeprom_data[base + k] = byte;
      dirty = true;
    }
  }
}

// Takes one bit per call and acts only when a frame is complete. The first two bits fix the kind
// and thereby the length: with 6 address bits, a read request ends at bit 9 and a write at bit 73.
void CartSave::eeprom_write_bit(uint32_t value) {
  if (!eeprom_present) return;
  eeprom_bits.push_back(static_cast<uint8_t>(value & 1));
  const size_t received = eeprom_bits.size();
  if (received < 2) return;
  const uint32_t kind = (eeprom_bits[0] << 1) | eeprom_bits[1];
  const uint32_t n = eeprom_addr_bits;
  if (kind == 0b11) {
    if (received < n + 3) return;
    // The block number has to be taken out before the bits are cleared. This path skips
    // eeprom_end_frame, which would disarm the read being set up.
    const uint32_t block = eeprom_frame_field(2, n);
    eeprom_bits.clear();
    eeprom_read_addr = (block & eeprom_block_mask) * 8;
    eeprom_read_counter = 0;
    eeprom_read_armed = true;
    return;
  }
  if (kind == 0b10) {
    if (received < n + 67) return;
    eeprom_write_block(eeprom_frame_field(2, n));
  }
  // A completed write, or a frame kind the chip does not know.
  eeprom_end_frame();
}

uint8_t CartSave::eeprom_read_bit() {
  // Idle reads 1: a game polling for the end of a write sees "ready" at once.
  if (!eeprom_present || !eeprom_read_armed) return 1;
  const uint32_t c = eeprom_read_counter;
  uint8_t bit = 0;
  // After four zero bits the data follows, highest bit first. At counter 13, (13 - 4) / 8 selects
  // the second byte and 7 - 9 % 8 its bit 6.
  if (c >= kEepromDummyBits) {
    const uint64_t index = static_cast<uint64_t>(eeprom_read_addr) + (c - kEepromDummyBits) / 8;
    if (index < eeprom_size) bit = (eeprom_data[index] >> (7 - (c - kEepromDummyBits) % 8)) & 1;
  }
  // The 68th bit ends the reply; later reads return the idle 1 until another read request arrives.
  if (++eeprom_read_counter == kEepromReadBits) {
    eeprom_read_armed = false;
    eeprom_read_counter = 0;
  }
  return bit;
}

// ---- Flash ----

uint8_t CartSave::flash_read(uint32_t offset) const {
  if (!flash_present || tessarine::env_is_set("TESSARINE_FLASH_DUMB")) return 0xFF;
  const uint32_t a = offset & 0xFFFF;
  if (flash_id_mode) {
    if (a == 0) return flash_manufacturer_id;
    if (a == 1) return flash_device_id;
    return 0xFF;
  }
  // The bank supplies the address above 16 bits: bank 1 with offset 0x1234 reads 0x11234.
  const uint64_t position = flash_bank * kFlashBankSize + a;
  return position < flash_data.size() ? flash_data[position] : 0xFF;
}

// The range is clamped to the chip. Unlike a byte store, an erase marks the save dirty even if the
// bytes were 0xFF already.
void CartSave::flash_erase(uint64_t begin, uint64_t length) {
  if (begin >= flash_data.size()) return;
  const uint64_t end = std::min<uint64_t>(begin + length, flash_data.size());
  std::fill(flash_data.begin() + static_cast<ptrdiff_t>(begin),
            flash_data.begin() + static_cast<ptrdiff_t>(end), 0xFF);
  dirty = true;
}

// Each write is judged by the current state, and one that does not fit the sequence drops it back
// to idle. ID mode is separate from the state, so it stays on while further commands run.
void CartSave::flash_write(uint32_t offset, uint8_t v) {
  if (!flash_present || tessarine::env_is_set("TESSARINE_FLASH_DUMB")) return;
  const uint32_t a = offset & 0xFFFF;
  if (tessarine::env_is_set("TESSARINE_FLASH_LOG") && g_flash_log_lines < 32) {
    ++g_flash_log_lines;
    std::fprintf(stderr, "flash_write off=%04X val=%02X state=%d\n", a, v, flash_state);
  }
  // Reset: leaves ID mode from anywhere but the data byte of a program command.
  if (v == 0xF0 && flash_state != kFlashProgram) {
    flash_id_mode = false;
    flash_state = kFlashIdle;
    return;
  }
  switch (flash_state) {
    case kFlashIdle:
      if (a == kFlashCommandAddress && v == 0xAA) flash_state = kFlashUnlock1;
      return;
    case kFlashUnlock1:
      flash_state = (a == kFlashUnlockAddress && v == 0x55) ? kFlashUnlock2 : kFlashIdle;
      return;
    case kFlashUnlock2:
      // Going idle first means that a wrong address or an unknown command abandons the sequence;
      // only commands needing another write set a new state.
      flash_state = kFlashIdle;
      if (a != kFlashCommandAddress) return;
      if (v == 0x80)
        flash_state = kFlashErasePrefix;
      else if (v == 0x90)
        flash_id_mode = true;
      else if (v == 0xA0)
        flash_state = kFlashProgram;
      else if (v == 0xB0)
        flash_state = kFlashBankSelect;
      return;
    case kFlashErasePrefix:
      flash_state = (a == kFlashCommandAddress && v == 0xAA) ? kFlashEraseUnlock1 : kFlashIdle;
      return;
    case kFlashEraseUnlock1:
      flash_state = (a == kFlashUnlockAddress && v == 0x55) ? kFlashEraseUnlock2 : kFlashIdle;
      return;
    case kFlashEraseUnlock2:
      flash_state = kFlashIdle;
      // A chip erase requires the command address, whereas a sector erase uses the address to
      // choose its 4 KB: 0x3ABC in bank 1 clears 0x13000 to 0x13FFF.
      if (a == kFlashCommandAddress && v == 0x10)
        flash_erase(0, flash_data.size());
      else if (v == 0x30)
        flash_erase(flash_bank * kFlashBankSize + (a & 0xF000), kFlashSectorSize);
      return;
    case kFlashProgram: {
      flash_state = kFlashIdle;
      // The value itself is stored, not ANDed into the old contents.
      const uint64_t position = flash_bank * kFlashBankSize + a;
      if (position < flash_data.size() && flash_data[position] != v) {
        flash_data[position] = v;
        dirty = true;
      }
      return;
    }
    case kFlashBankSelect:
      flash_state = kFlashIdle;
      // The mask relies on the bank count being a power of two. With two banks only bit 0 counts,
      // so 3 selects bank 1.
      flash_bank = flash_banks > 1 ? static_cast<uint8_t>(v & (flash_banks - 1)) : 0;
      return;
    default:
      flash_state = kFlashIdle;
      return;
  }
}

// ---- Export and import ----

std::vector<uint8_t> CartSave::sram_export() const {
  return sram_present ? sram_data : std::vector<uint8_t>();
}

std::vector<uint8_t> CartSave::eeprom_export() const {
  if (!eeprom_present) return {};
  return std::vector<uint8_t>(eeprom_data, eeprom_data + eeprom_size);
}

std::vector<uint8_t> CartSave::flash_export() const {
  return flash_present ? flash_data : std::vector<uint8_t>();
}

bool CartSave::sram_import(const uint8_t* bytes, uint64_t length) {
  if (!sram_present || (!bytes && length) || length > sram_data.size()) return false;
  import_into(sram_data, bytes, length);
  dirty = false;
  return true;
}

bool CartSave::eeprom_import(const uint8_t* bytes, uint64_t length) {
  if (!eeprom_present || (!bytes && length) || length > eeprom_size) return false;
  std::memset(eeprom_data, 0xFF, sizeof eeprom_data);
  if (length) std::memcpy(eeprom_data, bytes, length);
  // Drops a half-received frame and any armed read, so that neither carries on over the new
  // contents.
  eeprom_end_frame();
  dirty = false;
  return true;
}

bool CartSave::flash_import(const uint8_t* bytes, uint64_t length) {
  if (!flash_present || (!bytes && length) || length > flash_data.size()) return false;
  import_into(flash_data, bytes, length);
  // The command state restarts along with the data; otherwise the next write could finish a
  // sequence begun before the import, or reads could still return IDs.
  flash_state = kFlashIdle;
  flash_id_mode = false;
  flash_bank = 0;
  dirty = false;
  return true;
}

}  // namespace gba
