// The model: init with its defaults and clamps, the copy back, restore defaults and PLAY's gates.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "vui/vui_test_support.h"

namespace {

using test_support::gba_desc;
using test_support::make_model;

// With no descriptor the model still has to be complete: text fields hold usable strings, and the
// profile falls back to snes with two players, so later calls can read the profile without a null
// check.
TEST(VuiModelInit, WithoutDescriptorOrSettings) {
  auto m = make_model(nullptr);
  EXPECT_STREQ(m->host.title, "Unknown Game");
  EXPECT_STREQ(m->host.subtitle, "");
  EXPECT_STREQ(m->host.media_noun, "ROM");
  EXPECT_EQ(m->host.players, 2);
  EXPECT_STREQ(m->profile->id, "snes");
  EXPECT_EQ(m->view, VUI_VIEW_DASHBOARD);
  EXPECT_EQ(m->action, VUI_ACTION_NONE);
  EXPECT_STREQ(m->image_name, "(none)");
  EXPECT_STREQ(m->image_size_text, "--");
  // Index 0 is a real disc, so -1 is what tells "no disc" apart from "first disc".
  EXPECT_EQ(m->current_disc, -1);
  // The expected idle value is -1.0, so clearing the model to zero bytes is not enough; init has
  // to set this timer explicitly.
  EXPECT_EQ(m->capture_timer[0], -1.0);
  // No BIOS used: always usable, nothing to say.
  EXPECT_TRUE(m->bios_ok);
  EXPECT_STREQ(m->bios_message, "");
}

// The player count passes two steps, a default for 0 and then a clamp to the profile's own limit.
// For nes, 12 becomes 4, while the same 12 on snes becomes 2; -3 on snes rises to 1. An in-range
// value such as n64 with 3 is kept.
TEST(VuiModelInit, DescriptorDefaultsAndClamps) {
  const struct {
    const char* system;
    int32_t players;
    int32_t seats;
  } cases[] = {
      {"gba", 0, 1},  // 0 gives 2, the profile lowers to 1
      {"snes", 0, 2}, {"snes", 12, 2}, {"snes", -3, 1}, {"nes", 12, 4}, {"n64", 3, 3},
  };
  for (const auto& c : cases) {
    vui_host_desc desc = {};
    // The system goes in first and the fields under test are written after it, so the values init
    // sees are the ones from the table.
    vui_host_desc_apply_system(c.system, &desc);
    desc.players = c.players;
    // Init reads a remembered image through this path file. Naming one in a folder that does not
    // exist keeps the result independent of whatever lies on the machine.
    desc.path_file_name = "/nonexistent-tessarine-folder/rom.cfg";
    auto m = make_model(&desc);
    EXPECT_EQ(m->host.players, c.seats) << c.system << " " << c.players;
  }

  // Each field here is set outside its range on purpose: pad type 9 comes back as 2, twelve assist
  // rows as 8, seven pak ports as 4. Eight rows is also the length of the default assist key and
  // pad arrays used further down.
  vui_host_desc desc = gba_desc();
  desc.title = "Zephyrion";
  desc.default_pad_type = 9;
  desc.assist_row_count = 12;
  // The upper bound must not end below the lower one. The minimum 0 is raised to 2, and the
  // maximum 1 comes out as 2 as well, which leaves a range of one value instead of an inverted
  // one.
  desc.ff_min = 0;
  desc.ff_max = 1;
  desc.max_pak_ports = 7;
  desc.lobby_name_count = 5;  // netplay off: not taken
  auto m = make_model(&desc);
  EXPECT_STREQ(m->host.title, "Zephyrion");
  EXPECT_EQ(m->host.default_pad_type, 2);
  EXPECT_EQ(m->host.assist_row_count, 8);
  EXPECT_EQ(m->host.ff_min, 2);
  EXPECT_EQ(m->host.ff_max, 2);
  EXPECT_EQ(m->host.max_pak_ports, 4);
  EXPECT_EQ(m->host.lobby_name_count, 0);
  EXPECT_FALSE(m->netplay_on);
  EXPECT_STREQ(m->profile->id, "gba");
}

// The third entry has an empty path, so counting stops there and the fourth is dropped although
// its path is filled in. Hosts therefore have to list their discs without gaps.
TEST(VuiModelInit, DiscSetEndsAtTheFirstEntryWithoutAPath) {
  const vui_disc_entry discs[] = {
      {1, nullptr, "/d/1.cue"}, {2, nullptr, "/d/2.cue"}, {3, nullptr, ""}, {4, nullptr, "/d/4.cue"}};
  vui_host_desc desc = {};
  vui_host_desc_apply_system("psx", &desc);
  desc.path_file_name = "/nonexistent-tessarine-folder/rom.cfg";
  desc.discs = discs;
  desc.disc_count = 4;
  vui_settings s = {};
  // Disc number 9 matches none of the two usable entries. The selection lands on index 1, the last
  // usable disc, and stays inside disc_count.
  s.disc_number = 9;
  auto m = make_model(&desc, &s);
  EXPECT_EQ(m->disc_count, 2);
  EXPECT_EQ(m->current_disc, 1);
}

// Values off the accepted list fall back to a fixed default rather than to the nearest entry:
// interval 5 becomes 15 although 8 is closer, and depth 0 becomes 50. Accepted values such as 100
// and 8 pass through unchanged.
TEST(VuiModelInit, RewindClamps) {
  const struct {
    int32_t depth, interval, want_depth, want_interval;
  } cases[] = {
      {75, 5, 50, 15},
      {100, 8, 100, 8},
      {200, 1, 200, 1},
      {0, 0, 50, 15},
      {150, 12, 150, 12},
      // The interval cycler offers 30: a stored 30 is kept.
      {50, 30, 50, 30},
  };
  vui_host_desc desc = gba_desc();
  for (const auto& c : cases) {
    vui_settings s = {};
    s.rewind_depth = c.depth;
    s.rewind_interval = c.interval;
    auto m = make_model(&desc, &s);
    EXPECT_EQ(m->settings.rewind_depth, c.want_depth) << c.depth;
    EXPECT_EQ(m->settings.rewind_interval, c.want_interval) << c.interval;
  }
}

// A patch can only be on while the host offers patches and a patch path is set. The three models
// below go through no path, path set, and offer withdrawn.
TEST(VuiModelInit, RomPatchAndPatchedImageState) {
  vui_host_desc desc = gba_desc();
  vui_settings s = {};
  s.rom_patch_enabled = 1;
  std::strcpy(s.rom_patch_sha1, "abc");
  std::strcpy(s.rom_patch_crc32, "1234abcd");
  std::strcpy(s.rom_patch_source_path, "/x.gba");

  desc.offer_rom_patch = 1;
  auto m = make_model(&desc, &s);
  EXPECT_EQ(m->settings.rom_patch_enabled, 0);  // no patch path
  // The digests and the source path describe a patched image, so they are cleared together with
  // the switch; stale values would otherwise outlive the patch they belong to.
  EXPECT_STREQ(m->settings.rom_patch_sha1, "");
  EXPECT_STREQ(m->settings.rom_patch_crc32, "");
  EXPECT_STREQ(m->settings.rom_patch_source_path, "");

  std::strcpy(s.rom_patch_path, "/p.ips");
  // The settings still carry enabled = 1 from the top of the test, because init corrected the
  // model's copy and not the caller's struct. Adding the path is thus enough to get the patch
  // switched on.
  m = make_model(&desc, &s);
  EXPECT_EQ(m->settings.rom_patch_enabled, 1);

  desc.offer_rom_patch = 0;
  m = make_model(&desc, &s);
  EXPECT_EQ(m->settings.rom_patch_enabled, 0);
  EXPECT_STREQ(m->settings.rom_patch_path, "");
}

// The stored multiplier is clamped to the host's range of 2 to 10, both ends included. Zero and
// negative values count as too low, and INT32_MAX checks that the comparison does not overflow.
TEST(VuiModelInit, FastForwardMultiplier) {
  vui_host_desc desc = gba_desc();
  desc.ff_min = 2;
  desc.ff_max = 10;
  const struct {
    int32_t in, out;
  } cases[] = {{0, 2}, {-4, 2}, {1, 2}, {4, 4}, {10, 10}, {11, 10}, {INT32_MAX, 10}};
  for (const auto& c : cases) {
    vui_settings s = {};
    s.ff_multiplier = c.in;
    EXPECT_EQ(make_model(&desc, &s)->settings.ff_multiplier, c.out) << c.in;
  }
}

// A binding of 0 means unbound, and only unbound rows inside the row count are filled. With two
// rows, key row 1 takes 31 and pad row 0 takes 109, while key row 2 stays 0.
TEST(VuiModelInit, DefaultAssistBindingsFillUnboundRows) {
  const int32_t keys[8] = {30, 31, 32, 33, 34, 35, 36, 37};
  const int32_t pads[8] = {109, 111, 1, 2, 3, 4, 5, 6};
  vui_host_desc desc = gba_desc();
  desc.default_assist_keys = keys;
  desc.default_assist_pads = pads;
  desc.assist_row_count = 2;
  vui_settings s = {};
  s.assist_keys[0] = 4;  // bound: kept
  s.assist_pads[1] = 7;
  auto m = make_model(&desc, &s);
  EXPECT_EQ(m->settings.assist_keys[0], 4);
  EXPECT_EQ(m->settings.assist_keys[1], 31);
  EXPECT_EQ(m->settings.assist_keys[2], 0);  // beyond the row count
  EXPECT_EQ(m->settings.assist_pads[0], 109);
  EXPECT_EQ(m->settings.assist_pads[1], 7);
  // The model keeps the whole default list, so entry 5 is present even though only two rows are in
  // use.
  EXPECT_EQ(m->default_assist_keys[5], 35);

  // Without host defaults the settings' own bindings are the defaults.
  desc.default_assist_pads = nullptr;
  // Taking away the pad list alone also turns off the key defaults: row 1 stays 0 although the key
  // list is still set. A host has to supply both lists for either to count.
  m = make_model(&desc, &s);
  EXPECT_EQ(m->default_assist_keys[0], 4);
  EXPECT_EQ(m->settings.assist_keys[1], 0);
}

// Both flags are reduced to 0 or 1, with any nonzero value, negative ones included, read as on.
// They exclude each other, and linear wins: 5 and 3 come out as 1 and 0.
TEST(VuiModelInit, FilterFlagsWithSharpScaling) {
  vui_host_desc desc = gba_desc();
  desc.offer_sharp_filter = 1;
  const struct {
    int32_t linear, sharp, want_linear, want_sharp;
  } cases[] = {{0, 0, 0, 0}, {5, 3, 1, 0}, {0, -1, 0, 1}, {1, 1, 1, 0}, {0, 7, 0, 1}};
  for (const auto& c : cases) {
    vui_settings s = {};
    s.linear_filter = c.linear;
    s.sharp_filter = c.sharp;
    auto m = make_model(&desc, &s);
    EXPECT_EQ(m->settings.linear_filter, c.want_linear);
    EXPECT_EQ(m->settings.sharp_filter, c.want_sharp);
  }
}

// Bit n of the mask allows aspect index n. Under 0b101 the disallowed index 1 drops to 0 and 5
// drops to 2; under 0b011 index 2 drops to 1. A mask of 0 sets no restriction, so 5 is kept.
TEST(VuiModelInit, AspectAndHostOptionClamps) {
  vui_host_desc desc = gba_desc();
  const struct {
    uint32_t mask;
    int32_t index, want;
  } cases[] = {{0b101, 1, 0}, {0b101, 2, 2}, {0b101, 5, 2}, {0b011, 2, 1}, {0b001, -4, 0}, {0, 5, 5}};
  for (const auto& c : cases) {
    desc.aspect_mask = c.mask;
    vui_settings s = {};
    s.aspect_index = c.index;
    EXPECT_EQ(make_model(&desc, &s)->settings.aspect_index, c.want) << c.mask << " " << c.index;
  }
  const char* names[] = {"A", "B", "C"};
  // With the mask cleared, the name list sets the limit: three names cap index 7 at 2. The host
  // option is held to its own list in the same way, with -1 raised to 0.
  desc.aspect_mask = 0;
  desc.aspect_names = names;
  desc.aspect_count = 3;
  desc.host_option_names = names;
  desc.host_option_count = 2;
  vui_settings s = {};
  s.aspect_index = 7;
  s.host_option_index = -1;
  auto m = make_model(&desc, &s);
  EXPECT_EQ(m->settings.aspect_index, 2);
  EXPECT_EQ(m->settings.host_option_index, 0);
}

// The same out-of-range settings go through twice. Without the offers they must survive untouched,
// so a host that does not show a control does not lose what is stored for it; with the offers each
// one is corrected.
TEST(VuiModelInit, DisplayClampsApplyOnlyWhenOffered) {
  vui_settings s = {};
  s.window_width = 1000;
  s.internal_scale = 9;
  s.screen = 7;
  s.display_toggle = 5;
  s.scaling_filter = 0;
  s.refresh = 60;
  s.vsync = 9;
  s.renderer = 2;
  s.renderer_index = 5;
  s.volume = 37;
  s.cd_volume = 120;

  vui_host_desc desc = gba_desc();
  auto m = make_model(&desc, &s);
  EXPECT_EQ(m->settings.window_width, 1000);
  EXPECT_EQ(m->settings.internal_scale, 9);
  EXPECT_EQ(m->settings.screen, 7);
  EXPECT_EQ(m->settings.volume, 37);
  EXPECT_EQ(m->settings.renderer, 2);

  desc.offer_window_width = desc.offer_internal_scale = desc.offer_screen_mode = desc.offer_display_toggle =
      1;
  desc.offer_scaling_filter = desc.offer_refresh = desc.offer_vsync = desc.offer_renderer =
      desc.volume_step_5 = 1;
  // Not every correction is a clamp to the nearest bound. Scaling filter 0 becomes 4, refresh 60
  // becomes 0, and a CD volume of 120 becomes 50 rather than 100. Volume 37 moves to 35 because
  // the host asked for steps of five.
  m = make_model(&desc, &s);
  EXPECT_EQ(m->settings.window_width, 960);
  EXPECT_EQ(m->settings.internal_scale, 4);
  EXPECT_EQ(m->settings.screen, 4);  // five GBA modes
  EXPECT_EQ(m->settings.display_toggle, 1);
  EXPECT_EQ(m->settings.scaling_filter, 4);
  EXPECT_EQ(m->settings.refresh, 0);
  EXPECT_EQ(m->settings.vsync, 1);
  EXPECT_EQ(m->settings.renderer_index, 1);
  EXPECT_EQ(m->settings.renderer, 2);  // the leading video mode is the host's
  EXPECT_EQ(m->settings.volume, 35);
  EXPECT_EQ(m->settings.cd_volume, 50);
}

// Names alone limit the stored index, so 7 becomes 2 with three names. Once the host also gives
// ids, the stored id decides.
TEST(VuiModelInit, RendererFromTheHostsLists) {
  vui_host_desc desc = gba_desc();
  desc.offer_renderer = 1;
  const char* names[] = {"Software", "Vulkan", "OpenGL 3.3"};
  desc.renderer_names = names;
  desc.renderer_name_count = 3;
  vui_settings s = {};
  s.renderer_index = 7;
  EXPECT_EQ(make_model(&desc, &s)->settings.renderer_index, 2);
  s.renderer_index = 1;
  EXPECT_EQ(make_model(&desc, &s)->settings.renderer_index, 1);

  const char* ids[] = {"sw", "gl", "vk"};
  desc.renderer_ids = ids;
  desc.renderer_id_count = 3;
  // The settings still hold renderer index 1 here, yet "vk" gives 2, its position in the id list.
  // The index is derived from the id and not the other way round.
  std::strcpy(s.renderer_id, "vk");
  auto m = make_model(&desc, &s);
  EXPECT_EQ(m->settings.renderer_index, 2);
  EXPECT_STREQ(m->settings.renderer_id, "vk");
  // An id the host does not list falls back to the first entry, and the stored id is rewritten to
  // "sw" so that index and id keep naming the same renderer.
  std::strcpy(s.renderer_id, "dx");
  m = make_model(&desc, &s);
  EXPECT_EQ(m->settings.renderer_index, 0);
  EXPECT_STREQ(m->settings.renderer_id, "sw");
}

// Exactly 0 is read as unset and takes the default, 0.06 for the dead zone and 1.0 for the gyro. A
// small nonzero value is clamped instead: 0.001 becomes 0.01 and 0.1 becomes 0.25.
TEST(VuiModelInit, InputClamps) {
  vui_host_desc desc = gba_desc();
  desc.offer_input_source = 1;
  desc.offer_gyro = 1;
  const struct {
    float deadzone, want_deadzone, gyro, want_gyro;
  } cases[] = {{0.0f, 0.06f, 0.0f, 1.0f},
               {0.9f, 0.5f, 9.0f, 4.0f},
               {0.001f, 0.01f, 0.1f, 0.25f},
               {0.2f, 0.2f, 1.5f, 1.5f}};
  for (const auto& c : cases) {
    vui_settings s = {};
    s.controller_deadzone = c.deadzone;
    s.gyro_sensitivity = c.gyro;
    auto m = make_model(&desc, &s);
    EXPECT_FLOAT_EQ(m->settings.controller_deadzone, c.want_deadzone);
    EXPECT_FLOAT_EQ(m->settings.gyro_sensitivity, c.want_gyro);
  }

  vui_host_desc genesis = {};
  vui_host_desc_apply_system("genesis", &genesis);
  genesis.path_file_name = desc.path_file_name;
  // Here too 0 stands for unset and gives 8, while other values are clamped to 1 through 16: 20
  // becomes 16 and -3 becomes 1.
  for (const auto& [in, out] : {std::pair{0, 8}, {20, 16}, {-3, 1}, {5, 5}}) {
    vui_settings s = {};
    s.pad_type_setting = in;
    EXPECT_EQ(make_model(&genesis, &s)->settings.pad_type_setting, out) << in;
  }
}

TEST(VuiModelInit, PadTypesFromTheProfilesTypes) {
  vui_host_desc genesis = {};
  vui_host_desc_apply_system("genesis", &genesis);
  genesis.path_file_name = "/nonexistent-tessarine-folder/rom.cfg";
  vui_settings s = {};
  s.pad_type[0] = 1;
  s.pad_type[1] = 5;  // not a Genesis pad: the first type
  auto m = make_model(&genesis, &s);
  EXPECT_EQ(m->settings.pad_type[0], 1);
  EXPECT_EQ(m->settings.pad_type[1], 0);

  // Per-player types off: every seat takes the host's default type.
  genesis.ports_per_player_flags[1] = 0;
  genesis.default_pad_type = 1;
  // The settings still ask for type 5 on the second seat. With per-player types off that request
  // is ignored, so the result is the host's 1 and not the first type, 0, as before.
  m = make_model(&genesis, &s);
  EXPECT_EQ(m->settings.pad_type[1], 1);

  // A profile without types: keyboard players get the D-pad, unset types become 1.
  vui_host_desc psx = {};
  vui_host_desc_apply_system("psx", &psx);
  psx.path_file_name = genesis.path_file_name;
  vui_settings p = {};
  // Source 1 is the keyboard and source 2 a pad. Both pad types are left at 0, so the 2 and the 1
  // expected below come from the input source alone.
  p.input_source[0] = 1;
  p.input_source[1] = 2;
  m = make_model(&psx, &p);
  EXPECT_EQ(m->settings.pad_type[0], 2);
  EXPECT_EQ(m->settings.pad_type[1], 1);
}

// A network session belongs to one run, so init must wipe whatever the stored settings carry. The
// 0x5A fill and the comparison over the whole struct catch a field that is left out of the wipe.
TEST(VuiModelInit, NetSessionZeroedAndDefaultsCopied) {
  vui_host_desc desc = gba_desc();
  vui_settings defaults = {};
  defaults.scale = 3;
  desc.settings_defaults = &defaults;
  vui_settings s = {};
  std::memset(&s.net_session, 0x5A, sizeof s.net_session);
  s.adaptive_view = 1;
  auto m = make_model(&desc, &s);
  const vui_net_session zero = {};
  EXPECT_EQ(std::memcmp(&m->settings.net_session, &zero, sizeof zero), 0);
  EXPECT_TRUE(m->defaults_available);
  EXPECT_EQ(m->defaults.scale, 3);
  EXPECT_EQ(m->settings.adaptive_view, 0);  // not offered
  desc.offer_adaptive_view = 1;
  EXPECT_EQ(make_model(&desc, &s)->settings.adaptive_view, 1);
}

TEST(VuiModelInit, RememberedImageOnlyWhenTheDefaultNamesNoFile) {
  test_support::TempFolder dir;
  const std::string given = dir.file("given.gba");
  const std::string remembered = dir.file("remembered.gba");
  test_support::write_bytes(given, test_support::pattern(1024, 1));
  test_support::write_bytes(remembered, test_support::pattern(1024, 2));
  const std::string rom_cfg = dir.file("rom.cfg");
  test_support::write_text(rom_cfg, remembered + "\n");
  vui_host_desc desc = gba_desc();
  desc.path_file_name = rom_cfg.c_str();

  // The path file names another image that exists, yet the path passed in wins because its file is
  // there. Only when that file is missing, as with deleted.gba next, does the remembered one take
  // over.
  EXPECT_STREQ(make_model(&desc, nullptr, given.c_str())->image_path, given.c_str());
  auto m = make_model(&desc, nullptr, dir.file("deleted.gba").c_str());
  EXPECT_STREQ(m->image_path, remembered.c_str());
  EXPECT_TRUE(m->image_selected);
  EXPECT_STREQ(m->image_name, "remembered.gba");
}

// ---- save and the end of a run ----

struct RunFixture : ::testing::Test {
  // The folder has to stay the first member: the initialisers of the two paths below call
  // dir.file, and members are initialised in declaration order.
  test_support::TempFolder dir;
  std::vector<uint8_t> image = test_support::pattern(4096);
  std::string image_path = dir.file("game.gba");
  std::string rom_cfg = dir.file("rom.cfg");
  std::string sha1;
  const char* sha1_list[1] = {nullptr};
  vui_host_desc desc = gba_desc();

