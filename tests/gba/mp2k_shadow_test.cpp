// The sound-driver shadow mixer: the driver search, captures from composed driver records, the health
// check, and a small model of the driver that mixes into the FIFOs the way the game's driver does.
#include "gba/mp2k_shadow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "gba/apu.h"
#include "gba/bus.h"
#include "support/wav_file.h"

namespace gba {
namespace {

void put32(std::vector<uint8_t>& m, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) m[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void put_signature(std::vector<uint8_t>& image, size_t at, uint32_t routine) {
  const uint32_t words[5] = {kMp2kSoundInfoPointer, kMp2kIdent, routine, kMp2kVcountAddress, kMp2kMainConstant};
  for (int i = 0; i < 5; ++i) put32(image, at + 4 * i, words[i]);
}

TEST(Mp2kFindDriver, SignatureMatches) {
  struct Case {
    const char* name;
    std::vector<uint32_t> routines;  // one signature each, 64 bytes apart
    std::vector<uint32_t> expected;
  };
  const Case cases[] = {
      {"one", {0x03000101}, {0x03000101}},
      {"same address twice", {0x03000100, 0x03000100}, {0x03000100}},
      {"five different keep four", {0x03000100, 0x03000201, 0x03000303, 0x02000100, 0x02000200},
       {0x03000100, 0x03000201, 0x03000303, 0x02000100}},
      {"low bits 2 do not match", {0x03000102, 0x03000103}, {0x03000103}},
      {"outside the work RAMs", {0x08000100, 0x06000000}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> image(0x1000, 0);
    for (size_t i = 0; i < c.routines.size(); ++i) put_signature(image, 0x100 + 64 * i, c.routines[i]);
    const std::vector<Mp2kDriverMatch> found = mp2k_find_driver(image.data(), image.size());
    ASSERT_EQ(found.size(), c.expected.size());
    for (size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(found[i].sound_main_ram, c.expected[i]);
      EXPECT_EQ(found[i].sound_main_off % 64, 0u);
    }
  }
  std::vector<uint8_t> image(0x100, 0);
  put_signature(image, 0x20, 0x03000101);
  EXPECT_EQ(mp2k_find_driver(image.data(), image.size())[0].sound_main_off, 0x20u);
  EXPECT_TRUE(mp2k_find_driver(image.data(), 19).empty());
  EXPECT_TRUE(mp2k_find_driver(nullptr, 0x100).empty());
  // A signature that runs past the end of the image is not read.
  EXPECT_TRUE(mp2k_find_driver(image.data(), 0x20 + 16).empty());
}

TEST(Mp2kFindDriver, FingerprintSearch) {
  // CRC register without the final inversion: the complement of the usual check value 0xCBF43926.
  const char* check = "123456789";
  EXPECT_EQ(mp2k_crc_register(reinterpret_cast<const uint8_t*>(check), 9), ~0xCBF43926u);

  std::vector<uint8_t> image(0x400, 0);
  for (size_t i = 0; i < 48; ++i) image[0x102 + i] = static_cast<uint8_t>(i * 7 + 1);
  put32(image, 0x102 + 116, 0x03001234);
  const uint32_t fingerprint = mp2k_crc_register(image.data() + 0x102, 48);
  const std::vector<Mp2kDriverMatch> found = mp2k_find_driver_by_fingerprint(image.data(), image.size(), fingerprint);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].sound_main_off, 0x102u);
  EXPECT_EQ(found[0].sound_main_ram, 0x03001234u);
  put32(image, 0x102 + 116, 0x08001234);  // not a RAM address
  EXPECT_TRUE(mp2k_find_driver_by_fingerprint(image.data(), image.size(), fingerprint).empty());
}

TEST(Mp2kShadow, WantedSwitch) {
  struct Case {
    const char* value;
    bool default_on;
    bool wanted;
  };
  const Case cases[] = {{nullptr, true, true}, {nullptr, false, false}, {"", false, true},
                        {"00", false, true},   {"0", true, false},      {"1", false, true}};
  for (const Case& c : cases)
    EXPECT_EQ(mp2k_shadow_wanted(c.value, c.default_on), c.wanted) << (c.value ? c.value : "unset");
}

// Guest memory with a driver: SoundInfo in IWRAM, waves in the cartridge.
constexpr uint32_t kSoundInfo = 0x03001000;
constexpr uint32_t kWave = 0x08001000;
constexpr uint32_t kWaveSize = 256;
constexpr uint32_t kCompressedWave = 0x08002000;

struct GuestRig {
  std::vector<uint8_t> image = std::vector<uint8_t>(0x10000, 0);
  std::vector<uint8_t> ewram = std::vector<uint8_t>(kEwramSize, 0);
  std::vector<uint8_t> iwram = std::vector<uint8_t>(kIwramSize, 0);

