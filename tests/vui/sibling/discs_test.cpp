// PlayStation disc sets: labels, paths, matching the selected image, finding the other discs, SBI files
// through the host, and the disc check the card shows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vui/sibling/fake_media_host.h"
#include "vui/vui_test_support.h"

namespace {

using test_support::write_text;

TEST(VuiDiscNames, PathSame) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"/a/Game (Disc 1).cue", "/b/game (disc 1).BIN", true},
      {"C:\\x\\GAME.cue", "/y/game.chd", true},
      {"/a/game.cue", "/a/game.cue", true},
      {"/a/game1.cue", "/a/game2.cue", false},
      {"/a/.cue", "/b/.bin", false},  // a name that is only an extension keeps it as its stem
      {"/a/.cue", "/b/.cue", true},   // equal texts
      {"/a/.cue", "/b/.CUE", true},
      {"/a/\xC3\x84.cue", "/b/\xC3\xA4.cue", false},  // only ASCII letters fold
      {"", "", false},
      {nullptr, "/a", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vui_path_same(c.a, c.b), c.same) << (c.a ? c.a : "(null)") << " / " << c.b;
  }
}

TEST(VuiDiscNames, SbiNames) {
  EXPECT_TRUE(vui_sbi_name_ok("/x/game.sbi"));
  EXPECT_TRUE(vui_sbi_name_ok("/x/GAME.SBI"));
  EXPECT_TRUE(vui_sbi_name_ok(".sbi"));
  EXPECT_FALSE(vui_sbi_name_ok("sbi"));
  EXPECT_FALSE(vui_sbi_name_ok("/x/game.sbix"));
  EXPECT_FALSE(vui_sbi_name_ok(nullptr));
}

TEST(VuiDiscNames, NumberedName) {
  struct Case {
    const char* source;
    const char* prefix;
    bool space;
    int from, to;
    const char* out;
    int replaced;
  };
  const Case cases[] = {
      {"Game (DISC 1).cue", "disc", true, 1, 2, "Game (DISC 2).cue", 1},
      {"Game (Disc 12).cue", "disc", true, 1, 2, "Game (Disc 12).cue", 0},
      {"Game_CD1_cd1.bin", "cd", false, 1, 3, "Game_CD3_cd3.bin", 2},
      {"disc1", "disc", true, 1, 2, "disc1", 0},
      {"Disc 9 of 9", "disc", true, 9, 10, "Disc 10 of 9", 1},
      {"Dis", "disc", false, 1, 2, "Dis", 0},
      // Bytes above 127 are copied as they are and never taken for letters of the prefix.
      {"\xC3\x84 Disc 1.cue", "disc", true, 1, 2, "\xC3\x84 Disc 2.cue", 1},
      {"\xC4isc 1", "disc", true, 1, 2, "\xC4isc 1", 0},
  };
  for (const Case& c : cases) {
    char out[64];
    EXPECT_EQ(vui_disc_numbered_name(c.source, c.prefix, c.space, c.from, c.to, out, sizeof out), c.replaced)
        << c.source;
    EXPECT_STREQ(out, c.out) << c.source;
  }
  char tiny[8];
  EXPECT_EQ(vui_disc_numbered_name("Disc 1 x", "disc", true, 1, 2, tiny, sizeof tiny), 0);
}

struct DiscSet {
  test_support::TempFolder dir;
  test_support::FakeMediaHost host;
  vui_host_desc desc = host.desc("psx");
  std::string file(const std::string& name, bool create = true) {
    const std::string path = dir.file(name);
    if (create) write_text(path, "disc");
    return path;
  }
  std::unique_ptr<vui_model> model(const std::vector<std::string>& paths,
                                   const std::vector<int>& numbers = {}, const char* image = "",
                                   vui_settings* settings = nullptr) {
    host.set_discs(&desc, paths, numbers);
    return test_support::make_model(&desc, settings, image);
  }
};

