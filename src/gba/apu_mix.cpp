// The mixer and the batch clock: samples are made in batches of 1,024 CPU cycles (2-16 samples) and go to
// the output ring; register writes render the PSG part up to the moment of the write first.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "gba/apu.h"

namespace gba {

namespace {

constexpr int32_t kSampleLimit = 32767;  // symmetric: -32,768 is never produced
constexpr int32_t kDirectScale = 48;

int16_t limit_sample(int32_t v) { return static_cast<int16_t>(std::clamp(v, -kSampleLimit, kSampleLimit)); }

}  // namespace

void GbaApu::apu_catch_up() {
  const uint32_t n = apu_samples_per_batch();
  const uint32_t end = std::min(n, samples_in(batch_clock));
  if (batch_position >= end) return;
  apu_render_psg(batch_position, end);
  batch_position = end;
}

namespace {

DirectSoundGains direct_sound_gains(const DirectSoundControl& da, const DirectSoundControl& db) {
  return {(da.full_volume ? 4 : 2) * ((da.left != 0) + (da.right != 0)),
          (db.full_volume ? 4 : 2) * ((db.left != 0) + (db.right != 0))};
}

int32_t direct_sound_part(DirectSoundGains g, int32_t a, int32_t b) {
  return (a * g.a + b * g.b) / 2 * kDirectScale;
}

}  // namespace

int32_t GbaApu::apu_direct_sound_part(int32_t a, int32_t b) const {
  return direct_sound_part(direct_sound_gains(direct_a, direct_b), a, b);
}

// The same routing and volume for the shadow's unquantised values, so the shadow sounds exactly as loud
// as the FIFO bytes it stands in for and goes quiet when the game mutes direct sound.
float GbaApu::apu_direct_sound_part(float a, float b) const {
  a *= direct_a.full_volume ? 4.0f : 2.0f;
  b *= direct_b.full_volume ? 4.0f : 2.0f;
  const float left = (direct_a.left ? a : 0.0f) + (direct_b.left ? b : 0.0f);
  const float right = (direct_a.right ? a : 0.0f) + (direct_b.right ? b : 0.0f);
  return (left + right) * 0.5f * static_cast<float>(kDirectScale);
}

inline void GbaApu::push_sample(int16_t sample, const ApuTraceRecord& record) {
  trace[total_samples & (kApuTraceSize - 1)] = record;
  ring[ring_write] = sample;
  ring_write = (ring_write + 1) % kApuRingSize;
  if (ring_write == ring_read) ring_read = (ring_read + 1) % kApuRingSize;
  ++total_samples;
}

namespace {

// All 16 batch samples of a FIFO at `value`.
inline void hold_all(int8_t* samples, int8_t value) {
  const uint64_t pattern = uint64_t{0x0101010101010101} * static_cast<uint8_t>(value);
  std::memcpy(samples, &pattern, sizeof pattern);
  std::memcpy(samples + 8, &pattern, sizeof pattern);
}

// Whether `count` samples pushed one by one from `write` meet the read index (a distance of 0 is a ring of
// room), from where each push drops the oldest sample.
inline bool pushes_meet_read(uint64_t read, uint64_t write, uint64_t count) {
  const uint64_t to_read = (read + kApuRingSize - write) % kApuRingSize;
  return count >= (to_read == 0 ? kApuRingSize : to_read);
}

// The output ring and the audio trace over one batch, their indexes in locals: GCC stored them back to
// memory at every position otherwise.
struct BatchOutput {
  explicit BatchOutput(GbaApu& apu)
      : apu(apu), records(apu.trace.data()), out(apu.ring.data()), total(apu.total_samples),
        write(apu.ring_write), read(apu.ring_read) {}
  ~BatchOutput() {
    apu.total_samples = total;
    apu.ring_write = write;
    apu.ring_read = read;
  }
  // The sample into the ring; its trace record, for the caller to fill.
  ApuTraceRecord& push(int16_t sample) {
    ApuTraceRecord& record = records[total & (kApuTraceSize - 1)];
    out[write] = sample;
    write = (write + 1) % kApuRingSize;
    if (write == read) read = (read + 1) % kApuRingSize;
    ++total;
    return record;
  }
  GbaApu& apu;
  ApuTraceRecord* const records;
  int16_t* const out;
  uint64_t total, write, read;
};

}  // namespace

namespace {

// The batch sizes that SOUNDBIAS selects, as a size the compiler knows: the loops unroll and the ring
// takes each batch as one run.
template <uint32_t N>
struct FixedBatch {
  // The batch samples into the ring, the indexes moved once: a push that meets the read index drops the
  // oldest sample, and so does every push after it.
  [[gnu::always_inline]] static void push_ring(GbaApu& apu) {
    const uint64_t write = apu.ring_write;
    if (__builtin_expect(write + N <= kApuRingSize, 1)) {
      std::memcpy(&apu.ring[write], apu.batch_samples, N * sizeof apu.ring[0]);
    } else {
      for (uint64_t i = 0; i < N; ++i) apu.ring[(write + i) % kApuRingSize] = apu.batch_samples[i];
    }
    apu.ring_write = (write + N) % kApuRingSize;
    if (pushes_meet_read(apu.ring_read, write, N)) apu.ring_read = (apu.ring_write + 1) % kApuRingSize;
  }

