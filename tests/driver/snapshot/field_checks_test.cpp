// The reader's field checks, one case per check: a valid container with that one field out of range is
// refused with the field's name, and the running machine stays exactly as it was. The values at the edge
// of each range load.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "snapshot_fixture.h"

namespace test_support {
namespace {

// CPU0: R0-R15, CPSR, then the banked registers.
constexpr size_t kPcAt = 60;
// Sixteen registers of four bytes come first, so the CPSR is at 16 * 4 = 64 and R15, the last of
// them, at 60.
constexpr size_t kCpsrAt = 64;
// One four-byte SPSR per bank, indexed by bank number. The tests start at bank 1, at offset 120,
// since bank 0 belongs to the modes without an SPSR.
constexpr size_t kSpsrAt = 116;
// A four-byte count, followed by that many four-byte return addresses. A test that raises the
// count has to lengthen the section as well.
constexpr size_t kStackDepthAt = 180;

// BUS0: the clock block, the mapper block, then the BIOS latch and the GPIO port.
constexpr size_t kGpioAt = tessarine::kBusSectionBytes - 4;

// IO_0.
constexpr size_t kPrescalerAt = 1121;

// AUD0: tone records of 36 and 28 bytes, FIFO records of 60, and the channels 3 and 4 at the end.
constexpr size_t kSquare1At = 0;
// The first tone record is eight bytes longer than the second because it also holds the sweep,
// from offset 28 on.
constexpr size_t kSquare2At = 36;
constexpr size_t kMasterLeftAt = 65;
constexpr size_t kMasterRightAt = 66;
constexpr size_t kPsgVolumeAt = 71;
constexpr size_t kFifoAt[2] = {72, 132};
constexpr size_t kSoundbiasAt = 200;
constexpr size_t kCyclesPerSampleAt = 202;
constexpr size_t kBatchClockAt = 206;
constexpr size_t kRingSizeAt = 210;
// The contents of the ring follow its four-byte size at 210, so fields behind them move by kRing
// bytes. Each ring index takes eight bytes, which is why one case damages the byte at + 4.
constexpr size_t kRingWriteAt = 214 + kRing;
constexpr size_t kRingReadAt = 222 + kRing;
constexpr size_t kBatchPositionAt = 270 + kRing;
constexpr size_t kWaveAt = kAudioExtensionAt;
constexpr size_t kNoiseAt = kAudioExtensionAt + 56;

// SAV0: the EEPROM part up to its bit buffer; the rest moves with the buffer's length.
constexpr size_t kEepromSizeAt = 2;
constexpr size_t kEepromAddressBitsAt = 10;
constexpr size_t kEepromBlockMaskAt = 14;
// The EEPROM contents take kEepromCapacity bytes here whatever size the chip has, so this offset
// is fixed. What follows the count is not, and save_layout works it out.
constexpr size_t kEepromBitCountAt = 18 + gba::kEepromCapacity;

// Offsets into one particular SAV0 payload. They go stale as soon as the EEPROM bit buffer changes
// length, so they are computed for the container at hand and not kept between cases. The helpers
// below choose a part through a pointer to one of these members.
struct SaveLayout {
  size_t bits = 0;  // the bit buffer
  size_t read_addr = 0;
  size_t read_counter = 0;
  size_t flash = 0;  // the Flash part
  size_t flash_data = 0;
  size_t sram = 0;  // the SRAM part
};

// Walks the variable part of SAV0 by its stored lengths. The container must have a SAV0 section
// with believable lengths, as nothing here checks them.
SaveLayout save_layout(Container& c) {
  const std::vector<uint8_t>& p = find(c, "SAV0")->payload;
  SaveLayout l;
  l.bits = kEepromBitCountAt + 4;
  // The bit buffer takes one byte per bit. With 3 bits stored, the byte called armed is at bits +
  // 3, the read offset at bits + 4, the read bit count at bits + 8 and the Flash part at bits +
  // 12.
  const size_t armed = l.bits + le32(p.data() + kEepromBitCountAt);
  l.read_addr = armed + 1;
  l.read_counter = armed + 5;
  l.flash = armed + 9;
  // The Flash part has 22 bytes ahead of its contents, and the last four of them, at + 18, are the
  // length of the contents. The SRAM part starts right behind that many bytes.
  l.flash_data = l.flash + 22;
  l.sram = l.flash_data + le32(p.data() + l.flash + 18);
  return l;
}

using Damage = std::function<void(Container&)>;

// This and the two wider forms return an edit to be run later, on a container that does not exist
// yet. The capture copies the tag's pointer and not its text, so pass a string literal.
Damage u8_at(const char* tag, size_t offset, uint8_t v) {
  return [=](Container& c) { set_u8(c, tag, offset, v); };
}
Damage u16_at(const char* tag, size_t offset, uint16_t v) {
  return [=](Container& c) { set_u16(c, tag, offset, v); };
}
Damage u32_at(const char* tag, size_t offset, uint32_t v) {
  return [=](Container& c) { set_u32(c, tag, offset, v); };
}
// Sets R15, and the Thumb bit of the CPSR.
Damage pc(uint32_t address, bool thumb = false) {
  // The Thumb bit is set or cleared in every case, because it decides which alignment the reader
  // asks for. 0x080001A6 is refused in ARM state but would be aligned in Thumb state, while
  // 0x080001A5 is refused in both. The other CPSR bits, the mode among them, stay as the container
  // has them.
  return [=](Container& c) {
    set_u32(c, "CPU0", kPcAt, address);
    const uint32_t cpsr = get_u32(c, "CPU0", kCpsrAt);
    set_u32(c, "CPU0", kCpsrAt, thumb ? cpsr | CPSR_T : cpsr & ~CPSR_T);
  };
}
// A field of the SAV0 part that `part` picks, `offset` bytes in.
Damage save_u8_at(size_t SaveLayout::*part, size_t offset, uint8_t v) {
  // The layout is looked up when the damage runs, not when the case is built: the container's
  // chip, and with it the position of the part, is not known until then.
  return [=](Container& c) { set_u8(c, "SAV0", save_layout(c).*part + offset, v); };
}
Damage save_u32_at(size_t SaveLayout::*part, size_t offset, uint32_t v) {
  return [=](Container& c) { set_u32(c, "SAV0", save_layout(c).*part + offset, v); };
}
// Replaces the EEPROM bit buffer.
Damage eeprom_bits(std::vector<uint8_t> bits) {
  return [=](Container& c) {
    std::vector<uint8_t>& p = find(c, "SAV0")->payload;
    const size_t at = kEepromBitCountAt + 4;
    // The old bits have to go while the stored count still tells how many there are, so the count
    // is rewritten last. It sits ahead of the buffer and does not move. For {1, 0, 2} the count
    // becomes 3 and the section changes length to match.
    p.erase(p.begin() + static_cast<long>(at),
            p.begin() + static_cast<long>(at + le32(p.data() + kEepromBitCountAt)));
    p.insert(p.begin() + static_cast<long>(at), bits.begin(), bits.end());
    put_le32(p.data() + kEepromBitCountAt, static_cast<uint32_t>(bits.size()));
  };
}
// Cuts the contents of the Flash part (`flash` true) or the SRAM part by one byte, length included.
Damage shorter_contents(bool flash) {
  return [=](Container& c) {
    const SaveLayout l = save_layout(c);
    std::vector<uint8_t>& p = find(c, "SAV0")->payload;
    // Each part keeps a four-byte length directly ahead of its contents, at + 18 for Flash and at
    // + 9 for SRAM.
    const size_t length_at = flash ? l.flash + 18 : l.sram + 9;
    // Lowering the length and removing a byte together keeps the section readable to its end, so
    // the refusal comes from comparing the contents with the chip and not from a section cut
    // short. The part must not be empty, or the length would wrap to 0xFFFFFFFF.
    put_le32(p.data() + length_at, le32(p.data() + length_at) - 1);
    p.erase(p.begin() + static_cast<long>(length_at + 4));
  };
}

// The cycles per sample that SOUNDBIAS selects, from the container.
uint32_t selected_period(Container& c) {
  const std::vector<uint8_t>& p = find(c, "AUD0")->payload;
  // The top two bits of the 16-bit register choose the rate: 0 gives 512 cycles per sample, 1
  // gives 256, 2 gives 128 and 3 gives 64.
  return 512u >> ((p[kSoundbiasAt] | p[kSoundbiasAt + 1] << 8) >> 14);
}
uint32_t samples_per_batch(Container& c) {
  // A batch spans 1,024 cycles, so periods of 512, 256, 128 and 64 give 2, 4, 8 and 16 samples.
  // The highest batch position that loads therefore depends on SOUNDBIAS, and a position of 17 is
  // out of range at any rate.
  return std::clamp<uint32_t>(1024 / selected_period(c), 1, 16);
}

// The save chip the running machine carries while a case is tried.
enum class Chip { kSram, kFlash, kEeprom };

// One damaged field and the refusal it must cause. The chip comes last with a default, so cases
// for the SRAM machine can leave it out.
struct FieldCase {
  std::string name;
  Damage damage;
  std::string message;  // after "snapshot: "
  Chip chip = Chip::kSram;
};

class FieldCheckTest : public ContainerTest {
 protected:
  // The valid container of the machine with `chip` in place of its SRAM.
  std::vector<uint8_t> base_for(Chip chip) {
    // SRAM is the chip the fixture starts with, so its container is ready made. Nothing here puts
    // SRAM back into the machine once another chip has replaced it, which is why the SRAM cases
    // have to run first.
    if (chip == Chip::kSram) return valid_;
    if (chip == Chip::kFlash) bus->save.flash_configure(0x20000);
    if (chip == Chip::kEeprom) bus->save.eeprom_configure(8192);
    // The SRAM is taken out in all three of its fields, so that the snapshot below describes a
    // machine with the new chip in its place.
    bus->save.sram_present = false;
    bus->save.sram_size = 0;
    bus->save.sram_data.clear();
    // The container is taken from the changed machine, so its chip matches the one that runs.
    // Otherwise a case meant for one field would be refused as a save chip mismatch.
    return snapshot();
  }

