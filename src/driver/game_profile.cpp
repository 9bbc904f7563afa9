#include "driver/game_profile.h"

// The build passes TESSARINE_PROFILE_ZEPHYRION, TESSARINE_FALLBACK_BIOS_PATH and, for the demo profile,
// the file names of its images.
#ifndef TESSARINE_FALLBACK_BIOS_PATH
#define TESSARINE_FALLBACK_BIOS_PATH ""
#endif

namespace tessarine {
namespace {

#if TESSARINE_PROFILE_ZEPHYRION

GameProfile make_profile() {
  GameProfile p{};
  p.options.title = "Zephyrion";
  p.options.rom_sha1 = kProfileImageValues.cart_sha1;
  p.options.rom_crc32 = kProfileImageValues.cart_crc32;
  p.options.bios_sha1 = kRetailBiosSha1;
  p.options.region = "USA, Europe";
  p.options.save_path = "saves/zephyrion.sav";
  p.banner_name = "Zephyrion Vantor";
  p.usage_name = "ZephyrionVantor";
  p.message_tag = "[zephyrion]";
  p.game_code = kProfileImageValues.game_code;
  p.cart_size = kProfileImageValues.cart_size;
  p.bios_sha1 = kRetailBiosSha1;
  p.bios_file_name = "gba_bios.bin";
  p.rom_file_name = "Zephyrion (USA, Europe).gba";
  p.fallback_bios_path = TESSARINE_FALLBACK_BIOS_PATH;
  return p;
}

#else

// Our own demo cartridge on our test BIOS: every digest is the build's measurement of those images.
GameProfile make_profile() {
  GameProfile p{};
  p.options.title = "Tessarine Demo";
  p.options.rom_sha1 = kProfileImageValues.cart_sha1;
  p.options.rom_crc32 = kProfileImageValues.cart_crc32;
  p.options.bios_sha1 = kProfileImageValues.bios_sha1;
  p.options.save_path = "saves/demo.sav";
  p.banner_name = "Tessarine Demo";
  p.usage_name = "tessarine";
  p.message_tag = "[demo]";
  p.game_code = kProfileImageValues.game_code;
  p.cart_size = kProfileImageValues.cart_size;
  p.bios_sha1 = kProfileImageValues.bios_sha1;
  p.bios_file_name = TESSARINE_PROFILE_BIOS_NAME;
  p.rom_file_name = TESSARINE_PROFILE_ROM_NAME;
  p.fallback_bios_path = TESSARINE_FALLBACK_BIOS_PATH;
  return p;
}

#endif

}  // namespace

const GameProfile& game_profile() {
  static const GameProfile profile = make_profile();
  return profile;
}

}  // namespace tessarine
