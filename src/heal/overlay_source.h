// The complete C source of one overlay library for one missed guest function.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tessarine {

// Finds the function that starts at pc (bit 0 clear) in the code image and writes it as an overlay
// source with the exports overlay_abi, overlay_init and "func_%08X". Empty when the finder finds no
// function at pc in that instruction set; `end` (exclusive) is written otherwise.
std::string emit_overlay_source(uint32_t pc, uint8_t thumb, const uint8_t* image, uint64_t image_size,
                                uint32_t image_base, uint32_t* end);

}  // namespace tessarine
