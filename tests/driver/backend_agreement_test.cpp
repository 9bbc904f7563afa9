// The built program on the demo cartridge, headless, on each CPU backend: the frames it dumps, its final
// picture, its battery save and the point where the run ends are byte for byte the same whether translated
// routines, the interpreter (FORCE-INTERP) or routines translated at run time ran the guest code.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "driver_test_support.h"

namespace {

using test_support::read_file;
using test_support::TempFolder;

struct Backend {
  const char* name;
  const char* env;
};

const Backend kBackends[] = {
    {"translated routines", ""},
    {"FORCE-INTERP", "TESSARINE_FORCE_INTERP=1"},
    {"run-time translation", "TESSARINE_SELFHEAL_RECOMPILE=1"},
};

struct Outcome {
  std::vector<std::string> files;              // the folder's entries
  std::vector<std::vector<uint8_t>> contents;  // the bytes of each
  std::string end;                             // "cycles=... ppu_vcount=... ppu_frames=..." of the exit line
};

// `frames` headless frames with the last three of them dumped, the final picture and the save.
Outcome run_demo(const Backend& backend, uint64_t frames) {
  TempFolder folder;
  std::filesystem::create_directory(folder.file("dumps"));
  const std::string command =
      "cd '" + folder.path().string() + "' && " + backend.env + " TESSARINE_HEAL_CACHE='" +
      folder.file("cache") +
      "' TESSARINE_FRAMEDUMP_DIR=dumps TESSARINE_FRAMEDUMP_START=" + std::to_string(frames - 2) +
      " TESSARINE_FRAMEDUMP_COUNT=3 timeout 300 '" + TESSARINE_EXE + "' --rom '" + PROFILE_ROM +
      "' --bios '" + PROFILE_BIOS + "' --no-window --frames " + std::to_string(frames) +
      " --dump-png last.png --dump-bmp last.bmp --save demo.sav > out.txt 2> err.txt";
  const int status = std::system(command.c_str());
  Outcome o;
  const std::vector<uint8_t> out = read_file(folder.file("out.txt"));
  const std::string text(out.begin(), out.end());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << backend.name << ": " << text;
  const size_t at = text.find(" cycles=");
  const size_t stop = text.find(" frames_presented=");
  if (at != std::string::npos && stop != std::string::npos && stop > at)
    o.end = text.substr(at + 1, stop - at - 1);
  for (const char* name : {"last.png", "last.bmp", "demo.sav", "dumps/f_%.png"}) {
    std::string n = name;
    if (const size_t p = n.find('%'); p != std::string::npos) {
      for (uint64_t f = frames - 2; f <= frames; ++f) {
        char six[16];
        std::snprintf(six, sizeof six, "%06llu", static_cast<unsigned long long>(f));
        std::string dump = n;
        dump.replace(p, 1, six);
        o.files.push_back(dump);
      }
    } else {
      o.files.push_back(n);
    }
  }
  for (const std::string& f : o.files) o.contents.push_back(read_file(folder.file(f)));
  return o;
}

TEST(BackendAgreement, DumpsSaveAndEndOfTheDemoDoNotDependOnTheBackend) {
  for (const uint64_t frames : {60u, 300u}) {
    SCOPED_TRACE(testing::Message() << frames << " frames");
    const Outcome reference = run_demo(kBackends[0], frames);
    ASSERT_FALSE(reference.end.empty());
    EXPECT_NE(reference.end.find("ppu_frames=" + std::to_string(frames)), std::string::npos) << reference.end;
    for (size_t i = 0; i < reference.files.size(); ++i) {
      EXPECT_FALSE(reference.contents[i].empty()) << reference.files[i];
    }
    for (const Backend& b : kBackends) {
      if (&b == &kBackends[0]) continue;
      const Outcome o = run_demo(b, frames);
      EXPECT_EQ(o.end, reference.end) << b.name << ": the run ended elsewhere";
      for (size_t i = 0; i < o.files.size(); ++i) {
        EXPECT_TRUE(o.contents[i] == reference.contents[i]) << b.name << ": " << o.files[i] << " differs";
      }
    }
  }
}

}  // namespace
