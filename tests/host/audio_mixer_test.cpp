/*
 * Drives the mixer through the single shared instance that audio_mixer() returns: a test writes
 * its fields directly, runs audio_mixer_process over a short block in place, then checks both the
 * samples and the state left behind. That instance outlives a test, so the fixture clears it
 * before and after. Voices and the stream switch themselves off when they run out or misbehave,
 * which the tests see as a slot or active flag back at 0.
 */
#include "host/audio_mixer.h"

#include <gtest/gtest.h>

#include <vector>

namespace tessarine {
namespace {

class AudioMixerTest : public ::testing::Test {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  static void clear() {
    AudioMixer& m = audio_mixer();
    audio_mixer_reset();
    for (MixerClip& c : m.slots) c = MixerClip{};
    m.stream = nullptr;
    m.stream_enabled = 0;
  }
};

TEST_F(AudioMixerTest, MasterVolumeTruncatesAndIdleMixerIsIdentity) {
  const struct {
    // At volume 50, -3 becomes -1.5 and 32767 becomes 16383.5; both lose the fraction towards
    // zero, giving -1 and 16383.
    int volume;
    int16_t in;
    int16_t out;
  } cases[] = {{100, -3, -3}, {100, 32767, 32767}, {50, -3, -1}, {50, 32767, 16383}, {0, -32768, 0}};
  for (const auto& c : cases) {
    audio_mixer().master_volume = c.volume;
    int16_t s = c.in;
    audio_mixer_process(&s, 1);
    EXPECT_EQ(s, c.out) << c.volume << " " << c.in;
  }
  audio_mixer().master_volume = 100;
  std::vector<int16_t> block(2048);
  // From i = 1697 the value passes 32767 and the cast wraps it, so the block holds a wide spread
  // of both signs.
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<int16_t>(i * 37 - 30000);
  const std::vector<int16_t> before = block;
  audio_mixer_process(block.data(), block.size());
  EXPECT_EQ(block, before);
}

TEST_F(AudioMixerTest, VoicesAddClipsClampAndStopAtEnd) {
  AudioMixer& m = audio_mixer();
  m.slots[0].samples = {30000, 30000, 1000};
  m.slots[0].ready = 1;
  // Voice slots count from 1, so this plays slots[0]; 0 marks a stopped voice.
  m.voices[0] = {1, 0, 100, 0};
  int16_t s[5] = {10000, -10000, 0, 7, 7};
  audio_mixer_process(s, 5);
  EXPECT_EQ(s[0], 32767);  // clamped
  EXPECT_EQ(s[1], 20000);
  EXPECT_EQ(s[2], 1000);
  EXPECT_EQ(s[3], 7);  // the clip ended and the voice stopped
  EXPECT_EQ(m.voices[0].slot, 0);

  m.voices[1] = {1, 0, 50, 1};  // looping at half volume
  int16_t t[4] = {};
  audio_mixer_process(t, 4);
  // 30000 at half volume is 15000; the fourth sample is past the three-sample clip and starts it
  // again.
  EXPECT_EQ(t[0], 15000);
  EXPECT_EQ(t[2], 500);
  EXPECT_EQ(t[3], 15000);
  EXPECT_EQ(m.voices[1].slot, 1);

  m.voices[2] = {65, 0, 100, 0};  // out of range
  m.voices[3] = {2, 0, 100, 0};   // empty clip
  int16_t u = 0;
  audio_mixer_process(&u, 1);
  EXPECT_EQ(m.voices[2].slot, 0);
  EXPECT_EQ(m.voices[3].slot, 0);

  audio_mixer_reset();
  for (const MixerVoice& v : m.voices) {
    EXPECT_EQ(v.slot, 0);
    EXPECT_EQ(v.volume, 100);
  }
  EXPECT_EQ(m.stream_active, 0);
}

size_t g_stream_result = 0;
// Fills the whole request whatever it reports, so the output shows which samples the mixer
// accepted.
size_t stream_fill(void*, int16_t* buffer, size_t requested) {
  for (size_t i = 0; i < requested; ++i) buffer[i] = 100;
  return g_stream_result;
}

TEST_F(AudioMixerTest, StreamReportingTooManyOrTooFewSwitchesOff) {
  AudioMixer& m = audio_mixer();
  m.stream = stream_fill;
  m.stream_enabled = 1;
  m.stream_active = 1;
  g_stream_result = 2;  // fewer than asked: those are used, then off
  int16_t s[4] = {};
  audio_mixer_process(s, 4);
  EXPECT_EQ(s[0], 100);
  EXPECT_EQ(s[1], 100);
  EXPECT_EQ(s[2], 0);
  EXPECT_EQ(m.stream_active, 0);

  // The short read above switched the stream off, so it is armed again.
  m.stream_active = 1;
  g_stream_result = 5;  // more than asked: discarded, off
  int16_t t[4] = {};
  audio_mixer_process(t, 4);
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(m.stream_active, 0);
}

}  // namespace
}  // namespace tessarine
