// The output mixer between the guest's sound and the host audio output: master volume, eight voices that
// play stored clips and an optional stream callback, summed and clamped back to 16 bits in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessarine {

inline constexpr int kMixerSlots = 64;
inline constexpr int kMixerVoices = 8;
inline constexpr size_t kMixerBlock = 1024;

struct MixerClip {
  std::vector<int16_t> samples;
  uint8_t ready = 0;
};

struct MixerVoice {
  int32_t slot = 0;  // 0 idle, 1..64
  uint32_t position = 0;
  int32_t volume = 100;
  uint8_t loop = 0;
};

using MixerStreamCallback = size_t (*)(void* user, int16_t* buffer, size_t requested);

struct AudioMixer {
  MixerClip slots[kMixerSlots];
  MixerVoice voices[kMixerVoices];
  MixerStreamCallback stream = nullptr;
  void* stream_user = nullptr;
  int32_t stream_volume = 100;
  uint8_t stream_enabled = 0;
  uint8_t stream_active = 0;
  int32_t master_volume = 100;
};

AudioMixer& audio_mixer();
void audio_mixer_process(int16_t* samples, size_t count);
void audio_mixer_stop_all();
void audio_mixer_reset();

}  // namespace tessarine
