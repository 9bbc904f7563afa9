// The shadow's channels: captured from the driver's records in guest RAM at every capture period, mixed at
// the APU's output rate, once in floating point and once at the driver's own resolution (the canon mix).
#include "gba/mp2k_shadow.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gba/bus.h"

namespace gba {

namespace {

constexpr uint32_t kSoundInfoBytes = 80;
// A record is read for its first 40 bytes only, though records lie 64 bytes apart.
constexpr uint32_t kChannelRecordBytes = 40;
constexpr uint32_t kChannelRecordStride = 64;
constexpr uint32_t kChannelRecordBase = 0x50;
constexpr uint32_t kWaveHeaderBytes = 16;
constexpr uint32_t kMaxWaveSize = 0x1000000;
// A compressed block holds 64 samples: one byte for the first sample, then 32 bytes of 4-bit table
// indexes.
constexpr uint32_t kCompressedBlockBytes = 33;
constexpr uint32_t kDefaultDriverRate = 13379;
// A video frame is 280,896 CPU cycles.
constexpr uint64_t kFrameCycles = 280896;
constexpr uint64_t kCpuHz = 16777216;

// Signed squares: indexes 0 to 7 step up, 8 to 15 step down from -64 to -1.
constexpr int8_t kDeltaTable[16] = {0, 1, 4, 9, 16, 25, 36, 49, -64, -49, -36, -25, -16, -9, -4, -1};

enum ChannelStatus : uint8_t {
  kStatusEnvelopeMask = 0x03,
  kStatusAttack = 0x03,
  kStatusDecay = 0x02,
  kStatusEcho = 0x04,
  kStatusReleased = 0x40,
  kStatusStarted = 0x80,
  // Any of the started, released, echo or envelope bits keeps a channel alive.
  kStatusActiveMask = 0xC7,
};

enum ChannelType : uint8_t {
  kTypePsgMask = 0x07,
  kTypeFixedRate = 0x08,
  kTypeUnsupported = 0x10,
  kTypeCompressed = 0x20,
};

uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

}  // namespace

// Each region's mask folds its mirrors onto the backing memory, so 0x02040010 reads EWRAM offset
// 0x10. The offset is 64 bits wide, so adding n cannot wrap past the size test.
const uint8_t* GuestMemoryView::span(uint32_t address, uint32_t n) const {
  const uint8_t* base = nullptr;
  uint64_t size = 0;
  uint64_t offset = 0;
  switch (address >> 24) {
    case 0x02:
      base = ewram, size = ewram_size, offset = address & 0x3FFFF;
      break;
    case 0x03:
      base = iwram, size = iwram_size, offset = address & 0x7FFF;
      break;
    case 0x08:
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
      base = image, size = image_size, offset = address & 0x1FFFFFF;
      break;
    default:
      return nullptr;
  }
  if (!base || offset + n > size) return nullptr;
  return base + offset;
}

bool GuestMemoryView::read_u8(uint32_t address, uint8_t& out) const {
  const uint8_t* p = span(address, 1);
  if (!p) return false;
  out = *p;
  return true;
}

bool GuestMemoryView::read_u16(uint32_t address, uint16_t& out) const {
  const uint8_t* p = span(address, 2);
  if (!p) return false;
  out = static_cast<uint16_t>(p[0] | (p[1] << 8));
  return true;
}

bool GuestMemoryView::read_u32(uint32_t address, uint32_t& out) const {
  const uint8_t* p = span(address, 4);
  if (!p) return false;
  out = le32(p);
  return true;
}

// Any set value other than exactly "0" turns the shadow on, including "00" and "no".
bool mp2k_shadow_wanted(const char* env_value, bool default_on) {
  if (!env_value) return default_on;
  return std::strcmp(env_value, "0") != 0;
}

GuestMemoryView guest_memory_view(const GbaBus& bus) {
  return GuestMemoryView{bus.rom, bus.rom ? bus.rom_size : 0, bus.ewram, kEwramSize, bus.iwram, kIwramSize};
}

Mp2kShadow::Mp2kShadow() {
  for (auto& h : histories) h.reserve(1024);
  mp2k_shadow_set_rate(65536);
}

void Mp2kShadow::mp2k_shadow_set_rate(uint32_t new_rate) {
  if (new_rate == 0) return;
  // Taken before rate is overwritten. Going from 65536 to 131072 gives 0.5: step halves because
  // each output sample covers less time, and the countdown, measured in output samples, doubles.
  const double scale = static_cast<double>(rate) / new_rate;
  rate = new_rate;
  // 65536 * 280896 / 16777216 is 1097.25, stored as 1097. The product needs the 64-bit constant.
  frame_samples = std::max<uint32_t>(1, static_cast<uint32_t>(new_rate * kFrameCycles / kCpuHz));
  decimation = std::max<uint32_t>(1, new_rate / 1024);
  smoothing = 0.0075f * 65536.0f / static_cast<float>(new_rate);
  if (!captured) ramp_length = frame_samples;
  out_per_driver_sample = static_cast<double>(new_rate) / (driver_rate ? driver_rate : kDefaultDriverRate);
  for (Mp2kShadowChannel& ch : channels) {
    ch.step *= scale;
    ch.hold_countdown /= scale;
  }
  // The canon ring holds the longest reverb delay; its contents belong to the old rate.
  canon_pairs = kMp2kMaxFrameDelay * frame_samples;
  // The buffer grows but does not shrink, so canon_pairs, not the vector's size, is the ring's
  // length.
  if (canon.size() < 2u * canon_pairs) canon.resize(2u * canon_pairs);
  std::fill(canon.begin(), canon.end(), 0.0f);
  canon_write = 0;
  decimation_counter = 0;
  for (auto& h : histories) h.clear();
}

// The captured flag, calibration and start mode stay as they are. With locked cleared,
// replaces_fifos() is false until the lock is set again. Channels that carry on without a new
// start have size 0 and stay silent until the driver starts them.
void Mp2kShadow::mp2k_shadow_reset_after_load() {
  for (Mp2kShadowChannel& ch : channels) ch = Mp2kShadowChannel{};
  std::fill(canon.begin(), canon.end(), 0.0f);
  canon_write = 0;
  std::fill(std::begin(levels), std::end(levels), 0.0f);
  for (auto& h : histories) h.clear();
  decimation_counter = 0;
  miss_count = 0;
  good_streak = 0;
  locked = 0;
  low_correlation_hint = 0;
  start_mode_votes = 0;
  degrade_message.clear();
  // The largest value means no ramp is running; the mixer then uses the target volumes.
  ramp_counter = 0xFFFFFFFF;
  last_capture_samples = 0;
}

// Returns sample k, or 0 (silence) when guest memory cannot be read. For compressed data it also
// updates the decoded block cached in ch, so neighbouring samples do not decode it again.
int8_t Mp2kShadow::fetch(Mp2kShadowChannel& ch, const GuestMemoryView& view, uint32_t k) const {
  if (!ch.compressed) {
    const uint8_t* p = view.span(ch.data + k, 1);
    return p ? static_cast<int8_t>(*p) : 0;
  }
  // Sample 130 is in block 2, 66 bytes into the data, at index 2 of the decoded block.
  const uint32_t b = k / 64;
  if (b != ch.block_number) {
    const uint8_t* p = view.span(ch.data + kCompressedBlockBytes * b, kCompressedBlockBytes);
    if (!p) return 0;
    uint8_t s = p[0];
    ch.block[0] = static_cast<int8_t>(s);
    for (uint32_t i = 1; i < 64; ++i) {
      const uint8_t byte = p[1 + i / 2];
      // Odd samples take the low nibble and even ones the high nibble. Sample 1 uses the low half
      // of p[1], while samples 2 and 3 share p[2]. The high half of p[1] is not used.
      const uint8_t index = (i & 1) ? (byte & 0xF) : (byte >> 4);
      // The sum wraps at 8 bits, so 127 plus 1 becomes -128 when read as signed.
      s = static_cast<uint8_t>(s + kDeltaTable[index]);
      ch.block[i] = static_cast<int8_t>(s);
    }
    ch.block_number = b;
  }
  return ch.block[k & 63];
}

void Mp2kShadow::mp2k_shadow_capture(const GuestMemoryView& view, uint64_t now, uint32_t first_address) {
  if (!enabled || address_count == 0) return;
  ++captures_attempted;
  // Several candidate addresses collapse to the one the caller saw first, and the count then stays
  // at 1.
  if (address_count > 1) {
    addresses[0] = first_address;
    address_count = 1;
  }
  const uint64_t since = now - last_capture_samples;
  // A capture less than 64 samples after the last counted one still reads the records, but leaves
  // the ramp running. Otherwise the elapsed time becomes the next ramp's length, as a forecast of
  // the coming period.
  if (since >= 64) {
    ramp_counter = 0;
    last_capture_samples = now;
    ramp_length = static_cast<uint32_t>(std::clamp<uint64_t>(since, 256, 8192));
  }

  uint32_t info = 0, ident = 0;
  const uint8_t* si = nullptr;
  // The order matters: the pointer must lie in work RAM before it is followed, and the live ident
  // must match before the structure behind it is used.
  const bool readable = view.read_u32(kMp2kSoundInfoPointer, info) && ((info >> 24) == 2 || (info >> 24) == 3) &&
                        view.read_u32(info, ident) && ident == kMp2kIdentLive &&
                        (si = view.span(info, kSoundInfoBytes)) != nullptr;
  if (!readable) {
    ++captures_failed;
    return;
  }
  reverb_amount = si[0x05] & 0x7F;
  const uint32_t spv = le32(si + 0x10);
  const uint32_t pcm_freq = le32(si + 0x14);
  // Tested before pcm_freq is used as a divisor below.
  if (spv == 0 || pcm_freq == 0) {
    ++captures_failed;
    return;
  }
  // The upper limit of 16 frames matches the canon ring, so the delay never reaches beyond what
  // the ring holds.
  reverb_delay = static_cast<uint8_t>(std::clamp<uint32_t>(si[0x0B], 1, kMp2kMaxFrameDelay));
  captured = 1;
  driver_rate = pcm_freq;
  out_per_driver_sample = static_cast<double>(rate) / pcm_freq;
  // Master volume 0..15 becomes a factor of 1..16, divided by 16 below.
  const uint32_t m = (si[0x07] & 0x0F) + 1u;
  const uint32_t max_chans = std::clamp<uint32_t>(si[0x06], 1, kMp2kChannels);

  // Runs over all 12 channels, so those beyond the driver's current limit are switched off rather
  // than left playing.
  for (uint32_t i = 0; i < kMp2kChannels; ++i) {
    Mp2kShadowChannel& ch = channels[i];
    const uint8_t* rec = i < max_chans ? view.span(info + kChannelRecordBase + kChannelRecordStride * i,
                                                   kChannelRecordBytes)
                                       : nullptr;
    if (!rec || (rec[0x00] & kStatusActiveMask) == 0 || (rec[0x01] & kTypePsgMask) != 0) {
      ch.active = 0;
      continue;
    }
    const uint8_t status = rec[0x00], type = rec[0x01];
    const uint32_t attack = rec[0x04], decay = rec[0x05], sustain = rec[0x06], release = rec[0x07];
    const uint32_t env = rec[0x09], echo_level = rec[0x0C], echo_length = rec[0x0D];
    if (type & kTypeUnsupported) {
      ch.active = 0;
      ++channels_skipped;
      continue;
    }

    uint32_t f = 0, e = 0;  // envelope level now and at the next driver frame
    // A start is the one case that loads the wave and sets the position. The other cases update
    // just volume and pitch, so a sounding note continues where the mixer left it.
    if (status & kStatusStarted) {
      if (status & kStatusReleased) {
        ch.active = 0;
        continue;
      }
      const uint32_t wav = le32(rec + 0x24);
      const uint8_t* hdr = view.span(wav, kWaveHeaderBytes);
      const uint32_t loop_start = hdr ? le32(hdr + 0x08) : 0;
      const uint32_t size = hdr ? le32(hdr + 0x0C) : 0;
      const bool compressed = (type & kTypeCompressed) != 0;
      const bool good = hdr && size >= 1 && size <= kMaxWaveSize && loop_start <= size;
      // Compressed data takes 33 bytes per 64 samples, so 128 samples give 66 bytes.
      const uint32_t data_bytes = compressed ? (size * 33 + 63) / 64 : size;
      if (!good || !view.span(wav + kWaveHeaderBytes, data_bytes)) {
        ch.active = 0;
        ++channels_skipped;
        continue;
      }
      ch.data = wav + kWaveHeaderBytes;
      ch.size = size;
      ch.loop_start = loop_start;
      ch.looping = (hdr[0x03] & 0xC0) != 0;
      ch.compressed = compressed;
      // In start mode 1 playback begins at the count held in the record, limited to the wave size;
      // otherwise at sample 0. The mixer switches modes when its output keeps disagreeing with the
      // FIFOs.
      ch.position = start_mode == 1 ? std::min<uint32_t>(size, le32(rec + 0x18)) : 0;
      // Marks the decoded block as stale, since a block number kept from the previous wave could
      // match by chance.
      ch.block_number = 0xFFFFFFFF;
      f = attack;
      // Attack 100 gives 100 now and 200 next. Attack 255 is already at the peak, so the next
      // level is the decayed one, no lower than sustain.
      e = attack < 255 ? std::min(2 * f, 255u) : std::max(f * decay / 256, sustain);
    } else if (status & kStatusEcho) {
      if (echo_length < 2) {
        ch.active = 0;
        continue;
      }
      f = e = env;
    } else if (status & kStatusReleased) {
      // Level 200 with release 128 and no echo gives 100 now and 50 next. Once the level falls to
      // the echo level the channel holds there, or ends if that is 0.
      const uint32_t r = env * release / 256;
      if (r > echo_level) {
        f = r;
        e = std::max(r * release / 256, echo_level);
      } else if (echo_level == 0) {
        ch.active = 0;
        continue;
      } else {
        f = e = echo_level;
      }
    } else if ((status & kStatusEnvelopeMask) == kStatusAttack) {
      // Level 200 with attack 40 gives 240 now and 255 next. On reaching 255 the next level
      // already follows decay.
      f = env + attack;
      if (f < 255) {
        e = std::min(f + attack, 255u);
      } else {
        f = 255;
        e = std::max(255 * decay / 256, sustain);
      }
    } else if ((status & kStatusEnvelopeMask) == kStatusDecay) {
      // Decay stops at the sustain level. With sustain 0 the channel goes to the echo level, and
      // with that also 0 it ends.
      f = env * decay / 256;
      if (f > sustain) {
        e = std::max(f * decay / 256, sustain);
      } else if (sustain != 0) {
        f = e = sustain;
      } else if (echo_level != 0) {
        f = e = echo_level;
      } else {
        ch.active = 0;
        continue;
      }
    } else {
      f = e = env;
    }

    const uint32_t vol_r = rec[0x02], vol_l = rec[0x03];
    // The divisions are whole-number on purpose of matching 8-bit volume steps: volume 255, m 16
    // and level 255 give 254, or about 0.992. Doing them in float would change the result.
    ch.volume[0] = static_cast<float>(vol_r * (m * f / 16) / 256) / 256.0f;
    ch.volume[1] = static_cast<float>(vol_l * (m * f / 16) / 256) / 256.0f;
    ch.target[0] = static_cast<float>(vol_r * (m * e / 16) / 256) / 256.0f;
    ch.target[1] = static_cast<float>(vol_l * (m * e / 16) / 256) / 256.0f;
    // Fixed-rate channels advance one sample per driver sample; at 13379 Hz into 65536 Hz the step
    // is about 0.204.
    const uint32_t pitch = (type & kTypeFixedRate) ? pcm_freq : le32(rec + 0x20);
    ch.step = static_cast<double>(pitch) / rate;
    ch.active = 1;
  }
}

void Mp2kShadow::mp2k_shadow_mix(const GuestMemoryView& view, int8_t fifo_a_byte, int8_t fifo_b_byte,
                                 float& left_out, float& right_out, std::string& message_out) {
  message_out.clear();
  const uint32_t n = ramp_counter;
  // Stops at the largest value instead of wrapping to 0, which would start the ramp again.
  if (ramp_counter != 0xFFFFFFFF) ++ramp_counter;

  float rev = 0.0f;
  if (reverb_amount != 0 && canon_pairs != 0) {
    const uint64_t size = canon_pairs;
    // Adding size first keeps the unsigned subtraction from going below zero. A delay of 16 frames
    // lands on canon_write itself, the oldest pair, which is read here before it is overwritten
    // below.
    const uint64_t j = (canon_write + size - (static_cast<uint64_t>(reverb_delay) * frame_samples) % size) % size;
    const uint64_t j2 = (j + 1) % size;
    // The average of four values times amount / 128, hence the 512. Both sides get the same
    // reverb.
    rev = (canon[2 * j] + canon[2 * j + 1] + canon[2 * j2] + canon[2 * j2 + 1]) * reverb_amount / 512.0f;
  }
  const float g = gain;
  const float ramp = std::min(1.0f, static_cast<float>(n) / static_cast<float>(ramp_length));
  float mix_r = rev, mix_l = rev, canon_r = rev, canon_l = rev;

  for (Mp2kShadowChannel& ch : channels) {
    if (!ch.active) continue;
    float y = 0.0f;
    // Size 1000, loop start 200 and position 1010.5 wrap to 210.5, keeping the fraction. The
    // loop_start < size test excludes an empty loop, for which fmod would divide by zero.
    if (ch.position >= ch.size && ch.looping && ch.loop_start < ch.size)
      ch.position = ch.loop_start + std::fmod(ch.position - ch.loop_start, static_cast<double>(ch.size - ch.loop_start));
    if (ch.position < ch.size) {
      const uint32_t k = static_cast<uint32_t>(ch.position);
      const int32_t s0 = fetch(ch, view, k);
      uint32_t next = k + 1;
      // The last sample blends into the loop start, or into itself when the wave does not loop.
      if (next >= ch.size) next = ch.looping ? ch.loop_start : k;
      const int32_t s1 = fetch(ch, view, next);
      const float frac = static_cast<float>(ch.position - k);
      y = (static_cast<float>(s1 - s0) * frac + static_cast<float>(s0)) / 128.0f;
      ch.position += ch.step;
    }
    // The canon mix takes a new sample about every 4.9 output samples at the default rates. Adding
    // to the countdown instead of resetting it carries the fraction over, so the average rate
    // stays right.
    ch.hold_countdown -= 1.0;
    if (ch.hold_countdown <= 0.0) {
      ch.held = y;
      ch.hold_countdown += out_per_driver_sample;
    }
    // The float mix glides from the current volume to the target, while the canon mix below holds
    // the captured volume for the whole period.
    mix_r += (ch.volume[0] + (ch.target[0] - ch.volume[0]) * ramp) * y * g;
    mix_l += (ch.volume[1] + (ch.target[1] - ch.volume[1]) * ramp) * y * g;
    canon_r += ch.held * ch.volume[0] * g;
    canon_l += ch.held * ch.volume[1] * g;
  }

  constexpr float kCanonHigh = 127.0f / 128.0f;
  canon_r = std::clamp(canon_r, -1.0f, kCanonHigh);
  canon_l = std::clamp(canon_l, -1.0f, kCanonHigh);
  // The canon pair is stored after clamping and with reverb included, so later echoes feed on
  // earlier ones.
  if (canon_pairs != 0) {
    canon[2 * canon_write] = canon_r;
    canon[2 * canon_write + 1] = canon_l;
    canon_write = (canon_write + 1) % canon_pairs;
  }

  const int verdict = mp2k_shadow_check(fifo_a_byte / 128.0f, fifo_b_byte / 128.0f, canon_r, canon_l);
  // While unlocked, two poor verdicts with the low-correlation hint flip the start mode. A good
  // verdict clears the votes; other verdicts leave them standing.
  if (verdict == kMp2kPoor && low_correlation_hint && !locked) {
    if (++start_mode_votes >= 2) {
      start_mode ^= 1;
      start_mode_votes = 0;
    }
  } else if (verdict == kMp2kGood) {
    start_mode_votes = 0;
  }
  // Handed over once, so the caller sees the message on a single sample.
  if (!degrade_message.empty()) {
    message_out.swap(degrade_message);
    degrade_message.clear();
  }
  // The driver's output saturates at the FIFO's 8-bit range; so does the stand-in.
  right_out = std::clamp(mix_r, -1.0f, kCanonHigh);
  left_out = std::clamp(mix_l, -1.0f, kCanonHigh);
}

}  // namespace gba
