// The container format pinned by a savestate that an earlier build wrote: it loads with its named fields
// where they were, every other field as the machine that wrote it held it, and it saves again byte for
// byte. A layout change made alike in writer and reader passes every test that writes and reads with one
// build; it does not pass these.
//
// The fixture is "pinned_v2.state.rle" beside this file: the container of a small synthetic machine (a
// 1 KiB cartridge, a 128 KiB Flash chip, a handful of fields set in every block), its runs of equal bytes
// packed. After a deliberate format change, write it again with the build of the change:
//   TESSARINE_PIN_SNAPSHOT=1 build/tests/driver/snapshot_tests --gtest_filter='PinnedStateTest.*'
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "runtime/env.h"
#include "snapshot_fixture.h"
#include "support/temp_folder.h"

namespace test_support {
namespace {

// Packed form: chunks of a u32 length, a kind byte and, for kind 0, that many literal bytes, for kind 1
// one byte repeated that many times.
constexpr size_t kShortestRun = 8;

void put_chunk_header(std::vector<uint8_t>& out, size_t length, uint8_t kind) {
  uint8_t header[5] = {0, 0, 0, 0, kind};
  put_le32(header, static_cast<uint32_t>(length));
  append_bytes(out, header, sizeof header);
}

std::vector<uint8_t> pack_runs(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> out;
  size_t literal = 0;  // start of the pending literal bytes
  size_t at = 0;
  auto flush_literal = [&](size_t end) {
    if (end == literal) return;
    put_chunk_header(out, end - literal, 0);
    append_bytes(out, bytes.data() + literal, end - literal);
  };
  while (at < bytes.size()) {
    size_t run = 1;
    while (at + run < bytes.size() && bytes[at + run] == bytes[at]) ++run;
    if (run < kShortestRun) {
      at += run;
      continue;
    }
    flush_literal(at);
    put_chunk_header(out, run, 1);
    out.push_back(bytes[at]);
    at += run;
    literal = at;
  }
  flush_literal(at);
  return out;
}

bool unpack_runs(const std::string& packed, std::vector<uint8_t>* out) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(packed.data());
  size_t at = 0;
  out->clear();
  while (at < packed.size()) {
    if (packed.size() - at < 6) return false;
    const uint32_t length = le32(p + at);
    const uint8_t kind = p[at + 4];
    at += 5;
    if (kind == 1) {
      out->insert(out->end(), length, p[at++]);
    } else {
      if (kind != 0 || packed.size() - at < length) return false;
      out->insert(out->end(), p + at, p + at + length);
      at += length;
    }
  }
  return true;
}

constexpr uint32_t kRomBytes = 0x400;
constexpr int64_t kClockEpoch = 1700000000;

class PinnedStateTest : public SnapshotMachineTest {
 protected:
  // The synthetic machine without the demo cartridge: fields at their power-on values.
  void SetUp() override {
    RuntimeFixture::SetUp();
    rom_.resize(kRomBytes);
    for (uint32_t i = 0; i < kRomBytes; ++i) rom_[i] = static_cast<uint8_t>(i * 7 + 0x5A);
    bus->rom = rom_.data();
    bus->rom_size = rom_.size();
    gba::rom_mapper_configure(bus->mapper, rom_.data(), rom_.size());
    bus->save.flash_configure(0x20000);
    bus->io.apu = &bus->apu;
    // The clock stands still, so that its reading in BUS0 is the same at every write.
    bus->rtc.fixed_epoch_set = true;
    bus->rtc.fixed_epoch = kClockEpoch;
    runtime_call_stack_init(bus.get());
    rom_sha1_ = tessarine::sha1_hex(tessarine::sha1(rom_.data(), rom_.size()));
  }

