// The dispatch tables the translator wrote, checked as the runtime reads them; and the lookup's rules for
// addresses with several rows, on a hand-made table.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "generated/catalog.h"
#include "runtime/cpu_state.h"
#include "runtime/dispatch.h"

namespace {

struct TableUnderTest {
  std::string label;
  const DispatchEntry* rows;
  uint32_t count;
  std::string dir;     // translator output
  std::string prefix;  // symbol prefix
  bool cartridge;
};

std::vector<TableUnderTest> all_tables() {
  std::vector<TableUnderTest> out;
  for (const auto& p : test_support::translated_programs()) {
    out.push_back({p.name, p.rom, *p.rom_count, p.output_dir, std::string(p.name) + "_", true});
  }
  const auto bios = test_support::translated_test_bios();
  out.push_back({"test_bios", bios.table, *bios.count, bios.output_dir, "testbios_", false});
  if (std::filesystem::exists(TESSARINE_PRODUCTION_AOT_DIR "/routines.h")) {
    out.push_back({"linked cartridge", kRomDispatchTable, kRomDispatchTableCount, TESSARINE_PRODUCTION_AOT_DIR, "", true});
    out.push_back({"linked BIOS", kBiosDispatchTable, kBiosDispatchTableCount, TESSARINE_PRODUCTION_AOT_DIR, "", false});
  }
  return out;
}

// Function name -> its text, from every routines_NN.c of a translator output.
std::map<std::string, std::string> routine_texts(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (int unit = 0;; ++unit) {
    char name[32];
    std::snprintf(name, sizeof name, "/routines_%02d.c", unit);
    std::ifstream f(dir + name);
    if (!f) break;
    std::stringstream text;
    text << f.rdbuf();
    const std::string s = text.str();
    for (size_t at = s.find("\nvoid "); at != std::string::npos;) {
      const size_t name_end = s.find('(', at);
      const size_t next = s.find("\nvoid ", name_end);
      out[s.substr(at + 6, name_end - at - 6)] = s.substr(at, next == std::string::npos ? std::string::npos : next - at);
      at = next;
    }
  }
  return out;
}

uint32_t report_rows(const std::string& dir, bool cartridge) {
  std::ifstream f(dir + "/report.txt");
  std::string line;
  bool in_section = false;
  while (std::getline(f, line)) {
    if (!line.empty() && line[0] == '[') in_section = line == (cartridge ? "[cartridge]" : "[bios]");
    if (in_section && line.rfind("rows = ", 0) == 0) return static_cast<uint32_t>(std::stoul(line.substr(7)));
  }
  return 0;
}

TEST(GeneratedTables, RowsAreSortedEntriesFirstAndEveryInteriorRowHasItsResumeCase) {
  for (const TableUnderTest& t : all_tables()) {
    SCOPED_TRACE(t.label);
    EXPECT_EQ(t.count, report_rows(t.dir, t.cartridge)) << "row count against the rows written";
    const std::map<std::string, std::string> texts = routine_texts(t.dir);
    std::map<TranslatedRoutine, std::string> names;  // from the entry rows
    for (uint32_t i = 0; i < t.count; ++i) {
      const DispatchEntry& r = t.rows[i];
      ASSERT_EQ(r.address % (r.thumb ? 2u : 4u), 0u) << std::hex << r.address;
      EXPECT_EQ(r.zero, 0u);
      if (r.interior) continue;
      char name[40];
      std::snprintf(name, sizeof name, "%s%s_%08X", t.prefix.c_str(), r.thumb ? "tfunc" : "afunc", r.address);
      names[r.routine] = name;
    }
    const DispatchEntry* current_entry = nullptr;
    for (uint32_t i = 0; i < t.count; ++i) {
      const DispatchEntry& r = t.rows[i];
      if (i > 0) {
        const DispatchEntry& p = t.rows[i - 1];
        ASSERT_LE(p.address, r.address) << "row " << i;
        if (t.cartridge) {
          ASSERT_LT(p.address, r.address) << "cartridge address twice at row " << i;
        }
        if (p.address == r.address) {
          ASSERT_FALSE(p.interior && !r.interior) << "entry after interior at row " << i;
        }
      }
      if (!r.interior) {
        current_entry = &r;
        continue;
      }
      // Cartridge routines do not overlap: an interior row belongs to the nearest entry below it.
      if (t.cartridge) {
        ASSERT_NE(current_entry, nullptr);
        EXPECT_EQ(r.routine, current_entry->routine) << std::hex << "row at 0x" << r.address;
      }
      const auto name = names.find(r.routine);
      ASSERT_NE(name, names.end()) << std::hex << "interior row 0x" << r.address << " of a routine without entry";
      const auto text = texts.find(name->second);
      ASSERT_NE(text, texts.end()) << name->second;
      char resume_case[64];
      std::snprintf(resume_case, sizeof resume_case, "  case 0x%Xu: ", r.address);
      EXPECT_NE(text->second.find(resume_case), std::string::npos) << name->second << " lacks " << resume_case;
    }
  }
}

// Hand-made routines: each records which one ran and with what resume value.
uint32_t g_ran;
uint32_t g_resume;
template <uint32_t Tag>
void routine() {
  g_ran = Tag;
  g_resume = g_runtime_resume_pc;
  g_runtime_resume_pc = 0;
}

// One address (0x200) where an ARM routine starts inside two longer ARM routines and a Thumb routine runs
// through; and 0x300 with only a Thumb interior row.
const DispatchEntry kOverlapBios[] = {
    {0x1F0, 0, 0, 0, routine<1>}, {0x1F8, 0, 0, 0, routine<2>}, {0x1FC, 1, 0, 0, routine<5>},
    {0x200, 0, 0, 0, routine<3>}, {0x200, 0, 1, 0, routine<1>}, {0x200, 0, 1, 0, routine<2>},
    {0x200, 1, 1, 0, routine<5>}, {0x204, 0, 1, 0, routine<3>}, {0x300, 1, 1, 0, routine<5>},
};
const DispatchEntry kOtherRom[] = {{0x08000200, 0, 0, 0, routine<9>}};

class OverlapDispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_set_dispatch_tables(kOtherRom, 1, kOverlapBios, sizeof kOverlapBios / sizeof kOverlapBios[0]);
    g_cpu.cpsr = 0x1F;
  }
  void TearDown() override { runtime_use_linked_dispatch_tables(); }
  void run(uint32_t target, bool thumb) {
    g_ran = 0;
    g_resume = 0xFFFFFFFFu;
    g_cpu.cpsr = thumb ? 0x3Fu : 0x1Fu;
    runtime_dispatch(target);
  }
};

TEST_F(OverlapDispatchTest, AddressWithSeveralRowsReachesTheRowOfItsStateEntryFirst) {
  struct Case {
    uint32_t target;
    bool thumb;
    uint32_t ran;
    uint32_t resume;
  };
  const Case cases[] = {
      {0x200, false, 3, 0},     // the ARM routine that starts here, not the longer ones around it
      {0x200, true, 5, 0x200},  // the Thumb routine that runs through it, resumed there
      {0x204, false, 3, 0x204},
      {0x300, true, 5, 0x300},
      {0x08000200, false, 9, 0},  // the switched cartridge table, not the linked one
  };
  for (const Case& c : cases) {
    run(c.target, c.thumb);
    EXPECT_EQ(g_ran, c.ran) << std::hex << c.target << (c.thumb ? " thumb" : " arm");
    EXPECT_EQ(g_resume, c.resume) << std::hex << c.target;
  }
  EXPECT_EQ(has_native_code(0x300, 0), 0u);  // only a Thumb row there
  EXPECT_EQ(has_native_code(0x300, 1), 1u);
  EXPECT_EQ(has_native_code(0x202, 0), 0u);  // between rows
}

}  // namespace
