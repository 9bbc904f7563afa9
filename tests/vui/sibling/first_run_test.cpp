// The first-run setup's decisions: the system wording, the toolchain step, finishing and the BIOS dialogs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/temp_folder.h"
#include "vui/setup/setup.h"
#include "vui/sibling/fake_mods_jobs_host.h"
#include "vui/vui_test_support.h"

namespace {

// A known system name is found anywhere in the text and in either letter case, so "Sony psx" gives
// 1. Unknown, empty and null names all give 0. The last case puts two non-ASCII bytes before
// "PS1", which must neither stop the search nor upset the case folding.
TEST(SetupJobsSystemKind, NamesIgnoringCase) {
  const struct {
    const char* name;
    int32_t kind;
  } cases[] = {{"PLAYSTATION", 1}, {"Sony psx", 1}, {"ps1", 1}, {"GAME BOY ADVANCE", 2}, {"gba", 2},
               {"Super Nintendo", 3}, {"snes", 3}, {"NINTENDO 64", 0}, {"", 0}, {nullptr, 0},
               {"\xC3\x89PS1", 1}};
  for (const auto& c : cases) {
    // A null C string must not be streamed, so the failure message substitutes a word for it.
    EXPECT_EQ(vui_system_kind(c.name), c.kind) << (c.name ? c.name : "(null)");
  }
}

// The model reaches the fake through desc_.jobs, a pointer to fake_.ops. Tests can therefore
// change an entry after the model is made, and the next vui_setup call sees it.
class SetupJobsFirstRun : public ::testing::Test {
 protected:
  void SetUp() override {
    image_ = (dir_.path() / "game.gba").string();
    test_support::write_bytes(image_, test_support::pattern(64));
    desc_ = test_support::gba_desc();
    desc_.jobs_valid = 1;
    desc_.jobs = &fake_.ops;
  }
  // Runs before the members are destroyed, so a worker that is still busy cannot outlive fake_.
  void TearDown() override { vui_job_join(); }
  std::unique_ptr<vui_model> model(const char* image) {
    return test_support::make_model(&desc_, nullptr, image);
  }
  // Must stay above cwd_, which is built from its path and, by reverse destruction, ends before
  // the folder does.
  test_support::TempFolder dir_{"tessarine_first_run"};
  test_support::ScopedCwd cwd_{dir_.path()};
  test_support::FakeJobs fake_;
  vui_host_desc desc_;
  std::string image_;
};

TEST_F(SetupJobsFirstRun, OpensOnlyWithServicesAndSomethingMissing) {
  // With the BIOS out of the question, the image is the one thing that can be missing.
  desc_.uses_bios = 0;
  EXPECT_TRUE(model("")->setup_open);
  EXPECT_FALSE(model(image_.c_str())->setup_open);
  // open_setup opens the setup even though the image is there.
  fake_.ops.open_setup = 1;
  EXPECT_TRUE(model(image_.c_str())->setup_open);
  fake_.ops.services = 0;
  EXPECT_FALSE(model("")->setup_open);
  desc_.jobs_valid = 0;
  // Services are switched back on so that jobs_valid alone explains the closed setup.
  fake_.ops.services = 1;
  EXPECT_FALSE(model("")->setup_open);
}

TEST_F(SetupJobsFirstRun, ToolchainStepDecisions) {
  fake_.ops.toolchain_step = 1;
  auto m = model(image_.c_str());
  EXPECT_FALSE(vui_setup_toolchain_done(m.get()));
  // No zip is chosen and automatic download is off, so Next reports an error and starts nothing.
  vui_setup_toolchain_next(m.get());
  EXPECT_STREQ(m->job_error, "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
  // Once the host finds a toolchain, Next moves to page 1 at once, with no job to poll.
  fake_.toolchain_present_result = 1;
  vui_setup_toolchain_next(m.get());
  EXPECT_TRUE(m->toolchain_ready);
  EXPECT_EQ(m->setup_page, 1);
  EXPECT_STREQ(m->status, "Using existing portable toolchain.");
  EXPECT_TRUE(vui_setup_toolchain_done(m.get()));
  // An update offered: Skip keeps the current install.
  m->toolchain_update_available = true;
  m->setup_page = 0;
  EXPECT_FALSE(vui_setup_toolchain_done(m.get()));
  vui_setup_keep_toolchain(m.get());
  EXPECT_EQ(m->setup_page, 1);
  EXPECT_STREQ(m->status, "Keeping current toolchain — continue with BIOS and disc.");
  // The fake still reports a toolchain as present, so the error shows that Next does not settle
  // for it here but goes for the install entry. The earlier Skip is cleared by hand first.
  fake_.ops.toolchain_ensure = nullptr;
  m->toolchain_keep_current = false;
  vui_setup_toolchain_next(m.get());
  EXPECT_STREQ(m->job_error, "Toolchain install is not available in this build.");
}

TEST_F(SetupJobsFirstRun, FinishNeedsImageBiosAndASucceededJobWhenRequired) {
  desc_.uses_bios = 0;
  auto m = model("");
  EXPECT_FALSE(vui_setup_can_finish(m.get()));
  EXPECT_EQ(vui_setup_finish_blocker(m.get()), "Select a ROM first");
  vui_image_select(m.get(), image_.c_str());
  EXPECT_TRUE(vui_setup_can_finish(m.get()));
  // A required setup also wants a successful job; job_prepared stands in for one below.
  fake_.ops.setup_required = 1;
  EXPECT_FALSE(vui_setup_can_finish(m.get()));
  m->job_prepared = true;
  EXPECT_TRUE(vui_setup_can_finish(m.get()));
  vui_setup_finish(m.get());
  EXPECT_FALSE(m->setup_open);
  // The chosen path is kept as one line in rom.cfg in the working directory, which cwd_ has set to
  // the test folder.
  EXPECT_EQ(test_support::read_text((dir_.path() / "rom.cfg").string()), image_ + "\n");
}

TEST_F(SetupJobsFirstRun, TwoDiscSetNeedsEveryDisc) {
  desc_.uses_bios = 0;
  const std::string second = (dir_.path() / "missing.cue").string();
  const vui_disc_entry discs[2] = {{1, "Disc 1", image_.c_str()}, {2, "Disc 2", second.c_str()}};
  desc_.discs = discs;
  desc_.disc_count = 2;
  auto m = model(image_.c_str());
  EXPECT_FALSE(vui_setup_can_finish(m.get()));
  // One byte is enough: the check is that the file exists, not what it holds.
  test_support::write_text(second, "x");
  EXPECT_TRUE(vui_setup_can_finish(m.get()));
}

TEST_F(SetupJobsFirstRun, SwitchDialogChoices) {
  auto m = model(image_.c_str());
  std::snprintf(m->bios_pending_path, sizeof m->bios_pending_path, "/bios/retail.bin");
  m->bios_switch_open = true;
  vui_bios_switch_cancel(m.get());
  EXPECT_FALSE(m->bios_switch_open);
  EXPECT_STREQ(m->bios_pending_path, "");
  // Cancel drops the pending path without ever copying it to the settings.
  EXPECT_STREQ(m->settings.bios_path, "");
  // "Use OpenBIOS" leaves no BIOS path.
  std::snprintf(m->settings.bios_path, sizeof m->settings.bios_path, "/bios/x.bin");
  m->bios_not_ready_open = true;
  vui_bios_not_ready_openbios(m.get());
  EXPECT_FALSE(m->bios_not_ready_open);
  EXPECT_STREQ(m->settings.bios_path, "");
  EXPECT_STREQ(vui_bios_dialog_blocker(m.get()), "");
  // Either prepare entry alone can run the job, so both must go before the dialog is blocked.
  fake_.ops.prepare = nullptr;
  fake_.ops.prepare_with_progress = nullptr;
  EXPECT_NE(std::string(vui_bios_dialog_blocker(m.get())).find("project/SDK not found"), std::string::npos);
}

}  // namespace
