// Diagnostics the runtime calls: the hang watchdog report and the sampling profiler.
#pragma once

#include <atomic>
#include <thread>

// Prints the machine state and writes hang_dump.log, hang_fp_tail.csv and hang_trace.csv; does nothing
// without an attached bus. The run goes on afterwards.
void hang_watchdog_dump(const char* reason);

// Profiler thread body: histograms g_cpu.R[15] every 250 microseconds while g_sampler_running stays set;
// returns 0 when it is cleared.
int sampler_thread();
// Registered at exit by attach_runtime: clears the running flag, joins the thread, prints the report.
void sampler_stop();
// Prints the histogram's top entries; reason "dump" when null. Prints nothing without samples.
void sampler_report(const char* reason);

// Set by attach_runtime's atomic exchange when it starts the thread; the thread runs while it stays set.
extern std::atomic<bool> g_sampler_running;
extern std::thread g_sampler_worker;
