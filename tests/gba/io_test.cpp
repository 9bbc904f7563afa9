/*
 * Checks the I/O register block by writing registers at different widths and comparing the stored
 * bytes, the values read back and the side effects. State is set up through the GbaIo calls or,
 * where a write would be masked or would trigger something, directly in its fields. The width
 * matters: halfword and word writes start timers and run the keypad check, while byte writes to
 * the same registers only store. Live display status comes from an attached GbaPpu, whose line and
 * dot the test sets. The warning tests run in child processes, since what has already been
 * reported is remembered for the whole process.
 */
#include "gba/io.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gba/ppu.h"
#include "runtime/clock.h"
#include "runtime/cpu_state.h"

namespace gba {
namespace {

// Offsets into the register block, which the bus maps at 0x04000000.
constexpr uint32_t kIe = 0x200, kIf = 0x202, kIme = 0x208;
// Key masks are active low: a cleared bit means the key is held, so tests press A with none &
// ~kKeyA.
constexpr uint16_t kKeyA = 1u << 0, kKeyB = 1u << 1;

TEST(GbaIo, InitialRegisterValues) {
  GbaIo io;
  for (uint32_t offset = 0; offset < sizeof io.regs; offset += 2) {
    // Two registers do not start at zero: 0x088 holds the sound bias, and 0x130 has all ten key
    // bits set because no key is held.
    const uint16_t expected = offset == 0x088 ? 0x0200 : offset == 0x130 ? 0x03FF : 0;
    ASSERT_EQ(io.reg16(offset), expected) << std::hex << "offset 0x" << offset;
  }
  EXPECT_EQ(io.key_state, 0x3FF);
  EXPECT_EQ(io.key_overlay, 0x3FF);
  EXPECT_FALSE(io.halt_requested);
  EXPECT_EQ(io.io_unhandled, 0u);
}

// The register views are little-endian at any offset, odd ones included, and a 16-bit store leaves its
// neighbours alone.
TEST(GbaIo, RegisterViewsAreLittleEndianAtEveryOffset) {
  GbaIo io;
  for (uint32_t i = 0; i < 16; ++i) io.regs[0x140 + i] = static_cast<uint8_t>(0xA0 + i);
  // Stops at 0x14B so that the four-byte view stays inside the 16 bytes filled above. At 0x141,
  // for example, the views give 0xA2A1 and 0xA4A3A2A1.
  for (uint32_t at = 0x140; at < 0x14C; ++at) {
    SCOPED_TRACE(at);
    const uint32_t b = 0xA0 + (at - 0x140);
    EXPECT_EQ(io.reg16(at), b | (b + 1) << 8);
    EXPECT_EQ(io.reg32(at), b | (b + 1) << 8 | (b + 2) << 16 | (b + 3) << 24);
  }
  io.set_reg16(0x143, 0x1234);
  EXPECT_EQ(io.regs[0x142], 0xA2);
  EXPECT_EQ(io.regs[0x143], 0x34);
  EXPECT_EQ(io.regs[0x144], 0x12);
  EXPECT_EQ(io.regs[0x145], 0xA5);
}

TEST(GbaIo, InterruptFlagWritesAcknowledge) {
  struct Case {
    const char* what;
    uint16_t if_before;
    uint32_t offset;
    uint8_t width;
    uint32_t value;
    uint16_t if_after;
  };
  // A written 1 clears its flag and a written 0 leaves it: 0x1005 with 0x0001 written becomes
  // 0x1004. Byte writes touch only their own half, and a word at IE reaches IF with its upper
  // half.
  const Case cases[] = {
      {"16-bit 1 clears bit 0 only", 0x1005, kIf, 2, 0x0001, 0x1004},
      {"16-bit 0 changes nothing", 0x1005, kIf, 2, 0x0000, 0x1005},
      {"16-bit all ones clears all", 0x3FFF, kIf, 2, 0xFFFF, 0x0000},
      {"8-bit low byte", 0x1005, kIf, 1, 0x04, 0x1001},
      {"8-bit high byte", 0x1005, kIf + 1, 1, 0x10, 0x0005},
      {"32-bit high half at IE", 0x1005, kIe, 4, 0x10000000, 0x0005},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GbaIo io;
    // The flags are raised by call because a register write can only clear them.
    io.io_raise_irq(c.if_before);
    if (c.width == 1) io.io_write8(c.offset, static_cast<uint8_t>(c.value));
    if (c.width == 2) io.io_write16(c.offset, static_cast<uint16_t>(c.value));
    if (c.width == 4) io.io_write32(c.offset, c.value);
    EXPECT_EQ(io.reg16(kIf), c.if_after);
  }
}

TEST(GbaIo, RaiseIrqOrsAndPendingNeedsEnableAndMaster) {
  struct Case {
    uint16_t ie, iflags, ime;
    bool pending;
  };
  // Pending needs a bit that is set in both IE and IF, plus bit 0 of IME. 0x1000 against 0x1001
  // shares bit 12 and is pending; 0x0001 against 0x0002 shares nothing.
  const Case cases[] = {
      {0x0001, 0x0001, 1, true},  {0x0001, 0x0001, 0, false}, {0x0001, 0x0002, 1, false},
      {0x0000, 0x3FFF, 1, false}, {0x1000, 0x1001, 1, true},  {0x0001, 0x0001, 2, false},  // IME bit 0 only
      {0x0001, 0x0001, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "IE 0x" << c.ie << " IF 0x" << c.iflags << " IME "
                                    << c.ime);
    GbaIo io;
    io.io_write16(kIe, c.ie);
    io.io_write16(kIme, c.ime);
    io.io_raise_irq(c.iflags);
    EXPECT_EQ(io.io_irq_pending(), c.pending);
  }
  // The second raise must add to the first flag, not replace it.
  GbaIo io;
  io.io_raise_irq(kIrqVBlank);
  io.io_raise_irq(kIrqTimer0);
  EXPECT_EQ(io.reg16(kIf), kIrqVBlank | kIrqTimer0);
}

TEST(GbaIo, KeyinputIsTheAndOfBothMasks) {
  GbaIo io;
  // With active-low masks, AND merges the held keys of both sources: 0x3FE & 0x3FD = 0x3FC, so A
  // and B both read as held.
  io.io_set_key_state(0x3FE);    // A held on the keyboard
  io.io_set_key_overlay(0x3FD);  // B held on the touch pad
  EXPECT_EQ(io.io_read16(0x130), 0x3FC);
  EXPECT_EQ(io.key_state, 0x3FE);
  EXPECT_EQ(io.key_overlay, 0x3FD);

  io.io_set_key_state(0xFFFF);  // bits above the ten keys are cut
  EXPECT_EQ(io.key_state, 0x3FF);
  // Only the key state was released; the overlay still holds B.
  EXPECT_EQ(io.io_read16(0x130), 0x3FD);

  // The game cannot write KEYINPUT.
  io.io_write16(0x130, 0x0000);
  io.io_write8(0x130, 0x00);
  io.io_write8(0x131, 0x00);
  EXPECT_EQ(io.io_read16(0x130), 0x3FD);
}

TEST(GbaIo, KeypadInterruptConditions) {
  struct Case {
    const char* what;
    uint16_t keycnt;
    uint16_t key_state;
    uint16_t key_overlay;
    bool irq;
  };
  const uint16_t none = 0x3FF;
  // In KEYCNT bits 0-9 select keys, bit 14 enables the interrupt and bit 15 asks for all selected
  // keys instead of any one. 0xC003 therefore wants A and B together. With no key selected, "all
  // of them held" would be true of nothing, so 0xC000 must be kept from firing.
  const Case cases[] = {
      {"OR, A pressed", 0x4003, uint16_t(none & ~kKeyA), none, true},
      {"OR, nothing pressed", 0x4003, none, none, false},
      {"OR, unselected key pressed", 0x4003, uint16_t(none & ~(1u << 3)), none, false},
      {"AND, only A", 0xC003, uint16_t(none & ~kKeyA), none, false},
      {"AND, A and B", 0xC003, uint16_t(none & ~(kKeyA | kKeyB)), none, true},
      {"AND, A on keys, B on overlay", 0xC003, uint16_t(none & ~kKeyA), uint16_t(none & ~kKeyB), true},
      {"interrupt disabled", 0x0003, uint16_t(none & ~kKeyA), none, false},
      {"no key selected", 0xC000, uint16_t(none & ~kKeyA), none, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Keys first, then the KEYCNT write checks.
    GbaIo io;
    io.io_set_key_state(c.key_state);
    io.io_set_key_overlay(c.key_overlay);
    // KEYCNT is still 0, so the key changes alone raise nothing, and a flag seen below comes from
    // the KEYCNT write.
    ASSERT_EQ(io.reg16(kIf), 0);
    io.io_write16(0x132, c.keycnt);
    EXPECT_EQ(io.reg16(0x132), c.keycnt);
    EXPECT_EQ((io.reg16(kIf) & kIrqKeypad) != 0, c.irq);

    // KEYCNT first, then the key change checks.
    GbaIo later;
    later.io_write16(0x132, c.keycnt);
    // In the case split over both sources, this call leaves only B held; the AND condition is
    // first met when the next call adds A.
    later.io_set_key_overlay(c.key_overlay);
    later.io_set_key_state(c.key_state);
    EXPECT_EQ((later.reg16(kIf) & kIrqKeypad) != 0, c.irq);
  }
  // Byte writes to KEYCNT only store.
  GbaIo io;
  // A is already held and the two bytes make 0x4003, which does raise the interrupt when written
  // as one halfword.
  io.io_set_key_state(none & ~kKeyA);
  io.io_write8(0x132, 0x03);
  io.io_write8(0x133, 0x40);
  EXPECT_EQ(io.reg16(0x132), 0x4003);
  EXPECT_EQ(io.reg16(kIf), 0);
}

TEST(GbaIo, HaltAndPostflgBytes) {
  // Both values of the byte set the same halt request; bit 7 makes no difference to it.
  for (uint8_t value : {uint8_t{0x00}, uint8_t{0x80}}) {
    SCOPED_TRACE(int(value));
    GbaIo io;
    io.io_write8(0x301, value);
    EXPECT_TRUE(io.halt_requested);
    EXPECT_EQ(io.regs[0x301], value);
  }
  GbaIo io;
  io.io_write16(0x300, 0x0001);  // only the byte write halts
  EXPECT_FALSE(io.halt_requested);

  GbaIo post;
  post.io_write8(0x300, 0xFF);
  EXPECT_EQ(post.regs[0x300], 1);
  // Set directly to get past the write mask: the read must cut the value to bit 0 by itself, so
  // 0xFE reads as 0.
  post.regs[0x300] = 0xFE;
  EXPECT_EQ(post.io_read8(0x300), 0);
}

TEST(GbaIo, OutOfRangeAccessesAreUnhandled) {
  GbaIo io;
  io.regs[0x3FE] = 0x34;
  io.regs[0x3FF] = 0x12;
  EXPECT_EQ(io.io_read16(0x3FE), 0x1234);
  EXPECT_EQ(io.io_read8(0x3FF), 0x12);
  // The last word that fits: bytes 0x3FC and 0x3FD are zero, and 0x34 and 0x12 form the upper
  // half.
  EXPECT_EQ(io.io_read32(0x3FC), 0x12340000u);
  EXPECT_EQ(io.io_unhandled, 0u);

  struct Case {
    const char* what;
    void (*access)(GbaIo&);
  };
  // An access is refused as a whole if its last byte lies at 0x400 or beyond, even when it starts
  // inside the block. It then reads as 0 and adds exactly one to the counter.
  const Case cases[] = {
      {"16-bit read of 0x3FF", [](GbaIo& i) { EXPECT_EQ(i.io_read16(0x3FF), 0); }},
      {"8-bit read of 0x400", [](GbaIo& i) { EXPECT_EQ(i.io_read8(0x400), 0); }},
      {"32-bit read of 0x3FD", [](GbaIo& i) { EXPECT_EQ(i.io_read32(0x3FD), 0u); }},
      {"32-bit read far out", [](GbaIo& i) { EXPECT_EQ(i.io_read32(0x800), 0u); }},
      {"8-bit write of 0x400", [](GbaIo& i) { i.io_write8(0x400, 1); }},
      {"16-bit write of 0x3FF", [](GbaIo& i) { i.io_write16(0x3FF, 0xFFFF); }},
      {"32-bit write of 0x3FE", [](GbaIo& i) { i.io_write32(0x3FE, 0xFFFFFFFF); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint64_t before = io.io_unhandled;
    c.access(io);
    EXPECT_EQ(io.io_unhandled, before + 1);
  }
  // Two of the refused writes began inside the block; had they stored the part that fits, this
  // byte would now be 0xFF.
  EXPECT_EQ(io.regs[0x3FF], 0x12);

  // 0x410 is swallowed without a report.
  io.io_write8(0x410, 0xFF);
  // One for each of the seven cases above; the write to 0x410 added nothing.
  EXPECT_EQ(io.io_unhandled, 7u);
}

TEST(GbaIo, DisplayStatusAndLineCounterComeFromThePpu) {
  GbaIo io;
  // Without a PPU: a halfword VCOUNT read gives 0, a byte read the stored byte; DISPSTAT is stored bits.
  io.regs[0x006] = 0x42;
  // The two widths take different paths: the halfword read asks for the PPU's line, while the byte
  // read falls back to the stored 0x42.
  EXPECT_EQ(io.io_read16(0x006), 0);
  EXPECT_EQ(io.io_read8(0x006), 0x42);
  io.regs[0x004] = 0x07;
  EXPECT_EQ(io.io_read16(0x004), 0x0007);

  GbaPpu ppu;
  io.ppu = &ppu;
  io.regs[0x004] = 0;
  io.io_write16(0x004, 0x50FF);  // LYC 0x50; the status bits cannot be written
  EXPECT_EQ(io.io_dispstat(), 0x50F8);
  io.io_write16(0x006, 0x1234);  // VCOUNT is read-only
  EXPECT_EQ(io.reg16(0x006), 0x0042);

  struct Case {
    uint32_t line, dot;
    uint16_t dispstat;
  };
  const Case cases[] = {
      {0, 0, 0x50F8},   {0, 251, 0x50F8},   {0, 252, 0x50FA},   {159, 307, 0x50FA},
      {160, 0, 0x50F9}, {227, 300, 0x50FB}, {0x50, 10, 0x50FC}, {0x50, 260, 0x50FE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "line " << c.line << " dot " << c.dot);
    // Both line fields get the same number, so the checks hold whichever of them a read uses.
    ppu.line = c.line;
    ppu.line_copy = static_cast<uint16_t>(c.line);
    ppu.dot = c.dot;
    EXPECT_EQ(io.io_read16(0x004), c.dispstat);
    EXPECT_EQ(io.io_read8(0x004), c.dispstat & 0xFF);
    EXPECT_EQ(io.io_read16(0x006), c.line);
    EXPECT_EQ(io.io_read8(0x006), c.line & 0xFF);
    EXPECT_EQ(io.io_read32(0x004), c.dispstat | (c.line << 16));
  }
  // The stored value keeps the status bits it had; only reads are live.
  EXPECT_EQ(io.io_dispstat(), 0x50F8);
}

TEST(GbaIo, SoundControlHighDropsFifoResetBits) {
  struct Case {
    const char* what;
    uint32_t offset;
    uint8_t width;
    uint32_t value;
    uint16_t soundcnt_l;
    uint16_t soundcnt_h;
  };
  // Halfword and word writes drop bits 11 and 15 of SOUNDCNT_H, so 0xFFFF is stored as 0x77FF. A
  // byte write has no such mask and 0x88 stays in the high byte.
  const Case cases[] = {
      {"16-bit", 0x082, 2, 0xFFFF, 0x0000, 0x77FF},
      {"32-bit at SOUNDCNT_L", 0x080, 4, 0xFFFFFFFF, 0xFFFF, 0x77FF},
      {"32-bit keeps other bits", 0x080, 4, 0x770F1234, 0x1234, 0x770F},
      {"8-bit stores the byte", 0x083, 1, 0x88, 0x0000, 0x8800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GbaIo io;
    if (c.width == 1) io.io_write8(c.offset, static_cast<uint8_t>(c.value));
    if (c.width == 2) io.io_write16(c.offset, static_cast<uint16_t>(c.value));
    if (c.width == 4) io.io_write32(c.offset, c.value);
    EXPECT_EQ(io.reg16(0x080), c.soundcnt_l);
    EXPECT_EQ(io.reg16(0x082), c.soundcnt_h);
  }
  // Other sound registers keep all their bits.
  GbaIo io;
  io.io_write32(0x088, 0xFFFFC3FE);
  EXPECT_EQ(io.reg16(0x088), 0xC3FE);
  EXPECT_EQ(io.reg16(0x08A), 0xFFFF);
}

TEST(GbaIo, TimerRegisterWrites) {
  GbaIo io;
  io.io_write16(0x100, 0x1234);
  EXPECT_EQ(io.timer_reload[0], 0x1234);
  EXPECT_EQ(io.io_read16(0x100), 0);  // the counter, not the reload
  // Only the halfword read returns the counter; the byte read returns the stored low byte of the
  // reload.
  EXPECT_EQ(io.io_read8(0x100), 0x34);

  // A byte write of the enable bit only stores the byte.
  io.io_write8(0x102, 0x80);
  EXPECT_EQ(io.timer_control[0], 0);
  EXPECT_EQ(io.timer_counter[0], 0);
  EXPECT_EQ(io.regs[0x102], 0x80);

  // Removes the enable bit left by the byte write, so the next write is a change from 0 to 1 and
  // starts the timer. The odd prescale count of 17 shows that a start also clears it.
  io.regs[0x102] = 0;
  io.timer_prescale[0] = 17;
  io.io_write16(0x102, 0x0080);
  EXPECT_EQ(io.timer_control[0], 0x0080);
  EXPECT_EQ(io.timer_counter[0], 0x1234);
  EXPECT_EQ(io.timer_prescale[0], 0u);
  EXPECT_EQ(io.io_read16(0x100), 0x1234);

  // Rewriting the control of a running timer keeps its counter.
  io.timer_counter[0] = 0x2000;
  io.timer_prescale[0] = 5;
  // A new reload value must not reach a running counter, and neither may the new divisor setting
  // in 0x00C1 disturb the counter or the prescale count.
  io.io_write16(0x100, 0x4444);
  io.io_write16(0x102, 0x00C1);
  EXPECT_EQ(io.timer_counter[0], 0x2000);
  EXPECT_EQ(io.timer_prescale[0], 5u);
  EXPECT_EQ(io.timer_control[0], 0x00C1);

  // A 32-bit write stores the reload before the start reads it.
  io.io_write32(0x10C, 0x0080FFF0);
  EXPECT_EQ(io.timer_reload[3], 0xFFF0);
  EXPECT_EQ(io.timer_counter[3], 0xFFF0);
  EXPECT_EQ(io.io_read32(0x10C), 0x0080FFF0u);
  // Timer 3 at 0xFFF0 with divisor 1 overflows before timer 0.
  EXPECT_EQ(io.io_timer_cycles_to_event(), 16u);
}

TEST(GbaIo, AffineReferenceWritesMarkThePpu) {
  struct Case {
    const char* what;
    uint32_t offset;
    uint8_t width;
    bool bg2_x, bg2_y, bg3_x, bg3_y;
  };
  const Case cases[] = {
      {"BG2X low half", 0x028, 2, true, false, false, false},
      {"BG2X high half", 0x02A, 2, true, false, false, false},
      {"BG2Y low half", 0x02C, 2, false, true, false, false},
      {"BG2Y high half", 0x02E, 2, false, true, false, false},
      {"BG2X word", 0x028, 4, true, false, false, false},
      {"BG2X top byte", 0x02B, 1, true, false, false, false},
      {"BG2Y top byte", 0x02F, 1, false, true, false, false},
      {"BG3X", 0x038, 2, false, false, true, false},
      {"BG3Y byte", 0x03D, 1, false, false, false, true},
      {"BG3Y word", 0x03C, 4, false, false, false, true},
      {"BG2PD is not a reference", 0x026, 2, false, false, false, false},
      {"BG3PA is not a reference", 0x030, 2, false, false, false, false},
      {"WIN0H and WIN1H", 0x040, 4, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh PPU for each case keeps a mark set by one write from satisfying the next.
    GbaPpu ppu;
    GbaIo io;
    io.ppu = &ppu;
    if (c.width == 1) io.io_write8(c.offset, 0x01);
    if (c.width == 2) io.io_write16(c.offset, 0x0101);
    if (c.width == 4) io.io_write32(c.offset, 0x01010101);
    EXPECT_EQ(ppu.bg2_x_reload, c.bg2_x);
    EXPECT_EQ(ppu.bg2_y_reload, c.bg2_y);
    EXPECT_EQ(ppu.bg3_x_reload, c.bg3_x);
    EXPECT_EQ(ppu.bg3_y_reload, c.bg3_y);
    // The value repeats 0x01 in its bytes, so this check works for all three widths.
    EXPECT_EQ(io.regs[c.offset], 0x01);
  }
  // Without a PPU the bytes are simply stored.
  GbaIo io;
  io.io_write32(0x028, 0x0FFFFFFF);
  EXPECT_EQ(io.reg16(0x02A), 0x0FFF);
}

// Every halfword of the display registers, over bytes of 0x07: most store what is written and nothing else;
// DISPSTAT keeps its status bits, VCOUNT keeps its value, and each half of a reference point marks the PPU's
// reload of that point.
TEST(GbaIo, HalfwordWritesToEveryDisplayRegister) {
  struct Special {
    uint32_t offset;
    uint16_t stored;
    // Pointer to the one flag that the write must set; null if it must set none.
    bool GbaPpu::*reload;
  };
  // Where the written 0xFFF0 meets old bytes of 0x07, DISPSTAT keeps its three low bits and
  // becomes 0xFFF7, and VCOUNT stays 0x0707. The reference points store the value unchanged.
  const Special specials[] = {
      {0x004, 0xFFF7, nullptr},
      {0x006, 0x0707, nullptr},
      {0x028, 0xFFF0, &GbaPpu::bg2_x_reload},
      {0x02A, 0xFFF0, &GbaPpu::bg2_x_reload},
      {0x02C, 0xFFF0, &GbaPpu::bg2_y_reload},
      {0x02E, 0xFFF0, &GbaPpu::bg2_y_reload},
      {0x038, 0xFFF0, &GbaPpu::bg3_x_reload},
      {0x03A, 0xFFF0, &GbaPpu::bg3_x_reload},
      {0x03C, 0xFFF0, &GbaPpu::bg3_y_reload},
      {0x03E, 0xFFF0, &GbaPpu::bg3_y_reload},
  };
  bool GbaPpu::*const reloads[] = {&GbaPpu::bg2_x_reload, &GbaPpu::bg2_y_reload, &GbaPpu::bg3_x_reload,
                                   &GbaPpu::bg3_y_reload};
  for (uint32_t offset = 0; offset < 0x060; offset += 2) {
    SCOPED_TRACE(testing::Message() << std::hex << "0x" << offset);
    GbaPpu ppu;
    GbaIo io;
    io.ppu = &ppu;
    std::memset(io.regs, 0x07, 0x060);
    uint8_t before[sizeof io.regs];
    std::memcpy(before, io.regs, sizeof before);
    io.io_write16(offset, 0xFFF0);
    const Special* special = nullptr;
    for (const Special& s : specials)
      if (s.offset == offset) special = &s;
    EXPECT_EQ(io.reg16(offset), special ? special->stored : 0xFFF0);
    // Checks all four flags, so a write that marks the wrong point fails as well as one that marks
    // none.
    for (bool GbaPpu::*reload : reloads) EXPECT_EQ(ppu.*reload, special && special->reload == reload);
    // Compares the whole register block, so a stray store outside the display registers is caught
    // too.
    for (uint32_t at = 0; at < sizeof before; ++at) {
      if (at != offset && at != offset + 1) {
        EXPECT_EQ(io.regs[at], before[at]) << "byte 0x" << at;
      }
    }
  }
}

TEST(GbaIo, DmaControlWritesAreStored) {
  GbaIo io;
  io.io_write32(0x0B0, 0x02000000);
  io.io_write32(0x0B4, 0x03000000);
  // The upper half, 0x8400, has the enable bit set, but no DMA bus is attached, so no transfer
  // runs and the bit is still there when read back.
  io.io_write32(0x0B8, 0x84000010);
  EXPECT_EQ(io.io_read32(0x0B8), 0x84000010u);
  io.io_write16(0x0DE, 0xB640);
  EXPECT_EQ(io.io_read16(0x0DE), 0xB640);
}

// The verbose switch and the set of reported accesses are process-wide, so these checks run in a fresh
// process: the child sets the environment before the first report and exits 0 when the output matched.
void expect_in_fresh_process(void (*body)()) {
  // In this style the child starts the test program anew instead of continuing from a fork, so it
  // does not inherit accesses that were already reported.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A failed check inside the child does not fail the test in the parent, which sees only the exit
  // status; HasFailure carries the result over as 1.
  EXPECT_EXIT(
      {
        body();
        std::exit(testing::Test::HasFailure() ? 1 : 0);
      },
      testing::ExitedWithCode(0), "");
}

// Takes the program counter and cycle count from the runtime at the time of the call, so they must
// be the same as when the access was made. A halfword read of 0x3FF gives "R2 @ 0x040003ff = 0x0".
std::string expected_line(const char* dir, unsigned width, uint32_t offset, uint32_t value) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "[gba:io] unhandled %s%u @ 0x%08x = 0x%x pc=0x%08x cycles=%llu\n", dir,
                width, 0x04000000u + offset, value, runtime_pc(),
                static_cast<unsigned long long>(g_runtime_cycles));
  return buf;
}

TEST(GbaIoWarnings, EachDistinctAccessPrintsOnce) {
  expect_in_fresh_process([] {
    setenv("TESSARINE_VERBOSE_IO_WARNINGS", "1", 1);
    g_cpu.R[15] = 0x08000124;
    // Larger than 32 bits, so a cycle count cut to 32 bits would print differently.
    g_runtime_cycles = 123456789012ull;
    GbaIo io;
    testing::internal::CaptureStderr();
    io.io_read16(0x3FF);
    io.io_read16(0x3FF);           // same triple
    io.io_write16(0x3FF, 0xBEEF);  // write is another triple
    io.io_read32(0x3FF);           // so is another width
    io.io_write8(0x500, 0x7F);
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, expected_line("R", 2, 0x3FF, 0) + expected_line("W", 2, 0x3FF, 0xBEEF) +
                       expected_line("R", 4, 0x3FF, 0) + expected_line("W", 1, 0x500, 0x7F));
    // The repeated read prints no second line but is still counted.
    EXPECT_EQ(io.io_unhandled, 5u);
  });
}

TEST(GbaIoWarnings, SuppressedAfterSixtyFourDistinctAccesses) {
  expect_in_fresh_process([] {
    setenv("TESSARINE_VERBOSE_IO_WARNINGS", "yes", 1);
    GbaIo io;
    testing::internal::CaptureStderr();
    // The range includes 0x410, which is quiet only for byte writes; reading it is reported like
    // its neighbours.
    for (uint32_t i = 0; i < 70; ++i) io.io_read8(0x400 + i);
    io.io_read8(0x400);  // an old triple stays quiet too
    const std::string out = testing::internal::GetCapturedStderr();
    std::string expected;
    // The first 64 offsets, up to 0x43F, get a line each. The closing notice comes once, and the
    // other six print nothing.
    for (uint32_t i = 0; i < 64; ++i) expected += expected_line("R", 1, 0x400 + i, 0);
    expected +=
        "[gba:io] further unhandled-I/O warnings suppressed; the aggregate io_unhandled counter remains "
        "available\n";
    EXPECT_EQ(out, expected);
    // 70 distinct reads and the repeated one: the counter goes on after printing has stopped.
    EXPECT_EQ(io.io_unhandled, 71u);
  });
}

TEST(GbaIoWarnings, SwitchOffOrZeroPrintsNothing) {
  // A leading 0 is enough to keep the warnings off, whatever follows it.
  for (const char* value : {static_cast<const char*>(nullptr), "", "0", "0yes"}) {
    // The lambda is passed as a plain function pointer and cannot capture, so the value reaches it
    // through a static. The child runs this loop again up to its own case, which sets the static
    // there as well.
    static const char* current;
    current = value;
    SCOPED_TRACE(value ? value : "(unset)");
    expect_in_fresh_process([] {
      // The child inherits the environment, so the unset case has to remove the variable
      // explicitly.
      if (current)
        setenv("TESSARINE_VERBOSE_IO_WARNINGS", current, 1);
      else
        unsetenv("TESSARINE_VERBOSE_IO_WARNINGS");
      GbaIo io;
      testing::internal::CaptureStderr();
      io.io_read16(0x3FF);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
      EXPECT_EQ(io.io_unhandled, 1u);
    });
  }
}

}  // namespace
}  // namespace gba
