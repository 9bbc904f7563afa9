// Our test BIOS against the BIOS call emulation: the same SWI with the same inputs, once through the
// emulation and once through the test BIOS stepped on the interpreter, must leave the same registers and
// memory. Also the BIOS's reset and its IRQ dispatcher.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gba/bios.h"
#include "gba/bios_hle.h"
#include "gba/bus.h"
#include "gba/ppu.h"
#include "heal/bridge.h"
#include "runtime/clock.h"
#include "runtime/cpu_state.h"
#include "runtime/dispatch.h"
#include "runtime/yield.h"

namespace {

// The address lies below kCallerMemoryEnd, so the instruction itself is in the IWRAM range that
// the two runs compare.
constexpr uint32_t kCode = 0x03000100;  // the calling SWI instruction
// This is an offset into IWRAM, not an address. The stack pointers set in caller_state
// (0x03007F00, 0x03007FA0, 0x03007FE0) all lie above it, so bytes that only one of the two modes
// pushes do not count as a difference.
constexpr uint32_t kCallerMemoryEnd = 0x7000;  // IWRAM above this holds the stacks
constexpr uint32_t kE = 0x02000000;            // inputs
constexpr uint32_t kOut = 0x02010000;          // outputs
constexpr uint32_t kVram = 0x06000000;

const std::string kBiosPath = std::string(GUEST_IMAGE_DIR) + "/test_bios.bin";

using Setup = std::function<void(gba::GbaBus&)>;

void put8(gba::GbaBus& bus, uint32_t a, std::initializer_list<uint8_t> v) {
  for (uint8_t b : v) bus.write8(a++, b);
}
void put16(gba::GbaBus& bus, uint32_t a, std::initializer_list<uint16_t> v) {
  for (uint16_t h : v) {
    bus.write16(a, h);
    a += 2;
  }
}
void put32(gba::GbaBus& bus, uint32_t a, std::initializer_list<uint32_t> v) {
  for (uint32_t w : v) {
    bus.write32(a, w);
    a += 4;
  }
}

// The machine of one run, attached to the runtime, with our BIOS mapped.
struct Machine {
  // The runtime, CPU and counters used here are globals, so only one Machine may exist at a time.
  // Every run builds a new one, which gives both modes the same starting memory. The PPU is linked
  // into the bus before the bus is attached to the runtime.
  explicit Machine(gba::GbaBios* bios) : bus(std::make_unique<gba::GbaBus>()), ppu(std::make_unique<gba::GbaPpu>()) {
    bus->io.ppu = ppu.get();
    bus->bios = bios;
    attach_runtime(bus.get());
    attach_ppu(ppu.get());
    runtime_call_stack_init(nullptr);
    g_runtime_irq_depth = 0;
    g_runtime_break_pc = 0;
    g_runtime_pending_cycles = 0;
    g_runtime_event_countdown = 0;
    // vblank_starts is not reset between machines, so the yield check takes its current value as
    // the baseline.
    g_last_yield_vblank = vblank_starts;
    g_force_interp = 1;
  }
  ~Machine() {
    // The globals are put back before the members are destroyed, so the next test does not inherit
    // the forced interpreter, the BIOS mode or pointers to this bus and PPU.
    g_force_interp = 0;
    set_bios_mode(kBiosModeTranslated);
    runtime_call_stack_reset();
    attach_runtime(nullptr);
    attach_ppu(nullptr);
  }

  // Steps until the CPU is back at `pc` in System mode; a halted CPU gets guest time to wake from.
  bool run_until(uint32_t pc, uint64_t budget) {
    // The budget counts steps, not cycles, and running out returns false. The check comes after
    // the step, so starting with R15 already at `pc` does not end the loop. The mode test rejects
    // a stop at the address while the CPU is still in an exception mode.
    for (uint64_t i = 0; i < budget; ++i) {
      if (force_interp_step() != 0 && bus->io.halt_requested) runtime_tick(64);
      if (g_cpu.R[15] == pc && (g_cpu.cpsr & CPSR_MODE_MASK) == MODE_SYSTEM) return true;
    }
    return false;
  }

