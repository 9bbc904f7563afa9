// The demo cartridge headless for 3,600 frames, once on the translated routines and once on FORCE-INTERP,
// through run_game as the game program runs it. Prints frames per second and the ratio to the console's
// 59.7275 frames per second for each, and translated over interpreted. `run_bench translated` or
// `run_bench interp` runs one backend only, for profiling.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "driver/run_game.h"
#include "platform/thread.h"
#include "runtime/digest.h"
#include "runtime/dispatch.h"

namespace {

constexpr int kFrames = 3600;
constexpr double kConsoleFps = 59.7275;

std::string sha1_of_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return tessarine::sha1_hex(tessarine::sha1(bytes.data(), bytes.size()));
}

// Seconds of one headless run, or a negative value when it failed.
double timed_run(const tessarine::RunOptions& options, const std::string& save, bool force_interp) {
  if (force_interp) {
    setenv("TESSARINE_FORCE_INTERP", "1", 1);
  } else {
    unsetenv("TESSARINE_FORCE_INTERP");
  }
  const std::string frames = std::to_string(kFrames);
  const char* argv[] = {"run_bench", "--rom",        PROFILE_ROM, "--bios", PROFILE_BIOS, "--no-window",
                        "--frames",  frames.c_str(), "--quiet",   "--save", save.c_str()};
  const auto start = std::chrono::steady_clock::now();
  const int rc = tessarine::run_game(static_cast<int>(std::size(argv)), argv, options);
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
  return rc == 0 ? spent.count() : -1.0;
}

void print_rate(const char* name, double seconds) {
  const double fps = kFrames / seconds;
  std::printf("%-13s %9.1f frames/s  %6.1fx real time\n", name, fps, fps / kConsoleFps);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  if (!only.empty() && only != "translated" && only != "interp") {
    std::fprintf(stderr, "usage: run_bench [translated|interp]\n");
    return 2;
  }
  const bool run_translated = only != "interp";
  const bool run_interpreted = only != "translated";
  const std::string rom_sha1 = sha1_of_file(PROFILE_ROM);
  const std::string bios_sha1 = sha1_of_file(PROFILE_BIOS);
  tessarine::RunOptions options;
  options.title = "Demo";
  options.rom_sha1 = rom_sha1.c_str();
  options.bios_sha1 = bios_sha1.c_str();
  const std::string save = (std::filesystem::temp_directory_path() / "tessarine_run_bench.sav").string();

  double translated = -1.0;
  double interpreted = -1.0;
  std::string error;
  const bool ran = tessarine::platform::run_on_large_stack(
      tessarine::platform::kMainStackBytes,
      [&] {
        if (run_translated) translated = timed_run(options, save, false);
        if (run_interpreted) interpreted = timed_run(options, save, true);
      },
      &error);
  std::filesystem::remove(save);
  if (!ran || (run_translated && translated < 0) || (run_interpreted && interpreted < 0)) {
    std::fprintf(stderr, "run_bench: a run failed %s\n", error.c_str());
    return 1;
  }

  std::printf("\nrun_bench: %d frames of %s\n", kFrames, PROFILE_ROM);
  if (run_translated && kRomDispatchTableCount == 0) {
    std::printf("run_bench: no translated routines are linked; the translated run is FORCE-INTERP as well\n");
  }
  if (run_translated) print_rate("translated:", translated);
  if (run_interpreted) print_rate("force-interp:", interpreted);
  if (run_translated && run_interpreted) std::printf("translated / force-interp: %.2fx\n", interpreted / translated);
  return 0;
}
