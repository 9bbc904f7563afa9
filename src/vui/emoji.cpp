// Emoji sequences in UTF-8 text, the glyph cache of their code points, and the country-code list.
#include "vui/emoji.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Finds emoji sequences in UTF-8 text and swaps each for a private-use code point whose offset
// from kVuiEmojiFirstCodePoint is the sequence's index in one shared cache. Expanding scans the
// text element by element, joins elements across U+200D and registers sequences not seen before;
// collapsing reads the index back out of the code point. Bitmaps come later, when the render pass
// draws the entries still waiting at the current pixel size. Indexes hold until the cache is
// reset, after which text expanded earlier has lost its meaning. The country-code part turns
// letter pairs into flag text through the same expansion.
struct Range {
  uint32_t first, last;
};

bool in_ranges(const Range* ranges, size_t count, uint32_t c) {
  for (size_t i = 0; i < count; ++i) {
    if (c >= ranges[i].first && c <= ranges[i].last) return true;
  }
  return false;
}

// Code points drawn as emoji without a variation selector.
constexpr Range kPresentation[] = {
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},
    {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},
    {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},
    {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A}, {0x1F22F, 0x1F22F},
    {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F320}, {0x1F32D, 0x1F335},
    {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA}, {0x1F3CF, 0x1F3D3}, {0x1F3E0, 0x1F3F0},
    {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F3FA}, {0x1F400, 0x1F43E}, {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC},
    {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596},
    {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2},
    {0x1F6D5, 0x1F6D7}, {0x1F6DC, 0x1F6DF}, {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB},
    {0x1F7F0, 0x1F7F0}, {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FAFF},
};

// Code points that are emoji only with U+FE0F after them.
constexpr Range kTextDefault[] = {
    {0x00A9, 0x00A9},   {0x00AE, 0x00AE},   {0x203C, 0x203C},   {0x2049, 0x2049},   {0x2122, 0x2122},
    {0x2139, 0x2139},   {0x2194, 0x2199},   {0x21A9, 0x21AA},   {0x2328, 0x2328},   {0x23CF, 0x23CF},
    {0x23ED, 0x23EF},   {0x23F1, 0x23F2},   {0x23F8, 0x23FA},   {0x24C2, 0x24C2},   {0x25AA, 0x25AB},
    {0x25B6, 0x25B6},   {0x25C0, 0x25C0},   {0x25FB, 0x25FC},   {0x2600, 0x27BF},   {0x2934, 0x2935},
    {0x2B05, 0x2B07},   {0x3030, 0x3030},   {0x303D, 0x303D},   {0x3297, 0x3297},   {0x3299, 0x3299},
    {0x1F170, 0x1F171}, {0x1F17E, 0x1F17F}, {0x1F202, 0x1F202}, {0x1F237, 0x1F237}, {0x1F300, 0x1F5FF},
    {0x1F6E0, 0x1F6F3}, {0x1F7E0, 0x1F7FF},
};

constexpr uint32_t kZwj = 0x200D;
constexpr uint32_t kVs16 = 0xFE0F;
constexpr uint32_t kKeycap = 0x20E3;

bool is_regional(uint32_t c) {
  return c >= 0x1F1E6 && c <= 0x1F1FF;
}
bool is_skin_tone(uint32_t c) {
  return c >= 0x1F3FB && c <= 0x1F3FF;
}

// Reads one code point at `at`; its length in *size.
uint32_t next(const char* text, size_t length, size_t at, size_t* size) {
  uint32_t c = 0;
  // The decoder returns at least 1 while `at` is before the end, even for bad bytes, so loops that
  // advance by *size make progress. At the end it returns 0.
  const int32_t n = vui_utf8_decode(text + at, length - at, &c);
  *size = static_cast<size_t>(n);
  return c;
}

// ---- the cache ----

struct Entry {
  // The exact bytes the entry was made from; collapsing writes them back.
  std::string sequence;
  // The cache owns the pixels, but Entry has no destructor, so they have to be freed by hand
  // before an entry is dropped.
  vui_emoji_bitmap bitmap;
  bool rendered;
  bool tried;  // drawn, or failed, at the current size
};

