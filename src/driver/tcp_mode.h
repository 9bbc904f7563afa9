// The debug-server modes of a run: TCP mode (the guest driven only by the client) and the observe
// server beside a window.
#pragma once

#include <cstdint>

namespace tessarine {

struct RunSession;

// Serves the debug protocol while a core worker runs the guest; the run's exit code.
int run_tcp_mode(RunSession& s);

// The last files of every run: session diagnostics ("exit"), then the exit dumps (miss proposal, coverage, fingerprints, interrupt and SWI logs, memory images).
void write_run_exit_files(RunSession& s);

// Observe mode: started after the window when "--tcp-observe" (or TESSARINE_TCP_OBSERVE) named a port;
// the host pump serves its savestate requests and publishes each presented frame once per frame; stopped
// at shutdown before the window goes (also by the run's teardown).
void start_observe_mode(RunSession& s);
void serve_observe_mode(RunSession& s);
void publish_observe_frame(const uint8_t* rgb, uint32_t width, uint32_t height);
void stop_observe_mode();

}  // namespace tessarine