TEST(VuiDiscSet, LabelsNumbersAndPaths) {
  DiscSet d;
  const std::string one = d.file("Game (Disc 1).cue");
  const std::string two = d.file("Game (Disc 2).cue", false);
  auto m = d.model({one, two}, {0, 5});
  ASSERT_EQ(vui_disc_count(m.get()), 2);
  EXPECT_STREQ(vui_disc_label(m.get(), 0), "Disc 1");
  EXPECT_STREQ(vui_disc_label(m.get(), 1), "Disc 5");
  EXPECT_STREQ(vui_disc_label(m.get(), 2), "");
  EXPECT_EQ(vui_disc_number(m.get(), 1), 5);
  EXPECT_EQ(vui_disc_number(m.get(), -1), 0);
  EXPECT_EQ(vui_disc_path(m.get(), 1), two);
  EXPECT_STREQ(vui_disc_expected_name(m.get(), 1), "Game (Disc 2).cue");
  EXPECT_TRUE(vui_disc_exists(m.get(), 0));
  EXPECT_FALSE(vui_disc_exists(m.get(), 1));
  EXPECT_EQ(vui_disc_located_count(m.get()), 1);
  EXPECT_EQ(vui_disc_current(m.get()), 0);
  EXPECT_EQ(vui_disc_count(nullptr), 0);

  // Without a set: no current disc, nothing to find.
  vui_host_desc single = d.host.desc("psx");
  auto none = test_support::make_model(&single);
  EXPECT_EQ(vui_disc_current(none.get()), -1);
  EXPECT_EQ(vui_disc_set_locate(none.get()), 0);
}

TEST(VuiDiscSet, SelectingAnImageMatchesItsDisc) {
  DiscSet d;
  const std::string one = d.file("Game (Disc 1).cue");
  const std::string two = d.file("Game (Disc 2).cue");
  const std::string elsewhere = d.file("GAME (DISC 2).bin");
  auto m = d.model({one, two});
  vui_image_select(m.get(), elsewhere.c_str());
  EXPECT_EQ(m->current_disc, 1);
  EXPECT_EQ(m->settings.disc_number, 2);
  // An image of no disc becomes the current disc's chosen file.
  const std::string other = d.file("Other.cue");
  vui_image_select(m.get(), other.c_str());
  EXPECT_EQ(m->current_disc, 1);
  EXPECT_EQ(vui_disc_path(m.get(), 1), other);

  vui_disc_select(m.get(), 0);
  EXPECT_EQ(m->current_disc, 0);
  EXPECT_STREQ(m->image_path, one.c_str());
  EXPECT_EQ(m->settings.disc_number, 1);
  vui_disc_select(m.get(), 7);  // outside the set
  EXPECT_EQ(m->current_disc, 0);
}

TEST(VuiDiscSet, LocateFindsTheOtherDiscsBesideTheAnchor) {
  DiscSet d;
  const std::string missing = d.file("Missing (Disc 1).cue", false);
  const std::string two = d.file("Game (Disc 2).cue");
  const std::string three = d.file("Game (Disc 3).cue");
  d.file("Game (Disc 4).cue");
  auto m = d.model({missing, two, d.dir.file("x3.cue"), d.dir.file("x4.cue"), d.dir.file("y2.cue")},
                   {1, 2, 3, 4, 2});
  // The first entry is missing: the second is the anchor; the one with the anchor's number is never derived.
  EXPECT_EQ(vui_disc_set_locate(m.get()), 2);
  EXPECT_EQ(vui_disc_path(m.get(), 2), three);
  EXPECT_EQ(vui_disc_path(m.get(), 3), d.dir.file("Game (Disc 4).cue"));
  EXPECT_EQ(vui_disc_path(m.get(), 4), d.dir.file("y2.cue"));
  EXPECT_EQ(vui_disc_path(m.get(), 0), missing);  // disc 1's name is not in the folder

  vui_disc_find_others(m.get());
  EXPECT_STREQ(m->sibling.setup_message,
               "No sibling disc images found next to the one you picked -- browse for them.");
}

TEST(VuiDiscSet, LocateTriesTheCdPrefix) {
  DiscSet d;
  const std::string one = d.file("game_cd1.bin");
  d.file("game_cd2.bin");
  auto m = d.model({one, d.dir.file("b.bin")});
  vui_disc_find_others(m.get());
  EXPECT_STREQ(m->sibling.setup_message, "Located 1 more disc image(s).");
  EXPECT_EQ(vui_disc_path(m.get(), 1), d.dir.file("game_cd2.bin"));

  // A set of one disc never searches.
  auto single = d.model({one});
  EXPECT_EQ(vui_disc_set_locate(single.get()), 0);
}

