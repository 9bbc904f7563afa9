// run_game in this process on the profile's images: set-up failures undo what was built, the step and
// frame limits, and the save flush at shutdown.
#include "driver/run_game.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "driver/host_pump.h"
#include "driver/run_session.h"
#include "driver_test_support.h"
#include "gba/bus.h"
#include "gba/ppu/extended_renderer.h"
#include "host/touch_context.h"
#include "platform/socket.h"
#include "runtime/clock.h"
#include "runtime/digest.h"
#include "runtime/yield.h"

namespace {

namespace fs = std::filesystem;
using test_support::TempFolder;

// The demo's player x in IWRAM: it moves two pixels a frame while Right is held.
constexpr uint32_t kDemoPlayerX = 0x6008;
constexpr uint32_t kDemoPlayerStartX = 112;

std::string sha1_of_file(const std::string& path) {
  const std::vector<uint8_t> bytes = test_support::read_file(path);
  return tessarine::sha1_hex(tessarine::sha1(bytes.data(), bytes.size()));
}

class RunGameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rom_sha1 = sha1_of_file(PROFILE_ROM);
    bios_sha1 = sha1_of_file(PROFILE_BIOS);
    options.title = "Demo";
    options.rom_sha1 = rom_sha1.c_str();
    options.bios_sha1 = bios_sha1.c_str();
  }

  struct Outcome {
    int result;
    std::string out, err;
  };

  Outcome run(std::vector<std::string> extra) {
    test_support::ScopedWorkingFolder cwd(folder.path());
    std::vector<std::string> args = {"tessarine", "--rom", PROFILE_ROM, "--bios", PROFILE_BIOS};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Outcome o;
    o.result = tessarine::run_game(static_cast<int>(argv.size()), argv.data(), options);
    o.out = testing::internal::GetCapturedStdout();
    o.err = testing::internal::GetCapturedStderr();
    return o;
  }

  TempFolder folder;
  std::string rom_sha1, bios_sha1;
  tessarine::RunOptions options;
};

// A failure after the machine is attached leaves nothing attached or hooked behind: here the window
// cannot be created (no video driver of that name).
TEST_F(RunGameTest, LateFailureTearsDownWhatExists) {
  SDL_Quit();
  test_support::ScopedEnv video("SDL_VIDEODRIVER", "no-such-driver");
  const Outcome o = run({"--window", "--save", folder.file("s.sav")});
  EXPECT_EQ(o.result, 1);
  EXPECT_NE(o.err.find("host_window: SDL_InitSubSystem(VIDEO) failed: "), std::string::npos) << o.err;
  EXPECT_EQ(runtime_bus(), nullptr);
  EXPECT_EQ(runtime_ppu(), nullptr);
  EXPECT_FALSE(runtime_has_periodic_hook());
  EXPECT_FALSE(fs::exists(folder.file("s.sav")));
}

TEST_F(RunGameTest, SetUpFailures) {
  test_support::write_file(folder.file("big.sav"), std::vector<uint8_t>(32769, 0));
  test_support::write_text(folder.file("bad.toml"), "[save]\ntype = tape\n");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--tcp", "70000"}, "[tessarine:runtime] invalid --tcp value\n"},
      {{"--no-window", "--load-state", "x.gbas"}, "[tessarine:runtime] --load-state \"x.gbas\" failed: "},
      {{"--bogus"}, "[tessarine:runtime] unknown argument --bogus\n"},
      {{"--frames"}, "[tessarine:runtime] missing value for --frames\n"},
      {{"--config", "bad.toml"},
       "[tessarine:runtime] invalid [save].type value \"tape\" in " + folder.file("bad.toml") +
           " (expected sram|eeprom|flash512|flash1m)\n"},
      {{"--no-window", "--save", folder.file("big.sav")},
       "[tessarine:runtime] save file too large: " + folder.file("big.sav") +
           " (32769 bytes, SRAM is 32768 bytes)\n"},
  };
  for (const Case& c : cases) {
    const Outcome o = run(c.args);
    EXPECT_EQ(o.result, 1) << c.message;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    EXPECT_EQ(runtime_bus(), nullptr);
  }
  EXPECT_EQ(test_support::read_file(folder.file("big.sav")).size(), 32769u)
      << "a refused save is never replaced";
}

