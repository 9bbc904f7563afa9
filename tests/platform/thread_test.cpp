#include "platform/thread.h"

#include <gtest/gtest.h>

#include <pthread.h>

namespace {

// Recursion that needs far more than a default 8 MiB stack.
__attribute__((noinline)) uint64_t deep(uint32_t n) {
  volatile char frame[1024];
  frame[0] = 1;
  if (n == 0) return 0;
  const uint64_t below = deep(n - 1);
  return below + static_cast<uint64_t>(frame[0]);  // read after the call keeps every frame alive
}

TEST(LargeStack, RunsBodyOnAStackOfTheAskedSize) {
  size_t stack_size = 0;
  uint64_t depth = 0;
  std::string error;
  ASSERT_TRUE(tessarine::platform::run_on_large_stack(
      tessarine::platform::kMainStackBytes,
      [&] {
        pthread_attr_t attr;
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack_size);
        pthread_attr_destroy(&attr);
        depth = deep(30000);  // about 30 MiB of frames
      },
      &error))
      << error;
  EXPECT_GE(stack_size, tessarine::platform::kMainStackBytes);
  EXPECT_EQ(depth, 30000u);
}

}  // namespace
