// The sections of the "GBAS" container that hold the hardware blocks. Each has a writer that appends the
// block's state and a reader that decodes a payload into a scratch record, checking its length and the
// range of every field against the running machine; only after every section of a container has been
// read does the apply step copy the records into the blocks. Large memories stay in the container and
// are referenced by the records, so decoding copies nothing big.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/snapshot/snapshot.h"
#include "gba/apu.h"
#include "gba/rom_mapper.h"
#include "runtime/cpu_state.h"

namespace gba {
class CartSave;
class GbaApu;
class GbaIo;
class GbaRtc;
}  // namespace gba

namespace tessarine {

// Written lengths. BUS0 ends with the BIOS prefetch latch and the GPIO port, IO_0 with the serial
// transfer, AUD0 with channels 3 and 4, their routing and the half-rendered batch: without them a load
// would continue from a state the saved run never had.
inline constexpr size_t kRtcBlockBytes = 42;
inline constexpr size_t kMapperBlockBytes = 97;
inline constexpr size_t kBusCoreBytes = 395277;
inline constexpr size_t kBusSectionBytes = kBusCoreBytes + kRtcBlockBytes + kMapperBlockBytes + 8;
inline constexpr size_t kIoSectionBytes = 1169 + 5;
inline constexpr size_t kAudioExtensionBytes = 56 + 24 + 4 + 208;
inline constexpr size_t kAudioSectionBytes = 274 + 2 * size_t{gba::kApuRingSize} + kAudioExtensionBytes;
inline constexpr size_t kPpuFrameBytes = 240 * 160 * 3;
inline constexpr size_t kPpuSectionBytes = 23 + kPpuFrameBytes;
inline constexpr size_t kCpuRecordBytes = 180;
inline constexpr size_t kMetaSectionBytes = 24;

struct CpuSnapshot {
  GbaCpuState cpu{};
  std::vector<uint32_t> call_stack;
};

struct RtcSnapshot {
  bool enabled = false;
  uint8_t prev_sck = 0;
  uint8_t prev_cs = 0;
  uint8_t output_bit = 0;
  uint8_t phase = 0;
  uint8_t command = 0;
  uint8_t bit_counter = 0;
  uint64_t byte_index = 0;
  uint64_t length = 0;
  uint8_t data[7] = {};
  uint8_t reg = 0;
  bool command_msb_first = false;
  uint8_t control = 0;
  int64_t time = 0;
  bool anchored = false;
};

struct BusSnapshot {
  const uint8_t* ewram = nullptr;
  const uint8_t* iwram = nullptr;
  const uint8_t* palette = nullptr;
  const uint8_t* vram = nullptr;
  const uint8_t* oam = nullptr;
  uint32_t last_bios_word = 0;
  bool bios_readable = false;
  uint64_t unmapped_count = 0;
  RtcSnapshot rtc;
  gba::RomPageMapper mapper;
  bool mapper_window = false;  // the loaded window applies to the running image
  uint32_t bios_latch = 0;
  uint8_t gpio_data = 0;
  uint8_t gpio_inputs = 0;
  uint8_t gpio_direction = 0;
  uint8_t gpio_read_enable = 0;
};

struct IoSnapshot {
  const uint8_t* regs = nullptr;
  bool halted = false;
  uint64_t unhandled = 0;
  uint64_t dma_runs[4] = {};
  uint64_t dma_units[4] = {};
  uint16_t timer_reload[4] = {};
  uint16_t timer_counter[4] = {};
  uint16_t timer_control[4] = {};
  uint32_t timer_prescale[4] = {};
  uint32_t dma_src[4] = {};
  uint32_t dma_dst[4] = {};
  bool serial_active = false;
  uint32_t serial_cycles_left = 0;
};

struct AudioSnapshot {
  gba::SquareChannel square1;
  gba::SquareChannel square2;
  gba::WaveChannel wave;
  gba::NoiseChannel noise;
  uint8_t master_enable = 0;
  uint8_t master_left = 0;
  uint8_t master_right = 0;
  uint8_t route_left[4] = {};
  uint8_t route_right[4] = {};
  uint8_t psg_volume_code = 0;
  gba::DirectSoundFifo fifo_a;
  gba::DirectSoundFifo fifo_b;
  gba::DirectSoundControl direct_a;
  gba::DirectSoundControl direct_b;
  uint16_t soundbias = 0;
  uint32_t cycles_per_sample = 0;
  uint32_t batch_clock = 0;
  const uint8_t* ring = nullptr;  // kApuRingSize little-endian samples
  uint64_t ring_write = 0;
  uint64_t ring_read = 0;
  uint64_t total_samples = 0;
  int16_t batch_samples[gba::kApuMaxBatchSamples] = {};
  uint32_t batch_position = 0;
  int32_t batch_psg[gba::kApuMaxBatchSamples] = {};
  uint8_t batch_master[gba::kApuMaxBatchSamples] = {};
  int16_t batch_channels[gba::kApuMaxBatchSamples][4] = {};
};

struct SaveChipSnapshot {
  bool eeprom_present = false;
  bool dirty = false;
  uint64_t eeprom_size = 0;
  uint32_t eeprom_addr_bits = 0;
  uint32_t eeprom_block_mask = 0;
  const uint8_t* eeprom_data = nullptr;  // kEepromCapacity bytes
  std::vector<uint8_t> eeprom_bits;
  bool eeprom_read_armed = false;
  uint32_t eeprom_read_addr = 0;
  uint32_t eeprom_read_counter = 0;
  bool flash_present = false;
  uint64_t flash_size = 0;
  uint32_t flash_banks = 0;
  uint8_t flash_manufacturer_id = 0;
  uint8_t flash_device_id = 0;
  uint8_t flash_state = 0;
  bool flash_id_mode = false;
  uint8_t flash_bank = 0;
  const uint8_t* flash_data = nullptr;
  size_t flash_bytes = 0;
  bool sram_present = false;
  uint64_t sram_size = 0;
  const uint8_t* sram_data = nullptr;
  size_t sram_bytes = 0;
};

struct PpuSnapshot {
  uint32_t line = 0;
  uint32_t dot = 0;
  uint32_t cycle_remainder = 0;
  uint16_t vcount = 0;
  uint64_t frame_counter = 0;
  bool frame_ready = false;
  const uint8_t* frame = nullptr;  // 240 x 160 RGB888
};

void write_cpu_section(std::vector<uint8_t>& out);
bool read_cpu_section(SnapshotReader& r, const gba::GbaBus& running, CpuSnapshot& s, std::string* error);
void apply_cpu_section(const CpuSnapshot& s);

void bus_snapshot_write(const gba::GbaBus& bus, std::vector<uint8_t>& out);
void rtc_snapshot_write(const gba::GbaRtc& rtc, std::vector<uint8_t>& out);
void mapper_snapshot_write(const gba::RomPageMapper& mapper, std::vector<uint8_t>& out);
bool bus_snapshot_read(SnapshotReader& r, const gba::GbaBus& running, BusSnapshot& s, std::string* error);
void bus_snapshot_apply(const BusSnapshot& s, gba::GbaBus& bus);

void io_snapshot_write(const gba::GbaIo& io, std::vector<uint8_t>& out);
bool io_snapshot_read(SnapshotReader& r, IoSnapshot& s, std::string* error);
void io_snapshot_apply(const IoSnapshot& s, gba::GbaIo& io);

void apu_snapshot_write(const gba::GbaApu& apu, std::vector<uint8_t>& out);
bool apu_snapshot_read(SnapshotReader& r, AudioSnapshot& s, std::string* error);
void apu_snapshot_apply(const AudioSnapshot& s, gba::GbaApu& apu);

void save_chips_snapshot_write(const gba::CartSave& save, std::vector<uint8_t>& out);
// Also refuses a chip whose presence, size or identity differs from the running one, because the next
// battery flush would write the save file in the other chip's format.
bool save_chips_snapshot_read(SnapshotReader& r, const gba::CartSave& running, SaveChipSnapshot& s,
                              std::string* error);
void save_chips_snapshot_apply(const SaveChipSnapshot& s, gba::CartSave& save);

void ppu_snapshot_write(const gba::GbaPpu& ppu, std::vector<uint8_t>& out);
bool ppu_snapshot_read(SnapshotReader& r, PpuSnapshot& s, std::string* error);
void ppu_snapshot_apply(const PpuSnapshot& s, gba::GbaPpu& ppu);

}  // namespace tessarine
