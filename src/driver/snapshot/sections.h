// The sections of the "GBAS" container that hold the CPU and the hardware blocks.
//
// Each section has one list of its fields, run in three passes: `write` appends the block's state;
// `check` reads a payload against the running block without touching it, checking its length and the
// range of every field, and names the first one out of range; `read` puts a checked payload into the
// block. A container is loaded by checking every section first and reading them all after, so a refused
// one leaves the machine as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/snapshot/snapshot.h"
#include "gba/apu.h"

namespace gba {
class CartSave;
class GbaApu;
class GbaIo;
class GbaRtc;
struct RomPageMapper;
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

// CPU0: `g_cpu` and the call-return stack. A load happens between frames, outside every interrupt
// handler, so the stack's interrupt floor becomes 0.
void write_cpu_section(std::vector<uint8_t>& out);
bool check_cpu_section(SnapshotReader r, const gba::GbaBus& running, std::string* error);
void read_cpu_section(SnapshotReader r);

// BUS0: the memories, the bus latches, the clock chip, the ROM page mapper and the GPIO port. Whether
// the cartridge has a clock stays the running cartridge's business; a mapper window saved for another
// image gives way to the identity layout.
void bus_snapshot_write(const gba::GbaBus& bus, std::vector<uint8_t>& out);
bool bus_snapshot_check(SnapshotReader r, const gba::GbaBus& running, std::string* error);
void bus_snapshot_read(SnapshotReader r, gba::GbaBus& bus);
// The two blocks inside BUS0, on their own.
void rtc_snapshot_write(const gba::GbaRtc& rtc, std::vector<uint8_t>& out);
void mapper_snapshot_write(const gba::RomPageMapper& mapper, std::vector<uint8_t>& out);

// IO_0: the register bytes, timers, DMA and the serial transfer. Cycles a DMA charged on the old
// timeline are not owed on the loaded one.
void io_snapshot_write(const gba::GbaIo& io, std::vector<uint8_t>& out);
bool io_snapshot_check(SnapshotReader r, const gba::GbaIo& running, std::string* error);
void io_snapshot_read(SnapshotReader r, gba::GbaIo& io);

// AUD0: the four PSG channels, the direct-sound FIFOs, the mix settings, the output ring and the
// half-rendered batch.
void apu_snapshot_write(const gba::GbaApu& apu, std::vector<uint8_t>& out);
bool apu_snapshot_check(SnapshotReader r, const gba::GbaApu& running, std::string* error);
void apu_snapshot_read(SnapshotReader r, gba::GbaApu& apu);

// SAV0: the EEPROM, Flash and SRAM parts. The check also refuses a chip whose presence, size or identity
// differs from the running one, because the next battery flush would write the save file in the other
// chip's format.
void save_chips_snapshot_write(const gba::CartSave& save, std::vector<uint8_t>& out);
bool save_chips_snapshot_check(SnapshotReader r, const gba::CartSave& running, std::string* error);
void save_chips_snapshot_read(SnapshotReader r, gba::CartSave& save);

// PPU0: the video timing and the presented 240 x 160 picture; with extended-view margins the margins are
// not saved and the next presented frame repaints them.
void ppu_snapshot_write(const gba::GbaPpu& ppu, std::vector<uint8_t>& out);
bool ppu_snapshot_check(SnapshotReader r, const gba::GbaPpu& running, std::string* error);
void ppu_snapshot_read(SnapshotReader r, gba::GbaPpu& ppu);

}  // namespace tessarine
