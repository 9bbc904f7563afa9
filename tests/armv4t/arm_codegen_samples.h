// The functions of arm_codegen_samples.s: where each one runs and where its bytes lie in the image.
#pragma once

#include <cstdint>

namespace test_support {

inline constexpr uint32_t kImageBase = 0x08000000;

// The routines each sample holds copies of: those on its loop.
struct SampleCopies {
  uint32_t routine;
  uint32_t copy;
};
inline constexpr SampleCopies kSampleCopies[] = {
    {0x08000388, 0x08000394},
    {0x08000394, 0x08000388},
    {0x0800044E, 0x08000470},
    {0x0800049C, 0x08000494},
    {0x0800049C, 0x080004A6},
};

struct Sample {
  const char* label;
  uint32_t entry;
  uint32_t source;  // where the bytes lie, 0: at the entry
  uint32_t end;
  uint8_t thumb;
};

inline constexpr Sample kSamples[] = {
    {"arm_main", 0x08000000, 0, 0x08000100, 0},
    {"arm_leaf", 0x08000100, 0, 0x08000140, 0},
    {"arm_tail", 0x08000140, 0, 0x08000180, 0},
    {"arm_iret_ldm", 0x08000180, 0, 0x080001C0, 0},
    {"arm_iret_subs", 0x080001C0, 0, 0x08000200, 0},
    {"thumb_main", 0x08000200, 0, 0x08000300, 1},
    {"thumb_leaf", 0x08000300, 0, 0x08000340, 1},
    {"arm_ewram", 0x02000400, 0x08000340, 0x02000440, 0},
    {"thumb_loop", 0x08000380, 0, 0x08000388, 1},
    {"thumb_loop_top", 0x08000388, 0, 0x08000394, 1},
    {"thumb_loop_tail", 0x08000394, 0, 0x080003A0, 1},
    {"thumb_run", 0x080003A0, 0, 0x080003D0, 1},
    {"thumb_run_out", 0x080003D0, 0, 0x080003E0, 1},
    {"thumb_rom_run", 0x080003E0, 0, 0x08000400, 1},
    {"arm_rom_run", 0x08000400, 0, 0x08000440, 0},
    {"thumb_cmp_run", 0x08000440, 0, 0x0800044E, 1},
    {"thumb_cmp_top", 0x0800044E, 0, 0x08000470, 1},
    {"thumb_cmp_add", 0x08000470, 0, 0x08000480, 1},
    {"thumb_pend_run", 0x08000480, 0, 0x08000494, 1},
    {"thumb_pend_top", 0x08000494, 0, 0x0800049C, 1},
    {"thumb_pend_in", 0x0800049C, 0, 0x080004A6, 1},
    {"thumb_pend_out", 0x080004A6, 0, 0x080004A8, 1},
    {"thumb_sum_run", 0x080004B0, 0, 0x080004CE, 1},
};

}  // namespace test_support
