// Host audio output: the direct queue, or the callback that drains the resampler ring on SDL's audio
// thread. Blocks arrive at the rate the APU reports with each one; the queue is opened at that rate and
// the resampler converts from it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "host/host_window_impl.h"
#include "runtime/env.h"

namespace tessarine {
namespace {

constexpr double kGuestFrameRate = 59.72750056960583;

bool audio_probe_on() {
  static const bool on = env_flag_on("TESSARINE_AUDIO_PROBE");
  return on;
}

// The output rate is the one SDL granted, not the one asked for, so the conversion ratio matches
// the device. Naming the guest's top rate here lets the ring be allocated once; a later change of
// rate then needs no reallocation while the audio thread is reading it.
AudioResamplerConfig resampler_config(double input_rate, double output_rate) {
  AudioResamplerConfig c;
  c.channels = 1;
  c.input_rate = input_rate;
  c.output_rate = output_rate;
  c.max_input_rate = kGuestAudioMaxRate;
  return c;
}

// Opens the queue at the guest's own rate and records that rate for the timing sums in
// push_direct. SDL opens devices paused, which is why direct_playing starts false: push_direct
// unpauses once enough audio has gathered. On failure audio_device is 0, and
// host_window_push_audio then returns early.
bool open_direct(HostWindowImpl& impl, uint32_t rate) {
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(rate);
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = 1024;
  SDL_AudioSpec have{};
  const char* device = impl.audio_device_name.empty() ? nullptr : impl.audio_device_name.c_str();
  // With no allowed changes SDL converts internally, so the device accepts exactly this rate,
  // format and channel count, and the byte sums elsewhere can count on two bytes per frame.
  impl.audio_device = SDL_OpenAudioDevice(device, 0, &want, &have, 0);
  if (!impl.audio_device) return false;
  impl.device_rate = have.freq;
  impl.input_rate = rate;
  impl.direct_playing = false;
  const char* driver = SDL_GetCurrentAudioDriver();
  std::fprintf(stderr,
               "host_window: audio=direct-queue driver=%s device=%s format=%dHz mono S16 quantum=%u\n",
               driver ? driver : "(unknown)", device ? device : "(default)", have.freq,
               static_cast<unsigned>(have.samples));
  return true;
}

// Adds up each block but prints on one push in 120, then clears the window so that peak and RMS
// describe just the blocks since the last line. The running totals, such as pushes and underruns,
// are kept.
void probe_direct(HostWindowImpl& impl, const int16_t* s, size_t n, uint32_t queued) {
  AudioProbeStats& st = impl.audio_stats;
  for (size_t i = 0; i < n; ++i) {
    st.nonzero += s[i] != 0;
    st.peak = std::max(st.peak, std::abs(static_cast<int>(s[i])));
    st.sum_squares += static_cast<double>(s[i]) * s[i];
  }
  st.window_samples += n;
  if (st.pushes % 120 != 0) return;
  // Mono 16-bit audio takes two bytes per frame, so at 32768 Hz one millisecond is about 65.5
  // bytes. The queue sizes printed below are byte counts divided by this.
  const double bytes_per_ms = 2.0 * impl.device_rate / 1000.0;
  std::fprintf(
      stderr,
      "[gba-audio-probe] direct pushes=%llu audio=%.1fs queue=%.1fms min=%.1fms max=%.1fms underrun=%llu "
      "block_nonzero=%zu/%zu rms=%.1f peak=%d\n",
      static_cast<unsigned long long>(st.pushes), static_cast<double>(st.samples_pushed) / impl.input_rate,
      queued / bytes_per_ms, st.min_queued / bytes_per_ms, st.max_queued / bytes_per_ms,
      static_cast<unsigned long long>(st.underruns), st.nonzero, st.window_samples,
      st.window_samples ? std::sqrt(st.sum_squares / static_cast<double>(st.window_samples)) : 0.0, st.peak);
  // The next window starts from the present queue level; starting from zero would pin its minimum
  // at 0 ms.
  st.min_queued = st.max_queued = queued;
  st.sum_squares = 0;
  st.peak = 0;
  st.nonzero = 0;
  st.window_samples = 0;
}

// Plays from SDL's queue with a cushion. The device stays paused until an eighth of a second has
// been queued; when the queue runs dry it is paused again and the cushion is rebuilt, so one late
// block costs one gap and not a series of clicks. At 32768 Hz the threshold is 32768 / 4 = 8192
// bytes, which is 4096 frames or 125 ms.
void push_direct(HostWindowImpl& impl, const int16_t* samples, size_t count) {
  AudioProbeStats& st = impl.audio_stats;
  uint32_t queued = SDL_GetQueuedAudioSize(impl.audio_device);
  // This has to be checked before the new block is queued, since afterwards the queue is no longer
  // empty and the underrun would go unnoticed.
  if (impl.direct_playing && queued == 0) {
    ++st.underruns;
    SDL_PauseAudioDevice(impl.audio_device, 1);
    impl.direct_playing = false;
  }
  st.min_queued = std::min(st.min_queued, queued);
  if (SDL_QueueAudio(impl.audio_device, samples, static_cast<Uint32>(count * 2)) != 0) {
    // A failing device would fail on each block, so the message is printed once. The block is
    // dropped and left out of the push counts.
    if (!impl.queue_failure_reported)
      std::fprintf(stderr, "host_window: SDL_QueueAudio failed: %s\n", SDL_GetError());
    impl.queue_failure_reported = true;
    return;
  }
  // Read again so that the maximum, the start threshold and the probe see the level with the new
  // block included.
  queued = SDL_GetQueuedAudioSize(impl.audio_device);
  st.max_queued = std::max(st.max_queued, queued);
  ++st.pushes;
  st.samples_pushed += count;
  // 125 ms of input before playback starts or resumes.
  if (!impl.direct_playing && queued >= impl.input_rate / 4) {
    SDL_PauseAudioDevice(impl.audio_device, 0);
    impl.direct_playing = true;
  }
  if (audio_probe_on()) probe_direct(impl, samples, count, queued);
}

// Hands the block to the ring that the audio thread drains. The resampler does no locking of its
// own, so the mutex must be held for the push and for reading its counters.
void push_callback(HostWindowImpl& impl, const int16_t* samples, size_t count) {
  SDL_LockMutex(impl.audio_mutex);
  audio_resampler_push(&impl.resampler, samples, count);
  const AudioResampler& live = impl.resampler;
  // The counters are copied while the lock is held and printed after it is released; a slow write
  // to stderr would otherwise block the audio callback.
  const struct {
    uint64_t underruns, stretched_frames, stretch_events, overflow_drops;
    double fill_ms, correction, output_rate;
  } r{live.underruns,      live.stretched_frames,          live.stretch_events,
      live.overflow_drops, audio_resampler_fill_ms(&live), live.correction,
      live.cfg.output_rate};
  SDL_UnlockMutex(impl.audio_mutex);
  AudioProbeStats& st = impl.audio_stats;
  ++st.pushes;
  st.samples_pushed += count;
  if (!audio_probe_on() || st.pushes % 120 != 0) return;
  const double audio_s = static_cast<double>(st.samples_pushed) / impl.input_rate;
  std::fprintf(
      stderr,
      "[gba-audio-probe] pushes=%llu audio=%.1fs bridge_underrun=%llu(%.2f/s) stretch=%.0fms(ev=%llu) "
      "overflow_drops=%llu fill_ms=%.1f corr=%+.3f%% gt_compile=%.1fms(+%.1fms)\n",
      static_cast<unsigned long long>(st.pushes), audio_s, static_cast<unsigned long long>(r.underruns),
      audio_s > 0 ? static_cast<double>(r.underruns) / audio_s : 0.0,
      static_cast<double>(r.stretched_frames) * 1000.0 / r.output_rate,
      static_cast<unsigned long long>(r.stretch_events), static_cast<unsigned long long>(r.overflow_drops),
      r.fill_ms, r.correction * 100.0, 0.0, 0.0);
}

}  // namespace

// Chooses between the two output paths by audio_direct. In callback mode a resampler that fails to
// start still gives true: the device runs, the callback writes silence and pushed blocks are
// dropped.
bool host_open_audio(HostWindowImpl& impl) {
  if (!SDL_WasInit(SDL_INIT_AUDIO)) return false;
  const char* name = env_value("TESSARINE_AUDIO_DEVICE");
  impl.audio_device_name = name && *name ? name : "";
  impl.input_rate = kGuestAudioResetRate;
  if (impl.audio_direct) {
    if (!open_direct(impl, impl.input_rate)) return false;
    if (audio_probe_on()) {
      // SDL may answer -1 when it cannot list the devices, and the loop then does not run.
      const int n = SDL_GetNumAudioDevices(0);
      for (int i = 0; i < n; ++i)
        std::fprintf(stderr, "host_window: audio_device[%d]=%s\n", i, SDL_GetAudioDeviceName(i, 0));
    }
    return true;
  }
  SDL_AudioSpec want{};
  want.freq = 65536;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = 1024;
  want.callback = host_window_audio_callback;
  want.userdata = &impl;
  SDL_AudioSpec have{};
  const char* device = impl.audio_device_name.empty() ? nullptr : impl.audio_device_name.c_str();
  // The device may grant another frequency than 65536, and the resampler is set up for whatever
  // comes back in have.freq. Format and channel count are not negotiable, so the callback can
  // treat its stream as mono 16-bit.
  impl.audio_device = SDL_OpenAudioDevice(device, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (!impl.audio_device) return false;
  impl.device_rate = have.freq;
  // The device is still paused, so the callback cannot run while the mutex and the resampler are
  // being built. Unpausing must stay the last step.
  impl.audio_mutex = SDL_CreateMutex();
  impl.resampler_ready =
      impl.audio_mutex &&
      audio_resampler_init(&impl.resampler, resampler_config(impl.input_rate, have.freq)) == 0;
  SDL_PauseAudioDevice(impl.audio_device, 0);
  return true;
}

// The device goes first: once SDL_CloseAudioDevice returns, the callback no longer runs, and the
// ring and the mutex it uses can be released. Each handle is reset, so a second call does nothing.
void host_close_audio(HostWindowImpl& impl) {
  if (impl.audio_device) SDL_CloseAudioDevice(impl.audio_device);
  impl.audio_device = 0;
  if (impl.resampler_ready) audio_resampler_free(&impl.resampler);
  impl.resampler_ready = false;
  if (impl.audio_mutex) SDL_DestroyMutex(impl.audio_mutex);
  impl.audio_mutex = nullptr;
}

// Entry point for guest audio: scales by volume, follows a change of rate, then passes the block
// to the active path. A rate of 0 keeps the current one.
void host_window_push_audio(HostWindow& w, const int16_t* samples, size_t count, uint32_t rate) {
  HostWindowImpl* impl = host_impl(w);
  if (!impl || !samples || count == 0 || !impl->audio_device) return;
  if (impl->volume != 100) {
    // The caller's samples are const, so scaling goes through a scratch buffer that is reused
    // between calls. The product is an int before the division: at volume 50 a sample of 30000
    // becomes 1500000 / 100 = 15000.
    impl->audio_scratch.resize(count);
    for (size_t i = 0; i < count; ++i)
      impl->audio_scratch[i] = static_cast<int16_t>(samples[i] * impl->volume / 100);
    samples = impl->audio_scratch.data();
  }
  if (rate > 0 && rate != impl->input_rate) {
    if (impl->audio_direct) {
      // The queue plays at the rate it was opened with: reopen it at the guest's new rate.
      SDL_CloseAudioDevice(impl->audio_device);
      // Zeroed before reopening so that no closed handle is left behind if open_direct fails.
      // Audio still in the old queue is lost, and the new one builds its cushion afresh.
      impl->audio_device = 0;
      if (!open_direct(*impl, rate)) return;
    } else {
      // The rate change rewrites the filter table that the callback reads, so it needs the same
      // lock as a push.
      SDL_LockMutex(impl->audio_mutex);
      audio_resampler_set_input_rate(&impl->resampler, rate);
      SDL_UnlockMutex(impl->audio_mutex);
      impl->input_rate = rate;
    }
  }
  if (impl->audio_direct) {
    push_direct(*impl, samples, count);
  } else if (impl->resampler_ready) {
    push_callback(*impl, samples, count);
  }
}

// Runs on SDL's audio thread and must fill the whole buffer each time, hence the zeroes when there
// is no resampler. length is in bytes: 2048 bytes are 1024 mono frames.
void host_window_audio_callback(void* user, uint8_t* stream, int length) {
  auto* impl = static_cast<HostWindowImpl*>(user);
  if (!impl || !impl->resampler_ready) {
    SDL_memset(stream, 0, static_cast<size_t>(length));
    return;
  }
  SDL_LockMutex(impl->audio_mutex);
  audio_resampler_pull(&impl->resampler, reinterpret_cast<int16_t*>(stream),
                       static_cast<uint32_t>(length / 2));
  SDL_UnlockMutex(impl->audio_mutex);
}

// Room for two video frames of audio, rounded up so that a fraction is not cut off. At 32768 Hz
// that is 65536 / 59.7275 = 1097.3, so 1098 samples; the result stays within 1 to 16384.
size_t host_audio_pop_size(uint32_t rate) {
  if (rate == 0) rate = kGuestAudioResetRate;
  const size_t two_frames = static_cast<size_t>(std::ceil(2.0 * rate / kGuestFrameRate));
  return std::clamp<size_t>(two_frames, 1, 16384);
}

}  // namespace tessarine
