// run_game in this process with a window under SDL's dummy video and audio drivers: frames reach the
// window, keys from the replaceable input source reach the guest, savestate slots, "--load-state",
// rewind, fast-forward, suspend, the input trace and the assist script, and the end of a run by closing
// the window. The pacer is switched off through the probe so that the runs take machine time only.
#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "driver/host_pump.h"
#include "driver/run_game.h"
#include "driver/run_session.h"
#include "driver/snapshot/slots.h"
#include "driver/windowed_loop.h"
#include "driver_test_support.h"
#include "gba/bus.h"
#include "host/host_window_impl.h"
#include "host/overlay.h"
#include "runtime/clock.h"
#include "runtime/cpu_state.h"
#include "runtime/digest.h"
#include "runtime/dispatch.h"
#include "runtime/yield.h"

namespace {

namespace fs = std::filesystem;
using tessarine::RunSession;
using test_support::ScopedEnv;
using test_support::TempFolder;

// The demo's status words in IWRAM: player x at +8.
constexpr uint32_t kDemoPlayerX = 0x6008;
constexpr uint32_t kDemoPlayerStartX = 112;

std::string sha1_of_file(const std::string& path) {
  const std::vector<uint8_t> bytes = test_support::read_file(path);
  return tessarine::sha1_hex(tessarine::sha1(bytes.data(), bytes.size()));
}

// The guest as a whole: memories, I/O registers, CPU registers and the frame count.
std::string machine_hash(const RunSession& s) {
  std::vector<uint8_t> all;
  auto put = [&all](const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    all.insert(all.end(), b, b + n);
  };
  put(s.bus.ewram, sizeof s.bus.ewram);
  put(s.bus.iwram, sizeof s.bus.iwram);
  put(s.bus.palette, sizeof s.bus.palette);
  put(s.bus.vram, sizeof s.bus.vram);
  put(s.bus.oam, sizeof s.bus.oam);
  put(s.bus.io.regs, sizeof s.bus.io.regs);
  put(g_cpu.R, sizeof g_cpu.R);
  put(&g_cpu.cpsr, sizeof g_cpu.cpsr);
  put(&s.ppu.frame_counter, sizeof s.ppu.frame_counter);
  return tessarine::sha1_hex(tessarine::sha1(all.data(), all.size()));
}

uint32_t player_x(const RunSession& s) {
  uint32_t v = 0;
  std::memcpy(&v, s.bus.iwram + kDemoPlayerX, sizeof v);
  return v;
}

void push_key(SDL_Keycode sym, SDL_Scancode scancode, uint16_t mods, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.keysym.sym = sym;
  e.key.keysym.scancode = scancode;
  e.key.keysym.mod = mods;
  SDL_PushEvent(&e);
}

void tap_key(SDL_Keycode sym, SDL_Scancode scancode, uint16_t mods = 0) {
  push_key(sym, scancode, mods, true);
  push_key(sym, scancode, mods, false);
}

void push_event(uint32_t type) {
  SDL_Event e{};
  e.type = type;
  SDL_PushEvent(&e);
}

// Input at chosen PPU frames, each action once (a load or rewind brings a frame back).
class InputScript {
 public:
  void at(uint64_t frame, std::function<void()> action) {
    actions_.push_back({frame, std::move(action), false});
  }
  void run(uint64_t frame) {
    for (Action& a : actions_) {
      if (!a.done && frame >= a.frame) {
        a.done = true;
        a.action();
      }
    }
  }