  // Groups the cases by chip, so that the machine changes chips at most twice.
  template <typename Case, typename Try>
  void for_each_on_its_chip(std::vector<Case> cases, Try try_case) {
    // The order of the Chip enumerators is the order of the runs, so kSram has to stay first. The
    // sort is stable and keeps the listed order within a chip. The cases are a copy, and the
    // caller's list is left alone.
    std::stable_sort(cases.begin(), cases.end(),
                     [](const Case& a, const Case& b) { return a.chip < b.chip; });
    std::vector<uint8_t> base = valid_;
    Chip chip = Chip::kSram;
    for (const Case& c : cases) {
      // The assignment in the argument records the new chip in the same step, so the following
      // cases on that chip reuse this base.
      if (c.chip != chip) base = base_for(chip = c.chip);
      // Each case splits the base afresh, so damage never adds up from one case to the next and a
      // refusal can be put down to a single edit.
      Container container = split_container(base);
      c.damage(container);
      try_case(c, join_container(container));
    }
  }
};

TEST_F(FieldCheckTest, EveryFieldCheckRefusesItsField) {
  // The image size rounded up to a whole word: 0x1A5 bytes would give 0x1A8. Added to the start of
  // a window, it is the first word address beyond the image, and is aligned, so alignment cannot
  // be the cause of the refusal.
  const uint32_t rom_end = static_cast<uint32_t>(rom_.size() + 3) & ~3u;
  // One more than the highest page value, 0x03FFFFFF plus the aperture, that the edge test loads.
  const uint32_t past_page = 0x03FFFFFF + gba::kMapperAperture + 1;
  std::vector<FieldCase> cases = {
      // CPU0
      {"CPSR mode 0", u32_at("CPU0", kCpsrAt, 0xD0000000), "CPU0 field out of range: CPSR mode"},
      {"CPSR mode 0x1E", u32_at("CPU0", kCpsrAt, 0x6000001E), "CPU0 field out of range: CPSR mode"},
      {"call-return stack over 1,024",
       [](Container& c) {
         // The section is resized to hold all 1,025 entries, 184 + 4 * 1025 = 4284 bytes in total.
         // With the count raised alone, the section would be too short for it and could be refused
         // for that instead.
         std::vector<uint8_t>& p = find(c, "CPU0")->payload;
         p.resize(kStackDepthAt + 4 + 4 * 1025);
         put_le32(p.data() + kStackDepthAt, 1025);
       },
       "CPU0 field out of range: call-return stack depth"},
      {"PC two bytes off in ARM state", pc(0x080001A6), "CPU0 field out of range: PC"},
      {"PC odd in ARM state", pc(0x080001A5), "CPU0 field out of range: PC"},
      {"PC odd in Thumb state", pc(0x080001A5, true), "CPU0 field out of range: PC"},
      {"PC between the BIOS and work RAM", pc(0x00004000), "CPU0 field out of range: PC"},
      {"PC in the I/O registers", pc(0x04000000), "CPU0 field out of range: PC"},
      {"PC in the save chip window", pc(0x0E000000), "CPU0 field out of range: PC"},
      {"PC past the cartridge image", pc(0x08000000 + rom_end), "CPU0 field out of range: PC"},
      {"PC past the image in the last wait-state window", pc(0x0C000000 + rom_end, true),
       "CPU0 field out of range: PC"},
      {"PC above the address space", pc(0xFFFFFFFC), "CPU0 field out of range: PC"},

      // BUS0: the clock
      {"clock transfer state", u8_at("BUS0", kRtcAt + 4, gba::kRtcReceiving + 1),
       "BUS0 field out of range: clock transfer state"},
      {"clock bit count", u8_at("BUS0", kRtcAt + 6, 8), "BUS0 field out of range: clock bit count"},
      {"clock byte index 8", u8_at("BUS0", kRtcAt + 7, 8),
       "BUS0 field out of range: clock register data index"},
      {"clock byte index 200", u8_at("BUS0", kRtcAt + 7, 200),
       "BUS0 field out of range: clock register data index"},
      {"clock byte index in its high bytes", u8_at("BUS0", kRtcAt + 14, 1),
       "BUS0 field out of range: clock register data index"},
      {"clock register length", u8_at("BUS0", kRtcAt + 15, 8),
       "BUS0 field out of range: clock register data index"},
      {"clock register", u8_at("BUS0", kRtcAt + 30, 8), "BUS0 field out of range: clock register"},
      // BUS0: the mapper
      {"mapper source offset", u32_at("BUS0", kMapperAt + 13, 0x04000000),
       "BUS0 field out of range: mapper registers"},
      {"mapper window offset", u32_at("BUS0", kMapperAt + 17, 0x00800000),
       "BUS0 field out of range: mapper registers"},
      {"mapper length", u32_at("BUS0", kMapperAt + 21, 513), "BUS0 field out of range: mapper length"},
      {"mapper first page", u32_at("BUS0", kMapperAt + 33, past_page),
       "BUS0 field out of range: mapper page"},
      {"mapper last page", u32_at("BUS0", kMapperAt + 33 + 60, 0xFFFFFFFF),
       "BUS0 field out of range: mapper page"},
      // BUS0: the GPIO port
      {"GPIO data", u8_at("BUS0", kGpioAt, 0x10), "BUS0 field out of range: GPIO port"},
      {"GPIO inputs", u8_at("BUS0", kGpioAt + 1, 0x10), "BUS0 field out of range: GPIO port"},
      {"GPIO direction", u8_at("BUS0", kGpioAt + 2, 0x10), "BUS0 field out of range: GPIO port"},
      {"GPIO read enable", u8_at("BUS0", kGpioAt + 3, 2), "BUS0 field out of range: GPIO port"},

      // AUD0
      {"master volume left", u8_at("AUD0", kMasterLeftAt, 8), "AUD0 field out of range: master volume"},
      {"master volume right", u8_at("AUD0", kMasterRightAt, 8), "AUD0 field out of range: master volume"},
      {"PSG volume", u8_at("AUD0", kPsgVolumeAt, 4), "AUD0 field out of range: PSG volume"},
      {"cycles per sample 0", u32_at("AUD0", kCyclesPerSampleAt, 0),
       "AUD0 field out of range: cycles per sample"},
      {"cycles per sample of another rate",
       [](Container& c) { set_u32(c, "AUD0", kCyclesPerSampleAt, selected_period(c) == 512 ? 256 : 512); },
       "AUD0 field out of range: cycles per sample"},
      {"SOUNDBIAS of another rate",
       [](Container& c) {
         // Flips bit 14 of SOUNDBIAS, the lower of the two rate bits, and leaves the stored cycles
         // per sample alone. The selected period switches between 512 and 256, or between 128 and
         // 64, so the two fields no longer agree.
         std::vector<uint8_t>& p = find(c, "AUD0")->payload;
         p[kSoundbiasAt + 1] ^= 0x40;
       },
       "AUD0 field out of range: cycles per sample"},
      {"batch clock", u32_at("AUD0", kBatchClockAt, 1025), "AUD0 field out of range: batch cycle position"},
      {"ring size", u32_at("AUD0", kRingSizeAt, 16383), "AUD0 field out of range: output ring size"},
      {"ring size huge", u32_at("AUD0", kRingSizeAt, 0xFFFFFFFF),
       "AUD0 field out of range: output ring size"},
      {"ring write index", u32_at("AUD0", kRingWriteAt, 16384), "AUD0 field out of range: output ring index"},
      {"ring write index in its high bytes", u8_at("AUD0", kRingWriteAt + 4, 1),
       "AUD0 field out of range: output ring index"},
      {"ring read index", u32_at("AUD0", kRingReadAt, 16384), "AUD0 field out of range: output ring index"},
      {"batch position 17", u32_at("AUD0", kBatchPositionAt, 17), "AUD0 field out of range: batch position"},
      {"batch position past the batch at its rate",
       [](Container& c) { set_u32(c, "AUD0", kBatchPositionAt, samples_per_batch(c) + 1); },
       "AUD0 field out of range: batch position"},
      // AUD0: channel 3
      {"wave bank", u8_at("AUD0", kWaveAt + 3, 2), "AUD0 field out of range: wave bank"},
      {"wave length", u16_at("AUD0", kWaveAt + 4, 257), "AUD0 field out of range: wave length"},
      {"wave volume", u8_at("AUD0", kWaveAt + 7, 4), "AUD0 field out of range: wave volume"},
      {"wave frequency", u16_at("AUD0", kWaveAt + 10, 0x800), "AUD0 field out of range: wave frequency"},
      {"wave position", u8_at("AUD0", kWaveAt + 16, 64), "AUD0 field out of range: wave position"},
      // AUD0: channel 4
      {"noise length", u8_at("AUD0", kNoiseAt + 1, 65), "AUD0 field out of range: noise length"},
      {"noise initial volume", u8_at("AUD0", kNoiseAt + 3, 16), "AUD0 field out of range: noise volume"},
      {"noise envelope step", u8_at("AUD0", kNoiseAt + 5, 8), "AUD0 field out of range: noise envelope step"},
      {"noise volume", u8_at("AUD0", kNoiseAt + 6, 16), "AUD0 field out of range: noise volume"},
      {"noise divider", u8_at("AUD0", kNoiseAt + 7, 8), "AUD0 field out of range: noise divider"},
      {"noise shift", u8_at("AUD0", kNoiseAt + 9, 16), "AUD0 field out of range: noise shift"},
      {"noise shift register", u16_at("AUD0", kNoiseAt + 10, 0x8000),
       "AUD0 field out of range: noise shift register"},

      // SAV0 with SRAM running
      {"EEPROM where SRAM runs", u8_at("SAV0", 0, 1), "save chip mismatch"},
      {"Flash where SRAM runs", save_u8_at(&SaveLayout::flash, 0, 1), "save chip mismatch"},
      {"no SRAM where SRAM runs", save_u8_at(&SaveLayout::sram, 0, 0), "save chip mismatch"},
      {"SRAM of 64 KiB", save_u8_at(&SaveLayout::sram, 3, 1), "save chip mismatch"},
      {"SRAM contents a byte short", shorter_contents(false), "save chip mismatch"},
      {"Flash bank without Flash", save_u8_at(&SaveLayout::flash, 17, 1),
       "SAV0 field out of range: Flash bank"},
      {"EEPROM bit buffer over a whole frame", eeprom_bits(std::vector<uint8_t>(67, 0)),
       "SAV0 field out of range: EEPROM bit buffer"},
      {"EEPROM read offset without EEPROM", save_u32_at(&SaveLayout::read_addr, 0, 8),
       "SAV0 field out of range: EEPROM read offset"},
      // SAV0 with Flash running
      {"Flash of 64 KiB", save_u8_at(&SaveLayout::flash, 3, 1), "save chip mismatch", Chip::kFlash},
      {"Flash of one bank", save_u32_at(&SaveLayout::flash, 9, 1), "save chip mismatch", Chip::kFlash},
      {"Flash of another maker", save_u8_at(&SaveLayout::flash, 13, 0xBF), "save chip mismatch",
       Chip::kFlash},
      {"Flash of another device", save_u8_at(&SaveLayout::flash, 14, 0xD4), "save chip mismatch",
       Chip::kFlash},
      {"Flash contents a byte short", shorter_contents(true), "save chip mismatch", Chip::kFlash},
      {"Flash command state", save_u8_at(&SaveLayout::flash, 15, 8),
       "SAV0 field out of range: Flash command state", Chip::kFlash},
      {"Flash bank 2 of two", save_u8_at(&SaveLayout::flash, 17, 2), "SAV0 field out of range: Flash bank",
       Chip::kFlash},
      // SAV0 with an 8 KiB EEPROM running
      {"EEPROM of 512 bytes", u32_at("SAV0", kEepromSizeAt, 512), "save chip mismatch", Chip::kEeprom},
      {"EEPROM of 6 address bits", u32_at("SAV0", kEepromAddressBitsAt, 6), "save chip mismatch",
       Chip::kEeprom},
      {"EEPROM of 64 blocks", u32_at("SAV0", kEepromBlockMaskAt, 63), "save chip mismatch", Chip::kEeprom},
      {"EEPROM bit buffer of 81 bits", eeprom_bits(std::vector<uint8_t>(81, 1)),
       "SAV0 field out of range: EEPROM bit buffer", Chip::kEeprom},
      {"EEPROM bit of value 2", eeprom_bits({1, 0, 2}), "SAV0 field out of range: EEPROM bit buffer",
       Chip::kEeprom},
      {"EEPROM read bit count", save_u32_at(&SaveLayout::read_counter, 0, 68),
       "SAV0 field out of range: EEPROM read bit count", Chip::kEeprom},
      {"EEPROM read offset past the last block", save_u32_at(&SaveLayout::read_addr, 0, 1023 * 8 + 1),
       "SAV0 field out of range: EEPROM read offset", Chip::kEeprom},

      // PPU0
      {"PPU line 228", u32_at("PPU0", 0, 228), "PPU0 field out of range: line"},
      {"PPU dot 308", u32_at("PPU0", 4, 308), "PPU0 field out of range: dot"},
      {"PPU leftover cycles", u32_at("PPU0", 8, 4), "PPU0 field out of range: leftover cycles"},
      {"VCOUNT 228", u16_at("PPU0", 12, 228), "PPU0 field out of range: VCOUNT"},
  };
  // Every bank with an SPSR: a mode the CPU could not return to.
  for (size_t bank = 1; bank < 6; ++bank)
    cases.push_back({"SPSR of bank " + std::to_string(bank), u32_at("CPU0", kSpsrAt + 4 * bank, 0x60000005),
                     "CPU0 field out of range: SPSR mode"});
  // Every timer's prescaler: the largest divides by 1,024.
  for (size_t timer = 0; timer < 4; ++timer)
    cases.push_back({"prescaler of timer " + std::to_string(timer),
                     u32_at("IO_0", kPrescalerAt + 4 * timer, 1024),
                     "IO_0 field out of range: timer prescaler remainder"});
  // Both tone channels; the sweep is channel 1's.
  for (const size_t at : {kSquare1At, kSquare2At}) {
    const std::string channel = at == kSquare1At ? "channel 1 " : "channel 2 ";
    // Offsets are relative to the start of the tone record, so one list serves both channels.
    // Initial and current volume are separate fields that share a message.
    const std::vector<FieldCase> tone = {
        {"duty", u8_at("AUD0", at + 1, 4), "AUD0 field out of range: tone duty"},
        {"length", u8_at("AUD0", at + 2, 65), "AUD0 field out of range: tone length"},
        {"initial volume", u8_at("AUD0", at + 4, 16), "AUD0 field out of range: tone volume"},
        {"envelope step", u8_at("AUD0", at + 6, 8), "AUD0 field out of range: tone envelope step"},
        {"volume", u8_at("AUD0", at + 7, 16), "AUD0 field out of range: tone volume"},
        {"frequency", u16_at("AUD0", at + 8, 0x800), "AUD0 field out of range: tone frequency"},
        {"duty step", u8_at("AUD0", at + 16, 8), "AUD0 field out of range: tone duty step"},
    };
    // Copies the case under a name with its channel. The chip is not passed on and stays kSram,
    // which suits sound fields that have nothing to do with the save chip.
    for (const FieldCase& c : tone) cases.push_back({channel + c.name, c.damage, c.message});
  }
  // The sweep fields use plain section offsets, as channel 1's record starts at 0. At the same
  // offsets from channel 2's record, 64 and 66, there are other fields.
  cases.push_back({"sweep shift", u8_at("AUD0", 28, 8), "AUD0 field out of range: tone sweep"});
  cases.push_back({"sweep time", u8_at("AUD0", 30, 8), "AUD0 field out of range: tone sweep"});
  // Both FIFOs: indices of an eight-word queue, the words between them, and the bytes of the word played.
  for (const size_t at : kFifoAt) {
    const std::string fifo = at == kFifoAt[0] ? "FIFO A " : "FIFO B ";
    // The indices run from 0 to 7, but the number of queued words runs from 0 to 8, so 8 is
    // refused for an index and 9 for the count.
    cases.push_back({fifo + "write index", u8_at("AUD0", at + 32, 8), "AUD0 field out of range: FIFO index"});
    cases.push_back({fifo + "read index", u8_at("AUD0", at + 33, 8), "AUD0 field out of range: FIFO index"});
    cases.push_back(
        {fifo + "words queued", u8_at("AUD0", at + 34, 9), "AUD0 field out of range: FIFO index"});
    cases.push_back({fifo + "words between the indices",
                     [=](Container& c) {
                       std::vector<uint8_t>& p = find(c, "AUD0")->payload;
                       // The new count stays within 0 to 8, so the plain range check passes and
                       // the comparison with the indices has to refuse it. A queue of 3 words
                       // becomes 4, and a full one of 8 becomes 7, while the indices still tell
                       // the old number.
                       p[at + 34] = p[at + 34] < 8 ? p[at + 34] + 1 : 7;
                     },
                     "AUD0 field out of range: FIFO count"});
    cases.push_back(
        {fifo + "bytes left", u8_at("AUD0", at + 40, 5), "AUD0 field out of range: FIFO bytes left"});
  }

  // The prefix common to the reader's messages is added here, and the case's name goes along to
  // identify a failure.
  for_each_on_its_chip(cases, [&](const FieldCase& c, const std::vector<uint8_t>& bytes) {
    expect_refused(bytes, "snapshot: " + c.message, c.name, request());
  });
}

// Has the name, damage and chip members that for_each_on_its_chip and its callback use, so it runs
// through the same template as FieldCase. It needs no message, since these cases must load.
struct EdgeCase {
  std::string name;
  Damage damage;
  Chip chip = Chip::kSram;
};

// The last value inside each range loads: a check that is one off refuses one of these.
TEST_F(FieldCheckTest, ValuesAtTheEdgeOfEachRangeLoad) {
  // The last whole aligned word inside the image: 0x1A8 bytes give 0x1A4, and 0x1A5 bytes give
  // 0x1A0. An image under four bytes would make the subtraction wrap.
  const uint32_t rom_last = static_cast<uint32_t>(rom_.size() - 4) & ~3u;
  std::vector<EdgeCase> cases = {
      {"clock transfer state", u8_at("BUS0", kRtcAt + 4, gba::kRtcReceiving)},
      {"clock bit count 7", u8_at("BUS0", kRtcAt + 6, 7)},
      {"clock byte index 7", u8_at("BUS0", kRtcAt + 7, 7)},
      {"clock register length 7", u8_at("BUS0", kRtcAt + 15, 7)},
      {"clock register 7", u8_at("BUS0", kRtcAt + 30, 7)},
      {"mapper registers",
       [](Container& c) {
         set_u32(c, "BUS0", kMapperAt + 13, 0x03FFFFFF);
         set_u32(c, "BUS0", kMapperAt + 17, 0x007FFFFF);
         // This length is far above the 513 that the refusal test uses, so the check on it is not
         // a plain upper limit.
         set_u32(c, "BUS0", kMapperAt + 21, 0x2000);
         // The pages are sixteen four-byte values from + 33 on, and + 60 is the last of them. The
         // value is one below past_page of the refusal test.
         set_u32(c, "BUS0", kMapperAt + 33 + 60, 0x03FFFFFF + gba::kMapperAperture);
       }},
      {"GPIO port",
       [](Container& c) {
         for (size_t i = 0; i < 3; ++i) set_u8(c, "BUS0", kGpioAt + i, 0xF);
         set_u8(c, "BUS0", kGpioAt + 3, 1);
       }},
      {"prescaler 1,023", u32_at("IO_0", kPrescalerAt + 12, 1023)},
      {"tone channel 1 at its edges",
       [](Container& c) {
         // Pairs of offset and largest accepted value. The length goes to 64 and not 63, while the
         // fields next to it end at one less than a power of two.
         for (const auto& [offset, v] : std::vector<std::pair<size_t, uint8_t>>{
                  {1, 3}, {2, 64}, {4, 15}, {6, 7}, {7, 15}, {16, 7}, {28, 7}, {30, 7}})
           set_u8(c, "AUD0", offset, v);
         set_u16(c, "AUD0", 8, 0x7FF);
       }},
      {"master and PSG volumes",
       [](Container& c) {
         set_u8(c, "AUD0", kMasterLeftAt, 7);
         set_u8(c, "AUD0", kMasterRightAt, 7);
         set_u8(c, "AUD0", kPsgVolumeAt, 3);
       }},
      {"FIFO A full",
       [](Container& c) {
         // Equal indices fit both an empty and a full queue, so 7, 7 and a count of 8 agree with
         // each other. All three are set together, because a count of 8 with differing indices
         // would be refused.
         set_u8(c, "AUD0", kFifoAt[0] + 32, 7);
         set_u8(c, "AUD0", kFifoAt[0] + 33, 7);
         set_u8(c, "AUD0", kFifoAt[0] + 34, 8);
         set_u8(c, "AUD0", kFifoAt[0] + 40, 4);
       }},
      {"batch clock 1,024", u32_at("AUD0", kBatchClockAt, 1024)},
      {"ring indices 16,383",
       [](Container& c) {
         // Writes the low four bytes of each eight-byte index. 16,383 is the last slot of a ring
         // of 16,384, and the next value is refused.
         set_u32(c, "AUD0", kRingWriteAt, 16383);
         set_u32(c, "AUD0", kRingReadAt, 16383);
       }},
      {"batch position at the end of the batch",
       [](Container& c) { set_u32(c, "AUD0", kBatchPositionAt, samples_per_batch(c)); }},
      {"wave channel at its edges",
       [](Container& c) {
         // The wave position ends at 63 and the length at 256, against 64 for the tone and noise
         // channels, so the limits cannot be shared between the channels.
         set_u8(c, "AUD0", kWaveAt + 3, 1);
         set_u16(c, "AUD0", kWaveAt + 4, 256);
         set_u8(c, "AUD0", kWaveAt + 7, 3);
         set_u16(c, "AUD0", kWaveAt + 10, 0x7FF);
         set_u8(c, "AUD0", kWaveAt + 16, 63);
       }},
      {"noise channel at its edges",
       [](Container& c) {
         for (const auto& [offset, v] :
              std::vector<std::pair<size_t, uint8_t>>{{1, 64}, {3, 15}, {5, 7}, {6, 15}, {7, 7}, {9, 15}})
           set_u8(c, "AUD0", kNoiseAt + offset, v);
         // The shift register is 15 bits wide, so 0x7FFF has all of them set and 0x8000 is the
         // first value refused.
         set_u16(c, "AUD0", kNoiseAt + 10, 0x7FFF);
       }},
      {"Flash at its edges",
       [](Container& c) {
         set_u8(c, "SAV0", save_layout(c).flash + 15, 7);
         // A Flash chip of 0x20000 bytes has two banks of 64 KiB, numbered 0 and 1. Bank 1 is
         // therefore the last one here, and without Flash even that is refused.
         set_u8(c, "SAV0", save_layout(c).flash + 17, 1);
       },
       Chip::kFlash},
      {"EEPROM bit buffer of a whole frame", eeprom_bits(std::vector<uint8_t>(80, 1)), Chip::kEeprom},
      {"EEPROM read at its edges",
       [](Container& c) {
         // The byte offset of the last eight-byte block in an 8,192-byte chip: 1023 * 8 = 8184.
         // One more is refused.
         set_u32(c, "SAV0", save_layout(c).read_addr, 1023 * 8);
         set_u32(c, "SAV0", save_layout(c).read_counter, 67);
       },
       Chip::kEeprom},
      {"PPU timing at its edges",
       [](Container& c) {
         // A frame has 228 lines of 308 dots, both counted from 0, and a dot takes four cycles, so
         // at most three can be left over. VCOUNT is a field of its own and gets the same last
         // line.
         set_u32(c, "PPU0", 0, 227);
         set_u32(c, "PPU0", 4, 307);
         set_u32(c, "PPU0", 8, 3);
         set_u16(c, "PPU0", 12, 227);
       }},
      {"call-return stack of 1,024",
       [](Container& c) {
         std::vector<uint8_t>& p = find(c, "CPU0")->payload;
         p.resize(kStackDepthAt + 4 + 4 * 1024);
         // 1,024 entries with a section long enough for them, one fewer than the refused case.
         put_le32(p.data() + kStackDepthAt, 1024);
       }},
  };
  // Code runs from the BIOS, both work RAMs and their mirrors, video memory and the cartridge image in
  // its three wait-state windows.
  const struct {
    // The state goes with each address because it sets the alignment: 0x00003FFE, the last
    // halfword of the BIOS, can be run from in Thumb state but not in ARM state.
    uint32_t address;
    bool thumb;
  } pcs[] = {
      {0x00000000, false}, {0x00003FFC, false},
      {0x00003FFE, true},  {0x02000000, false},
      {0x0203FFFE, true},  {0x02FFFFFC, false},
      {0x03000000, true},  {0x03007FFC, false},
      {0x05000000, false}, {0x06000000, false},
      {0x06017FFE, true},  {0x07000000, true},
      {0x08000000, false}, {0x08000000 + rom_last, false},
      {0x0A000002, true},  {0x0C000000 + rom_last, true},
  };
  // The name shows the address in decimal, so a failure at 0x02000000 reads "PC 33554432".
  for (const auto& p : pcs) cases.push_back({"PC " + std::to_string(p.address), pc(p.address, p.thumb)});
  // A bank whose mode was never entered keeps the zero SPSR of reset; the others hold a mode.
  Container base = split_container(valid_);
  // valid_ itself stands for the zero SPSR: the cases on it load with bank 1 still at 0. Should
  // the demo machine ever enter FIQ mode, that would go untested without notice, so the assertion
  // stops the test.
  ASSERT_EQ(get_u32(base, "CPU0", kSpsrAt + 4), 0u) << "the FIQ bank was entered";
  for (size_t bank = 1; bank < 6; ++bank)
    cases.push_back({"SPSR of bank " + std::to_string(bank), u32_at("CPU0", kSpsrAt + 4 * bank, 0x6000001F)});

  // One loaded case after another goes through the same machine, so each container has to load
  // whatever state the case before it left.
  for_each_on_its_chip(
      cases, [&](const EdgeCase& c, const std::vector<uint8_t>& bytes) { expect_loads(bytes, c.name); });
}

}  // namespace
}  // namespace test_support
