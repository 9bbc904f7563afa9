// Colour emoji: sequences in text, the glyph cache's code points, the FreeType provider and country flags.
#include "vui/emoji.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

const std::string kGrin = "\xF0\x9F\x98\x80";                    // U+1F600
const std::string kFlagDe = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";  // D E
const std::string kFlagZz = "\xF0\x9F\x87\xBF\xF0\x9F\x87\xBF";  // Z Z
const std::string kFamily =
    "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // man ZWJ woman ZWJ girl
const std::string kThumbTone = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";               // thumbs up, medium tone
const std::string kKeycap = "1\xEF\xB8\x8F\xE2\x83\xA3";                         // 1 FE0F 20E3
const std::string kEngland =
    "\xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xF3\xA0\x81\xA2\xF3\xA0\x81\xA5\xF3\xA0\x81\xAE\xF3\xA0\x81\xA7\xF3\xA0"
    "\x81\xBF";
const std::string kSunVs16 = "\xE2\x98\x80\xEF\xB8\x8F";  // U+2600 FE0F
const std::string kSun = "\xE2\x98\x80";

struct EmojiTest : ::testing::Test {
  void SetUp() override { vui_emoji_cache_reset(); }
  void TearDown() override { vui_emoji_cache_reset(); }
};

TEST_F(EmojiTest, Utf8Decode) {
  const struct {
    std::string text;
    int32_t length;
    uint32_t code_point;
  } cases[] = {
      {"A", 1, 0x41},          {"\xC3\xA9", 2, 0xE9},       {"\xE2\x80\x8D", 3, 0x200D},
      {kGrin, 4, 0x1F600},     {"\xF0\x9F\x98", 1, 0xFFFD},  // cut short
      {"\xC3\x41", 1, 0xFFFD},                               // not a continuation
      {"\x80", 1, 0xFFFD},     {"\xFF", 1, 0xFFFD},
  };
  for (const auto& c : cases) {
    uint32_t code_point = 0;
    EXPECT_EQ(vui_utf8_decode(c.text.data(), c.text.size(), &code_point), c.length) << c.text;
    EXPECT_EQ(code_point, c.code_point) << c.text;
  }
  uint32_t code_point = 1;
  EXPECT_EQ(vui_utf8_decode("", 0, &code_point), 0);
}

TEST_F(EmojiTest, SequencesInText) {
  const struct {
    std::string text;
    bool found;
    size_t offset;
    size_t length;
  } cases[] = {
      {"plain text", false, 0, 0},
      {"a" + kGrin + "b", true, 1, 4},
      {kFlagDe, true, 0, 8},
      {"x" + kFamily, true, 1, kFamily.size()},
      {kThumbTone, true, 0, 8},
      {"#" + kKeycap, true, 1, kKeycap.size()},
      {"12", false, 0, 0},  // digits without a keycap
      {kEngland, true, 0, kEngland.size()},
      {kSunVs16 + "!", true, 0, kSunVs16.size()},
      {kSun, false, 0, 0},  // text-default without U+FE0F
      // A tag run without its end is left out; the flag is its own element.
      {"\xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7", true, 0, 4},
      {"\xF0\x9F\x87\xA9x", true, 0, 4},     // a lone regional indicator
      {kGrin + "\xE2\x80\x8D", true, 0, 4},  // a ZWJ with nothing after it
      {"\xFF" + kGrin, true, 1, 4},          // bad UTF-8 skipped a byte at a time
  };
  for (const auto& c : cases) {
    size_t offset = 99, length = 99;
    EXPECT_EQ(vui_emoji_find(c.text.data(), c.text.size(), 0, &offset, &length), c.found) << c.text;
    if (c.found) {
      EXPECT_EQ(offset, c.offset) << c.text;
      EXPECT_EQ(length, c.length) << c.text;
    }
  }
}

