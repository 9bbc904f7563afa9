/* The vantor-ui launcher's public interface: the records a host fills and reads, and the window entry. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Service tables of hosts for other consoles or with online services; this launcher only passes them on. */
typedef struct vui_netplay_ops vui_netplay_ops;
typedef struct vui_mods_ops vui_mods_ops;
typedef struct vui_job_ops vui_job_ops;
typedef struct vui_picker_ops vui_picker_ops;

enum {
  VUI_MAX_PLAYERS = 8,
  VUI_PLAYER_BUTTONS = 24,
  VUI_ASSIST_BINDINGS = 8,
  VUI_PATH_CHARS = 512, /* path fields of the settings, terminator included */
  VUI_MAX_DISCS = 8,
  VUI_PAK_PORTS = 4
};

/* What the host's BIOS check answers for one path. */
typedef struct vui_bios_check_result {
  int32_t ok; /* nonzero: the BIOS may be used */
  int32_t present;
  char message[160];     /* shown under the BIOS row */
  int32_t needs_rebuild; /* nonzero: the game must be rebuilt for this BIOS before PLAY */
} vui_bios_check_result;

/* Nonzero when the call was made (the result is filled). The path is "" when no BIOS is selected. */
typedef int (*vui_bios_check_fn)(const char* path, vui_bios_check_result* result);

/* A lobby or session as a netplay host reports it; copied whole into the settings when a match starts. */
typedef struct vui_net_session {
  char lobby[40]; /* the first 32-bit word is the ready flag of the current session */
  char name[160];
  int32_t players;
  int32_t max_players;
  int32_t password_required;
  int32_t latency_ms; /* negative: unknown */
  int32_t lobby_type; /* 1 PSX-Link */
  char country[4];
  int32_t spectators_allowed;
  int32_t spectator_seats;
  int32_t spectators_present;
} vui_net_session;

/* One connected game controller. */
typedef struct vui_pad_info {
  uint32_t instance_id;
  char name[64]; /* "Gamepad" when the device reports none */
  char guid[33];
  int32_t has_mapping;
} vui_pad_info;

/* One disc of a multi-disc title, as the host describes it. */
typedef struct vui_disc_entry {
  int32_t number; /* 0 or less: index + 1 */
  const char* label;
  const char* path;
} vui_disc_entry;

/* What a disc host's check reports for the selected image. */
typedef struct vui_disc_verdict {
  char serial[16];
  char region[8];
  int32_t iso_ok;
  int32_t verdict; /* 1 verified, 2 verified with warnings, 3 failed, else not recognized */
  int32_t track_count;
  int32_t tracks_ok;
  char identity[65];
  char message[160];
  int32_t sbi_state; /* 2 present and OK, 1 missing, else not applicable */
} vui_disc_verdict;

/* What a host reads from a memory-card file: the valid flag and one byte per block, nonzero in use. */
typedef struct vui_memcard_info {
  int32_t valid;
  uint8_t blocks[15];
} vui_memcard_info;

/* What a host reads from the Game Boy cartridge of a transfer pak. */
typedef struct vui_tpak_info {
  int32_t reserved;
  char title[96];
  char save_text[32];
  char cart_id[16];
  int32_t icon_kind; /* 1..4 */
} vui_tpak_info;

/* The host fills the zeroed record; nonzero when it did. The save path of a pak is null when unset. */
typedef int (*vui_disc_check_fn)(const char* image_path, vui_disc_verdict* verdict);
typedef int (*vui_memcard_read_fn)(const char* card_path, vui_memcard_info* info);
typedef int (*vui_tpak_read_fn)(const char* cart_path, const char* save_path, vui_tpak_info* info);

