/*
 * Checks how dispatch misses are merged, grouped and written out, without running guest code: the
 * tests feed misses to report_dispatch_miss, or hand-made lists to the run finder, and compare
 * what comes back. The miss log and the registry of healed functions outlive a single test and
 * feed the JSON summary, the stdout summary and the TOML proposal, so the fixture clears both
 * before and after each test. One test also parses the proposal with the translator's own config
 * reader, which ties the written format to its consumer.
 */
#include "heal/coverage_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "entry_config.h"
#include "heal/bridge.h"
#include "heal/heal.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace tessarine;

class MissLogTest : public ::testing::Test {
 protected:
  // The identity is set afresh each time because one test replaces it and TearDown does not put it
  // back.
  void SetUp() override {
    reset_miss_log();
    clear_healed_functions();
    set_coverage_identity("HEALRAM", "HEAL", "abc");
  }
  void TearDown() override {
    reset_miss_log();
    clear_healed_functions();
  }
  // A file that cannot be opened reads as an empty string, so a missing proposal shows up as a
  // failed text comparison.
  static std::string read(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  test_support::TempFolder temp{"miss-log-test"};
  // Initialised from temp, so it must stay declared after it: members are built in declaration
  // order.
  fs::path folder = temp.path();
};

// The expected runs are index ranges into misses with an exclusive end: {3, 4, false} is a run
// holding only misses[3].
struct RunCase {
  std::vector<MissEntry> misses;
  std::vector<MissRun> expected;
};

TEST_F(MissLogTest, JumpTableRunsJoinSameModeMissesAtMostAGapApart) {
  const uint32_t a = 0x08001000;
  // Steps of 0x80 still join, while a + 0x182 lies 0x82 past a + 0x100 and starts a run of its
  // own. A change of mode splits misses only 0x10 apart, and two joined misses are too few for a
  // candidate.
  const RunCase cases[] = {
      {{{a, 1, 1}, {a + 0x80, 1, 1}, {a + 0x100, 1, 1}}, {{0, 3, true}}},
      {{{a, 1, 1}, {a + 0x80, 1, 1}, {a + 0x100, 1, 1}, {a + 0x182, 1, 1}}, {{0, 3, true}, {3, 4, false}}},
      {{{a, 0, 1}, {a + 0x10, 1, 1}}, {{0, 1, false}, {1, 2, false}}},
      {{{a, 0, 1}, {a + 4, 0, 1}}, {{0, 2, false}}},
      {{}, {}},
  };
  for (const RunCase& c : cases) {
    const std::vector<MissRun> runs = find_jump_table_runs(c.misses, kJumpTableGap, kJumpTableMinRun);
    // Must stop the test on a mismatch, since the loop below indexes expected by the number of
    // runs found.
    ASSERT_EQ(runs.size(), c.expected.size());
    for (size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i].first, c.expected[i].first);
      EXPECT_EQ(runs[i].end, c.expected[i].end);
      EXPECT_EQ(runs[i].candidate, c.expected[i].candidate);
    }
  }
}

TEST_F(MissLogTest, OneEntryPerAddressWithTheLatestMode) {
  report_dispatch_miss(0x08000200, 0);
  // Bit 0 of the address is dropped, so this lands on the entry of 0x08000200, turns its mode from
  // 0 to 1 and raises its count to 2.
  report_dispatch_miss(0x08000201, 1);
  const std::vector<MissEntry> list = miss_list();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].pc, 0x08000200u);
  EXPECT_EQ(list[0].mode, 1u);
  EXPECT_EQ(list[0].bridged, 2u);
}

TEST_F(MissLogTest, FullyStaticRunLeavesTheProposalUntouched) {
  // Seeded with text so that even opening the file for writing, which would truncate it, is
  // noticed.
  const fs::path proposal = folder / "p.toml.frag";
  { std::ofstream(proposal) << "keep"; }
  testing::internal::CaptureStdout();
  write_miss_proposal(proposal.c_str());
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "self_heal_coverage=FULLY_STATIC dispatch_misses=0 interpreted_insns=0 healed_native=0\n");
  EXPECT_EQ(read(proposal), "keep");
  const std::string json = write_coverage_json();
  EXPECT_NE(json.find("\"coverage\":\"FULLY_STATIC\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"misses\":[]}"), std::string::npos) << json;
  EXPECT_NE(json.find("\"enabled\":false"), std::string::npos) << json;
}

