// The game program run as a user runs it: the built executable in a fresh temporary folder, with a time
// limit, checked by its exit code, its output and the files it leaves.
#include <gtest/gtest.h>
#include <stb_image.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "driver_test_support.h"
#include "gba/bios.h"
#include "gba/bios_hle.h"
#include "gba/bus.h"
#include "gba/cart_header.h"
#include "gba/mp2k_shadow.h"
#include "gba/ppu.h"
#include "gba/save_file.h"
#include "heal/bridge.h"
#include "runtime/clock.h"
#include "runtime/cpu_state.h"
#include "runtime/digest.h"
#include "runtime/dispatch.h"
#include "runtime/trace.h"
#include "runtime/yield.h"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempFolder;
using test_support::write_file;

struct ProgramRun {
  int exit_code;
  std::string out, err;
};

// Runs the program in the working folder `cwd` with the arguments (each passed as one word), at most
// `seconds`.
ProgramRun run_program_in(const fs::path& cwd, const std::vector<std::string>& args,
                          const std::string& env = "", int seconds = 120,
                          const std::string& exe = TESSARINE_EXE) {
  std::string command =
      "cd '" + cwd.string() + "' && " + env + " timeout " + std::to_string(seconds) + " '" + exe + "'";
  for (const std::string& a : args) command += " '" + a + "'";
  command += " > .stdout 2> .stderr";
  const int status = std::system(command.c_str());
  ProgramRun r;
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1000;
  const std::vector<uint8_t> out = read_file((cwd / ".stdout").string());
  const std::vector<uint8_t> err = read_file((cwd / ".stderr").string());
  r.out.assign(out.begin(), out.end());
  r.err.assign(err.begin(), err.end());
  fs::remove(cwd / ".stdout");
  fs::remove(cwd / ".stderr");
  return r;
}

ProgramRun run_program(const TempFolder& folder, const std::vector<std::string>& args,
                       const std::string& env = "", int seconds = 120,
                       const std::string& exe = TESSARINE_EXE) {
  return run_program_in(folder.path(), args, env, seconds, exe);
}

// The program hard-linked (or copied) into <folder>/bin, so that what it writes beside itself stays there.
std::string install_program(const TempFolder& folder, const std::string& exe = TESSARINE_EXE) {
  const fs::path bin = folder.path() / "bin";
  fs::create_directories(bin);
  std::error_code ec;
  fs::create_hard_link(exe, bin / "tessarine", ec);
  if (ec) fs::copy_file(exe, bin / "tessarine");
  return (bin / "tessarine").string();
}

std::string sha1_text(const std::vector<uint8_t>& bytes) {
  return tessarine::sha1_hex(tessarine::sha1(bytes.data(), bytes.size()));
}

struct DirectRun {
  std::vector<uint8_t> pixels;  // 240 x 160 RGB888
  std::vector<uint8_t> sram;
};

