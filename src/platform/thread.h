// Threads with a stack size of our choosing: the whole program body runs on one with a 64 MiB stack,
// because translated routines and nested interrupts recurse deeply on the host stack.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace tessarine::platform {

inline constexpr size_t kMainStackBytes = 64u << 20;

// Runs `body` on a new thread with a stack of `stack_bytes` and waits for it. False with an error text
// when the thread cannot be created.
bool run_on_large_stack(size_t stack_bytes, const std::function<void()>& body, std::string* error);

}  // namespace tessarine::platform
