// The launcher's pages and settings sections, and the layout numbers they follow.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vui/theme.h"
#include "vui/vui_internal.h"

// ---- layout ----

inline constexpr float kVuiDashboardTwoColumnWidth = 820.0f;  // 819 is narrow
inline constexpr float kVuiFooterHeight = 92.0f;

// True when the dashboard has room for two columns.
bool vui_dashboard_two_columns(float available_width);
// Columns of the HOTKEYS table: one per 280 pixels, 1..3.
int32_t vui_hotkey_columns(float available_width);
// Columns of the player rows: as many 300-pixel rows as fit with the spacing, at most the seats.
int32_t vui_controller_columns(float width, float spacing, int32_t seats);
// True when each half of the settings screen holds the widest DISPLAY row.
bool vui_settings_use_two_columns(float available_width, float spacing, float widest_label_width);
// Height of the box art in the game section, from the room the section has.
float vui_box_art_height(const vui_model* model, float available_height);

// ---- texts the rows show ----

// The shader selector's preview: the first preset naming the stored file, else "Custom" with a path set,
// else "None".
std::string vui_shader_preview(const vui_model* model, const std::vector<vui_shader_preset>& presets);
// The FMV filtering button: disabled and "Nearest" while the host's antialiasing is off.
struct vui_fmv_filter_row {
  bool disabled;
  const char* label;
};
vui_fmv_filter_row vui_fmv_filter_state(const vui_model* model);
// A hotkey's button: "[ press... ]" while its capture is armed, else its binding, else "(unbound)".
const char* vui_hotkey_button_label(const vui_model* model, int32_t hotkey);
// The SYSTEM section's BIOS line: the selected path, else what the title needs.
const char* vui_bios_line_text(const vui_model* model);

// ---- pages ----

void vui_page_dashboard(vui_model* model, const vui_theme& theme, float available_width);
void vui_page_settings(vui_model* model, const vui_theme& theme);
void vui_dashboard_footer(vui_model* model, const vui_theme& theme, float height);
// View 4: the ROM PATCH section when the title offers patches, then the host's mods table when there is one.
void vui_page_mods(vui_model* model, const vui_theme& theme);
void vui_section_rom_patch(vui_model* model, const vui_theme& theme);

// ---- sections (drawn by registry id) ----

void vui_section_game(vui_model* model, const vui_theme& theme, bool tall);
void vui_section_draw_controller(vui_model* model, const vui_theme& theme);
void vui_player_row(vui_model* model, const vui_theme& theme, int32_t player, float width);
void vui_section_display(vui_model* model, const vui_theme& theme);
void vui_section_audio(vui_model* model, const vui_theme& theme);
void vui_section_hotkeys(vui_model* model, const vui_theme& theme);
void vui_section_solar(vui_model* model, const vui_theme& theme);
void vui_section_system(vui_model* model, const vui_theme& theme);

// The built-in file browser: its contents (in its own popup or in place of the first-run setup's), and the
// root window's modal that holds it while it is open.
void vui_builtin_picker(vui_model* model, const vui_theme& theme, bool in_own_popup);
void vui_builtin_picker_modal(vui_model* model, const vui_theme& theme);
// The battery save row of the game section.
void vui_save_rows(vui_model* model, const vui_theme& theme);

// Draws the registry row's section; false when this build has no drawing for that id.
bool vui_section_draw(const char* id, vui_model* model, const vui_theme& theme);
