// PlayStation disc sets: one chosen file per disc, the other discs found beside the one picked, SBI files
// through the host, and the disc check the dashboard's disc card shows.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "vui/vui_internal.h"

namespace vui = tessarine::vui;

namespace {

constexpr size_t kMaxStemChars = 127;
// The serial shown when no host check answered.
constexpr const char* kFallbackSerial = "TESS-00001";
constexpr const char* kSbiFirst = "Select a supported disc first, then select its matching SBI file.";

bool in_set(const vui_model* m, int32_t index) {
  return m && index >= 0 && index < m->disc_count;
}

// Accepts both kinds of slash on every platform; a path that ends in one yields an empty name.
const char* last_component(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '/' || *p == '\\') name = p + 1;
  }
  return name;
}

// Opens for reading: a regular file that can be opened without blocking (a FIFO at the path cannot stall).
bool readable(const char* path) {
  return path && *path && vui::regular_file_size(path) >= 0;
}

// Gives the lower-case name without folder or last extension: "C:\Games\Game.v1.CUE" becomes
// "game.v1". A name whose only dot comes first keeps it.
std::string stem_of(const char* path) {
  const char* name = last_component(path);
  const char* dot = std::strrchr(name, '.');
  std::string stem = dot && dot != name ? std::string(name, dot) : std::string(name);
  return vui::lower_ascii(stem).substr(0, kMaxStemChars);
}

// Folds ASCII letters only, so matching does not depend on the locale.
unsigned char lower(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

bool store_disc_path(vui_model* m, int32_t index, const char* path) {
  return vui_store_path(m->sibling.disc_paths[index], path);
}

// Copies a fixed-size host field into one of the model's, cutting what does not fit.
template <size_t N>
void copy_cut(char (&out)[N], const char* text, size_t text_capacity) {
  // The host's text may lack its terminator: read at most its field.
  const size_t length = strnlen(text, text_capacity);
  const std::string value(text, length);
  vui::copy_text_cut(out, N, value.c_str());
}

}  // namespace

int32_t vui_disc_count(const vui_model* model) {
  return model ? model->disc_count : 0;
}

// Discs are addressed by a zero-based index but shown by number. Without a positive number from
// the host, index 1 is disc 2; 0 means the index is outside the set.
int32_t vui_disc_number(const vui_model* model, int32_t index) {
  if (!in_set(model, index)) return 0;
  const int32_t number = model->host.discs[index].number;
  return number > 0 ? number : index + 1;
}

const char* vui_disc_label(vui_model* model, int32_t index) {
  if (!in_set(model, index)) return "";
  const char* label = model->host.discs[index].label;
  if (label && *label) return label;
  // Each disc has its own buffer in the model, so labels made for different discs can be in use
  // together.
  char* buffer = model->sibling.disc_labels[index];
  std::snprintf(buffer, sizeof model->sibling.disc_labels[index], "Disc %d", vui_disc_number(model, index));
  return buffer;
}

// A path stored for the disc wins over the host's. The result can point into the model, so copy it
// before storing another path for that disc.
const char* vui_disc_path(const vui_model* model, int32_t index) {
  if (!in_set(model, index)) return "";
  if (model->sibling.disc_paths[index][0]) return model->sibling.disc_paths[index];
  return vui_str_or_empty(model->host.discs[index].path);
}

bool vui_disc_exists(const vui_model* model, int32_t index) {
  return in_set(model, index) && readable(vui_disc_path(model, index));
}

// Takes the host's path even when another file was chosen, because this is the name to look for.
const char* vui_disc_expected_name(const vui_model* model, int32_t index) {
  if (!in_set(model, index)) return "";
  return last_component(vui_str_or_empty(model->host.discs[index].path));
}

int32_t vui_disc_current(const vui_model* model) {
  if (!model || model->disc_count <= 0) return -1;
  // The stored index may lie outside the set; callers get the nearest valid one, and -1 when there
  // are no discs.
  return std::clamp(model->current_disc, 0, model->disc_count - 1);
}

int32_t vui_disc_located_count(const vui_model* model) {
  int32_t located = 0;
  // Each call checks every disc's file again, so files added or removed meanwhile are counted
  // correctly.
  for (int32_t i = 0; i < vui_disc_count(model); ++i) located += vui_disc_exists(model, i) ? 1 : 0;
  return located;
}

void vui_disc_select(vui_model* model, int32_t index) {
  if (!in_set(model, index) || index == model->current_disc) return;
  model->current_disc = index;
  // A copy, because the pointer may lead into the model that the next call receives for changing.
  const std::string path = vui_disc_path(model, index);
  vui_image_select(model, path.c_str());
}

