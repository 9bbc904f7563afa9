// The Super Nintendo host's config.ini: values read by the rows' kinds and ranges, the changed ones written
// back with every other line kept, and nothing read or written for other hosts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "vui/sibling/fake_media_host.h"
#include "vui/vui_test_support.h"

namespace {

using test_support::read_text;
using test_support::write_text;

// Checks a table of rows that ties each config.ini key to a field of vui_settings. Some tests
// apply one value straight to a row. Others write a real file in a temporary folder, load it,
// change a copy of the settings and save that copy against the loaded one, so only the differences
// should reach the file. Rows are looked up here by exact case, with nullptr for an unknown key,
// although the loader itself ignores case.
const vui_ini_row* row_named(const char* key) {
  for (size_t i = 0; i < vui_snes_cfg_row_count; ++i) {
    if (std::strcmp(vui_snes_cfg_rows[i].key, key) == 0) return &vui_snes_cfg_rows[i];
  }
  return nullptr;
}

// The order of the members matters: config is built from dir, and desc from host. desc keeps a raw
// pointer into config's buffer, so config must not be reassigned, nor the struct copied, while
// desc is in use.
struct SnesHost {
  test_support::TempFolder dir;
  std::string config = dir.file("config.ini");
  test_support::FakeMediaHost host;
  vui_host_desc desc = host.desc("snes");
  SnesHost() {
    desc.config_ini_path = config.c_str();
    // Frame blending and the aspect choice are left out on purpose: later tests expect their rows
    // to be skipped for this host.
    desc.offer_msu1 = desc.offer_vsync = desc.offer_rewind = desc.offer_custom_shader = 1;
  }
};

TEST(VuiSnesConfig, TheTableHoldsTwentySixRowsInTheirOrder) {
  ASSERT_EQ(vui_snes_cfg_row_count, 26u);
  EXPECT_STREQ(vui_snes_cfg_rows[0].key, "WindowScale");
  EXPECT_STREQ(vui_snes_cfg_rows[13].key, "Msu1Enabled");
  EXPECT_STREQ(vui_snes_cfg_rows[25].key, "GuidP2");
  EXPECT_EQ(row_named("Shader")->size, sizeof(vui_settings::shader_path));
  // The 40 bytes include the terminator, so 39 characters are the longest GUID that fits.
  EXPECT_EQ(row_named("GuidP1")->size, 40u);
}

TEST(VuiSnesConfig, ValuesAreTakenByKindAndRange) {
  struct Case {
    const char* key;
    const char* value;
    bool taken;
    int32_t stored;
  };
  // Words match in any case, and a number must fill the whole value ("3x" is refused). VSync
  // stores 1 for on, 2 for off and 3 for adaptive, so "0" becomes 2, while the text "2" is not a
  // valid word. 99999999999 does not fit in an int32_t.
  const Case cases[] = {
      {"WindowScale", "8", true, 8},
      {"WindowScale", "9", false, 0},
      {"WindowScale", "0", false, 0},
      {"WindowScale", "3x", false, 0},
      {"WindowScale", "", false, 0},
      {"Fullscreen", "2", true, 2},
      {"LinearFiltering", "TRUE", true, 1},
      {"LinearFiltering", "false", true, 0},
      {"LinearFiltering", "2", false, 0},
      {"OutputMethod", "opengl", true, 2},
      {"OutputMethod", "SDL-Software", true, 1},
      {"OutputMethod", "Vulkan", false, 0},
      {"VSync", "adaptive", true, 3},
      {"VSync", "false", true, 2},
      {"VSync", "0", true, 2},
      {"VSync", "True", true, 1},
      {"VSync", "2", false, 0},
      {"DisplayAspect", "8:7", true, 1},
      {"DisplayAspect", "squareframe", true, 2},
      {"DisplayAspect", "CRT", true, 0},
      {"DisplayAspect", "16:9", false, 0},
      {"AudioFreq", "7999", false, 0},
      {"AudioFreq", "48000", true, 48000},
      {"Volume", "-1", false, 0},
      {"Volume", "99999999999", false, 0},
      {"Depth", "600", true, 600},
  };
  for (const Case& c : cases) {
    vui_settings s = {};
    const vui_ini_row* row = row_named(c.key);
    ASSERT_NE(row, nullptr) << c.key;
    EXPECT_EQ(vui_ini_apply_value(row, c.value, &s), c.taken) << c.key << " = " << c.value;
    int32_t stored = 0;
    // row->field is a byte offset into vui_settings. Reading four bytes there suits only rows that
    // hold an int32_t, so text rows must stay out of the case table.
    std::memcpy(&stored, reinterpret_cast<const char*>(&s) + row->field, sizeof stored);
    // The settings start zeroed, so a refused value that still wrote something would show here as
    // a nonzero field.
    EXPECT_EQ(stored, c.taken ? c.stored : 0) << c.key << " = " << c.value;
  }
  // A text is copied only when it is shorter than its field.
  vui_settings s = {};
  EXPECT_TRUE(vui_ini_apply_value(row_named("GuidP1"), std::string(39, 'a').c_str(), &s));
  EXPECT_EQ(std::string(s.pad_guid[0]), std::string(39, 'a'));
  // With the terminator, 40 characters need 41 bytes. The refusal must leave the earlier 39
  // letters in place, not a cut copy.
  EXPECT_FALSE(vui_ini_apply_value(row_named("GuidP1"), std::string(40, 'b').c_str(), &s));
  EXPECT_EQ(std::string(s.pad_guid[0]), std::string(39, 'a'));
}

TEST(VuiSnesConfig, LoadReadsSectionsCommentsAndHostFlags) {
  SnesHost h;
  write_text(h.config,
             "WindowScale = 4\n"  // before any section: no row
             "[Graphics]\r\n"
             "WindowScale = 9\r\n"
             "windowscale = 3\n"
             "Fullscreen\n"
             "; Fullscreen = 2\n"
             "Shader = shaders/crt;v2.glslp\n"
             "VSync = false ; off\n"
             "FrameBlend = 1\n"  // the host does not offer frame blending
             "[ sound ]\n"
             "Volume = 50 ; half\n"
             "Msu1Dir = /music/msu # kept whole\n"
             "[Controller]\n"
             "GuidP1 = 030000005e0400008e02000014010000\n"
             "SourceP2 = 2 # pad\n" +
                 std::string("Volume = ") + std::string(2100, '7') + "\n");
  vui_settings s = {};
  // A start of 2 tells the outcomes apart: 4 stands before any section, 9 is out of range, and
  // only the lowercase "windowscale = 3" is taken.
  s.scale = 2;
  vui_snes_cfg_load(&s, &h.desc);
  EXPECT_EQ(s.scale, 3);
  // Neither a key without "=" nor a line commented out with ";" sets the field.
  EXPECT_EQ(s.fullscreen, 0);
  EXPECT_STREQ(s.shader_path, "shaders/crt;v2.glslp");
  // A trailing "; off" is cut from a word value, whereas the shader path above keeps its ";"
  // because text rows are taken whole.
  EXPECT_EQ(s.vsync, 2);
  EXPECT_EQ(s.frame_blend, 0);
  // "[ sound ]" still names the section despite its spaces and case. The closing Volume line of
  // 2100 digits, which stands under [Controller], must not disturb the 50.
  EXPECT_EQ(s.volume, 50);
  EXPECT_STREQ(s.msu1_dir, "/music/msu # kept whole");
  EXPECT_STREQ(s.pad_guid[0], "030000005e0400008e02000014010000");
  EXPECT_EQ(s.input_source[1], 2);
}

TEST(VuiSnesConfig, OnlyASuperNintendoHostReadsOrWrites) {
  SnesHost h;
  write_text(h.config, "[Graphics]\nWindowScale = 5\n");
  vui_host_desc gba = h.host.desc("gba");
  // Pointing at the same existing file rules out a missing path as the reason why nothing is read.
  gba.config_ini_path = h.config.c_str();
  vui_settings s = {};
  vui_snes_cfg_load(&s, &gba);
  EXPECT_EQ(s.scale, 0);
  vui_settings changed = s;
  // Going from 0 to 2 is a real difference, so a save that skipped the host check would alter the
  // file.
  changed.scale = 2;
  vui_snes_cfg_save(&changed, &s, &gba);
  EXPECT_EQ(read_text(h.config), "[Graphics]\nWindowScale = 5\n");

  vui_host_desc named = {};
  named.system_display_name = "super nintendo";
  EXPECT_TRUE(vui_is_snes_host(&named));
  // Case is ignored in the display name, but a trailing space is not trimmed and makes it a
  // different name.
  named.system_display_name = "SUPER NINTENDO ";
  EXPECT_FALSE(vui_is_snes_host(&named));
  EXPECT_FALSE(vui_is_snes_host(nullptr));
}

TEST(VuiSnesConfig, SaveWritesOnlyTheChangedValuesAsTheirWords) {
  SnesHost h;
  write_text(h.config, "# my settings\n[Graphics]\nVSync = false\nWindowScale = 2\n[Other]\nx = 1\n");
  vui_settings loaded = {};
  vui_snes_cfg_load(&loaded, &h.desc);
  ASSERT_EQ(loaded.vsync, 2);
  // The copy keeps loaded as the baseline that the save compares with.
  vui_settings now = loaded;
  now.vsync = 3;
  now.renderer = 1;
  now.aspect_index = 1;  // the host offers no aspect choice
  now.volume = 101;      // outside its range
  now.input_source[0] = 2;
  std::strcpy(now.msu1_dir, "/music\n[x]");  // a line end is never written
  std::strcpy(now.shader_path, "crt.glslp");
  vui_snes_cfg_save(&now, &loaded, &h.desc);
  const std::string text = read_text(h.config);
  EXPECT_NE(text.find("# my settings\n"), std::string::npos);
  EXPECT_NE(text.find("VSync = adaptive"), std::string::npos) << text;
  EXPECT_NE(text.find("WindowScale = 2"), std::string::npos);
  EXPECT_NE(text.find("OutputMethod = SDL-Software"), std::string::npos);
  EXPECT_NE(text.find("Shader = crt.glslp"), std::string::npos);
  // Source 2 for the first player is written as this switch. The second player's source did not
  // change, so no EnableGamepad2 line may appear.
  EXPECT_NE(text.find("EnableGamepad1 = true"), std::string::npos);
  EXPECT_EQ(text.find("EnableGamepad2"), std::string::npos);
  EXPECT_EQ(text.find("DisplayAspect"), std::string::npos);
  EXPECT_EQ(text.find("Volume"), std::string::npos);
  // The whole entry is dropped, not cut at the line end; written as it stands, "[x]" would begin a
  // new section.
  EXPECT_EQ(text.find("Msu1Dir"), std::string::npos);
  EXPECT_NE(text.find("[Other]\nx = 1"), std::string::npos);

  // VSync back to off is written as "0", and reads back as 2.
  vui_settings again = now;
  again.vsync = 2;
  // The baseline is now the state saved last, so VSync alone differs (3 to 2).
  vui_snes_cfg_save(&again, &now, &h.desc);
  EXPECT_NE(read_text(h.config).find("VSync = 0"), std::string::npos);
  vui_settings reread = {};
  vui_snes_cfg_load(&reread, &h.desc);
  EXPECT_EQ(reread.vsync, 2);
  // The renderer written by the first save must survive the second one.
  EXPECT_EQ(reread.renderer, 1);
}

TEST(VuiSnesConfig, TrimAndCompareIgnoringCase) {
  char text[] = " \t value \r\n";
  EXPECT_STREQ(vui_str_trim(text), "value");
  EXPECT_TRUE(vui_str_iequals("Graphics", "gRAPHICS"));
  EXPECT_FALSE(vui_str_iequals("Graphics", "Graphic"));
  // Bytes above 127 compare as themselves, never folded into ASCII letters.
  EXPECT_FALSE(vui_str_iequals("\xC1", "a"));
  // The hex escape ends at "x" because that is no hex digit; a letter from a to f there would be
  // read as part of the escape.
  EXPECT_TRUE(vui_str_iequals("\xC1x", "\xC1X"));
}

}  // namespace
