#include "runtime/attention.h"

#include <cstring>

#include "runtime/cpu_state.h"

extern "C" {

// Set until the first refresh: nothing is known before a machine is attached.
uint32_t g_runtime_attention = 1;

// Every condition read and ORed without a branch: the word is refreshed after every settle, where the
// outcome of each test is hard to foresee.
void runtime_refresh_attention(void) {
  uint16_t ie = 0, flagged = 0;
  std::memcpy(&ie, g_runtime_irq_regs, sizeof ie);
  std::memcpy(&flagged, g_runtime_irq_regs + 2, sizeof flagged);
  const uint32_t vblank_unseen = (vblank_starts != g_last_yield_vblank) & (g_runtime_vblank_yield_armed != 0);
  const uint32_t busy = g_runtime_yield_gate | g_runtime_tick_gate | g_runtime_detached |
                        static_cast<uint32_t>(g_runtime_lockstep) | static_cast<uint32_t>(g_present_stop) |
                        static_cast<uint32_t>(g_runtime_interpret_pred != nullptr) |
                        static_cast<uint32_t>(*g_runtime_halt_flag) | *g_runtime_dma_owed |
                        static_cast<uint32_t>(ie & flagged) | vblank_unseen;
  g_runtime_attention = busy != 0 ? 1u : 0u;
}

uint8_t runtime_should_yield_attended(void) {
  const uint8_t result = runtime_should_yield_inline();
  runtime_refresh_attention();
  return result;
}

void runtime_tick_attended(uint32_t cycles) {
  runtime_tick_inline(cycles);
  runtime_refresh_attention();
}

void runtime_tick_settle_attended(void) {
  runtime_tick_settle();
  runtime_refresh_attention();
}

}  // extern "C"