  std::unique_ptr<gba::GbaBus> bus;
  std::unique_ptr<gba::GbaPpu> ppu;
};

// One call to compare: `r` is loaded into R0 to R3, and `setup` fills the input memory of each new
// machine; it may be empty.
struct SwiCase {
  std::string name;
  uint8_t number;
  uint32_t r[4];
  Setup setup;
};

// Everything compared after a call, copied out because the Machine and its memory are gone when
// run returns.
struct Outcome {
  bool returned = false;
  bool took_vector = false;  // Supervisor entry happened: SPSR_svc holds the caller's CPSR
  uint32_t regs[16] = {};
  uint32_t cpsr = 0;
  std::vector<uint8_t> ewram, iwram, vram, palette, oam;
  uint16_t soundbias = 0;
};

class BiosGuestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bios = std::make_unique<gba::GbaBios>();
    std::string error;
    ASSERT_TRUE(gba::load_bios(*bios, kBiosPath, "", &error)) << error;
  }

  // Every general register gets its own value, for example R12 = 0x0C000000 + 0x111 * 12 =
  // 0x0C000CCC, so a register that a call clobbers or swaps shows up. The clearing also zeroes the
  // SPSRs, which the took_vector check in run depends on.
  static void caller_state(bool thumb, const uint32_t r[4]) {
    std::memset(&g_cpu, 0, sizeof(g_cpu));
    for (uint32_t i = 0; i < 13; ++i) g_cpu.R[i] = 0x0C000000u + 0x111u * i;
    for (uint32_t i = 0; i < 4; ++i) g_cpu.R[i] = r[i];
    g_cpu.R[13] = 0x03007F00;
    g_cpu.R[14] = 0x08000123;
    // Index 2 is the IRQ bank and index 3 the Supervisor bank. The BIOS needs both stacks as soon
    // as an exception is taken.
    g_cpu.r13_bank[2] = 0x03007FA0;
    g_cpu.r13_bank[3] = 0x03007FE0;
    // C and Z start set so that a call that disturbs the caller's flags changes the compared CPSR.
    // The value is also nonzero, which tells a saved SPSR from the cleared one.
    g_cpu.cpsr = MODE_SYSTEM | CPSR_C | CPSR_Z | (thumb ? CPSR_T : 0);
    g_cpu.R[15] = kCode;
  }

  Outcome run(const SwiCase& c, bool thumb, bool emulated) {
    Machine m(bios.get());
    // The bias level starts at 0x100, between the two ends that SoundBias moves to, so both the up
    // and the down case have to change it. The nonzero top bits show whether the two modes treat
    // the rest of the register alike.
    m.bus->write16(0x04000088, 0x4100);
    // Calling an empty std::function throws, and several cases have no setup.
    if (c.setup) c.setup(*m.bus);
    if (thumb) {
      m.bus->write16(kCode, static_cast<uint16_t>(0xDF00 | c.number));
    } else {
      // ARM state has the call number in bits 16 to 23, so Div (6) becomes 0xEF061234, against
      // 0xDF06 in Thumb. The low 16 bits are filler that must not affect which call is made.
      m.bus->write32(kCode, 0xEF000000u | (uint32_t{c.number} << 16) | 0x1234);
    }
    caller_state(thumb, c.r);
    set_bios_mode(emulated ? kBiosModeHle : kBiosModeTranslated);
    Outcome o;
    // The call has to come back to the instruction after the SWI, which is 2 bytes on in Thumb and
    // 4 in ARM.
    o.returned = m.run_until(kCode + (thumb ? 2 : 4), 20000000);
    o.took_vector = g_cpu.spsr[3] == (MODE_SYSTEM | CPSR_C | CPSR_Z | (thumb ? CPSR_T : 0));
    std::memcpy(o.regs, g_cpu.R, sizeof(o.regs));
    o.cpsr = g_cpu.cpsr;
    o.ewram.assign(m.bus->ewram, m.bus->ewram + gba::kEwramSize);
    o.iwram.assign(m.bus->iwram, m.bus->iwram + kCallerMemoryEnd);
    o.vram.assign(m.bus->vram, m.bus->vram + gba::kVramSize);
    o.palette.assign(m.bus->palette, m.bus->palette + gba::kPaletteSize);
    o.oam.assign(m.bus->oam, m.bus->oam + gba::kOamSize);
    o.soundbias = m.bus->read16(0x04000088);
    return o;
  }

  // Stops at the first difference, so a wrong block of output gives one message instead of
  // thousands. `a` must be the emulation's memory and `b` the test BIOS's, as the message names
  // them in that order.
  static void expect_same_memory(const char* what, const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i] != b[i]) {
        ADD_FAILURE() << what << " differs first at offset 0x" << std::hex << i << ": emulation 0x" << int(a[i])
                      << ", test BIOS 0x" << int(b[i]);
        return;
      }
    }
  }

  std::unique_ptr<gba::GbaBios> bios;
};