  // The machine the fixture was written from: a few distinct values in every block.
  void plant_state() {
    for (uint32_t i = 0; i < 15; ++i) g_cpu.R[i] = 0x11110000 + i;
    g_cpu.R[13] = 0x03007F00;
    g_cpu.R[14] = 0x08000201;
    g_cpu.R[15] = 0x08000124;
    g_cpu.cpsr = 0x2000003F;  // System, Thumb, C
    for (uint32_t b = 0; b < 6; ++b) {
      g_cpu.r13_bank[b] = 0x03007E00 + 0x10 * b;
      g_cpu.r14_bank[b] = 0x08000300 + 4 * b;
    }
    g_cpu.spsr[2] = 0x6000001F;
    g_cpu.spsr[3] = 0x0000001F;
    for (uint32_t i = 0; i < 5; ++i) {
      g_cpu.r8_r12_std[i] = 0x22220000 + i;
      g_cpu.r8_r12_fiq[i] = 0x33330000 + i;
    }
    const uint32_t returns[] = {0x08000150, 0x08000178, 0x03000040};
    runtime_call_stack_restore(returns, 3);

    bus->ewram[0x100] = 0xA5;
    bus->ewram[gba::kEwramSize - 1] = 0x5A;
    std::memcpy(bus->iwram + 0x40, "\x01\x20\x70\x47", 4);
    bus->palette[0] = bus->palette[1] = 0xFF;
    bus->vram[0x1000] = 0x12;
    bus->oam[0] = 0x34;
    bus->last_bios_word = 0xE3A02004;
    bus->unmapped_count = 3;
    bus->bios_latch = 0xE59FF018;
    bus->gpio.data = 0x5;
    bus->gpio.inputs = 0x2;
    bus->gpio.direction = 0x7;
    bus->gpio.read_enable = 1;
    bus->rtc.command = 0x65;
    bus->rtc.reg = 2;
    bus->rtc.control = 0x40;

    gba::GbaIo& io = bus->io;
    io.regs[0x000] = 0x03;  // DISPCNT mode 3, BG2
    io.regs[0x001] = 0x04;
    io.regs[0x200] = 0x09;  // IE: VBlank, timer 1
    io.regs[0x208] = 0x01;
    io.io_unhandled = 2;
    io.timer_reload[0] = 0x8000;
    io.timer_counter[0] = 0x9ABC;
    io.timer_reload[1] = 0xFE12;
    io.timer_counter[1] = 0xFE34;
    io.timer_control[1] = 0x00C1;  // running, interrupt, prescaler 64
    io.timer_prescale[1] = 17;
    io.dma_src[1] = 0x02000400;
    io.dma_dst[1] = 0x040000A0;
    io.dma_src[3] = 0x08000200;
    io.dma_dst[3] = 0x06001000;
    io.dma_runs[3] = 12;
    io.dma_units[3] = 4096;
    io.serial_active = true;
    io.serial_cycles_left = 4321;

    gba::GbaApu& apu = bus->apu;
    apu.apu_write_soundbias(0x4200);  // 65,536 Hz
    apu.master_enable = 1;
    apu.master_left = 7;
    apu.master_right = 5;
    apu.route_left[0] = apu.route_right[1] = apu.route_left[2] = apu.route_right[3] = 1;
    apu.psg_volume_code = 2;
    apu.square1 = {1, 2, 40, 1, 12, 0, 3, 9, 0x6D6, 123456, 5, 700, 100, 2, 1, 4, 33};
    apu.square2 = {1, 1, 20, 0, 7, 1, 2, 8, 0x3F0, 6543, 3, 70, 10, 0, 0, 0, 0};
    apu.wave.enabled = apu.wave.dac_enable = apu.wave.bank_select = 1;
    apu.wave.length = 200;
    apu.wave.volume_code = 1;
    apu.wave.frequency = 0x700;
    apu.wave.phase = 99;
    apu.wave.position = 17;
    for (uint8_t i = 0; i < 32; ++i) apu.wave.wave_ram[i] = static_cast<uint8_t>(0x10 + i);
    apu.noise = {1, 30, 1, 15, 0, 4, 13, 3, 1, 5, 0x1357, 77, 8, 9};
    apu.fifo_a.words[0] = 0x04030201;
    apu.fifo_a.words[1] = 0x08070605;
    apu.fifo_a.words[2] = 0x0C0B0A09;
    apu.fifo_a.write_index = 3;
    apu.fifo_a.count = 3;
    apu.fifo_a.current_word = 0x11223344;
    apu.fifo_a.bytes_left = 2;
    apu.fifo_a.batch_samples[0] = -5;
    apu.direct_a = {1, 1, 0, 1};
    apu.direct_b = {0, 1, 1, 0};
    apu.batch_clock = 512;
    for (int16_t i = 0; i < 8; ++i) apu.ring[i] = static_cast<int16_t>(1000 * i - 3000);
    apu.ring_write = 8;
    apu.ring_read = 2;
    apu.total_samples = 8;
    apu.batch_position = 2;
    apu.batch_samples[0] = 1111;
    apu.batch_samples[1] = -2222;
    apu.batch_psg[1] = -7;
    apu.batch_master[1] = 1;
    apu.batch_channels[1][3] = 42;

    gba::CartSave& save = bus->save;
    std::memcpy(save.flash_data.data(), "ZEPH", 4);
    save.flash_data[0x10005] = 0x42;
    save.flash_bank = 1;
    save.flash_state = 3;
    save.dirty = true;

    ppu->line = ppu->line_copy = 100;
    ppu->dot = 50;
    ppu->cycle_remainder = 2;
    ppu->frame_counter = 1234;
    ppu->frame_ready = true;
    for (uint8_t* frame : {ppu->presented_frame.data(), ppu->render_target.data()}) {
      frame[0] = 255;
      std::memset(frame + 80 * 240 * 3, 0x80, 240 * 3);
      frame[tessarine::kPpuFrameBytes - 1] = 255;
    }

    steps_ = 987654;
    halted_cycles_ = 123456;
    frame_ = 1234;
  }