  GuestRig() {
    put_signature(image, 0x200, 0x03000101);
    put32(iwram, kMp2kSoundInfoPointer & 0x7FFF, kSoundInfo);
    // A looping 256-sample sine of amplitude 120.
    image[(kWave & 0xFFFF) + 3] = 0x40;
    put32(image, (kWave & 0xFFFF) + 8, 0);
    put32(image, (kWave & 0xFFFF) + 12, kWaveSize);
    for (uint32_t i = 0; i < kWaveSize; ++i)
      image[(kWave & 0xFFFF) + 16 + i] = static_cast<uint8_t>(static_cast<int8_t>(std::lround(120 * std::sin(i * 2 * M_PI / kWaveSize))));
    sound_info(kMp2kIdentLive, 4, 15, 224, 13379);
  }

  GuestMemoryView view() const {
    return GuestMemoryView{image.data(), image.size(), ewram.data(), kEwramSize, iwram.data(), kIwramSize};
  }
  uint8_t* at(uint32_t address) {
    return (address >> 24) == 3 ? &iwram[address & 0x7FFF] : (address >> 24) == 2 ? &ewram[address & 0x3FFFF] : &image[address & 0xFFFF];
  }
  void sound_info(uint32_t ident, uint8_t max_chans, uint8_t master_vol, uint32_t spv, uint32_t pcm_freq) {
    uint8_t* s = at(kSoundInfo);
    std::memcpy(s, &ident, 4);
    s[0x06] = max_chans;
    s[0x07] = master_vol;
    s[0x0B] = 3;
    std::memcpy(s + 0x10, &spv, 4);
    std::memcpy(s + 0x14, &pcm_freq, 4);
  }
  struct Record {
    uint8_t status = 0, type = 0, vol_r = 127, vol_l = 96, attack = 255, decay = 240, sustain = 0, release = 0;
    uint8_t env = 0, echo_level = 0, echo_length = 0;
    uint32_t count = 0, freq = 256 * 440, wav = kWave;
  };
  void channel(int i, const Record& r) {
    uint8_t* c = at(kSoundInfo + 0x50 + 64 * i);
    c[0x00] = r.status;
    c[0x01] = r.type;
    c[0x02] = r.vol_r;
    c[0x03] = r.vol_l;
    c[0x04] = r.attack;
    c[0x05] = r.decay;
    c[0x06] = r.sustain;
    c[0x07] = r.release;
    c[0x09] = r.env;
    c[0x0C] = r.echo_level;
    c[0x0D] = r.echo_length;
    std::memcpy(c + 0x18, &r.count, 4);
    std::memcpy(c + 0x20, &r.freq, 4);
    std::memcpy(c + 0x24, &r.wav, 4);
  }
};

TEST(Mp2kShadow, CaptureReadsTheDriverRecords) {
  GuestRig rig;
  Mp2kShadow shadow;
  shadow.mp2k_shadow_set_rate(32768);
  shadow.address_count = 1;
  shadow.addresses[0] = 0x03000100;

  // A just-started note with attack 255: level 255 now, toward max(255 x 240 / 256, 0) = 239.
  rig.channel(0, GuestRig::Record{.status = 0x80});
  // PSG channel, unsupported type, released just-started note, unreadable wave: all silent.
  rig.channel(1, GuestRig::Record{.status = 0x80, .type = 0x01});
  rig.channel(2, GuestRig::Record{.status = 0x80, .type = 0x10});
  rig.channel(3, GuestRig::Record{.status = 0xC0});
  shadow.mp2k_shadow_capture(rig.view(), 1000, 0x03000100);
  EXPECT_EQ(shadow.captured, 1);
  EXPECT_EQ(shadow.captures_failed, 0u);
  const Mp2kShadowChannel& ch = shadow.channels[0];
  ASSERT_EQ(ch.active, 1);
  EXPECT_EQ(ch.size, kWaveSize);
  EXPECT_EQ(ch.looping, 1);
  EXPECT_FLOAT_EQ(ch.volume[0], (127 * (16 * 255 / 16) / 256) / 256.0f);
  EXPECT_FLOAT_EQ(ch.target[0], (127 * (16 * 239 / 16) / 256) / 256.0f);
  EXPECT_FLOAT_EQ(ch.volume[1], (96 * (16 * 255 / 16) / 256) / 256.0f);
  // The step follows the output rate in use: 112,640 samples per second at 32,768 output samples.
  EXPECT_DOUBLE_EQ(ch.step, 112640.0 / 32768.0);
  EXPECT_DOUBLE_EQ(shadow.out_per_driver_sample, 32768.0 / 13379.0);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(shadow.channels[i].active, 0) << i;
  EXPECT_EQ(shadow.channels_skipped, 1u);  // the unsupported type

  // Notes under way: decay from 200 gives 187 now and 175 next; release below the echo level holds it.
  rig.channel(0, GuestRig::Record{.status = 0x02, .env = 200});
  rig.channel(1, GuestRig::Record{.status = 0x42, .release = 128, .env = 20, .echo_level = 30});
  shadow.mp2k_shadow_capture(rig.view(), 2000, 0);
  EXPECT_FLOAT_EQ(shadow.channels[0].volume[0], (127 * (16 * 187 / 16) / 256) / 256.0f);
  EXPECT_FLOAT_EQ(shadow.channels[0].target[0], (127 * (16 * 175 / 16) / 256) / 256.0f);
  EXPECT_FLOAT_EQ(shadow.channels[1].volume[0], (127 * (16 * 30 / 16) / 256) / 256.0f);

  // The ident of a driver that is not running: the capture fails and the channels stay.
  rig.sound_info(kMp2kIdent, 4, 15, 224, 13379);
  shadow.mp2k_shadow_capture(rig.view(), 3000, 0);
  EXPECT_EQ(shadow.captures_failed, 1u);
  EXPECT_EQ(shadow.channels[0].active, 1);
  EXPECT_EQ(shadow.captures_attempted, 3u);
}

TEST(Mp2kShadow, CapturePeriodAndFrameFollowTheOutputRate) {
  GuestRig rig;
  struct Case {
    uint16_t soundbias;
    uint32_t period;
    uint32_t frame;
  };
  for (const Case& c : {Case{0x0200, 546, 548}, Case{0x4200, 1092, 1097}, Case{0xC200, 4369, 4389}}) {
    SCOPED_TRACE(c.period);
    auto apu = std::make_unique<GbaApu>();
    apu->apu_write_soundbias(c.soundbias);
    apu->mp2k_shadow_arm(mp2k_find_driver(rig.image.data(), rig.image.size()), rig.image.data(), rig.image.size(),
                         rig.ewram.data(), kEwramSize, rig.iwram.data(), kIwramSize, true);
    EXPECT_EQ(apu->shadow_armed, 1);
    EXPECT_EQ(apu->shadow_capture_period, c.period);
    EXPECT_EQ(apu->shadow.frame_samples, c.frame);
    EXPECT_EQ(apu->shadow.canon_pairs, 16 * c.frame);
    EXPECT_EQ(apu->shadow.addresses[0], 0x03000101u);  // a Thumb address stays as it is
  }
  // A change of rate later recomputes them.
  auto apu = std::make_unique<GbaApu>();
  apu->mp2k_shadow_arm({}, nullptr, 0, nullptr, 0, nullptr, 0, true);
  EXPECT_EQ(apu->shadow_armed, 0);  // no driver, nothing armed
  apu->apu_write_reg(0x89, 0x42);
  EXPECT_EQ(apu->shadow_capture_period, 1092u);
  EXPECT_EQ(apu->shadow.decimation, 64u);
}

TEST(Mp2kShadow, FetchDecodesCompressedBlocks) {
  GuestRig rig;
  // Block 1 (bytes 33-65): first sample 10, then deltas by index: k odd low nibble, k even high nibble.
  uint8_t* block = rig.at(kCompressedWave + 16 + 33);
  block[0] = 10;
  block[1] = 0x0F;  // high nibble unused; sample 1 = 10 + delta[15] = 9
  block[2] = 0x21;  // sample 2 = 9 + delta[2] = 13, sample 3 = 13 + delta[1] = 14
  block[3] = 0x80;  // sample 4 = 14 + delta[8] = -50
  Mp2kShadow shadow;
  Mp2kShadowChannel ch;
  ch.data = kCompressedWave + 16;
  ch.size = 128;
  ch.compressed = 1;
  const int8_t expected[] = {10, 9, 13, 14, -50, -50};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(shadow.fetch(ch, rig.view(), 64 + i), expected[i]) << i;
  EXPECT_EQ(ch.block_number, 1u);
  // Out of the cartridge: silence, and the cached block stays.
  ch.data = 0x0800FFF0;
  EXPECT_EQ(shadow.fetch(ch, rig.view(), 64 * 3), 0);
  EXPECT_EQ(ch.block_number, 1u);
}

TEST(Mp2kShadow, MixWrapsLoopsAndLimitsTheCanon) {
  GuestRig rig;
  Mp2kShadow shadow;
  shadow.mp2k_shadow_set_rate(32768);
  Mp2kShadowChannel& ch = shadow.channels[0];
  ch.active = 1;
  ch.data = kWave + 16;
  ch.size = kWaveSize;
  ch.loop_start = 16;
  ch.looping = 1;
  ch.position = kWaveSize + 5.5;
  ch.step = 1;
  ch.volume[0] = ch.target[0] = 4.0f;  // far beyond full scale: the canon saturates
  ch.volume[1] = ch.target[1] = -4.0f;
  float left = 0, right = 0;
  std::string message;
  shadow.mp2k_shadow_mix(rig.view(), 0, 0, left, right, message);
  EXPECT_DOUBLE_EQ(ch.position, 16 + std::fmod(kWaveSize + 5.5 - 16, kWaveSize - 16) + 1);
  const uint64_t last = (shadow.canon_write + shadow.canon_pairs - 1) % shadow.canon_pairs;
  const float y = ch.held;
  ASSERT_GT(std::fabs(y) * 4.0f, 1.0f);
  EXPECT_EQ(shadow.canon[2 * last], y > 0 ? 127.0f / 128.0f : -1.0f);
  EXPECT_EQ(shadow.canon[2 * last + 1], y > 0 ? -1.0f : 127.0f / 128.0f);

  // Not looping: silent from the end on, and the position stays.
  ch.looping = 0;
  ch.position = kWaveSize + 1.0;
  shadow.mp2k_shadow_mix(rig.view(), 0, 0, left, right, message);
  EXPECT_EQ(right, 0.0f);
  EXPECT_DOUBLE_EQ(ch.position, kWaveSize + 1.0);
}

// Feeds the check `seconds` of level signals; c and d are `ratio` times the FIFO levels, or their mirror
// image when `correlated` is false. Returns the last verdict.
int feed_check(Mp2kShadow& shadow, double ratio, bool correlated, int verdicts = 1) {
  int last = kMp2kNoVerdict;
  static uint64_t t = 0;
  const uint64_t per_verdict = 1024ull * shadow.decimation;
  for (uint64_t i = 0; i < per_verdict * verdicts; ++i, ++t) {
    const double m = std::sin(t * 2 * M_PI / 60000.0);
    const float a = static_cast<float>(0.3 + 0.2 * m);
    const float c = static_cast<float>(ratio * (correlated ? 0.3 + 0.2 * m : 0.3 - 0.2 * m));
    const int v = shadow.mp2k_shadow_check(a, a, c, c);
    if (v != kMp2kNoVerdict) last = v;
  }
  return last;
}

TEST(Mp2kShadowCheck, LocksDegradesAndAsksForMoreEvidence) {
  auto shadow = std::make_unique<Mp2kShadow>();
  EXPECT_EQ(feed_check(*shadow, 1.0, true), kMp2kGood);
  EXPECT_EQ(shadow->locked, 1);
  EXPECT_GT(shadow->last_correlation, 0.95f);
  EXPECT_NEAR(shadow->last_level_ratio, 1.0f, 0.01f);

  // Two misses are forgiven; the third degrades.
  EXPECT_EQ(feed_check(*shadow, 1.0, false, 2), kMp2kPoor);
  EXPECT_EQ(shadow->locked, 1);
  EXPECT_TRUE(shadow->degrade_message.empty());
  feed_check(*shadow, 1.0, false);
  EXPECT_EQ(shadow->locked, 0);
  EXPECT_EQ(shadow->degrade_count, 1u);
  EXPECT_EQ(shadow->required_streak, 2u);
  EXPECT_EQ(shadow->degrade_message.rfind("shadow/canon correlation -", 0), 0u) << shadow->degrade_message;
  EXPECT_NE(shadow->degrade_message.find("(driver variant or unsupported feature)"), std::string::npos);

  // Now two good verdicts in a row are needed.
  feed_check(*shadow, 1.0, true);
  EXPECT_EQ(shadow->locked, 0);
  feed_check(*shadow, 1.0, true);
  EXPECT_EQ(shadow->locked, 1);
}

TEST(Mp2kShadowCheck, SilentFifosGiveNoVerdict) {
  auto shadow = std::make_unique<Mp2kShadow>();
  for (uint64_t i = 0; i < 3 * 65536; ++i) EXPECT_EQ(shadow->mp2k_shadow_check(0.001f, 0.001f, 0.5f, 0.5f), kMp2kNoVerdict);
  EXPECT_EQ(shadow->locked, 0);
  EXPECT_EQ(shadow->histories[0].size(), (3 * 65536 / 64) % 1024);
}

TEST(Mp2kShadowCheck, GainCalibration) {
  struct Case {
    std::vector<double> ratios;
    bool calibrated;
    double gain;
  };
  const Case cases[] = {{{2.0, 2.05, 1.98}, true, 3.0 / (2.0 + 2.05 + 1.98)}, {{2.0, 2.5, 2.0}, false, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ratios[1]);
    auto shadow = std::make_unique<Mp2kShadow>();
    for (double q : c.ratios) EXPECT_EQ(feed_check(*shadow, q, true), kMp2kNoVerdict);
    EXPECT_EQ(shadow->calibrated, c.calibrated);
    EXPECT_NEAR(shadow->gain, c.gain, 0.005);
  }
  // Calibration gives up after six tries; then a far-off level is a poor verdict.
  auto shadow = std::make_unique<Mp2kShadow>();
  for (double q : {2.0, 2.5, 2.0, 2.5, 2.0, 2.5}) feed_check(*shadow, q, true);
  EXPECT_EQ(shadow->calibrated, 0);
  EXPECT_EQ(feed_check(*shadow, 2.0, true), kMp2kPoor);
}

TEST(Mp2kInspect, JsonOfTheDriverState) {
  GuestRig rig;
  std::string out;
  put32(rig.iwram, kMp2kSoundInfoPointer & 0x7FFF, 0x06000000);
  mp2k_inspect_json(rig.view(), out);
  EXPECT_EQ(out, "{\"ok\":true,\"live\":false,\"reason\":\"SoundInfo ptr 0x06000000 out of RAM\",\"sound_info\":100663296}");

  put32(rig.iwram, kMp2kSoundInfoPointer & 0x7FFF, kSoundInfo);
  rig.channel(0, GuestRig::Record{.status = 0x02, .env = 99, .count = 7});
  rig.channel(1, GuestRig::Record{.status = 0x02, .wav = 0x06001000});  // wave in VRAM
  out.clear();
  mp2k_inspect_json(rig.view(), out);
  EXPECT_EQ(out.rfind("{\"ok\":true,\"sound_info\":50335744,\"ident\":1752395092,\"live\":true,\"master_vol\":15,"
                      "\"reverb\":0,\"max_chans\":4,\"pcm_freq\":13379,\"spv\":224,\"channels\":[{\"ch\":0,",
                      0),
            0u)
      << out;
  EXPECT_NE(out.find("{\"ch\":0,\"active\":true,\"status\":2,\"type\":0,\"vol_r\":127,\"vol_l\":96,\"env\":99,\"count\":7,"
                     "\"freq\":112640,\"wav\":134221824,\"wav_region_ok\":true,\"wav_hdr_ok\":true,\"wav_size\":256,"
                     "\"wav_loop\":0,\"loop\":true,\"corrupt\":false}"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\"ch\":1,\"active\":true,\"status\":2,\"type\":0,\"vol_r\":127,\"vol_l\":96,\"env\":0,\"count\":0,"
                     "\"freq\":112640,\"wav\":100667392,\"wav_region_ok\":false,\"wav_hdr_ok\":false,\"wav_size\":0,"
                     "\"wav_loop\":0,\"loop\":false,\"corrupt\":true}"),
            std::string::npos);
  EXPECT_NE(out.find(",{\"ch\":11,"), std::string::npos);
  EXPECT_EQ(out.substr(out.size() - 21), "],\"any_corrupt\":true}");
}

TEST(Mp2kInspect, ReadsTheBusMemoriesWithoutSideEffects) {
  GuestRig rig;
  rig.channel(0, GuestRig::Record{.status = 0x02, .env = 99});
  auto bus = std::make_unique<GbaBus>();
  bus->rom = rig.image.data();
  bus->rom_size = rig.image.size();
  std::memcpy(bus->ewram, rig.ewram.data(), kEwramSize);
  std::memcpy(bus->iwram, rig.iwram.data(), kIwramSize);
  // SoundInfo in the I/O region would be read through the bus with its side effects; the view refuses.
  std::string via_bus, via_view;
  mp2k_inspect_json(*bus, via_bus);
  mp2k_inspect_json(rig.view(), via_view);
  EXPECT_EQ(via_bus, via_view);
  const uint64_t unmapped = bus->unmapped_count;
  rig.channel(0, GuestRig::Record{.status = 0x02, .wav = 0x0E000000});  // the save chip: never touched
  std::memcpy(bus->iwram, rig.iwram.data(), kIwramSize);
  via_bus.clear();
  mp2k_inspect_json(*bus, via_bus);
  EXPECT_EQ(bus->unmapped_count, unmapped);
  EXPECT_NE(via_bus.find("\"wav_region_ok\":false"), std::string::npos);
}

// A small model of the game's sound driver: once per video frame it starts notes, moves their envelopes,
// writes its channel records and mixes one frame of 8-bit samples at its own rate; sound DMA on timer 0
// hands them to FIFO A (R side) and FIFO B (L side). The records can follow one note pattern while the
// FIFOs play another, which is what a driver the shadow does not understand looks like.
class DriverModel {
 public:
  static constexpr uint32_t kPcmFreq = 13379;
  static constexpr uint32_t kSpv = 224;
  static constexpr uint32_t kTimerPeriod = 1254;  // 16,777,216 / 13,379
  static constexpr uint64_t kFrameCycles = 280896;

