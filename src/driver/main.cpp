// The game program: banner, start-up defaults, the launcher and per-game image stages, then one run of the
// game.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "driver/game_profile.h"
#include "driver/image_stage.h"
#include "driver/launcher_stage.h"
#include "driver/run_config.h"
#include "driver/run_game.h"
#include "platform/exe_path.h"
#include "platform/thread.h"

namespace {

#if defined(_MSC_VER)
constexpr const char* kCompiler = "MSVC";
#elif defined(__clang__)
constexpr const char* kCompiler = "Clang";
#else
constexpr const char* kCompiler = "GCC";
#endif

// Run-time translation off, its reports to the null device, session diagnostics and the watchdog off,
// unless the user set them (even to an empty text).
void set_environment_defaults() {
  static const char* const kDefaults[][2] = {
      {"TESSARINE_SELFHEAL_RECOMPILE", "0"},    {"TESSARINE_MISS_FRAG", "/dev/null"},
      {"TESSARINE_COVERAGE_JSON", "/dev/null"}, {"TESSARINE_SESSION_DIAGNOSTICS", "0"},
      {"TESSARINE_HANG_WATCHDOG", "0"},
  };
  for (const auto& entry : kDefaults) setenv(entry[0], entry[1], 0);
}

int game_main(int argc, char** argv) {
  const tessarine::GameProfile& profile = tessarine::game_profile();
  std::printf(
      "=========================================\n  %s (%s)\n=========================================\n",
      profile.banner_name, kCompiler);
  std::fflush(stdout);
  set_environment_defaults();
  const tessarine::RunOptions options = profile.options;

  std::vector<std::string> args;
  args.reserve(static_cast<size_t>(argc) + 12);
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::printf("%s [--rom <path>] [--bios <path>] [--launcher] [--no-launcher] [--help]\n",
                  profile.usage_name);
      return 0;
    }
    args.push_back(arg);
  }

  std::string exe_folder = tessarine::platform::executable_folder();
  if (exe_folder.empty()) exe_folder = tessarine::host_exe_dir(args);
  // The user quit in the launcher: nothing more runs.
  if (tessarine::start_with_launcher(args, options, exe_folder) != 0) return 0;
  if (tessarine::resolve_game_images(args, profile, exe_folder) != 0) return 1;

  using tessarine::RunOptionId;
  const auto given = [&](RunOptionId id) {
    return tessarine::args_contain(args, tessarine::run_option(id).name);
  };
  if (!given(RunOptionId::kWindow) && !given(RunOptionId::kFullscreen) && !given(RunOptionId::kNoWindow)) {
    tessarine::append_run_option(args, RunOptionId::kWindow);
  }
  std::printf("[host] Launching with %zu arguments:\n", args.size());
  for (size_t i = 0; i < args.size(); ++i) std::printf("  [%zu] %s\n", i, args[i].c_str());
  std::fflush(stdout);

  std::vector<const char*> pointers;
  pointers.reserve(args.size() + 1);
  for (const std::string& arg : args) pointers.push_back(arg.c_str());
  pointers.push_back(nullptr);
  int result = -1;
  try {
    result = tessarine::run_game(static_cast<int>(args.size()), pointers.data(), options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[host] Exception in run_game: %s\n", e.what());
    std::fflush(stderr);
  } catch (...) {
    std::fprintf(stderr, "[host] Unknown exception in run_game\n");
    std::fflush(stderr);
  }
  std::printf("[host] run_game returned: %d\n", result);
  std::fflush(stdout);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  // Translated routines nest deeply on the host stack, and the run keeps the whole machine in its frame.
  int result = -1;
  std::string error;
  if (!tessarine::platform::run_on_large_stack(
          tessarine::platform::kMainStackBytes, [&] { result = game_main(argc, argv); }, &error)) {
    std::fprintf(stderr, "[host] %s\n", error.c_str());
    return 1;
  }
  return result;
}