  [[gnu::always_inline]] static void mix(GbaApu& apu, DirectSoundGains gains) {
    ApuTraceRecord* const records = apu.trace.data();
    const uint64_t total = apu.total_samples;
#pragma GCC unroll 16
    for (uint32_t p = 0; p < N; ++p) {
      const int8_t fa = apu.fifo_a.batch_samples[p];
      const int8_t fb = apu.fifo_b.batch_samples[p];
      const int16_t sample =
          apu.batch_master[p] ? limit_sample(apu.batch_psg[p] + direct_sound_part(gains, fa, fb)) : 0;
      apu.batch_samples[p] = sample;
      ApuTraceRecord& record = records[(total + p) & (kApuTraceSize - 1)];
      record.sample = sample;
      std::copy(apu.batch_channels[p], apu.batch_channels[p] + 4, record.channels);
      record.fifo_a = fa;
      record.fifo_b = fb;
    }
    push_ring(apu);
    apu.total_samples = total + N;
  }

  [[gnu::always_inline]] static void master_off(GbaApu& apu) {
    std::fill_n(apu.batch_master, N, 0);
    std::fill_n(apu.batch_psg, N, 0);
#pragma GCC unroll 16
    for (uint32_t p = 0; p < N; ++p) std::fill_n(apu.batch_channels[p], 4, 0);
    std::fill_n(apu.batch_samples, N, 0);
    ApuTraceRecord* const records = apu.trace.data();
    const uint64_t total = apu.total_samples;
#pragma GCC unroll 16
    for (uint32_t p = 0; p < N; ++p) {
      ApuTraceRecord& record = records[(total + p) & (kApuTraceSize - 1)];
      record = ApuTraceRecord{};
      record.fifo_a = apu.fifo_a.batch_samples[p];
      record.fifo_b = apu.fifo_b.batch_samples[p];
    }
    push_ring(apu);
    apu.total_samples = total + N;
  }
};

}  // namespace

namespace {

// Calls `fixed` with the batch size, as a constant, of a sample period that SOUNDBIAS selects; false for
// any other period (state set from outside).
template <typename Fixed>
[[gnu::always_inline]] inline bool by_fixed_batch(uint32_t cycles_per_sample, Fixed fixed) {
  switch (cycles_per_sample) {
    case 512:
      return fixed(std::integral_constant<uint32_t, 2>{}), true;
    case 256:
      return fixed(std::integral_constant<uint32_t, 4>{}), true;
    case 128:
      return fixed(std::integral_constant<uint32_t, 8>{}), true;
    case 64:
      return fixed(std::integral_constant<uint32_t, 16>{}), true;
    default:
      return false;
  }
}

}  // namespace

// apu_produce_batch for a batch of N samples.
template <uint32_t N>
[[gnu::always_inline]] inline void GbaApu::produce_fixed_batch() {
  if (!master_enable && batch_position == 0 && !shadow_armed) {
    FixedBatch<N>::master_off(*this);
  } else {
    if (batch_position < N) apu_render_psg(batch_position, N);
    const DirectSoundGains gains = direct_sound_gains(direct_a, direct_b);
    if (__builtin_expect(!shadow_armed, 1)) {
      FixedBatch<N>::mix(*this, gains);
    } else {
      produce_shadowed(N, gains);
    }
  }
  batch_position = 0;
  hold_all(fifo_a.batch_samples, fifo_a.batch_samples[N - 1]);
  hold_all(fifo_b.batch_samples, fifo_b.batch_samples[N - 1]);
}

void GbaApu::apu_advance_batches(uint32_t cycles) {
  uint64_t clock = static_cast<uint64_t>(batch_clock) + cycles;
  // The batch size holds over these batches: only a register write changes it.
  const auto batches = [&](auto produce) {
    while (clock >= kApuBatchCycles) {
      clock -= kApuBatchCycles;
      batch_clock = static_cast<uint32_t>(clock);
      produce();
      // After a batch the FIFOs hold one value each, and with the master off nothing else reaches the
      // batches that follow: those are silence, made at once.
      if (clock >= kApuBatchCycles && !master_enable && !shadow_armed) {
        produce_master_off_batches(clock / kApuBatchCycles);
        clock %= kApuBatchCycles;
      }
    }
    batch_clock = static_cast<uint32_t>(clock);
  };
  const auto fixed = [&](auto n) { batches([this] { produce_fixed_batch<decltype(n)::value>(); }); };
  if (!by_fixed_batch(cycles_per_sample, fixed)) batches([this] { apu_produce_batch(); });
}

void GbaApu::apu_produce_batch() {
  if (by_fixed_batch(cycles_per_sample, [this](auto n) { produce_fixed_batch<decltype(n)::value>(); })) return;
  const uint32_t n = apu_samples_per_batch();
  // Sample periods that no SOUNDBIAS selects (state set from outside).
  if (!master_enable && batch_position == 0 && !shadow_armed) {
    produce_master_off(n);
  } else {
    if (batch_position < n) apu_render_psg(batch_position, n);
    const DirectSoundGains gains = direct_sound_gains(direct_a, direct_b);
    if (!shadow_armed) {
      produce_mixed(n, gains);
    } else {
      produce_shadowed(n, gains);
    }
  }
  batch_position = 0;

  // The last value carries into the next batch until a timer overflow changes it.
  hold_all(fifo_a.batch_samples, fifo_a.batch_samples[n - 1]);
  hold_all(fifo_b.batch_samples, fifo_b.batch_samples[n - 1]);
}

// The batch's rendered PSG parts with the FIFO bytes: the sample at each position, its trace record and
// the ring.
void GbaApu::produce_mixed(uint32_t n, const DirectSoundGains& gains) {
  BatchOutput output(*this);
  for (uint32_t p = 0; p < n; ++p) {
    const int8_t fa = fifo_a.batch_samples[p];
    const int8_t fb = fifo_b.batch_samples[p];
    const int16_t sample = batch_master[p] ? limit_sample(batch_psg[p] + direct_sound_part(gains, fa, fb)) : 0;
    batch_samples[p] = sample;
    ApuTraceRecord& record = output.push(sample);
    record.sample = sample;
    std::copy(batch_channels[p], batch_channels[p] + 4, record.channels);
    record.fifo_a = fa;
    record.fifo_b = fb;
  }
}

// A whole batch with the master switch off, as the render and the mix make it: every sample and channel
// output 0, no channel advanced, and only the FIFO bytes in the trace.
void GbaApu::produce_master_off(uint32_t n) {
  BatchOutput output(*this);
  for (uint32_t p = 0; p < n; ++p) {
    batch_master[p] = 0;
    batch_psg[p] = 0;
    std::fill(batch_channels[p], batch_channels[p] + 4, 0);
    batch_samples[p] = 0;
    ApuTraceRecord& record = output.push(0);
    record = ApuTraceRecord{};
    record.fifo_a = fifo_a.batch_samples[p];
    record.fifo_b = fifo_b.batch_samples[p];
  }
}

namespace {

// `count` copies of `record`, each run copied from the ones before it.
void fill_records(ApuTraceRecord* out, uint64_t count, const ApuTraceRecord& record) {
  if (count == 0) return;
  out[0] = record;
  for (uint64_t done = 1; done < count;) {
    const uint64_t run = std::min(done, count - done);
    std::memcpy(out + done, out, run * sizeof *out);
    done += run;
  }
}

}  // namespace

// `batches` whole batches with the master switch off, right after a batch: as produce_master_off makes
// them one by one, with the FIFO bytes held since the last batch in every trace record.
void GbaApu::produce_master_off_batches(uint64_t batches) {
  const uint32_t n = apu_samples_per_batch();
  std::fill_n(batch_master, n, 0);
  std::fill_n(batch_psg, n, 0);
  for (uint32_t p = 0; p < n; ++p) std::fill_n(batch_channels[p], 4, 0);
  std::fill_n(batch_samples, n, 0);
  const uint64_t samples = batches * n;

  ApuTraceRecord record{};
  record.fifo_a = fifo_a.batch_samples[0];
  record.fifo_b = fifo_b.batch_samples[0];
  // Only the newest records stay in the trace.
  const uint64_t kept = std::min<uint64_t>(samples, kApuTraceSize);
  const uint64_t first = (total_samples + samples - kept) & (kApuTraceSize - 1);
  const uint64_t to_end = std::min<uint64_t>(kept, kApuTraceSize - first);
  fill_records(trace.data() + first, to_end, record);
  fill_records(trace.data(), kept - to_end, record);
  total_samples += samples;

  const uint64_t write = ring_write;
  const uint64_t zeros = std::min<uint64_t>(samples, kApuRingSize);
  const uint64_t before_end = std::min<uint64_t>(zeros, kApuRingSize - write);
  std::fill_n(ring.begin() + static_cast<std::ptrdiff_t>(write), before_end, 0);
  std::fill_n(ring.begin(), zeros - before_end, 0);
  ring_write = (write + samples) % kApuRingSize;
  if (pushes_meet_read(ring_read, write, samples)) ring_read = (ring_write + 1) % kApuRingSize;
}

// The batch's positions with the shadow mixer's step before each; where the shadow stands in for the
// FIFOs, its part replaces theirs.
void GbaApu::produce_shadowed(uint32_t n, const DirectSoundGains& gains) {
  for (uint32_t p = 0; p < n; ++p) {
    const int8_t fa = fifo_a.batch_samples[p];
    const int8_t fb = fifo_b.batch_samples[p];
    float shadow_left = 0.0f, shadow_right = 0.0f;
    shadow.mp2k_shadow_mix(shadow_view, fa, fb, shadow_left, shadow_right, shadow_message);
    if (!shadow_message.empty()) std::fprintf(stderr, "[audio] MP2K shadow DEGRADED: %s\n", shadow_message.c_str());
    ++shadow_samples;
    if (++shadow_capture_counter >= shadow_capture_period) {
      shadow.mp2k_shadow_capture(shadow_view, shadow_samples, shadow.address_count ? shadow.addresses[0] : 0);
      shadow_capture_counter = 0;
    }
    const bool replaced = shadow.replaces_fifos();

    int32_t sample = 0;
    if (batch_master[p]) {
      if (replaced) {
        // The R side stands in for FIFO A and the L side for FIFO B, in byte units.
        const float mixed = static_cast<float>(batch_psg[p]) +
                            apu_direct_sound_part(shadow_right * 128.0f, shadow_left * 128.0f);
        sample = static_cast<int32_t>(std::clamp(mixed, static_cast<float>(-kSampleLimit),
                                                 static_cast<float>(kSampleLimit)));
      } else {
        sample = batch_psg[p] + direct_sound_part(gains, fa, fb);
      }
    }
    batch_samples[p] = limit_sample(sample);

    ApuTraceRecord record;
    record.sample = batch_samples[p];
    std::copy(batch_channels[p], batch_channels[p] + 4, record.channels);
    record.fifo_a = replaced ? 0 : fa;
    record.fifo_b = replaced ? 0 : fb;
    push_sample(batch_samples[p], record);
  }
}

}  // namespace gba
