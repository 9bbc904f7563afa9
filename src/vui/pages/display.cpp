// The DISPLAY section: one row per display setting the host offers, and the shader presets.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "vui/imgui_compat.h"
#include "vui/pages/pages.h"
#include "vui/widgets.h"

namespace fs = std::filesystem;

namespace {

// cycle_button takes only its height from here; the width is its own parameter.
const ImVec2 kCycleButton(150.0f, 30.0f);
constexpr float kSelectorWidth = 150.0f;

// What each row helper needs, built anew by vui_section_display on each call. It borrows the model
// and the theme, so a Row must not be kept after that call.
struct Row {
  vui_model* m;
  const vui_theme& t;
  float column;  // label column width
};

void label(const Row& r, const char* text) {
  vui_row_label(text, r.t, r.column);
}

// Reports the press and changes nothing; the caller moves the setting on. The button's text is the
// current value, so the id scope is needed: two rows both reading "Off" would otherwise share one
// ImGui id.
bool cycle_button(const Row& r, const char* text, const char* id, const char* value, float width = 150.0f) {
  label(r, text);
  ImGui::PushID(id);
  const bool pressed = ImGui::Button(vui_str_or_empty(value), ImVec2(width, kCycleButton.y));
  ImGui::PopID();
  return pressed;
}

// The checkbox flips a local copy that is then dropped. The true result tells the caller to toggle
// the setting itself, and the next frame shows the stored value.
bool check_row(const Row& r, const char* text, const char* id, int32_t value) {
  label(r, text);
  bool on = value != 0;
  return ImGui::Checkbox(id, &on);
}

// Relies on vui_window_scale_choices returning at least one entry, since front() on an empty
// vector is undefined. A stored scale that is not among the choices is shown under the first one's
// label but is not rewritten.
void window_scale_row(const Row& r) {
  label(r, "Window scale");
  const int32_t stored = r.m->settings.scale;
  const std::vector<vui_scale_choice> choices = vui_window_scale_choices(r.m);
  const char* preview = choices.front().label.text;
  for (const vui_scale_choice& c : choices) {
    if (c.value == stored) preview = c.label.text;
  }
  ImGui::SetNextItemWidth(kSelectorWidth);
  // BeginCombo returns false while the list is closed, and EndCombo must then not be called; the
  // early return sees to that.
  if (!ImGui::BeginCombo("##window_scale", preview)) return;
  for (const vui_scale_choice& c : choices) {
    if (ImGui::Selectable(c.label.text, c.value == stored)) vui_set_window_scale(r.m, c.value);
  }
  ImGui::EndCombo();
}

void fullscreen_row(const Row& r) {
  static constexpr const char* kModes[] = {"Off", "Borderless", "Exclusive"};
  label(r, "Fullscreen");
  // Guards the array index: a stored 7 shows as "Exclusive" and -1 as "Off", and the setting stays
  // as it is until the user picks a mode.
  const int32_t mode = std::clamp(r.m->settings.fullscreen, 0, 2);
  ImGui::SetNextItemWidth(kSelectorWidth);
  if (!ImGui::BeginCombo("##fullscreen", kModes[mode])) return;
  for (int32_t i = 0; i < 3; ++i) {
    if (ImGui::Selectable(kModes[i], i == mode)) vui_set_fullscreen(r.m, i);
  }
  ImGui::EndCombo();
}

void aspect_row(const Row& r) {
  const vui_host_desc& h = r.m->host;
  // No row at all when the host names neither a count nor a mask of aspects.
  if (h.aspect_count <= 0 && h.aspect_mask == 0) return;
  if (cycle_button(r, "Aspect ratio", "aspect_ratio", vui_aspect_label(r.m), 180.0f)) vui_cycle_aspect(r.m);
}

void renderer_row(const Row& r) {
  if (!vui_renderer_choice_shown(r.m)) return;
  label(r, "Renderer");
  ImGui::SetNextItemWidth(kSelectorWidth);
  const char* current = vui_renderer_label(r.m);
  if (ImGui::BeginCombo("##renderer", current)) {
    for (int32_t i = 0; i < vui_renderer_count(r.m); ++i) {
      const char* name = vui_renderer_name(r.m, i);
      // Entries without a name are skipped, but i keeps counting, so the index handed to
      // vui_select_renderer is still the position in the full list.
      if (!name || !*name) continue;
      ImGui::PushID(i);
      if (ImGui::Selectable(name, i == r.m->settings.renderer_index)) vui_select_renderer(r.m, i);
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  // Belongs to the combo, so it comes before the folder text below becomes the last item.
  vui_compat::item_tooltip(current);
  const char* folder = vui_shader_dir(r.m);
  if (folder && *folder) {
    ImGui::PushStyleColor(ImGuiCol_Text, vui_vec4(r.t.text_muted));
    ImGui::TextUnformatted(folder);
    ImGui::PopStyleColor();
  }
}

// Shows exactly one filter control: the sharp filter cycle if offered, else the texture filter,
// else the plain linear checkbox as the default.
void filter_row(const Row& r) {
  const vui_host_desc& h = r.m->host;
  if (h.offer_sharp_filter) {
    if (cycle_button(r, "Scaling filter", "filter_mode", vui_filter_mode_label(r.m)))
      vui_cycle_filter_mode(r.m);
  } else if (h.offer_texture_filter) {
    if (cycle_button(r, "Texture filtering", "texture_filter", vui_texture_filter_label(r.m))) {
      vui_toggle_texture_filter(r.m);
    }
  } else if (check_row(r, "Linear filtering", "##filter", r.m->settings.linear_filter)) {
    vui_toggle_linear_filter(r.m);
  }
}

// The preset path as stored: under the asset folder for the Super Nintendo host, else from the working
// folder.
std::string stored_shader_path(const vui_model* m, const std::string& preset) {
  // With an error code these filesystem calls report failure instead of throwing, and a failure
  // returns the preset path unchanged.
  std::error_code ec;
  const fs::path full = fs::absolute(preset, ec);
  if (ec) return preset;
  const bool snes =
      m->host.system_display_name && std::strcmp(m->host.system_display_name, "SUPER NINTENDO") == 0;
  const fs::path base = fs::absolute(snes ? fs::path(vui_shader_folder()) : fs::current_path(ec), ec);
  if (ec) return preset;
  // Works on the path text alone and gives an empty path when no relative form exists, for example
  // across two Windows drives; the preset path is then kept as it is.
  const fs::path relative = full.lexically_relative(base);
  if (relative.empty()) return preset;
  // For the Super Nintendo host, a preset crt/soft.glsl inside the shader folder is stored as
  // "assets/shaders/crt/soft.glsl", wherever that folder lies on disk. generic_string writes
  // forward slashes on every platform.
  return snes ? (fs::path("assets/shaders") / relative).generic_string() : relative.generic_string();
}

// Declared ahead because shader_row calls it before its definition.
void open_folder(const std::string& folder);

// Draws the preset list and three buttons on one line. The stored path is copied at the start, so
// the whole row is drawn from one value even if a click in it changes the shader.
void shader_row(const Row& r) {
  vui_model* m = r.m;
  label(r, "Shader");
  const std::string stored = m->settings.shader_path;
  const std::string preview = vui_shader_preview(m, vui_shader_scan());
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  // The combo gets what the three buttons and their gaps leave: with 500 px and spacing 8 that is
  // 500 - 214 - 24 = 262, and never under 120. A change to a button's width below has to be made
  // here too.
  ImGui::SetNextItemWidth(
      std::max(120.0f, ImGui::GetContentRegionAvail().x - 78.0f - 72.0f - 64.0f - 3 * spacing));
  if (ImGui::BeginCombo("##shader_preset", preview.c_str())) {
    const std::vector<vui_shader_preset>& list = vui_shader_scan();
    if (ImGui::Selectable("None", stored.empty())) vui_set_custom_shader(m, "");
    bool matched = false;
    for (size_t i = 0; i < list.size(); ++i) {
      // The stored path is usually relative while the scan has its own form, so the two are
      // compared as files and not as strings.
      const bool same = vui_path_same_file(stored, list[i].path);
      matched = matched || same;
      ImGui::PushID(static_cast<int>(i));
      if (ImGui::Selectable(list[i].name.c_str(), same)) {
        vui_set_custom_shader(m, stored_shader_path(m, list[i].path).c_str());
      }
      vui_compat::item_tooltip(list[i].path.c_str());
      ImGui::PopID();
    }
    // A stored shader outside the scanned list still needs a selected entry. "Custom" is disabled
    // because it only shows the state; there is no preset behind it to choose.
    if (!stored.empty() && !matched) {
      ImGui::BeginDisabled();
      ImGui::Selectable("Custom", true);
      ImGui::EndDisabled();
    }
    ImGui::EndCombo();
  }
  if (!stored.empty()) vui_compat::item_tooltip(stored.c_str());
  ImGui::SameLine();
  if (ImGui::Button("Browse##shader", ImVec2(78.0f, 30.0f))) vui_pick_shader(m);
  ImGui::SameLine();
  if (ImGui::Button("Folder##shader", ImVec2(72.0f, 30.0f))) {
    std::error_code ec;
    // Creates the folder first, so that the shell has something to open on a fresh install. The
    // error code keeps a failure from throwing, and the folder is then still passed on to be
    // opened.
    fs::create_directories(vui_shader_folder(), ec);
    open_folder(vui_shader_folder());
  }
  vui_compat::item_tooltip("Open assets/shaders to add presets.");
  ImGui::SameLine();
  // Uses the copied path, so the state given here does not shift if Clear empties the setting on
  // this very frame.
  ImGui::BeginDisabled(stored.empty());
  if (ImGui::Button("Clear##shader", ImVec2(64.0f, 30.0f))) vui_set_custom_shader(m, "");
  ImGui::EndDisabled();
}

void open_folder(const std::string& folder) {
  vui_compat::open_in_shell(folder.c_str());
}

// The stored modes are 1, 2 and 3, so they are looked up in the table and not used as an index. A
// value not in it, 0 included, shows as "On".
void vsync_selector(const Row& r) {
  static constexpr struct {
    int32_t mode;
    const char* text;
  } kModes[] = {{1, "On"}, {2, "Off"}, {3, "Adaptive"}};
  label(r, "VSync");
  const int32_t mode = r.m->settings.vsync;
  const char* preview = kModes[0].text;
  for (const auto& row : kModes) {
    if (row.mode == mode) preview = row.text;
  }
  ImGui::SetNextItemWidth(kSelectorWidth);
  if (ImGui::BeginCombo("##vsync_mode", preview)) {
    for (const auto& row : kModes) {
      if (ImGui::Selectable(row.text, row.mode == mode)) vui_set_vsync(r.m, row.mode);
    }
    ImGui::EndCombo();
  }
  vui_compat::item_tooltip(
      "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest "
      "display "
      "latency, may tear.\nAdaptive: vsync while the game keeps up, immediate when it drops below the "
      "refresh "
      "rate.\n\nThe runtime still paces frames to the console's own rate either way, so Off does not run the "
      "game fast.");
}

// The index in the table is the number of frames, so the chosen entry is stored as it stands; a
// value outside 0 to 4 is clamped for display only.
void run_ahead_row(const Row& r) {
  static constexpr const char* kFrames[] = {"Off", "1 frame", "2 frames", "3 frames", "4 frames"};
  label(r, "Run-ahead");
  const int32_t frames = std::clamp(r.m->settings.run_ahead, 0, 4);
  ImGui::SetNextItemWidth(kSelectorWidth);
  if (ImGui::BeginCombo("##run_ahead", kFrames[frames])) {
    for (int32_t i = 0; i < 5; ++i) {
      if (ImGui::Selectable(kFrames[i], i == frames)) vui_set_run_ahead(r.m, i);
    }
    ImGui::EndCombo();
  }
  vui_compat::item_tooltip(
      "Emulate ahead and show a frame from the future, so\nthe game's own input lag is hidden. Each frame of "
      "depth\ncosts one extra emulated frame -- start at 1.\n\nLocal only: the runtime turns it off during "
      "netplay,\nwhere a peer's input cannot be predicted.");
}

void rewind_rows(const Row& r) {
  if (check_row(r, "Rewind", "##rewind_enabled", r.m->settings.rewind_enabled)) vui_toggle_rewind(r.m);
  vui_compat::item_tooltip(
      "Rewind the last few seconds of play (F8, or Select+R3).\nOff by default: it keeps whole-machine "
      "snapshots "
      "in memory,\nwhich costs hundreds of MB and a capture every few frames.\nTurning it off frees that "
      "immediately.");
  // Depth and interval stay visible but greyed while rewind is off. The setting is read after the
  // checkbox above has had its chance to toggle it.
  ImGui::BeginDisabled(!r.m->settings.rewind_enabled);
  if (cycle_button(r, "Rewind buffer", "rewind_depth", vui_rewind_depth_label(r.m).text)) {
    vui_cycle_rewind_depth(r.m);
  }
  vui_compat::item_tooltip(
      "How many local rewind snapshots to keep (50 / 100 / 150 / 200).\nEach one is a few MB of machine "
      "state.\nTakes effect on the next launch.");
  if (cycle_button(r, "Rewind interval", "rewind_interval", vui_rewind_interval_label(r.m).text)) {
    vui_cycle_rewind_interval(r.m);
  }
  vui_compat::item_tooltip(
      "Frames between rewind snapshots (1 / 4 / 8 / 12 / 15).\nFMV still densifies toward 4 when this is "
      "sparser.\nTakes effect on the next launch.");
  ImGui::EndDisabled();
}

void scanline_rows(const Row& r) {
  if (check_row(r, "Scanlines", "##scanlines", r.m->settings.scanlines)) vui_toggle_scanlines(r.m);
  vui_compat::item_tooltip(
      "Darkens the gaps between display lines for a CRT look.\nApplied at the console's own scanline pitch; "
      "cleanest when the\nwindow is at least twice the console's line count tall.");
  // The strength slider exists only while scanlines are on.
  if (!r.m->settings.scanlines) return;
  label(r, "Scanline strength");
  // The slider edits this local copy, and the setter runs only on frames where the value changed.
  // AlwaysClamp holds a number typed into the slider to 1 to 100 as well.
  int strength = vui_scanline_strength(r.m);
  ImGui::SetNextItemWidth(150.0f);
  if (ImGui::SliderInt("##scanline_strength", &strength, 1, 100, "%d%%", ImGuiSliderFlags_AlwaysClamp)) {
    vui_set_scanline_strength(r.m, strength);
  }
}

void hd_textures_row(const Row& r) {
  if (check_row(r, "HD textures", "##hdtex", r.m->settings.hd_textures)) vui_toggle_hd_textures(r.m);
  ImGui::SameLine();
  const std::string folder = r.m->settings.texture_pack_dir;
  const size_t cut = folder.find_last_of("/\\");
  // Shows only the last path component, splitting at either kind of slash: "packs/space/hd"
  // becomes "hd". A name without a slash is shown whole, and the tooltip carries the full path.
  const std::string last = folder.empty()             ? "(none selected)"
                           : cut == std::string::npos ? folder
                                                      : folder.substr(cut + 1);
  ImGui::TextUnformatted(vui_text_fit_left(last.c_str(), 192.0f).c_str());
  if (!folder.empty()) vui_compat::item_tooltip(folder.c_str());
}

// The long form, for hosts that vui_display_options_offered accepts. The settings are held by
// reference, so a toggle made by one row is already seen by the rows after it in the same frame.
void extended_form(const Row& r) {
  vui_model* m = r.m;
  const vui_host_desc& h = m->host;
  const vui_settings& s = m->settings;
  // Window size and window scale are alternatives: a host that offers a width never shows the
  // scale list.
  if (h.offer_window_width) {
    if (cycle_button(r, "Window size", "window_size", vui_window_size_label(m).text))
      vui_cycle_window_width(m);
  } else {
    window_scale_row(r);
  }
  // The row function is the second operand of &&, and calling it is what draws the row. The offer
  // flag has to come first, or the row would appear on hosts that don't support it.
  if (h.offer_integer_scaling && check_row(r, "Integer scaling", "##intscale", s.integer_scaling)) {
    vui_toggle_integer_scaling(m);
  }
  renderer_row(r);
  if (h.offer_supersampling) {
    if (cycle_button(r, "Supersampling", "supersampling", vui_internal_scale_label(m).text)) {
      vui_cycle_internal_scale(m);
    }
    vui_compat::item_tooltip(
        "Internal-resolution SSAA.\nOffline: full software/GL supersampling.\nNetplay (OpenGL): present "
        "quality "
        "via GPU FBO;\nCPU VRAM authority stays at 1x for snaps/digests.");
  }
  fullscreen_row(r);
  if (h.host_option_count > 0 &&
      cycle_button(r, "Screen layout", "screen_layout", vui_host_option_label(m), 180.0f)) {
    vui_cycle_host_option(m);
  }
  aspect_row(r);
  filter_row(r);
  if (h.offer_display_extra) {
    if (check_row(r, "Frame blending", "##frame_blend", s.frame_blend)) vui_toggle_frame_blend(m);
    vui_compat::item_tooltip(
        "Average each frame with the previous one.\nSteadies alternate-frame flicker "
        "transparency\n(thrusters, "
        "explosions) as a CRT would; costs a\nlittle motion ghosting.");
  }
  // The labels and the settings cross here: this "Antialiasing" row cycles the supersampling
  // setting, while the "Supersampling" row above cycles the internal scale.
  if (h.offer_antialiasing && cycle_button(r, "Antialiasing", "antialiasing", vui_supersampling_label(m))) {
    vui_cycle_supersampling(m);
  }
  if (h.offer_scaling_filter) {
    // Worked out after the antialiasing row, because that setting decides whether this row is
    // locked.
    const vui_fmv_filter_row row = vui_fmv_filter_state(m);
    const bool hard = row.disabled;
    ImGui::BeginDisabled(hard);
    if (cycle_button(r, "FMV filtering", "fmv_filter", row.label)) {
      vui_cycle_scaling_filter(m);
    }
    ImGui::EndDisabled();
    // Explains the greyed button, and is placed after EndDisabled so that the tooltip itself is
    // not part of the disabled block.
    if (hard) vui_compat::item_tooltip("Antialiasing is off, so video is presented with hard pixels.");
  }
  if (h.offer_affine_filter &&
      check_row(r, "Affine background smoothing", "##affine_filter", s.affine_filter)) {
    vui_toggle_affine_filter(m);
  }
  if (h.offer_custom_shader) shader_row(r);
  if (h.offer_perspective_textures &&
      check_row(r, "Perspective textures", "##persptex", s.perspective_textures)) {
    vui_toggle_perspective_textures(m);
  }
  if (h.offer_screen_mode &&
      cycle_button(r, "Screen model", "screen_model", vui_screen_mode_label(m), 220.0f)) {
    vui_cycle_screen_mode(m);
  }
  if (h.offer_scanlines) scanline_rows(r);
  // Interpolation is left out for renderer index 0, and the presentation target appears only once
  // interpolation is on.
  if (h.offer_frame_interpolation && s.renderer_index != 0) {
    if (check_row(r, "Frame interpolation", "##fi", s.frame_interpolation)) vui_toggle_frame_interpolation(m);
    if (m->settings.frame_interpolation &&
        cycle_button(r, "Presentation target", "refresh", vui_refresh_label(m).text)) {
      vui_cycle_refresh(m);
    }
  }
  if (h.offer_vsync) vsync_selector(r);
  if (h.offer_skip_fmv && check_row(r, "Skip FMVs", "##skipfmv", s.skip_fmv)) vui_toggle_skip_fmv(m);
  if (h.offer_rewind) rewind_rows(r);
  if (h.offer_run_ahead) run_ahead_row(r);
  if (h.offer_hd_textures) hd_textures_row(r);
}

// The short form shares the widget ids and most helpers with extended_form, but only one of the
// two is drawn per frame, so the ids don't clash. A row both forms should have must be added to
// each.
void compact_form(const Row& r) {
  vui_model* m = r.m;
  const vui_host_desc& h = m->host;
  const vui_settings& s = m->settings;
  window_scale_row(r);
  fullscreen_row(r);
  if (h.host_option_count > 0 &&
      cycle_button(r, "Screen layout", "screen_layout", vui_host_option_label(m), 180.0f)) {
    vui_cycle_host_option(m);
  }
  aspect_row(r);
  if (h.offer_integer_scaling && check_row(r, "Integer scaling", "##intscale", s.integer_scaling)) {
    vui_toggle_integer_scaling(m);
  }
  // Two filter choices here, not three: offer_texture_filter is not consulted in this form.
  if (h.offer_sharp_filter) {
    if (cycle_button(r, "Scaling filter", "filter_mode", vui_filter_mode_label(m), 180.0f)) {
      vui_cycle_filter_mode(m);
    }
  } else if (check_row(r, "Linear filtering", "##filter", s.linear_filter)) {
    vui_toggle_linear_filter(m);
  }
  if (h.offer_affine_filter &&
      check_row(r, "Affine background smoothing", "##affine_filter", s.affine_filter)) {
    vui_toggle_affine_filter(m);
  }
  // Tied to offer_frame_blend, whereas extended_form shows the same row under offer_display_extra.
  if (h.offer_frame_blend && check_row(r, "Frame blending", "##frame_blend", s.frame_blend)) {
    vui_toggle_frame_blend(m);
  }
  if (h.offer_run_ahead) run_ahead_row(r);
  if (h.offer_vsync) {
    // A checkbox has two states for three modes: only 2 shows as off, so adaptive, stored as 3,
    // appears ticked.
    if (check_row(r, "VSync", "##vsync", s.vsync != 2)) vui_toggle_vsync(m);
    vui_compat::item_tooltip(
        "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 "
        "lowest "
        "display latency, may tear.\n\nThe runtime still paces frames to the console's own rate either way, "
        "so "
        "Off does not run the game fast.");
  }
  if (h.offer_custom_shader) shader_row(r);
  if (h.offer_hd_textures) {
    if (check_row(r, "HD texture pack", "##hdpack", s.hd_textures)) vui_toggle_hd_textures(m);
    ImGui::SameLine();
    // Room for the path once 78 px and one gap are kept free at the right: 400 px with spacing 8
    // leaves 314, and never under 50.
    const float room =
        std::max(50.0f, ImGui::GetContentRegionAvail().x - 78.0f - ImGui::GetStyle().ItemSpacing.x);
    const char* folder = s.texture_pack_dir[0] ? s.texture_pack_dir : "(not set)";
    ImGui::TextUnformatted(vui_text_fit_left(folder, room).c_str());
  }
}

}  // namespace

// The first preset that is the same file as the stored path gives its name. With no match, an
// empty path reads "None" and any other "Custom", the same word the list in shader_row uses for
// it.
std::string vui_shader_preview(const vui_model* m, const std::vector<vui_shader_preset>& presets) {
  const std::string stored = m->settings.shader_path;
  for (const vui_shader_preset& p : presets) {
    if (vui_path_same_file(stored, p.path)) return p.name;
  }
  return stored.empty() ? "None" : "Custom";
}

// When antialiasing is offered but off, the row is locked to "Nearest" whatever filter is stored;
// the stored choice is not changed and shows again once antialiasing is on. A host that doesn't
// offer antialiasing is never locked, even with supersampling at 0.
vui_fmv_filter_row vui_fmv_filter_state(const vui_model* m) {
  if (m->host.offer_antialiasing && m->settings.supersampling == 0) return {true, "Nearest"};
  return {false, vui_scaling_filter_label(m)};
}

void vui_section_display(vui_model* m, const vui_theme& t) {
  vui_section_header("DISPLAY");
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  // The label column is measured from the longest label in either form, in the current font, even
  // if the host doesn't offer that row. A longer label added later would have to take its place
  // here.
  const float column = ImGui::CalcTextSize("Affine background smoothing").x + 2.0f * spacing;
  const Row row{m, t, column};
  if (vui_display_options_offered(m)) {
    extended_form(row);
  } else {
    compact_form(row);
  }
}
