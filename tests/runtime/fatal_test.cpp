// The runtime's fatal stop: the hook runs first, once, and the process still ends.
#include "runtime/fatal.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "runtime/trace.h"

namespace {

void say_saved(void* context) {
  std::fprintf(stderr, "hook ran with %s\n", static_cast<const char*>(context));
}

// A stop from inside the hook must not run the hook again or loop.
void stop_again(void*) {
  std::fprintf(stderr, "hook ran\n");
  runtime_fatal_stop(0);
}

TEST(FatalStopDeathTest, RunsTheHookThenDumpsAndAborts) {
  runtime_trace_init();
  EXPECT_DEATH(
      {
        static char context[] = "the context";
        runtime_set_fatal_hook(say_saved, context);
        runtime_fatal_stop(4);
      },
      "hook ran with the context\nruntime_trace: last 0 event");
  EXPECT_DEATH(
      {
        runtime_set_fatal_hook(stop_again, nullptr);
        runtime_fatal_stop(4);
      },
      "^hook ran\n$");
  EXPECT_DEATH(
      {
        runtime_set_fatal_hook(nullptr, nullptr);
        runtime_fatal_stop(4);
      },
      "runtime_trace: last 0 event");
}

}  // namespace
