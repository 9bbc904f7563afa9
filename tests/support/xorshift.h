// A small repeatable source of random words for tests that draw many cases from one seed.
#pragma once

#include <cstdint>

namespace test_support {

// Marsaglia's 32-bit xorshift; the seed must not be 0.
struct XorShift32 {
  uint32_t state;
  uint32_t operator()() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
};

}  // namespace test_support
