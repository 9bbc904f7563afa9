// The input trace: a text file of guest key states, one line per change, that one run records and a
// later run replays frame by frame.
//
//   # tessarine-keyinput-v1
//   # frame,keyinput_active_low
//   120,0x03FE
//
// Key states are the 10-bit active-low KEYINPUT mask (0x3FF: nothing pressed).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace tessarine {

inline constexpr char kInputTraceMagic[] = "# tessarine-keyinput-v1";
inline constexpr char kInputTraceColumns[] = "# frame,keyinput_active_low";
inline constexpr uint16_t kKeysReleased = 0x3FF;

struct InputTraceEvent {
  uint64_t frame = 0;
  uint16_t keys = kKeysReleased;
};

// The recording side. The trace grows at "<path>.tmp", each line reaching the system at once (an
// abnormal end leaves it there), and takes the place of the trace at `path` when the recording ends. A
// recording that wrote no event line leaves an existing trace untouched.
struct InputTraceWriter {
  InputTraceWriter() = default;
  InputTraceWriter(const InputTraceWriter&) = delete;
  InputTraceWriter& operator=(const InputTraceWriter&) = delete;
  ~InputTraceWriter();

  platform::StagedFile file;
  uint16_t last_keys = kKeysReleased;
  bool wrote_line = false;
  // Set by the first line that could not be written, or a recording that could not take its place; the
  // run then ends with exit code 1.
  bool failed = false;
};

// Starts the recording at "<path>.tmp" with the two header lines; the folder must exist.
bool input_trace_open(InputTraceWriter& writer, const std::string& path, std::string* error);
// Writes a line when none was written yet or the keys differ from the last line. False with the error
// text only for the write that fails; from then on nothing more is written and the result is true.
bool input_trace_record(InputTraceWriter& writer, uint64_t frame, uint16_t keys, std::string* error);
// Ends the recording: renames it over the trace when it holds an event line and every write succeeded,
// else removes it. A failed rename is printed and marks the writer failed. Nothing to do when closed.
void input_trace_close(InputTraceWriter& writer);

// One event line: decimal frame, ",0x", hexadecimal keys of at most 0x3FF; a trailing CR is accepted.
bool parse_input_trace_line(std::string_view line, InputTraceEvent* event);
// Reads a whole trace: empty lines and lines starting with '#' are skipped, frames never go down, and at
// least one event is required.
bool load_input_trace(const std::string& path, std::vector<InputTraceEvent>* events, std::string* error);

struct InputReplay {
  std::vector<InputTraceEvent> events;
  size_t cursor = 0;  // never moves back, also after a savestate load or a rewind
};

// Moves the cursor up to `frame`; true with the keys of the event under it when that event has come.
// Of several events of one frame the last wins.
bool input_replay_keys(InputReplay& replay, uint64_t frame, uint16_t* keys);

}  // namespace tessarine
