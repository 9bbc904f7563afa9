/*
 * Runs the emulated BIOS calls one at a time and checks what each leaves in registers, memory and
 * the cycle counter. The fixture attaches a new bus and PPU to the global runtime. A test then
 * places operands or compressed data at kSrc, fills kDst with a marker pattern, and goes through
 * call(), which loads r0-r3 into g_cpu and invokes bios_hle_swi. Results come back through g_cpu
 * and the same bus, so attachment has to precede any call, and the globals have to be put back
 * before the bus is destroyed.
 */
#include "gba/bios_hle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "gba/bios_sine_table.h"
#include "gba/bus.h"
#include "gba/ppu.h"
#include "runtime/clock.h"
#include "runtime/cpu_state.h"
#include "runtime/dispatch.h"
#include "runtime/memory.h"

namespace {

// Both addresses lie in EWRAM, 0x1000 bytes apart. Source data, parameter blocks and the
// 0x1000-byte clear in the Huffman test therefore end before kDst begins.
constexpr uint32_t kSrc = 0x02000000;
constexpr uint32_t kDst = 0x02001000;
// Each byte is 0xA5, which is neither zero nor a value the tests expect as output, so an untouched
// byte can be told from a written zero at any width.
constexpr uint32_t kFiller = 0xA5A5A5A5;

// One machine attached to the runtime; the calls run on g_cpu against its bus.
class BiosHleTest : public ::testing::Test {
 protected:
  // The CPU, hooks and attachments are process-wide, so each test sets them from scratch. r0-r14
  // get distinct nonzero values (r4 holds 0x1004), which makes an unwanted register write visible,
  // while r15 stays 0.
  void SetUp() override {
    bus = std::make_unique<gba::GbaBus>();
    ppu = std::make_unique<gba::GbaPpu>();
    bus->io.ppu = ppu.get();
    attach_runtime(bus.get());
    attach_ppu(ppu.get());
    std::memset(&g_cpu, 0, sizeof(g_cpu));
    g_cpu.cpsr = MODE_SYSTEM;
    for (uint32_t i = 0; i < 15; ++i) g_cpu.R[i] = 0x1000 + i;
    g_runtime_bus_read_hook = nullptr;
    set_bios_mode(kBiosModeTranslated);
  }

  // The globals outlive the fixture. The runtime is detached here because the unique_ptr members
  // free the bus and PPU right afterwards, and the attached pointers would dangle.
  void TearDown() override {
    g_runtime_bus_read_hook = nullptr;
    set_bios_mode(kBiosModeTranslated);
    attach_runtime(nullptr);
    attach_ppu(nullptr);
  }

  // Runs call `number` with r0-r3 set and returns the cycles it charged.
  uint64_t call(uint8_t number, uint32_t r0, uint32_t r1 = 0, uint32_t r2 = 0, uint32_t r3 = 0) {
    // All four argument registers are overwritten, with 0 for omitted arguments. A test that wants
    // to see r2 or r3 preserved has to pass a marker value for it.
    g_cpu.R[0] = r0;
    g_cpu.R[1] = r1;
    g_cpu.R[2] = r2;
    g_cpu.R[3] = r3;
    // The cycle counter is not reset between tests, so the cost is taken as a difference around
    // the call. The return value 1 means the call was handled; 0 would mean a fallback.
    const uint64_t before = g_runtime_cycles;
    EXPECT_EQ(bios_hle_swi(number), 1u) << "SWI " << int(number);
    return g_runtime_cycles - before;
  }

  void put8(uint32_t address, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) bus->write8(address++, b);
  }
  void put16(uint32_t address, std::initializer_list<uint16_t> halves) {
    for (uint16_t h : halves) {
      bus->write16(address, h);
      address += 2;
    }
  }
  void put32(uint32_t address, std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) {
      bus->write32(address, w);
      address += 4;
    }
  }
  void fill(uint32_t address, uint32_t bytes, uint32_t word = kFiller) {
    // Writes whole words, so a byte count that is not a multiple of four is rounded up: 5 would
    // fill 8 bytes.
    for (uint32_t i = 0; i < bytes; i += 4) bus->write32(address + i, word);
  }
  std::vector<uint8_t> bytes(uint32_t address, uint32_t n) {
    std::vector<uint8_t> out(n);
    for (uint32_t i = 0; i < n; ++i) out[i] = bus->read8(address + i);
    return out;
  }

  std::unique_ptr<gba::GbaBus> bus;
  std::unique_ptr<gba::GbaPpu> ppu;
};

TEST_F(BiosHleTest, ModeInstallsTheHookAndNamesItself) {
  set_bios_mode(kBiosModeHle);
  EXPECT_EQ(bios_hle_mode(), 1u);
  EXPECT_EQ(g_runtime_swi_hook, &bios_hle_swi);
  EXPECT_STREQ(bios_mode_name(bios_hle_mode()), "HLE (with LLE fallback)");
  // An unknown mode number is stored as given but installs no hook, so the HLE hook set just
  // before has to be gone again.
  set_bios_mode(7);
  EXPECT_EQ(bios_hle_mode(), 7u);
  EXPECT_EQ(g_runtime_swi_hook, nullptr);
  set_bios_mode(kBiosModeTranslated);
  EXPECT_EQ(g_runtime_swi_hook, nullptr);
  EXPECT_STREQ(bios_mode_name(0), "LLE (recompiled BIOS)");
  EXPECT_STREQ(bios_mode_name(2), "unknown");
}

