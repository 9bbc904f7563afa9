// The runtime's fatal stop: the one way the runtime ends the process on a condition it cannot go on from,
// with a hook through which the run driver first writes what must not be lost (the battery save).
#pragma once

#include <cstdint>

// Runs on the thread that stops, once per process, before the trace dump and the abort.
using RuntimeFatalHook = void (*)(void* context);

// Installs the hook (null removes it); the run driver installs it for the life of a run.
void runtime_set_fatal_hook(RuntimeFatalHook hook, void* context);

// Runs the fatal hook, prints the last `trace_depth` runtime trace events and aborts the process. The
// caller has printed its one-line reason.
[[noreturn]] void runtime_fatal_stop(uint32_t trace_depth);
