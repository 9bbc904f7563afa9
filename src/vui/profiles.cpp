// The console profiles, the systems a host can name, and the registry of settings sections.
#include <cstring>

#include "vui/vui_internal.h"

using tessarine::vui::equals_ignoring_case;

namespace {

// ---- buttons, in the order the controller page lists them ----

constexpr vui_button kButtons12[] = {{"Up", 0}, {"Down", 1}, {"Left", 2},   {"Right", 3},
                                     {"A", 4},  {"B", 5},    {"X", 6},      {"Y", 7},
                                     {"L", 8},  {"R", 9},    {"Start", 10}, {"Select", 11}};
// The number beside each label is the entry's position in its own table and carries no meaning
// across tables: "L" is 6 here but 8 in kButtons12. Take a number only together with the profile
// it came from.
constexpr vui_button kButtonsGba[] = {{"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},
                                      {"B", 5},  {"L", 6},    {"R", 7},    {"Start", 8}, {"Select", 9}};
// Numbers 0 to 5 agree with kButtons12, but Start is 6 here and 10 there. The NES and both Game
// Boy profiles share this table, so a change reaches all three.
constexpr vui_button kButtons8[] = {{"Up", 0}, {"Down", 1}, {"Left", 2},  {"Right", 3},
                                    {"A", 4},  {"B", 5},    {"Start", 6}, {"Select", 7}};
// The stick directions are listed as eight separate entries, 16 to 23, after the sixteen real
// buttons.
constexpr vui_button kButtonsPsx[] = {
    {"Up", 0},       {"Down", 1},      {"Left", 2},   {"Right", 3},    {"Triangle", 4}, {"Circle", 5},
    {"Cross", 6},    {"Square", 7},    {"L1", 8},     {"L2", 9},       {"R1", 10},      {"R2", 11},
    {"L3", 12},      {"R3", 13},       {"Start", 14}, {"Select", 15},  {"LS Up", 16},   {"LS Down", 17},
    {"LS Left", 18}, {"LS Right", 19}, {"RS Up", 20}, {"RS Down", 21}, {"RS Left", 22}, {"RS Right", 23}};
// Unlike the other tables, this one does not begin with the directions: 0 is A, and the D-pad
// takes 4 to 7. Code that takes 0 to 3 for up, down, left and right would be wrong for this
// profile.
constexpr vui_button kButtonsN64[] = {
    {"A", 0},           {"B", 1},           {"Z", 2},           {"Start", 3},    {"D-Pad Up", 4},
    {"D-Pad Down", 5},  {"D-Pad Left", 6},  {"D-Pad Right", 7}, {"L", 8},        {"R", 9},
    {"C Up", 10},       {"C Down", 11},     {"C Left", 12},     {"C Right", 13}, {"Stick Up", 14},
    {"Stick Down", 15}, {"Stick Left", 16}, {"Stick Right", 17}};
// The first eight entries are what a 3-button pad has; X, Y, Z and Mode, which only the 6-button
// pad adds, come last, so 0 to 7 mean the same on both pads.
constexpr vui_button kButtonsGenesis[] = {{"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3},
                                          {"A", 4},  {"B", 5},    {"C", 6},    {"Start", 7},
                                          {"X", 8},  {"Y", 9},    {"Z", 10},   {"Mode", 11}};

// Only genesis_profile points at this list; the other profiles leave controller_types null with a
// count of 0.
constexpr vui_controller_type kGenesisPads[] = {{0, "3-Button", nullptr}, {1, "6-Button", nullptr}};

// ---- section lists of the pages ----

constexpr const char* kDashGame[] = {"game", "controller", nullptr};
// These lists carry no length, so each must end with nullptr: vui_page_sections walks until it
// meets one. Their order is the order in which it returns the sections, and every id needs a row
// in vui_sections for the same page, or it is dropped without a message.
constexpr const char* kDashPsx[] = {"game", "controller", "save", nullptr};
constexpr const char* kDashN64[] = {"game", "controller", "tpak", nullptr};
constexpr const char* kDashNds[] = {"game", "controller", "identity", nullptr};
// For profiles that set no hotkey_mask; it leaves the hotkeys section out.
constexpr const char* kSetPlain[] = {"video", "audio", nullptr};
constexpr const char* kSetHotkeys[] = {"video", "audio", "hotkeys", nullptr};
constexpr const char* kSetPsx[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
constexpr const char* kSetGba[] = {"video", "audio", "system", "solar", "hotkeys", nullptr};
constexpr const char* kSetNds[] = {"video", "audio", "input", nullptr};
// Given to every profile by make_profile, so the controller page has the same single section on
// all systems.
constexpr const char* kControllerPage[] = {"controller_config", nullptr};

// Arrays from here on have no closing nullptr. They are read with the count stored beside them in
// the profile, which count_of takes from the array itself.
constexpr const char* kGbaScreens[] = {"Raw", "Unlit", "Frontlit", "Backlit", "Classic"};
constexpr const char* kGbScreens[] = {"DMG",
                                      "Game Boy Pocket",
                                      "Game Boy Light",
                                      "Black & White",
                                      "Amber (Phosphor)",
                                      "Super Game Boy",
                                      "Super Game Boy (No Border)"};

constexpr const char* kSnesFiles[] = {"*.sfc", "*.smc", "*.fig", "*.swc"};
// "*.bin" also stands in the GBA and Genesis lists, so a file's extension alone does not tell
// which system it belongs to.
constexpr const char* kPsxFiles[] = {"*.cue", "*.bin", "*.car", "*.sbi", "*.chd"};
constexpr const char* kGbaFiles[] = {"*.gba", "*.agb", "*.bin"};
constexpr const char* kN64Files[] = {"*.z64", "*.n64", "*.v64"};
constexpr const char* kNesFiles[] = {"*.nes"};
constexpr const char* kGenesisFiles[] = {"*.bin", "*.md", "*.gen", "*.smd"};
constexpr const char* kGbFiles[] = {"*.gb", "*.gbc", "*.sgb"};
constexpr const char* kNdsFiles[] = {"*.nds", "*.srl"};

// Takes the array by reference, so N comes from its type: 12 for kButtons12. A plain pointer does
// not compile here, where a sizeof division would quietly give a wrong count.
template <typename T, size_t N>
constexpr uint32_t count_of(const T (&)[N]) {
  return static_cast<uint32_t>(N);
}

// Fields every profile sets; the rest of a profile stays zero.
constexpr vui_console_profile make_profile(const char* id, const char* name, const char* noun) {
  // The empty braces set all numbers to 0 and all pointers to null. A profile function therefore
  // writes only what its system has, and an option left out reads as absent.
  vui_console_profile p{};
  p.id = id;
  p.display_name = name;
  p.media_noun = noun;
  p.controller_sections = kControllerPage;
  return p;
}

// The profile functions are constexpr and point only at constant arrays and string literals, so
// the finished table needs no code run at startup and its pointers stay valid for the whole
// program.
constexpr vui_console_profile snes_profile() {
  vui_console_profile p = make_profile("snes", "SUPER NINTENDO", "ROM");
  p.buttons = kButtons12;
  p.button_count = count_of(kButtons12);
  p.pad_image = "pad.tga";
  p.max_players = 2;
  p.key_slots = 1;
  // save_visible reads this: 1 is a battery save, shown only when the host gives a save path, 2 is
  // memory cards, and 0 means no save section.
  p.save_kind = 1;
  // The profiles that set a hotkey_mask are the same ones whose settings list holds "hotkeys":
  // snes, psx, gba and the plain ones. Change the two together.
  p.hotkey_mask = 51199;
  p.dashboard_sections = kDashGame;
  p.settings_sections = kSetHotkeys;
  p.file_patterns = kSnesFiles;
  p.file_pattern_count = count_of(kSnesFiles);
  p.file_type_label = "SNES ROM (.sfc .smc .fig .swc)";
  p.image_header = VUI_HEADER_COPIER;
  return p;
}

constexpr vui_console_profile psx_profile() {
  vui_console_profile p = make_profile("psx", "PLAYSTATION", "Disc");
  p.buttons = kButtonsPsx;
  p.button_count = count_of(kButtonsPsx);
  p.pad_image = "pad.tga";
  p.pad_image_analog = "pad_analog.tga";
  p.pad_image_digital = "pad_digital.tga";
  // More than two players also matters to input_visible, which shows the input section for this
  // profile once the host has over two.
  p.max_players = 8;
  p.pad_type_choice = 1;
  p.key_slots = 2;
  p.save_kind = 2;
  p.disc_medium = 1;
  p.hotkey_mask = 181137;
  p.dashboard_sections = kDashPsx;
  // The only list with both "input" and "system"; each still has to pass its own check, more than
  // two players or a stylus for the first and uses_bios for the second.
  p.settings_sections = kSetPsx;
  p.file_patterns = kPsxFiles;
  p.file_pattern_count = count_of(kPsxFiles);
  p.file_type_label = "PlayStation disc / SBI (.cue/.bin/.car/.sbi/.chd)";
  p.brand_image = "brand_psx.tga";
  return p;
}

constexpr vui_console_profile gba_profile() {
  vui_console_profile p = make_profile("gba", "GAME BOY ADVANCE", "ROM");
  p.buttons = kButtonsGba;
  p.button_count = count_of(kButtonsGba);
  p.pad_image = "pad_gba.tga";
  p.max_players = 1;
  p.save_kind = 1;
  p.hotkey_mask = 1013;
  p.dashboard_sections = kDashGame;
  // "system" and "solar" are listed for every GBA title but appear only when the host sets
  // uses_bios or offer_solar.
  p.settings_sections = kSetGba;
  p.screen_modes = kGbaScreens;
  p.screen_mode_count = count_of(kGbaScreens);
  p.file_patterns = kGbaFiles;
  p.file_pattern_count = count_of(kGbaFiles);
  p.file_type_label = "Game Boy Advance ROM (.gba)";
  return p;
}

constexpr vui_console_profile n64_profile() {
  vui_console_profile p = make_profile("n64", "NINTENDO 64", "ROM");
  p.buttons = kButtonsN64;
  p.button_count = count_of(kButtonsN64);
  p.pad_image = "pad_n64.tga";
  p.max_players = 4;
  p.key_slots = 1;
  p.pak_on_every_port = 1;
  p.save_kind = 1;
  p.dashboard_sections = kDashN64;
  p.settings_sections = kSetPlain;
  p.file_patterns = kN64Files;
  p.file_pattern_count = count_of(kN64Files);
  p.file_type_label = "N64 ROM (.z64 .n64 .v64)";
  // brand_image stays null here, so header_left fits the brand texture into its smaller 44 by 33
  // box.
  p.wordmark_image = "wordmark_n64.tga";
  return p;
}

constexpr vui_console_profile nes_profile() {
  vui_console_profile p = make_profile("nes", "NINTENDO ENTERTAINMENT SYSTEM", "ROM");
  p.buttons = kButtons8;
  p.button_count = count_of(kButtons8);
  p.pad_image = "pad_nes.tga";
  p.max_players = 4;
  p.save_kind = 1;
  p.dashboard_sections = kDashGame;
  p.settings_sections = kSetPlain;
  p.file_patterns = kNesFiles;
  p.file_pattern_count = count_of(kNesFiles);
  p.file_type_label = "NES ROM (.nes)";
  p.brand_image = "brand_nes.tga";
  p.image_header = VUI_HEADER_INES;
  return p;
}

constexpr vui_console_profile genesis_profile() {
  vui_console_profile p = make_profile("genesis", "SEGA GENESIS", "ROM");
  p.buttons = kButtonsGenesis;
  p.button_count = count_of(kButtonsGenesis);
  p.pad_image = "pad_genesis.tga";
  p.max_players = 4;
  p.pad_type_choice = 1;
  p.key_slots = 1;
  // The list and its count go together: count_of gives 2 for the two pads.
  p.controller_types = kGenesisPads;
  p.controller_type_count = count_of(kGenesisPads);
  p.save_kind = 1;
  p.controller_type_flag = 1;
  p.dashboard_sections = kDashGame;
  p.settings_sections = kSetPlain;
  p.file_patterns = kGenesisFiles;
  p.file_pattern_count = count_of(kGenesisFiles);
  p.file_type_label = "Sega Genesis ROM (.bin/.md/.gen/.smd)";
  p.brand_image = "brand_genesis.tga";
  return p;
}

// Game Boy and Game Boy Color differ only in the five arguments. Buttons, screens and file
// patterns are shared, so both accept .gb, .gbc and .sgb files.
constexpr vui_console_profile game_boy_profile(const char* id, const char* name, const char* pad,
                                               const char* label, const char* brand) {
  vui_console_profile p = make_profile(id, name, "ROM");
  p.buttons = kButtons8;
  p.button_count = count_of(kButtons8);
  p.pad_image = pad;
  p.max_players = 1;
  p.key_slots = 2;
  p.save_kind = 1;
  p.dashboard_sections = kDashGame;
  p.settings_sections = kSetPlain;
  p.screen_modes = kGbScreens;
  p.screen_mode_count = count_of(kGbScreens);
  p.file_patterns = kGbFiles;
  p.file_pattern_count = count_of(kGbFiles);
  p.file_type_label = label;
  p.brand_image = brand;
  return p;
}

// save_kind is left at 0, and the dashboard list has "identity" where the PlayStation one has
// "save".
constexpr vui_console_profile nds_profile() {
  vui_console_profile p = make_profile("nds", "NINTENDO DS", "ROM");
  p.buttons = kButtons12;
  p.button_count = count_of(kButtons12);
  p.pad_image = "pad_nds.tga";
  p.max_players = 1;
  p.dashboard_sections = kDashNds;
  p.settings_sections = kSetNds;
  p.file_patterns = kNdsFiles;
  p.file_pattern_count = count_of(kNdsFiles);
  p.file_type_label = "Nintendo DS ROM (.nds .srl)";
  p.brand_image = "brand_nds.tga";
  return p;
}

// For systems with no details of their own. File patterns, their count and the type label stay
// null or 0, so a reader of the profile must cope with an empty pattern list.
constexpr vui_console_profile plain_profile(const char* id, const char* name) {
  vui_console_profile p = make_profile(id, name, "ROM");
  p.buttons = kButtons12;
  p.button_count = count_of(kButtons12);
  p.pad_image = "pad.tga";
  p.max_players = 2;
  p.hotkey_mask = 2047;
  p.dashboard_sections = kDashGame;
  p.settings_sections = kSetHotkeys;
  return p;
}

}  // namespace

// Lookup is by id, so the order of rows does not matter to it, but ids must be unique because the
// first match wins. Each id named in kProfileNames, and the fallbacks "snes" and "psx", must keep
// a row here.
const vui_console_profile vui_console_profiles[] = {
    snes_profile(),
    psx_profile(),
    gba_profile(),
    n64_profile(),
    nes_profile(),
    genesis_profile(),
    game_boy_profile("gb", "GAME BOY", "pad_gb.tga", "Game Boy ROM (.gb/.gbc)", "brand_gb.tga"),
    game_boy_profile("gbc", "GAME BOY COLOR", "pad_gbc.tga", "Game Boy Color ROM (.gbc/.gb)",
                     "brand_gbc.tga"),
    nds_profile(),
    plain_profile("smsgg", "MASTER SYSTEM"),
    plain_profile("vb", "VIRTUAL BOY"),
};
const size_t vui_console_profile_count = sizeof(vui_console_profiles) / sizeof(vui_console_profiles[0]);

// Returns a pointer into the constant table, which the caller must not free. A null or unknown id
// gives null. The match is exact, so "SNES" finds nothing while "snes" does.
const vui_console_profile* vui_console_profile_by_id(const char* id) {
  if (!id) return nullptr;
  for (const vui_console_profile& p : vui_console_profiles) {
    if (std::strcmp(p.id, id) == 0) return &p;
  }
  return nullptr;
}

namespace {

// Display names in the order they are tried, with the profile each selects.
struct ProfileName {
  // The host's display name as it is compared, ignoring case; profile_id by contrast must match a
  // profile's id letter for letter.
  const char* name;
  const char* profile_id;
};
// Two systems have a second, shorter entry: "GENESIS" and "NINTENDO" lead to the same profiles as
// their longer names. Every id here has a row in vui_console_profiles, so a name match never ends
// in null.
constexpr ProfileName kProfileNames[] = {
    {"PLAYSTATION", "psx"},
    {"SUPER NINTENDO", "snes"},
    {"NINTENDO 64", "n64"},
    {"SEGA GENESIS", "genesis"},
    {"GENESIS", "genesis"},
    {"GAME BOY ADVANCE", "gba"},
    {"NINTENDO ENTERTAINMENT SYSTEM", "nes"},
    {"NINTENDO", "nes"},
    {"GAME BOY COLOR", "gbc"},
    {"GAME BOY", "gb"},
    {"NINTENDO DS", "nds"},
    {"MASTER SYSTEM", "smsgg"},
    {"VIRTUAL BOY", "vb"},
};

}  // namespace

// Chooses in three steps: the display name, then the option flags, then snes as the last resort.
// The result is never null. A host named "Foo" with uses_bios set gets psx; the same host with
// none of the tested flags gets snes.
const vui_console_profile* vui_console_profile_find(const vui_host_desc* desc) {
  if (!desc) return vui_console_profile_by_id("snes");
  const char* name = desc->system_display_name;
  if (name && *name) {
    for (const ProfileName& entry : kProfileNames) {
      // The name has to be tried before the flags. The setup functions below also turn on
      // uses_bios, offer_renderer or the port flags for GBA, N64, NES, Genesis and DS, and by
      // flags alone those hosts would all become psx.
      if (equals_ignoring_case(name, entry.name)) return vui_console_profile_by_id(entry.profile_id);
    }
  }
  // A host for a system we do not know: one that asks for a disc-console's options gets that profile.
  const bool psx_like = desc->ports_per_player_flags[0] || desc->ports_per_player_flags[1] ||
                        desc->offer_window_width || desc->offer_renderer || desc->uses_bios ||
                        desc->offer_internal_scale;
  return vui_console_profile_by_id(psx_like ? "psx" : "snes");
}

// ---- systems a host can name ----

namespace {

// The only setup function that also switches things off: it clears widescreen and the aspect mask
// in case the host had set them. Fields that a setup function does not name keep the host's value.
void apply_psx(vui_host_desc* d) {
  d->offer_widescreen = 0;
  d->aspect_mask = 0;
  d->ports_per_player_flags[0] = 1;
  d->ports_per_player_flags[1] = 1;
  d->offer_window_width = 1;
  d->offer_renderer = 1;
  d->offer_internal_scale = 1;
  d->offer_supersampling = 1;
  d->offer_display_toggle = 1;
  d->offer_screen_mode = 1;
  d->offer_sample_rate = 1;
  d->uses_bios = 1;
  d->volume_step_5 = 1;
  d->offer_rewind = 1;
  d->offer_vsync = 1;
  d->offer_scaling_filter = 1;
  d->offer_scanlines = 1;
}

void apply_snes(vui_host_desc* d) {
  d->offer_widescreen = 1;
}

void apply_gba(vui_host_desc* d) {
  // Replaces whatever player count the host gave, in step with max_players 1 in the profile. The
  // Game Boy and DS functions do the same.
  d->players = 1;
  d->offer_supersampling = 1;
  d->uses_bios = 1;
}

void apply_n64(vui_host_desc* d) {
  d->offer_renderer = 1;
  d->offer_internal_scale = 1;
  d->offer_supersampling = 1;
}

void apply_nes(vui_host_desc* d) {
  d->snes_style_display[0] = 1;
  d->snes_style_display[1] = 1;
  d->offer_renderer = 1;
}

void apply_genesis(vui_host_desc* d) {
  d->ports_per_player_flags[0] = 1;
  d->ports_per_player_flags[1] = 1;
  d->offer_widescreen = 1;
}

void apply_game_boy(vui_host_desc* d) {
  d->players = 1;
  d->offer_supersampling = 1;
}

// These arrays are static because apply_nds stores their addresses in the host's descriptor, which
// may outlive the call.
constexpr const char* kNdsAssistLabels[VUI_ASSIST_BINDINGS] = {"Rewind", "Fast-forward"};
constexpr int32_t kNdsAssistKeys[VUI_ASSIST_BINDINGS] = {30, 31};    // keys "1" and "2"
constexpr int32_t kNdsAssistPads[VUI_ASSIST_BINDINGS] = {109, 111};  // left and right trigger

// assist_row_count must match the number of labels, keys and pads given: entry 0 of each array
// belongs to Rewind, entry 1 to Fast-forward.
void apply_nds(vui_host_desc* d) {
  d->players = 1;
  d->offer_internal_scale = 1;
  d->offer_supersampling = 1;
  d->uses_bios = 1;
  d->offer_stylus = 1;
  d->assist_labels = kNdsAssistLabels;
  d->assist_row_count = 2;
  d->default_assist_keys = kNdsAssistKeys;
  d->default_assist_pads = kNdsAssistPads;
}

// Lets a row without options still hold a callable function, so vui_host_desc_apply_system calls
// apply without a null check.
void apply_nothing(vui_host_desc*) {}

struct SystemRow {
  // Names a host may use, up to four; unused places are null. The first is the canonical one that
  // system_is compares, so it must not be reordered.
  const char* aliases[4];
  // May be null, as for SNES, Master System and Virtual Boy. The descriptor then gets a null
  // system_id and is told apart by its display name.
  const char* system_id;
  const char* display_name;
  const char* media_noun;
  void (*apply)(vui_host_desc*);
};

// An alias must appear in one row only, since find_system stops at the first hit. The display
// names must match an entry of kProfileNames, or vui_console_profile_find falls through to
// guessing by flags.
constexpr SystemRow kSystems[] = {
    {{"psx", "ps1", "playstation"}, "psx", "PLAYSTATION", "Disc", apply_psx},
    {{"snes", "sfc", "supernintendo"}, nullptr, "SUPER NINTENDO", "ROM", apply_snes},
    {{"gba", "gameboyadvance"}, "gba", "GAME BOY ADVANCE", "ROM", apply_gba},
    {{"n64", "nintendo64"}, "n64", "NINTENDO 64", "ROM", apply_n64},
    {{"nes", "famicom", "nintendoentertainmentsystem"},
     "nes",
     "NINTENDO ENTERTAINMENT SYSTEM",
     "ROM",
     apply_nes},
    {{"genesis", "md", "megadrive", "segagenesis"}, "genesis", "SEGA GENESIS", "ROM", apply_genesis},
    {{"gbc", "cgb", "gameboycolor"}, "gbc", "GAME BOY COLOR", "ROM", apply_game_boy},
    {{"gb", "dmg", "gameboy"}, "gb", "GAME BOY", "ROM", apply_game_boy},
    {{"nds", "ds", "nintendods"}, "nds", "NINTENDO DS", "ROM", apply_nds},
    {{"smsgg", "sms", "gg"}, nullptr, "MASTER SYSTEM", "ROM", apply_nothing},
    {{"vb", "virtualboy"}, nullptr, "VIRTUAL BOY", "ROM", apply_nothing},
};

// Null and empty names are turned away first, so callers may pass a host's unset id. The result
// points into the constant table.
const SystemRow* find_system(const char* id) {
  if (!id || !*id) return nullptr;
  for (const SystemRow& row : kSystems) {
    for (const char* alias : row.aliases) {
      // Rows with fewer than four aliases are filled up with null, so the pointer is tested before
      // the comparison.
      if (alias && equals_ignoring_case(id, alias)) return &row;
    }
  }
  return nullptr;
}

// Resolves the alias first and then compares the row's first name: "sfc" finds the SNES row, whose
// first alias is "snes", so the answer is 1. It does not use system_id, which is null in some rows
// and must not reach strcmp.
int system_is(const char* id, const char* canonical) {
  const SystemRow* row = find_system(id);
  return row && std::strcmp(row->aliases[0], canonical) == 0 ? 1 : 0;
}

}  // namespace

extern "C" {

// Fills the descriptor for a named system and returns 1. For an unknown, empty or null name it
// returns 0 and sets only media_noun, leaving the rest as the host had it. A null descriptor also
// gives 0.
int vui_host_desc_apply_system(const char* system_id, vui_host_desc* desc) {
  if (!desc) return 0;
  const SystemRow* row = find_system(system_id);
  if (!row) {
    desc->media_noun = "ROM";
    return 0;
  }
  desc->system_id = row->system_id;
  desc->system_display_name = row->display_name;
  desc->media_noun = row->media_noun;
  // Works on top of the descriptor's present values. Options turned on by an earlier call for
  // another system remain unless this function clears them, so begin with a fresh descriptor.
  row->apply(desc);
  return 1;
}

// Game Boy and Game Boy Color are separate rows: "dmg" gives 1 here, while "cgb" gives 0 here and
// 1 in vui_system_is_gbc.
int vui_system_is_gb(const char* id) {
  return system_is(id, "gb");
}
int vui_system_is_gbc(const char* id) {
  return system_is(id, "gbc");
}
int vui_system_is_genesis(const char* id) {
  return system_is(id, "genesis");
}
int vui_system_is_nds(const char* id) {
  return system_is(id, "nds");
}
int vui_system_is_nes(const char* id) {
  return system_is(id, "nes");
}
int vui_system_is_psx(const char* id) {
  return system_is(id, "psx");
}
int vui_system_is_snes(const char* id) {
  return system_is(id, "snes");
}

}  // extern "C"

// ---- the section registry ----

namespace {

bool identity_visible(const vui_model* m) {
  return m->host.offer_identity != 0;
}

// A disc console's memory cards, or the battery save rows of a title that has a save file.
bool save_visible(const vui_model* m) {
  // Without a profile the kind of save is unknown, so the section stays hidden.
  if (!m->profile) return false;
  return m->profile->save_kind == 2 ||
         (m->profile->save_kind == 1 && m->host.save_path && *m->host.save_path);
}

bool tpak_visible(const vui_model* m) {
  return vui_tpak_visible(m);
}

// Shown for a PlayStation host with more than two players, or for any host with a stylus. A
// PlayStation host with 2 players does not get it, one with 3 does.
bool input_visible(const vui_model* m) {
  const bool multitap = m->profile && std::strcmp(m->profile->id, "psx") == 0 && m->host.players > 2;
  return multitap || m->host.offer_stylus;
}

bool system_visible(const vui_model* m) {
  return m->host.uses_bios != 0;
}
bool solar_visible(const vui_model* m) {
  return m->host.offer_solar != 0;
}

}  // namespace

// A row says where a section goes and when it may show; whether a system has it at all is decided
// by the profile's list. A null function means it shows whenever listed. The last row, with a null
// id, ends the table for vui_section_find and must stay last.
const vui_section vui_sections[] = {
    {"game", VUI_PAGE_DASHBOARD, VUI_COLUMN_LEFT, nullptr},
    {"controller", VUI_PAGE_DASHBOARD, VUI_COLUMN_RIGHT, nullptr},
    {"identity", VUI_PAGE_DASHBOARD, VUI_COLUMN_RIGHT, identity_visible},
    {"save", VUI_PAGE_DASHBOARD, VUI_COLUMN_FULL, save_visible},
    {"tpak", VUI_PAGE_DASHBOARD, VUI_COLUMN_RIGHT, tpak_visible},
    {"video", VUI_PAGE_SETTINGS, VUI_COLUMN_LEFT, nullptr},
    {"audio", VUI_PAGE_SETTINGS, VUI_COLUMN_RIGHT, nullptr},
    {"input", VUI_PAGE_SETTINGS, VUI_COLUMN_RIGHT, input_visible},
    {"system", VUI_PAGE_SETTINGS, VUI_COLUMN_RIGHT, system_visible},
    {"solar", VUI_PAGE_SETTINGS, VUI_COLUMN_RIGHT, solar_visible},
    {"hotkeys", VUI_PAGE_SETTINGS, VUI_COLUMN_FULL, nullptr},
    {"controller_config", VUI_PAGE_CONTROLLER, VUI_COLUMN_FULL, nullptr},
    {nullptr, 0, 0, nullptr},
};

// Exact match by id. Null comes back for a null or unknown id, and the closing row is never
// returned.
const vui_section* vui_section_find(const char* id) {
  if (!id) return nullptr;
  for (const vui_section* row = vui_sections; row->id; ++row) {
    if (std::strcmp(row->id, id) == 0) return row;
  }
  return nullptr;
}

// Follows the profile's own list for the page and keeps the rows that pass every test, so the
// result has the list's order and not the registry's. Visibility is asked again on each call, so a
// changed host option takes effect with the next one.
std::vector<const vui_section*> vui_page_sections(const vui_model* model, int32_t page, int32_t column) {
  std::vector<const vui_section*> rows;
  // The visibility functions read the model without testing it, so a missing model has to end
  // here.
  if (!model || !model->profile) return rows;
  const vui_console_profile& p = *model->profile;
  const char* const* list = page == VUI_PAGE_DASHBOARD    ? p.dashboard_sections
                            : page == VUI_PAGE_SETTINGS   ? p.settings_sections
                            : page == VUI_PAGE_CONTROLLER ? p.controller_sections
                                                          : nullptr;
  if (!list) return rows;
  for (; *list; ++list) {
    const vui_section* row = vui_section_find(*list);
    // Drops an id without a registry row, and one that was listed under the wrong page.
    if (!row || row->page != page) continue;
    // A negative column asks for all columns at once, as the controller page does with -1.
    // Otherwise only an exact column matches.
    if (column >= 0 && row->column != column) continue;
    if (row->visible && !row->visible(model)) continue;
    rows.push_back(row);
  }
  return rows;
}