TEST_F(RunGameTest, StepAndFrameLimits) {
  struct Case {
    std::vector<std::string> args;
    std::string stats;  // part of the final statistics
  };
  const Case cases[] = {
      {{"--steps", "0"}, "steps=0 cycles=0 "},
      {{"--steps", "-4"}, "steps=0 cycles=0 "},
      {{"--no-window", "--frames", "2"}, "ppu_frames=2 "},
      {{"--no-window"}, "ppu_frames=1 "},  // a headless run without a limit lasts one frame
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--save", folder.file("s.sav"), "--quiet"});
    const Outcome o = run(args);
    EXPECT_EQ(o.result, 0) << o.err;
    EXPECT_NE(o.out.find(c.stats), std::string::npos) << o.out;
  }
}

// The view width: the environment's request clamped by the game's validated maximum (lifted by the
// widescreen work-in-progress switch), split into left and right margins, told to the game once.
std::vector<std::pair<uint32_t, uint32_t>> g_view_margins;
TEST_F(RunGameTest, ExtendedViewWidth) {
  options.on_view_margins = [](uint32_t left, uint32_t right) { g_view_margins.push_back({left, right}); };
  struct Case {
    const char* view_width;
    const char* widescreen;
    const char* wip;
    uint16_t max_view_width;
    std::vector<std::string> said, unsaid;
    uint32_t left, right;
  };
  const std::string no_clamp = "clamping";
  const Case cases[] = {
      // An odd width keeps its odd column on the right.
      {"241",
       nullptr,
       "1",
       240,
       {"[tessarine:runtime] extended view ON: requested=241x160 effective=241x160 margins=0/1; set "
        "--view-width "
        "240 for the faithful view\n"},
       {no_clamp},
       0,
       1},
      {"400",
       nullptr,
       nullptr,
       240,
       {"[tessarine:runtime] extended view requested at 400x160, but this game has not opted in; rendering "
        "faithful 240x160\n"},
       {no_clamp, "extended view ON"},
       0,
       0},
      {"400",
       nullptr,
       nullptr,
       300,
       {"[tessarine:runtime] requested view 400x160 exceeds this game's validated maximum; clamping to "
        "300x160\n",
        "effective=300x160 margins=30/30;"},
       {"has not opted in"},
       30,
       30},
      {"281", nullptr, nullptr, 300, {"effective=281x160 margins=20/21;"}, {no_clamp}, 20, 21},
      {"9000", nullptr, "1", 240, {"clamping to 576x160\n", "margins=168/168;"}, {}, 168, 168},
      // An invalid width falls back to the widescreen columns.
      {"239",
       "8",
       "1",
       240,
       {"[tessarine:runtime] ignoring invalid TESSARINE_VIEW_WIDTH='239' (expected >= 240)\n",
        "requested=256x160 effective=256x160 margins=8/8;"},
       {no_clamp},
       8,
       8},
      {nullptr, "-3", "1", 240, {}, {"extended view"}, 0, 0},
  };
  for (const Case& c : cases) {
    test_support::ScopedEnv width("TESSARINE_VIEW_WIDTH", c.view_width);
    test_support::ScopedEnv widescreen("TESSARINE_WIDESCREEN", c.widescreen);
    test_support::ScopedEnv wip("TESSARINE_WS_WIP", c.wip);
    options.max_view_width = c.max_view_width;
    g_view_margins.clear();
    const std::string bmp = folder.file("last.bmp");
    const Outcome o =
        run({"--no-window", "--frames", "1", "--save", folder.file("s.sav"), "--dump-bmp", bmp});
    const std::string name = std::string(c.view_width ? c.view_width : "-") + " max " +
                             std::to_string(c.max_view_width) + (c.wip ? " wip" : "");
    ASSERT_EQ(o.result, 0) << name << o.err;
    for (const std::string& text : c.said) EXPECT_NE(o.out.find(text), std::string::npos) << name << o.out;
    for (const std::string& text : c.unsaid) EXPECT_EQ(o.out.find(text), std::string::npos) << name << o.out;
    // The last frame's picture is as wide as the view.
    const std::vector<uint8_t> image = test_support::read_file(bmp);
    ASSERT_GE(image.size(), 26u) << name;
    EXPECT_EQ(image[18] | (image[19] << 8), static_cast<int>(240 + c.left + c.right)) << name;
    if (c.left + c.right) {
      ASSERT_EQ(g_view_margins.size(), 1u) << name;
      EXPECT_EQ(g_view_margins[0], (std::pair<uint32_t, uint32_t>{c.left, c.right})) << name;
    } else {
      EXPECT_TRUE(g_view_margins.empty()) << name;
    }
  }
}

