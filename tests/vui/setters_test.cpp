// Setters, toggles, cyclers and labels of the settings rows.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "vui/vui_test_support.h"

namespace {

// A host that offers every gated setting, and one that offers none.
vui_host_desc offering_all() {
  // Starts from the shared GBA description and only raises the offer flags, so the two models of
  // the fixture differ in what the host offers and in the BIOS flag, not in the system they
  // describe.
  vui_host_desc d = test_support::gba_desc();
  d.offer_run_ahead = d.offer_vsync = d.offer_scanlines = d.offer_gyro = d.offer_custom_shader = 1;
  d.offer_renderer = d.offer_solar = d.offer_integer_scaling = d.offer_hd_textures = d.offer_msu1 = 1;
  d.offer_frame_blend = d.offer_affine_filter = d.offer_rewind = d.offer_perspective_textures = 1;
  d.offer_scaling_filter = d.offer_sharp_filter = d.offer_assist_bindings = 1;
  d.ports_per_player_flags[0] = d.ports_per_player_flags[1] = 1;
  return d;
}

// Leaves the offer flags as the GBA description has them and clears only the BIOS use.
vui_host_desc offering_none() {
  vui_host_desc d = test_support::gba_desc();
  d.uses_bios = 0;
  return d;
}

// Holds one model per host. Member order matters: the descriptions are built before the models
// made from them, and s is bound last, to the settings inside the first m. A test that assigns a
// new model to m frees the object s refers to, so from then on it has to go through m->settings or
// take a fresh reference.
struct SettersTest : ::testing::Test {
  vui_host_desc all = offering_all();
  vui_host_desc none = offering_none();
  std::unique_ptr<vui_model> m = test_support::make_model(&all);
  std::unique_ptr<vui_model> off = test_support::make_model(&none);
  vui_settings& s = m->settings;
};

// One setter call: the value passed in and the value expected in the settings afterwards, which
// differ where the setter clamps or ignores its input.
struct IntCase {
  int32_t in;
  int32_t out;
};

// Runs the cases in order on one model without resetting it, so each call starts from what the
// previous one stored. That is what lets a case check that a refused input leaves the old value.
// The getter reads the field directly, not through a label or accessor that could adjust it.
void expect_sets(vui_model* m, const std::function<void(vui_model*, int32_t)>& set,
                 const std::function<int32_t(const vui_settings&)>& get, const std::vector<IntCase>& cases,
                 const char* what) {
  for (const IntCase& c : cases) {
    set(m, c.in);
    EXPECT_EQ(get(m->settings), c.out) << what << " " << c.in;
  }
}

TEST_F(SettersTest, ClampingSetters) {
  // The scale range is 1 to 6. The two INT32 extremes check that the clamp compares the raw input
  // and does no arithmetic on it that could wrap.
  expect_sets(
      m.get(), vui_set_window_scale, [](const vui_settings& s) { return s.scale; },
      {{0, 1}, {-5, 1}, {1, 1}, {6, 6}, {7, 6}, {INT32_MIN, 1}, {INT32_MAX, 6}}, "scale");
  expect_sets(
      m.get(), vui_set_fullscreen, [](const vui_settings& s) { return s.fullscreen; },
      {{-1, 0}, {1, 1}, {2, 2}, {3, 2}}, "fullscreen");
  expect_sets(
      m.get(), vui_set_run_ahead, [](const vui_settings& s) { return s.run_ahead; },
      {{-1, 0}, {3, 3}, {9, 4}}, "run-ahead");
  // The lower limit is 1, not 0: a strength of 0 is not stored by this setter, and the toggle test
  // below shows how a stored 0 is treated.
  expect_sets(
      m.get(), vui_set_scanline_strength, [](const vui_settings& s) { return s.scanline_strength; },
      {{0, 1}, {-3, 1}, {40, 40}, {101, 100}}, "scanline strength");
  expect_sets(
      m.get(), vui_solar_set_level, [](const vui_settings& s) { return s.solar_level; },
      {{-1, 0}, {5, 5}, {9, 8}}, "solar level");
  // Values below 300 are raised to it and values above 1200 are lowered to it, so 0 gives 300 and
  // 5000 gives 1200.
  expect_sets(
      m.get(), vui_solar_set_full_sun, [](const vui_settings& s) { return s.solar_full_sun; },
      {{0, 300}, {900, 900}, {5000, 1200}}, "full sun");
  // This one normalises instead of clamping: 7 and -1 both become 1, since any nonzero input means
  // on.
  expect_sets(
      m.get(), vui_solar_set_fixed, [](const vui_settings& s) { return s.solar_fixed; },
      {{7, 1}, {0, 0}, {-1, 1}}, "solar fixed");

  // A known valid start for the sequence 3, 0, 4, 2. The 0 is the telling case: a clamp to 1..3
  // would store 1, but the expected value is still the 3 from the call before.
  s.vsync = 1;
  expect_sets(
      m.get(), vui_set_vsync, [](const vui_settings& s) { return s.vsync; }, {{3, 3}, {0, 3}, {4, 3}, {2, 2}},
      "vsync (out-of-range ignored)");

  // Each row is player, input, slot expected to change, value expected there. Both arguments are
  // clamped: player 12 lands in slot 7 and player -1 in slot 0, while 150 becomes 100 and -2
  // becomes 0. Only the first row names the tuple type; the bare braces after it take their type
  // from it.
  for (const auto& [player, in, slot, out] :
       {std::tuple{0, 150, 0, 100}, {3, -2, 3, 0}, {12, 40, 7, 40}, {-1, 33, 0, 33}}) {
    vui_set_deadzone(m.get(), player, in);
    EXPECT_EQ(s.deadzone[slot], out) << player << " " << in;
  }
  // Anything below -1 is stored as -1, and 0 is kept as a value of its own.
  for (const auto& [index, in, out] : {std::tuple{0, 3, 3}, {2, -7, -1}, {1, 0, 0}}) {
    vui_set_mouse_button(m.get(), index, in);
    EXPECT_EQ(s.mouse_buttons[index], out);
  }
  vui_set_mouse_button(m.get(), 3, 5);  // ignored, no write past the three entries
  vui_set_mouse_button(m.get(), -1, 5);
  // Entry 0 still holds the 3 from the loop, so index -1 was dropped and not clamped to 0, unlike
  // the player index of the dead zone setter.
  EXPECT_EQ(s.mouse_buttons[0], 3);

  s.volume = 50;
  // The steps add up from 50: 55, 50, 100, 0, 100. Adding INT32_MAX to 50 does not fit in 32 bits,
  // so the sum has to be formed wider or limited beforehand for the result to be 100.
  for (const auto& [step, out] : {std::pair{5, 55}, {-5, 50}, {INT32_MAX, 100}, {-300, 0}, {100, 100}}) {
    vui_adjust_volume(m.get(), step);
    EXPECT_EQ(s.volume, out) << step;
  }
  // The opposite extreme, starting from the 100 the loop left, must stop at 0.
  vui_adjust_volume(m.get(), INT32_MIN);
  EXPECT_EQ(s.volume, 0);
}

TEST_F(SettersTest, FloatSetters) {
  // Gyro sensitivity is held between 0.25 and 4.0, and a value inside the range is stored as
  // given.
  for (const auto& [in, out] : {std::pair{0.1f, 0.25f}, {2.0f, 2.0f}, {9.0f, 4.0f}}) {
    vui_set_gyro_sensitivity(m.get(), in);
    EXPECT_FLOAT_EQ(s.gyro_sensitivity, out);
  }
  // Mouse sensitivity has its own, much narrower range of 0.01 to 0.5, so 2.0, valid for the gyro,
  // is cut to 0.5 here.
  for (const auto& [in, out] : {std::pair{0.001f, 0.01f}, {0.3f, 0.3f}, {2.0f, 0.5f}}) {
    vui_set_mouse_sensitivity(m.get(), in);
    EXPECT_FLOAT_EQ(s.mouse_sensitivity, out);
  }
}

// Calls the gated setters, toggles, cyclers and resets on the model whose host offers none of
// them, then compares the whole settings block with a copy taken first. A new gated operation
// belongs in this list; a write to a field nobody thought of still shows up in the comparison.
TEST_F(SettersTest, GatedOperationsDoNothingWhenTheHostOffersNothing) {
  const vui_settings before = off->settings;
  vui_set_run_ahead(off.get(), 2);
  vui_set_vsync(off.get(), 3);
  vui_set_scanline_strength(off.get(), 40);
  vui_set_gyro_sensitivity(off.get(), 2.0f);
  vui_set_custom_shader(off.get(), "/s.glsl");
  vui_select_renderer(off.get(), 1);
  vui_solar_set_fixed(off.get(), 1);
  vui_solar_set_level(off.get(), 4);
  vui_solar_set_full_sun(off.get(), 500);
  vui_solar_set_postal_code(off.get(), "12345");
  vui_solar_set_country(off.get(), "de");
  vui_set_controller_type(off.get(), 0, 2);
  // Player 0 is put on the keyboard because that source gives pad type 2 on a host that offers the
  // choice, so a missing gate would have a visible effect.
  off->settings.input_source[0] = 1;
  vui_pad_type_from_source(off.get(), 0);
  // The test's own change is undone here, otherwise the final byte comparison would fail because
  // of it.
  off->settings.input_source[0] = before.input_source[0];
  vui_toggle_integer_scaling(off.get());
  vui_toggle_hd_textures(off.get());
  vui_toggle_msu1(off.get());
  vui_toggle_frame_blend(off.get());
  vui_toggle_affine_filter(off.get());
  vui_toggle_rewind(off.get());
  vui_toggle_perspective_textures(off.get());
  vui_toggle_scanlines(off.get());
  vui_toggle_vsync(off.get());
  vui_cycle_rewind_depth(off.get());
  vui_cycle_rewind_interval(off.get());
  vui_cycle_scaling_filter(off.get());
  vui_cycle_filter_mode(off.get());
  vui_cycle_host_option(off.get());
  vui_cycle_language(off.get());
  vui_cycle_aspect(off.get());
  vui_assist_bindings_reset(off.get());
  vui_player_bindings_reset(off.get(), 0);
  // Compares bytes and not single fields, so the test needs no upkeep when the settings gain a
  // member.
  EXPECT_EQ(std::memcmp(&before, &off->settings, sizeof before), 0);
}

// A null model must be tolerated by setters, which then do nothing, and by labels, which return a
// usable default text so that a caller can print the result unchecked. The shader folder is the
// exception: it has no default and comes back null.
TEST_F(SettersTest, NullModelIsIgnoredAndLabelsKeepTheirDefaults) {
  vui_set_window_scale(nullptr, 3);
  vui_adjust_volume(nullptr, 5);
  vui_toggle_linear_filter(nullptr);
  vui_cycle_aspect(nullptr);
  vui_set_audio_device(nullptr, "x");
  EXPECT_STREQ(vui_refresh_label(nullptr).text, "Display refresh");
  // The bytes C3 97 are the multiplication sign in UTF-8. The size is the default width of 960 at
  // 4:3, since 960 * 3 / 4 = 720.
  EXPECT_STREQ(vui_window_size_label(nullptr).text, "960 \xC3\x97 720");
  EXPECT_STREQ(vui_supersampling_label(nullptr), "Off");
  EXPECT_STREQ(vui_screen_mode_label(nullptr), "Raw");
  EXPECT_STREQ(vui_aspect_label(nullptr), "4:3 (Native)");
  EXPECT_STREQ(vui_host_option_label(nullptr), "Default");
  EXPECT_STREQ(vui_language_label(nullptr), "");
  EXPECT_STREQ(vui_audio_device_label(nullptr), "(system default)");
  EXPECT_STREQ(vui_input_source_label(nullptr, 0), "None");
  EXPECT_STREQ(vui_renderer_label(nullptr), "Software");
  // Two renderers are counted even without a model, yet the choice stays hidden, so the count
  // alone does not tell whether to show the row.
  EXPECT_EQ(vui_renderer_count(nullptr), 2);
  EXPECT_FALSE(vui_renderer_choice_shown(nullptr));
  EXPECT_EQ(vui_shader_dir(nullptr), nullptr);
}

TEST_F(SettersTest, TextSetters) {
  vui_set_audio_device(m.get(), "USB Audio");
  EXPECT_STREQ(vui_audio_device_label(m.get()), "USB Audio");
  // Null clears the stored name, and the label then falls back to the system default.
  vui_set_audio_device(m.get(), nullptr);
  EXPECT_STREQ(s.audio_device, "");
  EXPECT_STREQ(vui_audio_device_label(m.get()), "(system default)");
  // A long name is cut to 127 bytes, never inside a UTF-8 character.
  std::string long_name(126, 'a');
  // Two characters of two bytes each follow the 126 letters, 130 bytes in all. A plain cut at 127
  // would keep the first byte of the first one, so the whole character has to go and 126 bytes
  // remain.
  long_name += "\xC3\xA9\xC3\xA9";
  vui_set_audio_device(m.get(), long_name.c_str());
  EXPECT_EQ(std::string(s.audio_device), std::string(126, 'a'));

  vui_set_texture_pack_dir(m.get(), "/packs/hd");
  EXPECT_STREQ(s.texture_pack_dir, "/packs/hd");
  // A path that does not fit is refused whole: a cut one names another folder.
  const std::string too_long(600, 'p');
  vui_set_texture_pack_dir(m.get(), too_long.c_str());
  EXPECT_STREQ(s.texture_pack_dir, "/packs/hd");
  // Null is not treated like a path that is too long: it empties the field, where the long path
  // left the old value in place.
  vui_set_texture_pack_dir(m.get(), nullptr);
  EXPECT_STREQ(s.texture_pack_dir, "");

  vui_solar_set_postal_code(m.get(), "  94110 \t");
  EXPECT_STREQ(s.solar_postal_code, "94110");
  // Short text fields are cut and not refused: 19 digits leave the first 15. Blanks and tabs
  // around the text are trimmed, as the case before shows.
  vui_solar_set_postal_code(m.get(), "1234567890123456789");
  EXPECT_STREQ(s.solar_postal_code, "123456789012345");
  vui_solar_set_country(m.get(), "\t de ");
  EXPECT_STREQ(s.solar_country, "de");
  // The country field keeps 7 characters, so ten letters lose the last three.
  vui_solar_set_country(m.get(), "abcdefghij");
  EXPECT_STREQ(s.solar_country, "abcdefg");
  vui_solar_set_country(m.get(), nullptr);
  EXPECT_STREQ(s.solar_country, "");
}

TEST_F(SettersTest, ShaderAndRenderer) {
  const char* ids[] = {"soft", "gl", "vk"};
  const char* display[] = {"Software", "", "Vulkan"};
  all.renderer_ids = ids;
  all.renderer_id_names = display;
  all.renderer_id_count = 3;
  m = test_support::make_model(&all);
  // Bound to the model just made, because s still refers to the one that assignment freed. This
  // reference ends in the same way when m is replaced further down, which is why the later checks
  // use m->settings.
  vui_settings& st = m->settings;

  // Choosing a shader also changes the renderer: the selection moves to the "gl" entry of the
  // host's list, and index, id and renderer number have to be updated together.
  vui_set_custom_shader(m.get(), "/shaders/crt.glsl");
  EXPECT_STREQ(st.shader_path, "/shaders/crt.glsl");
  EXPECT_EQ(st.renderer, 2);
  EXPECT_EQ(st.renderer_index, 1);
  EXPECT_STREQ(st.renderer_id, "gl");
  // The test creates no file at that path, and the refresh is expected to clear it.
  vui_shader_refresh(m.get());
  EXPECT_STREQ(st.shader_path, "");

  EXPECT_EQ(vui_renderer_count(m.get()), 3);
  EXPECT_TRUE(vui_renderer_choice_shown(m.get()));
  // Selection clamps to the list, so 9 picks index 2 here and -4 picks index 0 below. The id is
  // stored along with the index.
  vui_select_renderer(m.get(), 9);
  EXPECT_EQ(st.renderer_index, 2);
  EXPECT_STREQ(st.renderer_id, "vk");
  EXPECT_STREQ(vui_renderer_label(m.get()), "Vulkan");
  EXPECT_STREQ(vui_renderer_name(m.get(), 1), "gl");  // no display name: the id
  // Looking up a name does not clamp as selecting does: index 3 of a list of three gives an empty
  // text.
  EXPECT_STREQ(vui_renderer_name(m.get(), 3), "");
  vui_select_renderer(m.get(), -4);
  EXPECT_EQ(st.renderer_index, 0);

  // A host that lists no renderer ids offers no choice.
  all.renderer_id_count = 0;
  m = test_support::make_model(&all);
  EXPECT_FALSE(vui_renderer_choice_shown(m.get()));
  EXPECT_EQ(vui_renderer_count(m.get()), 0);
  // Planted so that the next call can be seen to do nothing: with an empty list, selecting 0 must
  // leave the 1 alone.
  m->settings.renderer_index = 1;
  vui_select_renderer(m.get(), 0);
  EXPECT_EQ(m->settings.renderer_index, 1);

  // Names only, then nothing at all.
  const char* names[] = {"Soft", "GL"};
  // Names come from the first source the host fills in: the id list, then the plain name list,
  // then a built-in pair. Each is removed in turn and the model rebuilt to reach the next.
  all.renderer_ids = nullptr;
  all.renderer_names = names;
  all.renderer_name_count = 2;
  m = test_support::make_model(&all);
  EXPECT_STREQ(vui_renderer_name(m.get(), 1), "GL");
  all.renderer_names = nullptr;
  m = test_support::make_model(&all);
  EXPECT_STREQ(vui_renderer_name(m.get(), 0), "Software");
  // With the built-in names an index past the end still gives a name, unlike with a host's id
  // list.
  EXPECT_STREQ(vui_renderer_name(m.get(), 5), "OpenGL");
  EXPECT_EQ(vui_renderer_count(m.get()), 2);
}

TEST_F(SettersTest, ControllerTypesAndPadTypeFromSource) {
  // Source 2 is a gamepad and 1 the keyboard, as the input source labels show. For a gamepad
  // player the type is clamped to 1..2, so 0 becomes 1 and 9 becomes 2.
  s.input_source[0] = 2;
  for (const auto& [in, out] : {std::pair{1, 1}, {0, 1}, {9, 2}, {2, 2}}) {
    vui_set_controller_type(m.get(), 0, in);
    EXPECT_EQ(s.pad_type[0], out) << in;
  }
  // A keyboard player keeps its type unless the D-pad is chosen.
  s.input_source[1] = 1;
  s.pad_type[1] = 2;
  vui_set_controller_type(m.get(), 1, 1);
  EXPECT_EQ(s.pad_type[1], 2);
  // The player index is clamped to the first two.
  vui_set_controller_type(m.get(), 5, 1);
  // Player 5 is taken as player 1, whose keyboard source refuses type 1, so the 2 stays.
  EXPECT_EQ(s.pad_type[1], 2);

  // Deriving the type from the source reaches slot 3 itself, without the clamp to the first two
  // players. The keyboard gives type 2; a gamepad gives 1, and no source leaves 1 as well.
  s.input_source[3] = 1;
  vui_pad_type_from_source(m.get(), 3);
  EXPECT_EQ(s.pad_type[3], 2);
  s.input_source[3] = 2;
  vui_pad_type_from_source(m.get(), 3);
  EXPECT_EQ(s.pad_type[3], 1);
  s.input_source[3] = 0;
  vui_pad_type_from_source(m.get(), 3);
  EXPECT_EQ(s.pad_type[3], 1);

  // With the profile's own list only listed types are stored, and the source does not decide.
  vui_host_desc genesis = {};
  vui_host_desc_apply_system("genesis", &genesis);
  // The description started out zeroed and the profile call is given only the system name, so the
  // path callback is borrowed from the fixture's host.
  genesis.path_file_name = all.path_file_name;
  auto g = test_support::make_model(&genesis);
  vui_set_controller_type(g.get(), 0, 1);
  EXPECT_EQ(g->settings.pad_type[0], 1);
  // Type 2 is not in this profile's list and is ignored, so the 1 stored before remains.
  vui_set_controller_type(g.get(), 0, 2);
  EXPECT_EQ(g->settings.pad_type[0], 1);
  // On the GBA host a keyboard source led to type 2; here the type must stay at 1.
  g->settings.input_source[0] = 1;
  vui_pad_type_from_source(g.get(), 0);
  EXPECT_EQ(g->settings.pad_type[0], 1);
}

TEST_F(SettersTest, TogglesAndTheirRules) {
  // Pairs a toggle with the settings field it is meant to flip, so that one loop can check them
  // all. A toggle wired to the wrong field fails here.
  struct Toggle {
    void (*toggle)(vui_model*);
    int32_t vui_settings::*field;
  };
  const Toggle toggles[] = {
      {vui_toggle_integer_scaling, &vui_settings::integer_scaling},
      {vui_toggle_hd_textures, &vui_settings::hd_textures},
      {vui_toggle_msu1, &vui_settings::msu1_enabled},
      {vui_toggle_frame_blend, &vui_settings::frame_blend},
      {vui_toggle_affine_filter, &vui_settings::affine_filter},
      {vui_toggle_rewind, &vui_settings::rewind_enabled},
      {vui_toggle_perspective_textures, &vui_settings::perspective_textures},
      {vui_toggle_texture_filter, &vui_settings::texture_filter},
      {vui_toggle_frame_interpolation, &vui_settings::frame_interpolation},
      {vui_toggle_spu_hq, &vui_settings::spu_high_quality},
      {vui_toggle_skip_fmv, &vui_settings::skip_fmv},
      {vui_toggle_mouse_option_a, &vui_settings::mouse_invert_x},
      {vui_toggle_mouse_option_b, &vui_settings::mouse_invert_y},
  };
  for (const Toggle& t : toggles) {
    // Starting from 5 shows that the toggle tests for nonzero: flipping the lowest bit would give
    // 4 and subtracting from 1 would give -4, while 0 and then 1 are expected.
    s.*t.field = 5;  // any nonzero value is on
    t.toggle(m.get());
    EXPECT_EQ(s.*t.field, 0);
    t.toggle(m.get());
    EXPECT_EQ(s.*t.field, 1);
  }
  // The loop left the texture filter at 1, which is the state this label describes.
  EXPECT_STREQ(vui_texture_filter_label(m.get()), "Bilinear");

  // Linear and sharp exclude each other: switching linear on must also switch sharp off.
  s.sharp_filter = 1;
  s.linear_filter = 0;
  vui_toggle_linear_filter(m.get());
  EXPECT_EQ(s.linear_filter, 1);
  EXPECT_EQ(s.sharp_filter, 0);
  vui_toggle_linear_filter(m.get());
  EXPECT_EQ(s.linear_filter, 0);
  // Without sharp scaling offered the sharp switch is left alone.
  off->settings.sharp_filter = 1;
  vui_toggle_linear_filter(off.get());
  EXPECT_EQ(off->settings.sharp_filter, 1);

  // Switching scanlines on with a strength of 0 would show nothing, so the toggle fills in 50. The
  // second round sets 30 while they are off and checks that a chosen strength survives switching
  // on.
  s.scanline_strength = 0;
  vui_toggle_scanlines(m.get());
  EXPECT_EQ(s.scanlines, 1);
  EXPECT_EQ(s.scanline_strength, 50);
  EXPECT_EQ(vui_scanline_strength(m.get()), 50);
  vui_toggle_scanlines(m.get());
  s.scanline_strength = 30;
  vui_toggle_scanlines(m.get());
  EXPECT_EQ(s.scanline_strength, 30);
  // The accessor replaces a stored 0 with 50 on reading, even when no toggle has run to fix the
  // field.
  s.scanline_strength = 0;
  EXPECT_EQ(vui_scanline_strength(m.get()), 50);

  // Only 2 means off and turns to 1. Other values count as on and turn to 2, including adaptive
  // (3) and the unset 0, so an adaptive choice is not restored by toggling twice.
  for (const auto& [in, out] : {std::pair{2, 1}, {1, 2}, {3, 2}, {0, 2}}) {
    s.vsync = in;
    vui_toggle_vsync(m.get());
    EXPECT_EQ(s.vsync, out) << in;
  }
}

// Each cycler from a starting value, as a sequence of clicks.
struct CycleCase {
  const char* what;
  void (*cycle)(vui_model*);
  int32_t vui_settings::*field;
  // Written straight into the field, so it may be a value the cycler itself would never produce.
  int32_t start;
  // The expected field value after each click, in order; each click continues from the one before.
  std::vector<int32_t> steps;
};

TEST_F(SettersTest, Cyclers) {
  // Unlisted starts do not all behave alike. A width of 800, a depth of 75 and an interval of 7
  // count as the defaults 960, 50 and 15, so the first click gives the entry after them: 1280, 100
  // and 30. A sample rate of 22050 or a supersampling of 3 goes to the first entry instead. Screen
  // mode 12 is held to the last mode, 4, and wraps to 0, where (12 + 1) % 5 would give 3.
  const CycleCase cases[] = {
      {"sample rate",
       vui_cycle_sample_rate,
       &vui_settings::sample_rate,
       22050,
       {32000, 44100, 48000, 32040, 32000}},
      {"refresh", vui_cycle_refresh, &vui_settings::refresh, 60, {90, 120, 144, 165, 240, 0}},
      {"window width", vui_cycle_window_width, &vui_settings::window_width, 800, {1280, 1600, 1920, 960}},
      {"rewind depth", vui_cycle_rewind_depth, &vui_settings::rewind_depth, 75, {100, 150, 200, 50}},
      {"rewind interval",
       vui_cycle_rewind_interval,
       &vui_settings::rewind_interval,
       7,
       {30, 1, 4, 8, 12, 15, 30}},
      {"supersampling", vui_cycle_supersampling, &vui_settings::supersampling, 3, {0, 2, 4, 8, 0}},
      {"internal scale", vui_cycle_internal_scale, &vui_settings::internal_scale, 0, {1, 2, 3, 4, 1}},
      {"internal scale negative", vui_cycle_internal_scale, &vui_settings::internal_scale, -1, {2}},
      {"internal scale 5", vui_cycle_internal_scale, &vui_settings::internal_scale, 5, {1}},
      {"scaling filter", vui_cycle_scaling_filter, &vui_settings::scaling_filter, 9, {1, 2, 3, 4, 1}},
      {"screen mode (5 GBA modes)", vui_cycle_screen_mode, &vui_settings::screen, 3, {4, 0, 1}},
      {"screen mode negative", vui_cycle_screen_mode, &vui_settings::screen, -2, {1}},
      {"screen mode past the end", vui_cycle_screen_mode, &vui_settings::screen, 12, {0}},
  };
  for (const CycleCase& c : cases) {
    s.*c.field = c.start;
    for (const int32_t want : c.steps) {
      c.cycle(m.get());
      EXPECT_EQ(s.*c.field, want) << c.what;
    }
  }
}

TEST_F(SettersTest, FilterModeCyclesNearestLinearSharp) {
  s.linear_filter = s.sharp_filter = 0;
  const char* labels[] = {"Linear", "Sharp fractional", "Nearest", "Linear"};
  // Entry i of these arrays is the state after click i + 1. The mode is not stored by itself but
  // as two switches: neither is nearest, linear alone is linear, sharp alone is sharp. Both are
  // never on together.
  const int32_t linear[] = {1, 0, 0, 1};
  const int32_t sharp[] = {0, 1, 0, 0};
  EXPECT_STREQ(vui_filter_mode_label(m.get()), "Nearest");
  for (int i = 0; i < 4; ++i) {
    vui_cycle_filter_mode(m.get());
    EXPECT_STREQ(vui_filter_mode_label(m.get()), labels[i]);
    EXPECT_EQ(s.linear_filter, linear[i]);
    EXPECT_EQ(s.sharp_filter, sharp[i]);
  }
}

TEST_F(SettersTest, HostListCyclersAndLabels) {
  const char* options[] = {"Single", "Stacked", "Side by side"};
  const char* languages[] = {"English", "Deutsch"};
  all.host_option_names = options;
  all.host_option_count = 3;
  all.language_names = languages;
  all.language_count = 2;
  // The model is rebuilt after the lists are added, and the settings reference is taken anew
  // because the old model is gone.
  m = test_support::make_model(&all);
  vui_settings& st = m->settings;
  EXPECT_STREQ(vui_host_option_label(m.get()), "Single");
  for (const char* want : {"Stacked", "Side by side", "Single"}) {
    vui_cycle_host_option(m.get());
    EXPECT_STREQ(vui_host_option_label(m.get()), want);
  }
  // A negative index counts as 0, so one click leads to 1.
  st.host_option_index = -3;
  vui_cycle_host_option(m.get());
  EXPECT_EQ(st.host_option_index, 1);
  // The label holds an index past the end to the last entry, so 50 reads as the third option and
  // does not run off the host's array.
  st.host_option_index = 50;
  EXPECT_STREQ(vui_host_option_label(m.get()), "Side by side");

  vui_cycle_language(m.get());
  EXPECT_STREQ(vui_language_label(m.get()), "Deutsch");
  vui_cycle_language(m.get());
  EXPECT_STREQ(vui_language_label(m.get()), "English");
  st.language_index = 9;
  EXPECT_STREQ(vui_language_label(m.get()), "Deutsch");
}

TEST_F(SettersTest, AspectCycle) {
  // Mask 0b100 without a host list: 0 -> 2 -> 0.
  all.aspect_mask = 0b100;
  m = test_support::make_model(&all);
  vui_cycle_aspect(m.get());
  EXPECT_EQ(m->settings.aspect_index, 2);
  EXPECT_STREQ(vui_aspect_label(m.get()), "21:9 (Ultrawide)");
  vui_cycle_aspect(m.get());
  EXPECT_EQ(m->settings.aspect_index, 0);

  all.aspect_mask = 0b011;
  m = test_support::make_model(&all);
  vui_cycle_aspect(m.get());
  EXPECT_EQ(m->settings.aspect_index, 1);
  vui_cycle_aspect(m.get());
  EXPECT_EQ(m->settings.aspect_index, 0);

  // A host list wins over the mask; negative restarts at 1.
  const char* names[] = {"Native", "Wide", "Tall"};
  // The mask is still 0b011, which would leave out index 2; reaching "Tall" shows that the list
  // decides.
  all.aspect_names = names;
  all.aspect_count = 3;
  m = test_support::make_model(&all);
  for (const char* want : {"Wide", "Tall", "Native"}) {
    vui_cycle_aspect(m.get());
    EXPECT_STREQ(vui_aspect_label(m.get()), want);
  }
  m->settings.aspect_index = -5;
  vui_cycle_aspect(m.get());
  EXPECT_EQ(m->settings.aspect_index, 1);

  // Locked while the adaptive view fills a full screen.
  all.view_lock = 1;
  all.offer_adaptive_view = 1;
  m = test_support::make_model(&all);
  // The lock needs the running state as well as the host's flags: with the view on and full screen
  // set the click is ignored, and once full screen is cleared the same click moves from 0 to 1.
  m->settings.adaptive_view = 1;
  m->settings.fullscreen = 1;
  vui_cycle_aspect(m.get());
  EXPECT_EQ(m->settings.aspect_index, 0);
  m->settings.fullscreen = 0;
  vui_cycle_aspect(m.get());
  EXPECT_EQ(m->settings.aspect_index, 1);
}

TEST_F(SettersTest, FormattedLabels) {
  s.sample_rate = 48000;
  EXPECT_STREQ(vui_sample_rate_label(m.get()).text, "48000 Hz");
  s.refresh = 0;
  EXPECT_STREQ(vui_refresh_label(m.get()).text, "Display refresh");
  s.refresh = 144;
  EXPECT_STREQ(vui_refresh_label(m.get()).text, "144 fps");

  // The height follows from width and aspect, rounded down: 1280 * 9 / 21 = 548.57 gives 548.
  // Width 0 falls back to 960. Aspect indexes are clamped, so 7 is read as 21:9 (1920 gives 822)
  // and -1 as 4:3 (1600 gives 1200).
  const struct {
    int32_t width, aspect;
    const char* text;
  } sizes[] = {{1280, 1, "1280 \xC3\x97 720"}, {1280, 2, "1280 \xC3\x97 548"},
               {1280, 0, "1280 \xC3\x97 960"}, {0, 0, "960 \xC3\x97 720"},
               {1920, 7, "1920 \xC3\x97 822"}, {1600, -1, "1600 \xC3\x97 1200"}};
  for (const auto& c : sizes) {
    s.window_width = c.width;
    s.aspect_index = c.aspect;
    EXPECT_STREQ(vui_window_size_label(m.get()).text, c.text);
  }

  for (const auto& [depth, text] : {std::pair{100, "100"}, {75, "50"}, {200, "200"}}) {
    s.rewind_depth = depth;
    EXPECT_STREQ(vui_rewind_depth_label(m.get()).text, text);
  }
  for (const auto& [interval, text] : {std::pair{30, "30"}, {5, "15"}, {1, "1"}}) {
    s.rewind_interval = interval;
    EXPECT_STREQ(vui_rewind_interval_label(m.get()).text, text);
  }
  // The label clamps to 1..4: 0 and -2 read as 1x, and 7 reads as 4x.
  for (const auto& [scale, text] : {std::pair{0, "1x"}, {1, "1x"}, {3, "3x"}, {7, "4x"}, {-2, "1x"}}) {
    s.internal_scale = scale;
    EXPECT_STREQ(vui_internal_scale_label(m.get()).text, text);
  }

  // Two labels of one line do not share a buffer.
  s.refresh = 90;
  s.sample_rate = 32000;
  // Both labels are fetched before either is checked; if they shared storage, the second call
  // would overwrite the first text.
  const vui_label a = vui_refresh_label(m.get());
  const vui_label b = vui_sample_rate_label(m.get());
  EXPECT_STREQ(a.text, "90 fps");
  EXPECT_STREQ(b.text, "32000 Hz");
}

TEST_F(SettersTest, ConstantLabels) {
  // Values the cycler does not produce still get a text: 3 is neither off nor a known factor and
  // reads "On".
  const std::pair<int32_t, const char*> ss[] = {{0, "Off"}, {2, "2x"}, {4, "4x"}, {8, "8x"}, {3, "On"}};
  for (const auto& [v, text] : ss) {
    s.supersampling = v;
    EXPECT_STREQ(vui_supersampling_label(m.get()), text);
  }
  const std::pair<int32_t, const char*> filters[] = {
      {1, "Nearest"}, {2, "Bilinear"}, {3, "Sharp"}, {0, "Bicubic"}};
  for (const auto& [v, text] : filters) {
    s.scaling_filter = v;
    EXPECT_STREQ(vui_scaling_filter_label(m.get()), text);
  }
  // An unset 0 reads "On", which matches the toggle, where 0 counts as on and turns to off.
  const std::pair<int32_t, const char*> vsync[] = {{1, "On"}, {2, "Off"}, {3, "Adaptive"}, {0, "On"}};
  for (const auto& [v, text] : vsync) {
    s.vsync = v;
    EXPECT_STREQ(vui_vsync_label(m.get()), text);
  }
  // The GBA profile has five modes, so 9 is held to index 4 and -1 to index 0.
  const std::pair<int32_t, const char*> screens[] = {
      {0, "Raw"}, {2, "Frontlit"}, {4, "Classic"}, {9, "Classic"}, {-1, "Raw"}};
  for (const auto& [v, text] : screens) {
    s.screen = v;
    EXPECT_STREQ(vui_screen_mode_label(m.get()), text);
  }
  // Without a profile list the built-in four.
  auto snes = test_support::make_model(nullptr);
  snes->settings.screen = 3;
  EXPECT_STREQ(vui_screen_mode_label(snes.get()), "Trinitron");
  EXPECT_EQ(vui_screen_mode_count(snes.get()), 4);

  EXPECT_STREQ(vui_hotkey_label(0), "Fullscreen");
  EXPECT_STREQ(vui_hotkey_label(4), "Fast-forward");
  // Index 17 is the last hotkey; 18 and -1 lie outside the table and give a question mark.
  EXPECT_STREQ(vui_hotkey_label(17), "Fast-forward toggle");
  EXPECT_STREQ(vui_hotkey_label(18), "?");
  EXPECT_STREQ(vui_hotkey_label(-1), "?");

  all.shader_dir = "/shaders";
  // The temporary model lives until the comparison is finished, so the returned pointer can be
  // read safely within this statement.
  EXPECT_STREQ(vui_shader_dir(test_support::make_model(&all).get()), "/shaders");
}

TEST_F(SettersTest, InputSourceLabel) {
  // The label picks the most specific text it has: the pad's name, then its GUID, then the plain
  // word "Gamepad". A pad name that is itself "Gamepad" says nothing new and counts as missing, so
  // the GUID is still shown.
  s.input_source[1] = 2;
  EXPECT_STREQ(vui_input_source_label(m.get(), 1), "Gamepad");
  std::strcpy(s.pad_guid[1], "030000005e0400008e02000014010000");
  EXPECT_STREQ(vui_input_source_label(m.get(), 1), "030000005e0400008e02000014010000");
  std::strcpy(m->pad_name[1], "Gamepad");
  EXPECT_STREQ(vui_input_source_label(m.get(), 1), "030000005e0400008e02000014010000");
  std::strcpy(m->pad_name[1], "Xbox Controller");
  EXPECT_STREQ(vui_input_source_label(m.get(), 1), "Xbox Controller");

  s.input_source[0] = 1;
  EXPECT_STREQ(vui_input_source_label(m.get(), 0), "Keyboard");
  // The combined text is checked with the host offering the mouse and the player's setting on, so
  // the model is rebuilt with the offer first.
  all.offer_keyboard_mouse = 1;
  m = test_support::make_model(&all);
  m->settings.input_source[0] = 1;
  m->settings.keyboard_mouse = 1;
  EXPECT_STREQ(vui_input_source_label(m.get(), 0), "Keyboard + Mouse");
  m->settings.input_source[2] = 7;  // clamped to Gamepad
  EXPECT_STREQ(vui_input_source_label(m.get(), 2), "Gamepad");
  m->settings.input_source[2] = -1;
  EXPECT_STREQ(vui_input_source_label(m.get(), 2), "None");
}

TEST_F(SettersTest, BindingResets) {
  // The host's assist defaults, eight entries for keys and eight for pads. The player bindings
  // take their defaults from a whole settings record instead.
  const int32_t keys[8] = {30, 31, 0, 0, 0, 0, 0, 0};
  const int32_t pads[8] = {109, 111, 0, 0, 0, 0, 0, 0};
  vui_settings defaults = {};
  defaults.key_bindings[1][3] = 44;
  defaults.pad_bindings[1][23] = 12;
  all.default_assist_keys = keys;
  all.default_assist_pads = pads;
  all.settings_defaults = &defaults;
  m = test_support::make_model(&all);
  // Values that differ from the defaults, so that the reset has something to undo: 5 must return
  // to 30 and 6 to 111.
  m->settings.assist_keys[0] = 5;
  m->settings.assist_pads[1] = 6;
  vui_assist_bindings_reset(m.get());
  EXPECT_EQ(m->settings.assist_keys[0], 30);
  EXPECT_EQ(m->settings.assist_pads[1], 111);

  m->settings.key_bindings[1][3] = 1;
  // Player 0 is changed too, because resetting player 1 must leave this 2 alone while restoring
  // player 1's key to 44.
  m->settings.key_bindings[0][3] = 2;
  vui_player_bindings_reset(m.get(), 1);
  EXPECT_EQ(m->settings.key_bindings[1][3], 44);
  EXPECT_EQ(m->settings.pad_bindings[1][23], 12);
  EXPECT_EQ(m->settings.key_bindings[0][3], 2);
}

}  // namespace
