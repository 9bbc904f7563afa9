#include "guest_image.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace aot {

uint32_t GuestImage::read32(uint32_t address) const {
  const size_t o = address - base;
  return uint32_t{bytes[o]} | uint32_t{bytes[o + 1]} << 8 | uint32_t{bytes[o + 2]} << 16 |
         uint32_t{bytes[o + 3]} << 24;
}

const char* image_kind_name(ImageKind kind) { return kind == ImageKind::kBios ? "BIOS" : "cartridge"; }

bool load_guest_image(ImageKind kind, const std::string& path, GuestImage& image, std::string& error) {
  image = GuestImage{};
  image.kind = kind;
  image.path = path;
  image.base = kind == ImageKind::kBios ? 0u : kCartridgeBase;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = std::string(image_kind_name(kind)) + " image " + path + " cannot be opened";
    return false;
  }
  image.bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  char text[160];
  if (kind == ImageKind::kBios && image.bytes.size() != kBiosSize) {
    std::snprintf(text, sizeof text, " has %zu bytes; a BIOS image has exactly %u", image.bytes.size(),
                  kBiosSize);
    error = "BIOS image " + path + text;
    return false;
  }
  if (kind == ImageKind::kCartridge && image.bytes.size() < kCartridgeHeaderSize) {
    std::snprintf(text, sizeof text, " has %zu bytes, shorter than the %u-byte header", image.bytes.size(),
                  kCartridgeHeaderSize);
    error = "cartridge image " + path + text;
    return false;
  }
  if (kind == ImageKind::kCartridge && image.bytes.size() > kCartridgeMaxSize) {
    std::snprintf(text, sizeof text, " has %zu bytes, more than the 32 MB cartridge space", image.bytes.size());
    error = "cartridge image " + path + text;
    return false;
  }
  return true;
}

bool cartridge_entry_target(const GuestImage& cart, uint32_t& target) {
  const uint32_t word = cart.read32(kCartridgeBase);
  if ((word & 0xFF000000u) != 0xEA000000u) return false;
  const int32_t offset = static_cast<int32_t>(word << 8) >> 6;
  target = kCartridgeBase + 8 + static_cast<uint32_t>(offset);
  return true;
}

}  // namespace aot
