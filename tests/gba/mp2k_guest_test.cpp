// The shadow mixer against a real guest: our own sound driver cartridge (guest/sound) from the reset of
// our test BIOS on the interpreter, with the shadow armed the way the run driver arms it. The driver keeps
// its state and channel records where the shadow reads them and feeds FIFO A and FIFO B through timer 0
// and sound DMA; the shadow must find it, lock on, sound as loud and at the same pitch as the hardware
// mix, and give the hardware mix back when the guest's bytes stop following its records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gba/apu.h"
#include "gba/bios.h"
#include "gba/bios_hle.h"
#include "gba/mp2k_shadow.h"
#include "support/guest_runner.h"
#include "support/runtime_fixture.h"
#include "support/wav_file.h"

namespace {

// The cartridge's note pattern (guest/sound/sound_cart.c) and the diverging build's first diverged frame.
constexpr uint32_t kPatternFrames = 8;
constexpr double kNoteHz = 440.0;
constexpr uint32_t kDivergeFrame = 240;

constexpr uint32_t kSoundInfoSlot = 0x03007FF0;

double rms(const std::vector<int16_t>& s, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += static_cast<double>(s[i]) * s[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

size_t rising_edges(const std::vector<int16_t>& s, size_t from, size_t to) {
  size_t n = 0;
  for (size_t i = from + 1; i < to; ++i) n += s[i - 1] < 0 && s[i] >= 0;
  return n;
}

class Mp2kGuestTest : public test_support::RuntimeFixture {
 protected:
  // A failed test leaves its output for a person to listen to, and names the file.
  void TearDown() override {
    const char* name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    test_support::save_output_on_failure(std::string("mp2k_guest_") + name, heard_,
                                         bus->apu.apu_output_rate());
    set_bios_mode(kBiosModeTranslated);
    RuntimeFixture::TearDown();
  }

  // Loads the cartridge, arms the shadow as run set-up does, and puts the CPU at the BIOS's reset.
  bool boot(const char* image) {
    std::string error;
    if (!gba::load_bios(*bios, std::string(GUEST_IMAGE_DIR) + "/test_bios.bin", "", &error) ||
        !test_support::load_guest_image(image, rom_, error)) {
      ADD_FAILURE() << error;
      return false;
    }
    bus->bios = bios.get();
    bus->rom = rom_.data();
    bus->rom_size = rom_.size();
    drivers_ = gba::mp2k_find_driver(rom_.data(), rom_.size());
    bus->apu.mp2k_shadow_arm(drivers_, rom_.data(), rom_.size(), bus->ewram, gba::kEwramSize, bus->iwram,
                             gba::kIwramSize, true);
    set_bios_mode(kBiosModeTranslated);
    g_force_interp = 1;
    g_cpu.cpsr = MODE_SUPERVISOR | CPSR_I | CPSR_F;
    g_cpu.R[15] = 0;
    return true;
  }

  // Runs until `frames` more VBlanks have begun, taking the output at each one and noting the first
  // sample the locked shadow played.
  bool run_frames(uint64_t frames) {
    const uint64_t target = vblank_starts + frames;
    uint64_t seen = vblank_starts;
    std::vector<int16_t> chunk(gba::kApuRingSize);
    for (uint64_t step = 0; step < 400'000'000; ++step) {
      if (!lock_sample_ && bus->apu.shadow.replaces_fifos()) lock_sample_ = bus->apu.total_samples;
      if (!drivers_.empty() && g_cpu.R[15] == drivers_[0].sound_main_ram) ++routine_entries_;
      if (vblank_starts != seen) {
        seen = vblank_starts;
        heard_.insert(heard_.end(), chunk.begin(),
                      chunk.begin() + bus->apu.apu_pop_samples(chunk.data(), chunk.size()));
        if (seen >= target) return true;
      }
      if (bus->io.halt_requested) {
        runtime_tick(
            static_cast<uint32_t>(std::clamp<int64_t>(g_runtime_event_countdown, 1, gba::kCyclesPerLine)));
        continue;
      }
      force_interp_step();
    }
    ADD_FAILURE() << "no VBlank " << target << " within the step budget; PC 0x" << std::hex << g_cpu.R[15];
    return false;
  }

  uint32_t iwram32(uint32_t address) const {
    uint32_t v = 0;
    std::memcpy(&v, bus->iwram + (address & 0x7FFF), 4);
    return v;
  }

  std::string shadow_state() const {
    const gba::Mp2kShadow& s = bus->apu.shadow;
    return "locked " + std::to_string(s.locked) + ", correlation " + std::to_string(s.last_correlation) +
           ", level ratio " + std::to_string(s.last_level_ratio) + ", gain " + std::to_string(s.gain) +
           ", captures " + std::to_string(s.captures_attempted) + " (" + std::to_string(s.captures_failed) +
           " failed), degrades " + std::to_string(s.degrade_count);
  }

  std::vector<uint8_t> rom_;
  std::vector<gba::Mp2kDriverMatch> drivers_;
  std::vector<int16_t> heard_;  // every output sample from power-on, sample k at index k
  uint64_t lock_sample_ = 0;
  uint64_t routine_entries_ = 0;  // steps that began at the driver routine the search reported
};

// Found by its constants block, followed capture by capture, locked at the first verdicts without any
// gain correction, and as loud and at the same pitch on either side of the lock.
TEST_F(Mp2kGuestTest, ShadowLocksOnOurDriverAndSoundsTheSame) {
  testing::internal::CaptureStderr();
  const bool booted = boot("sound_driver");
  const std::string armed = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(booted);
  EXPECT_NE(armed.find("[audio] MP2K shadow mixer ARMED"), std::string::npos) << armed;
  ASSERT_EQ(drivers_.size(), 1u);
  const uint32_t routine = drivers_[0].sound_main_ram;
  EXPECT_EQ(routine >> 24, 3u) << std::hex << routine;  // ARM code in IWRAM
  EXPECT_EQ(routine & 3, 0u);
  EXPECT_EQ(bus->apu.shadow_armed, 1) << "TESSARINE_AUDIO_SHADOW=0 in the environment?";

  testing::internal::CaptureStderr();
  const bool ran = run_frames(240);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ran);
  EXPECT_EQ(err.find("DEGRADED"), std::string::npos) << err;

  // The reported routine is the frame routine the guest runs once per VBlank, plus once before the first.
  EXPECT_NEAR(static_cast<double>(routine_entries_), 241.0, 1.0);

  // The driver is live and its records are what the shadow took.
  const uint32_t info = iwram32(kSoundInfoSlot);
  EXPECT_EQ(info >> 24, 3u) << std::hex << info;
  EXPECT_EQ(iwram32(info), gba::kMp2kIdentLive);
  const gba::Mp2kShadow& shadow = bus->apu.shadow;
  EXPECT_EQ(shadow.captured, 1);
  EXPECT_EQ(shadow.channels_skipped, 0u);
  EXPECT_EQ(shadow.driver_rate, 13379u);

  ASSERT_EQ(shadow.locked, 1) << shadow_state();
  EXPECT_EQ(shadow.degrade_count, 0u);
  EXPECT_EQ(shadow.calibrated, 0) << shadow_state();
  EXPECT_EQ(shadow.gain, 1.0f);
  EXPECT_GT(shadow.last_correlation, 0.9f) << shadow_state();
  EXPECT_NEAR(shadow.last_level_ratio, 1.0f, 0.1f) << shadow_state();

  // Three whole note patterns on either side of the lock. The FIFO bytes lose a little to truncation, about
  // 0.2 dB here; a shadow that ran its envelope a frame late would be about 0.55 dB louder.
  const uint32_t rate = bus->apu.apu_output_rate();
  const size_t period = kPatternFrames * gba::kCyclesPerFrame / bus->apu.cycles_per_sample;
  const size_t lock = lock_sample_;
  ASSERT_GT(lock, 3 * period + rate / 10) << "locked too early to compare";
  if (lock + 3 * period > heard_.size()) {
    ASSERT_TRUE(run_frames(4 * kPatternFrames));
  }
  ASSERT_LE(lock + 3 * period, heard_.size());
  ASSERT_EQ(shadow.locked, 1) << shadow_state();
  const double before = rms(heard_, lock - 3 * period, lock);
  const double after = rms(heard_, lock, lock + 3 * period);
  EXPECT_GT(before, 500.0);
  EXPECT_NEAR(20 * std::log10(after / before), 0.0, 0.35) << "before " << before << " after " << after;
  const double seconds = static_cast<double>(3 * period) / rate;
  EXPECT_NEAR(rising_edges(heard_, lock - 3 * period, lock) / seconds, kNoteHz, 5.0);
  EXPECT_NEAR(rising_edges(heard_, lock, lock + 3 * period) / seconds, kNoteHz, 5.0);
}

// The diverging build mixes the complement of its recorded levels from frame 240 on: the locked shadow
// must notice, say why, and leave the output to the FIFO bytes.
TEST_F(Mp2kGuestTest, FallsBackWhenTheGuestStopsFollowingItsRecords) {
  ASSERT_TRUE(boot("sound_driver_diverge"));
  ASSERT_EQ(drivers_.size(), 1u);
  ASSERT_TRUE(run_frames(kDivergeFrame - 8));
  const gba::Mp2kShadow& shadow = bus->apu.shadow;
  ASSERT_EQ(shadow.locked, 1) << shadow_state();

  testing::internal::CaptureStderr();
  const bool ran = run_frames(6 * 60);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ran);
  EXPECT_EQ(shadow.locked, 0) << shadow_state();
  EXPECT_GE(shadow.degrade_count, 1u);
  EXPECT_NE(err.find("[audio] MP2K shadow DEGRADED: shadow/canon correlation "), std::string::npos) << err;

  // Unlocked, every output sample is the hardware mix of the FIFO bytes again.
  std::vector<gba::ApuTraceRecord> records(4000);
  uint64_t first = 0;
  ASSERT_EQ(bus->apu.apu_copy_trace(bus->apu.total_samples - records.size(), records.size(), records.data(),
                                    &first),
            records.size());
  bool any_fifo = false;
  for (const gba::ApuTraceRecord& r : records) {
    ASSERT_EQ(r.sample, bus->apu.apu_direct_sound_part(r.fifo_a, r.fifo_b));
    any_fifo = any_fifo || r.fifo_a != 0;
  }
  EXPECT_TRUE(any_fifo);
}

}  // namespace
