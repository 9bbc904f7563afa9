// The launcher's model record, console profiles and the operations the pages and the window call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vui/netplay/net_state.h"
#include "vui/sibling/sibling.h"
#include "vui/stores/binds.h"
#include "vui/vui.h"

struct vui_model;

// ---- console profiles and the section registry ----

struct vui_button {
  const char* label;
  uint32_t index;
};

struct vui_controller_type {
  int32_t value;
  const char* label;
  const void* extra;
};

// What the digests of an image leave out.
enum vui_image_header : int32_t {
  VUI_HEADER_NONE = 0,
  VUI_HEADER_COPIER = 1,  // 512 bytes when size % 1024 == 512
  VUI_HEADER_INES = 2,    // 16 bytes when the file starts "NES" 0x1A
};

struct vui_console_profile {
  const char* id;
  const char* display_name;
  const char* short_id;
  const char* media_noun;
  const vui_button* buttons;
  uint32_t button_count;
  const char* pad_image;
  const char* pad_image_analog;
  const char* pad_image_digital;
  int32_t max_players;
  int32_t pad_type_choice;  // players choose a pad type
  int32_t key_slots;        // keyboard keys one pad button can hold
  const vui_controller_type* controller_types;
  uint32_t controller_type_count;
  const void* sibling_pointer;
  int32_t sibling_values[2];
  int32_t pak_on_every_port;
  int32_t save_kind;
  int32_t save_kind_extra;
  vui_memcard_blocks_fn memory_card_callback;
  int32_t unread_flags[4];
  int32_t controller_type_flag;  // the pad-type setting is 1..16, default 8
  int32_t disc_medium;
  vui_disc_region_fn disc_region_callback;
  uint32_t hotkey_mask;
  const char* const* dashboard_sections;
  const char* const* settings_sections;
  const char* const* controller_sections;
  const char* const* screen_modes;
  uint32_t screen_mode_count;
  const char* const* file_patterns;
  uint32_t file_pattern_count;
  const char* file_type_label;
  const char* const* renderer_names;  // two names, or none
  int32_t audio_flag;
  const char* brand_image;
  const char* wordmark_image;
  int32_t image_header;  // vui_image_header
};

extern const vui_console_profile vui_console_profiles[];
extern const size_t vui_console_profile_count;

// The profile whose display name matches the descriptor's, or the fallback the capability flags choose.
const vui_console_profile* vui_console_profile_find(const vui_host_desc* desc);
const vui_console_profile* vui_console_profile_by_id(const char* id);

enum vui_page : int32_t { VUI_PAGE_DASHBOARD = 0, VUI_PAGE_SETTINGS = 1, VUI_PAGE_CONTROLLER = 2 };
enum vui_column : int32_t { VUI_COLUMN_LEFT = 0, VUI_COLUMN_RIGHT = 1, VUI_COLUMN_FULL = 2 };

// One row of the section registry. The pages draw a row by its id.
struct vui_section {
  const char* id;
  int32_t page;
  int32_t column;
  bool (*visible)(const vui_model* model);  // none: always
};

extern const vui_section vui_sections[];  // ended by a row whose id is null

const vui_section* vui_section_find(const char* id);
// The registry rows a page draws in one column, in the order of the profile's list for that page.
std::vector<const vui_section*> vui_page_sections(const vui_model* model, int32_t page, int32_t column);

// ---- the model ----

enum vui_view : int32_t {
  VUI_VIEW_DASHBOARD = 0,
  VUI_VIEW_SETTINGS = 1,
  VUI_VIEW_CONTROLLER = 2,
  VUI_VIEW_LOBBIES = 3,
  VUI_VIEW_MODS = 4,
  VUI_VIEW_ASSIST = 5,
  VUI_VIEW_CREDITS = 6,
  VUI_VIEW_LOBBY_ROOM = 7,
  VUI_VIEW_NETPLAY_MODE = 8,
  VUI_VIEW_SIGN_IN = 9,
};

enum vui_launch_action : int32_t {
  VUI_ACTION_NONE = 0,
  VUI_ACTION_PLAY = 1,
  VUI_ACTION_QUIT = 2,
  VUI_ACTION_RESTART = 3,
};