TEST(VuiDiscSet, SbiFilesGoThroughTheHost) {
  DiscSet d;
  const std::string one = d.file("Game (Disc 1).cue");
  const std::string two = d.file("Game (Disc 2).cue");
  auto m = d.model({one, two});
  // Without the host's SBI callback: the message, nothing stored, the host never asked.
  vui_host_desc no_callback = d.desc;
  no_callback.sbi_select = nullptr;
  auto plain = test_support::make_model(&no_callback);
  vui_sbi_select(plain.get(), 0, "/x/GAME.SBI");
  EXPECT_STREQ(plain->status, "Select a supported disc first, then select its matching SBI file.");
  EXPECT_STREQ(plain->sibling.disc_paths[0], "");
  EXPECT_EQ(d.host.sbi_calls, 0);

  // The host accepts and names the file to use; the current disc is selected at once.
  const std::string fixed = d.file("Game (Disc 1) fixed.cue");
  d.host.sbi_out = fixed;
  vui_sbi_select(m.get(), 0, "/x/game.sbi");
  EXPECT_EQ(d.host.sbi_calls, 1);
  EXPECT_EQ(vui_disc_path(m.get(), 0), fixed);
  EXPECT_STREQ(m->image_path, fixed.c_str());

  // The host refuses: its message stands and nothing changes.
  d.host.sbi_answer = 0;
  d.host.sbi_message = "SBI does not match this disc.";
  vui_sbi_select(m.get(), 1, "/x/other.sbi");
  EXPECT_STREQ(m->status, "SBI does not match this disc.");
  EXPECT_EQ(vui_disc_path(m.get(), 1), two);

  // A plain file for the current disc is selected at once.
  const std::string chosen = d.file("Chosen.cue");
  vui_sbi_select(m.get(), 0, chosen.c_str());
  EXPECT_STREQ(m->image_path, chosen.c_str());
  // A path too long for the field is not stored cut.
  vui_sbi_select(m.get(), 1, ("/" + std::string(600, 'a')).c_str());
  EXPECT_EQ(vui_disc_path(m.get(), 1), two);
}

TEST(VuiDiscCheck, TheHostsVerdictIsCopiedCut) {
  DiscSet d;
  const std::string image = d.file("Game.cue");
  vui_disc_verdict& v = d.host.disc_verdict;
  std::memset(v.serial, 'S', sizeof v.serial);  // no terminator inside the field
  std::strcpy(v.region, "PAL");
  v.iso_ok = 7;
  v.verdict = 2;
  v.track_count = 3;
  v.tracks_ok = 1;
  v.sbi_state = 1;
  std::strcpy(v.message, "One track is short.");
  auto m = test_support::make_model(&d.desc, nullptr, image.c_str());
  EXPECT_EQ(d.host.disc_calls, 1);
  EXPECT_TRUE(d.host.zeroed_records);
  EXPECT_EQ(d.host.disc_paths.back(), image);
  const vui_disc_verdict& got = m->sibling.verdict;
  EXPECT_EQ(std::string(got.serial), std::string(15, 'S'));
  EXPECT_STREQ(got.region, "PAL");
  EXPECT_EQ(got.iso_ok, 1);
  EXPECT_EQ(got.verdict, 2);
  EXPECT_EQ(got.sbi_state, 1);
  EXPECT_STREQ(got.message, "One track is short.");
  EXPECT_EQ(m->disc_verdict, 2);
}

TEST(VuiDiscCheck, FallbackValuesWithoutAnAnswer) {
  DiscSet d;
  const std::string image = d.file("Game.cue");
  d.host.disc_answer = 0;
  d.desc.subtitle = "PAL";
  auto m = test_support::make_model(&d.desc, nullptr, image.c_str());
  EXPECT_EQ(std::strlen(m->sibling.verdict.serial), 10u);
  EXPECT_STREQ(m->sibling.verdict.region, "PAL");
  EXPECT_EQ(m->sibling.verdict.verdict, 1);
  d.desc.subtitle = nullptr;
  m = test_support::make_model(&d.desc, nullptr, image.c_str());
  EXPECT_STREQ(m->sibling.verdict.region, "NTSC-U");
  // No image: everything cleared, and the host is not asked.
  const int calls = d.host.disc_calls;
  m = test_support::make_model(&d.desc);
  EXPECT_EQ(m->sibling.verdict.verdict, 0);
  EXPECT_STREQ(m->sibling.verdict.serial, "");
  EXPECT_EQ(d.host.disc_calls, calls);
  // A cartridge console has no disc check.
  vui_host_desc snes = d.host.desc("snes");
  m = test_support::make_model(&snes, nullptr, image.c_str());
  EXPECT_EQ(m->sibling.verdict.verdict, 0);
  EXPECT_EQ(d.host.disc_calls, calls);
}

}  // namespace
