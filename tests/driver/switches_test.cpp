// The program's environment switches, run as a user runs them: the built executable linked into a fresh
// temporary folder (it writes its path files beside itself), with a time limit, checked by its output and
// the files it leaves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_folder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using test_support::read_text;

constexpr uint64_t kCyclesPerFrame = 280896;

struct ProgramRun {
  int exit_code = -1;
  std::string out, err;
};

size_t count_of(const std::string& text, const std::string& word) {
  size_t n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A fresh folder that holds the program (a hard link, or a copy across file systems).
class ProgramFolder : public test_support::TempFolder {
 public:
  ProgramFolder() : TempFolder("tessarine-switches") {
    std::error_code ec;
    fs::create_hard_link(TESSARINE_EXE, file("tessarine"), ec);
    if (ec) fs::copy_file(TESSARINE_EXE, file("tessarine"));
  }

  // Runs the program here on the demo cartridge with a fresh save `save`, then `args`. `env` holds
  // "NAME=value" settings; every other TESSARINE_ variable of the test's own environment is left out.
  ProgramRun run(const std::string& save, const std::vector<std::string>& args,
                 const std::vector<std::string>& env = {}) const {
    std::vector<std::string> argv = {"timeout", "120",        "./tessarine", "--rom",   PROFILE_ROM,
                                     "--bios",  PROFILE_BIOS, "--save",      file(save)};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string out_path = file(".stdout"), err_path = file(".stderr");
    const pid_t child = ::fork();
    if (child == 0) {
      std::vector<std::string> ours;
      for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "TESSARINE_", 10) == 0) ours.emplace_back(*e, std::strchr(*e, '=') - *e);
      }
      for (const std::string& name : ours) ::unsetenv(name.c_str());
      for (const std::string& setting : env) {
        const size_t eq = setting.find('=');
        ::setenv(setting.substr(0, eq).c_str(), setting.substr(eq + 1).c_str(), 1);
      }
      if (::chdir(path().c_str()) != 0) std::_Exit(125);
      const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) std::_Exit(125);
      std::vector<char*> words;
      for (std::string& a : argv) words.push_back(a.data());
      words.push_back(nullptr);
      ::execvp(words[0], words.data());
      std::_Exit(127);
    }
    ProgramRun r;
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status))
      r.exit_code = WEXITSTATUS(status);
    r.out = read_text(out_path);
    r.err = read_text(err_path);
    fs::remove(out_path);
    fs::remove(err_path);
    return r;
  }

  std::string bytes(const std::string& name) const { return read_text(file(name)); }
};

// The last frame as a BMP, the battery save and the guest clock at exit ("cycles=" of the exit line)
// after a headless run of `frames`.
struct FrameAndSave {
  std::string bmp, save, cycles;
};

std::string exit_cycles(const std::string& out) {
  const size_t at = out.find(" cycles=");
  if (at == std::string::npos) return {};
  const size_t start = at + 8;
  return out.substr(start, out.find(' ', start) - start);
}

FrameAndSave headless_frame_and_save(const ProgramFolder& folder, const std::string& tag, int frames,
                                     const std::vector<std::string>& env, ProgramRun* run = nullptr) {
  const std::string bmp = tag + ".bmp", save = tag + ".sav";
  const ProgramRun r =
      folder.run(save, {"--no-window", "--frames", std::to_string(frames), "--dump-bmp", bmp}, env);
  EXPECT_EQ(r.exit_code, 0) << tag << "\n" << r.err;
  EXPECT_NE(r.out.find("ppu_frames=" + std::to_string(frames) + " "), std::string::npos) << tag << "\n"
                                                                                         << r.out;
  if (run) *run = r;
  return {folder.bytes(bmp), folder.bytes(save), exit_cycles(r.out)};
}

void expect_same_frame_and_save(const FrameAndSave& reference, const FrameAndSave& other,
                                const std::string& tag) {
  EXPECT_EQ(reference.bmp.size(), 54u + 240 * 160 * 3) << tag;
  EXPECT_TRUE(other.bmp == reference.bmp) << tag << ": the frame differs from the translated run's";
  EXPECT_EQ(reference.save.size(), 32768u) << tag;
  EXPECT_TRUE(other.save == reference.save) << tag << ": the save differs from the translated run's";
  EXPECT_FALSE(reference.cycles.empty()) << tag;
  EXPECT_EQ(other.cycles, reference.cycles) << tag << ": the exit cycles differ from the translated run's";
}