std::vector<SwiCase> swi_cases() {
  std::vector<SwiCase> cases;
  // Registers not listed stay 0. `regs` may hold at most four values, the size of SwiCase::r.
  auto add = [&](std::string name, uint8_t number, std::initializer_list<uint32_t> regs, Setup setup = {}) {
    SwiCase c{std::move(name), number, {0, 0, 0, 0}, std::move(setup)};
    uint32_t i = 0;
    for (uint32_t v : regs) c.r[i++] = v;
    cases.push_back(std::move(c));
  };

  // Division, both argument orders.
  const int32_t divisions[][2] = {{7, 0},     {-7, 0},   {0, 0},         {INT32_MIN, -1}, {-7, 2},
                                  {7, -2},    {100, 7},  {12345678, -321}, {INT32_MIN, 3}, {-1, INT32_MIN}};
  for (const auto& d : divisions) {
    const std::string args = std::to_string(d[0]) + "/" + std::to_string(d[1]);
    add("Div " + args, 6, {uint32_t(d[0]), uint32_t(d[1]), 0x2222, 0x3333});
    // DivArm takes the denominator in R0 and the numerator in R1, so the pair is swapped while the
    // name keeps numerator/denominator. Division by zero and INT32_MIN / -1 must also return,
    // since the test asserts it.
    add("DivArm " + args, 7, {uint32_t(d[1]), uint32_t(d[0]), 0x2222, 0x3333});
  }
  // The argument is unsigned: 0x80000000 and 0xFFFFFFFF are large inputs here, not negative ones.
  for (uint32_t x : {0u, 1u, 2u, 3u, 4u, 1000000u, 0x12345678u, 0xFFFFFFFFu, 0x80000000u}) {
    add("Sqrt " + std::to_string(x), 8, {x, 0x1111, 0x2222, 0x3333});
  }
  // The tangent is fixed point with 14 fraction bits, so 0x4000 is 1.0. The last two values lie
  // outside -1.0 to 1.0, where the result is no real arctangent but must still match.
  for (int32_t t : {0, 0x4000, -0x2000, 0x1234, 0x7FFF, -0x10000, 0x12345678}) {
    add("ArcTan " + std::to_string(t), 9, {uint32_t(t), 0x1111, 0x2222});
  }
  const int32_t points[][2] = {{0, 0},    {-5, 0},     {0, -5},     {0, 5},      {100, 30},  {30, 100},
                               {-30, 100}, {-100, 30}, {-100, -30}, {-30, -100}, {30, -100}, {100, -30},
                               {7, 7},     {-7, 7},    {0x7FFFFFFF, 1}, {INT32_MIN, -1}, {-1, INT32_MIN}};
  // The points cover the origin, three of the axes, both sides of the diagonal in each quadrant,
  // and extremes that can overflow when scaled or negated.
  for (const auto& p : points) {
    add("ArcTan2 " + std::to_string(p[0]) + "," + std::to_string(p[1]), 10, {uint32_t(p[0]), uint32_t(p[1]), 0x2222});
  }

  // Successive words differ (0x01020304, then 0x050A0F14), so a copy from a wrong offset or of a
  // wrong width is visible.
  auto pattern = [](gba::GbaBus& bus) {
    for (uint32_t i = 0; i < 0x100; i += 4) bus.write32(kE + i, 0x01020304u * (i + 1));
  };
  // R2 holds the unit count in its low bits, with bit 24 selecting fill and bit 26 selecting
  // 32-bit units.
  add("CpuSet 16-bit copy", 11, {kE, kOut, 7}, pattern);
  add("CpuSet 32-bit copy", 11, {kE, kOut, (1u << 26) | 9}, pattern);
  add("CpuSet 16-bit fill", 11, {kE + 6, kOut, (1u << 24) | 3}, pattern);
  add("CpuSet 32-bit fill", 11, {kE + 8, kVram, (1u << 26) | (1u << 24) | 5}, pattern);
  // The destination is one halfword past the source, so an ascending copy reads back what it has
  // just written and spreads the first halfword, 0x0304, over all six. A copy that buffers its
  // input would differ.
  add("CpuSet overlapping", 11, {kE, kE + 2, 6}, pattern);
  add("CpuSet count 0", 11, {kE, kOut, 1u << 26}, pattern);
  // CpuFastSet works in blocks of eight words, so 5 is rounded up to 8 and the 9 of the next case
  // to 16.
  add("CpuFastSet copy of 5", 12, {kE, kOut, 5}, pattern);
  add("CpuFastSet fill of 9", 12, {kE + 4, kVram + 0x100, (1u << 24) | 9}, pattern);
  add("GetBiosChecksum", 13, {1, 2, 3, 4});

  // A source entry is two words and five halfwords, 18 bytes, padded to 20. Odd entries have a
  // negative X scale: for e = 1 it is 0x100 + 0x35 - 0x300, stored as 0xFE35.
  auto bg_entries = [](gba::GbaBus& bus) {
    for (uint32_t e = 0; e < 8; ++e) {
      const uint32_t at = kE + 20 * e;
      put32(bus, at, {0x8000u + 0x1357u * e, static_cast<uint32_t>(-0x2000 + 0x0999 * int32_t(e))});
      put16(bus, at + 8,
            {static_cast<uint16_t>(120 - 17 * e), static_cast<uint16_t>(80 - 23 * e),
             static_cast<uint16_t>(0x100 + 0x35 * e - (e & 1) * 0x300), static_cast<uint16_t>(0x80 + 0x61 * e),
             static_cast<uint16_t>(0x2345 * e)});
    }
  };
  add("BgAffineSet 8 entries", 14, {kE, kOut, 8}, bg_entries);
  add("BgAffineSet negative count", 14, {kE, kOut, 0x80000002}, bg_entries);
  auto obj_entries = [](gba::GbaBus& bus) {
    for (uint32_t e = 0; e < 8; ++e) {
      put16(bus, kE + 8 * e,
            {static_cast<uint16_t>(0x100 - 0x47 * e), static_cast<uint16_t>(0x40 + 0x33 * e),
             static_cast<uint16_t>(0x1F00 * e + 0x80)});
    }
  };
  add("ObjAffineSet stride 2", 15, {kE, kOut, 8, 2}, obj_entries);
  // Stride 8 starting at offset 6 puts the parameters in the slots OAM keeps between its sprite
  // attributes, while stride 2 packs them together.
  add("ObjAffineSet stride 8 into OAM", 15, {kE, 0x07000006, 4, 8}, obj_entries);

  // The returned setup captures by value because it runs long after these parameters are gone. The
  // parameter block at kE + 0x100 is the source length in bytes, the two unit widths, and the
  // offset word.
  auto unpack = [](uint16_t length, uint8_t src_width, uint8_t dst_width, uint32_t offset) {
    return [=](gba::GbaBus& bus) {
      for (uint32_t i = 0; i < 16; ++i) bus.write8(kE + i, static_cast<uint8_t>(0xA5 ^ (i * 29)));
      put16(bus, kE + 0x100, {length});
      put8(bus, kE + 0x102, {src_width, dst_width});
      put32(bus, kE + 0x104, {offset});
    };
  };
  add("BitUnPack 1 to 4", 16, {kE, kOut, kE + 0x100}, unpack(4, 1, 4, 3));
  // Bit 31 of the offset word makes the offset, here 1, apply to zero units too; without it they
  // stay zero.
  add("BitUnPack 2 to 8 zero data", 16, {kE, kOut, kE + 0x100}, unpack(8, 2, 8, 0x80000001));
  // A unit of 8 gives 8 + 0xFFF8 = 0x10000, which no longer fits in 16 bits, so both sides must
  // treat the carry into the next unit alike.
  add("BitUnPack 4 to 16 carries", 16, {kE, kOut, kE + 0x100}, unpack(6, 4, 16, 0xFFF8));
  add("BitUnPack 8 to 32", 16, {kE, kOut, kE + 0x100}, unpack(5, 8, 32, 0x12345678));
  add("BitUnPack bad widths", 16, {kE, kOut, kE + 0x100}, unpack(4, 3, 8, 0));

  // The first flag byte, 0x10, makes the fourth block a back reference. Its bytes 0x30 0x02 mean
  // length 3 + 3 = 6 at distance 2 + 1 = 3, so the copy reads its own output and ABC becomes
  // ABCABCABC.
  auto lz77 = [](gba::GbaBus& bus) {
    put32(bus, kE, {0x10 | (21 << 8)});
    put8(bus, kE + 4, {0x10, 'A', 'B', 'C', 0x30, 0x02, 'X', 'Y', 'Z', 'W', 0x58, 0x04, 'q', 'r', 's'});
  };
  add("LZ77 WRAM", 17, {kE, kOut}, lz77);
  add("LZ77 VRAM", 18, {kE, kVram + 0x40}, lz77);
  // After the literals A and B, the reference has length 1 + 3 = 4 at distance 2, which makes six
  // bytes against a declared size of five. The case compares what happens to the byte beyond the
  // size.
  auto lz77_odd = [](gba::GbaBus& bus) {
    put32(bus, kE, {0x10 | (5 << 8)});
    put8(bus, kE + 4, {0x20, 'A', 'B', 0x10, 0x01});
  };
  add("LZ77 WRAM past the size", 17, {kE, kOut}, lz77_odd);
  add("LZ77 VRAM odd size", 18, {kE, kOut}, lz77_odd);

  // The tree size byte 1 means (1 + 1) * 2 = 4 bytes, so the bit stream starts at kE + 8. Both
  // children of the root are leaves: bit 0 gives 'a' and bit 1 gives 'b'. Bits are taken from the
  // top of each word, so 0x63 decodes to abbaaabb. The source address is deliberately not word
  // aligned.
  add("Huffman 8-bit", 19, {kE + 1, kOut}, [](gba::GbaBus& bus) {
    put32(bus, kE, {0x28 | (8 << 8)});
    put8(bus, kE + 4, {1, 0xC0, 'a', 'b'});
    put32(bus, kE + 8, {0x63000000});
  });
  // This tree has two levels and eight bytes: code 0 gives 1, code 10 gives 2 and code 11 gives 3.
  // The 12 output bytes take 24 symbols, so decoding runs across a word boundary of the stream.
  add("Huffman 4-bit", 19, {kE, kOut}, [](gba::GbaBus& bus) {
    put32(bus, kE, {0x24 | (12 << 8)});
    put8(bus, kE + 4, {3, 0x80, 1, 0xC1, 0, 0, 2, 3});
    put32(bus, kE + 12, {0x59C0A5F3, 0x9E3779B9, 0x7F4A7C15});
  });
  add("Huffman 2-bit", 19, {kE, kOut}, [](gba::GbaBus& bus) {
    put32(bus, kE, {0x22 | (4 << 8)});
    put8(bus, kE + 4, {1, 0xC0, 2, 1});
    put32(bus, kE + 8, {0xC3A55A3C});
  });
  add("Huffman without data flags", 19, {kE, kOut}, [](gba::GbaBus& bus) {
    put32(bus, kE, {0x28 | (4 << 8)});
    put8(bus, kE + 4, {1, 0x01, 0x02, 0x03});
  });
  add("Huffman unit size 3", 19, {kE, kOut}, [](gba::GbaBus& bus) { put32(bus, kE, {0x23 | (4 << 8)}); });

  // The stream is three A's (0x80 is a run of 0 + 3), four literals, then eight z's (5 + 3), 15
  // bytes in all. Size 7 ends between blocks, 5 ends inside the literals, and 13 and 14 end inside
  // the last run.
  auto rl = [](uint32_t size) {
    return [=](gba::GbaBus& bus) {
      put32(bus, kE, {0x30 | (size << 8)});
      put8(bus, kE + 4, {0x80, 'A', 0x03, 'B', 'C', 'D', 'E', 0x85, 'z'});
    };
  };
  add("RL WRAM 7", 20, {kE, kOut}, rl(7));
  add("RL WRAM 13 inside a run", 20, {kE + 2, kOut}, rl(13));
  add("RL VRAM 5", 21, {kE, kVram}, rl(5));
  add("RL VRAM 14", 21, {kE, kOut}, rl(14));

  // The low header digit is the unit size in bytes. Each output unit is the running sum of the
  // inputs: the bytes 11 and 48 come out as 11 and 59, and later sums wrap.
  auto diff = [](uint8_t kind, uint32_t size) {
    return [=](gba::GbaBus& bus) {
      put32(bus, kE, {0x80u | kind | (size << 8)});
      for (uint32_t i = 0; i < 24; ++i) bus.write8(kE + 4 + i, static_cast<uint8_t>(i * 37 + 11));
    };
  };
  add("Diff8 WRAM", 22, {kE + 3, kOut}, diff(1, 9));
  // VRAM output is written in halfwords, so an odd size leaves half a unit at the end.
  add("Diff8 VRAM odd size", 23, {kE, kVram}, diff(1, 7));
  add("Diff16", 24, {kE, kOut}, diff(2, 12));
  add("SoundBias up", 25, {1});
  add("SoundBias down", 25, {0});

  // The call reads its base frequency from the word at offset 4 of the structure R0 points to. The
  // keys and fractions go well beyond the MIDI range to compare the limiting and overflow of both
  // sides.
  auto midi = [](uint32_t w) { return [=](gba::GbaBus& bus) { put32(bus, kE + 4, {w}); }; };
  const uint32_t keys[][3] = {{44100, 180, 0},       {44100, 69, 0},   {13379, 60, 128}, {0x80000000, 0, 0},
                              {8363, 127, 255},      {1u << 30, 200, 7}, {12345, 0xFFFFFFFF, 0},
                              {0, 0xFFFFFFFF, 0xFFFFFFFF}, {0xFFFFFFFF, 1, 0x12345}};
  for (const auto& k : keys) {
    add("MidiKey2Freq " + std::to_string(k[0]) + " key " + std::to_string(k[1]) + "+" + std::to_string(k[2]), 31,
        {kE, k[1], k[2]}, midi(k[0]));
  }
  // Left to the BIOS in both modes.
  add("Sound driver call", 26, {1, 2, 3, 4});
  return cases;
}