  void SetUp() override {
    test_support::write_bytes(image_path, image);
    sha1 = test_support::sha1_text(image);
    // The list and the descriptor hold raw pointers into this fixture. Reassigning sha1 after this
    // point could leave sha1_list dangling, and the descriptor must not outlive the fixture.
    sha1_list[0] = sha1.c_str();
    desc.expected_sha1 = sha1_list;
    desc.expected_sha1_count = 1;
    desc.path_file_name = rom_cfg.c_str();
    // With the BIOS out of play, only the image decides whether PLAY is allowed; tests that need
    // the BIOS gate switch it back on.
    desc.uses_bios = 0;
  }
};

TEST_F(RunFixture, SaveCopiesTheWholeSettingsAndRemembersOnlyAPlayedImage) {
  vui_settings host = {};
  host.scale = 2;
  auto m = make_model(&desc, &host, image_path.c_str());
  ASSERT_TRUE(vui_image_verified(m.get()));
  vui_set_window_scale(m.get(), 5);
  // This field is written straight into the model, without a setter, to show that saving copies
  // the struct as a whole and not just a chosen set of fields.
  std::strcpy(m->settings.rom_patch_path, "/kept/whole");

  m->action = VUI_ACTION_QUIT;
  vui_model_save(m.get(), &host);
  EXPECT_EQ(host.scale, 5);
  EXPECT_STREQ(host.rom_patch_path, "/kept/whole");
  EXPECT_FALSE(std::filesystem::exists(rom_cfg)) << "a quit writes no path file";

  m->action = VUI_ACTION_PLAY;
  vui_model_save(m.get(), &host);
  // The file holds the path and one newline, the same form that init reads back. No .tmp neighbour
  // may stay behind once the write is done.
  EXPECT_EQ(test_support::read_text(rom_cfg), image_path + "\n");
  EXPECT_FALSE(std::filesystem::exists(rom_cfg + ".tmp"));
}

TEST_F(RunFixture, NoPathFileUnlessTheHostNamesOneOrTheImageVerifies) {
  test_support::TempFolder cwd;
  // The working folder is a fresh empty one, so any file written under a relative name would show
  // up in the check. in_cwd is declared after cwd and is therefore destroyed before it.
  test_support::ScopedCwd in_cwd(cwd.path());
  // The host names no path file: nothing is written, not even in the working folder.
  desc.path_file_name = nullptr;
  auto m = make_model(&desc, nullptr, image_path.c_str());
  m->action = VUI_ACTION_PLAY;
  // Null host settings are accepted here: there is nothing to copy back, and the rule for the path
  // file applies just the same.
  vui_model_save(m.get(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(rom_cfg));
  EXPECT_TRUE(std::filesystem::is_empty(cwd.path()));

  // An image that does not verify is not remembered.
  desc.path_file_name = rom_cfg.c_str();
  const std::string wrong = dir.file("wrong.gba");
  test_support::write_bytes(wrong, test_support::pattern(4096, 9));
  m = make_model(&desc, nullptr, wrong.c_str());
  m->action = VUI_ACTION_PLAY;
  vui_model_save(m.get(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(rom_cfg));
}

// The result tells the host how to go on: 0 for play, 1 for quit or no action, 3 for restart. The
// host's network session follows the action too, taken from the model on play and zeroed on quit.
TEST_F(RunFixture, RunFinishResults) {
  char out[1024];
  vui_settings host = {};
  std::memset(&host.net_session, 0x11, sizeof host.net_session);

  auto m = make_model(&desc, &host, image_path.c_str());
  // This fill has to come after make_model, since init zeroes the session. The different bytes,
  // 0x11 in the host and 0x22 in the model, show which side the result came from.
  std::memset(&m->settings.net_session, 0x22, sizeof m->settings.net_session);
  m->action = VUI_ACTION_PLAY;
  std::strcpy(out, "untouched");
  EXPECT_EQ(vui_run_finish(m.get(), &host, "/default.gba", out, sizeof out), 0);
  EXPECT_STREQ(out, image_path.c_str());
  EXPECT_EQ(reinterpret_cast<unsigned char*>(&host.net_session)[0], 0x22);

  m->action = VUI_ACTION_QUIT;
  std::strcpy(out, "untouched");
  EXPECT_EQ(vui_run_finish(m.get(), &host, "/default.gba", out, sizeof out), 1);
  EXPECT_STREQ(out, "untouched");
  const vui_net_session zero = {};
  EXPECT_EQ(std::memcmp(&host.net_session, &zero, sizeof zero), 0);

  m->action = VUI_ACTION_NONE;
  EXPECT_EQ(vui_run_finish(m.get(), &host, nullptr, out, sizeof out), 1);
  m->action = VUI_ACTION_RESTART;
  EXPECT_EQ(vui_run_finish(m.get(), &host, nullptr, out, sizeof out), 3);

  // Play without a chosen image hands back the remembered path it was given (the first PLAY above wrote
  // rom.cfg, which would be read now).
  std::filesystem::remove(rom_cfg);
  auto none = make_model(&desc, &host, "");
  none->action = VUI_ACTION_PLAY;
  EXPECT_EQ(vui_run_finish(none.get(), &host, "/default.gba", out, sizeof out), 0);
  EXPECT_STREQ(out, "/default.gba");

  // A buffer too small for the path gets none rather than a cut one.
  char small[8] = "x";
  EXPECT_EQ(vui_run_finish(m.get(), &host, nullptr, small, sizeof small), 3);
  EXPECT_STREQ(small, "");
}

// ---- confirmations, views, seats ----

TEST(VuiModel, SkipLauncherAndRestoreDefaults) {
  vui_host_desc desc = gba_desc();
  auto m = make_model(&desc);
  vui_skip_launcher_toggle(m.get());
  EXPECT_TRUE(m->confirm_skip_launcher);
  EXPECT_EQ(m->settings.skip_launcher, 0);
  vui_skip_launcher_cancel(m.get());
  EXPECT_FALSE(m->confirm_skip_launcher);
  vui_skip_launcher_toggle(m.get());
  vui_skip_launcher_confirm(m.get());
  EXPECT_EQ(m->settings.skip_launcher, 1);
  EXPECT_FALSE(m->confirm_skip_launcher);
  vui_skip_launcher_toggle(m.get());  // on: off at once, no question
  EXPECT_EQ(m->settings.skip_launcher, 0);
  EXPECT_FALSE(m->confirm_skip_launcher);

  EXPECT_FALSE(vui_restore_defaults_available(m.get()));
  vui_restore_defaults_ask(m.get());
  EXPECT_FALSE(m->confirm_restore_defaults);

  vui_settings defaults = {};
  defaults.scale = 4;
  // A depth of 75 and an interval of 2 are not accepted values. Getting 50 and 15 after the
  // restore proves that the defaults pass through the same corrections as stored settings do at
  // init.
  defaults.rewind_depth = 75;
  defaults.rewind_interval = 2;
  desc.settings_defaults = &defaults;
  vui_settings s = {};
  std::strcpy(s.bios_path, TEST_BIOS);
  m = make_model(&desc, &s);
  EXPECT_TRUE(m->bios_ok);
  EXPECT_STREQ(m->bios_message, "");
  vui_set_window_scale(m.get(), 1);
  vui_restore_defaults_ask(m.get());
  EXPECT_TRUE(m->confirm_restore_defaults);
  vui_restore_defaults(m.get());
  EXPECT_EQ(m->settings.scale, 4);
  EXPECT_EQ(m->settings.rewind_depth, 50);
  EXPECT_EQ(m->settings.rewind_interval, 15);
  EXPECT_FALSE(m->confirm_restore_defaults);
  // The defaults hold no BIOS: the BIOS row follows the path the settings now hold.
  EXPECT_STREQ(m->settings.bios_path, "");
  EXPECT_STREQ(m->bios_message, "Using OpenBIOS.") << "no check callback in this descriptor";
}

TEST(VuiModel, ViewsSeatsAndPakPorts) {
  vui_host_desc desc = gba_desc();
  auto m = make_model(&desc);
  vui_set_view(m.get(), VUI_VIEW_SETTINGS);
  EXPECT_EQ(m->view, 1);
  // Out-of-range views are ignored, not clamped, so the settings view stays open after both calls.
  vui_set_view(m.get(), 10);
  vui_set_view(m.get(), -1);
  EXPECT_EQ(m->view, 1);
  vui_set_view(m.get(), VUI_VIEW_LOBBIES);
  // Leaving the lobby view must drop a pending list refresh, otherwise it would still be set while
  // another view is shown.
  m->lobby_list_refresh = true;
  vui_set_view(m.get(), VUI_VIEW_DASHBOARD);
  EXPECT_FALSE(m->lobby_list_refresh);
  EXPECT_EQ(vui_seat_count(m.get()), 1);
  EXPECT_EQ(vui_pak_port_count(m.get()), 0);

  vui_host_desc psx = {};
  vui_host_desc_apply_system("psx", &psx);
  psx.path_file_name = desc.path_file_name;
  // The host allows six players, but a psx model offers two seats until multitap is switched on;
  // the setting and the host's count together decide.
  psx.players = 6;
  vui_settings s = {};
  EXPECT_EQ(vui_seat_count(make_model(&psx, &s).get()), 2);
  s.multitap = 1;
  EXPECT_EQ(vui_seat_count(make_model(&psx, &s).get()), 6);

  vui_host_desc n64 = {};
  vui_host_desc_apply_system("n64", &n64);
  n64.path_file_name = desc.path_file_name;
  n64.players = 4;
  EXPECT_EQ(vui_pak_port_count(make_model(&n64).get()), 4);  // every port, whatever the host's limit
  vui_host_desc snes = {};
  vui_host_desc_apply_system("snes", &snes);
  snes.path_file_name = desc.path_file_name;
  snes.max_pak_ports = 1;
  EXPECT_EQ(vui_pak_port_count(make_model(&snes).get()), 1);
}

// ---- PLAY ----

TEST_F(RunFixture, PlayNeedsAVerifiedImageAndAUsableBios) {
  auto m = make_model(&desc, nullptr, image_path.c_str());
  EXPECT_TRUE(vui_play_enabled(m.get()));
  EXPECT_EQ(vui_play_disabled_reason(m.get()), "");

  const std::string wrong = dir.file("wrong.gba");
  test_support::write_bytes(wrong, test_support::pattern(4096, 3));
  vui_image_select(m.get(), wrong.c_str());
  EXPECT_FALSE(vui_play_enabled(m.get()));
  EXPECT_EQ(vui_play_disabled_reason(m.get()), "Select a valid ROM first");

  vui_image_select(m.get(), "");
  EXPECT_EQ(vui_play_disabled_reason(m.get()), "Select a valid ROM first");

  // Without expected digests any readable image plays.
  desc.expected_sha1_count = 0;
  // The digest list pointer is still set, so the count alone decides whether the image is checked.
  m = make_model(&desc, nullptr, wrong.c_str());
  EXPECT_TRUE(vui_play_enabled(m.get()));

  // A title with a BIOS: no BIOS accepted keeps PLAY off, with the BIOS reason first.
  desc.uses_bios = 1;
  desc.bios_check = [](const char*, vui_bios_check_result* r) {
    *r = {};
    return 1;
  };
  // Image and BIOS both fail here, which is what makes the order of the reasons visible.
  m = make_model(&desc, nullptr, "");
  EXPECT_FALSE(vui_play_enabled(m.get()));
  EXPECT_EQ(vui_play_disabled_reason(m.get()),
            "Select a valid BIOS first (or Use OpenBIOS when this build allows it).");

  // A patch switched on without a patch file.
  desc.uses_bios = 0;
  desc.offer_rom_patch = 1;
  m = make_model(&desc, nullptr, wrong.c_str());
  // The switch is set directly on the model because init would have turned it off for want of a
  // patch path. This checks that PLAY guards against the state on its own.
  m->settings.rom_patch_enabled = 1;
  EXPECT_FALSE(vui_play_enabled(m.get()));
  m->settings.rom_patch_enabled = 0;
  m->job_busy = true;
  EXPECT_EQ(vui_play_disabled_reason(m.get()), "Wait for the current setup job to finish");
}

}  // namespace

// ---- capture arming ----

TEST(VuiCaptureArming, ButtonsWithinThePlayersCountAndOneKindAtATime) {
  const struct {
    const char* system;
    int32_t count;  // the profile's buttons
  } profiles[] = {{"gba", 10}, {"snes", 12}, {"psx", 24}};
  for (const auto& p : profiles) {
    vui_host_desc desc = {};
    vui_host_desc_apply_system(p.system, &desc);
    auto m = test_support::make_model(&desc);
    const vui_capture& c = m->binds.capture;
    EXPECT_EQ(vui_pad_button_count(m.get(), 0), p.count) << p.system;
    // The first index past the count arms nothing and answers the count.
    EXPECT_EQ(vui_capture_begin_key(m.get(), p.count), p.count) << p.system;
    EXPECT_FALSE(c.armed) << p.system;
    EXPECT_EQ(vui_capture_begin_button(m.get(), -1), p.count) << p.system;
    EXPECT_FALSE(c.armed) << p.system;
    EXPECT_EQ(vui_capture_begin_button(m.get(), p.count - 1), p.count) << p.system;
    EXPECT_TRUE(c.armed && c.from_pad && c.button_target) << p.system;
    EXPECT_TRUE(vui_capture_button_armed(m.get(), p.count - 1, true)) << p.system;
    EXPECT_FALSE(vui_capture_button_armed(m.get(), p.count - 1, false)) << p.system;
  }
  auto none = test_support::make_model(nullptr);
  EXPECT_EQ(vui_pad_button_count(none.get(), 0), 12);
  EXPECT_EQ(vui_capture_begin_key(nullptr, 0), 0);

  vui_host_desc desc = test_support::gba_desc();
  desc.offer_assist_bindings = 1;
  desc.assist_row_count = 2;
  auto m = test_support::make_model(&desc);
  // This is a reference into the model, so it shows the state after each call below. Every begin
  // call that succeeds must clear the kind armed before it, or one key press could serve two
  // targets.
  const vui_capture& c = m->binds.capture;
  vui_capture_begin_key_slot(m.get(), 3, 1);
  EXPECT_TRUE(c.armed && !c.from_pad && c.alternate == 1 && c.index == 3);
  vui_capture_begin_hotkey(m.get(), 4);
  EXPECT_FALSE(c.armed);
  EXPECT_TRUE(vui_capture_hotkey_armed(m.get(), 4));
  vui_capture_begin_shortcut(m.get(), 11);
  EXPECT_FALSE(c.hotkey_armed);
  EXPECT_TRUE(c.shortcut_armed && c.shortcut_row == 11);
  vui_capture_begin_assist(m.get(), 1, true);
  EXPECT_FALSE(c.shortcut_armed || c.button_target);
  EXPECT_TRUE(vui_capture_assist_armed(m.get(), 1, true));
  vui_capture_begin_key(m.get(), 0);
  EXPECT_FALSE(c.assist_target || c.from_pad);
  EXPECT_TRUE(vui_capture_button_armed(m.get(), 0, false));

  // Out of range: nothing changes.
  vui_capture_begin_hotkey(m.get(), 18);
  vui_capture_begin_shortcut(m.get(), 12);
  vui_capture_begin_assist(m.get(), 2, false);
  EXPECT_TRUE(vui_capture_button_armed(m.get(), 0, false));
  EXPECT_FALSE(c.hotkey_armed || c.shortcut_armed || c.assist_target);
}

TEST(VuiCaptureArming, StoresOnlyIntoTheArmedKind) {
  vui_host_desc desc = test_support::gba_desc();
  desc.offer_assist_bindings = 1;
  desc.assist_row_count = 2;
  auto m = test_support::make_model(&desc);
  vui_settings& s = m->settings;

  // Input of the wrong device is dropped without ending the capture: pad input 7 stores nothing,
  // and key 20 afterwards still reaches button 4.
  vui_capture_begin_key(m.get(), 4);
  vui_capture_store_pad(m.get(), 7);
  EXPECT_EQ(s.pad_bindings[0][4], 0);
  vui_capture_store_key(m.get(), 20);
  EXPECT_EQ(s.key_bindings[0][4], 20);

  vui_capture_begin_button(m.get(), 5);
  vui_capture_store_key(m.get(), 21);
  EXPECT_EQ(s.key_bindings[0][5], 0);
  vui_capture_store_pad(m.get(), 1003);
  EXPECT_EQ(s.pad_bindings[0][5], 1003);

  vui_capture_begin_assist(m.get(), 1, true);
  vui_capture_store_key(m.get(), 22);
  vui_capture_store_pad(m.get(), 1005);
  EXPECT_EQ(s.assist_keys[1], 0);
  EXPECT_EQ(s.assist_pads[1], 1005);

  // The hotkey capture stores through the filter, never into the player's bindings.
  vui_capture_begin_hotkey(m.get(), 2);
  vui_capture_store_key(m.get(), 23);
  EXPECT_EQ(s.key_bindings[0][0], 0);
}

TEST(VuiCaptureArming, AssistNeedsTheHostsBindings) {
  vui_host_desc desc = test_support::gba_desc();
  desc.assist_row_count = 2;  // rows, but no binding offer
  auto m = test_support::make_model(&desc);
  vui_capture_begin_assist(m.get(), 0, false);
  EXPECT_FALSE(m->binds.capture.armed);
}

// The page index is limited to 0 through 7 and not to the seats in use: 9 opens player 7 although
// this descriptor has a single seat.
TEST(VuiControllerPage, OpensForAClampedPlayer) {
  vui_host_desc desc = test_support::gba_desc();
  auto m = test_support::make_model(&desc);
  const struct { int32_t asked, opened; } cases[] = {{9, 7}, {-2, 0}, {1, 1}};
  for (const auto& c : cases) {
    // Going back to the dashboard first makes each case prove that the call itself switches the
    // view.
    m->view = VUI_VIEW_DASHBOARD;
    vui_open_controller_page(m.get(), c.asked);
    EXPECT_EQ(m->view, VUI_VIEW_CONTROLLER);
    EXPECT_EQ(m->current_player, c.opened) << c.asked;
  }
}

// Without the offer the reset must leave the chosen pad alone. With it, the player returns to the
// keyboard and everything tied to the old pad, its index, GUID and name, is cleared so that no
// trace of it remains selected.
TEST(VuiControllerPage, InputSourceResetNeedsTheKeyboardAndMouseOffer) {
  vui_host_desc desc = test_support::gba_desc();
  auto m = test_support::make_model(&desc);
  vui_set_input_source(m.get(), 0, 2, 3, "Pad", "abcd");
  vui_input_source_reset(m.get(), true);
  EXPECT_EQ(m->settings.input_source[0], 2);

  desc.offer_keyboard_mouse = 1;
  desc.ports_per_player_flags[0] = desc.ports_per_player_flags[1] = 1;
  m = test_support::make_model(&desc);
  vui_set_input_source(m.get(), 0, 2, 3, "Pad", "abcd");
  vui_input_source_reset(m.get(), true);
  EXPECT_EQ(m->settings.input_source[0], 1);
  EXPECT_EQ(m->settings.pad_index[0], 0);
  EXPECT_STREQ(m->settings.pad_guid[0], "");
  EXPECT_STREQ(m->pad_name[0], "");
  EXPECT_EQ(m->settings.pad_type[0], 2);
  EXPECT_EQ(m->settings.keyboard_mouse, 1);
  EXPECT_STREQ(vui_input_source_label(m.get(), 0), "Keyboard + Mouse");
  // The flag decides whether the mouse is included. Passing false keeps the keyboard as the source
  // and removes the mouse from the label.
  vui_input_source_reset(m.get(), false);
  EXPECT_STREQ(vui_input_source_label(m.get(), 0), "Keyboard");
}

// The setters apply the host's limits themselves and do not rely on the next init: the assist
// switch is ignored without an offer, and speeds 1 and 12 are stored as 2 and 10.
TEST(VuiAssistSetters, SwitchAndSpeedWithinTheHostsOffer) {
  vui_host_desc desc = test_support::gba_desc();
  desc.ff_min = 2;
  desc.ff_max = 10;
  auto m = test_support::make_model(&desc);
  vui_set_assist_tools(m.get(), true);
  EXPECT_EQ(m->settings.assist_tools, 0);  // no assist offer
  desc.offer_assist = 1;
  m = test_support::make_model(&desc);
  vui_set_assist_tools(m.get(), true);
  EXPECT_EQ(m->settings.assist_tools, 1);
  for (const auto& c : {std::pair{1, 2}, std::pair{6, 6}, std::pair{12, 10}}) {
    vui_set_fast_forward_multiplier(m.get(), c.first);
    EXPECT_EQ(m->settings.ff_multiplier, c.second) << c.first;
  }
}
