// The launcher window's numbers without a window: layout widths, window fitting and scale, theme sets,
// the debug script's commands, and the widgets' text helpers in a window-less ImGui frame.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "vui/imgui_compat.h"
#include "vui/pages/pages.h"
#include "vui/platform.h"
#include "vui/theme.h"
#include "vui/vui_test_support.h"
#include "vui/widgets.h"
#include "vui/window.h"

namespace {

TEST(VuiLayout, ColumnCountsFollowTheWidth) {
  EXPECT_FALSE(vui_dashboard_two_columns(819.0f));
  EXPECT_TRUE(vui_dashboard_two_columns(820.0f));
  const struct {
    float width;
    int32_t columns;
  } hotkeys[] = {{100, 1}, {500, 1}, {560, 2}, {839, 2}, {840, 3}, {900, 3}, {2000, 3}};
  // The rows fit one column for each full 280 pixels, held between 1 and 3: 839 / 280 is just
  // under 3 and gives 2, 840 gives 3, while 100 still gives 1.
  for (const auto& c : hotkeys) EXPECT_EQ(vui_hotkey_columns(c.width), c.columns) << c.width;
  const struct {
    float width, spacing;
    int32_t seats, columns;
  } players[] = {{950, 10, 6, 3}, {950, 10, 2, 2}, {200, 10, 4, 1}, {609, 10, 8, 1}, {610, 10, 8, 2}};
  // A seat's column takes 300 pixels plus the spacing, the last one without it: (610 + 10) / 310 =
  // 2, while 609 falls short and gives 1. The count never exceeds the seats, so 950 pixels give 3
  // columns for 6 seats but 2 for 2.
  for (const auto& c : players)
    EXPECT_EQ(vui_controller_columns(c.width, c.spacing, c.seats), c.columns) << c.width;
  // Two settings columns once half the width holds the widest label, a 150-pixel control and 3 spacings.
  EXPECT_TRUE(vui_settings_use_two_columns(2 * (200 + 150 + 24) + 8, 8, 200));
  // One pixel less, 755, leaves each column (755 - 8) / 2 = 373.5, short of the 374 it needs.
  EXPECT_FALSE(vui_settings_use_two_columns(2 * (200 + 150 + 24) + 7, 8, 200));
}

TEST(VuiLayout, BoxArtHeightKeepsItsRange) {
  vui_host_desc desc = test_support::gba_desc();
  auto m = test_support::make_model(&desc);
  // The height is the argument less 198, held between 248 and 368: 100 would go negative and gives
  // 248, 498 gives 300, 2000 gives 368.
  EXPECT_EQ(vui_box_art_height(m.get(), 100.0f), 248.0f);
  EXPECT_EQ(vui_box_art_height(m.get(), 198.0f + 300.0f), 300.0f);
  EXPECT_EQ(vui_box_art_height(m.get(), 2000.0f), 368.0f);
  desc.save_path = "/tmp/game.sav";
  auto saved = test_support::make_model(&desc);
  // A save path takes another 96 off: 594 - 198 - 96 = 300. The result lies inside the range, so
  // neither limit can hide the difference.
  EXPECT_EQ(vui_box_art_height(saved.get(), 198.0f + 96.0f + 300.0f), 300.0f);
}

TEST(VuiLayout, HotkeyRowsOfTheGbaProfile) {
  vui_host_desc desc = test_support::gba_desc();
  auto m = test_support::make_model(&desc);
  // The rows are hotkey indexes in rising order, with gaps at 1 and 3. The two offers below append
  // 11, 12, 13 and 16 and leave the earlier rows as they are.
  EXPECT_EQ(vui_hotkey_rows(m.get()), (std::vector<int32_t>{0, 2, 4, 5, 6, 7, 8, 9}));
  desc.offer_solar = 1;
  desc.offer_open_launcher_hotkey = 1;
  auto extras = test_support::make_model(&desc);
  EXPECT_EQ(vui_hotkey_rows(extras.get()), (std::vector<int32_t>{0, 2, 4, 5, 6, 7, 8, 9, 11, 12, 13, 16}));
}

TEST(VuiLayout, WindowScaleChoicesKeepAStoredScaleAboveSix) {
  vui_host_desc desc = test_support::gba_desc();
  for (const int32_t stored : {3, 7, 8}) {
    vui_settings settings = {};
    settings.scale = stored;
    auto m = test_support::make_model(&desc, &settings);
    const std::vector<vui_scale_choice> choices = vui_window_scale_choices(m.get());
    // A stored 8 adds itself after 6 without a 7 in between, so the list has 7 entries for 7 and
    // for 8 alike.
    ASSERT_EQ(choices.size(), stored > 6 ? 7u : 6u) << stored;
    EXPECT_STREQ(choices.front().label.text, "1x");
    EXPECT_EQ(choices.back().value, stored > 6 ? stored : 6);
    // Building the list must leave the stored scale alone, or showing the choices would change the
    // setting.
    EXPECT_EQ(m->settings.scale, stored);
  }
}

TEST(VuiPlatform, FittingToTheUsableBounds) {
  const struct {
    int32_t bounds_w, bounds_h, w, h, fitted_w, fitted_h;
  } cases[] = {
      {800, 600, 1100, 880, 670, 536},     // no minimum below 884 x 664
      {1280, 720, 1100, 880, 820, 656},    // height-bound, width raised to the minimum
      {1920, 1080, 1100, 880, 1100, 880},  // fits as it is
      {64, 600, 1100, 880, 1100, 880},     // bounds too small to mean anything
  };
  // Both shrunken cases keep 64 pixels of the height free and the 1100:880 ratio: 600 - 64 = 536
  // and 536 x 1.25 = 670; 720 - 64 = 656 and 656 x 1.25 = 820.
  for (const auto& c : cases) {
    int32_t w = c.w, h = c.h;
    vui_fit_to_bounds(c.bounds_w, c.bounds_h, &w, &h);
    EXPECT_EQ(w, c.fitted_w) << c.bounds_w << "x" << c.bounds_h;
    EXPECT_EQ(h, c.fitted_h) << c.bounds_w << "x" << c.bounds_h;
  }
}

TEST(VuiPlatform, ContentScaleAndLogicalSize) {
  // Forced 2 on a window whose drawable is as wide: the launcher scales by itself.
  vui_scale s = vui_scale_for(1100, 880, 1100, 880, 0.0f, 2.0f);
  // The forced factor halves the logical width to 550, and pixel_scale makes up for it: 550 x 2
  // covers the 1100 drawable pixels again.
  EXPECT_EQ(s.content_scale, 2.0f);
  EXPECT_EQ(s.logical_width, 550);
  EXPECT_EQ(s.pixel_scale, 2.0f);
  // A system-scaled high-DPI window: the drawable ratio, logical size unchanged.
  s = vui_scale_for(1100, 880, 2200, 1760, 0.0f, 0.0f);
  EXPECT_EQ(s.content_scale, 2.0f);
  EXPECT_EQ(s.logical_width, 1100);
  // 1100 logical pixels at content scale 2 already fill the 2200 drawable ones; a pixel_scale of 2
  // here would enlarge twice.
  EXPECT_EQ(s.pixel_scale, 1.0f);
  s = vui_scale_for(1100, 880, 1100, 880, 0.0f, 0.0f);
  EXPECT_EQ(s.content_scale, 1.0f);
  EXPECT_EQ(s.pixel_scale, 1.0f);
  // Numbers out of range, such as 0.5 and 6, are refused rather than clamped: they give 0, which
  // stands for no forced scale, just as "x" does.
  for (const char* value : {"0.5", "6", "x", ""}) {
    setenv("KLX_FORCE_SCALE", value, 1);
    EXPECT_EQ(vui_forced_scale(), 0.0f) << value;
  }
  setenv("KLX_FORCE_SCALE", "2", 1);
  EXPECT_EQ(vui_forced_scale(), 2.0f);
  // The environment belongs to the whole process: left set, the variable would force the scale in
  // later tests that read it.
  unsetenv("KLX_FORCE_SCALE");
}

TEST(VuiPlatform, ColourKeyClearsOnlyPixelsWithinTheTolerance) {
  uint8_t pixels[] = {10, 20, 30, 255, 10, 20, 30, 255, 11, 20, 30, 255, 13, 20, 30, 255};
  // The keying works in place, so the exact run gets a copy and the second run starts from
  // untouched alpha.
  uint8_t exact[sizeof pixels];
  std::memcpy(exact, pixels, sizeof pixels);
  vui_image_color_key(exact, 4, 1, 0);
  EXPECT_EQ(exact[3], 0);
  EXPECT_EQ(exact[7], 0);
  EXPECT_EQ(exact[11], 255);
  // No key colour is passed; the results match the first pixel's 10, 20, 30. Red 11 is 1 away and
  // is cleared at tolerance 2. Red 13 is 3 away and stays, though it is just 2 from its neighbour:
  // distance counts from the key, not from pixel to pixel.
  vui_image_color_key(pixels, 4, 1, 2);
  EXPECT_EQ(pixels[11], 0);
  EXPECT_EQ(pixels[15], 255);
}

TEST(VuiTheme, SetsBySystemId) {
  vui_theme base, t;
  vui_theme_default_colors(&base);
  const struct {
    const char* id;
    float accent_r;
  } cases[] = {{"gba", 0.463f}, {"GBA", 0.463f}, {"psx", 0.180f}, {"ps2", 0.180f},    {"gbx", 0.545f},
               {"gb", 0.545f},  {"gbc", 0.859f}, {"g", 0.604f},   {"", 0.604f},       {nullptr, 0.604f},
               {"nds", 0.078f}, {"n64", 0.878f}, {"nes", 0.898f}, {"genesis", 0.090f}};
  // "GBA" gets the gba accent, so case does not matter. "g" does not match as a prefix and gets
  // the fallback accent 0.604, as a null id does.
  for (const auto& c : cases) {
    vui_theme_for_system(&t, c.id);
    EXPECT_FLOAT_EQ(t.accent.r, c.accent_r) << (c.id ? c.id : "(none)");
    EXPECT_FLOAT_EQ(t.ok.g, base.ok.g);
    EXPECT_EQ(t.font_size, 18.0f);
    EXPECT_LT(t.bg_top.r, 0.06f);
    EXPECT_GT(t.text.r, 0.9f);
  }
  vui_theme_for_system(&t, "gba");
  EXPECT_FLOAT_EQ(t.panel.b, 0.165f);
  EXPECT_FLOAT_EQ(t.accent_dark.g, 0.290f);
  EXPECT_FLOAT_EQ(t.text_muted.r, 0.525f);
  vui_theme_for_system(&t, "gbc");
  // t held the gba set until the call above, so this value has to come from the base colours and
  // not from what t had before.
  EXPECT_FLOAT_EQ(t.heading.r, base.heading.r);  // the plum set keeps the base heading
  vui_theme_for_system(&t, "nds");
  EXPECT_FLOAT_EQ(t.heading.r, 0.329f);
}

TEST(VuiScript, CommandsSplitAndCapped) {
  EXPECT_EQ(vui_dbg_script_parse("  view:settings; ;shot:a.png;;  quit"),
            (std::vector<std::string>{"view:settings", "shot:a.png", "quit"}));
  std::string many;
  for (int i = 0; i < 70; ++i) many += "wait:" + std::to_string(i) + ";";
  const std::vector<std::string> commands = vui_dbg_script_parse(many);
  // Of the 70 commands the first 64 are kept, 0 to 63, and the rest are dropped.
  ASSERT_EQ(commands.size(), 64u);
  EXPECT_EQ(commands.back(), "wait:63");
  EXPECT_TRUE(vui_dbg_script_parse("").empty());
}

// One ImGui frame with the default font and no backend.
struct ImGuiFrame {
  ImGuiFrame() {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(800, 600);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // Asking for the pixels builds the font atlas, which NewFrame needs and a rendering backend
    // would otherwise see to. The atlas owns the pixels, so nothing is freed here.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    ImGui::NewFrame();
  }
  // The frame ends without Render, as nothing is displayed. Destroying the context gives the next
  // test fresh ImGui state.
  ~ImGuiFrame() {
    ImGui::EndFrame();
    ImGui::DestroyContext();
  }
};

TEST(VuiWidgets, TextFitCutsFromTheLeftAtCharacterStarts) {
  ImGuiFrame frame;
  const std::string ellipsis = "\xE2\x80\xA6";
  EXPECT_EQ(vui_text_fit_left("short", 1000.0f), "short");
  const float glyph = ImGui::CalcTextSize("a").x;
  // The width is exactly that of the ellipsis and the file name: a tail that just fills it must be
  // kept, and the slash before it no longer fits.
  const std::string fitted = vui_text_fit_left("/games/folder/zephyrion.gba",
                                               ImGui::CalcTextSize((ellipsis + "zephyrion.gba").c_str()).x);
  EXPECT_EQ(fitted, ellipsis + "zephyrion.gba");
  EXPECT_EQ(vui_text_fit_left("abcdef", glyph * 0.5f), ellipsis);
  // "é" is two bytes: no tail starts at its second byte.
  const std::string accented = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
  const std::string cut = vui_text_fit_left(accented.c_str(), ImGui::CalcTextSize(accented.c_str()).x * 0.7f);
  ASSERT_GT(cut.size(), ellipsis.size());
  // UTF-8 continuation bytes start with the bits 10, so the mask turns 0xA9 into 0x80, which
  // fails, and 0xC3 into 0xC0, which passes.
  EXPECT_NE(static_cast<unsigned char>(cut[ellipsis.size()]) & 0xC0, 0x80);
}

TEST(VuiWidgets, TextHelpers) {
  char out[4];
  EXPECT_EQ(vui_utf8_encode(0x41, out), 1);
  EXPECT_EQ(vui_utf8_encode(0xE9, out), 2);
  EXPECT_EQ(vui_utf8_encode(0x2026, out), 3);
  ASSERT_EQ(vui_utf8_encode(0x1F600, out), 4);
  // The four bytes fill the buffer and leave no room for a terminator, so the length is given.
  EXPECT_EQ(std::string(out, 4), "\xF0\x9F\x98\x80");
  EXPECT_EQ(vui_str_lower("ZePhYr\xC3\x89"), "zephyr\xC3\x89");  // bytes above 0x7F stay
  EXPECT_EQ(vui_asset_path("/abs/x.tga"), "/abs/x.tga");
  EXPECT_EQ(vui_asset_path("C:\\img\\x.tga"), "C:/img/x.tga");
  const std::string beside = vui_asset_path("assets\\img\\pad.tga");
  // The folder put in front varies with the machine, so just the 19 characters of
  // "/assets/img/pad.tga" are compared.
  EXPECT_EQ(beside.substr(beside.size() - 19), "/assets/img/pad.tga");
}

TEST(VuiWidgets, DisabledCardButtonNeverClicks) {
  ImGuiFrame frame;
  ImGui::Begin("w");
  EXPECT_FALSE(vui_card_button("##b", "PLAY", ImVec2(100, 40), false, false));
  ImGui::End();
}

TEST(VuiShaders, PresetsUnderTheFolder) {
  test_support::TempFolder dir;
  const struct {
    const char* path;
    bool listed;
  } files[] = {{"crt/crt-royale.glslp", true}, {"A.GLSL", true},           {"lcd_grid.glsl", true},
               {"_wip/test.glsl", false},      {".hidden.glsl", false},    {"notes.txt", false},
               {"crt/.cache/x.glsl", false},   {"sub/_draft.glslp", false}};
  for (const auto& f : files) {
    const std::filesystem::path path = dir.path() / f.path;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "void main() {}\n";
  }
  std::vector<std::string> names;
  for (const vui_shader_preset& p : vui_shader_scan_folder(dir.path().string())) {
    names.push_back(p.name);
    EXPECT_TRUE(std::filesystem::is_regular_file(p.path)) << p.path;
  }
  // A name is the path below the folder without its extension, separators turned into spaces and
  // words capitalised. The list is sorted by name, not by creation. Files starting with a dot or
  // underscore, and those in a dot folder, stay out.
  EXPECT_EQ(names, (std::vector<std::string>{"A", "Crt Crt Royale", "Lcd Grid"}));
  EXPECT_TRUE(vui_shader_scan_folder(dir.file("missing")).empty());
  // The two spellings differ as text but lead to one file; a path to a file that does not exist
  // matches nothing.
  EXPECT_TRUE(vui_path_same_file(dir.file("A.GLSL"), dir.path().string() + "/./A.GLSL"));
  EXPECT_FALSE(vui_path_same_file("", dir.file("A.GLSL")));
  EXPECT_FALSE(vui_path_same_file(dir.file("gone.glsl"), dir.file("A.GLSL")));
}

TEST(VuiRows, TextsTheRowsShow) {
  test_support::TempFolder dir;
  std::ofstream(dir.file("crt.glsl")) << "void main() {}\n";
  const std::vector<vui_shader_preset> presets = vui_shader_scan_folder(dir.path().string());
  vui_host_desc desc = test_support::gba_desc();
  desc.offer_antialiasing = 1;
  desc.offer_scaling_filter = 1;
  auto m = test_support::make_model(&desc);

  const struct {
    std::string stored;
    const char* preview;
  } shaders[] = {{"", "None"}, {dir.file("crt.glsl"), "Crt"}, {dir.file("gone.glsl"), "Custom"}};
  // A stored path found among the presets shows its preset name; one that is not there reads
  // "Custom" and is not dropped.
  for (const auto& c : shaders) {
    std::snprintf(m->settings.shader_path, sizeof m->settings.shader_path, "%s", c.stored.c_str());
    EXPECT_EQ(vui_shader_preview(m.get(), presets), c.preview) << c.stored;
  }

  // Antialiasing off: FMV filtering reads "Nearest", disabled, whatever filter is stored.
  for (const int32_t filter : {1, 2, 3, 4}) {
    m->settings.scaling_filter = filter;
    m->settings.supersampling = 0;
    const vui_fmv_filter_row off = vui_fmv_filter_state(m.get());
    EXPECT_TRUE(off.disabled);
    EXPECT_STREQ(off.label, "Nearest");
    m->settings.supersampling = 4;
    const vui_fmv_filter_row on = vui_fmv_filter_state(m.get());
    EXPECT_FALSE(on.disabled);
    EXPECT_STREQ(on.label, vui_scaling_filter_label(m.get()));
  }

  EXPECT_STREQ(vui_hotkey_button_label(m.get(), 2), "(unbound)");
  std::snprintf(m->hotkey_labels[2], sizeof m->hotkey_labels[2], "%s", "P");
  EXPECT_STREQ(vui_hotkey_button_label(m.get(), 2), "P");
  // A running capture takes precedence over the stored label "P".
  vui_capture_begin_hotkey(m.get(), 2);
  EXPECT_STREQ(vui_hotkey_button_label(m.get(), 2), "[ press... ]");

  m->settings.bios_path[0] = '\0';
  EXPECT_STREQ(vui_bios_line_text(m.get()), "Retail GBA BIOS required");
  vui_host_desc other = {};
  auto plain = test_support::make_model(&other);
  EXPECT_STREQ(vui_bios_line_text(plain.get()), "OpenBIOS");
  std::snprintf(m->settings.bios_path, sizeof m->settings.bios_path, "%s", "/b/gba_bios.bin");
  EXPECT_STREQ(vui_bios_line_text(m.get()), "/b/gba_bios.bin");
}

// A folder or link opens through xdg-open with the text as one argument, never through a shell; without
// xdg-open on the path nothing runs.
TEST(VuiCompat, OpenInShellPassesOneArgument) {
  test_support::TempFolder dir;
  const std::string stub = dir.file("xdg-open");
  // Only shell builtins: PATH names the stub's folder alone.
  std::ofstream(stub) << "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" > '" << dir.file("args.txt") << "'\n";
  std::filesystem::permissions(stub, std::filesystem::perms::owner_all);
  // The value is copied because setenv may invalidate the pointer getenv returned.
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", dir.path().c_str(), 1);
  const std::string target = "/tmp/a folder; touch " + dir.file("pwned");
  EXPECT_TRUE(vui_compat::open_in_shell(target.c_str()));
  // The count 1 shows that the blanks and the semicolon did not split the target. The file is read
  // at once, so the call must not return before the stub has finished.
  EXPECT_EQ(test_support::read_text(dir.file("args.txt")), "1|" + target + "\n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("pwned")));
  setenv("PATH", "/nonexistent-tessarine-folder", 1);
  EXPECT_FALSE(vui_compat::open_in_shell(target.c_str()));
  setenv("PATH", old_path.c_str(), 1);
}

}  // namespace