bool vui_sbi_name_ok(const char* path) {
  const size_t length = path ? std::strlen(path) : 0;
  // The length test keeps the pointer arithmetic inside the string; a null path has length 0 and
  // fails.
  return length >= 4 && vui::equals_ignoring_case(path + length - 4, ".sbi");
}

// Stores a disc's chosen file. An .sbi file first goes through the host, together with the disc's
// present path, and the path the host returns is stored instead. A null or empty path clears the
// choice, so vui_disc_path falls back to the host's.
void vui_sbi_select(vui_model* model, int32_t index, const char* path) {
  if (!in_set(model, index)) return;
  std::string file = vui_str_or_empty(path);
  if (vui_sbi_name_ok(path)) {
    model->status[0] = '\0';
    const std::string disc = vui_disc_path(model, index);
    // An SBI file belongs to a disc image, so without a disc path there is nothing to pair it
    // with.
    if (disc.empty() || !model->host.sbi_select) {
      vui::copy_text(model->status, sizeof model->status, kSbiFirst);
      return;
    }
    char out[VUI_PATH_CHARS] = {};
    // When the host refuses, the stored path stays as it was; the host is handed the status field
    // for its message.
    if (!model->host.sbi_select(disc.c_str(), path, out, sizeof out, model->status, sizeof model->status))
      return;
    // Ends the text even if the host filled the whole buffer.
    out[sizeof out - 1] = '\0';
    file = out;
  }
  if (!store_disc_path(model, index, file.c_str())) return;
  if (index == model->current_disc) {
    // Read back instead of using file, since a cleared choice resolves to the host's path.
    const std::string chosen = vui_disc_path(model, index);
    vui_image_select(model, chosen.c_str());
  }
}

bool vui_store_path(char (&field)[VUI_PATH_CHARS], const char* path) {
  const char* text = vui_str_or_empty(path);
  // The terminator needs a byte too, so a text of exactly VUI_PATH_CHARS characters is refused. A
  // refused path leaves the field unchanged rather than cut.
  if (std::strlen(text) >= sizeof field) return false;
  std::strcpy(field, text);
  return true;
}

// Folder and extension are ignored, so "/a/Game.cue" and "/b/game.bin" count as the same disc. An
// empty path matches nothing, not even another empty one.
bool vui_path_same(const char* a, const char* b) {
  if (!a || !b || !*a || !*b) return false;
  if (std::strcmp(a, b) == 0) return true;
  const std::string stem = stem_of(a);
  return !stem.empty() && stem == stem_of(b);
}

// Brings the current disc into line with the selected image: the first disc whose path matches
// becomes current. If none does, the image is stored as the current disc's file.
void vui_disc_match_image(vui_model* model) {
  if (!model) return;
  if (model->disc_count <= 0) {
    model->current_disc = -1;
    return;
  }
  if (model->current_disc < 0 || model->current_disc >= model->disc_count) model->current_disc = 0;
  if (model->image_selected && model->image_path[0]) {
    bool matched = false;
    for (int32_t i = 0; i < model->disc_count && !matched; ++i) {
      if (vui_path_same(vui_disc_path(model, i), model->image_path)) {
        model->current_disc = i;
        matched = true;
      }
    }
    if (!matched) store_disc_path(model, model->current_disc, model->image_path);
  }
  // The settings hold the disc's number, not its index.
  model->settings.disc_number = vui_disc_number(model, model->current_disc);
}

// Fills the verdict from the first source that answers: the host's check of the chosen image, then
// the profile's callback, then fixed values if an image is chosen.
void vui_disc_region_detect(vui_model* model) {
  if (!model || !(model->profile && model->profile->disc_medium == 1)) return;
  vui_disc_verdict& v = model->sibling.verdict;
  // Cleared first so that nothing from the previous image remains when a source fills only some
  // fields.
  v = vui_disc_verdict{};
  const bool chosen = model->image_selected && model->image_path[0];
  // The host writes into a separate struct, so whatever it leaves there when it declines does not
  // reach the model.
  vui_disc_verdict answer = {};
  if (chosen && model->host.disc_check && model->host.disc_check(model->image_path, &answer)) {
    copy_cut(v.serial, answer.serial, sizeof answer.serial);
    copy_cut(v.region, answer.region, sizeof answer.region);
    v.iso_ok = answer.iso_ok ? 1 : 0;
    v.verdict = answer.verdict;
    v.sbi_state = answer.sbi_state;
    v.track_count = answer.track_count;
    v.tracks_ok = answer.tracks_ok;
    copy_cut(v.identity, answer.identity, sizeof answer.identity);
    copy_cut(v.message, answer.message, sizeof answer.message);
  } else if (model->profile->disc_region_callback && model->profile->disc_region_callback(model, &v)) {
    // The profile answered.
  } else if (chosen) {
    vui::copy_text_cut(v.serial, sizeof v.serial, kFallbackSerial);
    const char* subtitle = vui_str_or_empty(model->host.subtitle);
    // The host's subtitle serves as the region text when there is one.
    vui::copy_text_cut(v.region, sizeof v.region, *subtitle ? subtitle : "NTSC-U");
    v.iso_ok = 1;
    v.verdict = 1;
  }
  model->disc_verdict = v.verdict;
}