// A run's frames, save and cycles never depend on which backend ran the code: every instruction on the
// interpreter gives what the translated routines give.
TEST(SwitchesTest, ForceInterpGivesTheTranslatedFramesAndSave) {
  ProgramFolder folder;
  for (const int frames : {60, 300}) {
    const std::string n = std::to_string(frames);
    const FrameAndSave translated = headless_frame_and_save(folder, "translated" + n, frames, {});
    ProgramRun run;
    const FrameAndSave interpreted =
        headless_frame_and_save(folder, "interpreted" + n, frames, {"TESSARINE_FORCE_INTERP=1"}, &run);
    EXPECT_NE(run.err.find("cpu_backend=interpreter (TESSARINE_FORCE_INTERP)\n"), std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("force_interp=ENABLED\n"), std::string::npos) << run.out;
    expect_same_frame_and_save(translated, interpreted, "FORCE-INTERP, " + n + " frames");
  }
}

// Likewise with run-time translation on: the demo's code in work RAM is healed into overlays at its first
// misses and runs natively from then on, with the interpreter's cycles (its returns to the cartridge and
// the BIOS charge the refill of the target region).
TEST(SwitchesTest, HealedRunGivesTheTranslatedFramesAndSave) {
  ProgramFolder folder;
  for (const int frames : {60, 300}) {
    const std::string n = std::to_string(frames);
    const FrameAndSave translated = headless_frame_and_save(folder, "translated" + n, frames, {});
    ProgramRun run;
    const FrameAndSave healed = headless_frame_and_save(
        folder, "healed" + n, frames,
        {"TESSARINE_SELFHEAL_RECOMPILE=1", "TESSARINE_RAM_OVERLAY_HEAL=1", "TESSARINE_HEAL_BACKEND=tcc",
         "TESSARINE_HEAL_CACHE=" + folder.file("cache" + n),
         "TESSARINE_COVERAGE_JSON=coverage" + n + ".json"},
        &run);
    EXPECT_NE(run.out.find("self_heal_recompile=ENABLED backend=tcc"), std::string::npos) << run.out;
    const std::string coverage = folder.bytes("coverage" + n + ".json");
    // Every miss was healed at once, and no instruction ran on the interpreter bridge.
    EXPECT_NE(coverage.find("\"interpreted_insns\":0,"), std::string::npos) << coverage;
    EXPECT_NE(coverage.find("\"failed\":0,"), std::string::npos) << coverage;
    EXPECT_NE(coverage.find("{\"pc\":\"0x03000000\",\"mode\":\"arm\",\"bridged\":1,\"healed\":true,"),
              std::string::npos)
        << coverage;
    expect_same_frame_and_save(translated, healed, "healed, " + n + " frames");
  }
}

