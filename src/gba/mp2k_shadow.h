// Shadow mixer of the game's sound driver: it reads the driver's channel records from guest RAM, mixes
// them in floating point at the APU's output rate, and stands in for the 8-bit FIFO output only while an
// imitation of the driver's own mix keeps agreeing with the bytes the guest really writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gba {

class GbaBus;

inline constexpr uint32_t kMp2kSoundInfoPointer = 0x03007FF0;
inline constexpr uint32_t kMp2kIdent = 0x68736D53;      // as the driver's code holds it
inline constexpr uint32_t kMp2kIdentLive = 0x68736D54;  // in SoundInfo while the driver runs
inline constexpr uint32_t kMp2kVcountAddress = 0x04000006;
inline constexpr uint32_t kMp2kMainConstant = 0x350;
inline constexpr uint32_t kMp2kChannels = 12;
inline constexpr uint32_t kMp2kMaxFrameDelay = 16;

// Side-effect-free window on the cartridge image and the two work RAMs.
struct GuestMemoryView {
  const uint8_t* image = nullptr;
  uint64_t image_size = 0;
  const uint8_t* ewram = nullptr;
  uint32_t ewram_size = 0;
  const uint8_t* iwram = nullptr;
  uint32_t iwram_size = 0;

  // n bytes at guest address a, or null; a span never wraps at a mirror boundary.
  const uint8_t* span(uint32_t address, uint32_t n) const;
  bool read_u8(uint32_t address, uint8_t& out) const;
  bool read_u16(uint32_t address, uint16_t& out) const;
  bool read_u32(uint32_t address, uint32_t& out) const;
};

GuestMemoryView guest_memory_view(const GbaBus& bus);

struct Mp2kDriverMatch {
  uint64_t sound_main_off = 0;  // offset of the match in the cartridge image
  uint32_t sound_main_ram = 0;  // RAM address of the driver's main mixing routine
};

// Up to four matches of the driver's signature in the image.
std::vector<Mp2kDriverMatch> mp2k_find_driver(const uint8_t* image, uint64_t size);
// The second search alone: the first even offset whose 48 bytes have the CRC register `fingerprint`.
std::vector<Mp2kDriverMatch> mp2k_find_driver_by_fingerprint(const uint8_t* image, uint64_t size,
                                                             uint32_t fingerprint);
// CRC-32 register over the bytes: reflected polynomial 0xEDB88320, preset all ones, no final inversion.
uint32_t mp2k_crc_register(const uint8_t* data, size_t length);

// JSON text of the driver state, read through the side-effect-free view of the bus's memories.
void mp2k_inspect_json(const GbaBus& bus, std::string& out);
void mp2k_inspect_json(const GuestMemoryView& view, std::string& out);

// Whether the shadow is wanted: TESSARINE_AUDIO_SHADOW's value (null when unset) decides when set, on
// unless exactly "0"; otherwise the run driver's own switch.
bool mp2k_shadow_wanted(const char* env_value, bool default_on);

struct Mp2kShadowChannel {
  uint8_t active = 0;
  uint32_t data = 0;  // guest address of the sample data (wave header + 16)
  uint32_t size = 0;
  uint32_t loop_start = 0;
  uint8_t looping = 0;
  uint8_t compressed = 0;
  double position = 0;  // in samples
  double step = 0;      // samples per output sample
  float volume[2] = {};  // current, R side then L side
  float target[2] = {};  // reached at the end of the ramp
  uint32_t block_number = 0xFFFFFFFF;
  int8_t block[64] = {};
  float held = 0;  // the sample as the driver's own rate would hold it
  double hold_countdown = 0;
};

// Verdicts of the health check.
enum Mp2kVerdict : int { kMp2kNoVerdict = 0, kMp2kGood = 1, kMp2kPoor = 2 };

class Mp2kShadow {
 public:
  Mp2kShadow();

  // Rate-dependent values follow the APU's output rate; called at construction and on every change.
  void mp2k_shadow_set_rate(uint32_t rate);
  // One output sample: fifo bytes at this position in, the L and R side float mix out (in FIFO byte
  // units / 128, gain applied), and the degrade message when this sample degraded the shadow.
  void mp2k_shadow_mix(const GuestMemoryView& view, int8_t fifo_a_byte, int8_t fifo_b_byte, float& left_out,
                       float& right_out, std::string& message_out);
  void mp2k_shadow_capture(const GuestMemoryView& view, uint64_t now, uint32_t first_address);
  int mp2k_shadow_check(float a, float b, float c, float d);
  // Forget channels, histories and the lock (after a snapshot load or rewind); the gain stays.
  void mp2k_shadow_reset_after_load();

  bool replaces_fifos() const { return enabled && captured && locked; }
  int8_t fetch(Mp2kShadowChannel& ch, const GuestMemoryView& view, uint32_t k) const;

  uint32_t addresses[4] = {};
  uint8_t address_count = 0;
  uint8_t enabled = 1;
  uint8_t captured = 0;
  uint64_t captures_attempted = 0;
  uint64_t captures_failed = 0;
  uint64_t channels_skipped = 0;
  Mp2kShadowChannel channels[kMp2kChannels];
  uint32_t ramp_counter = 0;
  uint32_t ramp_length = 1097;
  uint64_t last_capture_samples = 0;
  uint8_t reverb_amount = 0;
  uint8_t reverb_delay = 7;  // frames

  std::vector<float> canon;  // (R side, L side) pairs; capacity for 16 frames at the highest rate
  uint32_t canon_pairs = 0;  // 16 frames at the current rate
  uint64_t canon_write = 0;

  // Health check.
  float levels[4] = {};  // smoothed: FIFO A, FIFO B, canon R, canon L
  std::vector<float> histories[4];
  uint32_t decimation_counter = 0;
  uint32_t miss_count = 0;
  float gain = 1.0f;
  uint8_t calibrated = 0;
  float calibration_ratios[3] = {};
  uint32_t calibration_count = 0;
  uint8_t locked = 0;
  uint32_t required_streak = 1;
  uint32_t good_streak = 0;
  unsigned degrade_count = 0;
  std::string degrade_message;
  float last_correlation = 0;
  float last_level_ratio = 0;
  uint8_t low_correlation_hint = 0;

  uint8_t start_mode = 0;
  uint32_t start_mode_votes = 0;
  double out_per_driver_sample = 65536.0 / 13379.0;
  uint32_t driver_rate = 13379;  // the driver's mixing rate, Hz

  // Derived from the output rate.
  uint32_t rate = 65536;
  uint32_t frame_samples = 1097;  // output samples per video frame
  uint32_t decimation = 64;       // samples per history entry: about 1 ms
  float smoothing = 0.0075f;
};

}  // namespace gba