/* The settings exchanged between host and launcher; the host clears the record before filling it. */
typedef struct vui_settings {
  int32_t renderer;   /* 2 = the OpenGL renderer */
  int32_t scale;      /* window scale */
  int32_t fullscreen; /* 0 off, 1 borderless, 2 exclusive */
  int32_t reserved0;
  int32_t linear_filter;
  int32_t widescreen;
  int32_t reserved1;
  int32_t audio_enabled;
  int32_t sample_rate;                   /* Hz */
  int32_t volume;                        /* percent */
  int32_t input_source[VUI_MAX_PLAYERS]; /* 0 none, 1 keyboard, 2 gamepad; [0] is player 1 */
  int32_t pad_type[VUI_MAX_PLAYERS];     /* controller type of each player */
  int32_t skip_launcher;

  /* display */
  int32_t refresh;        /* presentation target in fps, 0 = the display's refresh */
  int32_t internal_scale; /* 1..4 */
  int32_t supersampling;  /* antialiasing: 0, 2, 4, 8 */
  int32_t screen;         /* index into the profile's screen colour modes */
  int32_t window_width;
  int32_t display_toggle;
  int32_t scaling_filter; /* FMV filter: 1 nearest, 2 bilinear, 3 sharp, 4 bicubic */
  int32_t vsync;          /* 1 on, 2 off, 3 adaptive */
  int32_t renderer_index;
  int32_t host_option_index;
  int32_t language_index;
  int32_t integer_scaling;
  int32_t texture_filter; /* 0 nearest, 1 bilinear */
  int32_t frame_interpolation;
  int32_t frame_blend;
  int32_t scanlines;
  int32_t scanline_strength; /* percent */
  int32_t hd_textures;
  int32_t perspective_textures;
  int32_t skip_fmv;
  int32_t cd_volume; /* second volume of hosts that keep volume in steps of 5 */
  int32_t aspect_index;
  char bios_path[VUI_PATH_CHARS];

  /* input */
  int32_t pad_index[VUI_MAX_PLAYERS]; /* SDL pad index + 1; 0 none */
  char pad_guid[VUI_MAX_PLAYERS][40];
  int32_t deadzone[VUI_MAX_PLAYERS];                         /* percent */
  int32_t key_bindings[VUI_MAX_PLAYERS][VUI_PLAYER_BUTTONS]; /* vui_key_code */
  int32_t pad_bindings[VUI_MAX_PLAYERS][VUI_PLAYER_BUTTONS]; /* vui_bind_code */
  float controller_deadzone; /* stick dead band of hosts with input-source options */
  float mouse_sensitivity;
  int32_t mouse_buttons[3]; /* left, right, middle click: button index, -1 none */
  int32_t mouse_invert_x;
  int32_t mouse_invert_y;
  int32_t keyboard_mouse; /* player 1 uses keyboard and mouse */
  int32_t multitap;
  int32_t pad_type_setting; /* the one pad-type value of profiles with a controller-type flag */

  int32_t sharp_filter;
  int32_t affine_filter;
  float gyro_sensitivity; /* 0.25..4.0 */
  int32_t adaptive_view;

  /* solar sensor */
  char solar_postal_code[16];
  char solar_country[8];
  int32_t solar_fixed;    /* 1 fixed level, 0 live */
  int32_t solar_level;    /* fixed level step 0..8 */
  int32_t solar_full_sun; /* W/m2 */

  int32_t assist_tools;
  vui_net_session net_session;
  int32_t rewind_depth;
  int32_t rewind_interval;
  int32_t ff_multiplier;
  int32_t assist_keys[VUI_ASSIST_BINDINGS]; /* the first rewind, the second fast-forward */
  int32_t assist_pads[VUI_ASSIST_BINDINGS];
  int32_t rom_patch_enabled;
  char rom_patch_path[VUI_PATH_CHARS];
  char rom_patch_source_path[VUI_PATH_CHARS]; /* the image the patch was or would be applied to */
  char rom_patch_sha1[41];                    /* SHA-1 text of the patched image */
  char rom_patch_crc32[9];                    /* CRC-32 of the patched image, "%08x" */
  int32_t run_ahead; /* 0..4 */

  /* settings of hosts for other consoles */
  int32_t rewind_enabled;
  int32_t msu1_enabled;
  int32_t spu_high_quality;
  int32_t disc_number;
  int32_t pak_kind[VUI_PAK_PORTS];
  char audio_device[128];
  char texture_pack_dir[VUI_PATH_CHARS];
  char shader_path[VUI_PATH_CHARS];
  char renderer_id[64];
  char player_name[64];
  char msu1_dir[VUI_PATH_CHARS]; /* MSU-1 music folder */
  char memcard_paths[2][VUI_PATH_CHARS];
  int32_t memcard_enabled[2];
  int32_t multitap_analog;
  int32_t stylus; /* negative off, 0 or more on */
  char tpak_cart_paths[VUI_PAK_PORTS][VUI_PATH_CHARS];
  char tpak_save_paths[VUI_PAK_PORTS][VUI_PATH_CHARS]; /* "" the runtime's default save */
} vui_settings;