TEST_F(BiosHleTest, NumbersOutsideTheEmulatedSetFallBackUntouched) {
  // The list borders the handled numbers on both sides: 5 sits below the division at 6, 26 above
  // the sound bias call at 25, and 30 and 32 enclose the frequency call at 31.
  for (uint32_t number : {0u, 1u, 2u, 3u, 4u, 5u, 26u, 27u, 28u, 29u, 30u, 32u, 42u, 255u}) {
    SCOPED_TRACE(number);
    // The snapshot covers the complete CPU state, not just r0-r3. A declined call must leave the
    // arguments, flags and banks as they were, because the fallback still needs them, and it must
    // charge no cycles.
    const GbaCpuState before = g_cpu;
    const uint64_t cycles = g_runtime_cycles;
    EXPECT_EQ(bios_hle_swi(static_cast<uint8_t>(number)), 0u);
    EXPECT_EQ(std::memcmp(&before, &g_cpu, sizeof(g_cpu)), 0);
    EXPECT_EQ(g_runtime_cycles, cycles);
  }
}

// The expected cycles fit 11 + 13 * max(1, lz(d) - lz(n)), with lz counting leading zeros of the
// raw 32-bit value. For 100 / 7 that is 29 - 25 = 4, so 63; for 7 / -2 the difference is negative,
// the minimum of 1 applies and the cost is 24.
TEST_F(BiosHleTest, DivisionSignsZeroAndOverflow) {
  // r0 is the quotient truncated toward zero, r1 the remainder with the sign of the numerator, and
  // r3 the magnitude of the quotient. For -7 / 2 these are -3, -1 and 3. Dividing by zero gives a
  // quotient of 1 or -1 and returns the numerator as the remainder.
  struct Case {
    int32_t n, d;
    uint32_t r0, r1, r3;
    uint64_t cycles;
  };
  const Case cases[] = {
      {7, 0, 1, 7, 1, 50},                                // lz(0) - lz(7) = 3
      {-7, 0, 0xFFFFFFFF, static_cast<uint32_t>(-7), 1, 427},  // a negative numerator counts 0 zeros
      {0, 0, 1, 0, 1, 24},
      {INT32_MIN, -1, 0x80000000, 0, 0x80000000, 24},
      {-7, 2, static_cast<uint32_t>(-3), static_cast<uint32_t>(-1), 3, 401},
      {7, -2, static_cast<uint32_t>(-3), 1, 3, 24},
      {100, 7, 14, 2, 14, 63},
      {1, 0x40000000, 0, 1, 0, 24},
      {0x40000000, 3, 0x15555555, 1, 0x15555555, 388},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.n << " / " << c.d);
    // Call 7 takes the denominator in r0 and the numerator in r1, the reverse of call 6. Results
    // and cycles must be the same for both orders.
    for (bool arm_order : {false, true}) {
      // r4 is planted here and r2 is passed as 0x2222, so the checks below catch a division that
      // uses either as scratch and does not restore it.
      g_cpu.R[4] = 0x4444;
      const uint64_t cycles = arm_order ? call(7, uint32_t(c.d), uint32_t(c.n), 0x2222)
                                        : call(6, uint32_t(c.n), uint32_t(c.d), 0x2222);
      EXPECT_EQ(g_cpu.R[0], c.r0);
      EXPECT_EQ(g_cpu.R[1], c.r1);
      EXPECT_EQ(g_cpu.R[3], c.r3);
      EXPECT_EQ(g_cpu.R[2], 0x2222u);
      EXPECT_EQ(g_cpu.R[4], 0x4444u);
      EXPECT_EQ(cycles, c.cycles);
    }
  }
}

TEST_F(BiosHleTest, SqrtIsTheIntegerRootWithItsLoopCycles) {
  EXPECT_EQ(call(8, 0), 53u);
  EXPECT_EQ(g_cpu.R[0], 0u);
  EXPECT_EQ(call(8, 2), 67u);
  EXPECT_EQ(g_cpu.R[0], 1u);
  call(8, 0xFFFFFFFF, 0x1111, 0x2222, 0x3333);
  EXPECT_EQ(g_cpu.R[0], 65535u);
  EXPECT_EQ(g_cpu.R[1], 0x1111u);  // only r0 changes
  EXPECT_EQ(g_cpu.R[3], 0x3333u);
  // Visits 1, 4, 13, 40 and so on, each with its two neighbours. The arithmetic is 64-bit so that
  // the step past 2^32 ends the loop instead of wrapping, and so that (h + 1)^2 does not become 0
  // when h is 65535.
  for (uint64_t x = 1; x < (1ull << 32); x = x * 3 + 1) {
    for (uint64_t v : {x - 1, x, x + 1}) {
      // Skips the 0 that x = 1 produces, which was checked above, and anything that would be cut
      // when narrowed to the 32-bit argument.
      if (v == 0 || v > 0xFFFFFFFFu) continue;
      call(8, static_cast<uint32_t>(v));
      const uint64_t h = g_cpu.R[0];
      EXPECT_TRUE(h * h <= v && (h + 1) * (h + 1) > v) << v << " gave " << h;
    }
  }
}