 private:
  struct Action {
    uint64_t frame;
    std::function<void()> action;
    bool done;
  };
  std::vector<Action> actions_;
};

class WindowedRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rom_sha1 = sha1_of_file(PROFILE_ROM);
    bios_sha1 = sha1_of_file(PROFILE_BIOS);
    options.title = "Demo";
    options.rom_sha1 = rom_sha1.c_str();
    options.bios_sha1 = bios_sha1.c_str();
    // Slots and the suspend snapshot go beside the cartridge image: a copy in the fresh folder.
    rom = folder.file("demo.gba");
    fs::copy_file(PROFILE_ROM, rom);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }

  struct Outcome {
    int result;
    std::string out, err;
  };

  // One windowed run; the probe puts the tracked input source in and plays the script before each pump.
  // Every run starts without a battery save: the demo counts its starts in it.
  Outcome run(std::vector<std::string> extra) {
    test_support::ScopedWorkingFolder cwd(folder.path());
    fs::remove(folder.file("demo.sav"));
    std::vector<std::string> args = {
        "tessarine", "--rom", rom, "--bios", PROFILE_BIOS, "--scale", "1", "--save", folder.file("demo.sav")};
    args.insert(args.end(), extra.begin(), extra.end());
    // What the program's entry appends when no display option is given.
    if (std::find(args.begin(), args.end(), "--no-window") == args.end()) args.push_back("--window");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());

    tessarine::TrackedInputSource input;
    tessarine::RunProbe probe;
    probe.window_opened = [&](RunSession& s) {
      tessarine::host_window_set_input_source(s.window, &input);
      s.pacer.unpaced = true;
      if (window_opened) window_opened(s);
    };
    probe.before_pump = [&](RunSession& s) {
      if (pumping) pumping(s);
      script.run(s.ppu.frame_counter);
    };
    probe.presented = [&](RunSession& s) {
      if (presented) presented(s);
    };
    probe.finished = [&](RunSession& s) {
      final_hash = machine_hash(s);
      final_player_x = player_x(s);
      final_frame = s.ppu.frame_counter;
    };
    tessarine::set_run_probe(&probe);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Outcome o;
    o.result = tessarine::run_game(static_cast<int>(argv.size()), argv.data(), options);
    o.out = testing::internal::GetCapturedStdout();
    o.err = testing::internal::GetCapturedStderr();
    tessarine::set_run_probe(nullptr);
    script = InputScript();
    presented = nullptr;
    pumping = nullptr;
    window_opened = nullptr;
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    return o;
  }

  ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
  ScopedEnv audio{"SDL_AUDIODRIVER", "dummy"};
  ScopedEnv no_record{"TESSARINE_INPUT_RECORD", nullptr};
  ScopedEnv no_replay{"TESSARINE_INPUT_REPLAY", nullptr};
  ScopedEnv no_script{"TESSARINE_ASSIST_SCRIPT", nullptr};
  ScopedEnv no_demo{"TESSARINE_DEMO_INPUT", nullptr};
  ScopedEnv no_screen{"TESSARINE_SCREEN", nullptr};
  TempFolder folder;
  std::string rom, rom_sha1, bios_sha1;
  tessarine::RunOptions options;
  InputScript script;
  std::function<void(RunSession&)> presented;
  std::function<void(RunSession&)> pumping;
  std::function<void(RunSession&)> window_opened;
  std::string final_hash;
  uint32_t final_player_x = 0;
  uint64_t final_frame = 0;
};

// The first frame shown after the frame count went back (0 when it never did).
uint64_t first_after_going_back(const std::vector<uint64_t>& frames) {
  for (size_t i = 1; i < frames.size(); ++i)
    if (frames[i] < frames[i - 1]) return frames[i];
  return 0;
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Every presented frame is the PPU's frame, and the window shows exactly it.
TEST_F(WindowedRunTest, WindowShowsEveryFrame) {
  std::vector<uint64_t> frames;
  int mismatched = 0;
  presented = [&](RunSession& s) {
    frames.push_back(s.ppu.frame_counter);
    if (!std::equal(s.host_frame.begin(), s.host_frame.end(), s.ppu.presented_frame.begin())) ++mismatched;
    std::vector<uint8_t> shown;
    int w = 0, h = 0;
    ASSERT_TRUE(tessarine::host_window_read_pixels(s.window, &shown, &w, &h));
    ASSERT_EQ(w, 240);
    ASSERT_EQ(h, 160);
    if (shown != s.host_frame) ++mismatched;
  };
  const Outcome o = run({"--frames", "90"});
  ASSERT_EQ(o.result, 0) << o.err;
  EXPECT_EQ(mismatched, 0);
  ASSERT_EQ(frames.size(), 90u);
  for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i], i + 1);
  EXPECT_NE(o.err.find("present-in-place ON"), std::string::npos) << o.err;
  EXPECT_NE(o.out.find("ppu_frames=90 frames_presented=90\n"), std::string::npos) << o.out;
  EXPECT_FALSE(runtime_has_periodic_hook());
}