/* The host's description of its title. Zero every field, call vui_host_desc_apply_system, then add the host's
   own values. Texts are UTF-8; a null pointer means "not given". */
typedef struct vui_host_desc {
  const char* title;    /* none: "Unknown Game" */
  const char* subtitle; /* none: "" */
  uint32_t expected_crc32;
  int32_t has_expected_crc32;
  const uint8_t (*expected_sha256)[32];
  uint64_t expected_sha256_count;
  const char* const* expected_sha1; /* 40 hexadecimal digits each, any case */
  uint64_t expected_sha1_count;
  int32_t offer_widescreen;
  int32_t players; /* 0: 2, else 1..8 */
  int32_t offer_msu1;
  const char* snes_text;
  const char* msu1_patch;
  const char* save_path;           /* battery save; the save rows show only when set */
  const char* system_display_name; /* "GAME BOY ADVANCE": selects the console profile */
  const char* system_id;           /* "gba": selects theme and binding store */
  const char* config_ini_path;
  const char* keybinds_ini_path;
  int32_t ports_per_player_flags[2]; /* per-player pad-type rows, pad type from the profile's types */
  int32_t default_pad_type;          /* 0..2 */
  int32_t hide_player_rows;
  uint32_t aspect_mask; /* bits 0..2 allow the three built-in aspects */
  int32_t offer_window_width;
  int32_t offer_renderer;
  int32_t offer_internal_scale;
  int32_t offer_supersampling;
  int32_t offer_display_toggle;
  int32_t offer_screen_mode;
  int32_t offer_refresh;
  int32_t offer_sample_rate;
  int32_t offer_display_extra;
  int32_t unread_flag;
  int32_t gap;
  int32_t uses_bios; /* BIOS section and PLAY gate */
  int32_t volume_step_5;
  const char* media_noun; /* none: "ROM" */
  const void* host_value; /* copied from the host's run options, never read */

  /* lists the host offers */
  const char* const* aspect_names;
  int32_t aspect_count;
  int32_t aspect_list_replaces_widescreen;
  const char* const* language_names;
  int32_t language_count;
  const char* const* audio_device_names;
  int32_t audio_device_count;
  const char* const* renderer_names;
  int32_t renderer_name_count;
  const char* const* renderer_ids; /* with display names in renderer_id_names */
  const char* const* renderer_id_names;
  int32_t renderer_id_count;
  const char* const* host_option_names; /* the "Screen layout" choices */
  int32_t host_option_count;
  const char* shader_dir;

  /* further display and sound offers */
  int32_t offer_rewind;
  int32_t offer_vsync;
  int32_t offer_scaling_filter;
  int32_t offer_antialiasing;
  int32_t offer_integer_scaling;
  int32_t offer_texture_filter;
  int32_t offer_frame_interpolation;
  int32_t offer_perspective_textures;
  int32_t offer_hd_textures;
  int32_t offer_skip_fmv;
  int32_t offer_spu_hq;
  int32_t offer_keyboard_mouse;
  int32_t offer_open_launcher_hotkey;
  int32_t offer_adaptive_view;
  int32_t view_lock; /* the aspect stays while adaptive view and fullscreen are on */

  int32_t max_pak_ports; /* 0..4 */
  vui_tpak_read_fn tpak_callback;

  int32_t offer_input_source;
  int32_t offer_input_source_combo;
  int32_t offer_gyro;
  int32_t offer_sharp_filter;
  int32_t offer_affine_filter;

  int32_t snes_style_display[2];
  const char* snes_texts[3];
  int32_t snes_values[2];

  int32_t light_gun_title;
  int32_t offer_solar;
  int32_t offer_widescreen_view;
  int32_t netplay_enabled;
  const vui_netplay_ops* netplay; /* netplay is on only with the flag and the table */

  vui_bios_check_fn bios_check;

  int32_t jobs_valid; /* without it every job entry counts as absent */
  const vui_job_ops* jobs;

  const char* path_file_name; /* the remembered-image path file; none: "rom.cfg" */
  const vui_picker_ops* pickers;

  const vui_settings* settings_defaults; /* offers "Restore default settings" */

  int32_t offer_assist;
  const char* assist_text;
  const char* credits_text;
  const char* const* assist_labels; /* 8 texts */
  int32_t offer_assist_bindings;
  int32_t assist_row_count; /* 0..8 */
  int32_t offer_identity;
  const char* identity_text;
  int32_t offer_custom_shader;
  int32_t offer_filter_scaling;

  const int32_t* default_assist_keys; /* 8 codes each; both seed the working bindings */
  const int32_t* default_assist_pads;

  int32_t ff_min; /* below 1: 2 */
  int32_t ff_max; /* at least ff_min */

  int32_t offer_rom_patch;
  const char* rom_patch_note;
  const char* rom_patch_cache_dir;
  const char* rom_patch_expected_sha1;

  const vui_disc_entry* discs;
  int32_t disc_count;
  /* Disc titles: turns a selected SBI file into the image to select. Nonzero: out_path names it. */
  int (*sbi_select)(const char* image_path, const char* sbi_path, char* out_path, size_t out_length,
                    char* message, size_t message_length);
  vui_disc_check_fn disc_check;

  int32_t offer_stylus;
  const void* renderer_ops;
  vui_memcard_read_fn memory_card_callback;
  int32_t offer_frame_blend;
  int32_t offer_run_ahead;

  int32_t resume_mode; /* opened from a running game: PLAY reads "RESUME" */
  int32_t open_launcher_row;
  int32_t offer_scanlines;
  const char* const* lobby_names;
  int32_t lobby_name_count; /* 0..16, read only with netplay */

  /* a game password kept in a record of a save file, or in a one-line text file */
  const char* password_text_path;
  const char* password_label;
  const char* password_save_path;
  const char* password_save_label;
  int32_t password_save_size; /* the save's size once the record is written; 0 or less: 2048 */
  int32_t password_offset;    /* place of the record in the save; below 0: 0 */
} vui_host_desc;