// Replaces each prefix-and-number match and returns how many it changed. With prefix "disc", a
// blank, and 1 to 2, "Game (Disc 1).cue" becomes "Game (Disc 2).cue". Folder names are changed
// too, so "Disc 1/Disc 1.cue" counts two.
int32_t vui_disc_numbered_name(const char* source, const char* prefix, bool with_space, int32_t from_number,
                               int32_t to_number, char* out, size_t out_length) {
  if (!source || !prefix || !out || out_length == 0) return 0;
  const std::string tail = (with_space ? " " : "") + std::to_string(from_number);
  const std::string replacement = std::to_string(to_number);
  const size_t prefix_length = std::strlen(prefix);
  const size_t match_length = prefix_length + tail.size();
  std::string result;
  int32_t replaced = 0;
  for (size_t i = 0; source[i];) {
    bool match = true;
    for (size_t k = 0; match && k < prefix_length; ++k) {
      const unsigned char c = static_cast<unsigned char>(source[i + k]);
      // Stopping at the terminator keeps source[i + k] from reading past the end.
      if (c == 0 || lower(c) != lower(static_cast<unsigned char>(prefix[k]))) match = false;
    }
    // The blank and the digits exactly; strncmp stops at the source's end.
    if (match) match = std::strncmp(source + i + prefix_length, tail.c_str(), tail.size()) == 0;
    // A digit after the match means a longer number: looking for disc 1 must not alter "Disc 10".
    if (match && std::isdigit(static_cast<unsigned char>(source[i + match_length]))) match = false;
    if (!match) {
      result += source[i++];
      continue;
    }
    // The source's own letters (and blank) stay; only the number changes.
    result.append(source + i, prefix_length + (with_space ? 1 : 0));
    result += replacement;
    // Skips the old text in the source, so the new number is never searched again.
    i += match_length;
    ++replaced;
  }
  // A result that does not fit with its terminator is dropped whole, since a cut path could name
  // another file.
  if (result.size() + 1 > out_length) {
    out[0] = '\0';
    return 0;
  }
  std::memcpy(out, result.c_str(), result.size() + 1);
  return replaced;
}

// Takes the first disc whose file is readable as the anchor, then rewrites the disc number in its
// path to find each disc still lacking a file. Returns how many candidates it passed on.
int32_t vui_disc_set_locate(vui_model* model) {
  if (!model || model->disc_count < 2) return 0;
  int32_t anchor = -1;
  for (int32_t i = 0; i < model->disc_count && anchor < 0; ++i) {
    if (vui_disc_exists(model, i)) anchor = i;
  }
  if (anchor < 0) return 0;
  // Copied because vui_sbi_select changes the model inside the loop.
  const std::string anchor_path = vui_disc_path(model, anchor);
  const int32_t anchor_number = vui_disc_number(model, anchor);
  struct Try {
    const char* prefix;
    bool with_space;
  };
  constexpr Try kTries[] = {{"disc", true}, {"disc", false}, {"cd", true}, {"cd", false}};
  int32_t found = 0;
  for (int32_t i = 0; i < model->disc_count; ++i) {
    // A disc with the anchor's number would only lead back to the anchor's own file.
    if (i == anchor || vui_disc_exists(model, i) || vui_disc_number(model, i) == anchor_number) continue;
    for (const Try& attempt : kTries) {
      char name[VUI_PATH_CHARS];
      const int32_t replaced =
          vui_disc_numbered_name(anchor_path.c_str(), attempt.prefix, attempt.with_space, anchor_number,
                                 vui_disc_number(model, i), name, sizeof name);
      // Without a replacement the name is still the anchor's path, which is readable and would be
      // taken for the missing disc.
      if (replaced < 1 || !name[0] || !readable(name)) continue;
      vui_sbi_select(model, i, name);
      ++found;
      // The first spelling that names a readable file wins, so a disc is counted once at most.
      break;
    }
  }
  return found;
}

void vui_disc_find_others(vui_model* model) {
  if (!model) return;
  const int32_t found = vui_disc_set_locate(model);
  if (found > 0) {
    std::snprintf(model->sibling.setup_message, sizeof model->sibling.setup_message,
                  "Located %d more disc image(s).", found);
  } else {
    vui::copy_text(model->sibling.setup_message, sizeof model->sibling.setup_message,
                   "No sibling disc images found next to the one you picked -- browse for them.");
  }
}