  struct Voice {
    uint8_t status = 0;
    uint32_t env = 0;
    double position = 0;
  };

  explicit DriverModel(uint16_t soundbias) : apu(std::make_unique<GbaApu>()) {
    apu->apu_write_soundbias(soundbias);
    apu->apu_write_reg(0x84, 0x80);
    apu->apu_write_reg16(0x80, 0x0077);
    // A full volume to the right, B full volume to the left, both on timer 0, both reset.
    apu->apu_write_reg16(0x82, 0xA90E);
    out_a.assign(kSpv + 32, 0);
    out_b.assign(kSpv + 32, 0);
    apu->mp2k_shadow_arm(mp2k_find_driver(rig.image.data(), rig.image.size()), rig.image.data(), rig.image.size(),
                         rig.ewram.data(), kEwramSize, rig.iwram.data(), kIwramSize, true);
  }

  // Runs `seconds` of guest time; `write_period` > 0 adds a harmless SOUNDCNT_L write every so many cycles.
  void run(double seconds, uint32_t write_period = 0) {
    const uint64_t end = now + static_cast<uint64_t>(seconds * 16777216.0);
    std::vector<int16_t> chunk(kApuRingSize);
    while (now < end) {
      uint64_t next = std::min({next_overflow, next_frame, end});
      if (write_period) next = std::min(next, (now / write_period + 1) * write_period);
      apu->apu_advance(static_cast<uint32_t>(next - now));
      now = next;
      if (write_period && now % write_period == 0) apu->apu_write_reg(0x80, 0x77);
      if (now == next_frame) {
        frame();
        next_frame += kFrameCycles;
      }
      if (now == next_overflow) {
        overflow();
        next_overflow += kTimerPeriod;
      }
      const size_t n = apu->apu_pop_samples(chunk.data(), chunk.size());
      heard.insert(heard.end(), chunk.begin(), chunk.begin() + n);
      if (apu->shadow.locked && !lock_sample) lock_sample = heard.size();
    }
  }

