// The demo input: the generators' key masks and when a demo steps.
#include "driver/input/demo_input.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks functions that map a frame number to a key mask, the choice between them by variant name,
// and the stepping that hands a mask to the caller. The generators are compared with literal masks
// first, so the variant test can use them as its expected values. The last test covers the state
// kept in the demo object: its strategy, its window setting and the frame it last stepped on.
constexpr uint16_t kA = 1, kB = 2, kStart = 8, kRight = 16, kLeft = 32, kDown = 128, kR = 256, kL = 512;
// Masks are active low over ten bits: a pressed key is a 0. held(kStart) is 0x3FF with bit 8
// cleared, 0x3F7, and held(0) means no key is down. The cast is needed because ~ promotes to int.
constexpr uint16_t held(uint16_t keys) {
  return static_cast<uint16_t>(0x3FF & ~keys);
}

TEST(DemoInputTest, GeneratorsPressTheirKeys) {
  // Frames are picked near the points where a pattern changes: combat adds kB between frames 35
  // and 36, for example. The last row shows that an unknown strategy falls back to the safe
  // pattern at the same frame.
  const struct {
    const char* what;
    uint16_t got;
    uint16_t want;
  } cases[] = {
      {"table 0", tessarine::demo_keys_table_walk(0), held(kStart)},
      {"table 6", tessarine::demo_keys_table_walk(6), held(0)},
      {"table 12", tessarine::demo_keys_table_walk(12), held(kA)},
      {"table 36", tessarine::demo_keys_table_walk(36), held(kDown)},
      {"table 144", tessarine::demo_keys_table_walk(144), held(kStart)},
      {"walk 0", tessarine::demo_keys_walk(0), held(kRight | kA)},
      {"walk 2", tessarine::demo_keys_walk(2), held(kRight)},
      {"walk 180", tessarine::demo_keys_walk(180), held(kDown | kA)},
      {"walk 545", tessarine::demo_keys_walk(545), held(0x40)},
      {"combat 35", tessarine::demo_keys_combat(35), held(kRight | kL | kA)},
      {"combat 36", tessarine::demo_keys_combat(36), held(kRight | kL | kA | kB)},
      {"combat 45", tessarine::demo_keys_combat(45), held(kRight | kL)},
      {"combat 60", tessarine::demo_keys_combat(60), held(kRight | kB)},
      {"traverse 20", tessarine::demo_keys_traverse(20), held(kRight | kL | kA | kB)},
      {"traverse 55", tessarine::demo_keys_traverse(55), held(kRight | kL)},
      {"traverse 85", tessarine::demo_keys_traverse(85), held(kRight)},
      {"safe 18", tessarine::demo_keys_safe(18), held(kRight | kA)},
      {"safe 50", tessarine::demo_keys_safe(50), held(kRight | kB)},
      {"golem 30", tessarine::demo_keys_boss("golem_attempt", 30), held(kR | kA)},
      {"golem 5500", tessarine::demo_keys_boss("golem_attempt", 5500), held(kRight)},
      {"golem 5556", tessarine::demo_keys_boss("golem_attempt", 5556), held(kA)},
      {"golem 6230", tessarine::demo_keys_boss("golem_attempt", 6230), held(kR | kA)},
      {"golem 9820", tessarine::demo_keys_boss("golem_attempt", 9820), held(kRight)},
      {"golem 9870", tessarine::demo_keys_boss("golem_attempt", 9870), held(kRight | kB)},
      {"retreat 0", tessarine::demo_keys_boss("retreat_jump_fire", 0), held(kLeft | kB)},
      {"charge 40", tessarine::demo_keys_boss("charge_jump", 40), held(kB | kA)},
      {"saber charge 70", tessarine::demo_keys_boss("saber_charge_jump", 70), held(kR)},
      {"unknown strategy", tessarine::demo_keys_boss("dance", 50), tessarine::demo_keys_safe(50)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

// After a switch the next generator starts from its own frame 0. The clear variant switches at
// 9000 and 14500, so frame 14499 is safe frame 14499 - 9000 = 5499 and frame 14500 is boss frame
// 0. An unknown variant keeps the table walk, with the frame not shifted.
TEST(DemoInputTest, VariantsSwitchAtTheirFrames) {
  using tessarine::demo_keys_for;
  EXPECT_EQ(demo_keys_for("campaign-clear", "stand_fire", 8999), tessarine::demo_keys_table_walk(8999));
  EXPECT_EQ(demo_keys_for("campaign-clear", "stand_fire", 9000), tessarine::demo_keys_safe(0));
  EXPECT_EQ(demo_keys_for("campaign-clear", "stand_fire", 14499), tessarine::demo_keys_safe(5499));
  EXPECT_EQ(demo_keys_for("campaign-clear", "stand_fire", 14500), tessarine::demo_keys_boss("stand_fire", 0));
  EXPECT_EQ(demo_keys_for("campaign", "", 20000), tessarine::demo_keys_walk(11000));
  EXPECT_EQ(demo_keys_for("campaign-combat", "", 9100), tessarine::demo_keys_combat(100));
  EXPECT_EQ(demo_keys_for("walk", "", 100), tessarine::demo_keys_walk(100));
  EXPECT_EQ(demo_keys_for("something", "", 20000), tessarine::demo_keys_table_walk(20000));
}

TEST(DemoInputTest, StepsOnlyOnNewFramesAndNeverWithAWindow) {
  tessarine::DemoInput demo;
  tessarine::demo_input_setup(demo, "walk", nullptr, true);
  uint16_t keys = 0;
  EXPECT_FALSE(tessarine::demo_input_step(demo, 1, &keys));
  // A second setup on the same object must make it usable again: frame 1, refused with a window,
  // now steps.
  tessarine::demo_input_setup(demo, "walk", nullptr, false);
  // A null strategy selects this default.
  EXPECT_EQ(demo.strategy, "golem_attempt");
  EXPECT_TRUE(tessarine::demo_input_step(demo, 1, &keys));
  EXPECT_EQ(keys, tessarine::demo_keys_walk(1));
  // Frame 1 was already used, so a repeated call reports no step; frame 2 is new.
  EXPECT_FALSE(tessarine::demo_input_step(demo, 1, &keys));
  EXPECT_TRUE(tessarine::demo_input_step(demo, 2, &keys));
}

}  // namespace
