// The launcher's pieces for hosts of other consoles: the Super Nintendo config.ini, the MSU-1 copy and the
// game password, PlayStation disc sets, memory cards, multitap and stylus, the transfer pak, the guided
// capture and the NES Zapper options. The game's own host offers none of them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vui/vui.h"

struct vui_model;
struct vui_theme;

inline constexpr int32_t kVuiMemcardSlots = 2;
inline constexpr int32_t kVuiMemcardBlocks = 15;
inline constexpr size_t kVuiMemcardBytes = 131072;
inline constexpr int32_t kVuiGuidedSteps = 24;

// What the model keeps for these pieces.
struct vui_sibling {
  // Disc sets: the file chosen for each disc ("" the entry's own path) and the generated labels.
  char disc_paths[VUI_MAX_DISCS][VUI_PATH_CHARS];
  char disc_labels[VUI_MAX_DISCS][32];
  char setup_message[256];
  vui_disc_verdict verdict;
  // Memory cards: bit n of the flags is block n + 1 in use.
  uint16_t memcard_flags[kVuiMemcardSlots];
  uint8_t memcard_fresh[kVuiMemcardSlots];
  uint8_t memcard_has_data[kVuiMemcardSlots];
  uint8_t memcard_loaded[kVuiMemcardSlots];
  // Transfer paks.
  vui_tpak_info tpak_info[VUI_PAK_PORTS];
  bool tpak_loaded[VUI_PAK_PORTS];
  // The game password, "" when none, and the save rows' editing of it.
  char password_text[128];
  bool password_editing;
  char password_edit[128];
};

// The profile callbacks of disc and memory-card titles: nonzero when they answered.
using vui_disc_region_fn = int (*)(vui_model* model, vui_disc_verdict* verdict);
using vui_memcard_blocks_fn = int (*)(const vui_model* model, int32_t slot, uint16_t* flags);

// ---- Super Nintendo config.ini ----

enum vui_ini_kind : int32_t {
  VUI_INI_INT = 0,
  VUI_INI_BOOL = 1,
  VUI_INI_TEXT = 2,
  VUI_INI_OUTPUT_METHOD = 3,
  VUI_INI_VSYNC = 4,
  VUI_INI_ASPECT = 5,
};

struct vui_ini_row {
  const char* section;
  const char* key;
  size_t field;                                // offset in vui_settings
  size_t size;                                 // bytes of the field
  bool (*offered)(const vui_host_desc& desc);  // none: always
  int32_t kind;                                // vui_ini_kind
  int32_t minimum;
  int32_t maximum;
};

extern const vui_ini_row vui_snes_cfg_rows[];
extern const size_t vui_snes_cfg_row_count;

bool vui_is_snes_host(const vui_host_desc* desc);
void vui_snes_cfg_load(vui_settings* settings, const vui_host_desc* desc);
void vui_snes_cfg_save(const vui_settings* settings, const vui_settings* loaded, const vui_host_desc* desc);
// Stores one value by the row's kind; false (field unchanged) for a value the row does not take.
bool vui_ini_apply_value(const vui_ini_row* row, const char* value, vui_settings* settings);
bool vui_str_iequals(const char* a, const char* b);
// Copies a whole path into a path field; false (the field unchanged) when it does not fit, since a cut
// path names another file.
bool vui_store_path(char (&field)[VUI_PATH_CHARS], const char* path);
char* vui_str_trim(char* text);

// ---- MSU-1 copy and the game password ----

// The record at the password offset of the save file.
struct vui_password_record {
  char magic[8];  // "QZRPASS" and a zero byte
  uint8_t version;
  uint8_t digits[12];  // 1..8 each
  uint8_t check;
};
static_assert(sizeof(vui_password_record) == 22, "vui_password_record is 22 bytes");

uint8_t vui_password_check_byte(const uint8_t digits[12]);
// The twelve digits of a typed password (blanks, tabs, line ends and '-' skipped); false unless there are
// exactly twelve, each '1'..'8', and nothing else.
bool vui_password_parse(const char* text, uint8_t digits[12]);
void vui_password_store(vui_model* model, const char* text);
void vui_password_load(vui_model* model);
// The save's backup name, "<save>.bak" ("" when it would not fit).
const char* vui_password_backup_path(const vui_model* model, char* out, size_t capacity);

// "<folder><stem>.msu1<extension>" of an image; false when it would not fit in 599 characters.
bool vui_msu1_copy_name(const char* image_path, char* out, size_t capacity);
void vui_msu1_patch_rom(vui_model* model);
void vui_msu1_offer_skip(vui_model* model);
void vui_msu1_set_music_dir(vui_settings* settings, const char* folder);