// Text cells of labels, returned by value so that two on one line never share a buffer.
struct vui_label {
  char text[40];
};

inline constexpr size_t kVuiImagePathChars = 1024;  // terminator included
inline constexpr int32_t kVuiHotkeyCount = 18;
inline constexpr int32_t kVuiMaxPads = 8;

// A picture the window uploaded: GL texture id (0 none) and its size. Plain numbers, so the model keeps them.
struct vui_texture {
  uint32_t id;
  int32_t width;
  int32_t height;
};

// The pictures the pages draw, loaded by the window when it opens.
struct vui_textures {
  vui_texture box_art;
  vui_texture pad;
  vui_texture pad_analog;
  vui_texture pad_digital;
  vui_texture brand;
  vui_texture tpak_empty;
  vui_texture carts[5];  // empty, red, blue, yellow, green
  vui_texture verdict_ok;
  vui_texture verdict_warn;
  vui_texture verdict_bad;
  vui_texture verdict_none;
  vui_texture memcard;
};

// The launcher's one state record for one launcher run. Plain data: vui_model_init zeroes it whole.
struct vui_model {
  // Descriptor values with their defaults and clamps; the host's texts and tables stay the host's.
  vui_host_desc host;
  bool netplay_on;
  const vui_netplay_ops* netplay;
  const vui_mods_ops* mods;
  const vui_job_ops* jobs;
  int32_t default_assist_keys[VUI_ASSIST_BINDINGS];
  int32_t default_assist_pads[VUI_ASSIST_BINDINGS];

  vui_settings settings;
  vui_settings defaults;
  bool defaults_available;
  const vui_console_profile* profile;

  // Image state.
  bool image_selected;
  char image_path[kVuiImagePathChars];
  char image_sha1[41];
  char image_name[128];
  char image_size_text[48];
  bool crc32_matched;
  bool sha256_matched;
  bool sha1_matched;
  char status[256];
  char patched_path[kVuiImagePathChars];  // a prepared patched copy, launched in place of the image
  char patched_sha1[41];
  char patch_status[256];  // the ROM patch section's last message
  bool msu1_offer;
  bool msu1_declined;
  bool msu1_applied;

  // BIOS state.
  bool bios_ok;
  bool bios_present;
  bool bios_needs_rebuild;
  char bios_message[256];
  bool bios_switch_open;
  char bios_pending_path[VUI_PATH_CHARS];
  bool bios_restore_pending;
  char bios_previous_path[VUI_PATH_CHARS];

  int32_t view;
  int32_t action;
  char restart_path[VUI_PATH_CHARS];
  bool confirm_skip_launcher;
  bool confirm_restore_defaults;
  bool job_busy;
  bool setup_open;
  bool saving_hint;

  int32_t disc_count;
  int32_t current_disc;  // -1 without a disc set
  int32_t disc_verdict;  // disc titles: 0 none, 1 verified, 2 with warnings, 3 failed
  int32_t lobby_name_index;
  bool lobby_list_refresh;

  // Page state.
  int32_t current_player;
  int32_t pad_sdl_index[VUI_MAX_PLAYERS];
  char pad_name[VUI_MAX_PLAYERS][64];
  double capture_timer[2];
  vui_binds binds;                          // capture state and the binding labels of the stores
  char hotkey_labels[kVuiHotkeyCount][32];  // filled by the binding stores; "" unbound
  bool settings_two_columns;                // the settings screen's choice, kept for the DISPLAY section

  // What the window feeds in each frame.
  vui_textures textures;
  vui_pad_info pads[kVuiMaxPads];
  int32_t pad_count;
  bool gamepad_nav;              // a controller button was pressed: gamepad navigation stays on
  uint32_t pad_buttons_pressed;  // controller buttons pressed this frame, bit = SDL button index

  vui_net_state net;  // the netplay screens' state (vui/netplay)

