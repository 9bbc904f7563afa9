// The driver search in the cartridge image and the JSON view of the driver's state for the debug server.
#include <array>
#include <cstdio>

#include "gba/bus.h"
#include "gba/mp2k_shadow.h"

namespace gba {

namespace {

constexpr size_t kMaxMatches = 4;
constexpr size_t kFingerprintBytes = 48;
// Bytes that must remain in the image before an offset is hashed, four more than the hash covers.
// The address word at 116 lies beyond them and needs its own bounds check.
constexpr size_t kFingerprintSpan = 52;
constexpr size_t kFingerprintAddressAt = 116;

// The cast on the top byte keeps values of 0x80 and above from being shifted into the sign bit of
// an int.
uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

bool in_work_ram(uint32_t address) { return (address >> 24) == 2 || (address >> 24) == 3; }

// Where wave headers and sample data may live: the work RAMs and the cartridge.
bool in_wave_region(uint32_t address) {
  const uint32_t top = address >> 24;
  return top == 2 || top == 3 || (top >= 8 && top <= 0x0D);
}

// Built on the first call. Entry i is the value i after eight shifts through the reflected
// polynomial, which lets the CRC advance a whole byte per lookup.
const std::array<uint32_t, 256>& crc_table() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  return table;
}

// The fingerprint of the driver's main routine is not known to this build, so the second search finds
// nothing; mp2k_find_driver_by_fingerprint runs it with a given value.
constexpr bool kHaveMainFingerprint = false;
constexpr uint32_t kMainFingerprint = 0;

template <typename... Args>
void append(std::string& out, const char* format, Args... args) {
  // Text beyond 255 characters is cut without an error. A channel object with its widest numbers
  // comes close to 250, so a new field there needs a larger buffer.
  char text[256];
  std::snprintf(text, sizeof text, format, args...);
  out += text;
}

}  // namespace

uint32_t mp2k_crc_register(const uint8_t* data, size_t length) {
  const auto& table = crc_table();
  uint32_t c = 0xFFFFFFFF;
  for (size_t i = 0; i < length; ++i) c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return c;
}

std::vector<Mp2kDriverMatch> mp2k_find_driver_by_fingerprint(const uint8_t* image, uint64_t size,
                                                             uint32_t fingerprint) {
  std::vector<Mp2kDriverMatch> found;
  if (!image || size < kFingerprintSpan) return found;
  for (uint64_t i = 0; i + kFingerprintSpan <= size; i += 2) {
    if (mp2k_crc_register(image + i, kFingerprintBytes) != fingerprint) continue;
    if (i + kFingerprintAddressAt + 4 <= size) {
      const uint32_t ram = le32(image + i + kFingerprintAddressAt);
      if (in_work_ram(ram)) found.push_back(Mp2kDriverMatch{i, ram});
    }
    // The first hash match ends the search even when its address word was rejected, so the result
    // has at most one entry.
    break;
  }
  return found;
}

// The signature is five consecutive little-endian words at a word-aligned offset. Four are fixed
// constants; the third is the RAM address of the routine and is the value reported.
std::vector<Mp2kDriverMatch> mp2k_find_driver(const uint8_t* image, uint64_t size) {
  std::vector<Mp2kDriverMatch> found;
  if (!image || size < 20) return found;
  for (uint64_t o = 0; o + 20 <= size; o += 4) {
    const uint8_t* p = image + o;
    if (le32(p) != kMp2kSoundInfoPointer || le32(p + 4) != kMp2kIdent) continue;
    const uint32_t routine = le32(p + 8);
    // An odd address means Thumb code and a multiple of 4 means ARM code. A remainder of 2 fits
    // neither, so the word cannot be a routine's address.
    if (!in_work_ram(routine) || (routine & 3) == 2) continue;
    if (le32(p + 12) != kMp2kVcountAddress || le32(p + 16) != kMp2kMainConstant) continue;
    bool seen = false;
    // A routine met again at a later offset is dropped, so its first offset stands. Once four are
    // kept, the scan runs on but adds nothing.
    for (const Mp2kDriverMatch& m : found) seen = seen || m.sound_main_ram == routine;
    if (seen || found.size() == kMaxMatches) continue;
    found.push_back(Mp2kDriverMatch{o, routine});
  }
  if (found.empty() && kHaveMainFingerprint && size > 51)
    return mp2k_find_driver_by_fingerprint(image, size, kMainFingerprint);
  return found;
}

