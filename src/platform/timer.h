// The host's monotonic clock in nanoseconds, an absolute sleep on it, and a yield of the thread.
#pragma once

#include <cstdint>

namespace tessarine::platform {

int64_t monotonic_now_ns();
// Sleeps until the monotonic clock reads `deadline_ns` (returns at once when it already has); an
// interrupted sleep resumes toward the same deadline.
void sleep_until_ns(int64_t deadline_ns);
void yield_thread();

}  // namespace tessarine::platform