  // Setup jobs and the first-run setup (the job's status line is `status`).
  int32_t setup_page;  // 0 build tools, 1 BIOS and image
  bool toolchain_auto_download;
  bool toolchain_ready;
  bool toolchain_update_available;
  bool toolchain_keep_current;
  char toolchain_installed_version[64];
  char toolchain_latest_version[64];
  char toolchain_zip_path[VUI_PATH_CHARS];
  bool bios_not_ready_open;
  bool setup_requested_switch;
  bool job_prepared;  // a job has succeeded in this run
  bool fmv_optimize_open;
  bool fmv_timing_open;
  bool close_pending;  // the window was closed while a job ran: quit once it has ended
  float job_spinner;
  float job_progress;
  char job_title[128];
  char job_error[256];

  // The mods view.
  int32_t mods_view;  // 0 features, 1 installed packages
  int32_t mods_selected;
  char mods_search[96];
  char mods_status[256];
  int32_t mods_feature_selected;
  bool mods_remove_confirm;

  vui_sibling sibling;  // the pieces of hosts for other consoles
};

// Builds the model from the host's settings and descriptor (either may be null).
void vui_model_init(vui_model* model, const vui_settings* host_settings, const vui_host_desc* desc,
                    const char* default_image_path);
// Copies the working settings over the host's record, then remembers the image (vui_cfg_save_rom).
void vui_model_save(vui_model* model, vui_settings* host_settings);
// The end of a launcher run, shared by the window and its test stand-in: saves into the host's record and
// turns the model's action into the result of vui_run_window (0 play, 1 quit, 3 restart).
int vui_run_finish(vui_model* model, vui_settings* host_settings, const char* default_image_path,
                   char* out_path, size_t out_length);

bool vui_restore_defaults_available(const vui_model* model);
void vui_restore_defaults_ask(vui_model* model);
void vui_restore_defaults_close(vui_model* model);
void vui_restore_defaults(vui_model* model);
void vui_skip_launcher_toggle(vui_model* model);
void vui_skip_launcher_confirm(vui_model* model);
void vui_skip_launcher_cancel(vui_model* model);
void vui_set_view(vui_model* model, int32_t view);
int32_t vui_seat_count(const vui_model* model);
int32_t vui_pak_port_count(const vui_model* model);
void vui_record_renderer_id(vui_model* model);

// PLAY's gates.
bool vui_play_enabled(const vui_model* model);
bool vui_play_needs_bios_dialog(const vui_model* model);
// Why PLAY is disabled (the button's tooltip); "" while it is enabled.
std::string vui_play_disabled_reason(const vui_model* model);
// PLAY pressed: starts the game when it may (the action becomes play). False when nothing started.
bool vui_play_press(vui_model* model);

// The game image's state line under the box art.
enum class vui_image_verdict { kNone, kVerified, kUnrecognized };
struct vui_image_state {
  vui_image_verdict verdict;
  std::string text;  // "No ROM loaded", "ROM verified", "ROM not recognized"
};
vui_image_state vui_image_state_line(const vui_model* model);

// True when the host offers any display option beyond the plain rows (the DISPLAY section's long form).
bool vui_display_options_offered(const vui_model* model);
// True except for the PlayStation profile, where player 1 must use a connected controller.
bool vui_assist_shortcuts_available(const vui_model* model);

// Player input source: 0 none, 1 keyboard, 2 gamepad (with its SDL index, name and GUID).
void vui_set_input_source(vui_model* model, int32_t player, int32_t source, int32_t pad_index,
                          const char* name, const char* guid);

// The hotkeys the HOTKEYS section lists: the profile's mask and the title's extras, in index order.
uint32_t vui_hotkey_mask(const vui_model* model);
std::vector<int32_t> vui_hotkey_rows(const vui_model* model);
// Player input pages: view 2 for a player (clamped 0..7); player 1 back to the keyboard (host offers
// keyboard and mouse).
void vui_open_controller_page(vui_model* model, int32_t player);
void vui_input_source_reset(vui_model* model, bool with_mouse);