void mp2k_inspect_json(const GbaBus& bus, std::string& out) { mp2k_inspect_json(guest_memory_view(bus), out); }

// Appends one JSON object to out without clearing it. The read helpers ignore failure and return
// their initial zero, so unreadable memory shows up as 0.
void mp2k_inspect_json(const GuestMemoryView& view, std::string& out) {
  auto u8 = [&](uint32_t a) {
    uint8_t v = 0;
    view.read_u8(a, v);
    return static_cast<unsigned>(v);
  };
  auto u16 = [&](uint32_t a) {
    uint16_t v = 0;
    view.read_u16(a, v);
    return static_cast<unsigned>(v);
  };
  auto u32 = [&](uint32_t a) {
    uint32_t v = 0;
    view.read_u32(a, v);
    return static_cast<unsigned>(v);
  };

  const uint32_t s = u32(kMp2kSoundInfoPointer);
  if (!in_work_ram(s)) {
    append(out, "{\"ok\":true,\"live\":false,\"reason\":\"SoundInfo ptr 0x%08x out of RAM\",\"sound_info\":%u}", s, s);
    return;
  }
  const unsigned ident = u32(s);
  // The reported count is held to 1..12, but the loop below lists all 12 records whatever it says.
  unsigned max_chans = u8(s + 0x06);
  if (max_chans == 0) max_chans = 1;
  if (max_chans > kMp2kChannels) max_chans = kMp2kChannels;
  append(out,
         "{\"ok\":true,\"sound_info\":%u,\"ident\":%u,\"live\":%s,\"master_vol\":%u,\"reverb\":%u,\"max_chans\":%u,"
         "\"pcm_freq\":%u,\"spv\":%u,\"channels\":[",
         s, ident, ident == kMp2kIdentLive ? "true" : "false", u8(s + 0x07) & 0x0F, u8(s + 0x05) & 0x7F, max_chans,
         u32(s + 0x14), u32(s + 0x10));

  bool any_corrupt = false;
  for (uint32_t i = 0; i < kMp2kChannels; ++i) {
    // Records are 64 bytes apart from 0x50 on, so channel 2 starts at s + 0xD0.
    const uint32_t rec = s + 0x50 + 64 * i;
    const unsigned status = u8(rec), type = u8(rec + 0x01);
    const unsigned count = u32(rec + 0x18), wav = u32(rec + 0x24);
    const bool active = (status & 0xC7) != 0;
    const bool region_ok = in_wave_region(wav);
    // A pointer outside the wave region is not followed. Its size stays 0, which then fails the
    // size >= 1 test in header_ok.
    const unsigned size = region_ok ? u32(wav + 0x0C) : 0;
    const unsigned loop_start = region_ok ? u32(wav + 0x08) : 0;
    const bool header_ok = region_ok && size >= 1 && size <= 0x1000000 && loop_start <= size;
    const bool loop = region_ok && (u16(wav + 0x02) & 0xC000) != 0;
    // Only active channels with the low three type bits clear are judged, the same ones the
    // shadow's capture treats as sample channels. The header must pass, and wav + count must still
    // fall in the wave region.
    const bool corrupt =
        active && (type & 7) == 0 && (!region_ok || !header_ok || !in_wave_region(wav + count));
    any_corrupt = any_corrupt || corrupt;
    append(out,
           "%s{\"ch\":%d,\"active\":%s,\"status\":%u,\"type\":%u,\"vol_r\":%u,\"vol_l\":%u,\"env\":%u,\"count\":%u,"
           "\"freq\":%u,\"wav\":%u,\"wav_region_ok\":%s,\"wav_hdr_ok\":%s,\"wav_size\":%u,\"wav_loop\":%u,\"loop\":%s,"
           "\"corrupt\":%s}",
           i == 0 ? "" : ",", static_cast<int>(i), active ? "true" : "false", status, type, u8(rec + 0x02),
           u8(rec + 0x03), u8(rec + 0x09), count, u32(rec + 0x20), wav, region_ok ? "true" : "false",
           header_ok ? "true" : "false", size, loop_start, loop ? "true" : "false", corrupt ? "true" : "false");
  }
  append(out, "],\"any_corrupt\":%s}", any_corrupt ? "true" : "false");
}

}  // namespace gba