// The widescreen sidecar calls guest routines between frames, so an armed sidecar keeps frames out of
// guest code: no present-in-place hook, and the run still presents every frame.
TEST_F(WindowedRunTest, ArmedWidescreenSidecarKeepsPresentInPlaceOff) {
  ScopedEnv wip("TESSARINE_WS_WIP", "1");
  ScopedEnv sidecar("TESSARINE_WS_SIDECAR", "1");
  ScopedEnv draw("TESSARINE_WS_SC_DRAWMETATILE", "0x08000200");
  ScopedEnv tables("TESSARINE_WS_SC_TILEMAP_PTRS", "0x03007000");
  uint64_t shown = 0;
  presented = [&](RunSession&) { ++shown; };
  const Outcome o = run({"--frames", "20"});
  ASSERT_EQ(o.result, 0) << o.err;
  EXPECT_EQ(o.err.find("present-in-place ON"), std::string::npos) << o.err;
  EXPECT_EQ(shown, 20u);
}

// A game that allows resize-driven views: from the frame after the window grows, the view is as wide as
// the window's aspect asks ((1920 x 160 + 540) / 1080 = 284) and every frame shown is the widened picture.
TEST_F(WindowedRunTest, ResizeDrivenViewFollowsTheWindow) {
  ScopedEnv resize("TESSARINE_RESIZE_VIEW", "1");
  ScopedEnv no_width("TESSARINE_VIEW_WIDTH", nullptr);
  ScopedEnv no_widescreen("TESSARINE_WIDESCREEN", nullptr);
  options.resize_view_opt_in = 1;
  options.max_resize_width = 576;
  options.max_resize_height = 864;
  pumping = [](RunSession& s) {
    if (s.ppu.frame_counter == 30) SDL_SetWindowSize(tessarine::host_impl(s.window)->window, 1920, 1080);
  };
  int narrow = 0, wide = 0, mismatched = 0;
  presented = [&](RunSession& s) {
    const size_t bytes = s.host_frame.size();
    if (bytes == 240u * 160 * 3) ++narrow;
    if (bytes != 284u * 160 * 3 || s.config.view_width != 284) return;
    // The frame of the change is drawn from the registers; every later one is the PPU's widened copy.
    if (++wide > 1 && !std::equal(s.host_frame.begin(), s.host_frame.end(), s.ppu.presented_frame.begin()))
      ++mismatched;
  };
  const Outcome o = run({"--frames", "60"});
  ASSERT_EQ(o.result, 0) << o.err;
  EXPECT_EQ(narrow, 30);
  EXPECT_EQ(wide, 30);
  EXPECT_EQ(mismatched, 0);
}

// The game's overlay draws over every presented frame, in game space over the picture.
int g_overlay_draws = 0;
TEST_F(WindowedRunTest, GameOverlayDrawsOverEveryFrame) {
  g_overlay_draws = 0;
  options.overlay_callback = [](tessarine::HostOverlay& overlay) {
    ++g_overlay_draws;
    EXPECT_EQ(overlay.game_width(), 240);
    EXPECT_EQ(overlay.game_height(), 160);
    overlay.fill_rect(0, 0, 10, 10, 0, tessarine::overlay_rgba(255, 0, 255, 255), false);
  };
  int magenta = 0;
  presented = [&](RunSession& s) {
    std::vector<uint8_t> shown;
    int w = 0, h = 0;
    ASSERT_TRUE(tessarine::host_window_read_pixels(s.window, &shown, &w, &h));
    if (shown.size() >= 3 && shown[0] == 255 && shown[1] == 0 && shown[2] == 255) ++magenta;
  };
  const Outcome o = run({"--frames", "20"});
  ASSERT_EQ(o.result, 0) << o.err;
  EXPECT_EQ(g_overlay_draws, 20);
  EXPECT_EQ(magenta, 20);
}

TEST_F(WindowedRunTest, KeysReachTheGuest) {
  const Outcome still = run({"--frames", "60"});
  ASSERT_EQ(still.result, 0) << still.err;
  EXPECT_EQ(final_player_x, kDemoPlayerStartX);

  script.at(20, [] { push_key(SDLK_RIGHT, SDL_SCANCODE_RIGHT, 0, true); });
  script.at(40, [] { push_key(SDLK_RIGHT, SDL_SCANCODE_RIGHT, 0, false); });
  const Outcome moved = run({"--frames", "60"});
  ASSERT_EQ(moved.result, 0) << moved.err;
  // Two pixels a frame while Right is held, for about the 20 frames of the hold.
  EXPECT_GE(final_player_x, kDemoPlayerStartX + 38);
  EXPECT_LE(final_player_x, kDemoPlayerStartX + 42);
}