// The same cartridge driven directly on the guest machine, on the backend the program picks.
DirectRun run_directly(uint64_t frames) {
  runtime_clear_hooks();
  auto bus = std::make_unique<gba::GbaBus>();
  auto ppu = std::make_unique<gba::GbaPpu>();
  auto bios = std::make_unique<gba::GbaBios>();
  std::string error;
  EXPECT_TRUE(gba::load_bios(*bios, PROFILE_BIOS, "", &error)) << error;
  const std::vector<uint8_t> rom = read_file(PROFILE_ROM);
  bus->bios = bios.get();
  bus->rom = rom.data();
  bus->rom_size = rom.size();
  bus->io.ppu = ppu.get();
  bus->io.dma_bus = bus.get();
  gba::rom_mapper_configure(bus->mapper, rom.data(), rom.size());
  gba::rtc_enable(bus->rtc, rom.data(), rom.size());
  gba::gpio_add_device(bus->gpio, &bus->rtc);
  bus->apu.mp2k_shadow_arm(gba::mp2k_find_driver(rom.data(), rom.size()), rom.data(), rom.size(), bus->ewram,
                           gba::kEwramSize, bus->iwram, gba::kIwramSize, false);
  const gba::CartHeader header = gba::parse_cart_header(rom.data(), rom.size());
  gba::SaveConfig save;
  EXPECT_TRUE(gba::resolve_save_config(header.save_type, std::nullopt, 0, nullptr, &save, &error)) << error;
  gba::configure_save_chip(bus->save, save);

  attach_runtime(bus.get());
  attach_ppu(ppu.get());
  runtime_call_stack_init(bus.get());
  runtime_call_stack_reset();
  runtime_trace_init();
  runtime_clock_after_load();
  std::memset(&g_cpu, 0, sizeof g_cpu);
  g_cpu.cpsr = 0xD3;
  g_cpu.R[13] = g_cpu.r13_bank[3] = 0x03007FE0;
  g_cpu.r13_bank[0] = 0x03007F00;
  g_cpu.r13_bank[2] = 0x03007FA0;
  set_bios_mode(kBiosModeTranslated);
  g_force_interp = kRomDispatchTableCount == 0 ? 1 : 0;
  set_yield_hook([&] { return ppu->frame_counter >= frames; });
  // As the program's headless run: the frame limit stops the guest at the instruction after the wrap.
  set_frame_hook([&] {
    if (ppu->frame_counter >= frames) g_present_stop = true;
  });
  while (ppu->frame_counter < frames) {
    if (bus->io.halt_requested) {
      runtime_tick(
          static_cast<uint32_t>(std::clamp<int64_t>(g_runtime_event_countdown, 1, gba::kCyclesPerFrame)));
    } else if (g_force_interp) {
      force_interp_step();
    } else {
      runtime_dispatch(g_cpu.R[15]);
    }
  }
  DirectRun result;
  result.pixels.resize(240 * 160 * 3);
  ppu->ppu_render_frame(result.pixels.data(), bus->io.reg16(0), bus->io.regs, bus->vram, bus->oam,
                        bus->palette);
  result.sram = bus->save.sram_export();
  runtime_clear_hooks();
  attach_runtime(nullptr);
  attach_ppu(nullptr);
  return result;
}