// Capture arming: each arms one kind and clears the others; the capture filter completes it. The button
// operations return the player's button count (the profile's, 12 without one).
int32_t vui_pad_button_count(const vui_model* model, int32_t player);
int32_t vui_capture_begin_key(vui_model* model, int32_t button);
int32_t vui_capture_begin_key_slot(vui_model* model, int32_t button, int32_t slot);
int32_t vui_capture_begin_button(vui_model* model, int32_t button);  // the player's pad code
void vui_capture_begin_assist(vui_model* model, int32_t row, bool from_pad);
void vui_capture_begin_shortcut(vui_model* model, int32_t row);
void vui_capture_begin_hotkey(vui_model* model, int32_t hotkey);
// What the rows ask to show "[ press... ]".
bool vui_capture_button_armed(const vui_model* model, int32_t button, bool from_pad);
bool vui_capture_assist_armed(const vui_model* model, int32_t row, bool from_pad);
bool vui_capture_hotkey_armed(const vui_model* model, int32_t hotkey);

// The window-scale selector: 1x..6x, and a stored scale above 6 (the game window takes up to 8) as itself.
struct vui_scale_choice {
  int32_t value;
  vui_label label;
};
std::vector<vui_scale_choice> vui_window_scale_choices(const vui_model* model);

// ---- file pickers ----

enum vui_picker_kind : int32_t { VUI_PICK_OPEN = 0, VUI_PICK_SAVE = 1, VUI_PICK_FOLDER = 2 };

// Called exactly once per request: the chosen path (valid only during the call), or null for a cancel.
using vui_picker_completion = std::function<void(const char* path)>;

struct vui_picker_request {
  int32_t kind;              // vui_picker_kind
  std::string title;         // empty: the kind's default title
  std::vector<std::string> patterns;  // "*.ips"; empty: any file
  std::string description;   // the filter's description
  std::string default_path;  // where the built-in browser starts; native dialogs open without one
  int32_t embedded;          // the first-run setup draws the browser in its own window
  vui_picker_completion completion;
};

// Runs one request: the native dialog when one is available, else (or after it failed) the built-in browser.
void vui_picker_run(vui_model* model, vui_picker_request request);
void vui_pick_file(vui_model* model, const char* title, const std::vector<std::string>& patterns,
                   const char* description, vui_picker_completion completion);
void vui_pick_save_request(vui_model* model, const char* title, const std::vector<std::string>& patterns,
                           const char* description, vui_picker_completion completion);
void vui_pick_folder_request(vui_model* model, const char* title, vui_picker_completion completion);
// The game-image request: default title "Select game file"; default path the selected image when it is a
// regular file, else VANTOR_DISC_HINT when that is one.
void vui_pick_game(vui_picker_request* out, vui_model* model, const char* title, const char* const* patterns,
                   uint32_t pattern_count, const char* description, int32_t embedded);
void vui_pick_game_run(vui_model* model, const char* title, const char* const* patterns, uint32_t pattern_count,
                       const char* description, int32_t embedded);
// The pickers of the game, SYSTEM and DISPLAY sections.
void vui_pick_image(vui_model* model);
void vui_pick_image_builtin(vui_model* model);  // the built-in browser straight away
void vui_pick_bios(vui_model* model, const char* title = nullptr, int32_t embedded = 0);
void vui_pick_shader(vui_model* model);
// The ROM PATCH section's picker; a chosen file becomes the patch (vui_rom_patch_set_path).
void vui_pick_rom_patch(vui_model* model);

// The native calls: 1 with a path in the result buffer, 0 for a cancel or a rejected file, -1 without a
// result buffer, -2 when the dialog failed.
int vui_pick_open_file(const char* title, const std::vector<std::string>& patterns, const char* description,
                       char* result, size_t capacity);
int vui_pick_save_file(const char* title, const std::vector<std::string>& patterns, const char* description,
                       char* result, size_t capacity);
int vui_pick_folder(const char* title, char* result, size_t capacity);
// The native open dialog's type check: 0 when the path passes; 1 after a warning box, with the path cleared.
int vui_picker_filter_ok(const char* title, const std::vector<std::string>& patterns, char* path);
// Whether native dialogs can run; and whether one has failed in this process (never cleared).
bool vui_native_pickers_available();
bool vui_native_picker_failed();
// VANTOR_UI_PICKER_SELFTEST: probes the native open dialog and prints what it found; true when it ran.
bool vui_picker_selftest();

// The built-in browser: one process-wide request at a time.
struct vui_builtin_picker_state {
  bool open;
  int32_t kind;
  int32_t embedded;
  std::vector<std::string> patterns;
  std::string description;
  vui_picker_completion completion;
  char folder[1024];  // the shown folder
  char name[1024];    // the name field; a full path once a file is clicked
  char message[256];
  bool overwrite_armed;
  char title[96];
  bool focus_name;
};
vui_builtin_picker_state& vui_builtin_picker_state_get();

