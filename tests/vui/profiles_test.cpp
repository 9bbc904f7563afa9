// Systems a host can name, the console profiles and the section registry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vui/vui_test_support.h"

namespace {

// Checks how a system alias or a host descriptor leads to a console profile, and how a
// descriptor's flags decide which sections a page shows. The first tests apply an alias to a
// descriptor and read back names and flags; the next feed display names or bare flags to the
// profile lookup; the last build a model from a descriptor and list its sections in order. The
// tests share constant tables but no mutable state, so they can run in any order. Names that may
// be null pass through text, which lets two unset names compare equal and keeps a null out of
// std::string.
std::string text(const char* t) {
  return t ? t : "(null)";
}

// One expected result of applying an alias. A row with a null system_id still expects a display
// name and a return of 1: "snes" leaves the id unset but fills "SUPER NINTENDO". An unset id is
// therefore no sign that the alias was unknown; the return value tells that.
struct SystemCase {
  const char* alias;
  const char* system_id;  // nullptr: the row sets none
  const char* display_name;
  const char* media_noun;
};

// Every alias of every system, some in mixed case.
const SystemCase kSystemCases[] = {
    {"psx", "psx", "PLAYSTATION", "Disc"},
    {"PS1", "psx", "PLAYSTATION", "Disc"},
    {"PlayStation", "psx", "PLAYSTATION", "Disc"},
    {"snes", nullptr, "SUPER NINTENDO", "ROM"},
    {"SFC", nullptr, "SUPER NINTENDO", "ROM"},
    {"superNintendo", nullptr, "SUPER NINTENDO", "ROM"},
    {"gba", "gba", "GAME BOY ADVANCE", "ROM"},
    {"GBA", "gba", "GAME BOY ADVANCE", "ROM"},
    {"GameBoyAdvance", "gba", "GAME BOY ADVANCE", "ROM"},
    {"n64", "n64", "NINTENDO 64", "ROM"},
    {"Nintendo64", "n64", "NINTENDO 64", "ROM"},
    {"nes", "nes", "NINTENDO ENTERTAINMENT SYSTEM", "ROM"},
    {"famicom", "nes", "NINTENDO ENTERTAINMENT SYSTEM", "ROM"},
    {"NintendoEntertainmentSystem", "nes", "NINTENDO ENTERTAINMENT SYSTEM", "ROM"},
    {"genesis", "genesis", "SEGA GENESIS", "ROM"},
    {"MD", "genesis", "SEGA GENESIS", "ROM"},
    {"megadrive", "genesis", "SEGA GENESIS", "ROM"},
    {"SegaGenesis", "genesis", "SEGA GENESIS", "ROM"},
    {"gbc", "gbc", "GAME BOY COLOR", "ROM"},
    {"cgb", "gbc", "GAME BOY COLOR", "ROM"},
    {"gameboycolor", "gbc", "GAME BOY COLOR", "ROM"},
    {"gb", "gb", "GAME BOY", "ROM"},
    {"DMG", "gb", "GAME BOY", "ROM"},
    {"gameboy", "gb", "GAME BOY", "ROM"},
    {"nds", "nds", "NINTENDO DS", "ROM"},
    {"ds", "nds", "NINTENDO DS", "ROM"},
    {"NintendoDS", "nds", "NINTENDO DS", "ROM"},
    {"smsgg", nullptr, "MASTER SYSTEM", "ROM"},
    {"sms", nullptr, "MASTER SYSTEM", "ROM"},
    {"GG", nullptr, "MASTER SYSTEM", "ROM"},
    {"vb", nullptr, "VIRTUAL BOY", "ROM"},
    {"VirtualBoy", nullptr, "VIRTUAL BOY", "ROM"},
};

TEST(VuiApplySystem, EveryAliasFillsItsSystem) {
  for (const SystemCase& c : kSystemCases) {
    SCOPED_TRACE(c.alias);
    // A fresh zeroed descriptor for each row, so a field filled by the previous alias cannot make
    // this one pass.
    vui_host_desc desc = {};
    EXPECT_EQ(vui_host_desc_apply_system(c.alias, &desc), 1);
    // For a row such as "sms" both sides become "(null)" and match. If the call did set an id
    // there, the real text would differ from "(null)" and the row would fail.
    EXPECT_EQ(text(desc.system_id), text(c.system_id));
    EXPECT_EQ(text(desc.system_display_name), c.display_name);
    EXPECT_EQ(text(desc.media_noun), c.media_noun);
    // The descriptor then finds the profile of its own display name.
    const vui_console_profile* profile = vui_console_profile_find(&desc);
    // The assertion leaves the whole test on a null profile, because the next line reads through
    // the pointer. The remaining aliases are then not tried; the trace names the alias that
    // stopped it.
    ASSERT_NE(profile, nullptr);
    EXPECT_STREQ(profile->display_name, c.display_name);
  }
}

TEST(VuiApplySystem, FlagsOfEachSystem) {
  vui_host_desc gba = {};
  vui_host_desc_apply_system("gba", &gba);
  EXPECT_EQ(gba.players, 1);
  EXPECT_EQ(gba.offer_supersampling, 1);
  EXPECT_EQ(gba.uses_bios, 1);
  EXPECT_EQ(gba.offer_renderer, 0);
  EXPECT_EQ(gba.offer_widescreen, 0);

  vui_host_desc psx = {};
  // These two fields start out nonzero on purpose. The expectations of 0 below then show that
  // applying "psx" overwrites what the host had set; from a zeroed descriptor they would also pass
  // if the call left the fields alone.
  psx.offer_widescreen = 1;
  psx.aspect_mask = 7;
  vui_host_desc_apply_system("psx", &psx);
  EXPECT_EQ(psx.offer_widescreen, 0);
  EXPECT_EQ(psx.aspect_mask, 0u);
  // The flags are joined with &&, so one that is zero fails the whole expectation without saying
  // which. Split the expression when hunting for the field that changed.
  EXPECT_TRUE(psx.ports_per_player_flags[0] && psx.ports_per_player_flags[1]);
  EXPECT_TRUE(psx.offer_window_width && psx.offer_renderer && psx.offer_internal_scale &&
              psx.offer_supersampling && psx.offer_display_toggle && psx.offer_screen_mode &&
              psx.offer_sample_rate && psx.uses_bios && psx.volume_step_5 && psx.offer_rewind &&
              psx.offer_vsync && psx.offer_scaling_filter && psx.offer_scanlines);

  vui_host_desc snes = {};
  vui_host_desc_apply_system("snes", &snes);
  EXPECT_EQ(snes.offer_widescreen, 1);
  // A player count of 0 here means the call leaves the field at its zero start, while "gba", "gb",
  // "gbc" and "nds" each set it to 1.
  EXPECT_EQ(snes.players, 0);

  vui_host_desc n64 = {};
  vui_host_desc_apply_system("n64", &n64);
  EXPECT_TRUE(n64.offer_renderer && n64.offer_internal_scale && n64.offer_supersampling);

  vui_host_desc nes = {};
  vui_host_desc_apply_system("nes", &nes);
  EXPECT_TRUE(nes.snes_style_display[0] && nes.snes_style_display[1] && nes.offer_renderer);

  vui_host_desc genesis = {};
  vui_host_desc_apply_system("genesis", &genesis);
  EXPECT_TRUE(genesis.ports_per_player_flags[0] && genesis.ports_per_player_flags[1] &&
              genesis.offer_widescreen);

  // Both handhelds get the same three results. They share the single player and supersampling with
  // "gba" but differ from it in uses_bios, which stays 0.
  for (const char* id : {"gb", "gbc"}) {
    vui_host_desc gb = {};
    vui_host_desc_apply_system(id, &gb);
    EXPECT_EQ(gb.players, 1) << id;
    EXPECT_EQ(gb.offer_supersampling, 1) << id;
    EXPECT_EQ(gb.uses_bios, 0) << id;
  }

  vui_host_desc nds = {};
  vui_host_desc_apply_system("nds", &nds);
  EXPECT_TRUE(nds.offer_internal_scale && nds.offer_supersampling && nds.uses_bios && nds.offer_stylus);
  EXPECT_EQ(nds.players, 1);
  EXPECT_EQ(nds.assist_row_count, 2);
  // The label table must exist because two assist rows were announced just above. The key and pad
  // defaults are tested for presence, not for their codes.
  ASSERT_NE(nds.assist_labels, nullptr);
  EXPECT_NE(nds.default_assist_keys, nullptr);
  EXPECT_NE(nds.default_assist_pads, nullptr);

  for (const char* id : {"sms", "vb"}) {
    vui_host_desc plain = {};
    vui_host_desc_apply_system(id, &plain);
    // Adding the fields checks four zeros at once. It works because they are flags and a count
    // that do not go negative; two values that cancel out would slip through.
    EXPECT_EQ(plain.uses_bios + plain.offer_widescreen + plain.players + plain.offer_renderer, 0) << id;
  }
}

TEST(VuiApplySystem, UnknownNullAndBlankIdsMatchNothing) {
  // The near misses show that the whole id has to match. "gba " has a trailing blank, "gbaa" one
  // letter too many, and "gameboy advance" a blank that the accepted alias "GameBoyAdvance" lacks.
  // Letter case is the one difference the alias table allows.
  for (const char* id : {"gameboy advance", "gba ", "", "atari", "gbaa"}) {
    vui_host_desc desc = {};
    EXPECT_EQ(vui_host_desc_apply_system(id, &desc), 0) << id;
    // A failed lookup still writes to the descriptor: the media noun becomes "ROM" although the id
    // and display name stay null. Code that shows the noun can thus rely on it after a return of
    // 0.
    EXPECT_STREQ(desc.media_noun, "ROM") << id;
    EXPECT_EQ(desc.system_id, nullptr) << id;
    EXPECT_EQ(desc.system_display_name, nullptr) << id;
    EXPECT_EQ(desc.uses_bios, 0) << id;
  }
  vui_host_desc desc = {};
  EXPECT_EQ(vui_host_desc_apply_system(nullptr, &desc), 0);
  EXPECT_EQ(desc.system_id, nullptr);
  // A null descriptor gives 0 even for a known alias, so the result also covers the case where
  // there was nothing to fill.
  EXPECT_EQ(vui_host_desc_apply_system("gba", nullptr), 0);
}

// Each predicate is held against its own aliases and against ids that are close to them. Several
// of the rejected ids contain an accepted one: "gbc" starts with "gb", "snes" ends in "nes" and
// "3ds" ends in "ds", so a prefix, suffix or substring comparison would fail here.
TEST(VuiSystemIs, AliasesOfEachSystemAlone) {
  struct Case {
    int (*is)(const char*);
    std::vector<const char*> yes;
    std::vector<const char*> no;
  };
  const Case cases[] = {
      {vui_system_is_gb, {"gb", "DMG", "gameboy"}, {"gbc", "gba", "game boy"}},
      {vui_system_is_gbc, {"gbc", "CGB", "gameboycolor"}, {"gb", "gba"}},
      {vui_system_is_genesis, {"genesis", "md", "MegaDrive", "segagenesis"}, {"sms", "gen"}},
      {vui_system_is_nds, {"nds", "DS", "nintendods"}, {"3ds", "n64"}},
      {vui_system_is_nes, {"nes", "Famicom", "nintendoentertainmentsystem"}, {"snes", "fc"}},
      {vui_system_is_psx, {"psx", "ps1", "PlayStation"}, {"ps2", "psp"}},
      {vui_system_is_snes, {"snes", "sfc", "SuperNintendo"}, {"nes", "super nintendo"}},
  };
  for (const Case& c : cases) {
    // The result is compared with exactly 1, so a predicate that returned some other nonzero value
    // for a match would fail.
    for (const char* id : c.yes) EXPECT_EQ(c.is(id), 1) << id;
    for (const char* id : c.no) EXPECT_EQ(c.is(id), 0) << id;
    EXPECT_EQ(c.is(nullptr), 0);
    EXPECT_EQ(c.is(""), 0);
  }
}

// The lookup goes by display name here, since no other field is set. It takes spellings that the
// alias predicates reject, such as "game boy" with a blank, and short forms beside the full name:
// "genesis" and "SEGA GENESIS" find the same profile. "NINTENDO" alone means nes, yet "Nintendo
// 64" and "NINTENDO DS" still reach their own profiles.
TEST(VuiProfileFind, DisplayNamesInAnyCase) {
  const struct {
    const char* name;
    const char* id;
  } cases[] = {
      {"PLAYSTATION", "psx"},      {"super nintendo", "snes"},
      {"Nintendo 64", "n64"},      {"SEGA GENESIS", "genesis"},
      {"genesis", "genesis"},      {"game boy advance", "gba"},
      {"GAME BOY ADVANCE", "gba"}, {"Nintendo Entertainment System", "nes"},
      {"NINTENDO", "nes"},         {"GAME BOY COLOR", "gbc"},
      {"game boy", "gb"},          {"NINTENDO DS", "nds"},
      {"Master System", "smsgg"},  {"VIRTUAL BOY", "vb"},
  };
  for (const auto& c : cases) {
    vui_host_desc desc = {};
    desc.system_display_name = c.name;
    const vui_console_profile* profile = vui_console_profile_find(&desc);
    ASSERT_NE(profile, nullptr) << c.name;
    EXPECT_STREQ(profile->id, c.id) << c.name;
  }
}

TEST(VuiProfileFind, NullBlankAndUnmatchedFallBackByCapability) {
  // Without a descriptor there are neither names nor flags to go by, and the lookup still returns
  // a profile, the same one as for a descriptor with no flags.
  EXPECT_STREQ(vui_console_profile_find(nullptr)->id, "snes");

  // The trailing blank makes the name unknown; the GBA host's BIOS flag then picks the disc console.
  vui_host_desc gba = test_support::gba_desc();
  gba.system_display_name = "GAME BOY ADVANCE ";
  EXPECT_STREQ(vui_console_profile_find(&gba)->id, "psx");

  // One capability setting and the profile it should lead to when the name is of no help. The
  // setters are lambdas without captures, which is what lets them convert to a plain function
  // pointer.
  struct Case {
    const char* what;
    void (*set)(vui_host_desc*);
    const char* id;
  };
  const Case cases[] = {
      {"no flags", [](vui_host_desc*) {}, "snes"},
      {"uses_bios", [](vui_host_desc* d) { d->uses_bios = 1; }, "psx"},
      {"pad-type flag 0", [](vui_host_desc* d) { d->ports_per_player_flags[0] = 1; }, "psx"},
      {"pad-type flag 1", [](vui_host_desc* d) { d->ports_per_player_flags[1] = 1; }, "psx"},
      {"window width", [](vui_host_desc* d) { d->offer_window_width = 1; }, "psx"},
      {"renderer", [](vui_host_desc* d) { d->offer_renderer = 1; }, "psx"},
      {"internal scale", [](vui_host_desc* d) { d->offer_internal_scale = 1; }, "psx"},
      {"other flags",
       [](vui_host_desc* d) { d->offer_supersampling = d->offer_widescreen = d->offer_refresh = 1; }, "snes"},
  };
  // The cast gives the list one element type; a bare nullptr beside string literals would not
  // compile here. Crossing three unusable names with eight settings gives 24 lookups, and the
  // answer depends on the flags alone: uses_bios leads to "psx" whether the name is null, blank or
  // "ATARI LYNX".
  for (const char* name : {static_cast<const char*>(nullptr), "", "ATARI LYNX"}) {
    for (const Case& c : cases) {
      vui_host_desc desc = {};
      desc.system_display_name = name;
      c.set(&desc);
      EXPECT_STREQ(vui_console_profile_find(&desc)->id, c.id) << c.what << " / " << text(name);
    }
  }
}

TEST(VuiProfiles, TheGameBoyAdvanceProfile) {
  EXPECT_EQ(vui_console_profile_count, 11u);
  const vui_console_profile* gba = vui_console_profile_by_id("gba");
  ASSERT_NE(gba, nullptr);
  EXPECT_STREQ(gba->display_name, "GAME BOY ADVANCE");
  EXPECT_STREQ(gba->media_noun, "ROM");
  const char* buttons[] = {"Up", "Down", "Left", "Right", "A", "B", "L", "R", "Start", "Select"};
  // The count is asserted before the loop, which reads ten entries by index. Each button's index
  // must equal its position, so reordering the table without renumbering it fails here.
  ASSERT_EQ(gba->button_count, 10u);
  for (uint32_t i = 0; i < 10; ++i) {
    EXPECT_STREQ(gba->buttons[i].label, buttons[i]);
    EXPECT_EQ(gba->buttons[i].index, i);
  }
  EXPECT_STREQ(gba->pad_image, "pad_gba.tga");
  EXPECT_EQ(gba->max_players, 1);
  EXPECT_EQ(gba->hotkey_mask, 1013u);
  EXPECT_EQ(gba->save_kind, 1);
  EXPECT_EQ(gba->disc_medium, 0);
  EXPECT_EQ(gba->key_slots, 0);
  // Guards the read of entry 4 below, the last of the five modes.
  ASSERT_EQ(gba->screen_mode_count, 5u);
  EXPECT_STREQ(gba->screen_modes[0], "Raw");
  EXPECT_STREQ(gba->screen_modes[4], "Classic");
  EXPECT_STREQ(gba->file_type_label, "Game Boy Advance ROM (.gba)");
  // This console's images carry no copier header: the digests cover the whole file, as the run driver's do.
  EXPECT_EQ(gba->image_header, VUI_HEADER_NONE);
}

TEST(VuiProfiles, TableFactsOfEveryProfile) {
  // One row for each of the 11 profiles counted in the test above. A new profile needs a row here
  // and a new count there, as this loop visits only the ids it lists and would not notice an extra
  // one.
  const struct {
    const char* id;
    uint32_t buttons;
    int32_t max_players;
    uint32_t hotkey_mask;
    int32_t save_kind;
    int32_t key_slots;
  } cases[] = {
      {"snes", 12, 2, 51199, 1, 1}, {"psx", 24, 8, 181137, 2, 2}, {"gba", 10, 1, 1013, 1, 0},
      {"n64", 18, 4, 0, 1, 1},      {"nes", 8, 4, 0, 1, 0},       {"genesis", 12, 4, 0, 1, 1},
      {"gb", 8, 1, 0, 1, 2},        {"gbc", 8, 1, 0, 1, 2},       {"nds", 12, 1, 0, 0, 0},
      {"smsgg", 12, 2, 2047, 0, 0}, {"vb", 12, 2, 2047, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const vui_console_profile* p = vui_console_profile_by_id(c.id);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->button_count, c.buttons);
    EXPECT_EQ(p->max_players, c.max_players);
    EXPECT_EQ(p->hotkey_mask, c.hotkey_mask);
    EXPECT_EQ(p->save_kind, c.save_kind);
    EXPECT_EQ(p->key_slots, c.key_slots);
    // Exactly one row expects a disc medium and one expects a pak on every port; the others must
    // be 0. For "gba" both comparisons with strcmp fail, so both expected values are 0.
    EXPECT_EQ(p->disc_medium, std::strcmp(c.id, "psx") == 0 ? 1 : 0);
    EXPECT_EQ(p->pak_on_every_port, std::strcmp(c.id, "n64") == 0 ? 1 : 0);
    ASSERT_NE(p->controller_sections, nullptr);
    EXPECT_STREQ(p->controller_sections[0], "controller_config");
  }
  // No null check is needed at this point: the loop asserted that each listed profile exists, and
  // "genesis" and "gb" are both in its table.
  const vui_console_profile* genesis = vui_console_profile_by_id("genesis");
  ASSERT_EQ(genesis->controller_type_count, 2u);
  EXPECT_STREQ(genesis->controller_types[1].label, "6-Button");
  EXPECT_EQ(vui_console_profile_by_id("gb")->screen_mode_count, 7u);
}

// Reduces section rows to their ids and keeps their order, so the comparisons below fail on a
// wrong order as well as on a missing or extra section.
std::vector<std::string> ids(const std::vector<const vui_section*>& rows) {
  std::vector<std::string> out;
  for (const vui_section* row : rows) out.push_back(row->id);
  return out;
}

TEST(VuiSections, GbaSettingsPageShowsSolarOnlyForASolarTitle) {
  vui_host_desc desc = test_support::gba_desc();
  auto model = test_support::make_model(&desc);
  using V = std::vector<std::string>;
  EXPECT_EQ(ids(vui_page_sections(model.get(), VUI_PAGE_SETTINGS, VUI_COLUMN_LEFT)), V({"video"}));
  EXPECT_EQ(ids(vui_page_sections(model.get(), VUI_PAGE_SETTINGS, VUI_COLUMN_RIGHT)), V({"audio", "system"}));
  EXPECT_EQ(ids(vui_page_sections(model.get(), VUI_PAGE_SETTINGS, VUI_COLUMN_FULL)), V({"hotkeys"}));
  EXPECT_EQ(ids(vui_page_sections(model.get(), VUI_PAGE_DASHBOARD, -1)), V({"game", "controller"}));
  EXPECT_EQ(ids(vui_page_sections(model.get(), VUI_PAGE_CONTROLLER, -1)), V({"controller_config"}));

  // The model is built again after each change of the descriptor, so each list reflects the flags
  // then in force. With solar offered the right column grows from audio, system to audio, system,
  // solar; once uses_bios is cleared, system drops out and solar stays.
  desc.offer_solar = 1;
  model = test_support::make_model(&desc);
  EXPECT_EQ(ids(vui_page_sections(model.get(), VUI_PAGE_SETTINGS, VUI_COLUMN_RIGHT)),
            V({"audio", "system", "solar"}));

  // A title without a BIOS has no SYSTEM section.
  desc.uses_bios = 0;
  model = test_support::make_model(&desc);
  EXPECT_EQ(ids(vui_page_sections(model.get(), VUI_PAGE_SETTINGS, VUI_COLUMN_RIGHT)), V({"audio", "solar"}));
}

TEST(VuiSections, RegistryRowsAndPredicatesOfSiblingSections) {
  int rows = 0;
  // The table ends with a row whose id is null, and that row is not counted. Without it this loop
  // would run past the end.
  for (const vui_section* row = vui_sections; row->id; ++row) ++rows;
  EXPECT_EQ(rows, 12);
  EXPECT_EQ(vui_section_find("nothing"), nullptr);
  EXPECT_EQ(vui_section_find(nullptr), nullptr);
  EXPECT_EQ(vui_section_find("hotkeys")->column, VUI_COLUMN_FULL);

  // The disc console's dashboard: memory cards always; the identity block only when offered.
  vui_host_desc psx = {};
  vui_host_desc_apply_system("psx", &psx);
  psx.path_file_name = "/nonexistent-tessarine-folder/rom.cfg";
  auto model = test_support::make_model(&psx);
  EXPECT_EQ(ids(vui_page_sections(model.get(), VUI_PAGE_DASHBOARD, -1)),
            std::vector<std::string>({"game", "controller", "save"}));

  vui_host_desc nds = {};
  vui_host_desc_apply_system("nds", &nds);
  nds.path_file_name = psx.path_file_name;
  model = test_support::make_model(&nds);
  EXPECT_EQ(ids(vui_page_sections(model.get(), VUI_PAGE_DASHBOARD, -1)),
            std::vector<std::string>({"game", "controller"}));
  nds.offer_identity = 1;
  // Offering the identity block adds one dashboard row at the end. The right settings column
  // checked last has no "system" row, though applying "nds" sets uses_bios, so that flag alone
  // does not bring the section in.
  model = test_support::make_model(&nds);
  EXPECT_EQ(ids(vui_page_sections(model.get(), VUI_PAGE_DASHBOARD, -1)),
            std::vector<std::string>({"game", "controller", "identity"}));
  // The stylus switch lives in the "input" section.
  EXPECT_EQ(ids(vui_page_sections(model.get(), VUI_PAGE_SETTINGS, VUI_COLUMN_RIGHT)),
            std::vector<std::string>({"audio", "input"}));
}

}  // namespace
