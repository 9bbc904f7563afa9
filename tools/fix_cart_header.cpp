// Writes the header complement byte (offset 0xBD) of a cartridge image.
#include <cstdio>
#include <string>

#include "platform/files.h"

namespace {
constexpr uint64_t kLargestImage = 32u << 20;
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fix_cart_header IMAGE\n");
    return 2;
  }
  tessarine::platform::FileRead image;
  std::string error;
  if (!tessarine::platform::read_file_bounded(argv[1], kLargestImage, &image, &error) || !image.read) {
    std::fprintf(stderr, "fix_cart_header: cannot read %s%s%s\n", argv[1], error.empty() ? "" : ": ",
                 error.c_str());
    return 1;
  }
  if (image.bytes.size() < 0xC0) {
    std::fprintf(stderr, "fix_cart_header: %s is shorter than a cartridge header\n", argv[1]);
    return 1;
  }
  unsigned sum = 0;
  for (int i = 0xA0; i <= 0xBC; ++i) sum += image.bytes[i];
  image.bytes[0xBD] = static_cast<uint8_t>(-(sum + 0x19) & 0xFF);
  return tessarine::platform::write_file_atomically(argv[1], image.bytes.data(), image.bytes.size(), nullptr) ? 0
                                                                                                             : 1;
}