// ---- PlayStation disc sets ----

int32_t vui_disc_count(const vui_model* model);
const char* vui_disc_label(vui_model* model, int32_t index);
int32_t vui_disc_number(const vui_model* model, int32_t index);
const char* vui_disc_path(const vui_model* model, int32_t index);
bool vui_disc_exists(const vui_model* model, int32_t index);
const char* vui_disc_expected_name(const vui_model* model, int32_t index);
int32_t vui_disc_current(const vui_model* model);
int32_t vui_disc_located_count(const vui_model* model);
void vui_disc_select(vui_model* model, int32_t index);
void vui_sbi_select(vui_model* model, int32_t index, const char* path);
void vui_disc_match_image(vui_model* model);
void vui_disc_region_detect(vui_model* model);
int32_t vui_disc_set_locate(vui_model* model);
bool vui_path_same(const char* a, const char* b);
bool vui_sbi_name_ok(const char* path);
int32_t vui_disc_numbered_name(const char* source, const char* prefix, bool with_space, int32_t from_number,
                               int32_t to_number, char* out, size_t out_length);
// The setup step's "Find other discs".
void vui_disc_find_others(vui_model* model);

// ---- memory cards, multitap and stylus ----

void vui_memcard_load(vui_model* model, int32_t slot);
uint16_t vui_memcard_flags(const vui_model* model, int32_t slot);
int32_t vui_memcard_blocks_used(const vui_model* model, int32_t slot);
void vui_memcard_set_path(vui_model* model, int32_t slot, const char* path);
void vui_memcard_new(vui_model* model, int32_t slot, const char* path);
// The blank card image, and that image written to the path: 0 on success, -1 otherwise.
void vui_memcard_blank(uint8_t image[kVuiMemcardBytes]);
int vui_memcard_create(const char* path);
void vui_memcard_toggle(vui_model* model, int32_t slot);

bool vui_multitap_offered(const vui_model* model);
bool vui_multitap_on(const vui_model* model);
bool vui_multitap_analog_offered(const vui_model* model);
bool vui_multitap_analog_on(const vui_model* model);
void vui_multitap_toggle(vui_model* model);
void vui_multitap_analog_toggle(vui_model* model);
bool vui_stylus_offered(const vui_model* model);
bool vui_stylus_on(const vui_model* model);
void vui_stylus_toggle(vui_model* model);

// ---- transfer pak ----

struct vui_pak_kind_row {
  int32_t kind;
  const char* name;
  bool has_card;  // the dashboard draws a card for a port of this kind
};
extern const vui_pak_kind_row vui_pak_kinds[2];

int32_t vui_pak_kind_of_port(const vui_model* model, int32_t port);
void vui_pak_kind_toggle(vui_model* model, int32_t port);
void vui_tpak_cart_load(vui_model* model, int32_t port);
void vui_tpak_cart_set(vui_model* model, int32_t port, const char* path);
void vui_tpak_save_set(vui_model* model, int32_t port, const char* path);
void vui_tpak_cart_remove(vui_model* model, int32_t port);
// True when some pak port holds a kind with a card.
bool vui_tpak_visible(const vui_model* model);

// ---- guided capture and the Zapper ----

extern const int32_t vui_psx_guided_order[kVuiGuidedSteps];
bool vui_player_uses_gamepad(const vui_model* model, int32_t player);
void vui_psx_capture_all_start(vui_model* model);
void vui_psx_capture_all_next(vui_model* model);
void vui_nes_zapper_toggle_mouse(vui_model* model);
void vui_nes_zapper_toggle_crosshair(vui_model* model);

// ---- screens (the window library) ----

void vui_card_disc(vui_model* model, const vui_theme& theme, float width);
void vui_setup_discs(vui_model* model, const vui_theme& theme, const char* const* patterns,
                     uint32_t pattern_count, const char* description, const char* help);
void vui_section_save(vui_model* model, const vui_theme& theme);
// The "save" section; compact: memory cards fit their content whatever the column's height.
void vui_section_save_form(vui_model* model, const vui_theme& theme, bool compact);
// The game section's MSU-1 offer: "Patch ROM" or "Skip (Play Unpatched)".
void vui_msu1_offer_block(vui_model* model, const vui_theme& theme);
void vui_memcard_slot(vui_model* model, const vui_theme& theme, int32_t slot, bool tall);
void vui_section_input(vui_model* model, const vui_theme& theme);
void vui_section_tpak(vui_model* model, const vui_theme& theme);
void vui_player_header(int32_t port, const char* kind_name);
void vui_tpak_card(vui_model* model, const vui_theme& theme, int32_t port);