// Shift+F1 saves slot 1, F1 loads it: the run then goes on as if nothing had happened, and a later
// start with "--load-state" goes on from the saved frame the same way.
TEST_F(WindowedRunTest, SlotRoundTripAndLoadStateContinueIdentically) {
  const std::string slot = folder.file("demo.state1");
  std::string reference_hash;
  script.at(100, [] { tap_key(SDLK_F1, SDL_SCANCODE_F1, KMOD_LSHIFT); });
  presented = [&](RunSession& s) {
    if (s.ppu.frame_counter == 160) {
      reference_hash = machine_hash(s);
      s.quit = true;
    }
  };
  const Outcome saved = run({});
  ASSERT_EQ(saved.result, 0) << saved.err;
  EXPECT_NE(saved.out.find("savestate_saved slot=1 path=\"" + slot + "\"\n"), std::string::npos) << saved.out;
  ASSERT_TRUE(fs::exists(slot));
  ASSERT_FALSE(reference_hash.empty());

  std::string round_trip_hash;
  script.at(100, [] { tap_key(SDLK_F1, SDL_SCANCODE_F1, KMOD_LSHIFT); });
  script.at(130, [] { tap_key(SDLK_F1, SDL_SCANCODE_F1, 0); });
  presented = [&](RunSession& s) {
    if (s.ppu.frame_counter == 160) {
      round_trip_hash = machine_hash(s);
      s.quit = true;
    }
  };
  const Outcome loaded = run({});
  ASSERT_EQ(loaded.result, 0) << loaded.err;
  EXPECT_NE(loaded.out.find("savestate_loaded slot=1 path=\"" + slot + "\" pc=0x"), std::string::npos)
      << loaded.out;
  EXPECT_NE(loaded.out.find(" frame=100\n"), std::string::npos) << loaded.out;
  EXPECT_NE(loaded.out.find("ppu_frames=160 frames_presented=191\n"), std::string::npos) << loaded.out;
  EXPECT_EQ(round_trip_hash, reference_hash);

  std::string resumed_hash;
  uint64_t first_frame = 0;
  presented = [&](RunSession& s) {
    if (first_frame == 0) first_frame = s.ppu.frame_counter;
    if (s.ppu.frame_counter == 160) {
      resumed_hash = machine_hash(s);
      s.quit = true;
    }
  };
  const Outcome resumed = run({"--load-state", slot});
  ASSERT_EQ(resumed.result, 0) << resumed.err;
  EXPECT_NE(resumed.out.find("savestate_loaded path=\"" + slot + "\" pc=0x"), std::string::npos)
      << resumed.out;
  EXPECT_NE(resumed.out.find(" frame=100\n"), std::string::npos);
  EXPECT_EQ(first_frame, 100u) << "the loaded frame is the first one shown";
  EXPECT_EQ(resumed_hash, reference_hash);
}

TEST_F(WindowedRunTest, LoadStateFailureEndsTheRun) {
  test_support::write_text(folder.file("bad.state"), "not a snapshot");
  const Outcome o = run({"--load-state", folder.file("bad.state")});
  EXPECT_EQ(o.result, 1);
  EXPECT_NE(o.err.find("[tessarine:runtime] --load-state \"" + folder.file("bad.state") + "\" failed: "),
            std::string::npos)
      << o.err;
  EXPECT_EQ(runtime_bus(), nullptr);
  EXPECT_FALSE(runtime_has_periodic_hook());
  EXPECT_FALSE(fs::exists(folder.file("demo.sav")));
}

