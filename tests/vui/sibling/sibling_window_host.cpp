// A host for window tests of the sibling screens, driven by KLX_SCRIPT under the offscreen driver:
//   sibling_window_host --mods             the mods view over the fake mods table
//   sibling_window_host --setup IMAGE      the first-run setup through vui_run_window; once the fake job has
//                                          started, the window is closed while it still runs
// It prints the result and, for --setup, whether the job had ended before vui_run_window returned.
#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "vui/setup/setup.h"
#include "vui/sibling/fake_mods_jobs_host.h"
#include "vui/window.h"

namespace {

using test_support::fake_feature;
using test_support::fake_package;

int run_mods() {
  test_support::FakeMods fake;
  fake.packages = {fake_package("hd", "HD Pack", "1.2.0"), fake_package("wide", "Widescreen", "0.9")};
  fake.features = {fake_feature("hd", "tex", "HD textures", "Graphics"),
                   fake_feature("hd", "ui", "Sharper menus", "Graphics", VUI_MOD_EXPERIMENTAL),
                   fake_feature("wide", "ws", "16:9 view", "Display")};
  fake.features[0].enabled = 1;
  vui_mods_ops table = test_support::fake_mods_table(&fake);
  vui_host_desc desc = {};
  vui_host_desc_apply_system("gba", &desc);
  desc.title = "Zephyrion";
  desc.uses_bios = 0;
  desc.path_file_name = "/nonexistent-tessarine-folder/rom.cfg";
  vui_platform platform = {};
  if (!vui_platform_open(&platform, "Mods", 1100, 880)) return 2;
  auto model = std::make_unique<vui_model>();
  vui_model_init(model.get(), nullptr, &desc, "");
  model->mods = &table;
  model->view = VUI_VIEW_MODS;
  vui_theme theme;
  vui_theme_for_system(&theme, "gba");
  const int32_t action = vui_backend_run(&platform, model.get(), &theme);
  vui_platform_close(&platform);
  std::printf("action=%d feature_calls=%d\n", action, fake.calls["feature_get"]);
  return 0;
}

int run_setup(const char* image) {
  test_support::FakeJobs jobs;
  jobs.ops.open_setup = 1;
  jobs.ops.setup_required = 1;
  jobs.ops.prepare_uses_selected_image = 1;
  jobs.plan.out_path = image;
  jobs.plan.wait_for_release = true;
  jobs.plan.progress = {{0.3f, "Converting the dump…"}};
  vui_host_desc desc = {};
  vui_host_desc_apply_system("gba", &desc);
  desc.title = "Zephyrion";
  desc.uses_bios = 0;
  desc.path_file_name = "/nonexistent-tessarine-folder/rom.cfg";
  desc.jobs_valid = 1;
  desc.jobs = &jobs.ops;
  std::atomic<bool> stop{false};
  std::atomic<bool> closed_while_running{false};
  // Once the job runs: the overlay is up for a while, then the window is closed; the job ends a second
  // after that.
  std::thread closer([&] {
    while (!stop && jobs.started() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (stop) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    SDL_Event quit = {};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    closed_while_running = jobs.ended() == 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    jobs.release();
  });
  vui_settings settings = {};
  char out[1024] = {};
  const int result = vui_run_window("Setup", &settings, &desc, nullptr, image, out, sizeof out);
  const int ended = jobs.ended();
  stop = true;
  jobs.release();
  closer.join();
  std::printf("result=%d started=%d ended_before_return=%d closed_while_running=%d\n", result, jobs.started(),
              ended, closed_while_running.load() ? 1 : 0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--mods") == 0) return run_mods();
  if (argc >= 3 && std::strcmp(argv[1], "--setup") == 0) return run_setup(argv[2]);
  std::fprintf(stderr, "usage: sibling_window_host --mods | --setup IMAGE\n");
  return 2;
}