  std::vector<uint8_t> pinned() {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(unpack_runs(test_support::read_text(PINNED_STATE_PATH), &bytes)) << PINNED_STATE_PATH;
    EXPECT_FALSE(bytes.empty());
    return bytes;
  }

  bool load(const std::vector<uint8_t>& bytes) {
    std::string error;
    const bool loaded = tessarine::read_snapshot(bytes.data(), bytes.size(), request(), &error);
    EXPECT_TRUE(loaded) << error;
    return loaded;
  }
};

TEST_F(PinnedStateTest, TodaysWriterWritesThePinnedBytes) {
  plant_state();
  const std::vector<uint8_t> written = snapshot();
  if (tessarine::env_flag_on("TESSARINE_PIN_SNAPSHOT")) {
    const std::vector<uint8_t> packed = pack_runs(written);
    tessarine::platform::AtomicWriteFailure failure;
    ASSERT_TRUE(
        tessarine::platform::write_file_atomically(PINNED_STATE_PATH, packed.data(), packed.size(), &failure))
        << failure.system_message;
    std::printf("wrote %s (%zu bytes packed from %zu)\n", PINNED_STATE_PATH, packed.size(), written.size());
    return;
  }
  EXPECT_TRUE(written == pinned()) << "the snapshot format changed";
}

TEST_F(PinnedStateTest, NamedFieldsLoadWhereTheyWere) {
  ASSERT_TRUE(load(pinned()));
  EXPECT_EQ(g_cpu.R[15], 0x08000124u);
  EXPECT_EQ(g_cpu.cpsr, 0x2000003Fu);
  EXPECT_EQ(g_cpu.R[14], 0x08000201u);
  EXPECT_EQ(g_cpu.spsr[2], 0x6000001Fu);
  ASSERT_EQ(runtime_call_stack_depth(), 3u);
  EXPECT_EQ(runtime_call_stack_items()[2], 0x03000040u);

  const gba::GbaIo& io = bus->io;
  EXPECT_EQ(io.timer_reload[1], 0xFE12);
  EXPECT_EQ(io.timer_counter[1], 0xFE34);
  EXPECT_EQ(io.timer_control[1], 0x00C1);
  EXPECT_EQ(io.timer_prescale[1], 17u);
  EXPECT_EQ(io.dma_src[3], 0x08000200u);
  EXPECT_EQ(io.dma_dst[3], 0x06001000u);
  EXPECT_EQ(io.dma_units[3], 4096u);

  const gba::CartSave& save = bus->save;
  EXPECT_TRUE(save.flash_present);
  EXPECT_EQ(save.flash_bank, 1);
  EXPECT_EQ(save.flash_state, 3);
  EXPECT_TRUE(save.dirty);
  EXPECT_EQ(std::string(save.flash_data.begin(), save.flash_data.begin() + 4), "ZEPH");
  EXPECT_EQ(save.flash_data[0x10005], 0x42);

  EXPECT_EQ(bus->apu.square1.frequency, 0x6D6);
  EXPECT_EQ(bus->apu.noise.lfsr, 0x1357);
  EXPECT_EQ(bus->apu.ring_write, 8u);
  EXPECT_EQ(bus->ewram[0x100], 0xA5);
  EXPECT_EQ(ppu->line, 100u);
  EXPECT_EQ(ppu->frame_counter, 1234u);
  EXPECT_EQ(steps_, 987654u);
}

// Every other field too: the loaded machine is the machine the fixture was written from.
TEST_F(PinnedStateTest, LoadedMachineIsTheOneThatWroteIt) {
  plant_state();
  const Dump planted = dump();
  TearDown();
  SetUp();
  ASSERT_TRUE(load(pinned()));
  expect_same(planted, dump(), {"clock"});
}

TEST_F(PinnedStateTest, LoadedStateSavesAgainByteForByte) {
  const std::vector<uint8_t> bytes = pinned();
  ASSERT_TRUE(load(bytes));
  EXPECT_TRUE(snapshot() == bytes);
}

TEST(PinnedStatePacking, RunsRoundTrip) {
  const std::vector<uint8_t> cases[] = {
      {},
      {1, 2, 3},
      std::vector<uint8_t>(kShortestRun, 0),
      std::vector<uint8_t>(kShortestRun - 1, 9),
      {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3},
  };
  for (const std::vector<uint8_t>& bytes : cases) {
    const std::vector<uint8_t> packed = pack_runs(bytes);
    std::vector<uint8_t> unpacked;
    ASSERT_TRUE(unpack_runs(std::string(packed.begin(), packed.end()), &unpacked));
    EXPECT_EQ(unpacked, bytes);
  }
}

}  // namespace
}  // namespace test_support
