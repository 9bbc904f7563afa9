// The ahead-of-time translator: its image checks, configuration reader, seeds and outputs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "elf_symbols.h"
#include "entry_config.h"
#include "guest_image.h"
#include "routine_writer.h"
#include "seeds.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using test_support::TempFolder;

const std::string kGuest = GUEST_IMAGE_DIR;

struct ToolRun {
  int status = -1;
  std::string output;  // stdout and stderr
};

// `environment`: assignments the shell puts before the command ("NAME=value ...").
ToolRun run_tool(const std::string& args, const std::string& environment = "") {
  ToolRun run;
  const std::string command = environment + " " + std::string(TESSARINE_AOT_EXE) + " " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) run.output.append(buffer, n);
  run.status = pclose(pipe);
  return run;
}

std::string read_file(const fs::path& path) {
  return test_support::read_text(path.string());
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

TEST(TranslatorImages, MissingOrWrongSizedImagesAreRejectedWithTheirFault) {
  const TempFolder folder("tessarine-aot-test");
  const fs::path& dir = folder.path();
  write_file(dir / "short.gba", std::string(0x40, '\0'));
  write_file(dir / "short_bios.bin", std::string(0x1000, '\0'));
  struct Case {
    std::string args;
    std::string message;
  };
  const Case cases[] = {
      {"--rom " + (dir / "absent.gba").string(),
       "cartridge image " + (dir / "absent.gba").string() + " cannot be opened"},
      {"--rom " + (dir / "short.gba").string(), "has 64 bytes, shorter than the 192-byte header"},
      {"--bios " + (dir / "short_bios.bin").string(), "has 4096 bytes; a BIOS image has exactly 16384"},
      {"--bios " + (dir / "absent.bin").string(),
       "BIOS image " + (dir / "absent.bin").string() + " cannot be opened"},
  };
  for (const Case& c : cases) {
    const ToolRun run = run_tool("--out " + (dir / "out").string() + " " + c.args);
    EXPECT_NE(run.status, 0) << c.args;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
  }
}

TEST(TranslatorConfig, AcceptsTheMissProposalFormAndRejectsUnsafeNames) {
  aot::EntryConfig cfg;
  std::string error;
  const std::string proposal =
      "# head comment\n[game]\ntitle = \"x\"\n\n"
      "[[extra_func]]\naddr = 0x08000100\nmode = \"thumb\"\nnote = \"proposed from self-heal miss-log; "
      "bridged x3\"\n\n"
      "[[jump_table]]\naddr = 0x08000200\nstride = 4\ncount = 3\nformat = \"abs32\"\nentries_mode = "
      "\"auto\"\n\n"
      "[[ram_code]]\nsource = 0x08000300\nlength = 16\nmode = \"arm\"\nname = \"copied_loop\"\nruntime_imms "
      "= [4, 8]\n";
  ASSERT_TRUE(aot::parse_entry_config(proposal, cfg, error)) << error;
  ASSERT_EQ(cfg.extra_funcs.size(), 1u);
  EXPECT_EQ(cfg.extra_funcs[0].addr, 0x08000100u);
  EXPECT_EQ(cfg.extra_funcs[0].thumb, 1);
  ASSERT_EQ(cfg.jump_tables.size(), 1u);
  EXPECT_EQ(cfg.jump_tables[0].count, 3u);
  ASSERT_EQ(cfg.ram_code.size(), 1u);
  EXPECT_EQ(cfg.ram_code[0].runtime_imms, (std::vector<uint32_t>{4, 8}));

  struct Bad {
    std::string text;
    std::string fault;
  };
  const Bad bad[] = {
      {"[[extra_func]]\naddr = 0x08000100\nmode = \"thumb\"\nname = \"f(); system\"\n", "C identifier"},
      {"[[extra_func]]\naddr = 0x08000100\nmode = \"thumb\"\nname = \"9lives\"\n", "C identifier"},
      {"[[extra_func]]\naddr = 0x08000100\n", "needs addr and mode"},
      {"[[extra_func]]\naddr = 0x08000100\nmode = \"both\"\n", "mode must be"},
      {"[[jump_table]]\naddr = 0x08000200\ncount = 3\nstride = 2\n", "stride"},
      {"[[extra_func]]\naddr = 0x08000100\nmode = \"arm\"\nadress = 1\n", "unknown key"},
      {"[[ram_code]]\nsource = 0x08000300\nlength = 100\nmode = \"arm\"\n", "length"},
  };
  for (const Bad& b : bad) {
    EXPECT_FALSE(aot::parse_entry_config(b.text, cfg, error)) << b.text;
    EXPECT_NE(error.find(b.fault), std::string::npos) << error;
  }
}

TEST(TranslatorSeeds, AddressesOutsideTheImageAreRefusedWithAMessage) {
  aot::GuestImage cart;
  std::string error;
  ASSERT_TRUE(aot::load_guest_image(aot::ImageKind::kCartridge, kGuest + "/smoke.gba", cart, error)) << error;
  aot::EntryConfig cfg;
  cfg.extra_funcs = {
      {0x03000000, 0, "", 1}, {0x00000100, 0, "", 2}, {0x08000002, 0, "", 3}, {0x080000C0, 0, "", 4}};
  const aot::SeedSet seeds = aot::collect_seeds(cart, cfg, {});
  ASSERT_EQ(seeds.refused.size(), 3u);
  EXPECT_NE(seeds.refused[0].find("lies in RAM"), std::string::npos) << seeds.refused[0];
  EXPECT_NE(seeds.refused[1].find("lies in the BIOS"), std::string::npos) << seeds.refused[1];
  EXPECT_NE(seeds.refused[2].find("not aligned"), std::string::npos) << seeds.refused[2];
  bool accepted = false;
  for (const aot::Seed& s : seeds.seeds)
    accepted |= s.address == 0x080000C0 && s.origin == aot::SeedOrigin::kConfig;
  EXPECT_TRUE(accepted);
  // The header is data, and its branch and target are seeds.
  ASSERT_FALSE(seeds.data.empty());
  EXPECT_EQ(seeds.data[0].start, 0x08000004u);
  EXPECT_EQ(seeds.data[0].end, 0x080000C0u);
}

TEST(TranslatorElf, ReadsTheFunctionSymbolsOfOurImages) {
  std::vector<aot::ElfFunction> functions;
  std::string error;
  ASSERT_TRUE(aot::read_elf_functions(kGuest + "/bench_compute.elf", functions, error)) << error;
  bool main_found = false;
  for (const aot::ElfFunction& f : functions) {
    if (f.name != "main") continue;
    main_found = true;
    EXPECT_EQ(f.thumb, 1);  // compiled as Thumb
    EXPECT_EQ(f.address & 1u, 0u);
    EXPECT_GE(f.address, 0x08000000u);
  }
  EXPECT_TRUE(main_found);
  EXPECT_FALSE(aot::read_elf_functions(kGuest + "/bench_compute.gba", functions, error));
  EXPECT_NE(error.find("not an ELF file"), std::string::npos) << error;
}

TEST(TranslatorOutput, IdenticalInputsGiveByteIdenticalOutput) {
  const TempFolder folder("tessarine-aot-test");
  const fs::path a = folder.path() / "det_a", b = folder.path() / "det_b";
  const std::string images = "--rom " + kGuest + "/thumb_branch.gba --rom-elf " + kGuest +
                             "/thumb_branch.elf --bios " + kGuest + "/test_bios.bin --units 3";
  ASSERT_EQ(run_tool("--out " + a.string() + " " + images).status, 0);
  ASSERT_EQ(run_tool("--out " + b.string() + " " + images).status, 0);
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(a)) {
    ++files;
    EXPECT_EQ(read_file(entry.path()), read_file(b / entry.path().filename())) << entry.path().filename();
  }
  EXPECT_EQ(files, 3u + 4u);  // three units, header, tables, RAM code, report
}