// At the first miss in a work RAM the whole RAM goes to the file its switch names, once per run; a RAM
// without a miss writes nothing, and a file that cannot be written is skipped without a word.
TEST(SwitchesTest, MissDumpsCaptureTheRamAtItsFirstMiss) {
  ProgramFolder folder;
  const ProgramRun r =
      folder.run("s.sav", {"--no-window", "--frames", "60"},
                 {"TESSARINE_MISS_IWRAM_DUMP=iwram_miss.bin", "TESSARINE_MISS_EWRAM_DUMP=ewram_miss.bin"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(count_of(r.err, "runtime_arm: captured live"), 1u) << r.err;
  EXPECT_NE(
      r.err.find(
          "runtime_arm: captured live IWRAM at RAM dispatch miss pc=0x03000000 path=\"iwram_miss.bin\"\n"),
      std::string::npos)
      << r.err;
  const std::string iwram = folder.bytes("iwram_miss.bin");
  ASSERT_EQ(iwram.size(), 32768u);
  // The code the demo copied from its cartridge to the missed address.
  const std::string rom = read_text(PROFILE_ROM);
  EXPECT_NE(iwram.substr(0, 64), std::string(64, '\0'));
  EXPECT_NE(rom.find(iwram.substr(0, 64)), std::string::npos);
  EXPECT_FALSE(fs::exists(folder.file("ewram_miss.bin"))) << "the demo has no code in EWRAM";

  // The path lies below a regular file: no dump, no message, and the run goes on.
  const ProgramRun blocked =
      folder.run("t.sav", {"--no-window", "--frames", "60"}, {"TESSARINE_MISS_IWRAM_DUMP=s.sav/iwram.bin"});
  ASSERT_EQ(blocked.exit_code, 0) << blocked.err;
  EXPECT_EQ(blocked.err.find("captured live"), std::string::npos) << blocked.err;
}

// The lines of the log "<kind>.csv" that the run saved: its header first, and as many records as the run's
// "<kind>_log_saved" line counts.
std::vector<std::string> saved_log(const ProgramFolder& folder, const ProgramRun& r, const std::string& kind,
                                   const std::string& header) {
  const std::vector<std::string> lines = lines_of(folder.bytes(kind + ".csv"));
  if (lines.empty()) {
    ADD_FAILURE() << kind << ".csv is empty";
    return lines;
  }
  EXPECT_EQ(lines[0], header);
  const std::string saved = kind + "_log_saved path=\"" + kind + ".csv\" records=" +
                            std::to_string(lines.size() - 1) + "\n";
  EXPECT_NE(r.out.find(saved), std::string::npos) << r.out;
  return lines;
}

// The interrupt and software-interrupt rings go to their CSV files at exit: every VBlank interrupt of the
// run, a frame apart, and every VBlankIntrWait call.
TEST(SwitchesTest, InterruptLogsAreWrittenAtExit) {
  ProgramFolder folder;
  const ProgramRun r = folder.run("s.sav", {"--no-window", "--frames", "60"},
                                  {"TESSARINE_IRQ_LOG=irq.csv", "TESSARINE_SWI_LOG=swi.csv"});
  ASSERT_EQ(r.exit_code, 0) << r.err;

  const std::vector<std::string> irq = saved_log(folder, r, "irq", "seq,cycles,src,ret,cpsr,from_halt");
  ASSERT_GE(irq.size(), 2u);
  EXPECT_GE(irq.size() - 1, 55u) << "about one VBlank interrupt a frame";
  uint64_t previous = 0;
  for (size_t i = 1; i < irq.size(); ++i) {
    unsigned seq = 0, source = 0, ret = 0, cpsr = 0, from_halt = 0;
    unsigned long long cycles = 0;
    ASSERT_EQ(std::sscanf(irq[i].c_str(), "%u,%llu,0x%x,0x%x,0x%x,%u", &seq, &cycles, &source, &ret, &cpsr,
                          &from_halt),
              6)
        << irq[i];
    EXPECT_EQ(seq, i - 1);
    EXPECT_EQ(source, 1u) << "VBlank only: " << irq[i];
    EXPECT_LE(from_halt, 1u);
    if (i > 1) {
      EXPECT_NEAR(static_cast<double>(cycles - previous), kCyclesPerFrame, 64) << irq[i];
    }
    previous = cycles;
  }

  const std::vector<std::string> swi = saved_log(folder, r, "swi", "seq,cycles,imm,ret,r0,r1,r2,lr,iwflags");
  ASSERT_GE(swi.size(), 2u);
  EXPECT_GE(swi.size() - 1, 55u);
  for (size_t i = 1; i < swi.size(); ++i) {
    unsigned seq = 0, imm = 0;
    unsigned long long cycles = 0;
    ASSERT_EQ(std::sscanf(swi[i].c_str(), "%u,%llu,%u,", &seq, &cycles, &imm), 3) << swi[i];
    EXPECT_EQ(seq, i - 1);
    EXPECT_EQ(imm, 5u) << "VBlankIntrWait: " << swi[i];
  }

  // Without the switches no file is written.
  const ProgramRun plain = folder.run("t.sav", {"--no-window", "--frames", "10"});
  EXPECT_EQ(plain.out.find("_log_saved"), std::string::npos) << plain.out;
}

std::vector<std::string> window_env(std::vector<std::string> more) {
  more.push_back("SDL_VIDEODRIVER=offscreen");
  // Under the sanitizer build: the drivers SDL loads and unloads leave allocations whose stacks name no
  // module to suppress; memory errors are still reported.
  more.push_back("ASAN_OPTIONS=detect_leaks=0");
  if (std::none_of(more.begin(), more.end(),
                   [](const std::string& s) { return s.rfind("SDL_AUDIODRIVER=", 0) == 0; })) {
    more.push_back("SDL_AUDIODRIVER=dummy");
  }
  return more;
}

// The sampling profiler's live reports come at the interval the switch gives, in a paced window run of
// 2.5 seconds; without it (or with 0) only the exit report is printed.
TEST(SwitchesTest, SamplerLiveReportsFollowTheirInterval) {
  ProgramFolder folder;
  struct Case {
    const char* live;  // null: unset
    bool reports;
  };
  const Case cases[] = {{"1", true}, {nullptr, false}, {"0", false}};
  for (const Case& c : cases) {
    std::vector<std::string> env = {"TESSARINE_SAMPLE=1"};
    if (c.live) env.push_back(std::string("TESSARINE_SAMPLE_LIVE_SECONDS=") + c.live);
    const std::string tag = c.live ? c.live : "unset";
    const auto started = std::chrono::steady_clock::now();
    const ProgramRun r = folder.run("s_" + tag + ".sav", {"--frames", "150"}, window_env(env));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_EQ(r.exit_code, 0) << tag << "\n" << r.err;
    EXPECT_NE(r.out.find("ppu_frames=150 frames_presented=150"), std::string::npos) << r.out;
    std::vector<unsigned long long> samples;
    std::vector<std::string> reasons;
    for (const std::string& line : lines_of(r.err)) {
      char reason[16] = {};
      unsigned long long n = 0;
      if (std::sscanf(line.c_str(), "[sample] %15s samples=%llu", reason, &n) == 2) {
        reasons.push_back(reason);
        samples.push_back(n);
      }
    }
    ASSERT_FALSE(reasons.empty()) << tag << "\n" << r.err;
    EXPECT_EQ(reasons.back(), "exit") << tag;
    const size_t live = std::count(reasons.begin(), reasons.end(), "live");
    EXPECT_EQ(live + 1, reasons.size()) << tag;
    if (c.reports) {
      EXPECT_GE(live, 2u) << tag << ": deadlines at 1 and 2 seconds\n" << r.err;
      // One a second at most: a slow (sanitised, loaded) run lasts longer than the 2.5 s of 150 frames.
      EXPECT_LE(live, static_cast<size_t>(seconds) + 1) << tag << " in " << seconds << " s\n" << r.err;
      EXPECT_TRUE(std::is_sorted(samples.begin(), samples.end())) << tag;
    } else {
      EXPECT_EQ(live, 0u) << tag << "\n" << r.err;
    }
  }
}

// Synchronised presentation is asked for only when TESSARINE_VSYNC is on and TESSARINE_NO_VSYNC is not.
TEST(SwitchesTest, VsyncIsAskedForOnlyWhenOnAndNotVetoed) {
  ProgramFolder folder;
  struct Case {
    const char* vsync;     // null: unset
    const char* no_vsync;  // null: unset
    bool asked;
  };
  const Case cases[] = {
      {nullptr, nullptr, false}, {"1", nullptr, true}, {"yes", "0", true}, {"1", "1", false},
      {"0", nullptr, false},     {"", nullptr, false}, {"1", "", true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> env;
    if (c.vsync) env.push_back(std::string("TESSARINE_VSYNC=") + c.vsync);
    if (c.no_vsync) env.push_back(std::string("TESSARINE_NO_VSYNC=") + c.no_vsync);
    const std::string tag =
        std::string(c.vsync ? c.vsync : "unset") + "/" + (c.no_vsync ? c.no_vsync : "unset");
    const ProgramRun r = folder.run("s.sav", {"--frames", "5"}, window_env(env));
    ASSERT_EQ(r.exit_code, 0) << tag << "\n" << r.err;
    const size_t at = r.err.find("host_window: renderer=");
    ASSERT_NE(at, std::string::npos) << tag << "\n" << r.err;
    const std::string line = r.err.substr(at, r.err.find('\n', at) - at);
    // A driver without synchronised presentation says so and falls back.
    const bool fell_back = r.err.find("host_window: synchronized renderer unavailable") != std::string::npos;
    EXPECT_EQ(line.find(" vsync=yes ") != std::string::npos || fell_back, c.asked) << tag << ": " << line;
    if (!c.asked) {
      EXPECT_NE(line.find(" vsync=no "), std::string::npos) << tag << ": " << line;
    }
  }
}

// TESSARINE_AUDIO_DEVICE names the output device. SDL's disk driver takes the device name as the file it
// writes the samples to, so the samples show where they went.
TEST(SwitchesTest, AudioDeviceNamesTheOutputDevice) {
  ProgramFolder folder;
  struct Case {
    const char* device;  // null: unset
    bool direct;
    const char* written;
    const char* log;  // the direct-queue line's device, when direct
  };
  const Case cases[] = {
      {"mine.raw", false, "mine.raw", nullptr},
      {"", false, "default.raw", nullptr},
      {nullptr, false, "default.raw", nullptr},
      {"direct.raw", true, "direct.raw", "device=direct.raw "},
      {nullptr, true, "default.raw", "device=(default) "},
  };
  for (const Case& c : cases) {
    std::vector<std::string> env = {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=default.raw"};
    if (c.device) env.push_back(std::string("TESSARINE_AUDIO_DEVICE=") + c.device);
    if (c.direct) env.push_back("TESSARINE_AUDIO_DIRECT=1");
    const std::string tag = std::string(c.device ? c.device : "unset") + (c.direct ? " direct" : " callback");
    for (const char* name : {"mine.raw", "default.raw", "direct.raw"}) fs::remove(folder.file(name));
    const ProgramRun r = folder.run("s.sav", {"--frames", "60"}, window_env(env));
    ASSERT_EQ(r.exit_code, 0) << tag << "\n" << r.err;
    for (const char* name : {"mine.raw", "default.raw", "direct.raw"}) {
      const bool expected = std::strcmp(name, c.written) == 0;
      EXPECT_EQ(fs::exists(folder.file(name)), expected) << tag << ": " << name;
      if (expected) {
        EXPECT_GT(fs::file_size(folder.file(name)), 0u) << tag;
      }
    }
    if (c.log) {
      EXPECT_NE(r.err.find("host_window: audio=direct-queue driver=disk " + std::string(c.log)),
                std::string::npos)
          << tag << "\n"
          << r.err;
    }
  }
}

}  // namespace