// The rewind key steps back to the newest capture at least 60 frames old; without a rewind length the
// history is never ready.
TEST_F(WindowedRunTest, RewindStepsBack) {
  script.at(200, [] { push_key(SDLK_1, SDL_SCANCODE_1, 0, true); });
  script.at(201, [] { push_key(SDLK_1, SDL_SCANCODE_1, 0, false); });
  const Outcome none = run({"--frames", "220"});
  ASSERT_EQ(none.result, 0) << none.err;
  EXPECT_NE(none.err.find("[tessarine:runtime] rewind history is not ready yet\n"), std::string::npos)
      << none.err;
  EXPECT_EQ(none.out.find("rewind_loaded"), std::string::npos);

  options.rewind_seconds = 5;
  options.rewind_interval = 15;
  std::vector<uint64_t> frames;
  presented = [&](RunSession& s) { frames.push_back(s.ppu.frame_counter); };
  script.at(200, [] { push_key(SDLK_1, SDL_SCANCODE_1, 0, true); });
  script.at(201, [] { push_key(SDLK_1, SDL_SCANCODE_1, 0, false); });
  const Outcome back = run({"--frames", "220"});
  ASSERT_EQ(back.result, 0) << back.err;
  // Captures at frames 0, 15, ..., 195; the target 200 - 60 = 140 finds the one of frame 135.
  EXPECT_NE(back.out.find("rewind_loaded frame=135\n"), std::string::npos) << back.out;
  EXPECT_EQ(first_after_going_back(frames), 135u) << "the frame after the rewind is the loaded one";
}

// While fast-forward is held only every N-th frame (4 by default) is presented.
TEST_F(WindowedRunTest, FastForwardPresentsEveryFourthFrame) {
  std::vector<uint64_t> frames;
  presented = [&](RunSession& s) { frames.push_back(s.ppu.frame_counter); };
  script.at(30, [] { push_key(SDLK_2, SDL_SCANCODE_2, 0, true); });
  script.at(70, [] { push_key(SDLK_2, SDL_SCANCODE_2, 0, false); });
  const Outcome o = run({"--frames", "60"});
  ASSERT_EQ(o.result, 0) << o.err;
  // The hold starts and ends in the pumps of frames 30 and 70: the frames between are every fourth.
  std::vector<uint64_t> held;
  for (uint64_t f : frames)
    if (f > 30 && f < 70) held.push_back(f);
  EXPECT_EQ(held, (std::vector<uint64_t>{32, 36, 40, 44, 48, 52, 56, 60, 64, 68}));
  ASSERT_EQ(frames.size(), 60u);
  EXPECT_GE(frames.back(), 88u) << "frames skipped while fast-forward was held";
}

// Keys recorded in one run and replayed in another give the same machine; the replaying run's own keys
// never reach the guest, and a headless replay gives the same machine too.
TEST_F(WindowedRunTest, InputTraceRecordedAndReplayed) {
  const std::string trace = folder.file("keys.trace");
  {
    ScopedEnv record("TESSARINE_INPUT_RECORD", trace.c_str());
    script.at(20, [] { push_key(SDLK_RIGHT, SDL_SCANCODE_RIGHT, 0, true); });
    script.at(50, [] { push_key(SDLK_RIGHT, SDL_SCANCODE_RIGHT, 0, false); });
    script.at(60, [] { push_key(SDLK_UP, SDL_SCANCODE_UP, 0, true); });
    script.at(70, [] { push_key(SDLK_UP, SDL_SCANCODE_UP, 0, false); });
    const Outcome o = run({"--frames", "120"});
    ASSERT_EQ(o.result, 0) << o.err;
  }
  const std::string recorded_hash = final_hash;
  const uint32_t recorded_x = final_player_x;
  EXPECT_GE(recorded_x, kDemoPlayerStartX + 58);
  const std::vector<uint8_t> bytes = test_support::read_file(trace);
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(text.rfind("# tessarine-keyinput-v1\n# frame,keyinput_active_low\n0,0x03FF\n", 0), 0u) << text;
  EXPECT_NE(text.find(",0x03EF\n"), std::string::npos) << text;  // Right held
  EXPECT_NE(text.find(",0x03BF\n"), std::string::npos) << text;  // Up held
  EXPECT_EQ(count_of(text, "\n"), 2u + 5u) << text;

  {
    ScopedEnv replay("TESSARINE_INPUT_REPLAY", trace.c_str());
    script.at(10, [] { push_key(SDLK_LEFT, SDL_SCANCODE_LEFT, 0, true); });
    const Outcome o = run({"--frames", "120"});
    ASSERT_EQ(o.result, 0) << o.err;
    EXPECT_EQ(final_hash, recorded_hash);

    const Outcome headless = run({"--no-window", "--frames", "120"});
    ASSERT_EQ(headless.result, 0) << headless.err;
    EXPECT_EQ(final_frame, 120u);
    EXPECT_EQ(final_hash, recorded_hash);
  }
}