// What the game's hooks were told, and the run they were told about.
struct HookLog {
  std::vector<tessarine::GameViewGeometry> views;
  std::vector<void*> contexts;
  std::vector<const tessarine::RunOptions*> options;
  std::vector<tessarine::GameTouchInput> touches;
  std::vector<uint32_t> touch_counts;
  const uint8_t* io = nullptr;
  uint32_t player_x = 0;
};
HookLog g_hooks;

void log_view(const tessarine::GameViewGeometry& view, gba::GbaPpu& ppu, void* context,
              const tessarine::RunOptions& options) {
  g_hooks.views.push_back(view);
  g_hooks.contexts.push_back(context);
  g_hooks.options.push_back(&options);
  EXPECT_EQ(view.frame, ppu.frame_counter);
}

// Holds Right.
uint16_t hold_right(const tessarine::GameTouchInput* inputs, uint32_t count) {
  g_hooks.touches.push_back(inputs[0]);
  g_hooks.touch_counts.push_back(count);
  return 0x3FF & ~(1u << 4);
}

class GameHooksTest : public RunGameTest {
 protected:
  void SetUp() override {
    RunGameTest::SetUp();
    g_hooks = HookLog();
    probe.finished = [](tessarine::RunSession& s) {
      g_hooks.io = s.bus.io.regs;
      std::memcpy(&g_hooks.player_x, s.bus.iwram + kDemoPlayerX, sizeof g_hooks.player_x);
    };
    tessarine::set_run_probe(&probe);
  }
  void TearDown() override { tessarine::set_run_probe(nullptr); }

  tessarine::RunProbe probe;
};

// on_frame hears of the view at set-up and after every frame, with its context and the run's options.
TEST_F(GameHooksTest, ViewGeometryEveryFrame) {
  int context = 0;
  options.on_frame = log_view;
  options.on_frame_context = &context;
  test_support::ScopedEnv wip("TESSARINE_WS_WIP", "1");
  test_support::ScopedEnv width("TESSARINE_VIEW_WIDTH", "256");
  const Outcome o = run({"--no-window", "--frames", "3", "--save", folder.file("s.sav")});
  ASSERT_EQ(o.result, 0) << o.err;
  ASSERT_EQ(g_hooks.views.size(), 4u);
  for (size_t i = 0; i < g_hooks.views.size(); ++i) {
    const tessarine::GameViewGeometry& v = g_hooks.views[i];
    EXPECT_EQ(v.frame, i);
    EXPECT_EQ(v.view_width, 256);
    EXPECT_EQ(v.margin_left, 8);
    EXPECT_EQ(v.margin_right, 8);
    EXPECT_EQ(v.view_height, 160);
    EXPECT_EQ(v.margin_top + v.margin_bottom, 0);
    EXPECT_EQ(v.io, g_hooks.io);
    EXPECT_EQ(v.io_size, 1024u);
    EXPECT_EQ(v.load_epoch, 0u);
    EXPECT_EQ(g_hooks.contexts[i], &context);
    EXPECT_EQ(g_hooks.options[i], &options);
  }
}

// The touch policy's key overlay reaches the guest at every VBlank: the player walks right.
TEST_F(GameHooksTest, TouchPolicyKeysReachTheGuest) {
  options.touch_provider = hold_right;
  options.touch_claims = 5;
  const Outcome o = run({"--no-window", "--frames", "60", "--save", folder.file("s.sav")});
  ASSERT_EQ(o.result, 0) << o.err;
  EXPECT_NE(o.out.find("touch_policy=ENABLED claims=0x5\n"), std::string::npos) << o.out;
  EXPECT_EQ(tessarine::touch_context().claims, 5u);
  ASSERT_GE(g_hooks.touches.size(), 59u);
  for (uint32_t count : g_hooks.touch_counts) EXPECT_EQ(count, 1u);
  const tessarine::GameTouchInput& t = g_hooks.touches.back();
  EXPECT_EQ(t.host_keys, 0x3FF);
  EXPECT_EQ(t.view.logical_w, 240);
  EXPECT_EQ(t.view.drawable_w, 960);
  EXPECT_FALSE(t.pad_visible);
  EXPECT_GE(g_hooks.player_x, kDemoPlayerStartX + 100);
}

