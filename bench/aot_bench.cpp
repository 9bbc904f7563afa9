// The translator's own time on the demo cartridge and the test BIOS, and the build time of what it writes:
// every generated unit compiled with the options the build gives translated code, one after the other
// (their sum) and all at once (the wall time a parallel build sees). A plain program printing its figures.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/cache_dir.h"
#include "platform/spawn.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A nonzero exit code counts as failure just like a process that could not be run, so a unit that
// does not compile never passes as a timed one. The limit is in milliseconds: 600000 gives each
// process ten minutes.
bool run(const std::vector<std::string>& argv, const std::string& log) {
  tessarine::platform::ProcessResult result;
  std::string error;
  if (!tessarine::platform::run_process(argv, log, 600000, &result, &error) || result.exit_code != 0) {
    std::fprintf(stderr, "aot_bench: %s failed %s (log %s)\n", argv[0].c_str(), error.c_str(), log.c_str());
    return false;
  }
  return true;
}

std::vector<std::string> compile_command(const std::string& compiler, const std::string& source,
                                         const std::string& object) {
  // Adjacent literals join here, so the include path must be a string literal macro and reaches
  // the compiler as one argument.
  std::vector<std::string> argv = {compiler, "-std=gnu11", "-I" AOT_BENCH_INCLUDE};
  // The macro expands to a comma-separated list of string literals, each becoming its own
  // argument; an empty list would not compile.
  for (const char* option : {AOT_BENCH_C_OPTIONS}) argv.push_back(option);
  argv.insert(argv.end(), {"-c", source, "-o", object});
  return argv;
}

}  // namespace

int main() {
  std::string dir, error;
  if (!tessarine::platform::make_private_temp_folder(&dir, &error)) {
    std::fprintf(stderr, "aot_bench: %s\n", error.c_str());
    return 1;
  }
  const std::string out = dir + "/aot";
  const auto translate_start = Clock::now();
  if (!run({AOT_BENCH_TRANSLATOR, "--out", out, "--rom", AOT_BENCH_ROM, "--rom-elf", AOT_BENCH_ROM_ELF, "--bios",
            AOT_BENCH_BIOS, "--bios-elf", AOT_BENCH_BIOS_ELF},
           dir + "/translate.log")) {
    // Leaving early keeps the temporary folder, so the log named in the message can still be read.
    return 1;
  }
  const double translate_s = seconds_since(translate_start);

  std::vector<std::string> sources;
  for (const auto& entry : std::filesystem::directory_iterator(out)) {
    if (entry.path().extension() == ".c") sources.push_back(entry.path().string());
  }
  // Resolved before either clock starts, so the lookup counts in neither compile time.
  const std::string compiler = tessarine::platform::resolve_executable(AOT_BENCH_COMPILER);
  const auto serial_start = Clock::now();
  for (size_t i = 0; i < sources.size(); ++i) {
    // One compile runs at a time, so they can share a log; the parallel ones below each get their
    // own.
    if (!run(compile_command(compiler, sources[i], dir + "/s" + std::to_string(i) + ".o"), dir + "/cc.log")) return 1;
  }
  const double serial_s = seconds_since(serial_start);

  const auto parallel_start = Clock::now();
  std::vector<std::thread> workers;
  // Elements are char because vector<bool> packs neighbours into shared bytes, and workers writing
  // them concurrently would race.
  std::vector<char> ok(sources.size(), 0);
  for (size_t i = 0; i < sources.size(); ++i) {
    // The index is captured by value since the loop goes on changing it. Each unit gets a thread
    // whatever the core count: 40 units start 40 compilers at once.
    workers.emplace_back([&, i] {
      ok[i] = run(compile_command(compiler, sources[i], dir + "/p" + std::to_string(i) + ".o"),
                  dir + "/cc" + std::to_string(i) + ".log");
    });
  }
  // Joining makes every result readable and lets the clock stop only after the slowest compile.
  for (std::thread& w : workers) w.join();
  const double parallel_s = seconds_since(parallel_start);
  std::filesystem::remove_all(dir);
  for (char o : ok) {
    if (!o) return 1;
  }
  std::printf("aot_bench translator_s=%.3f units=%zu compile_serial_s=%.3f compile_parallel_s=%.3f\n", translate_s,
              sources.size(), serial_s, parallel_s);
  return 0;
}