TEST(ProgramTest, HelpAnswersAndRunsNothing) {
  TempFolder folder;
  for (const char* word : {"--help", "-h"}) {
    const ProgramRun r = run_program(folder, {"--rom", "/nowhere.gba", word, "--bogus"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("tessarine [--rom <path>] [--bios <path>] [--launcher] [--no-launcher] [--help]\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("[host]"), std::string::npos);
    EXPECT_TRUE(r.err.empty()) << r.err;
  }
  EXPECT_TRUE(test_support::list_tree(folder.path()).empty());
}

// Wrong or missing images are refused before anything runs, and nothing is written.
TEST(ProgramTest, RefusesWrongImages) {
  const std::vector<uint8_t> rom = read_file(PROFILE_ROM);
  const std::vector<uint8_t> bios = read_file(PROFILE_BIOS);
  std::vector<uint8_t> short_rom(rom.begin(), rom.end() - 1);
  std::vector<uint8_t> other_rom = rom;
  other_rom.back() ^= 0xFF;
  std::vector<uint8_t> short_bios(bios.begin(), bios.end() - 1);
  std::vector<uint8_t> other_bios = bios;
  other_bios[0x3FF0] ^= 0xFF;
  const std::string size_message = "ROM must be exactly ";
  struct Case {
    const char* name;
    std::vector<uint8_t> rom, bios;  // empty: the file is missing
    std::string message;
  };
  const Case cases[] = {
      {"missing cartridge", {}, bios, size_message},
      {"short cartridge", short_rom, bios, size_message},
      {"cartridge digest", other_rom, bios,
       "ROM SHA-1 mismatch; expected " + sha1_text(rom) + ", got " + sha1_text(other_rom) + ".\n"},
      {"missing BIOS", rom, {}, "BIOS identity rejected: open failed: "},
      {"short BIOS", rom, short_bios,
       "BIOS identity rejected: BIOS size mismatch: expected 16384 bytes, got 16383\n"},
      {"BIOS digest", rom, other_bios,
       "BIOS identity rejected: BIOS SHA-1 mismatch: got " + sha1_text(other_bios)},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    if (!c.rom.empty()) write_file(folder.file("game.gba"), c.rom);
    if (!c.bios.empty()) write_file(folder.file("bios.bin"), c.bios);
    const std::vector<std::string> before = test_support::list_tree(folder.path());
    const ProgramRun r =
        run_program(folder, {"--rom", folder.file("game.gba"), "--bios", folder.file("bios.bin"),
                             "--no-window", "--frames", "5", "--save", folder.file("s.sav")});
    EXPECT_EQ(r.exit_code, 1) << c.name;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(r.out.find("[host] Launching"), std::string::npos) << c.name;
    EXPECT_EQ(test_support::list_tree(folder.path()), before) << c.name;
  }
}

TEST(ProgramTest, CommandLineErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--frobnicate"}, "[tessarine:runtime] unknown argument --frobnicate\n"},
      {{"--no-window", "--frames"}, "[demo] missing value for --frames\n"},
      {{"--no-window", "--frames", "--quiet"}, "[tessarine:runtime] invalid --frames value\n"},
      {{"--volume", "101"}, "[tessarine:runtime] invalid --volume value (expected 0..100)\n"},
      {{"--tcp", "65536"}, "[tessarine:runtime] invalid --tcp value\n"},
      {{"--rom"}, "[demo] missing value for --rom\n"},
      {{"--config", "loop.toml"}, "[tessarine:runtime] could not query "},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    fs::create_symlink(folder.file("loop.toml"), folder.file("loop.toml"));
    std::vector<std::string> args = {"--bios", PROFILE_BIOS, "--save", folder.file("s.sav")};
    if (c.args[0] != "--rom") args.insert(args.begin(), {"--rom", PROFILE_ROM});
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramRun r = run_program(folder, args);
    EXPECT_EQ(r.exit_code, 1) << c.message << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(folder.file("s.sav")));
  }
}

// A FIFO or a folder wherever the run reads a file ends the start at once with the reader's message.
TEST(ProgramTest, NonRegularInputFilesEndTheStartAtOnce) {
  struct Case {
    const char* name;
    std::vector<std::string> args;  // "FIFO" and "FOLDER" stand for the two odd files
    std::string env;
    std::string message;
  };
  const Case cases[] = {
      {"BIOS FIFO", {"--bios", "FIFO"}, "", "[demo] BIOS identity rejected: not a regular file: FIFO\n"},
      {"BIOS folder",
       {"--bios", "FOLDER"},
       "",
       "[demo] BIOS identity rejected: not a regular file: FOLDER\n"},
      {"config FIFO",
       {"--config", "FIFO"},
       "",
       "[tessarine:runtime] could not open config FIFO: not a regular file\n"},
      {"config folder",
       {"--config", "FOLDER"},
       "",
       "[tessarine:runtime] could not open config FOLDER: not a regular file\n"},
      {"replay FIFO",
       {},
       "TESSARINE_INPUT_REPLAY=FIFO",
       "[tessarine:runtime] could not open input trace FIFO: not a regular file\n"},
      {"save FIFO", {"--save", "FIFO"}, "", "[tessarine:runtime] not a regular file: FIFO\n"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    const std::string fifo = test_support::make_fifo(folder.file("odd"));
    fs::create_directory(folder.file("dir"));
    const auto place = [&](std::string text) {
      for (const auto& [word, path] : {std::pair{"FIFO", fifo}, std::pair{"FOLDER", folder.file("dir")}}) {
        for (size_t at; (at = text.find(word)) != std::string::npos;)
          text.replace(at, std::strlen(word), path);
      }
      return text;
    };
    std::vector<std::string> args = {"--rom",       PROFILE_ROM, "--bios",
                                     PROFILE_BIOS,  "--save",    folder.file("s.sav"),
                                     "--no-window", "--frames",  "5"};
    for (const std::string& a : c.args) args.push_back(place(a));
    const ProgramRun r = run_program(folder, args, place(c.env), 20);
    EXPECT_EQ(r.exit_code, 1) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(place(c.message)), std::string::npos) << c.name << ": " << r.err;
  }
}

// 600 frames headless: the picture of the last frame and the battery save, against a direct run.
TEST(ProgramTest, HeadlessRunDumpsTheFrameAndSaves) {
  TempFolder folder;
  const ProgramRun r = run_program(
      folder, {"--rom", PROFILE_ROM, "--bios", PROFILE_BIOS, "--no-window", "--frames", "600", "--dump-png",
               "last.png", "--dump-bmp", "last.bmp", "--save", folder.file("saves/demo.sav")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("ppu_frames=600 "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[host] run_game returned: 0\n"), std::string::npos);

  int width = 0, height = 0, channels = 0;
  stbi_uc* png = stbi_load(folder.file("last.png").c_str(), &width, &height, &channels, 3);
  ASSERT_NE(png, nullptr);
  const std::vector<uint8_t> pixels(png, png + 240 * 160 * 3);
  stbi_image_free(png);
  EXPECT_EQ(width, 240);
  EXPECT_EQ(height, 160);

  const DirectRun direct = run_directly(600);
  EXPECT_TRUE(pixels == direct.pixels) << "the dumped picture differs from the direct run's frame 600";
  EXPECT_GT(std::count_if(pixels.begin(), pixels.end(), [](uint8_t v) { return v != 0; }), 0);

  // The BMP holds the same picture, bottom-up and BGR.
  const std::vector<uint8_t> bmp = read_file(folder.file("last.bmp"));
  ASSERT_EQ(bmp.size(), 54u + 240 * 160 * 3);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[54 + 0], pixels[(159 * 240) * 3 + 2]);
  EXPECT_EQ(bmp[54 + 2], pixels[(159 * 240) * 3 + 0]);

  const std::vector<uint8_t> save = read_file(folder.file("saves/demo.sav"));
  EXPECT_EQ(save, direct.sram);
  EXPECT_NE(r.out.find("save_flushed path=\"" + folder.file("saves/demo.sav") + "\" size=32768\n"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(folder.file("saves/demo.sav.tmp")));
}

// The per-game file in the working folder names the images and the save: the start finds them there and
// the battery save is read and written at that path, not at the default beside the program.
TEST(ProgramTest, PerGameFilePathsTakeEffect) {
  TempFolder folder;
  const std::string exe = install_program(folder);
  write_file(folder.file("images/game.gba"), read_file(PROFILE_ROM));
  write_file(folder.file("images/bios.bin"), read_file(PROFILE_BIOS));
  std::vector<uint8_t> progress(32768, 0x5A);
  write_file(folder.file("progress/game.sav"), progress);
  test_support::write_text(folder.file("game.toml"),
                           "[rom]\npath = images/game.gba\n[bios]\npath = images/bios.bin\n"
                           "[save]\npath = progress/game.sav\n");
  const ProgramRun r = run_program(folder, {"--no-window", "--frames", "70"}, "", 120, exe);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("save_loaded path=\"" + folder.file("progress/game.sav") + "\" size=32768/32768\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("save_flushed path=\"" + folder.file("progress/game.sav") + "\""), std::string::npos)
      << r.out;
  EXPECT_FALSE(fs::exists(folder.file("bin/saves"))) << "a fresh save at the default path";
}

// Paths given relative to one working folder are remembered absolute, so a later run started from another
// folder still finds the images.
TEST(ProgramTest, RememberedPathsServeFromAnyFolder) {
  TempFolder folder;
  const std::string exe = install_program(folder);
  const fs::path first = folder.path() / "first";
  const fs::path second = folder.path() / "second";
  fs::create_directories(second);
  write_file((first / "bios.bin").string(), read_file(PROFILE_BIOS));
  write_file((first / "game.gba").string(), read_file(PROFILE_ROM));
  const std::vector<std::string> headless = {"--no-window", "--frames", "2", "--save", "s.sav"};
  std::vector<std::string> args = {"--bios", "bios.bin", "--rom", "game.gba"};
  args.insert(args.end(), headless.begin(), headless.end());
  ProgramRun r = run_program_in(first, args, "", 120, exe);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(test_support::read_text(folder.file("bin/bios.cfg")), (first / "bios.bin").string() + "\n");
  EXPECT_EQ(test_support::read_text(folder.file("bin/rom.cfg")), (first / "game.gba").string() + "\n");
  EXPECT_FALSE(fs::exists(folder.file("bin/bios.cfg.tmp")));

  r = run_program_in(second, headless, "", 120, exe);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find((first / "bios.bin").string()), std::string::npos) << r.out;
}

// A fatal stop of the runtime ends the process, but the progress the game had written reaches the save
// file first, through the usual temporary file and rename.
TEST(ProgramTest, FatalStopsWriteTheDirtySaveFirst) {
  struct Case {
    const char* env;
    const char* reason;
  } const cases[] = {
      // Code the game copies to IWRAM runs on the bridge, which strict static mode forbids.
      {"TESSARINE_STRICT_STATIC=1", "runtime_arm: STRICT_STATIC dispatch miss for pc=0x03000000"},
      // A trace abort rule on the last byte of the record the game writes at boot.
      {"TESSARINE_RUNTIME_TRACE=1 TESSARINE_ABORT_ON_MEM_WRITE_ADDR=0x0E00000C",
       "runtime_trace: mem-write-addr abort"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    const ProgramRun r = run_program(
        folder,
        {"--rom", PROFILE_ROM, "--bios", PROFILE_BIOS, "--no-window", "--frames", "100", "--save", "s.sav"},
        c.env);
    EXPECT_NE(r.exit_code, 0) << c.env;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    const std::vector<uint8_t> save = read_file(folder.file("s.sav"));
    ASSERT_EQ(save.size(), 32768u) << c.env << ": no save written";
    EXPECT_FALSE(std::all_of(save.begin(), save.begin() + 12, [](uint8_t b) { return b == 0xFF; }))
        << "the record the game wrote is in the file";
    EXPECT_NE(r.out.find("save_flushed path=\"s.sav\" size=32768\n"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(folder.file("s.sav.tmp")));
  }
}

// A headless run pumps no input, so its recording holds no event: an existing trace stays as it was. A
// short battery save is kept as "<save>.bak" before the run writes over it.
TEST(ProgramTest, WhatARunWritesOverIsKept) {
  TempFolder folder;
  test_support::write_text(folder.file("keys.trace"), "# tessarine-keyinput-v1\n7,0x03FE\n");
  const std::vector<uint8_t> short_save(1000, 0x42);
  write_file(folder.file("s.sav"), short_save);
  const ProgramRun r = run_program(
      folder,
      {"--rom", PROFILE_ROM, "--bios", PROFILE_BIOS, "--no-window", "--frames", "70", "--save", "s.sav"},
      "TESSARINE_INPUT_RECORD=keys.trace");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("input_record=ENABLED"), std::string::npos) << r.out;
  EXPECT_EQ(test_support::read_text(folder.file("keys.trace")), "# tessarine-keyinput-v1\n7,0x03FE\n");
  EXPECT_FALSE(fs::exists(folder.file("keys.trace.tmp")));
  EXPECT_EQ(read_file(folder.file("s.sav.bak")), short_save);
  EXPECT_EQ(read_file(folder.file("s.sav")).size(), 32768u);
}

// "--save-path" names the save: the image stage appends no "--save" over it.
TEST(ProgramTest, SavePathIsKept) {
  TempFolder folder;
  const ProgramRun r = run_program(folder, {"--rom", PROFILE_ROM, "--bios", PROFILE_BIOS, "--no-window",
                                            "--frames", "70", "--save-path", folder.file("mine.sav")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.find("] --save\n"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(folder.file("mine.sav")));
}

// Frame dumps also run while frames are handled from inside guest code; the last one ends the run.
TEST(ProgramTest, FrameDumpsUnderPresentInPlace) {
  TempFolder folder;
  fs::create_directory(folder.file("dumps"));
  const ProgramRun r =
      run_program(folder,
                  {"--rom", PROFILE_ROM, "--bios", PROFILE_BIOS, "--no-window", "--frames", "600", "--save",
                   folder.file("s.sav")},
                  "TESSARINE_FRAMEDUMP_DIR=dumps TESSARINE_FRAMEDUMP_START=10 TESSARINE_FRAMEDUMP_COUNT=3");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("headless present-in-place ON"), std::string::npos);
  EXPECT_EQ(test_support::list_tree(folder.file("dumps")),
            (std::vector<std::string>{"f_000010.png", "f_000011.png", "f_000012.png"}));
  EXPECT_NE(r.err.find("framedump f=12 DISPCNT="), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("ppu_frames=12 "), std::string::npos) << r.out;
}

// Without a display option the program plays in a paced window with sound (SDL's dummy drivers here):
// every frame is presented, every sample the APU made goes out at its own rate, and frame dumps work
// in the window too; the last dump ends the run.
TEST(ProgramTest, WindowedRunPresentsPlaysAndDumps) {
  TempFolder folder;
  fs::create_directory(folder.file("dumps"));
  const ProgramRun r = run_program(
      folder, {"--rom", PROFILE_ROM, "--bios", PROFILE_BIOS, "--save", folder.file("s.sav")},
      "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy TESSARINE_AUDIO_PROBE=1 TESSARINE_FRAMEDUMP_DIR=dumps "
      "TESSARINE_FRAMEDUMP_START=130 TESSARINE_FRAMEDUMP_COUNT=2");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("] --window\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("[tessarine:runtime] present-in-place ON"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("ppu_frames=131 frames_presented=131\n"), std::string::npos) << r.out;
  EXPECT_EQ(test_support::list_tree(folder.file("dumps")),
            (std::vector<std::string>{"f_000130.png", "f_000131.png"}));
  EXPECT_TRUE(fs::exists(folder.file("s.sav")));

  // The probe line of the 120th block: one block a frame, each as long as a frame of the console.
  const std::string probe = "[gba-audio-probe] pushes=120 audio=";
  const size_t at = r.err.find(probe);
  ASSERT_NE(at, std::string::npos) << r.err;
  const double seconds = std::strtod(r.err.c_str() + at + probe.size(), nullptr);
  EXPECT_NEAR(seconds, 120 / 59.7275, 0.1) << r.err.substr(at, 120);
}

// The launcher first: a start without direct-run options shows it (the stand-in plays the player's part),
// and PLAY starts the chosen game with the chosen settings.
struct LauncherRun {
  TempFolder folder;
  std::string exe;
  std::string rom = folder.file("images/game.gba");
  std::string bios = folder.file("images/bios.bin");
  std::string bin = folder.file("bin");

  explicit LauncherRun(const std::string& program = STANDIN_EXE) : exe(install_program(folder, program)) {
    write_file(rom, read_file(PROFILE_ROM));
    write_file(bios, read_file(PROFILE_BIOS));
  }
  // A window on SDL's dummy driver that ends after its first frame dump.
  ProgramRun start(const std::string& script, const std::string& env = "SDL_VIDEODRIVER=dummy") {
    fs::create_directories(folder.file("dumps"));
    return run_program(folder, {"--save", folder.file("s.sav")},
                       env + " SDL_AUDIODRIVER=dummy KLX_STANDIN_SCRIPT='" + script +
                           "' TESSARINE_FRAMEDUMP_DIR=dumps TESSARINE_FRAMEDUMP_START=5"
                           " TESSARINE_FRAMEDUMP_COUNT=1",
                       120, exe);
  }
  void remember_images() {
    test_support::write_text(bin + "/rom.cfg", rom + "\n");
    test_support::write_text(bin + "/bios.cfg", bios + "\n");
  }
};

std::string argument_log(const std::vector<std::string>& args) {
  std::string log;
  for (size_t i = 0; i < args.size(); ++i) log += "  [" + std::to_string(i + 3) + "] " + args[i] + "\n";
  return log;
}

TEST(ProgramTest, LauncherPlayStartsTheChosenGame) {
  LauncherRun run;
  const ProgramRun r = run.start("image:" + run.rom + ";bios:" + run.bios + ";scale:2;play");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("[vui] stand-in: window \"Tessarine Demo \xE2\x80\x94 Launcher\""), std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find(argument_log({"--rom", run.rom, "--bios", run.bios, "--scale", "2", "--volume", "100",
                                     "--linear-filter", "0", "--sharp-filter", "1", "--screen", "raw"})),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("ppu_frames=5 "), std::string::npos) << r.out;
  const std::string config = test_support::read_text(run.bin + "/config.ini");
  EXPECT_EQ(config.rfind("[Launcher]\nscale = 2\nfullscreen = 0\n", 0), 0u) << config;
  EXPECT_EQ(test_support::read_text(run.bin + "/rom.cfg"), run.rom + "\n");
  EXPECT_EQ(test_support::read_text(run.bin + "/bios.cfg"), run.bios + "\n");
}

TEST(ProgramTest, LauncherQuitEndsTheStart) {
  LauncherRun run;
  run.remember_images();
  test_support::write_text(run.bin + "/config.ini", "[Launcher]\nscale = 4\n");
  const std::vector<std::string> before = test_support::list_tree(run.bin);
  const ProgramRun r = run.start("image:" + run.rom + ";scale:5;skip;quit");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("[vui] stand-in: result 1"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("[host] Launching"), std::string::npos) << r.out;
  EXPECT_EQ(test_support::read_text(run.bin + "/config.ini"), "[Launcher]\nscale = 4\n");
  EXPECT_EQ(test_support::read_text(run.bin + "/rom.cfg"), run.rom + "\n");
  EXPECT_EQ(test_support::read_text(run.bin + "/bios.cfg"), run.bios + "\n");
  EXPECT_EQ(test_support::list_tree(run.bin), before);
}

// No launcher window (this build's program, a window that cannot open): the game starts from the
// remembered images with the user's options alone, and config.ini stays as it was.
TEST(ProgramTest, WithoutALauncherWindowTheGameStartsAsTyped) {
  struct Case {
    const char* name;
    std::string program;
    std::string script;
    std::string env;
    bool window_called;
  };
  const Case cases[] = {
      {"window that cannot open", STANDIN_EXE, "nowindow;play", "SDL_VIDEODRIVER=dummy", true},
      {"the program's own window entry", TESSARINE_EXE, "", "SDL_VIDEODRIVER=dummy", false},
  };
  for (const Case& c : cases) {
    LauncherRun run(c.program);
    run.remember_images();
    test_support::write_text(run.bin + "/config.ini", "[Launcher]\nscale = 4\n");
    const ProgramRun r = run.start(c.script, c.env);
    ASSERT_EQ(r.exit_code, 0) << c.name << ": " << r.err;
    EXPECT_EQ(r.err.find("[vui] stand-in: window") != std::string::npos, c.window_called) << c.name << r.err;
    EXPECT_NE(r.out.find(argument_log({"--rom", run.rom, "--bios", run.bios})), std::string::npos)
        << c.name << ": " << r.out;
    EXPECT_EQ(r.out.find("--scale"), std::string::npos) << c.name << ": " << r.out;
    EXPECT_NE(r.out.find("ppu_frames=5 "), std::string::npos) << c.name << ": " << r.out;
    EXPECT_EQ(test_support::read_text(run.bin + "/config.ini"), "[Launcher]\nscale = 4\n") << c.name;
  }
}

// No display: no launcher window is tried, and nothing is appended; with no remembered images the image
// stage then asks for them (and no game window opens either).
TEST(ProgramTest, NoDisplayShowsNoLauncher) {
  LauncherRun run;
  test_support::write_text(run.bin + "/config.ini", "[Launcher]\nscale = 4\n");
  const ProgramRun r = run.start("image:" + run.rom + ";bios:" + run.bios + ";play",
                                 "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER");
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.err.find("[vui] stand-in"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("[demo] Retail GBA BIOS required"), std::string::npos) << r.err;
  EXPECT_EQ(test_support::read_text(run.bin + "/config.ini"), "[Launcher]\nscale = 4\n");
  EXPECT_FALSE(fs::exists(run.bin + "/rom.cfg"));
}

}  // namespace
