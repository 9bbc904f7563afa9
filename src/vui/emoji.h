// Colour emoji and country flags: emoji sequences in UTF-8 text, the colour glyph cache behind them, and the
// FreeType and HarfBuzz provider that draws them.
#pragma once

#include <cstddef>
#include <cstdint>

// Custom glyphs live in the private-use block from U+E000 (ImWchar is 16 bits here); no merged font covers
// it.
inline constexpr uint32_t kVuiEmojiFirstCodePoint = 0xE000;
inline constexpr int32_t kVuiEmojiMaxEntries = 1024;
inline constexpr size_t kVuiEmojiMaxPixelBytes = 0x800000;
// The widest and tallest colour glyph drawn, in pixels.
inline constexpr int32_t kVuiEmojiMaxSide = 1024;
// The colour font, and the environment variable that names another one.
inline constexpr const char* kVuiEmojiFontPath = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
inline constexpr const char* kVuiEmojiFontVariable = "VANTOR_EMOJI_FONT";

// 1..4 bytes by the lead byte's pattern; bad UTF-8 gives U+FFFD and 1; an empty text 0.
int32_t vui_utf8_decode(const char* text, size_t length, uint32_t* code_point);

bool vui_emoji_is_presentation(uint32_t code_point);
bool vui_emoji_needs_vs16(uint32_t code_point);
// Bytes of one emoji element at the text's start; 0 when none starts there.
size_t vui_emoji_element_length(const char* text, size_t length);
// The first sequence (an element, then any number of U+200D and a further element) at or after start.
bool vui_emoji_find(const char* text, size_t length, size_t start, size_t* offset, size_t* out_length);

// The code point of a sequence, made on first sight; 0 when the cache is full.
uint32_t vui_emoji_lookup(const char* sequence, size_t length);
// Each sequence replaced by its glyph's code point, and back. The output is always terminated and is cut
// only between characters.
void vui_emoji_expand(const char* text, char* out, size_t out_size);
void vui_emoji_collapse(const char* text, char* out, size_t out_size);
int32_t vui_emoji_cache_count();
// Forgets every entry (tests).
void vui_emoji_cache_reset();

// ISO 3166-1 alpha-2 codes, either case.
bool vui_country_code_valid(char first, char second);
// Exactly two regional indicators (U+1F1E6..U+1F1FF); the letters they stand for.
bool vui_flag_parse_pair(const char* bytes, size_t length, char* first, char* second);

struct vui_emoji_bitmap {
  int32_t width;
  int32_t height;
  uint8_t* rgba;  // straight alpha, width x height x 4
};
void vui_emoji_bitmap_free(vui_emoji_bitmap* bitmap);

// The provider: probed once (renders U+1F600 at 16 pixels). "freetype" when it works, else "none".
bool vui_emoji_available();
const char* vui_emoji_provider_name();
// One sequence drawn at the pixel height. A flag pair whose cell the flag sheet holds is drawn from the
// sheet; any other pair draws only for a country code of the ISO list.
bool vui_emoji_render(const char* sequence, size_t length, int32_t pixel_size, vui_emoji_bitmap* out);
// The provider's font path: the environment's choice, else the Debian font.
const char* vui_emoji_font_path();
// Probes again with the font path as it now stands (tests).
void vui_emoji_provider_reset();
// The glyph count HarfBuzz shapes the sequence into; -1 without a provider.
int32_t vui_emoji_shaped_glyph_count(const char* sequence, size_t length);

// The flag sheet: an image of 26 x 26 cells, first letter by row and second by column (A-Z), each width / 26
// by height / 26 pixels; a cell holds a flag when any of its pixels has a non-zero alpha. Refused unless both
// sides are multiples of 26 (at least 26); a refused file leaves the earlier sheet in place.
bool vui_flag_sheet_load(const char* path);
bool vui_flag_sheet_loaded();
// Forgets the sheet (tests).
void vui_flag_sheet_reset();
// A sheet is loaded and holds the cell of the two letters (either case), and they are an ISO country code.
bool vui_flag_available(char first, char second);
// The cell scaled to the pixel height, its width kept in proportion: each pixel the alpha-weighted box
// average of the cell pixels under it. False for a cell without a flag or a size of 0 or above
// kVuiEmojiMaxSide.
bool vui_flag_render(char first, char second, int32_t pixel_height, vui_emoji_bitmap* out);

// The glyph cache at a pixel size: entries not drawn at that size are drawn (all of them when the size
// changed). Returns the bitmap of an entry for the atlas, or null when it did not render.
void vui_emoji_render_cache(int32_t pixel_size);
const vui_emoji_bitmap* vui_emoji_entry_bitmap(int32_t index);
// True when an entry waits to be drawn (the fonts are then rebuilt).
bool vui_emoji_cache_pending();

// What a country flag shows for a code: the flag's glyph text (expanded) when the flag sheet holds the code,
// or when the code is an ISO one and the provider draws; else "[XY]"; "" for a code whose first two
// characters are not letters.
void vui_country_flag_text(const char* code, char* out, size_t out_size);