// Notes are free text from outside: they never reach the C. Configured names do, as identifiers only.
TEST(TranslatorOutput, ConfiguredTextEntersTheCOnlyAsCheckedNames) {
  const TempFolder folder("tessarine-aot-test");
  const fs::path& dir = folder.path();
  write_file(dir / "game.toml",
             "[[extra_func]]\naddr = 0x080000C0\nmode = \"arm\"\nname = \"start_code\"\n"
             "note = \"*/ #error INJECTED\"\n");
  const ToolRun run = run_tool("--out " + (dir / "out").string() + " --rom " + kGuest +
                               "/smoke.gba --rom-config " + (dir / "game.toml").string());
  ASSERT_EQ(run.status, 0) << run.output;
  std::string all;
  for (const auto& entry : fs::directory_iterator(dir / "out")) all += read_file(entry.path());
  EXPECT_EQ(all.find("INJECTED"), std::string::npos);
  EXPECT_NE(all.find("void start_code(void)"), std::string::npos);

  write_file(dir / "bad.toml",
             "[[extra_func]]\naddr = 0x080000C0\nmode = \"arm\"\nname = \"runtime_dispatch\"\n");
  const ToolRun bad = run_tool("--out " + (dir / "out2").string() + " --rom " + kGuest +
                               "/smoke.gba --rom-config " + (dir / "bad.toml").string());
  EXPECT_NE(bad.status, 0);
  EXPECT_NE(bad.output.find("not an acceptable C identifier"), std::string::npos) << bad.output;
}

