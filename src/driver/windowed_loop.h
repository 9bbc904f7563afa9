// The frame body of a windowed run: the guest frame to the window, its sound to the audio output, the
// host pump and the pacer's wait. The loop runs it between core steps; under present-in-place the yield
// hook runs it from inside guest code.
#pragma once

namespace tessarine {

struct RunSession;

// The window with its bindings, touch policy and settings, the host frame buffer and the frame pacer. A
// window that cannot be created ends the run (false); what exists is torn down by the run's teardown.
bool open_host_window(RunSession& s);
// The window goes before the final save flush.
void close_host_window(RunSession& s);

// A new frame seen by the loop.
void windowed_frame_body(RunSession& s);
// The yield hook's body under present-in-place; true makes the guest leave translated code: at the end
// of the run, or when a snapshot load waits for the host stack to unwind.
bool present_in_place_frame(RunSession& s);
// The periodic hook of a windowed run: the system's events are taken in, none is consumed.
void keep_window_answering(RunSession& s);
// One pass while paused: the pump, the last frame presented again, and 10 ms of sleep.
void paused_step(RunSession& s);

}  // namespace tessarine