// 0x4000 is a quarter turn; the polynomial is good to a few units.
double turns_of(double radians) { return radians / (2 * std::numbers::pi) * 65536.0; }

TEST_F(BiosHleTest, ArcTanFollowsTheAngle) {
  EXPECT_EQ(call(9, 0), 45u);  // eight one-cycle products
  EXPECT_EQ(g_cpu.R[0], 0u);
  EXPECT_EQ(g_cpu.R[1], 0u);
  EXPECT_EQ(g_cpu.R[3], 41721u);
  // The argument is a tangent with 14 fraction bits: 0x4000 is 1.0 and gives about 0x2000, an
  // eighth of a turn. 0x2000 is 0.5 and gives about 4836 units. Negative inputs must give the
  // mirrored negative angle.
  for (int32_t t : {0x4000, 0x2000, 0x1000, 0x0400, -0x2000, -0x4000}) {
    call(9, static_cast<uint32_t>(t));
    const int32_t angle = static_cast<int32_t>(g_cpu.R[0]);
    EXPECT_NEAR(angle, turns_of(std::atan(t / 16384.0)), 8) << t;
    // r1 is left holding the negated square of the input, scaled back to 14 fraction bits. For t =
    // 0x2000 that is -0x1000, or 0xFFFFF000, and the sign of t makes no difference.
    EXPECT_EQ(g_cpu.R[1], static_cast<uint32_t>(-((t * t) >> 14)));
  }
}

TEST_F(BiosHleTest, ArcTan2CoversTheAxesAndEveryOctant) {
  struct Axis {
    int32_t x, y;
    uint32_t angle;
  };
  // Points on an axis are answered without the polynomial, hence exact angles and a flat 11
  // cycles. The origin has no direction and yields 0.
  for (const Axis& a : {Axis{0, 0, 0}, Axis{-5, 0, 0x8000}, Axis{5, 0, 0}, Axis{0, 5, 0x4000}, Axis{0, -5, 0xC000}}) {
    SCOPED_TRACE(testing::Message() << a.x << "," << a.y);
    EXPECT_EQ(call(10, uint32_t(a.x), uint32_t(a.y)), 11u);
    EXPECT_EQ(g_cpu.R[0], a.angle);
    EXPECT_EQ(g_cpu.R[1], uint32_t(a.y));
    EXPECT_EQ(g_cpu.R[3], 0x170u);
  }
  // The first eight points go round the circle with one per octant, so each combination of signs
  // and of the larger coordinate is used. The last two lie on the diagonal, where both coordinates
  // have equal magnitude.
  const int32_t points[][2] = {{100, 30}, {30, 100}, {-30, 100}, {-100, 30}, {-100, -30},
                               {-30, -100}, {30, -100}, {100, -30}, {7, 7}, {-7, -7}};
  for (const auto& p : points) {
    SCOPED_TRACE(testing::Message() << p[0] << "," << p[1]);
    const uint64_t cycles = call(10, uint32_t(p[0]), uint32_t(p[1]));
    double want = turns_of(std::atan2(p[1], p[0]));
    // atan2 returns negative angles for the lower half plane, while the call reports 0 to 0xFFFF.
    // For (100, -30) about -3040 becomes about 62496.
    if (want < 0) want += 65536;
    // The remainder folds the difference into half a turn either way, so angles on both sides of
    // the wrap count as close: 0xFFFF against 1 differs by 2, not by 65534.
    const double diff = std::remainder(double(g_cpu.R[0]) - want, 65536.0);
    EXPECT_LE(std::abs(diff), 8) << std::hex << g_cpu.R[0];
    EXPECT_LT(g_cpu.R[0], 0x10000u);
    EXPECT_EQ(g_cpu.R[3], 0x170u);
    EXPECT_GE(cycles, 45u);
  }
}

TEST_F(BiosHleTest, CpuSetCopiesAndFillsUnitByUnit) {
  put16(kSrc, {1, 2, 3, 4, 5, 6});
  fill(kDst, 32);
  // The cost fits 10 cycles plus 2 per unit: 16 for three halfwords here and 10 for the empty
  // transfer further down.
  EXPECT_EQ(call(11, kSrc, kDst, 3), 16u);
  EXPECT_EQ(bytes(kDst, 8), (std::vector<uint8_t>{1, 0, 2, 0, 3, 0, 0xA5, 0xA5}));
  EXPECT_EQ(g_cpu.R[0], kSrc);  // r0-r2 unchanged
  EXPECT_EQ(g_cpu.R[1], kDst);
  EXPECT_EQ(g_cpu.R[2], 3u);

  fill(kDst, 32);
  // Bit 26 of the control word selects 32-bit units, so a count of 2 moves 8 bytes. The halfwords
  // 1 and 2 arrive together as 0x00020001, and the third word has to stay filler.
  call(11, kSrc, kDst, (1u << 26) | 2);
  EXPECT_EQ(bus->read32(kDst), 0x00020001u);
  EXPECT_EQ(bus->read32(kDst + 4), 0x00040003u);
  EXPECT_EQ(bus->read32(kDst + 8), kFiller);

  // Forward order: a destination just above the source repeats the first unit.
  put16(kSrc, {1, 2, 3, 4, 5, 6});
  call(11, kSrc, kSrc + 2, 4);
  EXPECT_EQ(bytes(kSrc, 10), (std::vector<uint8_t>{1, 0, 1, 0, 1, 0, 1, 0, 1, 0}));

  EXPECT_EQ(call(11, kSrc, kDst, 0), 10u);

  // A fill reads the source once per unit: each read hands out a new value.
  static uint32_t reads;
  // The counter is static because the lambda below captures nothing. A static keeps its value when
  // the test is run again in one process, so it is reset here.
  reads = 0;
  // Returning 1 makes the read yield the replacement value, and returning 0 lets it go to the bus.
  // With bit 24 set the source address stays fixed, so the three units receive 1, 2 and 3. An
  // implementation that read the source once would write 1 three times.
  g_runtime_bus_read_hook = [](uint32_t, uint32_t address, uint32_t, uint32_t, uint32_t* replacement) -> uint32_t {
    if (address != kSrc) return 0;
    *replacement = ++reads;
    return 1;
  };
  fill(kDst, 32);
  call(11, kSrc, kDst, (1u << 24) | 3);
  g_runtime_bus_read_hook = nullptr;
  EXPECT_EQ(reads, 3u);
  EXPECT_EQ(bytes(kDst, 8), (std::vector<uint8_t>{1, 0, 2, 0, 3, 0, 0xA5, 0xA5}));
}