  // The notes the FIFOs play restart every `heard_period` frames; the records show every `shown_period`.
  int shown_period = 15;
  int heard_period = 15;
  GuestRig rig;
  std::unique_ptr<GbaApu> apu;
  std::vector<int16_t> heard;
  size_t lock_sample = 0;

 private:
  static void envelope(Voice& v) {
    if (v.status & 0x80) {
      v.status = 0x02;  // attack 255 reaches the top at once
      v.env = 255;
      v.position = 0;
    } else if (v.status == 0x02) {
      v.env = v.env * 240 / 256;
    }
  }

  void frame() {
    envelope(shown);
    envelope(played);
    // Mix this frame at the driver's rate, the way the driver does: 8 bits, volume x level / 256.
    const int32_t vol_r = 127 * (16 * static_cast<int32_t>(played.env) / 16) / 256;
    const int32_t vol_l = 96 * (16 * static_cast<int32_t>(played.env) / 16) / 256;
    for (uint32_t i = 0; i < kSpv; ++i) {
      const int32_t s = played.status ? static_cast<int8_t>(rig.image[(kWave & 0xFFFF) + 16 +
                                                                      static_cast<uint32_t>(played.position) % kWaveSize])
                                      : 0;
      out_a.push_back(static_cast<int8_t>(std::clamp(s * vol_r / 256, -128, 127)));
      out_b.push_back(static_cast<int8_t>(std::clamp(s * vol_l / 256, -128, 127)));
      played.position = std::fmod(played.position + 112640.0 / kPcmFreq, kWaveSize);
    }
    // The sequencer starts the next notes; the mixer takes them at the next frame.
    ++frames;
    if (frames % shown_period == 1 % shown_period) shown.status = 0x80;
    if (frames % heard_period == 1 % heard_period) played.status = 0x80;
    rig.channel(0, GuestRig::Record{.status = shown.status, .env = static_cast<uint8_t>(shown.env)});
  }

