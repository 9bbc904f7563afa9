// Labels of key codes, pad codes and typed pad sources.
#include <gtest/gtest.h>

#include <string>

#include "vui/stores/binds.h"

namespace {

// The buffer holds 96 bytes, so a capacity above 96 would let the label run past it.
std::string pad_label(int32_t code, size_t capacity = 32) {
  char out[96] = {};
  vui_bind_label(code, out, capacity);
  return out;
}

std::string source_label(int32_t kind, int32_t index, int32_t direction = 0) {
  char out[32] = {};
  vui_bind_source_label(kind, index, direction, out, sizeof out);
  return out;
}

TEST(BindCodes, PadCodesLabelByButtonAxisAndChord) {
  // Three ranges share one integer. Small codes are buttons counted from 1, axis codes are 100 + 2
  // * axis with 1 more for the positive direction, and chords are 1000 plus a mask whose bit n
  // stands for button code n + 1. So 109 is axis 4 positive, and 1017 is mask 17, bits 0 and 4,
  // giving codes 1 and 5: "a + select".
  const struct {
    int32_t code;
    const char* label;
  } cases[] = {
      {0, "(unbound)"},
      {-5, "(unbound)"},
      {1, "a"},
      {5, "select"},
      {8, "l3"},
      {9, "r3"},
      {10, "l1"},
      {11, "r1"},
      {7, "start"},
      {12, "dpup"},
      {60, "button"},
      {100, "leftx-"},
      {101, "leftx+"},
      {103, "lefty+"},
      {109, "lefttrigger+"},
      {110, "righttrigger-"},
      {120, "axis-"},
      {1003, "a + b"},
      {1017, "a + select"},
      {1000, "(unbound)"},
      {1000 + (1 << 11) + (1 << 14), "dpup + dpright"},
  };
  for (const auto& c : cases) EXPECT_EQ(pad_label(c.code), c.label) << c.code;
}

TEST(BindCodes, PadLabelsAreCutToTheCell) {
  EXPECT_EQ(pad_label(1003, 4), "a +");
  // A capacity of 1 has room for the terminator alone.
  EXPECT_EQ(pad_label(1003, 1), "");
  // Every button held: the label stops inside its 96-byte build buffer.
  EXPECT_EQ(pad_label(1000 + 0x1FFFFF, 96).size(), 95u);
}

TEST(BindCodes, KeyCodesLabelByScancodeAndMouseButton) {
  // Mouse buttons 1 to 5 sit at 512 plus the button number, so 512 and 518 fall just outside that
  // range.
  const struct {
    int32_t code;
    const char* label;
  } cases[] = {
      {0, "(unbound)"},   {4, "A"},          {20, "Q"},        {40, "Return"},  {229, "Right Shift"},
      {87, "Keypad +"},   {50, "#"},         {513, "Mouse1"},  {517, "Mouse5"}, {512, "(unbound)"},
      {518, "(unbound)"}, {-1, "(unbound)"}, {3, "(unbound)"},
  };
  for (const auto& c : cases) EXPECT_EQ(vui_key_label(c.code), c.label) << c.code;
}

TEST(BindCodes, TypedSourcesUseSdlsRawNames) {
  // Typed indexes count from 0, unlike pad codes: index 4 here is the button that code 5 labels
  // "select".
  EXPECT_EQ(source_label(1, 4), "back");
  EXPECT_EQ(source_label(1, 9), "leftshoulder");
  EXPECT_EQ(source_label(1, 40), "(unbound)");
  EXPECT_EQ(source_label(2, 0, -1), "leftx-");
  EXPECT_EQ(source_label(2, 5, 1), "righttrigger+");
  // An axis index without a name falls back to "axis", and direction 0 reads as positive.
  EXPECT_EQ(source_label(2, 9, 0), "axis+");
  EXPECT_EQ(source_label(0, 3, 0), "(unbound)");
}

}  // namespace
