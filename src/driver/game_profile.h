// One game program per profile: its run options and the constants of the per-game image stage. Each
// profile is its own executable, linked with the routines translated from that profile's images.
#pragma once

#include <cstdint>

#include "driver/run_options.h"

namespace tessarine {

// The retail console BIOS.
inline constexpr const char* kRetailBiosSha1 = "300c20df6731a33952ded8c436f7f186d25d3492";

// Measured by the build from the very images the translator read (generated source).
struct ProfileImageValues {
  const char* game_code;  // 4 characters at header offset 0xAC
  uint64_t cart_size;
  const char* cart_sha1;  // lower-case
  uint32_t cart_crc32;
  const char* bios_sha1;  // of the BIOS image the build was given; empty when none
};
extern const ProfileImageValues kProfileImageValues;

struct GameProfile {
  RunOptions options;
  const char* banner_name;  // second banner line, before the compiler tag
  const char* usage_name;   // program name in the usage line
  const char* message_tag;  // prefix of the image stage's messages, e.g. "[zephyrion]"
  const char* game_code;
  uint64_t cart_size;
  const char* bios_sha1;           // the accepted BIOS digest
  const char* bios_file_name;      // default BIOS name searched near the executable
  const char* rom_file_name;       // default cartridge name searched near the executable
  const char* fallback_bios_path;  // last place the BIOS is looked for; empty: none
};

// The profile this executable was built for.
const GameProfile& game_profile();

}  // namespace tessarine