  void overflow() {
    const bool want_a = apu->apu_fifo_wants_dma(0);
    const bool want_b = apu->apu_fifo_wants_dma(1);
    apu->apu_timer_overflow(0);
    if (want_a) dma(out_a, 0xA0);
    if (want_b) dma(out_b, 0xA4);
  }

  void dma(std::deque<int8_t>& from, uint32_t fifo) {
    for (int w = 0; w < 4; ++w) {
      uint32_t word = 0;
      for (int b = 0; b < 4; ++b) {
        const int8_t v = from.empty() ? 0 : from.front();
        if (!from.empty()) from.pop_front();
        word |= static_cast<uint32_t>(static_cast<uint8_t>(v)) << (8 * b);
      }
      apu->apu_write_reg32(fifo, word);
    }
  }

  Voice shown, played;
  std::deque<int8_t> out_a, out_b;
  uint64_t now = 0;
  uint64_t next_overflow = kTimerPeriod;
  uint64_t next_frame = 0;
  uint64_t frames = 0;
};

size_t rising_edges(const std::vector<int16_t>& s, size_t from, size_t to) {
  size_t n = 0;
  for (size_t i = from + 1; i < to; ++i) n += s[i - 1] < 0 && s[i] >= 0;
  return n;
}

double rms(const std::vector<int16_t>& s, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += static_cast<double>(s[i]) * s[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

std::string output_name(const char* what) {
  return std::string("mp2k_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + what;
}

class Mp2kShadowRun : public ::testing::TestWithParam<uint16_t> {};

TEST_P(Mp2kShadowRun, LocksOnAgreementAtTheHardwareLevel) {
  DriverModel model(GetParam());
  model.run(3.0);
  ASSERT_EQ(model.apu->shadow.locked, 1) << "correlation " << model.apu->shadow.last_correlation << " ratio "
                                         << model.apu->shadow.last_level_ratio;
  EXPECT_EQ(model.apu->shadow.degrade_count, 0u);
  EXPECT_NEAR(model.apu->shadow.gain, 1.0f, 1e-6);

  // Three whole note periods on either side of the lock sound equally loud.
  const uint32_t rate = model.apu->apu_output_rate();
  const size_t period = 15 * DriverModel::kFrameCycles / model.apu->cycles_per_sample;
  const size_t lock = model.lock_sample;
  ASSERT_GT(lock, 3 * period + rate / 10);
  ASSERT_LE(lock + 3 * period, model.heard.size());
  const double before = rms(model.heard, lock - 3 * period, lock);
  const double after = rms(model.heard, lock, lock + 3 * period);
  EXPECT_GT(before, 1000.0);
  EXPECT_NEAR(20 * std::log10(after / before), 0.0, 0.5) << "before " << before << " after " << after;
  // And at the same pitch: 440 Hz either way.
  const double seconds = static_cast<double>(3 * period) / rate;
  EXPECT_NEAR(rising_edges(model.heard, lock - 3 * period, lock) / seconds, 440.0, 5.0);
  EXPECT_NEAR(rising_edges(model.heard, lock, lock + 3 * period) / seconds, 440.0, 5.0);

  // The locked shadow obeys the direct-sound controls as the FIFO bytes do.
  struct Control {
    const char* name;
    uint32_t offset;
    uint8_t value;
    double gain_db;  // relative to full volume; -inf for silence
  };
  const Control controls[] = {
      {"half volume", 0x82, 0x00, -6.02},
      {"routing off", 0x83, 0x00, -INFINITY},
      {"master off", 0x84, 0x00, -INFINITY},
  };
  for (const Control& c : controls) {
    SCOPED_TRACE(c.name);
    const uint8_t saved = c.offset == 0x84 ? 0x80 : c.offset == 0x82 ? 0x0E : 0x21;
    const size_t from = model.heard.size();
    model.apu->apu_write_reg(c.offset, c.value);
    model.run(static_cast<double>(3 * period) / rate);
    ASSERT_EQ(model.apu->shadow.locked, 1);
    const double level = rms(model.heard, from + 8, model.heard.size());
    if (std::isinf(c.gain_db))
      EXPECT_EQ(level, 0.0);
    else
      EXPECT_NEAR(20 * std::log10(level / before), c.gain_db, 0.5);
    model.apu->apu_write_reg(c.offset, saved);
  }
  test_support::save_output_on_failure(output_name("output"), model.heard, rate);
}

INSTANTIATE_TEST_SUITE_P(Rates, Mp2kShadowRun, ::testing::Values(0x0200, 0x4200),
                         [](const ::testing::TestParamInfo<uint16_t>& info) {
                           return info.param == 0x0200 ? std::string("Hz32768") : std::string("Hz65536");
                         });

TEST(Mp2kShadowRunTest, FallsBackWhenTheFifosDiverge) {
  DriverModel model(0x0200);
  model.run(3.0);
  ASSERT_EQ(model.apu->shadow.locked, 1);
  // The driver now plays something its records do not show.
  model.heard_period = 4;
  testing::internal::CaptureStderr();
  model.run(6.0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(model.apu->shadow.locked, 0);
  EXPECT_GE(model.apu->shadow.degrade_count, 1u);
  EXPECT_NE(err.find("[audio] MP2K shadow DEGRADED: shadow/canon correlation "), std::string::npos) << err;

  // Unlocked, the output is the hardware mix of the FIFO bytes again.
  std::vector<ApuTraceRecord> records(2000);
  uint64_t first = 0;
  const size_t n = model.apu->apu_copy_trace(model.apu->total_samples - records.size(), records.size(),
                                             records.data(), &first);
  ASSERT_EQ(n, records.size());
  bool any_fifo = false;
  for (const ApuTraceRecord& r : records) {
    ASSERT_EQ(r.sample, model.apu->apu_direct_sound_part(r.fifo_a, r.fifo_b));
    any_fifo = any_fifo || r.fifo_a != 0;
  }
  EXPECT_TRUE(any_fifo);
  test_support::save_output_on_failure(output_name("output"), model.heard, model.apu->apu_output_rate());
}

TEST(Mp2kShadowRunTest, RegisterWritesInMidBatchDoNotSpliceTheFifos) {
  DriverModel plain(0x0200), written(0x0200);
  plain.run(3.0);
  written.run(3.0);
  ASSERT_EQ(plain.apu->shadow.locked, 1);
  const size_t from = plain.heard.size();
  plain.run(0.5);
  written.run(0.5, 300);
  ASSERT_EQ(plain.heard.size(), written.heard.size());
  size_t differ = 0;
  for (size_t i = from; i < plain.heard.size(); ++i) differ += plain.heard[i] != written.heard[i];
  EXPECT_EQ(differ, 0u);
  test_support::save_output_on_failure(output_name("written"), written.heard, written.apu->apu_output_rate());
}

TEST(Mp2kShadowRunTest, StateLoadForgetsTheOldTimeline) {
  DriverModel model(0x0200);
  model.run(3.0);
  ASSERT_EQ(model.apu->shadow.locked, 1);
  model.apu->shadow.gain = 0.8f;  // as if calibrated
  model.apu->shadow.calibrated = 1;
  model.apu->apu_state_loaded();
  const Mp2kShadow& shadow = model.apu->shadow;
  EXPECT_EQ(shadow.locked, 0);
  for (const Mp2kShadowChannel& ch : shadow.channels) EXPECT_EQ(ch.active, 0);
  for (const auto& h : shadow.histories) EXPECT_TRUE(h.empty());
  EXPECT_EQ(shadow.gain, 0.8f);
  EXPECT_EQ(shadow.calibrated, 1);

  // The hardware mix plays at once; the next capture comes with the next sample.
  const uint64_t captures = shadow.captures_attempted;
  model.run(0.01);
  EXPECT_EQ(shadow.captures_attempted, captures + 1);
  std::vector<ApuTraceRecord> records(100);
  uint64_t first = 0;
  model.apu->apu_copy_trace(model.apu->total_samples - 100, 100, records.data(), &first);
  for (const ApuTraceRecord& r : records) ASSERT_EQ(r.sample, model.apu->apu_direct_sound_part(r.fifo_a, r.fifo_b));
  // The records that go on agreeing bring the lock back.
  model.run(3.0);
  EXPECT_EQ(shadow.locked, 1);
}

}  // namespace
}  // namespace gba