TEST_F(BiosGuestTest, EmulationAndTestBiosAgreeOnEveryCall) {
  for (const SwiCase& c : swi_cases()) {
    for (bool thumb : {true, false}) {
      SCOPED_TRACE(c.name + (thumb ? " (Thumb)" : " (ARM)"));
      const Outcome emulated = run(c, thumb, true);
      const Outcome guest = run(c, thumb, false);
      // A call that never returned leaves nothing meaningful to compare, so this ends the whole
      // test, while the later checks only record a failure and go on.
      ASSERT_TRUE(emulated.returned);
      ASSERT_TRUE(guest.returned);
      EXPECT_TRUE(guest.took_vector);
      // Without this check the emulation could pass by quietly falling through to the test BIOS,
      // which would then be compared with itself.
      EXPECT_EQ(emulated.took_vector, c.number == 26);  // only the sound driver call reaches the BIOS
      // This includes the scratch registers and R15, so the emulation must reproduce leftover
      // values as well as documented results.
      for (int i = 0; i < 16; ++i) EXPECT_EQ(emulated.regs[i], guest.regs[i]) << "R" << i;
      EXPECT_EQ(emulated.cpsr, guest.cpsr);
      expect_same_memory("EWRAM", emulated.ewram, guest.ewram);
      expect_same_memory("IWRAM", emulated.iwram, guest.iwram);
      expect_same_memory("VRAM", emulated.vram, guest.vram);
      expect_same_memory("palette", emulated.palette, guest.palette);
      expect_same_memory("OAM", emulated.oam, guest.oam);
      EXPECT_EQ(emulated.soundbias, guest.soundbias);
    }
  }
}

