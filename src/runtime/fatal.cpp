#include "runtime/fatal.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "runtime/trace.h"

namespace {

std::atomic<RuntimeFatalHook> g_fatal_hook{nullptr};
std::atomic<void*> g_fatal_context{nullptr};
std::atomic<bool> g_stopping{false};

}  // namespace

void runtime_set_fatal_hook(RuntimeFatalHook hook, void* context) {
  g_fatal_context.store(context);
  g_fatal_hook.store(hook);
}

void runtime_fatal_stop(uint32_t trace_depth) {
  std::fflush(stderr);
  // A second stop (from inside the hook, or on another thread) goes straight to the abort.
  if (!g_stopping.exchange(true)) {
    if (const RuntimeFatalHook hook = g_fatal_hook.load()) hook(g_fatal_context.load());
    runtime_trace_dump(trace_depth);
  }
  std::fflush(stdout);
  std::fflush(stderr);
  std::abort();
}
