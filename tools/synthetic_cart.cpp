// Writes the C source of a synthetic cartridge of N functions, the kind of program a player's build meets at
// full size: Thumb code with every K-th function in ARM state (default 8; 0 for none), each function running
// a loop over a switch of 3-9 cases and making an indirect call through a function-pointer table that the
// start-up code copies into EWRAM, so the translator sees none of the functions from the image alone. main
// calls every function through the table, stores a checksum and returns 0; the start-up code then parks. The
// same N and seed always give the same text.
//
//   synthetic_cart --functions N [--arm-every K] [--seed S] --out FILE.c
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/files.h"

namespace {

// Where main leaves its checksum: the word after the self-check block.
constexpr uint32_t kChecksumAddress = 0x03007E10;

struct Random {
  uint64_t state;
  uint32_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 33);
  }
  uint32_t below(uint32_t n) { return next() % n; }
};

void append(std::string& out, const char* format, auto... args) {
  char line[256];
  std::snprintf(line, sizeof line, format, args...);
  out += line;
}

// One case body: a short update of the accumulator, different per function so no two functions are alike
// (the compiler would otherwise fold them into one).
void append_case(std::string& out, Random& random) {
  const uint32_t k = random.next() | 1u;
  const uint32_t s = 1 + random.below(30);
  switch (random.below(6)) {
    case 0:
      append(out, "acc = acc * 0x%08Xu + %uu;", k, random.below(1000));
      break;
    case 1:
      append(out, "acc ^= (acc >> %u) + 0x%08Xu;", s, k);
      break;
    case 2:
      append(out, "acc = (acc << %u) | (acc >> %u);", s, 32 - s);
      break;
    case 3:
      append(out, "acc += g_state[%u]; g_state[%u] = acc;", random.below(16), random.below(16));
      break;
    case 4:
      append(out, "acc -= x ^ 0x%08Xu;", k);
      break;
    default:
      append(out, "acc = (acc & 0x%08Xu) + (x >> %u);", k, s);
      break;
  }
}

void append_function(std::string& out, uint32_t index, uint32_t functions, bool arm, Random& random) {
  const uint32_t cases = 3 + random.below(7);
  const uint32_t trips = 2 + random.below(5);
  append(out, "static %suint32_t f%u(uint32_t x) {\n", arm ? "__attribute__((target(\"arm\"))) " : "", index);
  append(out, "  uint32_t acc = x ^ 0x%08Xu;\n", random.next());
  append(out, "  for (uint32_t i = 0; i < %uu + (x & 3u); ++i) {\n", trips);
  out += "    switch ((acc >> (i & 7u)) % ";
  append(out, "%uu) {\n", cases);
  for (uint32_t c = 0; c < cases; ++c) {
    append(out, "      case %u: ", c);
    append_case(out, random);
    out += " break;\n";
  }
  out += "    }\n  }\n";
  // The indirect call: through the table in RAM, one level deep, to a function chosen by the data.
  append(out,
         "  if (g_depth < 1u) {\n    ++g_depth;\n    acc += g_table[(acc + %uu) %% %uu](acc);\n    "
         "--g_depth;\n  }\n",
         random.below(functions), functions);
  out += "  return acc;\n}\n\n";
}

std::string cartridge_source(uint32_t functions, uint32_t arm_every, uint64_t seed) {
  Random random{seed * 2654435761u + 1};
  std::string out;
  append(out, "/* Synthetic cartridge of %u functions, written by synthetic_cart (seed %llu). */\n",
         functions, static_cast<unsigned long long>(seed));
  out +=
      "#include <stdint.h>\n\n"
      "typedef uint32_t (*step_fn)(uint32_t);\n"
      "static uint32_t g_state[16];\n"
      "static volatile uint32_t g_depth;\n";
  append(out, "extern step_fn g_table[%u];\n\n", functions);
  for (uint32_t i = 0; i < functions; ++i) {
    append_function(out, i, functions, arm_every != 0 && i % arm_every == arm_every - 1, random);
  }
  append(out, "step_fn g_table[%u] __attribute__((section(\".ewram\"))) = {\n", functions);
  for (uint32_t i = 0; i < functions; ++i) append(out, "  f%u,\n", i);
  out += "};\n\n";
  out += "int main(void) {\n  uint32_t sum = 0x12345678u;\n";
  append(out, "  for (uint32_t i = 0; i < %uu; ++i) sum = (sum << 1 | sum >> 31) ^ g_table[i](sum + i);\n",
         functions);
  append(out, "  *(volatile uint32_t*)0x%08Xu = sum;\n  return 0;\n}\n", kChecksumAddress);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t functions = 0;
  uint32_t arm_every = 8;
  uint64_t seed = 1;
  std::string out_path;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--functions")
      functions = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
    else if (option == "--arm-every")
      arm_every = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
    else if (option == "--seed")
      seed = std::strtoull(argv[i + 1], nullptr, 10);
    else if (option == "--out")
      out_path = argv[i + 1];
    else
      functions = 0;
  }
  if (functions == 0 || functions > 100000 || out_path.empty() || argc % 2 == 0) {
    std::fprintf(stderr,
                 "usage: synthetic_cart --functions N (1-100000) [--arm-every K] [--seed S] --out FILE.c\n");
    return 2;
  }
  const std::string text = cartridge_source(functions, arm_every, seed);
  if (!tessarine::platform::replace_file(out_path, reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                                         nullptr)) {
    std::fprintf(stderr, "synthetic_cart: cannot write %s\n", out_path.c_str());
    return 1;
  }
  return 0;
}
