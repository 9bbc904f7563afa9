// The translated test programs linked into this test process, by name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/dispatch.h"

namespace test_support {

struct TranslatedImage {
  const DispatchEntry* table = nullptr;
  const uint32_t* count = nullptr;
  const char* output_dir = nullptr;  // where the translator wrote the sources and report.txt
};

struct TranslatedProgram {
  const char* name;
  const DispatchEntry* rom;
  const uint32_t* rom_count;
  const char* output_dir;
};

const std::vector<TranslatedProgram>& translated_programs();
// The random stream programs of the fixed seeds (guest/stream), named stream_SEED.
const std::vector<TranslatedProgram>& stream_programs();
TranslatedImage translated_test_bios();

}  // namespace test_support