TEST_F(BiosGuestTest, ResetEndsInTheDirectEntryState) {
  Machine m(bios.get());
  std::memset(&g_cpu, 0, sizeof(g_cpu));
  uint32_t* words = reinterpret_cast<uint32_t*>(&g_cpu);
  // Each word of the CPU state gets its own junk value, so a field that the reset forgets to set
  // stays recognisable.
  for (size_t i = 0; i < sizeof(g_cpu) / 4; ++i) words[i] = 0x5A000000u + static_cast<uint32_t>(i);
  g_cpu.cpsr = MODE_SUPERVISOR | CPSR_I | CPSR_F;
  g_cpu.R[15] = 0;
  m.bus->write32(0x03007FFC, 0x03001234);
  GbaCpuState want = g_cpu;
  // If the entry address is not reached within 1000 steps the loop just ends, and the R15
  // comparison below fails.
  for (int step = 0; step < 1000 && g_cpu.R[15] != 0x08000000; ++step) force_interp_step();
  const GbaCpuState got = g_cpu;
  EXPECT_EQ(m.bus->read32(0x03007FFC), 0u);

  // Puts the same junk back into g_cpu, so that reset_cpu_for_entry starts from the state the BIOS
  // started from. A field that neither of them writes then compares equal.
  std::swap(g_cpu, want);
  m.bus->write32(0x03007FFC, 0x03001234);
  reset_cpu_for_entry(0x08000000);
  want = g_cpu;
  for (int i = 0; i < 16; ++i) EXPECT_EQ(got.R[i], want.R[i]) << "R" << i;
  EXPECT_EQ(got.cpsr, want.cpsr);
  for (int bank : {2, 3}) {
    EXPECT_EQ(got.r13_bank[bank], want.r13_bank[bank]) << bank;
    EXPECT_EQ(got.r14_bank[bank], want.r14_bank[bank]) << bank;
  }
  EXPECT_EQ(std::memcmp(got.spsr, want.spsr, sizeof(got.spsr)), 0);
}