// A seed at an instruction without translation gets no routine and no row; dispatch there takes the miss
// path, which reports it.
TEST(TranslatorOutput, RoutineWithoutATranslatableFirstInstructionGetsNoRow) {
  std::vector<aot::ElfFunction> symbols;
  std::string error;
  ASSERT_TRUE(aot::read_elf_functions(kGuest + "/undefined_insn.elf", symbols, error)) << error;
  const TempFolder folder("tessarine-aot-test");
  const fs::path& dir = folder.path();
  // undefined_at is a plain label: find it in the image as the undefined word right after main's MOV.
  aot::GuestImage cart;
  ASSERT_TRUE(aot::load_guest_image(aot::ImageKind::kCartridge, kGuest + "/undefined_insn.gba", cart, error));
  uint32_t undefined_at = 0;
  for (uint32_t a = 0x080000C0; cart.contains(a, 4); a += 4) {
    if (cart.read32(a) == 0xE7F000F0u) undefined_at = a;
  }
  ASSERT_NE(undefined_at, 0u);
  char toml[128];
  std::snprintf(toml, sizeof toml, "[[extra_func]]\naddr = 0x%08X\nmode = \"arm\"\n", undefined_at);
  write_file(dir / "game.toml", toml);
  const ToolRun run = run_tool("--out " + (dir / "out").string() + " --rom " + kGuest +
                               "/undefined_insn.gba --rom-config " + (dir / "game.toml").string());
  ASSERT_EQ(run.status, 0) << run.output;
  char row[32];
  std::snprintf(row, sizeof row, "{0x%08Xu,", undefined_at);
  EXPECT_EQ(read_file(dir / "out" / "dispatch_tables.c").find(row), std::string::npos);
}

// A Thumb entry configured inside ARM code: the cartridge keeps one routine per byte and says which lost.
TEST(TranslatorOutput, ArmThumbConflictIsResolvedAndReported) {
  const TempFolder folder("tessarine-aot-test");
  const fs::path& dir = folder.path();
  write_file(dir / "game.toml", "[[extra_func]]\naddr = 0x080000C4\nmode = \"thumb\"\n");
  const ToolRun run = run_tool("--out " + (dir / "out").string() + " --rom " + kGuest +
                               "/smoke.gba --rom-config " + (dir / "game.toml").string());
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("ARM/Thumb conflict"), std::string::npos) << run.output;
  EXPECT_NE(read_file(dir / "out" / "report.txt").find("conflict ARM/Thumb"), std::string::npos);
}

