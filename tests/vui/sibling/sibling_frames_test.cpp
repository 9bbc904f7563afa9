// The root window drawn in window-less ImGui frames with the fake mods table and setup jobs: which popups
// are up, what the model holds and which of the fake's entries were called.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "support/imgui_frames.h"
#include "support/temp_folder.h"
#include "vui/imgui_compat.h"
#include "vui/setup/setup.h"
#include "vui/sibling/fake_mods_jobs_host.h"
#include "vui/vui_test_support.h"
#include "vui/window.h"

namespace {

using test_support::fake_feature;
using test_support::fake_package;

// A window drawn in the last frame, found by its name ("##launcher") or, for a child, by its parent and
// child names.
ImGuiWindow* drawn(const char* name) {
  // ImGui keeps windows that are no longer drawn, so finding the name is not enough. WasActive is
  // copied from Active when a frame begins and so lags by one, which is why the tests draw two or
  // more frames before looking a window up.
  ImGuiWindow* w = ImGui::FindWindowByName(name);
  return w && w->WasActive ? w : nullptr;
}
// A null parent gives null, so a lookup inside another lookup ends in one failed check and not in
// a crash.
ImGuiWindow* child_of(ImGuiWindow* parent, const char* name) {
  if (!parent) return nullptr;
  for (ImGuiWindow* w : GImGui->Windows) {
    if (w->ParentWindow != parent || !w->WasActive) continue;
    const std::string full = w->Name;
    // ImGui names a child after its parent, a slash, its own name, an underscore and its id in
    // hex. The underscore in the prefix keeps a longer child name with the same beginning from
    // matching.
    const std::string prefix = std::string(parent->Name) + "/" + name + "_";
    if (full.rfind(prefix, 0) == 0) return w;
  }
  return nullptr;
}

class SiblingFrames : public ::testing::Test {
 protected:
  // The model is not made here: each test finishes desc_ first and then calls make_model. The BIOS
  // is switched off so that it plays no part, except in the BIOS dialog test, which turns it on
  // again.
  void SetUp() override {
    vui_theme_for_system(&theme_, "gba");
    vui_set_current_theme(&theme_);
    image_ = (dir_.path() / "game.gba").string();
    test_support::write_bytes(image_, test_support::pattern(64));
    desc_ = test_support::gba_desc();
    desc_.uses_bios = 0;
  }
  // Runs before the fixture's members are destroyed, so the job is joined while m_ still exists,
  // and the current theme is cleared before theme_ goes away.
  void TearDown() override {
    vui_job_join();
    vui_set_current_theme(nullptr);
  }

  // Needs m_ to be set, as the root window is drawn from it.
  void frames(int count) {
    ui_.frames(count, [this] { vui_draw_root(m_.get(), theme_, 1100.0f); });
  }
  // Presses the button with this label in that window: navigation focus on it, then Space.
  void activate(ImGuiWindow* window, const char* label) {
    // A failed ASSERT leaves this helper but not the calling test, which goes on with its own
    // checks.
    ASSERT_NE(window, nullptr) << label;
    // The same hash ImGui makes for a button directly under the window's id, including any "##"
    // part of the label. A button inside a pushed id would not be found this way.
    const ImGuiID id = ImHashStr(label, 0, window->ID);
    ImGui::SetFocusID(id, window);
    // ImGui ignores the activation key while the navigation highlight is off.
    GImGui->NavDisableHighlight = false;
    ui_.press(ImGuiKey_Space);
    frames(1);
    ui_.press(ImGuiKey_Space);
    frames(2);
  }