// Under input replay the recorded keys alone reach the guest: the policy is not asked.
TEST_F(GameHooksTest, InputReplaySuspendsTheTouchPolicy) {
  const std::string trace = folder.file("keys.txt");
  test_support::write_text(trace, "# tessarine-keyinput-v1\n# frame,keyinput_active_low\n0,0x3FF\n");
  test_support::ScopedEnv replay("TESSARINE_INPUT_REPLAY", trace.c_str());
  options.touch_provider = hold_right;
  const Outcome o = run({"--no-window", "--frames", "30", "--save", folder.file("s.sav")});
  ASSERT_EQ(o.result, 0) << o.err;
  EXPECT_NE(o.out.find("touch_policy=ENABLED claims=0x0 (suspended: input replay)\n"), std::string::npos)
      << o.out;
  EXPECT_TRUE(g_hooks.touches.empty());
  EXPECT_EQ(g_hooks.player_x, kDemoPlayerStartX);
}

// "--affine-filter" and the [video] key set the PPU's affine smoothing for the run; every run starts
// without it, and a netplay run never has it.
TEST_F(GameHooksTest, AffineFilterSwitch) {
  bool filtered = false;
  probe.finished = [&filtered](tessarine::RunSession&) { filtered = gba::g_ppu_affine_filter; };
  test_support::write_text(folder.file("smooth.toml"), "[video]\naffine_filter = true\n");
  struct Case {
    std::vector<std::string> args;
    bool filtered;
  };
  const Case cases[] = {
      {{}, false},
      {{"--affine-filter", "1"}, true},
      {{"--config", folder.file("smooth.toml")}, true},
      {{"--config", folder.file("smooth.toml"), "--affine-filter", "0"}, false},
  };
  for (const Case& c : cases) {
    gba::g_ppu_affine_filter = !c.filtered;
    std::vector<std::string> args = {"--no-window", "--frames", "1", "--save", folder.file("s.sav")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome o = run(args);
    ASSERT_EQ(o.result, 0) << o.err;
    EXPECT_EQ(filtered, c.filtered) << testing::PrintToString(c.args);
  }
  options.netplay_session = std::make_shared<tessarine::NetplaySession>();
  options.netplay_session->active = 1;
  const Outcome o =
      run({"--no-window", "--frames", "1", "--save", folder.file("s.sav"), "--affine-filter", "1"});
  ASSERT_EQ(o.result, 0) << o.err;
  EXPECT_FALSE(filtered) << "netplay";
}

gba::GbaSolarSensor* g_asked_sensor = nullptr;
uint8_t dusk(gba::GbaSolarSensor& sensor) {
  g_asked_sensor = &sensor;
  return 77;
}

// The sensor's level source asks the game's provider with the sensor itself, unless a solar hotkey
// overrides it.
TEST_F(GameHooksTest, SolarLevelAsksTheGameWithTheSensor) {
  test_support::ScopedEnv solar("TESSARINE_SOLAR", "1");
  test_support::ScopedEnv no_off("VANTOR_SOLAR_OFF", nullptr);
  options.solar_provider = dusk;
  uint8_t level = 0, overridden = 0;
  gba::GbaSolarSensor* sensor = nullptr;
  probe.finished = [&](tessarine::RunSession& s) {
    ASSERT_TRUE(s.bus.solar.level_provider);
    g_asked_sensor = nullptr;
    sensor = &s.bus.solar;
    level = s.bus.solar.level_provider(s.bus.solar);
    EXPECT_EQ(g_asked_sensor, sensor);
    tessarine::g_solar_override = 3;
    g_asked_sensor = nullptr;
    overridden = s.bus.solar.level_provider(s.bus.solar);
    EXPECT_EQ(g_asked_sensor, nullptr);
    tessarine::g_solar_override = -1;
  };
  const Outcome o = run({"--no-window", "--frames", "1", "--save", folder.file("s.sav")});
  ASSERT_EQ(o.result, 0) << o.err;
  ASSERT_NE(sensor, nullptr);
  EXPECT_EQ(level, 77);
  EXPECT_EQ(overridden, 24);
}

bool echo_command(const char* line, tessarine::GameCommandAppend append, void* context) {
  if (!std::strstr(line, "\"zz_echo\"")) return false;
  append(context, "{\"ok\":true,", 11);
  const std::string tail = std::string("\"heard\":") + std::to_string(std::strlen(line)) + "}";
  append(context, tail.data(), tail.size());
  return true;
}

// A free loopback port, found by binding port 0.
int free_port() {
  int port = 0;
  std::string step;
  const int fd = tessarine::platform::tcp_listen_loopback(0, &port, &step);
  tessarine::platform::tcp_close(fd);
  return port;
}

// One request line to the debug server and its reply line; every wait bounded.
std::string exchange(int fd, const std::string& line) {
  if (!tessarine::platform::tcp_send_all(fd, (line + "\n").data(), line.size() + 1)) return "<send failed>";
  std::string reply;
  char c = 0;
  while (tessarine::platform::wait_readable_for(fd, 5000) &&
         tessarine::platform::tcp_receive(fd, &c, 1) == 1) {
    if (c == '\n') return reply;
    reply += c;
  }
  return "<no reply>";
}

// A debug-server request that the touch commands do not take goes to the game's command hook; one the
// game refuses gets the server's own answer.
TEST_F(GameHooksTest, DebugServerRequestsReachTheGameCommand) {
  options.game_command = echo_command;
  const int port = free_port();
  ASSERT_GT(port, 0);
  std::vector<std::string> replies;
  std::thread client([port, &replies] {
    int fd = tessarine::platform::kNoSocket;
    for (int i = 0; i < 500 && fd == tessarine::platform::kNoSocket; ++i) {
      fd = tessarine::platform::tcp_connect_loopback(port);
      if (fd == tessarine::platform::kNoSocket) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (fd == tessarine::platform::kNoSocket) return;
    replies.push_back(exchange(fd, "{\"cmd\":\"zz_echo\"}"));
    replies.push_back(exchange(fd, "{\"cmd\":\"zz_other\"}"));
    replies.push_back(exchange(fd, "{\"cmd\":\"quit\"}"));
    tessarine::platform::tcp_close(fd);
  });
  const Outcome o = run({"--tcp", std::to_string(port), "--save", folder.file("s.sav")});
  client.join();
  EXPECT_EQ(o.result, 0) << o.err;
  ASSERT_EQ(replies.size(), 3u) << o.err;
  EXPECT_EQ(replies[0], "{\"ok\":true,\"heard\":17}");
  EXPECT_NE(replies[1].find("unknown command"), std::string::npos) << replies[1];
  EXPECT_NE(replies[2].find("\"bye\":true"), std::string::npos) << replies[2];
}

// The flush at shutdown decides the exit code and says why it failed.
TEST_F(RunGameTest, FailedFinalFlush) {
  // A folder where the temporary file must go: the save itself reads as missing, every write fails.
  fs::create_directory(folder.file("s.sav.tmp"));
  const Outcome o = run({"--no-window", "--frames", "120", "--save", folder.file("s.sav")});
  EXPECT_EQ(o.result, 1);
  const std::string message = "[tessarine:runtime] save flush failed: could not open save file for write " +
                              folder.file("s.sav.tmp") + "\n";
  size_t count = 0;
  for (size_t at = o.err.find(message); at != std::string::npos; at = o.err.find(message, at + 1)) ++count;
  // Frames 60 and 120, then shutdown: the chip stays dirty, so every flush tries again.
  EXPECT_EQ(count, 3u) << o.err;
  EXPECT_EQ(o.out.find("save_flushed"), std::string::npos);
}

// An exception that ends the run still leaves the progress in the save file.
TEST_F(RunGameTest, AnExceptionOutOfTheRunStillWritesTheSave) {
  tessarine::RunProbe probe;
  probe.finished = [](tessarine::RunSession&) { throw std::runtime_error("out of the run"); };
  tessarine::set_run_probe(&probe);
  bool thrown = false;
  try {
    run({"--no-window", "--frames", "30", "--save", folder.file("s.sav")});
  } catch (const std::runtime_error&) {
    thrown = true;
  }
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  tessarine::set_run_probe(nullptr);
  EXPECT_TRUE(thrown);
  EXPECT_EQ(test_support::read_file(folder.file("s.sav")).size(), 32768u);
  EXPECT_EQ(runtime_bus(), nullptr);
}

}  // namespace