/* The records are a binary interface between separately built code: their fixed sizes and leading fields. */
#ifdef __cplusplus
#define VUI_STATIC_ASSERT(condition, text) static_assert(condition, text)
#else
#define VUI_STATIC_ASSERT(condition, text) _Static_assert(condition, text)
#endif
VUI_STATIC_ASSERT(sizeof(vui_net_session) == 236, "vui_net_session is 236 bytes");
VUI_STATIC_ASSERT(offsetof(vui_net_session, name) == 40 && offsetof(vui_net_session, players) == 200 &&
                      offsetof(vui_net_session, country) == 220 &&
                      offsetof(vui_net_session, spectators_present) == 232,
                  "vui_net_session field offsets");
VUI_STATIC_ASSERT(sizeof(vui_bios_check_result) == 172 && offsetof(vui_bios_check_result, message) == 8 &&
                      offsetof(vui_bios_check_result, needs_rebuild) == 168,
                  "vui_bios_check_result layout");
VUI_STATIC_ASSERT(offsetof(vui_pad_info, name) == 4 && offsetof(vui_pad_info, guid) == 68 &&
                      offsetof(vui_pad_info, has_mapping) == 104 && sizeof(vui_pad_info) == 108,
                  "vui_pad_info layout");
VUI_STATIC_ASSERT(offsetof(vui_settings, scale) == 4 && offsetof(vui_settings, reserved0) == 12 &&
                      offsetof(vui_settings, sample_rate) == 32 && offsetof(vui_settings, volume) == 36 &&
                      offsetof(vui_settings, input_source) == 40,
                  "leading fields of vui_settings");