struct Cache {
  std::vector<Entry> entries;
  // Maps a sequence to its position in entries. The two grow together, and an entry keeps its
  // position until a reset.
  std::unordered_map<std::string, int32_t> index;
  // Bytes of the bitmaps drawn at the current size; a change of size starts the sum again at zero.
  size_t pixel_bytes = 0;
  int32_t pixel_size = 0;
};

Cache& cache() {
  static Cache c;
  return c;
}

// Appends the UTF-8 of a code point of the basic plane.
size_t encode(uint32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | c >> 6);
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  // Cache code points take this branch: U+E000 becomes EE 80 80, and the last of 1024 entries,
  // U+E3FF, becomes EE 8F BF.
  out[0] = static_cast<char>(0xE0 | c >> 12);
  out[1] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
  out[2] = static_cast<char>(0x80 | (c & 0x3F));
  return 3;
}

// Appends bytes when they fit before the terminator; false (nothing added) otherwise.
bool put(char* out, size_t out_size, size_t* used, const char* bytes, size_t count) {
  // The extra 1 keeps room for the terminator. With out_size 4, three bytes fit into an empty
  // buffer (0 + 3 + 1 = 4) and a fourth is refused.
  if (*used + count + 1 > out_size) return false;
  std::memcpy(out + *used, bytes, count);
  *used += count;
  return true;
}

// Copies plain text character by character while it fits; false at the first that does not.
bool put_text(char* out, size_t out_size, size_t* used, const char* text, size_t length) {
  size_t at = 0;
  while (at < length) {
    size_t size = 0;
    next(text, length, at, &size);
    // Copies the original bytes rather than the decoded value, so malformed bytes pass through
    // unchanged, one at a time.
    if (!put(out, out_size, used, text + at, size)) return false;
    at += size;
  }
  return true;
}

}  // namespace

int32_t vui_utf8_decode(const char* text, size_t length, uint32_t* code_point) {
  if (!text || length == 0) {
    if (code_point) *code_point = 0;
    return 0;
  }
  const uint8_t* s = reinterpret_cast<const uint8_t*>(text);
  const uint8_t lead = s[0];
  int32_t count = 0;
  uint32_t value = 0;
  if (lead < 0x80) {
    *code_point = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    count = 2;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    count = 3;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    count = 4;
    value = lead & 0x07;
  } else {
    *code_point = 0xFFFD;
    return 1;
  }
  // A character cut off by the end of the text counts as one bad byte, so nothing past length is
  // read.
  if (length < static_cast<size_t>(count)) {
    *code_point = 0xFFFD;
    return 1;
  }
  for (int32_t i = 1; i < count; ++i) {
    // Only the lead byte is consumed on a failure; decoding resumes at the next byte, which may
    // itself start a good character.
    if ((s[i] & 0xC0) != 0x80) {
      *code_point = 0xFFFD;
      return 1;
    }
    // Each continuation byte adds six bits. F0 9F 98 80 goes 0, 0x1F, 0x7D8, 0x1F600.
    value = value << 6 | (s[i] & 0x3F);
  }
  *code_point = value;
  return count;
}

bool vui_emoji_is_presentation(uint32_t c) {
  return in_ranges(kPresentation, sizeof kPresentation / sizeof kPresentation[0], c);
}

bool vui_emoji_needs_vs16(uint32_t c) {
  // The text table has wide ranges that overlap the presentation table, so the latter is asked
  // first: U+2614 is in both and needs no selector, while U+2600 is only in the text table and
  // does.
  return !vui_emoji_is_presentation(c) &&
         in_ranges(kTextDefault, sizeof kTextDefault / sizeof kTextDefault[0], c);
}