TEST_F(BiosHleTest, CpuFastSetRoundsTheCountUpToEightWords) {
  for (uint32_t i = 0; i < 16; ++i) bus->write32(kSrc + 4 * i, i + 1);
  fill(kDst, 0x80);
  // A count of 5 is rounded up to 8 words, which costs 10 + 2 * 8 = 26 cycles. The ninth word must
  // stay filler.
  EXPECT_EQ(call(12, kSrc, kDst, 5), 26u);
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(bus->read32(kDst + 4 * i), i + 1) << i;
  EXPECT_EQ(bus->read32(kDst + 32), kFiller);

  fill(kDst, 0x80);
  // Bit 24 turns the call into a fill. Starting at kSrc + 8 selects the third word, whose value is
  // 3, and the count of 9 becomes 16 words, or 42 cycles.
  EXPECT_EQ(call(12, kSrc + 8, kDst, (1u << 24) | 9), 42u);
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(bus->read32(kDst + 4 * i), 3u) << i;
  EXPECT_EQ(bus->read32(kDst + 64), kFiller);

  fill(kDst, 0x80);
  EXPECT_EQ(call(12, kSrc, kDst, 0), 10u);
  EXPECT_EQ(bus->read32(kDst), kFiller);
}

TEST_F(BiosHleTest, ChecksumAndSoundBias) {
  // No BIOS image is attached to the bus here, so the checksum has to come back without reading
  // one. r2 is the one argument register that keeps its value.
  EXPECT_EQ(call(13, 0, 0, 0x2222, 0), 45u);
  EXPECT_EQ(g_cpu.R[0], 0xBAAE187Fu);
  EXPECT_EQ(g_cpu.R[1], 1u);
  EXPECT_EQ(g_cpu.R[2], 0x2222u);
  EXPECT_EQ(g_cpu.R[3], 0x4000u);

  // Only the level moves; the resolution bits stay, so the sample rate is kept.
  bus->write16(0x04000088, 0x4100);
  // 0x4100 holds a level of 0x100 below the resolution bits. A nonzero r0 moves the level to
  // 0x200, giving 0x4200, and r0 = 0 moves it to 0 and leaves 0x4000. The call with 5 shows that
  // the argument is a condition, not a target level.
  EXPECT_EQ(call(25, 1), 45u);
  EXPECT_EQ(bus->read16(0x04000088), 0x4200);
  call(25, 0);
  EXPECT_EQ(bus->read16(0x04000088), 0x4000);
  bus->write16(0x04000088, 0x0000);
  call(25, 5);
  EXPECT_EQ(bus->read16(0x04000088), 0x0200);
}

