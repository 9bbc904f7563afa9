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
void vui_section_identity(vui_model* model, const vui_theme& theme);

// The built-in file browser: its contents (in its own popup or in place of the first-run setup's), and the
// root window's modal that holds it while it is open.
void vui_builtin_picker(vui_model* model, const vui_theme& theme, bool in_own_popup);
void vui_builtin_picker_modal(vui_model* model, const vui_theme& theme);
// The battery save row of the game section.
void vui_save_rows(vui_model* model, const vui_theme& theme);

// ---- the controller page (view 2) ----

// One item of the "##csrc" input-source selector.
struct vui_source_item {
  std::string text;
  int32_t source;          // 0 none, 1 keyboard, 2 gamepad
  int32_t pad;             // index into the connected pads, -1 none
  int32_t keyboard_mouse;  // player 1's keyboard items with the keyboard-and-mouse offer: 0 or 1; else -1
  bool selected;
  bool disabled;  // a remembered pad that is not connected, or "(no gamepad connected)"
};
std::vector<vui_source_item> vui_input_source_items(const vui_model* model, int32_t player);
// The "##csrc" selector over those items; a choice sets the source and relabels the player's bindings.
void vui_input_source_combo(vui_model* model, int32_t player);
// The deadzone slider's range: 0..50 while the value is at most 50, else 0..100.
int32_t vui_deadzone_slider_max(const vui_model* model, int32_t player);
// Pad bindings are shown: the store keeps them and the player's source is a gamepad.
bool vui_bindings_show_pads(const vui_model* model, int32_t player);
// "INPUT BINDINGS - PLAYER 1" with pad bindings shown, else "KEYBOARD BINDINGS - PLAYER 1".
std::string vui_bind_heading(const vui_model* model, int32_t player);
// A binding button: its label cell, "(unbound)" when empty, or the capture's prompt while it is armed.
std::string vui_bind_button_label(const vui_model* model, int32_t player, int32_t button, int32_t slot,
                                  bool pad);
// Columns of the "binds" table: one per column width, 1..4.
int32_t vui_bind_table_columns(float available_width, float column_width);
void vui_controller_type_combo(vui_model* model, int32_t player, float width);
void vui_controller_bind_table(vui_model* model, const vui_theme& theme);
void vui_page_controller_config(vui_model* model, const vui_theme& theme);

// ---- assist tools (view 5) and the assist shortcuts ----

// The rows' cells: the key's SDL name, the pad code's label ("select + x" for a PlayStation single button).
std::string vui_assist_key_label(const vui_model* model, int32_t row);
std::string vui_assist_pad_label(const vui_model* model, int32_t row);
// Why the Controller column is hidden.
const char* vui_assist_controller_hint(const vui_model* model);
// The PlayStation's single-button shortcuts need Select held: the hint shows while one is bound.
bool vui_assist_chord_hint(const vui_model* model);
void vui_assist_bind_table(vui_model* model, const vui_theme& theme, const char* id, int32_t row_limit,
                           bool with_reset);
void vui_assist_shortcuts(vui_model* model, const vui_theme& theme);
void vui_assist_tools_body(vui_model* model, const vui_theme& theme);
void vui_page_assist_tools(vui_model* model, const vui_theme& theme);

// Draws the registry row's section; false when this build has no drawing for that id.
bool vui_section_draw(const char* id, vui_model* model, const vui_theme& theme);