// A line of the trace that cannot be written is reported once and fails the run.
TEST_F(WindowedRunTest, FailedTraceWriteFailsTheRun) {
  ScopedEnv record("TESSARINE_INPUT_RECORD", folder.file("keys.trace").c_str());
  // From the first pump on, every line goes to a device that is always full.
  pumping = [](RunSession& s) {
    if (s.record.wrote_line || s.record.failed) return;
    const int full = ::open("/dev/full", O_WRONLY);
    ::dup2(full, s.record.file.fd);
    ::close(full);
  };
  script.at(20, [] { push_key(SDLK_RIGHT, SDL_SCANCODE_RIGHT, 0, true); });
  script.at(30, [] { push_key(SDLK_RIGHT, SDL_SCANCODE_RIGHT, 0, false); });
  const Outcome o = run({"--frames", "40"});
  EXPECT_EQ(o.result, 1);
  EXPECT_EQ(
      count_of(o.err, "[tessarine:runtime] input trace write failed: " + folder.file("keys.trace") + "\n"),
      1u)
      << o.err;
  EXPECT_NE(o.out.find("ppu_frames=40 "), std::string::npos) << "the run itself went on";
}

// Closing the window ends the run with the final save flush.
TEST_F(WindowedRunTest, ClosingTheWindowFlushesTheSave) {
  script.at(130, [] { push_event(SDL_QUIT); });
  const Outcome o = run({});
  ASSERT_EQ(o.result, 0) << o.err;
  EXPECT_EQ(final_frame, 130u);
  const std::vector<uint8_t> save = test_support::read_file(folder.file("demo.sav"));
  ASSERT_EQ(save.size(), 32768u);
  uint32_t saved_frame = 0;
  std::memcpy(&saved_frame, save.data() + 8, sizeof saved_frame);
  EXPECT_EQ(saved_frame, 120u) << "the demo stores its frame count every 60 frames";
}