VUI_STATIC_ASSERT(sizeof(((vui_settings*)0)->bios_path) == 512 &&
                      sizeof(((vui_settings*)0)->rom_patch_path) == 512 &&
                      sizeof(((vui_settings*)0)->rom_patch_sha1) == 41 &&
                      sizeof(((vui_settings*)0)->rom_patch_crc32) == 9,
                  "text fields of vui_settings");
VUI_STATIC_ASSERT(sizeof(vui_disc_verdict) == 272 && offsetof(vui_disc_verdict, identity) == 40 &&
                      offsetof(vui_disc_verdict, sbi_state) == 268,
                  "vui_disc_verdict layout");
VUI_STATIC_ASSERT(offsetof(vui_memcard_info, blocks) == 4 && sizeof(vui_memcard_info) == 20,
                  "vui_memcard_info layout");
VUI_STATIC_ASSERT(sizeof(vui_tpak_info) == 152 && offsetof(vui_tpak_info, save_text) == 100 &&
                      offsetof(vui_tpak_info, icon_kind) == 148,
                  "vui_tpak_info layout");
#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
VUI_STATIC_ASSERT(offsetof(vui_host_desc, expected_crc32) == 16 &&
                      offsetof(vui_host_desc, expected_sha1_count) == 48 &&
                      offsetof(vui_host_desc, players) == 60 &&
                      offsetof(vui_host_desc, system_display_name) == 96 &&
                      offsetof(vui_host_desc, ports_per_player_flags) == 128 &&
                      offsetof(vui_host_desc, aspect_mask) == 144 &&
                      offsetof(vui_host_desc, uses_bios) == 192 && offsetof(vui_host_desc, media_noun) == 200,
                  "leading fields of vui_host_desc");
#endif

/* Fills the system part of a zeroed descriptor (ids compared without regard to case). 1 for a known id; 0
   for a null descriptor or an unknown id, which leaves the media noun "ROM". */
int vui_host_desc_apply_system(const char* system_id, vui_host_desc* desc);

/* 1 when the id is one of that system's aliases; a null or empty id matches nothing. */
int vui_system_is_gb(const char* id);
int vui_system_is_gbc(const char* id);
int vui_system_is_genesis(const char* id);
int vui_system_is_nds(const char* id);
int vui_system_is_nes(const char* id);
int vui_system_is_psx(const char* id);
int vui_system_is_snes(const char* id);

/* Runs the launcher on the calling thread. Returns 0 play (out = the launch path), 1 quit, 2 no launcher
   window, 3 restart after a build job. The settings are copied back on 0, 1 and 3; the fourth argument is
   not read. */
int vui_run_window(const char* window_title, vui_settings* settings, const vui_host_desc* desc,
                   const char* exe_dir, const char* default_image_path, char* out_path, size_t out_length);

/* Digests of the image checks (the same functions as the run driver's). */
void vui_sha1(const void* data, size_t length, uint8_t digest[20]);
void vui_hex40(const uint8_t digest[20], char text[41]);
uint32_t vui_crc32(const void* data, size_t length);
void vui_sha256(const void* data, size_t length, uint8_t digest[32]);

/* The whole regular file of at most VUI_MAX_FILE_BYTES, in a buffer the caller frees with free(). False
   (nothing returned) for anything else. An empty file succeeds with size 0. */
#define VUI_MAX_FILE_BYTES (64u << 20)
int vui_read_file(const char* path, uint8_t** data, size_t* size);

#ifdef __cplusplus
}
#endif
