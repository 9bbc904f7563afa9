// Loading and checking the two images the translator reads: a cartridge image and a BIOS image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace aot {

inline constexpr uint32_t kCartridgeBase = 0x08000000;
inline constexpr uint32_t kCartridgeHeaderSize = 0xC0;
inline constexpr uint32_t kCartridgeMaxSize = 0x02000000;
inline constexpr uint32_t kBiosSize = 0x4000;

enum class ImageKind { kCartridge, kBios };

struct GuestImage {
  ImageKind kind = ImageKind::kCartridge;
  std::string path;
  uint32_t base = 0;  // guest address of byte 0
  std::vector<uint8_t> bytes;

  bool contains(uint32_t address, uint32_t width = 1) const {
    return address >= base && uint64_t{address} - base + width <= bytes.size();
  }
  uint32_t read32(uint32_t address) const;
};

const char* image_kind_name(ImageKind kind);

// Reads the file and checks its size: a BIOS is exactly 16 KB; a cartridge holds at least its header and at
// most 32 MB. False with a message naming the file and the fault.
bool load_guest_image(ImageKind kind, const std::string& path, GuestImage& image, std::string& error);

// The ARM branch at 0x08000000 that the header starts with; false when the word is no plain B.
bool cartridge_entry_target(const GuestImage& cart, uint32_t& target);

}  // namespace aot