  test_support::TempFolder dir_{"tessarine_sibling_frames"};
  // Declared after dir_, so the folder exists before it becomes the working directory, and this
  // member is destroyed before the folder is.
  test_support::ScopedCwd cwd_{dir_.path()};
  test_support::ImGuiFrames ui_;
  vui_theme theme_;
  vui_host_desc desc_;
  std::string image_;
  // Declared last and so destroyed first, while the descriptor and the image path it was made from
  // still exist.
  std::unique_ptr<vui_model> m_;
};

TEST_F(SiblingFrames, ModsViewListsFeaturesAndSetsThemAll) {
  test_support::FakeMods fake;
  fake.packages = {fake_package("p1", "Pack One", "1.0"), fake_package("p2", "Pack Two", "2.0")};
  // Bravo comes first in the table but Alpha has the empty group, so the order of the calls below
  // shows whether the view's sorting is followed.
  fake.features = {fake_feature("p1", "a", "Bravo", "Video"), fake_feature("p2", "b", "Alpha", "",
                                                                          VUI_MOD_EXPERIMENTAL)};
  vui_mod_failed failed = {};
  std::snprintf(failed.package, sizeof failed.package, "broken.psxmod");
  std::snprintf(failed.reason, sizeof failed.reason, "manifest: missing id");
  fake.failed = {failed};
  vui_mods_ops table = test_support::fake_mods_table(&fake);
  m_ = test_support::make_model(&desc_, nullptr, image_.c_str());
  m_->mods = &table;
  m_->view = VUI_VIEW_MODS;
  frames(3);
  ImGuiWindow* body = child_of(drawn("##launcher"), "body");
  ASSERT_NE(body, nullptr);
  EXPECT_NE(child_of(body, "##mod_feature_list"), nullptr);
  EXPECT_NE(child_of(body, "##mod_feature_detail"), nullptr);
  EXPECT_GT(fake.calls["feature_get"], 0);
  activate(body, "Enable all");
  EXPECT_STREQ(m_->mods_status, "All mod features enabled. Changes apply on PLAY.");
  ASSERT_GE(fake.set_features.size(), 2u);
  EXPECT_EQ(fake.set_features[0], "p2/b=1");  // "General" sorts before "Video"... by group text: "" first

  // The packages view: the first package is selected, and a search that matches nothing empties the list.
  m_->mods_view = 1;
  frames(3);
  EXPECT_EQ(m_->mods_selected, 0);
  EXPECT_NE(child_of(body, "##mod_list"), nullptr);
  std::snprintf(m_->mods_search, sizeof m_->mods_search, "zzz");
  frames(2);
  EXPECT_NE(child_of(body, "##mod_detail"), nullptr);
  // Switching features and looking through packages commits nothing; that is left to Play.
  EXPECT_EQ(fake.calls["commit"], 0);
}

TEST_F(SiblingFrames, ModsViewWithoutTableOrPatchDrawsNothing) {
  m_ = test_support::make_model(&desc_, nullptr, image_.c_str());
  m_->view = VUI_VIEW_MODS;
  frames(2);
  ImGuiWindow* body = child_of(drawn("##launcher"), "body");
  ASSERT_NE(body, nullptr);
  // The content ends where it began, one top padding below the window's edge, so the view placed
  // no item at all.
  EXPECT_EQ(body->DC.CursorMaxPos.y - body->Pos.y, body->WindowPadding.y);
}

TEST_F(SiblingFrames, PlayCommitsThroughTheModsTable) {
  test_support::FakeMods fake;
  // A result other than 0 is a failure: Play is refused, no action is set and the table's last
  // error becomes the status text.
  fake.commit_result = 1;
  fake.last_error = "mods are stale";
  vui_mods_ops table = test_support::fake_mods_table(&fake);
  m_ = test_support::make_model(&desc_, nullptr, image_.c_str());
  m_->mods = &table;
  EXPECT_FALSE(vui_play_press(m_.get()));
  EXPECT_EQ(m_->action, VUI_ACTION_NONE);
  EXPECT_STREQ(m_->mods_status, "mods are stale");
  fake.commit_result = 0;
  EXPECT_TRUE(vui_play_press(m_.get()));
  // Both presses reached the table, so an earlier failure does not stop the next press from
  // committing again.
  EXPECT_EQ(fake.calls["commit"], 2);
}

TEST_F(SiblingFrames, FirstRunSetupRunsAJobBehindTheOverlay) {
  test_support::FakeJobs jobs;
  jobs.ops.setup_required = 1;
  jobs.ops.prepare_uses_selected_image = 1;
  // Holds the job open until release(), so that the overlay and the refused close can be checked
  // while it runs.
  jobs.plan.wait_for_release = true;
  jobs.plan.out_path = image_;
  jobs.plan.progress = {{0.4f, "Converting…"}};
  desc_.jobs_valid = 1;
  desc_.jobs = &jobs.ops;
  m_ = test_support::make_model(&desc_, nullptr, image_.c_str());
  // A required setup stays open until a job has succeeded.
  m_->setup_open = true;
  m_->setup_page = 1;
  frames(2);
  ImGuiWindow* setup = drawn("First-run setup");
  ASSERT_NE(setup, nullptr);
  EXPECT_EQ(setup->Size.x, 640.0f);
  activate(setup, "Convert raw dump…");
  ASSERT_TRUE(jobs.wait_started(2000));
  EXPECT_TRUE(m_->job_busy);
  frames(2);
  EXPECT_NE(drawn("Setup progress"), nullptr);
  // The setup window gives way to the progress window while the job is busy, though setup_open has
  // not been cleared by the player.
  EXPECT_EQ(drawn("First-run setup"), nullptr);
  // The window's close waits for the job.
  EXPECT_FALSE(vui_window_close_request(m_.get()));
  jobs.release();
  // At most 500 rounds with a pause of 2 ms, about a second and the drawing time, so a job that
  // never ends fails the check below instead of looping forever.
  for (int i = 0; i < 500 && m_->job_busy; ++i) {
    frames(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  frames(2);
  EXPECT_FALSE(m_->job_busy);
  EXPECT_TRUE(m_->job_prepared);
  EXPECT_EQ(drawn("Setup progress"), nullptr);
  // Every row is ready now: the setup finished by itself.
  EXPECT_FALSE(m_->setup_open);
  EXPECT_EQ(drawn("First-run setup"), nullptr);
  // The close refused during the job was remembered and falls due once the job is over.
  EXPECT_TRUE(vui_window_close_due(m_.get()));
  EXPECT_EQ(jobs.calls("prepare_with_progress"), 1);
}

TEST_F(SiblingFrames, SetupNeverDrawsWithoutServices) {
  test_support::FakeJobs jobs;
  jobs.ops.services = 0;
  desc_.jobs_valid = 1;
  desc_.jobs = &jobs.ops;
  m_ = test_support::make_model(&desc_, nullptr, "");
  // The flag alone is not enough: with no services offered, the setup window stays away.
  m_->setup_open = true;
  frames(2);
  EXPECT_EQ(drawn("First-run setup"), nullptr);
}

TEST_F(SiblingFrames, BiosDialogsOpenAndCloseByTheirFlags) {
  test_support::FakeJobs jobs;
  desc_.uses_bios = 1;
  desc_.jobs_valid = 1;
  desc_.jobs = &jobs.ops;
  m_ = test_support::make_model(&desc_, nullptr, image_.c_str());
  m_->setup_open = false;
  // Sets the state by hand, a path waiting for an answer and the flag that opens the dialog, so no
  // file picker is needed.
  std::snprintf(m_->bios_pending_path, sizeof m_->bios_pending_path, "/bios/retail.bin");
  m_->bios_switch_open = true;
  frames(2);
  ImGuiWindow* dialog = drawn("Switch BIOS?");
  ASSERT_NE(dialog, nullptr);
  activate(dialog, "Cancel##switch");
  EXPECT_FALSE(m_->bios_switch_open);
  // Cancel also drops the waiting path, so it cannot be taken up later.
  EXPECT_STREQ(m_->bios_pending_path, "");
  frames(2);
  EXPECT_EQ(drawn("Switch BIOS?"), nullptr);

  vui_bios_not_ready_open(m_.get());
  frames(2);
  dialog = drawn("BIOS not ready to Play");
  ASSERT_NE(dialog, nullptr);
  activate(dialog, "Use OpenBIOS##not_ready");
  EXPECT_FALSE(m_->bios_not_ready_open);
  // An empty path is how the settings stand for OpenBIOS.
  EXPECT_STREQ(m_->settings.bios_path, "");
}

TEST_F(SiblingFrames, FmvPopupStartsTheOptimizeJob) {
  test_support::FakeJobs jobs;
  jobs.ops.services = 0;  // the PGO entry is taken regardless
  desc_.jobs_valid = 1;
  desc_.jobs = &jobs.ops;
  m_ = test_support::make_model(&desc_, nullptr, image_.c_str());
  vui_fmv_optimize_popup_open(m_.get());
  frames(2);
  ImGuiWindow* popup = drawn("Optimize FMV Playback?");
  ASSERT_NE(popup, nullptr);
  activate(popup, "Start training");
  EXPECT_FALSE(m_->fmv_optimize_open);
  for (int i = 0; i < 500 && m_->job_busy; ++i) {
    frames(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_FALSE(m_->job_busy);
  // The popup is drawn over several frames, yet one press must start the job once.
  EXPECT_EQ(jobs.calls("pgo_optimize"), 1);
  EXPECT_STREQ(m_->status, "FMV optimize complete.");
}

}  // namespace