// A terminate request writes the suspend snapshot and its marker and keeps both; the next start of a
// game that resumes suspends goes on from there and removes the marker.
TEST_F(WindowedRunTest, TerminateSuspendsAndTheNextStartResumes) {
  const std::string snapshot = folder.file("demo.suspend.state");
  const std::string marker = folder.file("demo.suspend.pending");
  script.at(50, [] { push_event(SDL_APP_TERMINATING); });
  const Outcome o = run({});
  ASSERT_EQ(o.result, 0) << o.err;
  EXPECT_NE(o.err.find("[tessarine:runtime] terminating: save=flushed suspend_state=" + snapshot + "\n"),
            std::string::npos)
      << o.err;
  ASSERT_TRUE(fs::exists(snapshot));
  const std::vector<uint8_t> marker_bytes = test_support::read_file(marker);
  EXPECT_EQ(std::string(marker_bytes.begin(), marker_bytes.end()), "50\n");

  // Without the resume flag the marker is kept... until that run ends normally.
  const Outcome plain = run({"--frames", "5"});
  ASSERT_EQ(plain.result, 0) << plain.err;
  EXPECT_EQ(plain.out.find("suspend_resumed"), std::string::npos);
  EXPECT_FALSE(fs::exists(marker));

  tessarine::write_suspend_marker(rom, 50);
  options.resume_suspend = 1;
  uint64_t first_frame = 0;
  presented = [&](RunSession& s) {
    if (first_frame == 0) first_frame = s.ppu.frame_counter;
  };
  const Outcome resumed = run({"--frames", "5"});
  ASSERT_EQ(resumed.result, 0) << resumed.err;
  EXPECT_NE(resumed.out.find("suspend_resumed path=\"" + snapshot + "\" frame=50\n"), std::string::npos)
      << resumed.out;
  EXPECT_EQ(first_frame, 50u);
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(WindowedRunTest, AssistScriptDrivesSlots) {
  ScopedEnv assist("TESSARINE_ASSIST_SCRIPT", "40:save2;41:load2");
  const Outcome o = run({"--frames", "60"});
  ASSERT_EQ(o.result, 0) << o.err;
  const std::string slot = folder.file("demo.state2");
  const size_t event = o.out.find("assist_script_event pump=40 action=save2\n");
  const size_t saved = o.out.find("savestate_saved slot=2 path=\"" + slot + "\"\n");
  const size_t load_event = o.out.find("assist_script_event pump=41 action=load2\n");
  const size_t loaded = o.out.find("savestate_loaded slot=2 path=\"" + slot + "\"");
  ASSERT_NE(event, std::string::npos) << o.out;
  EXPECT_LT(event, saved);
  EXPECT_LT(saved, load_event);
  EXPECT_LT(load_event, loaded);
  EXPECT_NE(loaded, std::string::npos) << o.out;
}

// Failures after the window and the pacer exist tear everything down: no window, hook or machine is
// left behind, and nothing is written.
TEST_F(WindowedRunTest, FailuresAfterTheWindowTearDown) {
  struct Case {
    const char* variable;
    const char* value;
    std::string message;
  };
  const Case cases[] = {
      {"TESSARINE_ASSIST_SCRIPT", "5:pause", "[tessarine:runtime] invalid Assist script event: 5:pause\n"},
      {"TESSARINE_INPUT_REPLAY", "/nowhere/keys.trace",
       "[tessarine:runtime] could not open input trace /nowhere/keys.trace\n"},
      {"TESSARINE_INPUT_RECORD", "/nowhere/keys.trace",
       "[tessarine:runtime] could not create input trace /nowhere/keys.trace\n"},
  };
  for (const Case& c : cases) {
    ScopedEnv env(c.variable, c.value);
    bool opened = false;
    window_opened = [&](RunSession&) { opened = true; };
    const Outcome o = run({"--frames", "10"});
    EXPECT_EQ(o.result, 1) << c.message;
    EXPECT_TRUE(opened) << c.message;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    EXPECT_EQ(runtime_bus(), nullptr);
    EXPECT_FALSE(runtime_has_periodic_hook());
    for (uint32_t id = 1; id < 256; ++id) EXPECT_EQ(SDL_GetWindowFromID(id), nullptr) << c.message;
    EXPECT_FALSE(fs::exists(folder.file("demo.sav")));
  }
}

// A load asked for while the frame is handled from inside guest code waits until the routines have
// returned; the loop then performs it and lifts the stop, and the run goes on from the loaded frame.
TEST_F(WindowedRunTest, LoadInsidePresentInPlaceIsDeferred) {
  script.at(40, [] { tap_key(SDLK_F1, SDL_SCANCODE_F1, KMOD_LSHIFT); });
  std::vector<uint64_t> frames;
  bool checked = false;
  presented = [&](RunSession& s) {
    frames.push_back(s.ppu.frame_counter);
    if (s.ppu.frame_counter != 50 || checked) return;
    checked = true;
    // The yield hook's body at a new frame, with F1 pressed.
    tap_key(SDLK_F1, SDL_SCANCODE_F1, 0);
    s.last_frame_handled = s.ppu.frame_counter - 1;
    EXPECT_TRUE(tessarine::present_in_place_frame(s)) << "a pending load unwinds the guest";
    EXPECT_EQ(s.deferred_loads.slot, 1);
    EXPECT_EQ(s.ppu.frame_counter, 50u) << "nothing is loaded while the routines are on the host stack";
    g_present_stop = true;  // what the yield test does with that answer
  };
  const Outcome o = run({"--frames", "70"});
  ASSERT_EQ(o.result, 0) << o.err;
  ASSERT_TRUE(checked);
  EXPECT_NE(o.out.find("savestate_loaded slot=1 path=\"" + folder.file("demo.state1") + "\""),
            std::string::npos)
      << o.out;
  EXPECT_EQ(first_after_going_back(frames), 40u) << "the loop loaded slot 1 and went on from its frame";
  EXPECT_FALSE(g_present_stop);
}

// The headless demo input moves the player; with a window it has no effect.
TEST_F(WindowedRunTest, DemoInputPlaysOnlyHeadless) {
  ScopedEnv demo("TESSARINE_DEMO_INPUT", "walk");
  const Outcome headless = run({"--no-window", "--frames", "60"});
  ASSERT_EQ(headless.result, 0) << headless.err;
  EXPECT_GT(final_player_x, kDemoPlayerStartX) << "walk holds Right for its first 180 frames";
  const Outcome windowed = run({"--frames", "60"});
  ASSERT_EQ(windowed.result, 0) << windowed.err;
  EXPECT_EQ(final_player_x, kDemoPlayerStartX);
}

}  // namespace
