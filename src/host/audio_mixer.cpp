/*
 * Mixes a buffer in blocks of at most kMixerBlock samples on one process-wide AudioMixer. The
 * master volume scales the guest's samples alone, while voices and stream are added at their own
 * volumes. Sums stay in 32 bits until the final clamp, so loud parts can cancel out before the
 * limit applies.
 */
#include "host/audio_mixer.h"

#include <algorithm>
#include <cstring>

namespace tessarine {
namespace {

void stop_voice(MixerVoice& v) { v = MixerVoice{}; }

// n must not exceed kMixerBlock, the size of both stack buffers.
void mix_block(AudioMixer& m, int16_t* samples, size_t n) {
  int16_t stream_buf[kMixerBlock];
  size_t produced = 0;
  if (m.stream_active && m.stream_enabled && m.stream) {
    std::memset(stream_buf, 0, sizeof stream_buf);
    produced = m.stream(m.stream_user, stream_buf, n);
    // A count above n is discarded, while a short one is still mixed; both end the stream.
    if (produced > n) {
      produced = 0;
      m.stream_active = 0;
    } else if (produced < n) {
      m.stream_active = 0;
    }
  }

  int32_t mix[kMixerBlock];
  for (size_t i = 0; i < n; ++i) mix[i] = samples[i] * m.master_volume / 100;

  for (MixerVoice& v : m.voices) {
    if (v.slot == 0) continue;
    if (v.slot < 1 || v.slot > kMixerSlots) {
      stop_voice(v);
      continue;
    }
    const MixerClip& clip = m.slots[v.slot - 1];
    if (clip.samples.empty() || !clip.ready || v.position >= clip.samples.size()) {
      stop_voice(v);
      continue;
    }
    for (size_t i = 0; i < n; ++i) {
      mix[i] += clip.samples[v.position] * v.volume / 100;
      // A looping voice wraps within the block: a 100-sample clip started at 0 fills 1024 samples
      // with ten passes and ends at position 24.
      if (++v.position < clip.samples.size()) continue;
      v.position = 0;
      if (!v.loop) {
        stop_voice(v);
        break;
      }
    }
  }

  for (size_t i = 0; i < produced; ++i) mix[i] += stream_buf[i] * m.stream_volume / 100;
  for (size_t i = 0; i < n; ++i) samples[i] = static_cast<int16_t>(std::clamp(mix[i], -32768, 32767));
}

}  // namespace

AudioMixer& audio_mixer() {
  static AudioMixer mixer;
  return mixer;
}

void audio_mixer_process(int16_t* samples, size_t count) {
  if (!samples || count == 0) return;
  AudioMixer& m = audio_mixer();
  for (size_t done = 0; done < count; done += kMixerBlock) mix_block(m, samples + done, std::min(kMixerBlock, count - done));
}

void audio_mixer_stop_all() {
  AudioMixer& m = audio_mixer();
  for (MixerVoice& v : m.voices) stop_voice(v);
  // The callback, stream_enabled and the stored clips are kept.
  m.stream_active = 0;
}

void audio_mixer_reset() {
  audio_mixer_stop_all();
  audio_mixer().master_volume = 100;
}

}  // namespace tessarine
