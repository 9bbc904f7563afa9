// Recorded and scripted input of a run: the rewind ring, input recording and replay, the assist script
// and the demo input, set up before the first frame and applied by the loop and the host pump.
#pragma once

namespace tessarine {

struct RunSession;

// The rewind ring, TESSARINE_INPUT_RECORD or TESSARINE_INPUT_REPLAY, and TESSARINE_ASSIST_SCRIPT. False
// after printing the first problem: the run ends with exit code 1.
bool set_up_run_inputs(RunSession& s);

// TESSARINE_DEMO_INPUT and TESSARINE_BOSS_STRATEGY; a demo plays only without a window.
void set_up_demo_input(RunSession& s);

// The recorded key state of the current frame, when replay is active and its first event has come.
void apply_input_replay(RunSession& s);

// The demo's key mask of a new frame, when a demo plays and no replay drives the keys.
void apply_demo_input(RunSession& s);

}  // namespace tessarine
