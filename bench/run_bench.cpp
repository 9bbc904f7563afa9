// The demo cartridge headless for 3,600 frames through run_game as the game program runs it, on the
// translated routines and on FORCE-INTERP. Each run is a process of its own (this program started again
// with `translated` or `interp`), the two alternating for several rounds, so that a load swing hits both
// backends alike. Prints each round, then the median frames per second and ratio to the console's 59.7275
// frames per second of each backend, and the median of the per-round ratio translated over interpreted.
// `run_bench translated` or `run_bench interp` runs one backend once in this process, for profiling;
// `run_bench ROUNDS` sets the number of rounds (default 5). Each run works in a temporary folder of its own,
// so the reports a run writes into its working folder never land in the caller's.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "driver/run_game.h"
#include "platform/cache_dir.h"
#include "platform/exe_path.h"
#include "platform/spawn.h"
#include "platform/thread.h"
#include "runtime/digest.h"
#include "runtime/dispatch.h"

namespace {

constexpr int kFrames = 3600;
constexpr double kConsoleFps = 59.7275;
constexpr int kDefaultRounds = 5;
constexpr uint32_t kRunLimitMs = 600000;
constexpr char kSecondsTag[] = "run_bench_seconds=";

std::string sha1_of_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return tessarine::sha1_hex(tessarine::sha1(bytes.data(), bytes.size()));
}

// Seconds of one headless run in this process, or a negative value when it failed.
double timed_run(bool force_interp) {
  if (force_interp) {
    setenv("TESSARINE_FORCE_INTERP", "1", 1);
  } else {
    unsetenv("TESSARINE_FORCE_INTERP");
  }
  const std::string rom_sha1 = sha1_of_file(PROFILE_ROM);
  const std::string bios_sha1 = sha1_of_file(PROFILE_BIOS);
  tessarine::RunOptions options;
  options.title = "Demo";
  options.rom_sha1 = rom_sha1.c_str();
  options.bios_sha1 = bios_sha1.c_str();
  // A folder of its own per process, also its working folder: rounds never share a save file, and the
  // run's reports land there instead of the caller's folder.
  std::string folder, error;
  if (!tessarine::platform::make_private_temp_folder(&folder, &error)) {
    std::fprintf(stderr, "run_bench: %s\n", error.c_str());
    return -1.0;
  }
  const std::string save = folder + "/run_bench.sav";
  const std::string frames = std::to_string(kFrames);
  const char* argv[] = {"run_bench", "--rom",        PROFILE_ROM, "--bios", PROFILE_BIOS, "--no-window",
                        "--frames",  frames.c_str(), "--quiet",   "--save", save.c_str()};
  std::error_code cwd_error;
  const std::filesystem::path caller_folder = std::filesystem::current_path(cwd_error);
  std::filesystem::current_path(folder, cwd_error);
  if (cwd_error) {
    std::fprintf(stderr, "run_bench: cannot enter %s: %s\n", folder.c_str(), cwd_error.message().c_str());
    std::filesystem::remove_all(folder);
    return -1.0;
  }
  double seconds = -1.0;
  const bool ran = tessarine::platform::run_on_large_stack(
      tessarine::platform::kMainStackBytes,
      [&] {
        const auto start = std::chrono::steady_clock::now();
        const int rc = tessarine::run_game(static_cast<int>(std::size(argv)), argv, options);
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        if (rc == 0) seconds = spent.count();
      },
      &error);
  if (!caller_folder.empty()) std::filesystem::current_path(caller_folder, cwd_error);
  std::filesystem::remove_all(folder);
  if (!ran) std::fprintf(stderr, "run_bench: %s\n", error.c_str());
  return seconds;
}

void print_rate(const char* name, double seconds) {
  const double fps = kFrames / seconds;
  std::printf("%-13s %9.1f frames/s  %6.1fx real time\n", name, fps, fps / kConsoleFps);
}

// One backend in a child process; its seconds, or negative when it failed.
double child_run(const std::string& self, const char* backend, const std::string& log) {
  tessarine::platform::ProcessResult result;
  std::string error;
  if (!tessarine::platform::run_process({self, backend}, log, kRunLimitMs, &result, &error)) {
    std::fprintf(stderr, "run_bench: %s\n", error.c_str());
    return -1.0;
  }
  if (result.exit_code != 0) return -1.0;
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    const size_t at = line.find(kSecondsTag);
    if (at != std::string::npos) return std::strtod(line.c_str() + at + sizeof kSecondsTag - 1, nullptr);
  }
  return -1.0;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

int run_one(bool force_interp) {
  const double seconds = timed_run(force_interp);
  if (seconds < 0) {
    std::fprintf(stderr, "run_bench: the run failed\n");
    return 1;
  }
  print_rate(force_interp ? "force-interp:" : "translated:", seconds);
  std::printf("%s%.6f\n", kSecondsTag, seconds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string arg = argc > 1 ? argv[1] : "";
  if (arg == "translated" || arg == "interp") return run_one(arg == "interp");
  const int rounds = arg.empty() ? kDefaultRounds : std::atoi(arg.c_str());
  if (rounds < 1 || argc > 2) {
    std::fprintf(stderr, "usage: run_bench [ROUNDS|translated|interp]\n");
    return 2;
  }
  const std::string self = tessarine::platform::executable_folder() + "/run_bench";
  std::string log_folder, error;
  if (!tessarine::platform::make_private_temp_folder(&log_folder, &error)) {
    std::fprintf(stderr, "run_bench: %s\n", error.c_str());
    return 1;
  }
  const std::string log = log_folder + "/run.log";

  std::printf("run_bench: %d frames of %s, %d rounds, each backend in its own process\n", kFrames,
              PROFILE_ROM, rounds);
  if (kRomDispatchTableCount == 0) {
    std::printf("run_bench: no translated routines are linked; the translated run is FORCE-INTERP as well\n");
  }
  std::vector<double> translated, interpreted, ratios;
  for (int round = 0; round < rounds; ++round) {
    // Alternate which backend goes first, so neither always meets the machine warmed by the other.
    const bool interp_first = round % 2 == 1;
    double t = -1.0, i = -1.0;
    for (int k = 0; k < 2; ++k) {
      if ((k == 0) == interp_first) {
        i = child_run(self, "interp", log);
      } else {
        t = child_run(self, "translated", log);
      }
    }
    if (t <= 0 || i <= 0) {
      std::filesystem::remove_all(log_folder);
      std::fprintf(stderr, "run_bench: a run failed in round %d\n", round + 1);
      return 1;
    }
    translated.push_back(t);
    interpreted.push_back(i);
    ratios.push_back(i / t);
    std::printf("round %d: translated %8.1f frames/s  force-interp %7.1f frames/s  ratio %.2fx\n", round + 1,
                kFrames / t, kFrames / i, i / t);
    std::fflush(stdout);
  }
  std::filesystem::remove_all(log_folder);
  std::printf("median of %d rounds:\n", rounds);
  print_rate("translated:", median(translated));
  print_rate("force-interp:", median(interpreted));
  std::printf("translated / force-interp: %.2fx (median of the per-round ratios)\n", median(ratios));
  return 0;
}