struct vui_picker_entry {
  std::string name;
  std::string path;
  bool folder;
};

void vui_builtin_picker_open(vui_model* model, vui_picker_request request);
// Closes the browser, resets its state and then calls the completion.
void vui_builtin_picker_finish(const char* path);
std::string vui_picker_start_dir(const vui_model* model, const char* default_path);
bool vui_picker_pattern_match(const char* path);
bool vui_picker_entry_less(const vui_picker_entry& a, const vui_picker_entry& b);
// The shown folder's rows; false when it cannot be listed (the message says so unless one is set).
bool vui_builtin_picker_list(std::vector<vui_picker_entry>* entries);
// The browser's controls, as its window calls them.
void vui_builtin_picker_folder_typed();  // Enter in the folder field
void vui_builtin_picker_up();
void vui_builtin_picker_home();
void vui_builtin_picker_click(const vui_picker_entry& entry);
void vui_builtin_picker_name_edited();
// The confirm button; true when the browser finished.
bool vui_builtin_picker_confirm();
void vui_builtin_picker_cancel();
const char* vui_builtin_picker_confirm_label();

// ---- battery save rows ----

// Copies a regular file through "<destination>.tmp" and a rename; false (destination untouched) otherwise.
bool vui_file_copy(const char* source, const char* destination);
// The save's backup name, "<save>.bak".
std::string vui_battery_save_backup_path(const vui_model* model);
// True when the save path names a regular file (by its status; nothing is opened).
bool vui_battery_save_present(const vui_model* model);
// Keeps the save as "<save>.bak", then removes it; with no backup nothing is removed.
void vui_battery_save_clear(vui_model* model);
// Keeps the save as "<save>.bak", then puts the picked file in its place. The save itself is refused.
void vui_battery_save_import(vui_model* model, const char* picked);

// ---- shader presets ----

struct vui_shader_preset {
  std::string name;  // "Crt Royale"
  std::string path;  // full path
};
// Every .glsl or .glslp file under the folder (recursively, none in a part starting '_' or '.'), sorted by
// display name. A missing folder gives none.
std::vector<vui_shader_preset> vui_shader_scan_folder(const std::string& folder);
// The presets of assets/shaders beside the executable, rescanned on every call.
const std::vector<vui_shader_preset>& vui_shader_scan();
std::string vui_shader_display_name(const std::string& relative_path);
bool vui_path_is_shader(const std::string& path);
// True when the stored shader path and a preset's path name the same file.
bool vui_path_same_file(const std::string& stored, const std::string& preset);
// The folder of the executable's assets/shaders.
const std::string& vui_shader_folder();

// An asset beside the executable ("assets/img/pad.tga"): backslashes become '/'; an absolute path (or one
// with a drive letter) stands as it is; anything else is joined to the executable's folder.
std::string vui_asset_path(const char* relative);

// ---- path files (rom.cfg, disc.cfg) ----

// The folder of the running executable; 0 when unknown or it does not fit.
int vui_exe_dir(char* out, size_t length);
// The path a path file remembers: its first line, when that names a regular file. 1 when found.
int vui_cfg_read_line(const char* name, char* out, size_t length);
// "<folder>/<name>" (or the name alone) receives the value as one line; an empty value removes the file.
// 1 when the file holds the value (or is gone).
int vui_cfg_write_line(const char* folder, const char* name, const char* value);
// The remembered image when the default path names no file. 1 when found.
int vui_cfg_read_image_path(const vui_host_desc* desc, const char* default_path, char* out, size_t length);
// Remembers the played image in the path file the host names.
void vui_cfg_save_rom(vui_model* model);

// ---- game image ----

void vui_image_select(vui_model* model, const char* path);
bool vui_image_verified(const vui_model* model);
const char* vui_image_path(const vui_model* model);
const char* vui_launch_path(const vui_model* model);

// ---- ROM patches ----

// The largest patched image: that of the largest image the launcher reads.
inline constexpr size_t kVuiMaxPatchedBytes = VUI_MAX_FILE_BYTES;

