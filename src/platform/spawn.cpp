/*
 * Finds executables and runs them through posix_spawn, with no shell in between. Both run
 * functions reset their result, insist on an absolute program path and share spawn_program, which
 * sets up the child's descriptors, signals and process group. They differ in the wait: run_process
 * sends output to a log and polls against a deadline, then kills the group, while
 * run_process_captured drains two pipes until both end and only then reaps the child. Once the
 * child has started they return true, so callers must read the result for a time-out or a bad
 * exit.
 */
#include "platform/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace tessarine::platform {
namespace {

bool is_regular_executable(const std::string& path) {
  // The type test is needed because X_OK also succeeds on a folder that may be searched. stat
  // follows symbolic links, so a link to an executable qualifies.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return ::access(path.c_str(), X_OK) == 0;
}

// A clock that is never set back or forward, so a change of the system time cannot move a
// deadline.
uint64_t monotonic_ms() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

void set_error(std::string* error, const std::string& text) {
  if (error) *error = text;
}

// Starts argv with stdin from /dev/null, stdout and stderr on the given descriptors, no other descriptor
// inherited, no signal blocked and SIGPIPE and SIGCHLD at their defaults; in its own process group when
// asked, so that everything it starts can be killed with it.
bool spawn_program(const std::vector<std::string>& argv, int stdout_fd, int stderr_fd, bool own_group, pid_t* pid,
                   std::string* error) {
  const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null_fd < 0) {
    set_error(error, std::string("cannot open /dev/null: ") + std::strerror(errno));
    return false;
  }
  // posix_spawn wants a null-terminated array of non-const pointers. They point into argv's
  // strings, which must stay unchanged until the call returns.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  // The actions run in this order in the child. The duplicates must come before the close from 3
  // upwards, which would otherwise close their sources. Descriptors made by dup2 do not carry
  // close-on-exec, so 0, 1 and 2 survive the exec.
  posix_spawn_file_actions_adddup2(&actions, null_fd, 0);
  posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
  posix_spawn_file_actions_adddup2(&actions, stderr_fd, 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // Blocked and ignored signals are inherited through exec, so the caller's settings would
  // otherwise reach the program.
  sigset_t no_signals;
  sigemptyset(&no_signals);
  sigset_t default_signals;
  sigemptyset(&default_signals);
  sigaddset(&default_signals, SIGPIPE);
  sigaddset(&default_signals, SIGCHLD);
  posix_spawnattr_setsigmask(&attr, &no_signals);
  posix_spawnattr_setsigdefault(&attr, &default_signals);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (own_group) {
    // Group 0 means a new group whose id is the child's pid; that is why kill(-pid) in run_process
    // reaches the whole group.
    posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attr, flags);

  const int rc = ::posix_spawn(pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(null_fd);
  // posix_spawn returns the error number itself, so the message uses rc, not errno.
  if (rc != 0) {
    set_error(error, "posix_spawn(" + argv[0] + ") failed: " + std::to_string(rc) + " (" + std::strerror(rc) + ")");
    return false;
  }
  return true;
}

}  // namespace

std::string resolve_executable(const std::string& name) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) {
    // Such a name would depend on the current working folder.
    if (name[0] != '/') return {};
    return is_regular_executable(name) ? name : std::string();
  }
  const char* path = std::getenv("PATH");
  if (!path) return {};
  const std::string value = path;
  size_t start = 0;
  // For "cc" and a PATH of "/usr/bin:bin:/opt/", this tries "/usr/bin/cc", skips "bin" and tries
  // "/opt/cc". The last entry has no colon, so its end is the end of the string, and the next
  // start lies past it and ends the loop.
  while (start <= value.size()) {
    size_t end = value.find(':', start);
    if (end == std::string::npos) end = value.size();
    const std::string entry = value.substr(start, end - start);
    if (!entry.empty() && entry[0] == '/') {
      const std::string candidate = entry + (entry.back() == '/' ? "" : "/") + name;
      if (is_regular_executable(candidate)) return candidate;
    }
    start = end + 1;
  }
  return {};
}