TEST_F(BiosHleTest, AffineSetUpsAtRightAngles) {
  // Identity, a quarter turn at half size, and a half turn mirrored in x.
  put32(kSrc, {0x8000, 0x4000});
  // A source entry takes 20 bytes: two 32-bit texture coordinates, two 16-bit screen coordinates,
  // two scales with 8 fraction bits, the angle and two bytes of padding. The next entry therefore
  // starts at kSrc + 20.
  put16(kSrc + 8, {120, 80, 0x100, 0x100, 0x0000});
  put32(kSrc + 20, {0x8000, 0x4000});
  put16(kSrc + 28, {16, 8, 0x200, 0x200, 0x4000});
  put32(kSrc + 40, {0, 0});
  put16(kSrc + 48, {0, 0, static_cast<uint16_t>(-0x100), 0x100, 0x8000});
  fill(kDst, 0x40);
  EXPECT_EQ(call(14, kSrc, kDst, 3), 190u);
  // With right angles the sine and cosine are exactly 0, 1 or -1, so no rounding enters the
  // expected values. The quarter turn at scale 0x200 gives 0, -0x200, 0x200, 0, and -0x200 is
  // stored as 0xFE00.
  const uint16_t want_params[3][4] = {{0x100, 0, 0, 0x100}, {0, 0xFE00, 0x200, 0}, {0x100, 0, 0, 0xFF00}};
  // The reference point is the texture centre minus the matrix applied to the screen centre. In
  // the second entry x is 0x8000 + 0x200 * 8 = 0x9000 and y is 0x4000 - 0x200 * 16 = 0x2000.
  const int32_t want_ref[3][2] = {{0x8000 - 120 * 256, 0x4000 - 80 * 256},
                                   {0x8000 + 2 * 8 * 256, 0x4000 - 2 * 16 * 256},
                                   {0, 0}};
  for (uint32_t e = 0; e < 3; ++e) {
    SCOPED_TRACE(e);
    for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(bus->read16(kDst + 16 * e + 2 * k), want_params[e][k]) << k;
    EXPECT_EQ(bus->read32(kDst + 16 * e + 8), uint32_t(want_ref[e][0]));
    EXPECT_EQ(bus->read32(kDst + 16 * e + 12), uint32_t(want_ref[e][1]));
  }

  // A count with bit 31 set writes nothing.
  fill(kDst, 0x40);
  call(14, kSrc, kDst, 0x80000001);
  EXPECT_EQ(bus->read32(kDst), kFiller);

  // Object matrices: stride 8 spreads them over OAM-style slots, the next entry 32 bytes on.
  put16(kSrc, {0x100, 0x100, 0x0000, 0, 0x080, 0x100, 0xC000, 0});
  fill(kDst, 0x80);
  EXPECT_EQ(call(15, kSrc, kDst, 2, 8), 90u);
  // The second entry turns by 0xC000, where the sine is -1. The x scale 0x80 ends up positive in
  // the second parameter, and the y scale 0x100 ends up as -0x100 in the third.
  const uint16_t want_obj[2][4] = {{0x100, 0, 0, 0x100}, {0, 0x80, 0xFF00, 0}};
  for (uint32_t e = 0; e < 2; ++e) {
    for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(bus->read16(kDst + 32 * e + 8 * k), want_obj[e][k]) << e << k;
  }
  // With a stride of 8, the six bytes after each parameter belong to something else and must not
  // be written.
  EXPECT_EQ(bus->read16(kDst + 2), 0xA5A5);
  EXPECT_EQ(g_cpu.R[3], 8u);
}