// The patch appliers: 1 with a new heap block (freed with free()) in *out, 0 for a patch that does not fit
// the source, is damaged, or would make an output larger than kVuiMaxPatchedBytes (or the source's size
// when that is larger). vui_patch_apply chooses IPS (also IPS32) or BPS by the patch's first bytes.
int vui_patch_apply(const uint8_t* source, size_t source_length, const uint8_t* patch, size_t patch_length,
                    uint8_t** out, size_t* out_length);
int vui_patch_ips(const uint8_t* source, size_t source_length, const uint8_t* patch, size_t patch_length,
                  uint8_t** out, size_t* out_length);
int vui_patch_bps(const uint8_t* source, size_t source_length, const uint8_t* patch, size_t patch_length,
                  uint8_t** out, size_t* out_length);

void vui_rom_patch_set_path(vui_model* model, const char* path);
void vui_rom_patch_toggle(vui_model* model);
void vui_rom_patch_clear(vui_model* model);
// PLAY's patch step: writes the patched copy into the host's cache folder. True when PLAY may go on (with
// or without a copy); false with the reason in patch_status.
bool vui_patch_prepare(vui_model* model);
// "<cache folder>/<image SHA-1>-<patch SHA-1><image extension>", the extension ".rom" when the image has
// none in its last component or a longer one than 12 characters.
std::string vui_patch_cache_name(const char* cache_dir, const char* image_path, const char* image_sha1,
                                 const char* patch_sha1);

// ---- BIOS ----

void vui_bios_verify(vui_model* model);
void vui_bios_select(vui_model* model, const char* path);
void vui_bios_set_path(vui_model* model, const char* path);

// ---- setters, toggles, cyclers and labels ----

void vui_set_window_scale(vui_model* model, int32_t scale);
void vui_set_fullscreen(vui_model* model, int32_t mode);
void vui_set_deadzone(vui_model* model, int32_t player, int32_t percent);
void vui_set_run_ahead(vui_model* model, int32_t frames);
void vui_set_vsync(vui_model* model, int32_t mode);
void vui_set_scanline_strength(vui_model* model, int32_t percent);
void vui_set_gyro_sensitivity(vui_model* model, float value);
void vui_set_mouse_sensitivity(vui_model* model, float value);
void vui_set_mouse_button(vui_model* model, int32_t index, int32_t button);
void vui_set_audio_device(vui_model* model, const char* name);
void vui_set_texture_pack_dir(vui_model* model, const char* path);
void vui_set_custom_shader(vui_model* model, const char* path);
void vui_shader_refresh(vui_model* model);
void vui_select_renderer(vui_model* model, int32_t index);
void vui_solar_set_fixed(vui_model* model, int32_t fixed);
void vui_solar_set_level(vui_model* model, int32_t level);
void vui_solar_set_full_sun(vui_model* model, int32_t value);
void vui_solar_set_postal_code(vui_model* model, const char* text);
void vui_solar_set_country(vui_model* model, const char* text);
void vui_set_controller_type(vui_model* model, int32_t player, int32_t type);
void vui_pad_type_from_source(vui_model* model, int32_t player);
void vui_adjust_volume(vui_model* model, int32_t step);

void vui_toggle_integer_scaling(vui_model* model);
void vui_toggle_hd_textures(vui_model* model);
void vui_toggle_msu1(vui_model* model);
void vui_toggle_frame_blend(vui_model* model);
void vui_toggle_affine_filter(vui_model* model);
void vui_toggle_rewind(vui_model* model);
void vui_toggle_perspective_textures(vui_model* model);
void vui_toggle_texture_filter(vui_model* model);
void vui_toggle_frame_interpolation(vui_model* model);
void vui_toggle_spu_hq(vui_model* model);
void vui_toggle_skip_fmv(vui_model* model);
void vui_toggle_mouse_option_a(vui_model* model);  // invert X
void vui_toggle_mouse_option_b(vui_model* model);  // invert Y
void vui_toggle_linear_filter(vui_model* model);
void vui_toggle_scanlines(vui_model* model);
void vui_toggle_vsync(vui_model* model);

