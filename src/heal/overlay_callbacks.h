// The record handed to every overlay library: the runtime's entry points and state.
//
// Overlays compiled against overlay_runtime_arm.h index it by position, so its slot order is part of the
// overlay interface.
#pragma once

#include <cstdint>

#define OVERLAY_RUNTIME_TYPES_ONLY
#include "runtime/overlay_runtime_arm.h"
#undef OVERLAY_RUNTIME_TYPES_ONLY

extern "C" {
// The entry that overlays call for the emitted runtime_should_yield: the low 8 bits of the full test.
uint32_t overlay_should_yield(void);
}

namespace tessarine {

// The record, filled on first use and constant afterwards.
const GbaOverlayCallbacks* overlay_callbacks();
// Whether the overlay interface's layout holds in this build (the resume PC after the trace switch).
bool overlay_layout_ok();

}  // namespace tessarine