TEST_F(BiosHleTest, FloatConversionsHaveOneResultOutsideTheRange) {
  struct Case {
    float value;
    uint32_t result;
  };
  // The fraction is cut toward zero, so -3.9 gives -3. Values outside the signed 64-bit range,
  // infinities and NaN all give 0, because a plain C++ cast of them would be undefined and could
  // differ between hosts.
  const Case cases[] = {
      {3.9f, 3},
      {-3.9f, 0xFFFFFFFD},
      {0x1p40f + 0x1p20f, 0x00100000},  // low 32 bits of a value that fits in 64
      {-0x1p63f, 0},
      {0x1p63f, 0},
      {1e30f, 0},
      {-1e30f, 0},
      {std::numeric_limits<float>::infinity(), 0},
      {-std::numeric_limits<float>::infinity(), 0},
      {std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(bios_float_to_u32(c.value), c.result) << c.value;
}

TEST_F(BiosHleTest, MidiKeyToFrequency) {
  struct Case {
    uint32_t w, key, fraction, result;
  };
  // Key 180 returns the base frequency unchanged, and each 12 keys double or halve it. Key 0 is 15
  // octaves down, so 0x80000000 becomes 0x10000.
  const Case cases[] = {
      {44100, 180, 0, 44100},
      {44100, 168, 0, 22050},
      {44100, 192, 0, 88200},
      {0x80000000, 0, 0, 0x10000},   // 2^-15
      {12345, 0xFFFFFFFF, 0, 0},     // divisor underflows to 0: W / 0 = infinity
      {0, 0xFFFFFFFF, 0xFFFFFFFF, 0},  // 0 / 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " key " << c.key);
    // The call takes a pointer in r0 and reads the base frequency from the word at offset 4.
    put32(kSrc + 4, {c.w});
    EXPECT_EQ(call(31, kSrc, c.key, c.fraction), 45u);
    EXPECT_EQ(g_cpu.R[0], c.result);
  }
  // Between octaves the frequency follows 2^(k/12) closely.
  put32(kSrc + 4, {1u << 30});
  // The fraction counts 256ths of a key, so 128 stands for the 0.5 in the formula. The base of
  // 2^30 keeps results in the millions even at key 100, where dropping the fraction is far below
  // the tolerance, and still within 32 bits at key 198.
  for (uint32_t key = 100; key < 200; key += 7) {
    call(31, kSrc, key, 128);
    const double want = std::ldexp(1.0, 30) / std::exp2((180.0 - key - 0.5) / 12.0);
    EXPECT_NEAR(g_cpu.R[0] / want, 1.0, 1e-5) << key;
  }
}

TEST_F(BiosHleTest, BitUnPackWidensWithTheOffset) {
  struct Case {
    const char* name;
    std::vector<uint8_t> source;
    uint8_t src_width, dst_width;
    uint32_t offset;
    std::vector<uint32_t> words;  // written; the word after them stays the filler
    uint32_t source_end;
  };
  // Units are taken from the low bits upward. 0xA5 yields the bits 1, 0, 1, 0, 0, 1, 0, 1, and as
  // nibbles from the bottom these form 0x10100101. The offset is added to nonzero units alone
  // unless bit 31 of the offset word is set; with 0x80000002 the zeros become 2 as well.
  const Case cases[] = {
      {"1 to 4 bits, zeros kept", {0xA5, 0x0F}, 1, 4, 0, {0x10100101, 0x00001111}, 2},
      {"1 to 4 bits plus 2", {0x05}, 1, 4, 2, {0x00000303}, 1},
      {"zero-data flag", {0x05}, 1, 4, 0x80000002, {0x22222323}, 1},
      {"2 to 8 bits", {0xE4}, 2, 8, 0, {0x03020100}, 1},
      {"8 to 32 bits", {0x01, 0xFF}, 8, 32, 0x100, {0x101, 0x1FF}, 2},
      // No masking: 1 + 0xF carries into the next unit's bits.
      {"two units make no full word", {0x01}, 4, 4, 0xF, {}, 1},
      {"4 to 4 with carry", {0x01, 0x00, 0x00, 0x00}, 4, 4, 0xF, {0x00000010}, 4},
      {"partial last word unwritten", {0x11, 0x11, 0x11}, 4, 8, 0, {0x01010101}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (uint32_t i = 0; i < c.source.size(); ++i) bus->write8(kSrc + i, c.source[i]);
    // The parameter block is stored 0x100 past the source: a 16-bit byte count, the source width,
    // the destination width, then the 32-bit offset with its flag.
    put16(kSrc + 0x100, {static_cast<uint16_t>(c.source.size())});
    put8(kSrc + 0x102, {c.src_width, c.dst_width});
    put32(kSrc + 0x104, {c.offset});
    fill(kDst, 0x20);
    EXPECT_EQ(call(16, kSrc, kDst, kSrc + 0x100), 45u);
    for (uint32_t i = 0; i < c.words.size(); ++i) EXPECT_EQ(bus->read32(kDst + 4 * i), c.words[i]) << i;
    EXPECT_EQ(bus->read32(kDst + 4 * c.words.size()), kFiller);
    // r0 passes all source bytes, even those whose units never filled a word, while r1 passes just
    // the words written. Three bytes widened from 4 to 8 bits make 48 bits, so one word is stored
    // and the last 16 bits are lost.
    EXPECT_EQ(g_cpu.R[0], kSrc + c.source_end);
    EXPECT_EQ(g_cpu.R[1], kDst + 4 * c.words.size());
  }
  // Each pair has an unsupported width: 3, 16 or 0 as the source or 64 as the destination. The
  // call still counts as handled and charges 45 cycles, but moves no pointer and writes nothing.
  for (auto widths : {std::pair<uint8_t, uint8_t>{3, 8}, {4, 64}, {16, 32}, {0, 8}}) {
    put16(kSrc + 0x100, {1});
    put8(kSrc + 0x102, {widths.first, widths.second});
    fill(kDst, 0x20);
    EXPECT_EQ(call(16, kSrc, kDst, kSrc + 0x100), 45u);
    EXPECT_EQ(g_cpu.R[0], kSrc);
    EXPECT_EQ(bus->read32(kDst), kFiller);
  }
}

TEST_F(BiosHleTest, Lz77LiteralsAndReferences) {
  // "ABC" then a 6-byte reference 3 back, then "X": 10 bytes.
  put32(kSrc, {0x10 | (10 << 8)});
  // The flag byte 0x10 is read from its top bit: three literals, then a reference, then another
  // literal. In 0x30 0x02 the high nibble gives a length of 3 + 3 and the low 12 bits a distance
  // of 2 + 1. The distance is shorter than the length, so the copy rereads bytes it has just
  // written.
  put8(kSrc + 4, {0x10, 'A', 'B', 'C', 0x30, 0x02, 'X'});
  fill(kDst, 0x20, 0xEEEEEEEE);
  // Twenty cycles, 14 for the flag byte, 32 for each of the five blocks and 10 for each of the six
  // referenced bytes.
  EXPECT_EQ(call(17, kSrc, kDst), 20u + 14 + 5 * 32 + 6 * 10);
  const std::vector<uint8_t> abc = {'A', 'B', 'C', 'A', 'B', 'C', 'A', 'B', 'C', 'X', 0xEE};
  EXPECT_EQ(bytes(kDst, 11), abc);
  EXPECT_EQ(g_cpu.R[0], kSrc + 11);
  EXPECT_EQ(g_cpu.R[1], kDst + 10);
  EXPECT_EQ(g_cpu.R[3], 0u);

  // A reference is copied whole past the declared size.
  put32(kSrc, {0x10 | (5 << 8)});
  // After two literals, 0x10 0x01 copies 1 + 3 = 4 bytes from 2 back. That makes 6 bytes against a
  // declared 5, and r1 reports the 6.
  put8(kSrc + 4, {0x20, 'A', 'B', 0x10, 0x01});
  fill(kDst, 0x20, 0xEEEEEEEE);
  call(17, kSrc, kDst);
  EXPECT_EQ(bytes(kDst, 7), (std::vector<uint8_t>{'A', 'B', 'A', 'B', 'A', 'B', 0xEE}));
  EXPECT_EQ(g_cpu.R[1], kDst + 6);

  // VRAM variant: halfword pairs; an odd-sized output leaves its last byte unwritten.
  put32(kSrc, {0x10 | (5 << 8)});
  put8(kSrc + 4, {0x00, 'a', 'b', 'c', 'd', 'e'});
  fill(kDst, 0x20, 0xEEEEEEEE);
  EXPECT_EQ(call(18, kSrc, kDst), 20u + 14 + 5 * 32);
  EXPECT_EQ(bytes(kDst, 6), (std::vector<uint8_t>{'a', 'b', 'c', 'd', 0xEE, 0xEE}));
  // r1 advances by the declared 5 although just four bytes reached memory.
  EXPECT_EQ(g_cpu.R[1], kDst + 5);
}

TEST_F(BiosHleTest, HuffmanDecodesAndGivesUpOnATreeWithoutData) {
  // 8-bit units, two leaves: 0 -> 'a', 1 -> 'b'; "abbaaabb".
  put32(kSrc, {0x28 | (8 << 8)});
  // The size byte 1 makes the tree (1 + 1) * 2 = 4 bytes long, so data starts at kSrc + 8. The
  // root 0xC0 flags both children as leaves.
  put8(kSrc + 4, {1, 0xC0, 'a', 'b'});
  // Codes are read from the top bit: 0x63 is 0110 0011, hence a, b, b, a, a, a, b, b. Units fill
  // each output word from its low byte.
  put32(kSrc + 8, {0x63000000});
  fill(kDst, 0x10);
  EXPECT_EQ(call(19, kSrc, kDst), 45u);
  EXPECT_EQ(bytes(kDst, 8), (std::vector<uint8_t>{'a', 'b', 'b', 'a', 'a', 'a', 'b', 'b'}));
  EXPECT_EQ(g_cpu.R[0], kSrc + 12);
  EXPECT_EQ(g_cpu.R[1], kDst + 8);

  // 4-bit units, codes 0 -> 1, 10 -> 2, 11 -> 3.
  put32(kSrc, {0x24 | (4 << 8)});
  // The root 0x80 marks its left child as the leaf 1. Its right child, 0xC1, has two leaves and a
  // pair offset of 1, which skips the two zero bytes and reaches 2 and 3. The data bits 0 10 11 0
  // 0 11 10 0 then decode to 1, 2, 3, 1, 1, 3, 2, 1.
  put8(kSrc + 4, {3, 0x80, 1, 0xC1, 0, 0, 2, 3});
  put32(kSrc + 12, {0x59C00000});
  fill(kDst, 0x10);
  call(19, kSrc, kDst);
  EXPECT_EQ(bus->read32(kDst), 0x12311321u);
  EXPECT_EQ(bus->read32(kDst + 4), kFiller);

  // No data flags anywhere: the walk is bounded and the call returns without output.
  fill(kSrc, 0x1000, 0);
  put32(kSrc, {0x28 | (4 << 8)});
  put8(kSrc + 4, {1, 0x00, 0x00, 0x00});
  fill(kDst, 0x10);
  call(19, kSrc, kDst);
  EXPECT_EQ(bus->read32(kDst), kFiller);

  // Unit sizes that do not divide 32, and 1, do nothing.
  for (uint32_t unit : {1u, 3u, 5u}) {
    put32(kSrc, {0x20 | unit | (8 << 8)});
    call(19, kSrc, kDst);
    EXPECT_EQ(g_cpu.R[0], kSrc);
  }
}

TEST_F(BiosHleTest, RunLengthStopsAtTheSizeAndPads) {
  // Run of three 'A', then literals "BCDE": 7 bytes, one zero of padding.
  put32(kSrc, {0x30 | (7 << 8)});
  // 0x80 is a run of 0 + 3 copies of the next byte, and 0x03 announces 3 + 1 literals. The zero at
  // offset 7 pads the output to a multiple of four and is not counted in r1.
  put8(kSrc + 4, {0x80, 'A', 0x03, 'B', 'C', 'D', 'E'});
  fill(kDst, 0x10, 0xEEEEEEEE);
  EXPECT_EQ(call(20, kSrc, kDst), 45u);
  EXPECT_EQ(bytes(kDst, 9), (std::vector<uint8_t>{'A', 'A', 'A', 'B', 'C', 'D', 'E', 0, 0xEE}));
  EXPECT_EQ(g_cpu.R[0], kSrc + 11);
  EXPECT_EQ(g_cpu.R[1], kDst + 7);

  // The output stops inside a block.
  put32(kSrc, {0x30 | (4 << 8)});
  // 0x82 asks for 2 + 3 = 5 copies, but the declared size of 4 ends the run. An LZ77 reference, by
  // contrast, is finished past the size.
  put8(kSrc + 4, {0x82, 'Z'});
  fill(kDst, 0x10, 0xEEEEEEEE);
  call(20, kSrc, kDst);
  EXPECT_EQ(bytes(kDst, 5), (std::vector<uint8_t>{'Z', 'Z', 'Z', 'Z', 0xEE}));

  // VRAM, size 5: the odd last byte is not written, padding starts at the next even offset.
  put32(kSrc, {0x30 | (5 << 8)});
  put8(kSrc + 4, {0x80, 'A', 0x01, 'B', 'C'});
  fill(kDst, 0x10, 0xEEEEEEEE);
  call(21, kSrc, kDst);
  // The halfwords AA and AB are stored, and the unpaired C is dropped. Offsets 4 and 5 keep the
  // marker, and the zeros land at 6 and 7.
  EXPECT_EQ(bytes(kDst, 9), (std::vector<uint8_t>{'A', 'A', 'A', 'B', 0xEE, 0xEE, 0, 0, 0xEE}));
  EXPECT_EQ(g_cpu.R[1], kDst + 5);
}

TEST_F(BiosHleTest, DifferenceFilters) {
  put32(kSrc, {0x81 | (4 << 8)});
  // Each output byte is the running sum modulo 256, so 3 + 0xFF becomes 2. The 9 lies beyond the
  // size and must not be used.
  put8(kSrc + 4, {1, 1, 1, 0xFF, 9});
  fill(kDst, 0x10, 0xEEEEEEEE);
  EXPECT_EQ(call(22, kSrc + 1, kDst), 45u);  // the header is read rounded down
  EXPECT_EQ(bytes(kDst, 5), (std::vector<uint8_t>{1, 2, 3, 2, 0xEE}));
  EXPECT_EQ(g_cpu.R[0], kSrc + 8);
  EXPECT_EQ(g_cpu.R[1], kDst + 4);

  // Halfword pairs; size 3 writes a fourth sum from the byte after the data.
  put32(kSrc, {0x81 | (3 << 8)});
  fill(kDst, 0x10, 0xEEEEEEEE);
  call(23, kSrc, kDst);
  EXPECT_EQ(bytes(kDst, 5), (std::vector<uint8_t>{1, 2, 3, 2, 0xEE}));
  EXPECT_EQ(g_cpu.R[1], kDst + 4);

  put32(kSrc, {0x82 | (6 << 8)});
  // The low header digit 2 selects 16-bit sums, which wrap as well: 1, 3, then 3 + 0xFFFF = 2.
  put16(kSrc + 4, {1, 2, 0xFFFF});
  fill(kDst, 0x10, 0xEEEEEEEE);
  call(24, kSrc, kDst);
  EXPECT_EQ(bus->read16(kDst), 1);
  EXPECT_EQ(bus->read16(kDst + 2), 3);
  EXPECT_EQ(bus->read16(kDst + 4), 2);
  EXPECT_EQ(bus->read16(kDst + 6), 0xEEEE);
  EXPECT_EQ(g_cpu.R[0], kSrc + 10);
  EXPECT_EQ(g_cpu.R[1], kDst + 6);
}

TEST_F(BiosHleTest, ResetForEntryWritesTheBanksDirectly) {
  // The state is filled word by word with distinct values, so a bank that gets overwritten, or
  // swapped with another, shows up in the comparisons below.
  uint32_t* words = reinterpret_cast<uint32_t*>(&g_cpu);
  for (size_t i = 0; i < sizeof(g_cpu) / 4; ++i) words[i] = 0xDEAD0000u + static_cast<uint32_t>(i);
  // Starting in supervisor mode with interrupts masked is the hard case: the active r13 and r14 do
  // not belong to the System mode being entered. The reset has to end at 0x1F, System mode with
  // both masks and all flags clear.
  g_cpu.cpsr = MODE_SUPERVISOR | CPSR_I | CPSR_F | CPSR_N;
  bus->write32(0x03007FFC, 0x03001234);
  const GbaCpuState before = g_cpu;
  reset_cpu_for_entry(0x08000000);
  for (int i = 0; i <= 12; ++i) EXPECT_EQ(g_cpu.R[i], 0u) << i;
  EXPECT_EQ(g_cpu.R[13], 0x03007F00u);
  EXPECT_EQ(g_cpu.R[14], 0u);
  EXPECT_EQ(g_cpu.R[15], 0x08000000u);
  EXPECT_EQ(g_cpu.cpsr, 0x1Fu);
  EXPECT_EQ(g_cpu.r13_bank[0], 0x03007F00u);
  EXPECT_EQ(g_cpu.r13_bank[2], 0x03007FA0u);
  EXPECT_EQ(g_cpu.r13_bank[3], 0x03007FE0u);
  EXPECT_EQ(g_cpu.r14_bank[2], 0u);
  EXPECT_EQ(g_cpu.r14_bank[3], 0u);
  EXPECT_EQ(bus->read32(0x03007FFC), 0u);
  // The remaining banks must keep their markers. A reset that switched modes to reach a bank could
  // save live registers over them or over the r8-r12 copies checked below.
  for (int bank : {1, 4, 5}) {
    EXPECT_EQ(g_cpu.r13_bank[bank], before.r13_bank[bank]) << bank;
    EXPECT_EQ(g_cpu.r14_bank[bank], before.r14_bank[bank]) << bank;
  }
  EXPECT_EQ(std::memcmp(g_cpu.spsr, before.spsr, sizeof(g_cpu.spsr)), 0);
  EXPECT_EQ(std::memcmp(g_cpu.r8_r12_std, before.r8_r12_std, sizeof(g_cpu.r8_r12_std)), 0);
  EXPECT_EQ(std::memcmp(g_cpu.r8_r12_fiq, before.r8_r12_fiq, sizeof(g_cpu.r8_r12_fiq)), 0);
}

}  // namespace
