// Demo input of a headless run: key masks computed from the PPU frame count for unattended walks,
// campaigns and boss attempts. Masks are 10-bit, active low, in KEYINPUT order.
#pragma once

#include <cstdint>
#include <string>

namespace tessarine {

uint16_t demo_keys_table_walk(uint64_t t);
uint16_t demo_keys_walk(uint64_t t);
uint16_t demo_keys_combat(uint64_t t);
uint16_t demo_keys_traverse(uint64_t t);
uint16_t demo_keys_safe(uint64_t t);
uint16_t demo_keys_boss(const std::string& strategy, uint64_t t);

// The mask of a variant of TESSARINE_DEMO_INPUT at PPU frame f; unknown variants walk the table.
uint16_t demo_keys_for(const std::string& variant, const std::string& strategy, uint64_t f);

struct DemoInput {
  bool active = false;
  std::string variant;
  std::string strategy = "golem_attempt";
  bool has_last_frame = false;
  uint64_t last_frame = 0;
};

// Active only with a value for the variant and without a window; a null strategy is "golem_attempt".
void demo_input_setup(DemoInput& demo, const char* variant, const char* strategy, bool window);
// True with the mask to set when the demo is active and the frame differs from the last one handled.
bool demo_input_step(DemoInput& demo, uint64_t frame, uint16_t* keys);

}  // namespace tessarine
