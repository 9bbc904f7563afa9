// Writes the header complement byte (offset 0xBD) of a cartridge image in place.
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fix_cart_header IMAGE\n");
    return 2;
  }
  std::FILE* f = std::fopen(argv[1], "r+b");
  if (!f) {
    std::perror(argv[1]);
    return 1;
  }
  std::vector<unsigned char> header(0xC0);
  if (std::fread(header.data(), 1, header.size(), f) != header.size()) {
    std::fprintf(stderr, "fix_cart_header: %s is shorter than a cartridge header\n", argv[1]);
    std::fclose(f);
    return 1;
  }
  unsigned sum = 0;
  for (int i = 0xA0; i <= 0xBC; ++i) sum += header[i];
  const unsigned char complement = static_cast<unsigned char>(-(sum + 0x19) & 0xFF);
  std::fseek(f, 0xBD, SEEK_SET);
  const bool ok = std::fwrite(&complement, 1, 1, f) == 1;
  return (std::fclose(f) == 0 && ok) ? 0 : 1;
}