// The first routine of a loop holds copies of the others; the others, and a routine that only leads into the
// loop, hold none, and a routine past the instruction budget is left out.
TEST(TranslatorOutput, TheFirstRoutineOfALoopHoldsCopiesOfTheOthers) {
  std::vector<uint16_t> code = {
      0x2000,  // 0x000 head: movs r0,#0 (falls into the loop)
      0x3001,  // 0x002 loop: adds r0,#1
      0x2809,  // 0x004       cmp r0,#9 (falls into the tail)
      0xD1FC,  // 0x006 tail: bne loop
      0x4770,  // 0x008       bx lr
      0x2801,  // 0x00A loop2: cmp r0,#1 (falls into the long routine)
  };
  for (int i = 0; i < 80; ++i) code.push_back(0x2100);  // 0x00C long: movs r1,#0 ...
  code.push_back(0xE7FF - 80 - 3 + 1);                      // b loop2
  aot::GuestImage image;
  image.base = 0x08000000;
  for (uint16_t h : code) {
    image.bytes.push_back(static_cast<uint8_t>(h));
    image.bytes.push_back(static_cast<uint8_t>(h >> 8));
  }
  const uint32_t long_end = 0x0800000C + 2 * 81;
  const std::vector<aot::Routine> routines = {{0x08000000, 0x08000002, 1, ""}, {0x08000002, 0x08000006, 1, ""},
                                              {0x08000006, 0x0800000A, 1, ""}, {0x0800000A, 0x0800000C, 1, ""},
                                              {0x0800000C, long_end, 1, ""}};
  aot::EmittedImage out;
  std::string error;
  ASSERT_TRUE(aot::emit_routines(image, routines, "", out, error)) << error;
  ASSERT_EQ(out.routines.size(), routines.size());
  const auto text_of = [&](uint32_t entry) {
    for (const aot::EmittedRoutine& e : out.routines) {
      if (e.routine.entry == entry) return e.text;
    }
    return std::string();
  };
  EXPECT_EQ(text_of(0x08000000).find("E_0800"), std::string::npos);
  EXPECT_NE(text_of(0x08000002).find("goto E_08000006;"), std::string::npos);
  EXPECT_NE(text_of(0x08000002).find("goto E_08000002;"), std::string::npos);
  EXPECT_EQ(text_of(0x08000006).find("E_0800"), std::string::npos);
  EXPECT_NE(text_of(0x08000006).find("TESSARINE_TAIL_CALL(tfunc_08000002);"), std::string::npos);
  for (uint32_t entry : {0x0800000Au, 0x0800000Cu}) {
    EXPECT_EQ(text_of(entry).find("E_0800"), std::string::npos) << std::hex << entry;
  }
  EXPECT_NE(text_of(0x0800000A).find("TESSARINE_TAIL_CALL(tfunc_0800000C);"), std::string::npos);
  // The copies' rows and gaps stay with the routines that own them.
  for (const aot::EmittedRoutine& e : out.routines) {
    EXPECT_EQ(e.addresses.size(), (e.routine.end - e.routine.entry) / 2) << e.symbol;
  }
}