TEST_F(MissLogTest, HealedFunctionsWithoutMissesAreNotStaticAndWriteNoProposal) {
  // One registered function is enough to lose the FULLY_STATIC verdict although the miss list is
  // empty.
  register_healed_function(0x08000300, false, [] {});
  const fs::path proposal = folder / "p.toml.frag";
  testing::internal::CaptureStdout();
  write_miss_proposal(proposal.c_str());
  EXPECT_NE(testing::internal::GetCapturedStdout().find("self_heal_coverage=NOT_STATIC"), std::string::npos);
  EXPECT_FALSE(fs::exists(proposal));
  EXPECT_NE(write_coverage_json().find("\"coverage\":\"NOT_STATIC\""), std::string::npos);
}

TEST_F(MissLogTest, IdentityIsEscapedInJsonAndPrintableInTomlComments) {
  const std::string long_title(2000, 'x');
  set_coverage_identity(("A\"B\\C\nD\x01" + long_title).c_str(), "HE\tL", "abc");
  report_dispatch_miss(0x08000400, 0);
  const std::string json = write_coverage_json();
  EXPECT_NE(json.find("\"program\":\"A\\\"B\\\\C\\nD\\u0001" + long_title + "\""), std::string::npos);
  EXPECT_NE(json.find("\"code\":\"HE\\tL\""), std::string::npos);
  EXPECT_EQ(json.substr(json.size() - 2), "]}");  // nothing cut at any buffer size

  const fs::path proposal = folder / "p.toml.frag";
  testing::internal::CaptureStdout();
  write_miss_proposal(proposal.c_str());
  testing::internal::GetCapturedStdout();
  const std::string text = read(proposal);
  // A raw newline would end the TOML comment and leave the rest of the title to be parsed as
  // configuration, so control characters become question marks; quotes and backslashes mean
  // nothing in a comment and stay.
  EXPECT_NE(text.find("# game:  A\"B\\C?D?" + long_title + "\n"), std::string::npos);
  EXPECT_NE(text.find("# code:  HE?L\n"), std::string::npos);
}

TEST_F(MissLogTest, ProposalIsAcceptedAsExtraEntriesByTheTranslator) {
  const uint32_t a = 0x08002000;
  for (uint32_t pc : {a, a + 0x40, a + 0x80}) report_dispatch_miss(pc, 1);
  report_dispatch_miss(0x08003000, 0);
  // Reported last but expected first below, because the proposal is ordered by address and not by
  // arrival.
  report_dispatch_miss(0x03000400, 1);
  const fs::path proposal = folder / "p.toml.frag";
  testing::internal::CaptureStdout();
  write_miss_proposal(proposal.c_str());
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("1 jump-table candidate region(s) flagged"), std::string::npos) << out;

  const std::string text = read(proposal);
  // The upper bound is the address of the last miss, a + 0x80, not the end of its code.
  EXPECT_NE(text.find("# ── JUMP-TABLE CANDIDATE: 3 consecutive thumb misses in [0x08002000, 0x08002080] ──"),
            std::string::npos);
  aot::EntryConfig config;
  std::string error;
  ASSERT_TRUE(aot::parse_entry_config(text, config, error)) << error;
  ASSERT_EQ(config.extra_funcs.size(), 5u);
  EXPECT_EQ(config.extra_funcs[0].addr, 0x03000400u);
  EXPECT_EQ(config.extra_funcs[1].addr, a);
  EXPECT_EQ(config.extra_funcs[1].thumb, 1u);
  EXPECT_EQ(config.extra_funcs[4].addr, 0x08003000u);
  EXPECT_EQ(config.extra_funcs[4].thumb, 0u);

  const std::string json = write_coverage_json();
  EXPECT_NE(json.find("\"jump_table_candidate_regions\":1"), std::string::npos) << json;
  EXPECT_NE(json.find("{\"pc\":\"0x08002040\",\"mode\":\"thumb\",\"bridged\":1,\"healed\":false,\"native_calls\":0,"
                      "\"jump_table_candidate\":true}"),
            std::string::npos)
      << json;
}

TEST_F(MissLogTest, UnwritableReportPathsAreReported) {
  // With an empty log the proposal is not written at all, so its error message needs at least one
  // miss.
  report_dispatch_miss(0x08000400, 0);
  const std::string bad = (folder / "no" / "such" / "file").string();
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_FALSE(write_coverage_file(bad.c_str()));
  write_miss_proposal(bad.c_str());
  testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("self_heal: could not open " + bad + " for the coverage summary\n"), std::string::npos);
  EXPECT_NE(err.find("self_heal: could not open " + bad + " for the miss proposal\n"), std::string::npos);
}

}  // namespace
