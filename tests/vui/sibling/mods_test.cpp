// The mods table as the launcher uses it: search, order, visibility, and failures in the status line.
#include <gtest/gtest.h>

#include "vui/sibling/fake_mods_jobs_host.h"
#include "vui/sibling/mods.h"
#include "vui/vui_test_support.h"

namespace {

using test_support::fake_feature;
using test_support::fake_package;

TEST(SetupJobsModsSearch, MatchesIgnoringCaseAndBadges) {
  vui_mod_feature f = fake_feature("hd", "tex", "HD Textures", "Graphics", VUI_MOD_EXPERIMENTAL);
  const struct {
    const char* search;
    bool match;
  } cases[] = {{"", true}, {nullptr, true}, {"hd tex", true}, {"GRAPH", true}, {"experimental", true},
               {"developer", false}, {"sound", false}, {"\xC3\xA9", false}};
  for (const auto& c : cases) EXPECT_EQ(vui_mods_match(c.search, f), c.match) << (c.search ? c.search : "");
  std::snprintf(f.name, sizeof f.name, "Caf\xC3\xA9");
  EXPECT_TRUE(vui_mods_match("\xC3\xA9", f));
  vui_mod_package p = fake_package("widescreen", "Wide Screen", "1.2");
  EXPECT_TRUE(vui_mods_match_package("WIDE", p));
  EXPECT_FALSE(vui_mods_match_package("narrow", p));
}

TEST(SetupJobsModsOrder, GroupThenPackageThenNameThenId) {
  const vui_mod_feature a = fake_feature("b", "1", "Zed", "Audio");
  const vui_mod_feature b = fake_feature("a", "1", "Zed", "Video");
  const vui_mod_feature c = fake_feature("a", "2", "Alpha", "Video");
  const vui_mod_feature d = fake_feature("a", "3", "Alpha", "Video");
  EXPECT_TRUE(vui_mods_feature_less(a, b));
  EXPECT_TRUE(vui_mods_feature_less(c, b));
  EXPECT_TRUE(vui_mods_feature_less(c, d));
  EXPECT_FALSE(vui_mods_feature_less(d, c));
}

TEST(SetupJobsModsTable, VisibilityViewsAndFailures) {
  test_support::FakeMods fake;
  fake.packages = {fake_package("p1", "Pack One", "1.0"), fake_package("dev", "Dev Pack", "0.1")};
  fake.features = {fake_feature("p1", "a", "Bravo", "Video"), fake_feature("p1", "b", "Alpha", "Video"),
                   fake_feature("dev", "x", "Probe", "Tools", VUI_MOD_DEVELOPER)};
  fake.features[2].developer_only = 1;
  vui_mods_ops table = test_support::fake_mods_table(&fake);
  vui_host_desc desc = test_support::gba_desc();
  auto m = test_support::make_model(&desc);
  EXPECT_EQ(m->mods, nullptr);  // no table at init
  m->mods = &table;
  EXPECT_TRUE(vui_mods_features_view(m.get()));
  // The developer feature is hidden without developer availability, and its package with it.
  auto features = vui_mods_features(m.get());
  ASSERT_EQ(features.size(), 2u);
  EXPECT_STREQ(features[0].name, "Alpha");
  EXPECT_EQ(vui_mods_packages(m.get()).size(), 1u);
  fake.features[2].developer_available = 1;
  EXPECT_EQ(vui_mods_features(m.get()).size(), 3u);
  table.developer_flag = 1;
  EXPECT_EQ(vui_mods_features(m.get()).size(), 2u);

  vui_mods_set_all(m.get(), true);
  EXPECT_STREQ(m->mods_status, "All mod features enabled. Changes apply on PLAY.");
  EXPECT_EQ(fake.set_features.size(), 2u);
  fake.fail_calls = true;
  vui_mods_set_all(m.get(), false);
  EXPECT_STREQ(m->mods_status, "The mod operation failed.");
  EXPECT_EQ(fake.calls["feature_set_enabled"], 3);  // stops at the first failure
  fake.last_error = "disk full";
  vui_mods_install(m.get(), "/mods/a.psxmod");
  EXPECT_STREQ(m->mods_status, "disk full");
  fake.fail_calls = false;
  vui_mods_install(m.get(), "/mods/a.psxmod");
  EXPECT_STREQ(m->mods_status, "Package installed. Changes apply when you press PLAY.");
  vui_mods_install(m.get(), "/mods/signed.psxmod");
  EXPECT_STREQ(m->mods_status, "Signed Pack verified. Changes apply on PLAY.");
  EXPECT_EQ(vui_mods_extension(m.get()), ".psxmod");

  // Commit: failure keeps PLAY from going on and shows the error.
  fake.commit_result = 1;
  fake.last_error = "";
  EXPECT_FALSE(vui_mods_commit(m.get(), "/x.gba"));
  EXPECT_STREQ(m->mods_status, "The mod operation failed.");
  fake.commit_result = 0;
  EXPECT_TRUE(vui_mods_commit(m.get(), "/x.gba"));
}

TEST(SetupJobsModsTable, OnlyPackageSlotsGiveThePackagesView) {
  test_support::FakeMods fake;
  fake.packages = {fake_package("p1", "Pack One", "1.0")};
  vui_mods_ops table = test_support::fake_mods_table(&fake, true);
  vui_host_desc desc = test_support::gba_desc();
  auto m = test_support::make_model(&desc);
  m->mods = &table;
  EXPECT_FALSE(vui_mods_features_view(m.get()));
  EXPECT_EQ(vui_mods_packages(m.get()).size(), 1u);
  EXPECT_TRUE(vui_mods_features(m.get()).empty());
  EXPECT_TRUE(vui_mods_commit(m.get(), ""));  // no commit slot: nothing to do
}

}  // namespace
