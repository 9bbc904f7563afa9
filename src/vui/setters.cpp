// Every change a launcher row makes to the settings, and the texts its buttons show.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "vui/vui_internal.h"

namespace vui = tessarine::vui;

namespace {

// Each setting change goes through one function here, which does nothing on a null model and, for
// many rows, when the host does not offer the option. Setters clamp, refuse or cut their input,
// toggles flip between 0 and 1, and cyclers step through the tables below or through lists from
// the host or profile. Label functions read the same settings fields and accept a null model.
// Stored values may come from outside these tables, so a cycler and its label have to treat an
// unlisted value alike, or a click would seem to jump.
constexpr int32_t kSampleRates[] = {32040, 32000, 44100, 48000};
// 0 is a real entry, shown as "Display refresh"; the cycler passes through it after 240.
constexpr int32_t kRefreshRates[] = {0, 90, 120, 144, 165, 240};
constexpr int32_t kWindowWidths[] = {960, 1280, 1600, 1920};
// The first entry doubles as the default: an unlisted depth is labelled 50 and steps to 100.
constexpr int32_t kRewindDepths[] = {50, 100, 150, 200};
// The default here is 15, at index 4, so vui_cycle_rewind_interval passes 4 as its fallback.
// Reordering the table means changing that index too.
constexpr int32_t kRewindIntervals[] = {1, 4, 8, 12, 15, 30};
constexpr int32_t kSupersampling[] = {0, 2, 4, 8};

constexpr const char* kBuiltinScreenModes[] = {"Raw", "CRT", "Composite", "Trinitron"};
// The position is the value of aspect_index and also the bit number tested in the host's
// aspect_mask.
constexpr const char* kBuiltinAspects[] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"};

// Indexed directly by hotkey number, so the order is fixed. A larger kVuiHotkeyCount would compile
// and leave null names at the end.
constexpr const char* kHotkeyNames[kVuiHotkeyCount] = {"Fullscreen",
                                                       "Reset",
                                                       "Pause",
                                                       "Pause (dimmed)",
                                                       "Fast-forward",
                                                       "Window bigger",
                                                       "Window smaller",
                                                       "Volume up",
                                                       "Volume down",
                                                       "FPS readout",
                                                       "Toggle renderer",
                                                       "Solar level up",
                                                       "Solar level down",
                                                       "Resume live solar",
                                                       "Rewind",
                                                       "Save states menu",
                                                       "Open launcher",
                                                       "Fast-forward toggle"};

// All three arguments must share one type, which is why vui_adjust_volume names int64_t
// explicitly.
template <typename T>
T clamp(T value, T low, T high) {
  return value < low ? low : value > high ? high : value;
}

// An out-of-range player is moved to the nearest slot, not refused, so the result can always index
// the per-player arrays: -1 gives 0.
int32_t player_slot(int32_t player) {
  return clamp(player, 0, VUI_MAX_PLAYERS - 1);
}

// The entry after `value` in a fixed list; a value not in the list counts as the list's entry `fallback`.
template <size_t N>
int32_t next_in(const int32_t (&list)[N], int32_t value, size_t fallback) {
  const auto at = std::find(std::begin(list), std::end(list), value);
  const size_t index = at == std::end(list) ? fallback : static_cast<size_t>(at - std::begin(list));
  // The modulo wraps the last entry to the first: 240 in kRefreshRates is index 5, and 6 % 6 leads
  // back to 0. An unlisted 60 with fallback 0 gives 90.
  return list[(index + 1) % N];
}

// Tells a stored value that matches an entry exactly from one that labels and cyclers must replace
// with a default.
template <size_t N>
bool listed(const int32_t (&list)[N], int32_t value) {
  return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

// The next index of a list of n names: a negative index restarts at 1 mod n, one past the end counts as
// the last.
int32_t next_index(int32_t index, int32_t n) {
  // Without this an empty list would divide by zero below.
  if (n <= 0) return index;
  // A negative index is shown as entry 0, so the next one is 1; with a single name, 1 % 1 keeps it
  // at 0.
  if (index < 0) return 1 % n;
  // Limiting the index before adding keeps the sum from overflowing and makes 9 in a list of 4 act
  // as 3, which wraps to 0.
  return (std::min(index, n - 1) + 1) % n;
}

// Null means there is no list at all, which lets each caller choose its own fallback text. With a
// list, an out-of-range index shows the nearest entry.
const char* name_at(const char* const* names, int32_t count, int32_t index) {
  if (!names || count <= 0) return nullptr;
  return vui_str_or_empty(names[clamp(index, 0, count - 1)]);
}

// The format must take exactly one int. The label is returned by value, so the text belongs to the
// caller and a later call cannot overwrite it.
vui_label format_label(const char* format, int32_t value) {
  vui_label label;
  std::snprintf(label.text, sizeof label.text, format, value);
  return label;
}

void toggle(int32_t& field) {
  // Any nonzero value counts as on, so a stored 5 becomes 0 and then 1.
  field = field ? 0 : 1;
}

// Labels of a missing model read from an empty one.
const vui_model& model_or_empty(const vui_model* m) {
  // Static storage matters: some labels return pointers into the model, and these must outlive the
  // call.
  static const vui_model empty{};
  return m ? *m : empty;
}

// Copies a path whole; a path that does not fit is refused (a cut one would name another file).
void store_path(char* field, size_t capacity, const char* path, const char* what) {
  const char* text = vui_str_or_empty(path);
  // A length equal to the capacity is refused as well, because the terminator needs one byte: a
  // field of 512 holds at most 511 characters.
  if (std::strlen(text) >= capacity) {
    std::fprintf(stderr, "[vui] %s path too long, not stored\n", what);
    // The field keeps the path it had before.
    return;
  }
  vui::copy_text(field, capacity, text);
}

// Spaces and tabs removed at both ends, then cut to the field.
void store_trimmed(char* field, size_t capacity, const char* text) {
  if (!text) {
    field[0] = '\0';
    return;
  }
  const char* begin = text;
  while (*begin == ' ' || *begin == '\t') ++begin;
  // For text that is all blanks, begin already stands on the terminator, so end equals begin and
  // an empty string is stored.
  const char* end = begin + std::strlen(begin);
  while (end > begin && (end[-1] == ' ' || end[-1] == '\t')) --end;
  // The range ends before the trailing blanks, not at a terminator, so it needs its own terminated
  // copy before it goes to copy_text_cut.
  const std::string trimmed(begin, end);
  vui::copy_text_cut(field, capacity, trimmed.c_str());
}

}  // namespace

// ---- setters ----

void vui_set_window_scale(vui_model* m, int32_t scale) {
  // Out-of-range scales are pulled in, so 0 becomes 1 and 9 becomes 6.
  if (m) m->settings.scale = clamp(scale, 1, 6);
}

void vui_set_fullscreen(vui_model* m, int32_t mode) {
  if (m) m->settings.fullscreen = clamp(mode, 0, 2);
}

void vui_set_deadzone(vui_model* m, int32_t player, int32_t percent) {
  if (m) m->settings.deadzone[player_slot(player)] = clamp(percent, 0, 100);
}

// Ignored unless the host offers run-ahead, so a stale row cannot change the stored frame count.
void vui_set_run_ahead(vui_model* m, int32_t frames) {
  if (m && m->host.offer_run_ahead) m->settings.run_ahead = clamp(frames, 0, 4);
}

void vui_set_vsync(vui_model* m, int32_t mode) {
  // An unknown mode is dropped instead of clamped: 0 or 4 leaves the current mode, since the
  // nearest number would be a different choice and not a smaller amount.
  if (m && m->host.offer_vsync && mode >= 1 && mode <= 3) m->settings.vsync = mode;
}

void vui_set_scanline_strength(vui_model* m, int32_t percent) {
  // The lowest strength is 1 because 0 is read as unset: vui_toggle_scanlines and
  // vui_scanline_strength both turn it into 50.
  if (m && m->host.offer_scanlines) m->settings.scanline_strength = clamp(percent, 1, 100);
}

void vui_set_gyro_sensitivity(vui_model* m, float value) {
  if (m && m->host.offer_gyro) m->settings.gyro_sensitivity = clamp(value, 0.25f, 4.0f);
}

void vui_set_mouse_sensitivity(vui_model* m, float value) {
  if (m) m->settings.mouse_sensitivity = clamp(value, 0.01f, 0.5f);
}

void vui_set_mouse_button(vui_model* m, int32_t index, int32_t button) {
  if (!m || index < 0 || index > 2) return;
  // All negative numbers are stored as -1, so readers have one value to test for.
  m->settings.mouse_buttons[index] = button < 0 ? -1 : button;
}

// A name too long for the field is cut, unlike a path. While the field is empty, the label reads
// "(system default)".
void vui_set_audio_device(vui_model* m, const char* name) {
  if (m)
    vui::copy_text_cut(m->settings.audio_device, sizeof m->settings.audio_device, vui_str_or_empty(name));
}

void vui_set_texture_pack_dir(vui_model* m, const char* path) {
  if (m) store_path(m->settings.texture_pack_dir, sizeof m->settings.texture_pack_dir, path, "texture pack");
}

// Storing a shader also switches to the renderer that goes with it, so the user does not have to
// change two rows.
void vui_set_custom_shader(vui_model* m, const char* path) {
  if (!m || !m->host.offer_custom_shader) return;
  store_path(m->settings.shader_path, sizeof m->settings.shader_path, path, "shader");
  // The test reads the stored field, not the argument, so clearing the path leaves the renderer
  // alone.
  if (!m->settings.shader_path[0]) return;
  m->settings.renderer = 2;
  m->settings.renderer_index = 1;
  // Called after both renderer fields are written, since it receives only the model.
  vui_record_renderer_id(m);
}

// Drops the custom shader path but leaves renderer and renderer_index as they were.
void vui_shader_refresh(vui_model* m) {
  if (m && m->host.offer_custom_shader) m->settings.shader_path[0] = '\0';
}

// The sources rank as host ids, host names, then a built-in pair. vui_renderer_name must keep the
// same order, or an index valid here would name an entry from another list.
int32_t vui_renderer_count(const vui_model* model) {
  const vui_host_desc& h = model_or_empty(model).host;
  // An id list may be empty, and 0 is then the real answer; the name list below falls back to 2
  // instead.
  if (h.renderer_ids) return std::max(h.renderer_id_count, 0);
  if (h.renderer_names) return h.renderer_name_count > 0 ? h.renderer_name_count : 2;
  return 2;
}

void vui_select_renderer(vui_model* m, int32_t index) {
  if (!m || !m->host.offer_renderer) return;
  const int32_t count = vui_renderer_count(m);
  // With no entries the upper bound of the clamp would be -1.
  if (count <= 0) return;
  m->settings.renderer_index = clamp(index, 0, count - 1);
  vui_record_renderer_id(m);
}

void vui_solar_set_fixed(vui_model* m, int32_t fixed) {
  if (m && m->host.offer_solar) m->settings.solar_fixed = fixed ? 1 : 0;
}

void vui_solar_set_level(vui_model* m, int32_t level) {
  // Levels run from 0 to 8, so a request for 12 stores 8.
  if (m && m->host.offer_solar) m->settings.solar_level = clamp(level, 0, 8);
}

void vui_solar_set_full_sun(vui_model* m, int32_t value) {
  if (m && m->host.offer_solar) m->settings.solar_full_sun = clamp(value, 300, 1200);
}

// Blanks around typed text are removed before it is cut, so they do not use up room in the field.
void vui_solar_set_postal_code(vui_model* m, const char* text) {
  if (m && m->host.offer_solar)
    store_trimmed(m->settings.solar_postal_code, sizeof m->settings.solar_postal_code, text);
}

void vui_solar_set_country(vui_model* m, const char* text) {
  if (m && m->host.offer_solar)
    store_trimmed(m->settings.solar_country, sizeof m->settings.solar_country, text);
}

namespace {

// The choice of controller type needs the flag of both of the first two players; one alone is not
// enough.
bool controller_type_flags(const vui_model* m) {
  return m->host.ports_per_player_flags[0] && m->host.ports_per_player_flags[1];
}

bool profile_lists_types(const vui_model* m) {
  return m->profile && m->profile->controller_type_count > 0;
}

}  // namespace

// Three rules apply in turn: a profile's own list decides alone, then a keyboard player accepts
// only type 2, and otherwise the type is clamped to 1 or 2.
void vui_set_controller_type(vui_model* m, int32_t player, int32_t type) {
  if (!m || !controller_type_flags(m)) return;
  const int32_t p = clamp(player, 0, 1);
  if (profile_lists_types(m)) {
    // A type not found in the profile's list changes nothing.
    for (uint32_t i = 0; i < m->profile->controller_type_count; ++i) {
      if (m->profile->controller_types[i].value == type) m->settings.pad_type[p] = type;
    }
    return;
  }
  // A keyboard player has no analog stick to offer.
  if (m->settings.input_source[p] == 1 && type != 2) return;
  m->settings.pad_type[p] = clamp(type, 1, 2);
}

// Keeps the type in step with a new input source: keyboard gives 2, gamepad gives 1, and no source
// keeps the old type. A profile with its own types is left alone, as 1 and 2 may not be among
// them.
void vui_pad_type_from_source(vui_model* m, int32_t player) {
  if (!m || !controller_type_flags(m) || profile_lists_types(m)) return;
  const int32_t p = player_slot(player);
  if (m->settings.input_source[p] == 1) m->settings.pad_type[p] = 2;
  if (m->settings.input_source[p] == 2) m->settings.pad_type[p] = 1;
}

void vui_adjust_volume(vui_model* m, int32_t step) {
  if (!m) return;
  // The sum is made in 64 bits so that a huge step cannot overflow before the clamp; 95 plus 10
  // then ends at 100.
  const int64_t volume = static_cast<int64_t>(m->settings.volume) + step;
  m->settings.volume = static_cast<int32_t>(clamp<int64_t>(volume, 0, 100));
}

// ---- toggles ----

void vui_toggle_integer_scaling(vui_model* m) {
  if (m && m->host.offer_integer_scaling) toggle(m->settings.integer_scaling);
}
void vui_toggle_hd_textures(vui_model* m) {
  if (m && m->host.offer_hd_textures) toggle(m->settings.hd_textures);
}
void vui_toggle_msu1(vui_model* m) {
  if (m && m->host.offer_msu1) toggle(m->settings.msu1_enabled);
}
void vui_toggle_frame_blend(vui_model* m) {
  if (m && m->host.offer_frame_blend) toggle(m->settings.frame_blend);
}
void vui_toggle_affine_filter(vui_model* m) {
  if (m && m->host.offer_affine_filter) toggle(m->settings.affine_filter);
}
void vui_toggle_rewind(vui_model* m) {
  if (m && m->host.offer_rewind) toggle(m->settings.rewind_enabled);
}
void vui_toggle_perspective_textures(vui_model* m) {
  if (m && m->host.offer_perspective_textures) toggle(m->settings.perspective_textures);
}
void vui_toggle_texture_filter(vui_model* m) {
  if (m) toggle(m->settings.texture_filter);
}
void vui_toggle_frame_interpolation(vui_model* m) {
  if (m) toggle(m->settings.frame_interpolation);
}
void vui_toggle_spu_hq(vui_model* m) {
  if (m) toggle(m->settings.spu_high_quality);
}
void vui_toggle_skip_fmv(vui_model* m) {
  if (m) toggle(m->settings.skip_fmv);
}
void vui_toggle_mouse_option_a(vui_model* m) {
  if (m) toggle(m->settings.mouse_invert_x);
}
void vui_toggle_mouse_option_b(vui_model* m) {
  if (m) toggle(m->settings.mouse_invert_y);
}

void vui_toggle_linear_filter(vui_model* m) {
  if (!m) return;
  toggle(m->settings.linear_filter);
  // Linear and sharp exclude each other. If both stayed set, vui_filter_mode_label would go on
  // showing "Sharp fractional" after linear was turned on.
  if (m->settings.linear_filter && m->host.offer_sharp_filter) m->settings.sharp_filter = 0;
}

void vui_toggle_scanlines(vui_model* m) {
  if (!m || !m->host.offer_scanlines) return;
  toggle(m->settings.scanlines);
  // Turning scanlines on with strength 0 would show nothing, so 50 is filled in; a strength
  // already chosen is kept.
  if (m->settings.scanlines && m->settings.scanline_strength == 0) m->settings.scanline_strength = 50;
}

void vui_toggle_vsync(vui_model* m) {
  // Only 2 is off. Adaptive (3) therefore goes to off, and the next press gives plain on (1), not
  // adaptive again.
  if (m && m->host.offer_vsync) m->settings.vsync = m->settings.vsync == 2 ? 1 : 2;
}

// ---- cyclers ----

void vui_cycle_sample_rate(vui_model* m) {
  // An unlisted rate counts as 32040, so the next press gives 32000.
  if (m) m->settings.sample_rate = next_in(kSampleRates, m->settings.sample_rate, 0);
}

void vui_cycle_refresh(vui_model* m) {
  if (m) m->settings.refresh = next_in(kRefreshRates, m->settings.refresh, 0);
}

void vui_cycle_window_width(vui_model* m) {
  if (m) m->settings.window_width = next_in(kWindowWidths, m->settings.window_width, 0);
}

void vui_cycle_rewind_depth(vui_model* m) {
  if (m && m->host.offer_rewind)
    m->settings.rewind_depth = next_in(kRewindDepths, m->settings.rewind_depth, 0);
}

void vui_cycle_rewind_interval(vui_model* m) {
  if (m && m->host.offer_rewind) {
    m->settings.rewind_interval = next_in(kRewindIntervals, m->settings.rewind_interval, 4);  // as 15
  }
}

void vui_cycle_supersampling(vui_model* m) {
  if (!m) return;
  int32_t& value = m->settings.supersampling;
  // An unlisted value is labelled "On", so the next press turns it off. next_in alone would take
  // it for 0 and move to 2x.
  value = listed(kSupersampling, value) ? next_in(kSupersampling, value, 0) : 0;
}

void vui_cycle_internal_scale(vui_model* m) {
  if (!m) return;
  int32_t& scale = m->settings.internal_scale;
  // 5 and above are labelled "4x", so they wrap to 1 just as 4 does through 4 % 4 + 1.
  if (scale == 0 || scale >= 5) {
    scale = 1;
  } else if (scale < 0) {
    // A negative scale is labelled "1x", so the next step is 2.
    scale = 2;
  } else {
    scale = scale % 4 + 1;
  }
}

void vui_cycle_scaling_filter(vui_model* m) {
  if (!m || !m->host.offer_scaling_filter) return;
  int32_t& filter = m->settings.scaling_filter;
  // 4 and all values outside 1 to 4 are labelled "Bicubic", the last choice, so the next one is 1,
  // "Nearest".
  filter = filter >= 1 && filter < 4 ? filter + 1 : 1;
}

void vui_cycle_filter_mode(vui_model* m) {
  if (!m || !m->host.offer_sharp_filter) return;
  vui_settings& s = m->settings;
  // Sharp is tested first, as in vui_filter_mode_label, so the step starts from the mode the user
  // sees even if both flags are set.
  if (s.sharp_filter) {  // sharp fractional -> nearest
    s.sharp_filter = 0;
    s.linear_filter = 0;
  } else if (s.linear_filter) {  // linear -> sharp fractional
    s.linear_filter = 0;
    s.sharp_filter = 1;
  } else {  // nearest -> linear
    s.linear_filter = 1;
  }
}

// Always at least 1, so callers can use count - 1 as an index. vui_screen_mode_label repeats the
// profile test below and must match it, or the index could exceed the array it reads.
int32_t vui_screen_mode_count(const vui_model* model) {
  const vui_model& m = model_or_empty(model);
  if (m.profile && m.profile->screen_modes && m.profile->screen_mode_count > 0) {
    return static_cast<int32_t>(m.profile->screen_mode_count);
  }
  return static_cast<int32_t>(std::size(kBuiltinScreenModes));
}

void vui_cycle_screen_mode(vui_model* m) {
  if (m) m->settings.screen = next_index(m->settings.screen, vui_screen_mode_count(m));
}

void vui_cycle_host_option(vui_model* m) {
  // Without names from the host there is nothing to step through, and the label stays "Default".
  if (!m || !m->host.host_option_names || m->host.host_option_count <= 0) return;
  m->settings.host_option_index = next_index(m->settings.host_option_index, m->host.host_option_count);
}

void vui_cycle_language(vui_model* m) {
  if (!m || m->host.language_count <= 0) return;
  const int32_t count = m->host.language_count;
  // Adding in 64 bits keeps an index of INT32_MAX from overflowing.
  m->settings.language_index =
      static_cast<int32_t>((static_cast<int64_t>(m->settings.language_index) + 1) % count);
}

// Names from the host replace the built-in aspects and ignore the mask; the mask only filters the
// three built-in ones.
void vui_cycle_aspect(vui_model* m) {
  if (!m) return;
  const vui_host_desc& h = m->host;
  vui_settings& s = m->settings;
  // With the view lock and adaptive view on, the aspect cannot be changed in fullscreen.
  if (h.view_lock && s.adaptive_view && s.fullscreen != 0) return;
  if (h.aspect_names && h.aspect_count > 0) {
    s.aspect_index = next_index(s.aspect_index, h.aspect_count);
    return;
  }
  if (!h.aspect_mask) return;
  int32_t index = clamp(s.aspect_index, 0, 2);
  for (int step = 0; step < 3; ++step) {
    index = (index + 1) % 3;
    // Index 0 is accepted whatever the mask says, so three steps always find an entry. With mask
    // 4, a start at 0 skips 1 and stops at 2, and the next press returns to 0.
    if (index == 0 || (h.aspect_mask & (1u << index))) {
      s.aspect_index = index;
      return;
    }
  }
}

// ---- labels ----

vui_label vui_sample_rate_label(const vui_model* m) {
  return format_label("%d Hz", model_or_empty(m).settings.sample_rate);
}

vui_label vui_refresh_label(const vui_model* m) {
  const int32_t refresh = model_or_empty(m).settings.refresh;
  if (refresh == 0) {
    vui_label label;
    vui::copy_text(label.text, sizeof label.text, "Display refresh");
    return label;
  }
  return format_label("%d fps", refresh);
}

vui_label vui_window_size_label(const vui_model* model) {
  const vui_settings& s = model_or_empty(model).settings;
  // An unset width reads as 960, the entry the cycler starts from for an unlisted width.
  const int32_t width = s.window_width <= 0 ? 960 : s.window_width;
  const int64_t w = width;
  // The widened width keeps the product by 9 from overflowing, and the division drops the
  // fraction: 1280 gives 960 at 4:3, 720 at 16:9 and 548 at 21:9.
  const int64_t height = s.aspect_index == 1 ? w * 9 / 16 : s.aspect_index >= 2 ? w * 9 / 21 : w * 3 / 4;
  vui_label label;
  // The two escaped bytes are the UTF-8 form of the multiplication sign.
  std::snprintf(label.text, sizeof label.text, "%d \xC3\x97 %lld", width, static_cast<long long>(height));
  return label;
}

vui_label vui_rewind_depth_label(const vui_model* m) {
  const int32_t depth = model_or_empty(m).settings.rewind_depth;
  // Shows the value the cycler will step from, not the raw stored number: 70 reads as 50.
  return format_label("%d", listed(kRewindDepths, depth) ? depth : 50);
}

vui_label vui_rewind_interval_label(const vui_model* m) {
  const int32_t interval = model_or_empty(m).settings.rewind_interval;
  return format_label("%d", listed(kRewindIntervals, interval) ? interval : 15);
}

vui_label vui_internal_scale_label(const vui_model* m) {
  const int32_t scale = model_or_empty(m).settings.internal_scale;
  // Everything below 2 reads "1x" and everything above 4 reads "4x", matching the steps of
  // vui_cycle_internal_scale.
  return format_label("%dx", scale < 2 ? 1 : std::min(scale, 4));
}

const char* vui_supersampling_label(const vui_model* m) {
  switch (model_or_empty(m).settings.supersampling) {
    case 0:
      return "Off";
    case 2:
      return "2x";
    case 4:
      return "4x";
    case 8:
      return "8x";
    default:
      return "On";
  }
}

const char* vui_scaling_filter_label(const vui_model* m) {
  switch (model_or_empty(m).settings.scaling_filter) {
    case 1:
      return "Nearest";
    case 2:
      return "Bilinear";
    case 3:
      return "Sharp";
    default:
      return "Bicubic";
  }
}

const char* vui_filter_mode_label(const vui_model* m) {
  const vui_settings& s = model_or_empty(m).settings;
  if (s.sharp_filter) return "Sharp fractional";
  return s.linear_filter ? "Linear" : "Nearest";
}

const char* vui_texture_filter_label(const vui_model* m) {
  return model_or_empty(m).settings.texture_filter ? "Bilinear" : "Nearest";
}

const char* vui_vsync_label(const vui_model* m) {
  switch (model_or_empty(m).settings.vsync) {
    case 2:
      return "Off";
    case 3:
      return "Adaptive";
    default:
      return "On";
  }
}

const char* vui_screen_mode_label(const vui_model* model) {
  const vui_model& m = model_or_empty(model);
  const int32_t count = vui_screen_mode_count(&m);
  // Clamped the same way as next_index: with 4 modes, a stored 9 shows the last one and the next
  // press shows the first.
  const int32_t index = clamp(m.settings.screen, 0, count - 1);
  if (m.profile && m.profile->screen_modes && m.profile->screen_mode_count > 0)
    return m.profile->screen_modes[index];
  return kBuiltinScreenModes[index];
}

const char* vui_host_option_label(const vui_model* model) {
  const vui_model& m = model_or_empty(model);
  const char* name =
      name_at(m.host.host_option_names, m.host.host_option_count, m.settings.host_option_index);
  return name ? name : "Default";
}

const char* vui_aspect_label(const vui_model* model) {
  const vui_model& m = model_or_empty(model);
  const char* name = name_at(m.host.aspect_names, m.host.aspect_count, m.settings.aspect_index);
  return name ? name : kBuiltinAspects[clamp(m.settings.aspect_index, 0, 2)];
}

const char* vui_language_label(const vui_model* model) {
  const vui_model& m = model_or_empty(model);
  const char* name = name_at(m.host.language_names, m.host.language_count, m.settings.language_index);
  return name ? name : "";
}

// The pointer may lead into the model, so it shows later changes and must not outlive the model.
const char* vui_audio_device_label(const vui_model* model) {
  const vui_model& m = model_or_empty(model);
  return m.settings.audio_device[0] ? m.settings.audio_device : "(system default)";
}

int32_t vui_scanline_strength(const vui_model* model) {
  const int32_t strength = model_or_empty(model).settings.scanline_strength;
  // Out-of-range values become the default and not the nearest limit: both 0 and 150 give 50.
  return strength >= 1 && strength <= 100 ? strength : 50;
}

const char* vui_renderer_name(const vui_model* model, int32_t index) {
  const vui_model& m = model_or_empty(model);
  const vui_host_desc& h = m.host;
  // Once the host gives ids, no other source is used, even when the id list is empty.
  if (h.renderer_ids) {
    if (index < 0 || index >= h.renderer_id_count) return "";
    const char* display = h.renderer_id_names ? h.renderer_id_names[index] : nullptr;
    // The display name is optional per entry; the id itself is shown when it is null or empty.
    return display && *display ? display : vui_str_or_empty(h.renderer_ids[index]);
  }
  if (h.renderer_names && h.renderer_name_count > 0) {
    return index >= 0 && index < h.renderer_name_count ? vui_str_or_empty(h.renderer_names[index]) : "";
  }
  // A profile names exactly two renderers, so every index other than 0 reads the second.
  if (m.profile && m.profile->renderer_names)
    return vui_str_or_empty(m.profile->renderer_names[index == 0 ? 0 : 1]);
  return index == 0 ? "Software" : "OpenGL";
}

const char* vui_renderer_label(const vui_model* model) {
  return vui_renderer_name(model, model_or_empty(model).settings.renderer_index);
}

bool vui_renderer_choice_shown(const vui_model* model) {
  if (!model || !model->host.offer_renderer) return false;
  // An empty id list hides the row even when the host offers the choice, as vui_select_renderer
  // could pick nothing.
  return !(model->host.renderer_ids && model->host.renderer_id_count <= 0);
}

const char* vui_shader_dir(const vui_model* model) {
  return model ? model->host.shader_dir : nullptr;
}

const char* vui_hotkey_label(int32_t hotkey) {
  return hotkey >= 0 && hotkey < kVuiHotkeyCount ? kHotkeyNames[hotkey] : "?";
}

const char* vui_input_source_label(const vui_model* model, int32_t player) {
  const vui_model& m = model_or_empty(model);
  const int32_t p = player_slot(player);
  const int32_t source = clamp(m.settings.input_source[p], 0, 2);
  if (source == 2) {
    // A pad that reports only the generic "Gamepad" is skipped so that its GUID, if stored, can
    // tell two such pads apart.
    if (m.pad_name[p][0] && std::strcmp(m.pad_name[p], "Gamepad") != 0) return m.pad_name[p];
    if (m.settings.pad_guid[p][0]) return m.settings.pad_guid[p];
    return "Gamepad";
  }
  // The mouse belongs to the first player only; others on the keyboard read plain "Keyboard".
  if (source == 1 && p == 0 && m.host.offer_keyboard_mouse) {
    return m.settings.keyboard_mouse ? "Keyboard + Mouse" : "Keyboard";
  }
  return source == 1 ? "Keyboard" : "None";
}

// ---- resets ----

void vui_assist_bindings_reset(vui_model* m) {
  if (!m || !m->host.offer_assist_bindings) return;
  // The sizes come from the settings arrays, so the default arrays in the model must be at least
  // as large.
  std::memcpy(m->settings.assist_keys, m->default_assist_keys, sizeof m->settings.assist_keys);
  std::memcpy(m->settings.assist_pads, m->default_assist_pads, sizeof m->settings.assist_pads);
}

void vui_player_bindings_reset(vui_model* m, int32_t player) {
  // Needs loaded defaults as well as the offer; without them the copy would overwrite good
  // bindings with unset ones.
  if (!m || !m->defaults_available || !m->host.offer_assist_bindings) return;
  const int32_t p = player_slot(player);
  // Only this player's rows are copied; the other players keep their bindings.
  std::memcpy(m->settings.key_bindings[p], m->defaults.key_bindings[p], sizeof m->settings.key_bindings[p]);
  std::memcpy(m->settings.pad_bindings[p], m->defaults.pad_bindings[p], sizeof m->settings.pad_bindings[p]);
}