// A loop nest of more than the plain copy budget is held whole by its head while it stays small; a loop
// without an inner one, or one entered at another routine, keeps the plain budget; and a routine that ends
// in a jump does not count as falling into the next one, so no loop is made up through it.
TEST(TranslatorOutput, LoopCopiesHoldSmallNestsWholeAndFollowOnlyRealFallThroughs) {
  struct Case {
    const char* what;
    std::vector<uint16_t> code;
    std::vector<aot::Routine> routines;
    uint32_t holder;
    std::vector<uint32_t> held, not_held;
  };
  // 0x000 head: adds r0,#1 (falls into the body); body: [adds r1,#1; cmp r1,#3; bne body], then `movs`
  // movs r2,#0 (falls into the test); test: cmp r0,#9; bne head; bx lr; then, with `entry`, b test.
  const auto nest = [](bool inner, int movs, bool entry) {
    std::vector<uint16_t> code = {0x3001};
    if (inner) code.insert(code.end(), {0x3101, 0x2903, 0xD1FC});
    code.insert(code.end(), movs, 0x2200);
    const uint32_t test = 2 * static_cast<uint32_t>(code.size());
    code.push_back(0x2809);
    code.push_back(static_cast<uint16_t>(0xD100 | ((0x100 - (code.size() + 2)) & 0xFF)));
    code.push_back(0x4770);
    if (entry) code.push_back(static_cast<uint16_t>(0xE000 | ((0x800 - (code.size() + 2 - test / 2)) & 0x7FF)));
    return code;
  };
  const auto routines = [](bool inner, int movs, bool entry) {
    const uint32_t test = 0x08000002 + 2 * (movs + (inner ? 3 : 0));
    std::vector<aot::Routine> r = {
        {0x08000000, 0x08000002, 1, ""}, {0x08000002, test, 1, ""}, {test, test + 6, 1, ""}};
    if (entry) r.push_back({test + 6, test + 8, 1, ""});
    return r;
  };
  const uint32_t test21 = 0x08000002 + 2 * 21, test65 = 0x08000002 + 2 * 65, test20 = 0x08000002 + 2 * 20;
  const std::vector<Case> cases = {
      {"nest of 24 copied instructions", nest(true, 18, false), routines(true, 18, false), 0x08000000,
       {0x08000002, test21}, {}},
      {"loop of 23 copied instructions without an inner one", nest(false, 20, false), routines(false, 20, false),
       0x08000000, {}, {0x08000002, test20}},
      {"nest entered at its test from outside", nest(true, 18, true), routines(true, 18, true), 0x08000000, {},
       {0x08000002, test21}},
      {"nest past the budget", nest(true, 62, false), routines(true, 62, false), 0x08000000, {},
       {0x08000002, test65}},
      {"return before a branch back",
       {
           0x3001,  // 0x000 adds r0,#1
           0x4770,  // 0x002 bx lr
           0xE7FC,  // 0x004 b 0x000
       },
       {{0x08000000, 0x08000004, 1, ""}, {0x08000004, 0x08000006, 1, ""}},
       0x08000000,
       {},
       {0x08000004}},
      {"jump before a branch back",
       {
           0x3001,  // 0x000 adds r0,#1
           0xE001,  // 0x002 b 0x008
           0xE7FC,  // 0x004 b 0x000
           0x46C0,  // 0x006 nop
           0x4770,  // 0x008 bx lr
       },
       {{0x08000000, 0x08000004, 1, ""}, {0x08000004, 0x08000008, 1, ""}, {0x08000008, 0x0800000A, 1, ""}},
       0x08000000,
       {},
       {0x08000004}},
  };
  for (const Case& c : cases) {
    aot::GuestImage image;
    image.base = 0x08000000;
    for (uint16_t h : c.code) {
      image.bytes.push_back(static_cast<uint8_t>(h));
      image.bytes.push_back(static_cast<uint8_t>(h >> 8));
    }
    aot::EmittedImage out;
    std::string error;
    ASSERT_TRUE(aot::emit_routines(image, c.routines, "", out, error)) << c.what << ": " << error;
    std::string text;
    for (const aot::EmittedRoutine& e : out.routines) {
      if (e.routine.entry == c.holder) text = e.text;
    }
    ASSERT_FALSE(text.empty()) << c.what;
    char label[32];
    for (uint32_t entry : c.held) {
      std::snprintf(label, sizeof label, "\nE_%08X:", entry);
      EXPECT_NE(text.find(label), std::string::npos) << c.what << ": " << label;
    }
    for (uint32_t entry : c.not_held) {
      std::snprintf(label, sizeof label, "\nE_%08X:", entry);
      EXPECT_EQ(text.find(label), std::string::npos) << c.what << ": " << label;
    }
  }
}

