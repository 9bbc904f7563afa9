// Build tool: measures a profile's cartridge and BIOS images and writes them as a C++ source, so the
// constants the game program checks cannot drift from the images the translator read.
//   profile_values_tool CART BIOS|- OUT.cpp
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/files.h"
#include "runtime/digest.h"

namespace {

bool read_all(const std::string& path, std::vector<uint8_t>* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Printable characters only, so the generated string literal needs no escapes.
std::string game_code_of(const std::vector<uint8_t>& cart) {
  std::string code;
  for (size_t i = 0xAC; i < 0xB0 && i < cart.size(); ++i) {
    const char c = static_cast<char>(cart[i]);
    code += (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') ? c : '?';
  }
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: profile_values_tool CART BIOS|- OUT.cpp\n");
    return 2;
  }
  std::vector<uint8_t> cart;
  if (!read_all(argv[1], &cart) || cart.size() < 0xC0) {
    std::fprintf(stderr, "profile_values_tool: cannot read a cartridge image from %s\n", argv[1]);
    return 1;
  }
  std::string bios_sha1;
  if (std::string(argv[2]) != "-") {
    std::vector<uint8_t> bios;
    if (!read_all(argv[2], &bios) || bios.empty()) {
      std::fprintf(stderr, "profile_values_tool: cannot read a BIOS image from %s\n", argv[2]);
      return 1;
    }
    bios_sha1 = tessarine::sha1_hex(tessarine::sha1(bios.data(), bios.size()));
  }

  char crc[16];
  std::snprintf(crc, sizeof crc, "0x%08Xu", tessarine::crc32(cart.data(), cart.size()));
  const std::string text =
      std::string("// Written by profile_values_tool from\n//   ") + argv[1] + "\n//   " + argv[2] +
      "\n#include \"driver/game_profile.h\"\n\nnamespace tessarine {\n"
      "extern const ProfileImageValues kProfileImageValues = {\"" +
      game_code_of(cart) + "\", " + std::to_string(cart.size()) + "u, \"" +
      tessarine::sha1_hex(tessarine::sha1(cart.data(), cart.size())) + "\", " + crc + ", \"" + bios_sha1 +
      "\"};\n}  // namespace tessarine\n";
  if (!tessarine::platform::write_file_atomically(argv[3], text, nullptr)) {    std::fprintf(stderr, "profile_values_tool: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
