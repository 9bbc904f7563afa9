// One whole game session on the calling thread: set-up, the frame loop and shutdown.
#pragma once

#include "driver/run_options.h"

namespace tessarine {

// Returns the exit code: 0 when the final save flush succeeded, 1 on a set-up failure or a failed flush.
// The guest machine lives in this call's frame: call it on a thread with a large stack.
int run_game(int argc, const char* const* argv, const RunOptions& options);

}  // namespace tessarine