// Units are sized by volume: a small image stays in few units, a large one fills as many as its C needs with
// none past the budget, and one that needs more than the build lists is spread over all of them, flagged.
TEST(TranslatorUnits, RoutinesFillUnitsOfBoundedSize) {
  constexpr size_t kKb = 1024;
  struct Case {
    const char* what;
    size_t routines, routine_kb;
    unsigned files;
    size_t budget_kb;
    size_t filled_min, filled_max;
    bool over_budget;
  };
  const Case cases[] = {
      {"small image", 10, 1, 8, 4096, 1, 1, false},
      {"middling image spreads for parallel compiles", 12, 256, 8, 4096, 6, 8, false},
      {"large image fills units up to the budget", 100, 100, 32, 1000, 10, 12, false},
      {"too few files", 100, 100, 5, 1000, 5, 5, true},
      {"one routine past the budget", 1, 2000, 4, 1000, 1, 1, false},
      {"no budget spreads over every file", 16, 100, 4, 0, 4, 4, false},
      {"no routines", 0, 1, 3, 4096, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    aot::EmittedImage rom, bios;
    for (size_t i = 0; i < c.routines; ++i) {
      aot::EmittedRoutine r;
      char head[64];
      std::snprintf(head, sizeof head, "void r%zu(void) {\n", i);
      r.text = head + std::string(c.routine_kb * kKb - std::strlen(head) - 2, ' ') + "}\n";
      (i % 4 == 0 ? bios : rom).routines.push_back(std::move(r));
    }
    // The writer takes the BIOS routines first.
    std::string in_order;
    for (const aot::EmittedImage* image : {&bios, &rom}) {
      for (const aot::EmittedRoutine& r : image->routines) in_order += r.text;
    }
    const aot::UnitLayout layout = aot::write_routine_units(rom, bios, c.files, c.budget_kb * kKb, "/* test");
    ASSERT_EQ(layout.texts.size(), c.files);
    EXPECT_GE(layout.filled, c.filled_min);
    EXPECT_LE(layout.filled, c.filled_max);
    EXPECT_EQ(layout.over_budget, c.over_budget);
    std::string joined;
    size_t filled = 0;
    for (const std::string& text : layout.texts) {
      const size_t body = text.find("void r");
      if (body == std::string::npos) {
        EXPECT_NE(text.find("typedef int"), std::string::npos) << "an empty unit still declares something";
        continue;
      }
      ++filled;
      joined += text.substr(body);
      const size_t bytes = text.size() - body;
      const bool single = text.find("void r", body + 1) == std::string::npos;
      if (c.budget_kb && !c.over_budget && !single) {
        EXPECT_LE(bytes, c.budget_kb * kKb);
      }
    }
    EXPECT_EQ(filled, layout.filled);
    EXPECT_EQ(joined, in_order) << "every routine once, in order";
  }
}

// The finder's jump-table switches come from the environment, as at run time: the report names each table
// examined once, and without tables their entries get no rows of their own.
TEST(TranslatorSwitches, JumpTableSwitchesReachTheFinder) {
  const TempFolder folder("tessarine-aot-test");
  const std::string rom = " --rom " + kGuest + "/finder_mix.gba --rom-elf " + kGuest + "/finder_mix.elf";
  const fs::path plain = folder.path() / "plain", reported = folder.path() / "reported",
                 off = folder.path() / "off";
  const ToolRun quiet = run_tool("--out " + plain.string() + rom);
  ASSERT_EQ(quiet.status, 0) << quiet.output;
  EXPECT_EQ(quiet.output.find("[jt]"), std::string::npos) << quiet.output;

  const ToolRun report = run_tool("--out " + reported.string() + rom, "TESSARINE_JT_REPORT=1");
  ASSERT_EQ(report.status, 0) << report.output;
  EXPECT_NE(report.output.find("[jt] base=0x"), std::string::npos) << report.output;
  EXPECT_NE(report.output.find(" -> EMIT\n"), std::string::npos) << report.output;
  std::set<std::string> lines;
  std::istringstream reported_lines(report.output);
  for (std::string line; std::getline(reported_lines, line);) {
    if (line.rfind("[jt]", 0) == 0) {
      EXPECT_TRUE(lines.insert(line).second) << "reported again: " << line;
    }
  }
  EXPECT_EQ(read_file(reported / "dispatch_tables.c"), read_file(plain / "dispatch_tables.c"));

  const ToolRun none = run_tool("--out " + off.string() + rom, "TESSARINE_NO_JT= TESSARINE_JT_REPORT=1");
  ASSERT_EQ(none.status, 0) << none.output;
  EXPECT_EQ(none.output.find("[jt]"), std::string::npos) << none.output;
  EXPECT_NE(read_file(off / "dispatch_tables.c"), read_file(plain / "dispatch_tables.c"));
}

}  // namespace