void vui_cycle_sample_rate(vui_model* model);
void vui_cycle_refresh(vui_model* model);
void vui_cycle_window_width(vui_model* model);
void vui_cycle_rewind_depth(vui_model* model);
void vui_cycle_rewind_interval(vui_model* model);
void vui_cycle_supersampling(vui_model* model);
void vui_cycle_internal_scale(vui_model* model);
void vui_cycle_scaling_filter(vui_model* model);
void vui_cycle_filter_mode(vui_model* model);
void vui_cycle_screen_mode(vui_model* model);
void vui_cycle_host_option(vui_model* model);
void vui_cycle_language(vui_model* model);
void vui_cycle_aspect(vui_model* model);

vui_label vui_sample_rate_label(const vui_model* model);
vui_label vui_refresh_label(const vui_model* model);
vui_label vui_window_size_label(const vui_model* model);
vui_label vui_rewind_depth_label(const vui_model* model);
vui_label vui_rewind_interval_label(const vui_model* model);
vui_label vui_internal_scale_label(const vui_model* model);
const char* vui_supersampling_label(const vui_model* model);
const char* vui_scaling_filter_label(const vui_model* model);
const char* vui_filter_mode_label(const vui_model* model);
const char* vui_texture_filter_label(const vui_model* model);
const char* vui_vsync_label(const vui_model* model);
const char* vui_screen_mode_label(const vui_model* model);
const char* vui_host_option_label(const vui_model* model);
const char* vui_aspect_label(const vui_model* model);
const char* vui_language_label(const vui_model* model);
const char* vui_audio_device_label(const vui_model* model);
int32_t vui_scanline_strength(const vui_model* model);
const char* vui_renderer_label(const vui_model* model);
const char* vui_renderer_name(const vui_model* model, int32_t index);
int32_t vui_renderer_count(const vui_model* model);
bool vui_renderer_choice_shown(const vui_model* model);
const char* vui_shader_dir(const vui_model* model);
const char* vui_hotkey_label(int32_t hotkey);
const char* vui_input_source_label(const vui_model* model, int32_t player);
int32_t vui_screen_mode_count(const vui_model* model);

// The assist switch (host offers assist tools) and the fast-forward speed, clamped to the host's range.
void vui_set_assist_tools(vui_model* model, bool on);
void vui_set_fast_forward_multiplier(vui_model* model, int32_t multiplier);
void vui_assist_bindings_reset(vui_model* model);
void vui_player_bindings_reset(vui_model* model, int32_t player);

// Null texts read as "".
inline const char* vui_str_or_empty(const char* text) {
  return text ? text : "";
}

// ---- files: the launcher's seam to the bounded reader and the path-file reader and writer ----

namespace tessarine::vui {

// Largest image the checks read whole.
inline constexpr uint64_t kMaxImageBytes = VUI_MAX_FILE_BYTES;

// Size of a regular file; -1 for anything else (missing, a folder, a FIFO, a device).
int64_t regular_file_size(const std::string& path);
// The whole regular file of at most max_bytes; false for anything else or a failed read.
bool read_regular_file(const std::string& path, uint64_t max_bytes, std::vector<uint8_t>* bytes);

enum class PathLine { kNone, kPath, kTooLong };

// The first line of a path file as a path: trailing CR, LF, spaces and tabs removed; a line holding other
// control bytes is no path; a line longer than max_chars is kTooLong (never a cut path).
PathLine read_path_file(const std::string& file, size_t max_chars, std::string* value);
// Writes the value and a line end through "<file>.tmp" and a rename. The value must be an absolute path
// without control bytes; an empty value removes the file.
bool write_path_file(const std::string& file, const std::string& value);

// The absolute, lexically normal form of a path ("" for "").
std::string absolute_path(const std::string& path);
// ASCII lower case, byte by byte.
std::string lower_ascii(const std::string& text);
bool equals_ignoring_case(const char* a, const char* b);

// Copies with a terminator; false (and out empty) when the text does not fit.
bool copy_text(char* out, size_t capacity, const char* text);
// Copies at most capacity - 1 bytes, never cutting inside a UTF-8 character.
void copy_text_cut(char* out, size_t capacity, const char* text);

}  // namespace tessarine::vui