// Consumes the base code point, then whatever modifiers may follow it. `at` is the end of what is
// accepted so far, and `size` is the length of the code point looked at last, added only once that
// code point is accepted.
size_t vui_emoji_element_length(const char* text, size_t length) {
  if (!text || length == 0) return 0;
  size_t size = 0;
  const uint32_t c = next(text, length, 0, &size);
  size_t at = size;
  uint32_t d = 0;
  // Keycap: "#", "*" or a digit, an optional U+FE0F, then U+20E3.
  if (c == '#' || c == '*' || (c >= '0' && c <= '9')) {
    if (at < length && (d = next(text, length, at, &size)) == kVs16) at += size;
    // "1", U+FE0F, U+20E3 gives 1 + 3 + 3 = 7 bytes. A digit without U+20E3 is plain text, or
    // every number would turn into glyphs.
    if (at < length && next(text, length, at, &size) == kKeycap) return at + size;
    return 0;
  }
  // Indicators pair from the left: two make 8 bytes, and a lone one is an element of 4. Three in a
  // row are a pair and then a single.
  if (is_regional(c)) {
    if (at < length && is_regional(next(text, length, at, &size))) return at + size;
    return at;
  }
  const bool tone = is_skin_tone(c);
  // Skin tones are missing from the presentation table but lie inside a range of the text table,
  // so without the tone test a lone one would have to be followed by U+FE0F.
  if (!tone && !vui_emoji_is_presentation(c)) {
    if (!vui_emoji_needs_vs16(c) || at >= length || next(text, length, at, &size) != kVs16) return 0;
    at += size;
    if (at < length && is_skin_tone(next(text, length, at, &size))) at += size;
    return at;
  }
  if (at < length && next(text, length, at, &size) == kVs16) at += size;
  // A tone that is itself the base does not take a second one; two tones in a row are two
  // elements.
  if (!tone && at < length && is_skin_tone(next(text, length, at, &size))) at += size;
  // A tag run counts only with its end (U+E007F).
  size_t tags = at;
  while (tags < length) {
    d = next(text, length, tags, &size);
    if (d >= 0xE0020 && d <= 0xE007E) {
      tags += size;
      continue;
    }
    // Needs at least one tag before the end mark. U+1F3F4 with five tags and the end mark is 4 + 5
    // * 4 + 4 = 28 bytes; an unfinished run leaves the element at its length without tags.
    if (d == 0xE007F && tags > at) return tags + size;
    break;
  }
  return at;
}

// Offset and length are written only on success, and either pointer may be null.
bool vui_emoji_find(const char* text, size_t length, size_t start, size_t* offset, size_t* out_length) {
  if (!text) return false;
  for (size_t at = start; at < length;) {
    size_t element = vui_emoji_element_length(text + at, length - at);
    // Steps over a whole code point, so a sequence is never looked for in the middle of a
    // character.
    if (element == 0) {
      size_t size = 0;
      next(text, length, at, &size);
      at += size;
      continue;
    }
    size_t end = at + element;
    while (end < length) {
      size_t size = 0;
      if (next(text, length, end, &size) != kZwj) break;
      const size_t further = vui_emoji_element_length(text + end + size, length - end - size);
      // A joiner with no element after it stays outside the sequence. Two 4-byte elements around a
      // joiner give 4 + 3 + 4 = 11 bytes.
      if (further == 0) break;
      end += size + further;
    }
    if (offset) *offset = at;
    if (out_length) *out_length = end - at;
    return true;
  }
  return false;
}

// Registers without drawing: a new entry is untried, which makes vui_emoji_cache_pending true
// until the next render pass.
uint32_t vui_emoji_lookup(const char* sequence, size_t length) {
  if (!sequence || length == 0) return 0;
  Cache& c = cache();
  const std::string key(sequence, length);
  // Searched before the limits are checked, so known sequences keep their code point when no more
  // can be added.
  const auto found = c.index.find(key);
  if (found != c.index.end()) return kVuiEmojiFirstCodePoint + static_cast<uint32_t>(found->second);
  if (static_cast<int32_t>(c.entries.size()) >= kVuiEmojiMaxEntries) return 0;
  if (c.pixel_bytes >= kVuiEmojiMaxPixelBytes - 1) return 0;
  const int32_t index = static_cast<int32_t>(c.entries.size());
  c.entries.push_back({key, {0, 0, nullptr}, false, false});
  // Must be the position just pushed, since the code point, the map and the vector all rely on the
  // same number.
  c.index.emplace(key, index);
  return kVuiEmojiFirstCodePoint + static_cast<uint32_t>(index);
}