TEST_F(EmojiTest, ExpandAndCollapseRoundTrip) {
  const std::string texts[] = {
      "no emoji at all",
      "hi " + kGrin + " there",
      kFlagDe + kFlagZz,
      "family " + kFamily + " and " + kThumbTone,
      "press " + kKeycap + " or #",
      kEngland + kSunVs16 + kSun,
      kGrin + kGrin + kGrin,
      "\xC3\xA9t\xC3\xA9 " + kGrin,
  };
  for (const std::string& text : texts) {
    char expanded[256];
    char collapsed[256];
    vui_emoji_expand(text.c_str(), expanded, sizeof expanded);
    vui_emoji_collapse(expanded, collapsed, sizeof collapsed);
    EXPECT_EQ(collapsed, text);
    // Nothing above the basic plane is left for the font atlas.
    for (const char* p = expanded; *p; ++p) EXPECT_NE(static_cast<unsigned char>(*p), 0xF0) << text;
  }
  // Text without emoji passes unchanged; the same sequence keeps its code point.
  char out[64];
  vui_emoji_expand("plain", out, sizeof out);
  EXPECT_STREQ(out, "plain");
  const uint32_t grin = vui_emoji_lookup(kGrin.data(), kGrin.size());
  EXPECT_GE(grin, kVuiEmojiFirstCodePoint);
  EXPECT_EQ(vui_emoji_lookup(kGrin.data(), kGrin.size()), grin);
  // A cut never splits a replacement: "ab" and the 3-byte glyph need 6 bytes with the terminator.
  vui_emoji_expand(("ab" + kGrin).c_str(), out, 5);
  EXPECT_STREQ(out, "ab");
  vui_emoji_expand("\xC3\xA9\xC3\xA9", out, 4);
  EXPECT_STREQ(out, "\xC3\xA9");
}

TEST_F(EmojiTest, TheCacheHoldsAtMost1024Sequences) {
  // Distinct tag sequences: the black flag, three tag letters and the end tag.
  const auto tag = [](int letter) {
    const uint32_t c = 0xE0061 + static_cast<uint32_t>(letter);
    return std::string{'\xF3', '\xA0', static_cast<char>(0x80 | (c >> 6 & 0x3F)),
                       static_cast<char>(0x80 | (c & 0x3F))};
  };
  std::string last;
  for (int i = 0; i < 1025; ++i) {
    last = "\xF0\x9F\x8F\xB4" + tag(i % 26) + tag(i / 26 % 26) + tag(i / 676) + "\xF3\xA0\x81\xBF";
    const uint32_t code_point = vui_emoji_lookup(last.data(), last.size());
    if (i < 1024) {
      EXPECT_EQ(code_point, kVuiEmojiFirstCodePoint + static_cast<uint32_t>(i));
    } else {
      EXPECT_EQ(code_point, 0u);
    }
  }
  EXPECT_EQ(vui_emoji_cache_count(), 1024);
  char out[64];
  vui_emoji_expand(last.c_str(), out, sizeof out);
  EXPECT_EQ(out, last);  // the 1025th stays plain text
}

TEST_F(EmojiTest, CountryCodes) {
  int listed = 0;
  for (char a = 'A'; a <= 'Z'; ++a) {
    for (char b = 'A'; b <= 'Z'; ++b) listed += vui_country_code_valid(a, b) ? 1 : 0;
  }
  EXPECT_EQ(listed, 249);
  const struct {
    const char* code;
    bool valid;
  } cases[] = {{"DE", true},  {"de", true},  {"GB", true}, {"UK", false},
               {"ZZ", false}, {"XK", false}, {"AQ", true}, {"1E", false}};
  for (const auto& c : cases) EXPECT_EQ(vui_country_code_valid(c.code[0], c.code[1]), c.valid) << c.code;

  char first = 0, second = 0;
  EXPECT_TRUE(vui_flag_parse_pair(kFlagDe.data(), kFlagDe.size(), &first, &second));
  EXPECT_EQ(first, 'D');
  EXPECT_EQ(second, 'E');
  EXPECT_FALSE(vui_flag_parse_pair(kGrin.data(), kGrin.size(), &first, &second));
  EXPECT_FALSE(vui_flag_parse_pair((kFlagDe + "x").data(), 9, &first, &second));
}

bool has_colour(const vui_emoji_bitmap& b) {
  for (int32_t i = 0; i < b.width * b.height; ++i) {
    const uint8_t* p = b.rgba + i * 4;
    const int spread = std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
    if (p[3] > 128 && spread > 64) return true;
  }
  return false;
}

