// A stand-in "zenity" for the native-dialog tests: a small script first on PATH, with a display named, so
// that no test ever opens the real dialog program.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace test_support {

// Sets or unsets one environment variable for the object's life.
class ScopedEnvValue {
 public:
  ScopedEnvValue(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (old) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnvValue() {
    if (had_) {
      setenv(name_.c_str(), old_.c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ScopedEnvValue(const ScopedEnvValue&) = delete;
  ScopedEnvValue& operator=(const ScopedEnvValue&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool had_ = false;
};

// Writes the stub "zenity" into `folder`: it records its arguments in "<folder>/args.txt", one per line,
// then runs `body` (shell lines with built-ins only: what it prints and how it exits).
inline void write_stub_zenity(const std::string& folder, const std::string& body) {
  const std::string script = folder + "/zenity";
  std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << folder
                        << "/args.txt'\n"
                        << body << "\n";
  ::chmod(script.c_str(), 0755);
}

// PATH holds only the stub's folder, so no dialog program of the machine is ever found; the stub's body
// uses shell built-ins only. The stub writes each argument it got on a line of "args.txt" beside itself, then runs `body` (shell
// lines: what it prints and how it exits). An empty body leaves no stub at all, only the empty folder
// first on PATH: "no dialog program". The display is a name only; the stub never connects to it.
class StubDialog {
 public:
  explicit StubDialog(const std::string& body, const char* display = ":97")
      : path_("PATH", folder_.path().string().c_str()),
        display_("DISPLAY", display),
        wayland_("WAYLAND_DISPLAY", nullptr) {
    if (!body.empty()) write_stub_zenity(folder_.path().string(), body);
  }

  // The arguments of the last run, one per line as written; empty when the stub did not run.
  std::vector<std::string> arguments() const {
    std::vector<std::string> lines;
    std::istringstream in(read_text(folder_.file("args.txt")));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  bool ran() const { return std::ifstream(folder_.file("args.txt")).good(); }
  std::string folder() const { return folder_.path().string(); }

 private:
  TempFolder folder_{"tessarine-stub-dialog"};  // first: PATH names it
  ScopedEnvValue path_;
  ScopedEnvValue display_;
  ScopedEnvValue wayland_;
};

}  // namespace test_support