// The output is cleared before the text is read, so the two must be different buffers. Sequences
// the cache refuses are copied as they were.
void vui_emoji_expand(const char* text, char* out, size_t out_size) {
  if (!out || out_size == 0) return;
  out[0] = '\0';
  if (!text) return;
  const size_t length = std::strlen(text);
  size_t used = 0;
  size_t at = 0;
  size_t offset = 0, sequence = 0;
  while (at < length) {
    if (!vui_emoji_find(text, length, at, &offset, &sequence)) {
      put_text(out, out_size, &used, text + at, length - at);
      break;
    }
    if (!put_text(out, out_size, &used, text + at, offset - at)) break;
    const uint32_t code_point = vui_emoji_lookup(text + offset, sequence);
    char bytes[4];
    // encode fills bytes while the arguments are evaluated, so they are ready when put copies
    // them.
    const bool fits = code_point ? put(out, out_size, &used, bytes, encode(code_point, bytes))
                                 : put_text(out, out_size, &used, text + offset, sequence);
    if (!fits) break;
    at = offset + sequence;
  }
  out[used] = '\0';
}

// The result can be longer than the input, as a 3-byte code point may stand for a much longer
// sequence. Here too the buffers must differ.
void vui_emoji_collapse(const char* text, char* out, size_t out_size) {
  if (!out || out_size == 0) return;
  out[0] = '\0';
  if (!text) return;
  const Cache& c = cache();
  const size_t length = std::strlen(text);
  size_t used = 0;
  for (size_t at = 0; at < length;) {
    size_t size = 0;
    const uint32_t code_point = next(text, length, at, &size);
    const uint32_t index = code_point - kVuiEmojiFirstCodePoint;
    // The subtraction wraps for smaller code points, hence the first test. Private-use characters
    // beyond the last entry are copied like ordinary text.
    const bool named = code_point >= kVuiEmojiFirstCodePoint && index < c.entries.size();
    const bool fits =
        named ? put(out, out_size, &used, c.entries[index].sequence.data(), c.entries[index].sequence.size())
              : put(out, out_size, &used, text + at, size);
    if (!fits) break;
    at += size;
  }
  out[used] = '\0';
}

int32_t vui_emoji_cache_count() {
  return static_cast<int32_t>(cache().entries.size());
}

void vui_emoji_cache_reset() {
  Cache& c = cache();
  // Assigning a new Cache destroys the entries but not their pixels, so those are freed first.
  for (Entry& e : c.entries) vui_emoji_bitmap_free(&e.bitmap);
  c = Cache();
}

void vui_emoji_bitmap_free(vui_emoji_bitmap* bitmap) {
  if (!bitmap) return;
  // Clearing the fields afterwards makes a second call harmless, as free accepts null.
  std::free(bitmap->rgba);
  *bitmap = {0, 0, nullptr};
}

// Draws each waiting entry once per size. A change of size drops all bitmaps and makes every entry
// wait again, while sequences and indexes stay, so expanded text remains valid.
void vui_emoji_render_cache(int32_t pixel_size) {
  Cache& c = cache();
  if (pixel_size != c.pixel_size) {
    c.pixel_size = pixel_size;
    c.pixel_bytes = 0;
    for (Entry& e : c.entries) {
      vui_emoji_bitmap_free(&e.bitmap);
      e.rendered = e.tried = false;
    }
  }
  for (Entry& e : c.entries) {
    if (e.tried) continue;
    // Set before the attempt, so a failed or skipped entry stops counting as pending and is not
    // retried until the size changes.
    e.tried = true;
    // Tested before drawing, so the last bitmap may take the sum past the limit. A 32 x 32 bitmap
    // adds 4096 bytes.
    if (c.pixel_bytes >= kVuiEmojiMaxPixelBytes) continue;
    vui_emoji_bitmap bitmap = {0, 0, nullptr};
    if (!vui_emoji_render(e.sequence.data(), e.sequence.size(), pixel_size, &bitmap)) continue;
    e.bitmap = bitmap;
    e.rendered = true;
    c.pixel_bytes += static_cast<size_t>(bitmap.width) * static_cast<size_t>(bitmap.height) * 4;
  }
}

