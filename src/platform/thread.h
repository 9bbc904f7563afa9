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

// The same without waiting: `body` starts on a new thread with a stack of `stack_bytes`; the owner joins it
// once with join_stack_thread. Null with an error text when the thread cannot be created.
struct StackThread;
StackThread* start_on_large_stack(size_t stack_bytes, std::function<void()> body, std::string* error);
void join_stack_thread(StackThread* thread);

}  // namespace tessarine::platform