bool run_process(const std::vector<std::string>& argv, const std::string& log_path, uint32_t time_limit_ms,
                 ProcessResult* result, std::string* error) {
  ProcessResult local;
  // The local object takes the results when the caller passes null.
  ProcessResult& out = result ? *result : local;
  out = ProcessResult();
  if (argv.empty() || argv[0].empty() || argv[0][0] != '/') {
    set_error(error, "compiler path is not absolute");
    return false;
  }
  const int log_fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (log_fd < 0) {
    set_error(error, "cannot open log " + log_path + ": " + std::strerror(errno));
    return false;
  }
  // Its own process group, so a time-out can kill everything the compiler started.
  pid_t pid = -1;
  const bool spawned = spawn_program(argv, log_fd, log_fd, true, &pid, error);
  ::close(log_fd);
  if (!spawned) return false;
  out.started = true;

  const uint64_t deadline = monotonic_ms() + time_limit_ms;
  int status = 0;
  struct rusage usage = {};
  // wait4 has no time-out of its own, so the child is polled about every 2 ms. The exit test comes
  // before the deadline test: a child found finished is not reported as timed out, even when the
  // limit has just passed.
  for (;;) {
    const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      set_error(error, std::string("waitpid failed: ") + std::strerror(errno));
      ::kill(-pid, SIGKILL);
      return true;
    }
    if (monotonic_ms() >= deadline) {
      ::kill(-pid, SIGKILL);
      // The killed child must still be reaped, or it would remain as a zombie. Its exit code stays
      // -1 and its usage figures stay 0.
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      out.timed_out = true;
      return true;
    }
    struct timespec pause = {0, 2 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
  // Helpers the compiler left behind in its group go with it.
  ::kill(-pid, SIGKILL);
  // An exit with status 3 gives 3; an end by a signal gives -1.
  out.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // 1 s and 250000 microseconds become 1.25.
  const auto seconds = [](const struct timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  out.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  out.peak_rss_kb = static_cast<uint64_t>(usage.ru_maxrss);
  return true;
}

bool run_process_captured(const std::vector<std::string>& argv, ProcessResult* result, CapturedOutput* output,
                          std::string* error) {
  ProcessResult local;
  ProcessResult& out = result ? *result : local;
  out = ProcessResult();
  CapturedOutput local_output;
  CapturedOutput& captured = output ? *output : local_output;
  captured = CapturedOutput();
  if (argv.empty() || argv[0].empty() || argv[0][0] != '/') {
    set_error(error, "program path is not absolute");
    return false;
  }
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    set_error(error, std::string("pipe failed: ") + std::strerror(errno));
    // If the second pipe2 fails, the first pair is already open; the -1 start values tell which
    // descriptors to close.
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
      if (fd >= 0) ::close(fd);
    }
    return false;
  }
  pid_t pid = -1;
  // The parent's write ends are closed right after this call, on success or failure. While it held
  // one open, the matching read would never report the end of the stream.
  const bool spawned = spawn_program(argv, out_pipe[1], err_pipe[1], false, &pid, error);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (!spawned) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    return false;
  }
  out.started = true;

  // Both pipes until both reach their end; a stream past its cap is still read, so the program can finish.
  struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&captured.out, &captured.err};
  int open_streams = 2;
  char buffer[4096];
  while (open_streams > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // poll ignores a negative descriptor, so a finished stream drops out. The test accepts any
      // event, not just POLLIN, because a closed write end may show only as a hang-up, and the
      // read must then see the end.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_streams;
        continue;
      }
      std::string& sink = *sinks[i];
      // With 65000 bytes kept there is room for 536, so a read of 4096 adds 536 and drops the
      // rest. The inner min keeps the unsigned subtraction from wrapping.
      const size_t room = kCapturedOutputMax - std::min(kCapturedOutputMax, sink.size());
      sink.append(buffer, std::min(room, static_cast<size_t>(n)));
    }
  }
  // Closes what a failed poll left open; after a normal end both entries are already -1.
  for (const struct pollfd& p : fds) {
    if (p.fd >= 0) ::close(p.fd);
  }

  int status = 0;
  // Reaping comes after the draining: waiting first could hang on a child that is itself blocked
  // writing to a full pipe.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      set_error(error, std::string("waitpid failed: ") + std::strerror(errno));
      return true;
    }
  }
  out.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return true;
}

}  // namespace tessarine::platform
