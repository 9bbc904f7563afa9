// Starting an external program (the overlay compiler) without a shell.
#pragma once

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

}  // namespace tessarine::platform
