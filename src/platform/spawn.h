// Starting an external program (the overlay compiler, a desktop dialog) without a shell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tessarine::platform {

// The absolute path of a regular executable file: `name` itself when it is an absolute path, else the
// first match in the absolute entries of PATH (empty and relative entries are skipped). A name with a
// slash that is not absolute is refused. Empty when nothing qualifies.
std::string resolve_executable(const std::string& name);

struct ProcessResult {
  bool started = false;
  bool timed_out = false;
  int exit_code = -1;  // the exit status, or -1 when the process did not exit normally
  // What the process and the children it waited for used: user plus system CPU time, and the largest
  // resident set of any one of them.
  double cpu_seconds = 0;
  uint64_t peak_rss_kb = 0;
};

// Runs argv[0] (an absolute path) with the argument vector, in a process group of its own, with standard
// input from the null device, standard output and standard error into `log_path` (created or truncated,
// never through a link) and no other descriptor inherited. Waits at most `time_limit_ms`; past that the
// whole process group is killed. False with an error text when the process could not be started.
bool run_process(const std::vector<std::string>& argv, const std::string& log_path, uint32_t time_limit_ms,
                 ProcessResult* result, std::string* error);

// What a program wrote on its two output streams, each kept up to kCapturedOutputMax bytes (the rest is read
// and dropped, so the program never blocks on a full pipe).
inline constexpr size_t kCapturedOutputMax = 64 * 1024;
struct CapturedOutput {
  std::string out;
  std::string err;
};

// Runs argv[0] (an absolute path) with the argument vector, in the caller's process group (a terminal's
// interrupt reaches it too), with standard input from the null device and standard output and standard
// error through pipes of their own; no other descriptor is inherited. Waits for the program to end, without
// a time limit: for programs a person answers. False with an error text when it could not be started.
bool run_process_captured(const std::vector<std::string>& argv, ProcessResult* result, CapturedOutput* output,
                          std::string* error);

}  // namespace tessarine::platform
