// One step of the guest CPU for the run loop.
#pragma once

#include <cstdint>

namespace gba {
class GbaBus;
}

namespace tessarine {

// One translated block (or one instruction under FORCE-INTERP), or, while the CPU is halted, guest time up
// to the next hardware event but at most one frame. Returns the cycles the step took.
uint64_t core_step(gba::GbaBus& bus);

}  // namespace tessarine