// VBlankIntrWait halts until the game's handler, called through 0x03007FFC by the IRQ vector, flags the
// VBlank at 0x03007FF8; the call then clears the flag and returns. In both modes the wait is the BIOS's.
TEST_F(BiosGuestTest, VBlankIntrWaitReturnsAfterTheHandlerFlagsTheInterrupt) {
  static constexpr uint32_t kHandler[] = {0xE3A00301, 0xE2800C02, 0xE5901000, 0xE0011821, 0xE1C010B2,
                                          0xE3A02403, 0xE2822C7F, 0xE28220F8, 0xE1D230B0, 0xE1833001,
                                          0xE1C230B0, 0xE5123008, 0xE2833001, 0xE5023008, 0xE12FFF1E};
  for (bool emulated : {false, true}) {
    SCOPED_TRACE(emulated ? "emulation mode" : "BIOS mode");
    Machine m(bios.get());
    for (uint32_t i = 0; i < std::size(kHandler); ++i) m.bus->write32(0x03000200 + 4 * i, kHandler[i]);
    m.bus->write32(0x03007FFC, 0x03000200);
    m.bus->write32(0x03007FF0, 0);      // handler's call count
    // If the call accepted this old flag it would return at once, and the check for exactly one
    // new VBlank would fail.
    m.bus->write16(0x03007FF8, 0x0001); // a stale VBlank flag, which the call discards
    m.bus->write16(0x04000200, 0x0001); // IE: VBlank
    m.bus->write16(0x04000004, 0x0008); // DISPSTAT: VBlank interrupt
    m.bus->write16(kCode, 0xDF05);
    const uint32_t r[4] = {0x10, 0x11, 0x12, 0x13};
    caller_state(true, r);
    set_bios_mode(emulated ? kBiosModeHle : kBiosModeTranslated);
    // The counter runs on across machines, so the second mode needs its own baseline.
    const uint64_t vblanks = vblank_starts;
    ASSERT_TRUE(m.run_until(kCode + 2, 5000000));
    EXPECT_EQ(vblank_starts, vblanks + 1);
    EXPECT_EQ(m.bus->read32(0x03007FF0), 1u);
    EXPECT_EQ(m.bus->read16(0x03007FF8), 0u);
    EXPECT_EQ(m.bus->read16(0x04000208), 1u);  // IME set by the call
    // The interrupt arrives in the middle of the call, so these registers have to survive both the
    // dispatcher and the handler as well as the wait itself.
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(g_cpu.R[i], r[i]) << i;
    EXPECT_EQ(g_cpu.R[12], 0x0C000000u + 0x111u * 12);
    EXPECT_EQ(g_cpu.R[13], 0x03007F00u);
    EXPECT_EQ(g_cpu.cpsr, MODE_SYSTEM | CPSR_C | CPSR_Z | CPSR_T);
  }
}

}  // namespace