TEST_F(EmojiTest, TheFontDrawsSequencesAsOneColourGlyph) {
  vui_emoji_provider_reset();
  ASSERT_TRUE(vui_emoji_available()) << "no colour emoji font at " << vui_emoji_font_path();
  EXPECT_STREQ(vui_emoji_provider_name(), "freetype");

  vui_emoji_bitmap grin = {0, 0, nullptr};
  ASSERT_TRUE(vui_emoji_render(kGrin.data(), kGrin.size(), 16, &grin));
  EXPECT_EQ(grin.height, 16);
  EXPECT_GE(grin.width, 16);
  EXPECT_LE(grin.width, 18);
  EXPECT_TRUE(has_colour(grin));
  vui_emoji_bitmap_free(&grin);

  for (const std::string& sequence : {kFlagDe, kFamily, kThumbTone, kKeycap, kEngland}) {
    EXPECT_EQ(vui_emoji_shaped_glyph_count(sequence.data(), sequence.size()), 1) << sequence;
    vui_emoji_bitmap b = {0, 0, nullptr};
    EXPECT_TRUE(vui_emoji_render(sequence.data(), sequence.size(), 20, &b)) << sequence;
    vui_emoji_bitmap_free(&b);
  }
  vui_emoji_bitmap flag = {0, 0, nullptr};
  ASSERT_TRUE(vui_emoji_render(kFlagDe.data(), kFlagDe.size(), 16, &flag));
  EXPECT_TRUE(has_colour(flag));
  vui_emoji_bitmap_free(&flag);
  // The font has a placeholder for any pair; a code off the list is not drawn as a flag.
  vui_emoji_bitmap zz = {0, 0, nullptr};
  EXPECT_FALSE(vui_emoji_render(kFlagZz.data(), kFlagZz.size(), 16, &zz));
  EXPECT_EQ(zz.rgba, nullptr);
}

TEST_F(EmojiTest, CountryFlagsAndTheirTextForm) {
  vui_emoji_provider_reset();
  ASSERT_TRUE(vui_emoji_available());
  char de[32], upper[32], out[32];
  vui_country_flag_text("de", de, sizeof de);
  vui_country_flag_text("DE", upper, sizeof upper);
  EXPECT_STREQ(de, upper);
  char collapsed[32];
  vui_emoji_collapse(de, collapsed, sizeof collapsed);
  EXPECT_EQ(collapsed, kFlagDe);
  vui_country_flag_text("ZZ", out, sizeof out);
  EXPECT_STREQ(out, "[ZZ]");
  vui_country_flag_text("zz-extra", out, sizeof out);
  EXPECT_STREQ(out, "[ZZ]");
  for (const char* nothing : {"d", "1e", ""}) {
    vui_country_flag_text(nothing, out, sizeof out);
    EXPECT_STREQ(out, "") << nothing;
  }
}

TEST_F(EmojiTest, AMissingFontMeansNoProvider) {
  ::setenv(kVuiEmojiFontVariable, "/nonexistent/NoSuchEmoji.ttf", 1);
  vui_emoji_provider_reset();
  EXPECT_FALSE(vui_emoji_available());
  EXPECT_STREQ(vui_emoji_provider_name(), "none");
  vui_emoji_bitmap b = {0, 0, nullptr};
  EXPECT_FALSE(vui_emoji_render(kGrin.data(), kGrin.size(), 16, &b));
  char out[32];
  vui_country_flag_text("de", out, sizeof out);
  EXPECT_STREQ(out, "[DE]");
  // A font that is no colour font serves no better.
  ::setenv(kVuiEmojiFontVariable, "/usr/share/fonts/truetype/lato/Lato-Regular.ttf", 1);
  vui_emoji_provider_reset();
  EXPECT_FALSE(vui_emoji_available());
  ::unsetenv(kVuiEmojiFontVariable);
  vui_emoji_provider_reset();
  EXPECT_TRUE(vui_emoji_available());
}

TEST_F(EmojiTest, TheCacheRendersNewEntriesAndEverythingAtANewSize) {
  vui_emoji_provider_reset();
  ASSERT_TRUE(vui_emoji_available());
  const uint32_t grin = vui_emoji_lookup(kGrin.data(), kGrin.size());
  const uint32_t zz = vui_emoji_lookup(kFlagZz.data(), kFlagZz.size());
  EXPECT_TRUE(vui_emoji_cache_pending());
  vui_emoji_render_cache(16);
  EXPECT_FALSE(vui_emoji_cache_pending());
  const vui_emoji_bitmap* b = vui_emoji_entry_bitmap(static_cast<int32_t>(grin - kVuiEmojiFirstCodePoint));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->height, 16);
  EXPECT_EQ(vui_emoji_entry_bitmap(static_cast<int32_t>(zz - kVuiEmojiFirstCodePoint)), nullptr);
  // An entry seen after the cache was drawn waits, and is drawn at the next update of the same size.
  const uint32_t flag = vui_emoji_lookup(kFlagDe.data(), kFlagDe.size());
  EXPECT_TRUE(vui_emoji_cache_pending());
  vui_emoji_render_cache(16);
  EXPECT_NE(vui_emoji_entry_bitmap(static_cast<int32_t>(flag - kVuiEmojiFirstCodePoint)), nullptr);
  // A new size draws every entry again.
  vui_emoji_render_cache(32);
  b = vui_emoji_entry_bitmap(static_cast<int32_t>(grin - kVuiEmojiFirstCodePoint));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->height, 32);
}

}  // namespace
