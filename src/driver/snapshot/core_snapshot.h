// Whole-machine snapshots of the running game: the request over the run's machine and counters, the
// two operations every savestate path shares, and the loads before the first frame.
#pragma once

#include <string>

#include "driver/snapshot/snapshot.h"

namespace tessarine {

struct RunSession;

SnapshotRequest snapshot_request(RunSession& s);

// The run's own notes of time follow a loaded machine: frame counter, cycle clock, fingerprint ring,
// load epoch, the loaded frame counted as new, the pacer's schedule.
void note_snapshot_loaded(RunSession& s);

// A load also resets the output mixer, so no sound of the abandoned timeline is mixed into the new one.
bool load_state_into_core(RunSession& s, const std::string& path, std::string* error);
bool save_state_from_core(RunSession& s, const std::string& path, std::string* error);

// "--load-state", else a pending suspend snapshot when the game resumes suspends. False only when a
// "--load-state" file failed to load (the message is printed).
bool load_start_state(RunSession& s);

}  // namespace tessarine
