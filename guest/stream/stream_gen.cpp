// stream_gen: writes one random stream program.
//
//   stream_gen --seed N --out PREFIX [--blocks K]
//
// Writes PREFIX.gba (the cartridge image) and PREFIX.toml (the translator's entry configuration).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "stream_program.h"

int main(int argc, char** argv) {
  stream::StreamOptions options;
  std::string prefix;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    const char* v = argv[i + 1];
    if (a == "--seed") {
      options.seed = std::strtoull(v, nullptr, 0);
    } else if (a == "--out") {
      prefix = v;
    } else if (a == "--blocks") {
      options.blocks = static_cast<uint32_t>(std::strtoul(v, nullptr, 0));
    } else {
      prefix.clear();
      break;
    }
  }
  if (prefix.empty() || argc % 2 == 0 || options.blocks == 0) {
    std::fprintf(stderr, "usage: stream_gen --seed N --out PREFIX [--blocks K]\n");
    return 2;
  }
  std::string error;
  if (!stream::write_stream(stream::generate_stream(options), prefix, &error)) {
    std::fprintf(stderr, "stream_gen: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