// The pointer leads into the entries vector: a lookup that adds an entry may move it, and a reset
// or a new size frees its pixels. Use it at once and do not free it.
const vui_emoji_bitmap* vui_emoji_entry_bitmap(int32_t index) {
  const Cache& c = cache();
  if (index < 0 || index >= static_cast<int32_t>(c.entries.size()) || !c.entries[index].rendered)
    return nullptr;
  return &c.entries[index].bitmap;
}

bool vui_emoji_cache_pending() {
  for (const Entry& e : cache().entries) {
    if (!e.tried) return true;
  }
  return false;
}

// ---- country codes ----

namespace {

// ISO 3166-1 alpha-2, by first letter.
constexpr const char* kCountryCodes[26] = {
    "DEFGILMOQRSTUWXZ",         // A
    "ABDEFGHIJLMNOQRSTVWYZ",    // B
    "ACDFGHIKLMNORUVWXYZ",      // C
    "EJKMOZ",                   // D
    "CEGHRST",                  // E
    "IJKMOR",                   // F
    "ABDEFGHILMNPQRSTUWY",      // G
    "KMNRTU",                   // H
    "DELMNOQRST",               // I
    "EMOP",                     // J
    "EGHIMNPRWYZ",              // K
    "ABCIKRSTUVY",              // L
    "ACDEFGHKLMNOPQRSTUVWXYZ",  // M
    "ACEFGILOPRUZ",             // N
    "M",                        // O
    "AEFGHKLMNRSTWY",           // P
    "A",                        // Q
    "EOSUW",                    // R
    "ABCDEGHIJKLMNORSTVXYZ",    // S
    "CDFGHJKLMNORTVWZ",         // T
    "AGMSYZ",                   // U
    "ACEGINU",                  // V
    "FS",                       // W
    "",                         // X
    "ET",                       // Y
    "AMW",                      // Z
};

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

bool vui_country_code_valid(char first, char second) {
  first = upper(first);
  second = upper(second);
  // Keeps the row index within 0..25, and keeps a zero byte from strchr, which would find it as
  // the terminator of any row.
  if (first < 'A' || first > 'Z' || second < 'A' || second > 'Z') return false;
  return std::strchr(kCountryCodes[first - 'A'], second) != nullptr;
}

bool vui_flag_parse_pair(const char* bytes, size_t length, char* first, char* second) {
  if (!bytes || length != 8) return false;
  const uint8_t* b = reinterpret_cast<const uint8_t*>(bytes);
  for (int half = 0; half < 2; ++half) {
    const uint8_t* p = b + half * 4;
    // U+1F1E6..U+1F1FF are F0 9F 87 A6..BF, so only the last byte of each half varies. AB and B7
    // give 'F' and 'R'.
    if (p[0] != 0xF0 || p[1] != 0x9F || p[2] != 0x87 || p[3] < 0xA6 || p[3] > 0xBF) return false;
  }
  if (first) *first = static_cast<char>('A' + b[3] - 0xA6);
  if (second) *second = static_cast<char>('A' + b[7] - 0xA6);
  return true;
}

void vui_country_flag_text(const char* code, char* out, size_t out_size) {
  if (!out || out_size == 0) return;
  out[0] = '\0';
  // Tested in this order so that a one-character code is not read past its terminator.
  if (!code || !code[0] || !code[1]) return;
  const char first = upper(code[0]);
  const char second = upper(code[1]);
  if (first < 'A' || first > 'Z' || second < 'A' || second > 'Z') return;
  if (vui_flag_available(first, second) || (vui_country_code_valid(first, second) && vui_emoji_available())) {
    // The two regional indicators U+1F1E6 + letter.
    const char pair[9] = {'\xF0', '\x9F', '\x87', static_cast<char>(0xA6 + first - 'A'),
                          '\xF0', '\x9F', '\x87', static_cast<char>(0xA6 + second - 'A'),
                          '\0'};
    char expanded[32];
    // This also registers the pair in the cache, so the flag waits for the next render pass like
    // any other sequence.
    vui_emoji_expand(pair, expanded, sizeof expanded);
    // A full cache leaves the pair as it is: then the text form.
    if (std::strcmp(expanded, pair) != 0) {
      std::snprintf(out, out_size, "%s", expanded);
      return;
    }
  }
  std::snprintf(out, out_size, "[%c%c]", first, second);
}
