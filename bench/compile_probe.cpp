// A compiler launcher that measures each compile: run as
//   compile_probe LOG COMPILER ARGS...
// it runs the compiler and appends one line "cpu_seconds peak_rss_kb wall_seconds source" to LOG, then
// passes on the compiler's output and exit status. The build benchmark sets it as the C compiler launcher
// of the build it drives, so the figures come from the build's own compiles.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/spawn.h"

namespace {

constexpr uint32_t kCompileTimeLimitMs = 4u * 3600u * 1000u;

std::string argument_after(const std::vector<std::string>& argv, const char* option) {
  for (size_t i = 0; i + 1 < argv.size(); ++i) {
    if (argv[i] == option) return argv[i + 1];
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: compile_probe LOG COMPILER ARGS...\n");
    return 2;
  }
  const std::string log = argv[1];
  std::vector<std::string> command(argv + 2, argv + argc);
  command[0] = tessarine::platform::resolve_executable(command[0]);
  if (command[0].empty()) {
    std::fprintf(stderr, "compile_probe: no executable %s\n", argv[2]);
    return 1;
  }
  // The object's own name keeps the output of parallel compiles apart.
  const std::string object = argument_after(command, "-o");
  const std::string output = (object.empty() ? log : object) + ".probe-out";

  const auto start = std::chrono::steady_clock::now();
  tessarine::platform::ProcessResult result;
  std::string error;
  if (!tessarine::platform::run_process(command, output, kCompileTimeLimitMs, &result, &error)) {
    std::fprintf(stderr, "compile_probe: %s\n", error.c_str());
    return 1;
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  {
    std::ifstream in(output, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::fwrite(text.data(), 1, text.size(), stderr);
  }
  std::error_code ignored;
  std::filesystem::remove(output, ignored);

  char line[1024];
  std::snprintf(line, sizeof line, "%.3f %llu %.3f %s%s\n", result.cpu_seconds,
                static_cast<unsigned long long>(result.peak_rss_kb), wall,
                argument_after(command, "-c").c_str(), result.timed_out ? " timed-out" : "");
  std::ofstream(log, std::ios::app) << line;
  if (result.timed_out) return 1;
  return result.exit_code == 0 ? 0 : (result.exit_code > 0 ? result.exit_code : 1);
}
