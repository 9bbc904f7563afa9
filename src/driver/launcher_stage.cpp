/*
 * Decides whether the launcher window opens before the game, shows it, and turns the answer into
 * saved files and extra command-line options. The stored settings are read into LauncherOptions
 * and SolarOptions, given their game defaults, copied into the flat vui_settings record, and
 * copied back with range checks once the player starts the game. A separate descriptor tells the
 * window what this game offers; it holds plain pointers into DescriptorTexts, so those strings
 * must be final before it is filled. The BIOS check runs as a callback during the window call and
 * takes its digest from the one global, set just before that call and cleared just after.
 */
#include "driver/launcher_stage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>

#include "driver/game_profile.h"
#include "driver/image_stage.h"
#include "driver/launcher_args.h"
#include "driver/launcher_config.h"
#include "driver/run_config.h"
#include "gba/bios.h"
#include "host/key_bindings.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/path_file.h"
#include "runtime/env.h"
#include "vui/vui.h"

namespace fs = std::filesystem;

namespace tessarine {

namespace {

constexpr const char* kTag = "[tessarine:launcher]";
constexpr int32_t kNativeColumns = 240;
constexpr size_t kLaunchPathChars = 1024;
// Longest remembered image the launcher's image field holds whole.
constexpr size_t kImagePathMax = kLaunchPathChars - 1;
// One byte of the field is left for the terminator, so a path of exactly this length still fits.
constexpr size_t kSettingsPathMax = VUI_PATH_CHARS - 1;
// 64 MiB: the per-game file is read whole into memory, and this bounds that read.
constexpr uint64_t kMaxConfigBytes = 64ull << 20;

constexpr const char* kAssistText =
    "Rewind returns to a recent point kept in memory. Fast-forward runs without the normal frame limiter. "
    "Keyboard and controller controls can be changed below.";
// Index 0 is rewind and index 1 fast-forward in the labels, in both default tables and in the
// assist_keys and assist_pads fields. Reordering one of them alone would attach a binding to the
// wrong action.
constexpr const char* kAssistLabels[VUI_ASSIST_BINDINGS] = {"Rewind", "Fast-forward"};
// Keys "1" and "2"; the left and right trigger axes, positive.
constexpr int32_t kDefaultAssistKeys[VUI_ASSIST_BINDINGS] = {30, 31};
constexpr int32_t kDefaultAssistPads[VUI_ASSIST_BINDINGS] = {109, 111};

// Options after which the run goes straight to the game: a debug, headless or scripted run, or images typed
// on the command line.
constexpr RunOptionId kDirectRunOptions[] = {
    RunOptionId::kTcp,     RunOptionId::kSteps,     RunOptionId::kFrames,    RunOptionId::kNoWindow,
    RunOptionId::kDumpBmp, RunOptionId::kDumpPng,   RunOptionId::kLoadState, RunOptionId::kRom,
    RunOptionId::kHelp,    RunOptionId::kHelpShort,
};

// The digest the launcher's BIOS check accepts, for the one launcher run of this process: the check is a
// plain C callback without a context.
std::string g_bios_sha1;

int bios_check_callback(const char* path, vui_bios_check_result* result) {
  return check_launcher_bios(path, g_bios_sha1, result);
}

// Compares whole words, so an option's value counts as well when it happens to equal one of the
// names.
bool is_direct_run_word(const std::string& arg) {
  for (const RunOptionId id : kDirectRunOptions) {
    if (arg == run_option(id).name) return true;
  }
  return false;
}

// SDL would open an invisible window on no display and wait for ever.
bool display_present() {
  // A set SDL_VIDEODRIVER counts as a display even when the platform finds none, so a user who
  // picks a driver by hand still gets the launcher.
  return platform::display_available() || env_nonempty("SDL_VIDEODRIVER");
}

// Needs low <= high. With 2 and 10, 11 becomes 10, 0 becomes 2 and 7 stays 7.
template <class T>
T clamp(T value, T low, T high) {
  return value < low ? low : value > high ? high : value;
}

// Any non-zero value becomes 1, and that includes the -1 that means unset. Unset fields must
// therefore get their default before they come through here, or they would read as switched on.
int32_t flag(int32_t value) {
  return value ? 1 : 0;
}

// Copies a text into a fixed field, cut at a character boundary.
void copy_cut(char* out, size_t capacity, const std::string& text) {
  // The loop below steps back over UTF-8 continuation bytes. For "abé" (4 bytes) and capacity 4,
  // length starts at 3, where the second byte of é lies; it drops to 2, and "ab" is stored rather
  // than half a character.
  size_t length = text.size();
  if (length >= capacity) {
    length = capacity - 1;
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  }
  std::memcpy(out, text.data(), length);
  out[length] = '\0';
}

// A path goes into a fixed field whole or not at all: a cut path names another file.
bool copy_path(char* out, size_t capacity, const std::string& path, const char* what) {
  out[0] = '\0';
  // Equality is refused too, because the terminator needs the last byte.
  if (path.size() >= capacity) {
    std::fprintf(stderr, "%s %s path longer than %zu bytes, not used: %.80s...\n", kTag, what, capacity - 1,
                 path.c_str());
    return false;
  }
  // The extra byte copies the terminator along with the path.
  std::memcpy(out, path.c_str(), path.size() + 1);
  return true;
}

// A text field of the returned settings, up to its terminator or its end.
template <size_t N>
std::string field_text(const char (&field)[N]) {
  // strnlen stops at N, so a field filled to its last byte without a terminator is not read past
  // its end.
  return std::string(field, strnlen(field, N));
}

// Looks at the entry itself without following a link, so a link whose target is gone still exists
// here. A failed lookup counts as absent.
bool entry_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec)) && !ec;
}

// If the current folder cannot be determined, the path is still normalised but may stay relative.
std::string absolute_normal(const std::string& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  return (ec ? fs::path(path) : absolute).lexically_normal().string();
}

// The path a path file remembers, when it still names a regular file; a malformed file is reported once.
std::string remembered_path(const std::string& file, size_t max_length, const char* what) {
  std::string line;
  std::string error;
  // The result is judged by the line: an empty line with an error text is reported, an empty line
  // without one is silent.
  platform::read_path_file(file, &line, &error, max_length);
  if (line.empty()) {
    if (!error.empty()) std::fprintf(stderr, "%s %s\n", kTag, error.c_str());
    return std::string();
  }
  std::string path = resolve_remembered_path(line, file);
  // Checked again after resolving, since joining the path file's folder or following links can
  // make a short line longer than the limit.
  if (path.size() > max_length) {
    std::fprintf(stderr, "%s remembered %s path longer than %zu bytes, not used (%s)\n", kTag, what,
                 max_length, file.c_str());
    path.clear();
  }
  return path;
}

// The per-game file: under its bare name, beside the executable, or in the executable's parent folder.
std::string find_game_config(const std::string& name, const std::string& exe_folder) {
  // The order is the priority, and the first entry that exists wins. The bare name is looked up
  // from the working directory; for /opt/game the last candidate lies in /opt.
  const std::string candidates[] = {name, exe_folder + "/" + name,
                                    (fs::path(exe_folder).parent_path() / name).string()};
  for (const std::string& candidate : candidates) {
    if (entry_exists(candidate)) return candidate;
  }
  return std::string();
}

std::string save_path_for(const RunOptions& options, const std::string& exe_folder,
                          const std::string& image) {
  // An explicit save path wins over the image. "saves/a.sav" with the folder /opt/game gives
  // /opt/game/saves/a.sav; without an option, /roms/a.gba gives /roms/a.sav. With neither there is
  // no path, and the descriptor gets a null.
  if (options.save_path && *options.save_path) {
    // Where the image stage will put it: beside the executable unless absolute.
    const fs::path save(options.save_path);
    return save.is_relative() ? (fs::path(exe_folder) / save).lexically_normal().string() : save.string();
  }
  if (image.empty()) return std::string();
  return fs::path(image).replace_extension(".sav").string();
}

// Expects a zeroed record and settings whose unset values are already resolved. Fields not
// assigned here, such as the solar ones of a game without the sensor, keep their zeros.
void fill_settings(vui_settings& v, const LauncherOptions& s, const SolarOptions& solar,
                   const RunOptions& options, const std::string& bios_path) {
  v.renderer = 2;
  v.scale = s.scale;
  v.fullscreen = s.fullscreen;
  v.linear_filter = s.linear_filter;
  v.widescreen = s.widescreen;
  v.audio_enabled = 1;
  v.sample_rate = 32768;
  v.volume = s.volume;
  v.input_source[0] = 1;
  v.skip_launcher = s.skip_launcher;
  v.aspect_index = s.aspect_index;
  v.screen = s.screen;
  copy_path(v.bios_path, sizeof v.bios_path, bios_path, "BIOS");
  v.adaptive_view = s.adaptive_view;
  v.gyro_sensitivity = s.gyro_sensitivity;
  v.sharp_filter = flag(s.sharp_filter);
  v.affine_filter = flag(s.affine_filter);
  if (options.has_solar_sensor) {
    copy_cut(v.solar_postal_code, sizeof v.solar_postal_code, solar.zip);
    copy_cut(v.solar_country, sizeof v.solar_country, solar.country);
    v.solar_fixed = solar.source;
    v.solar_level = solar.manual_step;
    v.solar_full_sun = solar.full_sun;
  }
  v.assist_tools = s.assist_tools;
  v.ff_multiplier = s.assist_fast_forward_multiplier;
  v.assist_keys[0] = s.assist_rewind_key;
  v.assist_keys[1] = s.assist_fast_key;
  v.assist_pads[0] = s.assist_rewind_pad;
  v.assist_pads[1] = s.assist_fast_pad;
  v.rom_patch_enabled = s.rom_patch_enabled;
  copy_path(v.rom_patch_path, sizeof v.rom_patch_path, s.rom_patch_path, "ROM patch");
}

// What the launcher keeps of the settings it returns after PLAY.
void take_settings(LauncherOptions& s, const vui_settings& v, const RunOptions& options) {
  // A scale of zero or less is no answer, and the earlier value stays.
  if (v.scale > 0) s.scale = v.scale;
  // Values outside the known modes fall back to 0, windowed, rather than to the nearest mode. The
  // screen model below is treated the same way, because a neighbouring number would be an
  // unrelated choice.
  s.fullscreen = v.fullscreen >= 0 && v.fullscreen <= 2 ? v.fullscreen : 0;
  s.linear_filter = flag(v.linear_filter);
  s.sharp_filter = flag(v.sharp_filter);
  s.affine_filter = flag(v.affine_filter);
  s.skip_launcher = flag(v.skip_launcher);
  s.widescreen = flag(v.widescreen);
  s.adaptive_view = flag(v.adaptive_view);
  s.screen = v.screen >= 0 && v.screen <= 4 ? v.screen : 0;
  // The run refuses a volume outside 0..100.
  s.volume = clamp(v.volume, 0, 100);
  // An index means something only against this game's label list. With 3 labels, 2 is kept and 3
  // becomes 0; without a list it is 0 as well.
  const bool aspect_list = options.aspect_count > 0 && options.aspect_labels;
  s.aspect_index =
      aspect_list && v.aspect_index >= 0 && v.aspect_index < options.aspect_count ? v.aspect_index : 0;
  // Written as a >= test so that a NaN, which fails every comparison, lands on 0.25. 0.1 gives
  // 0.25 and 9.0 gives 4.0.
  s.gyro_sensitivity = v.gyro_sensitivity >= 0.25f ? std::min(v.gyro_sensitivity, 4.0f) : 0.25f;
  // From here on the value is 0 or 1 and no longer -1, so the settings handed to the writer carry
  // a definite choice in place of the game's default. The same holds for the sharp and affine
  // filters above.
  s.assist_tools = flag(v.assist_tools);
  s.assist_fast_forward_multiplier = clamp(v.ff_multiplier, 2, 10);
  s.assist_rewind_key = v.assist_keys[0];
  s.assist_fast_key = v.assist_keys[1];
  s.assist_rewind_pad = v.assist_pads[0];
  s.assist_fast_pad = v.assist_pads[1];
  s.rom_patch_enabled = flag(v.rom_patch_enabled);
  s.rom_patch_path = field_text(v.rom_patch_path);
}

// Undoes the solar part of fill_settings, and is called only for games with the sensor. An emptied
// country and a full-sun value of zero or less return to the defaults of SolarOptions, "us" and
// 900.
void take_solar(SolarOptions& solar, const vui_settings& v) {
  solar.zip = field_text(v.solar_postal_code);
  solar.country = field_text(v.solar_country);
  if (solar.country.empty()) solar.country = "us";
  solar.source = flag(v.solar_fixed);
  solar.manual_step = v.solar_level;
  solar.full_sun = v.solar_full_sun > 0 ? v.solar_full_sun : 900;
}

// The texts and tables the descriptor points at, alive for the launcher run.
struct DescriptorTexts {
  std::string title;
  std::string sha1;
  // One entry is enough because the descriptor is given a count of 1. The array lives here since
  // the descriptor keeps a pointer to it and not just to the digest text.
  const char* sha1_list[1] = {nullptr};
  std::string save_path;
  std::string config_ini;
  std::string keybinds_ini;
  std::string rom_cfg;
  std::string patch_cache;
};

// Stores c_str() pointers into t. Changing, moving or destroying t before the window returns would
// leave them dangling.
void fill_descriptor(vui_host_desc& d, DescriptorTexts& t, const RunOptions& o, bool patches) {
  // Comes first so that the assignments below override whatever the system preset fills in.
  vui_host_desc_apply_system("gba", &d);
  d.title = t.title.c_str();
  d.subtitle = o.region;
  if (!t.sha1.empty()) {
    t.sha1_list[0] = t.sha1.c_str();
    d.expected_sha1 = t.sha1_list;
    d.expected_sha1_count = 1;
  }
  d.offer_widescreen = o.widescreen_offered && o.widescreen_width > kNativeColumns;
  // A game with aspect labels shows the list instead of the plain widescreen switch, so the offer
  // set just above is withdrawn. The list does not depend on the widescreen width exceeding 240
  // columns.
  if (o.widescreen_offered && o.aspect_labels && o.aspect_count > 0) {
    d.aspect_names = o.aspect_labels;
    d.aspect_count = o.aspect_count;
    d.aspect_list_replaces_widescreen = 1;
    d.offer_widescreen = 0;
  }
  d.save_path = t.save_path.empty() ? nullptr : t.save_path.c_str();
  d.config_ini_path = t.config_ini.c_str();
  d.keybinds_ini_path = t.keybinds_ini.c_str();
  d.path_file_name = t.rom_cfg.c_str();
  d.offer_solar = o.has_solar_sensor;
  d.offer_adaptive_view =
      o.adaptive_view_offered && o.resize_view_opt_in && o.max_resize_width > kNativeColumns;
  d.bios_check = bios_check_callback;
  d.offer_gyro = o.gyro_offered;
  d.offer_sharp_filter = o.sharp_filter_offered;
  d.offer_affine_filter = o.affine_filter_offered;
  d.offer_assist = o.assist_offered;
  d.offer_assist_bindings = o.assist_offered;
  d.assist_text = kAssistText;
  d.assist_labels = kAssistLabels;
  // The two rows match the two entries of the label and default tables.
  d.assist_row_count = o.assist_offered ? 2 : 0;
  d.default_assist_keys = kDefaultAssistKeys;
  d.default_assist_pads = kDefaultAssistPads;
  d.ff_min = 2;
  d.ff_max = 10;
  d.offer_rom_patch = patches;
  d.rom_patch_note = o.rom_patch_help;
  d.rom_patch_cache_dir = t.patch_cache.empty() ? nullptr : t.patch_cache.c_str();
  d.rom_patch_expected_sha1 = o.patched_rom_sha1;
}

bool write_path(const std::string& file, const std::string& path) {
  std::string error;
  return platform::write_path_file(file, path, &error);
}

}  // namespace

// A null or empty override both mean the default: /opt/game with no override and "rom.cfg" gives
// /opt/game/rom.cfg.
std::string resolve_ini_path(const std::string& exe_folder, const char* override_name,
                             const char* default_name) {
  const fs::path name = override_name && *override_name ? override_name : default_name;
  return name.is_absolute() ? name.string() : (fs::path(exe_folder) / name).string();
}

std::string resolve_remembered_path(const std::string& line, const std::string& path_file) {
  if (line.empty()) return std::string();
  fs::path path(line);
  // The path file is made absolute first, so that a relative line depends on where that file lies
  // and not on the working directory.
  if (path.is_relative()) path = fs::path(absolute_normal(path_file)).parent_path() / path;
  std::error_code ec;
  // A remembered file that has since been moved or deleted gives an empty answer, which lets
  // start_with_launcher try the per-game file.
  if (!fs::is_regular_file(path, ec) || ec) return std::string();
  const fs::path canonical = fs::weakly_canonical(path, ec);
  return ec ? absolute_normal(path.string()) : canonical.string();
}

// Unlike resolve_remembered_path this does not touch the target: a missing file still gives a
// path, and links are not resolved.
std::string resolve_config_value_path(const std::string& config_file, const std::string& value) {
  if (value.empty()) return std::string();
  fs::path path(value);
  if (path.is_relative()) path = fs::path(absolute_normal(config_file)).parent_path() / path;
  return path.lexically_normal().string();
}

// Section and key are matched with case, and the first usable line wins. A matching line without a
// quoted value is passed over, so a later one with the same key can still answer.
std::string ini_read_path(const std::string& file, const std::string& section, const std::string& key) {
  platform::FileRead read;
  if (!platform::read_file_bounded(file, kMaxConfigBytes, &read, nullptr) || !read.read) return std::string();
  std::istringstream in(std::string(read.bytes.begin(), read.bytes.end()));
  std::string current;
  for (std::string raw; std::getline(in, raw);) {
    const size_t first = raw.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    const std::string line = raw.substr(first);
    if (line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      const size_t close = line.find(']');
      // A header without its closing bracket is ignored and the previous section stays current.
      if (close != std::string::npos) current = line.substr(1, close - 1);
      continue;
    }
    if (current != section) continue;
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string name = line.substr(0, equals);
    // For a name made only of blanks the search gives npos, and npos + 1 wraps to 0, so the whole
    // name is erased.
    name.erase(name.find_last_not_of(" \t") + 1);
    if (name != key) continue;
    const size_t open = line.find('"', equals + 1);
    const size_t close = line.rfind('"');
    // Both searches meeting at one position means the line has a single quote mark and so no
    // complete value.
    if (open == std::string::npos || close == open) continue;
    const fs::path value(line.substr(open + 1, close - open - 1));
    if (value.is_absolute()) return value.string();
    const fs::path joined = fs::path(absolute_normal(file)).parent_path() / value;
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(joined, ec);
    return ec ? joined.string() : canonical.string();
  }
  return std::string();
}

int check_launcher_bios(const char* path, const std::string& expected_sha1, vui_bios_check_result* result) {
  // The return value says whether the check was carried out, not its verdict; a rejected BIOS also
  // returns 1, with ok left at 0 and a message.
  if (!result) return 0;
  *result = {};
  if (!path || !*path) {
    copy_cut(result->message, sizeof result->message, "Retail Game Boy Advance BIOS required (16 KB).");
    return 1;
  }
  // The loaded BIOS serves the check alone and is freed on return; the run gets the path, not this
  // copy.
  auto bios = std::make_unique<gba::GbaBios>();
  std::string error;
  // One arm is a temporary, so the whole expression is a new string, and binding it to the const
  // reference keeps it alive to the end of the function.
  const std::string& digest = expected_sha1.empty() ? std::string(kRetailBiosSha1) : expected_sha1;
  if (gba::load_bios(*bios, path, digest, &error)) {
    result->ok = 1;
    copy_cut(result->message, sizeof result->message, "Retail Game Boy Advance BIOS verified (16 KB).");
  } else {
    copy_cut(result->message, sizeof result->message,
             error.empty() ? "Invalid Game Boy Advance BIOS." : error);
  }
  return 1;
}

int start_with_launcher(std::vector<std::string>& args, const RunOptions& options,
                        const std::string& exe_folder) {
  bool force = false;
  bool suppress = false;
  bool direct_run = false;
  // Starts at 1 to leave the program name alone. After an erase the next word has moved into place
  // i, so i must not advance. Both launcher words are removed before any return, whatever the
  // decision.
  for (size_t i = 1; i < args.size();) {
    if (args[i] == "--launcher" || args[i] == "--no-launcher") {
      (args[i] == "--launcher" ? force : suppress) = true;
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    if (is_direct_run_word(args[i])) direct_run = true;
    ++i;
  }
  if (env_flag_on("TESSARINE_NO_LAUNCHER")) suppress = true;
  // A direct run wins even over --launcher, while --launcher wins over both --no-launcher and the
  // environment variable.
  if (direct_run || (suppress && !force)) return 0;
  if (options.netplay_session && options.netplay_session->active) return 0;
  if (!display_present()) {
    if (force) std::fprintf(stderr, "%s no display: starting without the launcher\n", kTag);
    return 0;
  }

  const std::string folder = exe_folder.empty() ? host_exe_dir(args) : exe_folder;
  DescriptorTexts texts;
  // The same paths the game window reads its bindings from.
  const BindingPaths bindings = resolve_binding_paths(folder, options.keybinds_ini_name, options.config_ini_name);
  texts.config_ini = bindings.config;
  texts.keybinds_ini = bindings.keybinds;

  LauncherOptions settings;
  read_launcher_section(texts.config_ini, settings);
  // Negative values are replaced here, before fill_settings passes them through flag(), and before
  // the skip branch turns the settings into options.
  if (settings.sharp_filter < 0) settings.sharp_filter = flag(options.sharp_filter_default);
  if (settings.affine_filter < 0) settings.affine_filter = flag(options.affine_filter_default);
  if (settings.assist_tools < 0) settings.assist_tools = flag(options.assist_tools_default);
  // A stored multiplier outside 2..10 counts as unset. Stored 0 with a game default of 3 gives 3;
  // with a default of 20 it gives 10.
  if (settings.assist_fast_forward_multiplier < 2 || settings.assist_fast_forward_multiplier > 10) {
    settings.assist_fast_forward_multiplier = clamp<int32_t>(options.fast_forward_default, 2, 10);
  }
  SolarOptions solar;
  if (options.has_solar_sensor) read_solar_section(texts.config_ini, solar);

  // An enabled ROM patch still opens the window, since the patched image and its digests come from
  // the launcher's answer. When it is skipped, the stored settings still reach the run as options.
  if (settings.skip_launcher && !force && !(options.rom_patch_offered && settings.rom_patch_enabled)) {
    settings_to_args(args, settings, options);
    return 0;
  }

  texts.rom_cfg = absolute_normal(resolve_ini_path(folder, options.rom_cfg_name, "rom.cfg"));
  const std::string bios_cfg = absolute_normal(resolve_ini_path(folder, options.bios_cfg_name, "bios.cfg"));
  std::string image = remembered_path(texts.rom_cfg, kImagePathMax, "image");
  std::string bios = remembered_path(bios_cfg, kSettingsPathMax, "BIOS");
  // The remembered files take precedence; the per-game file fills only whichever of the two paths
  // is still empty.
  if ((image.empty() || bios.empty()) && options.config_file && *options.config_file) {
    const std::string config = find_game_config(options.config_file, folder);
    if (!config.empty() && image.empty()) {
      image = resolve_config_value_path(config, ini_read_path(config, "rom", "path"));
    }
    if (!config.empty() && bios.empty()) {
      bios = resolve_config_value_path(config, ini_read_path(config, "bios", "path"));
    }
  }

  // Patching is offered only when its cache folder exists or could be created. On failure the
  // launcher still opens, without the patch choice.
  bool patches = false;
  if (options.rom_patch_offered) {
    texts.patch_cache = (fs::path(folder) / "mods" / "rom-patches").string();
    std::error_code ec;
    fs::create_directories(texts.patch_cache, ec);
    if (ec) {
      std::fprintf(stderr, "%s patch cache unavailable: %s\n", kTag, ec.message().c_str());
      texts.patch_cache.clear();
    } else {
      patches = true;
    }
  }

  // Value-initialised, which gives fill_settings the zeroed record it relies on.
  auto launcher_settings = std::make_unique<vui_settings>();
  vui_settings& v = *launcher_settings;
  fill_settings(v, settings, solar, options, bios);

  texts.title = options.title && *options.title ? options.title : "GBA cartridge";
  const char* digest = options.launcher_digest_text && *options.launcher_digest_text
                           ? options.launcher_digest_text
                           : options.rom_sha1;
  texts.sha1 = digest ? digest : "";
  texts.save_path = save_path_for(options, folder, image);
  vui_host_desc desc = {};
  fill_descriptor(desc, texts, options, patches);
  const std::string window_title = texts.title + " \xE2\x80\x94 Launcher";

  // Must be set before the window call, as the callback reads it during that call. An empty text
  // makes the check use the retail digest.
  g_bios_sha1 = options.bios_sha1 ? options.bios_sha1 : "";
  char launch[kLaunchPathChars] = {};
  const int result =
      vui_run_window(window_title.c_str(), &v, &desc, folder.c_str(), image.c_str(), launch, sizeof launch);
  g_bios_sha1.clear();
  if (result == 1) return 1;
  // No launcher window, a restart or an unknown answer: the run goes on with the user's options alone.
  if (result != 0) return 0;

  // Reached only after PLAY, so quitting or a failed window leaves the stored settings and path
  // files unchanged. The checked values in `settings` feed both the writer and the options at the
  // end, so the run does not depend on the write having succeeded.
  take_settings(settings, v, options);
  write_launcher_section(texts.config_ini, settings);
  if (options.has_solar_sensor) {
    take_solar(solar, v);
    write_solar_section(texts.config_ini, solar);
  }

  const std::string launch_path = field_text(launch);
  if (!launch_path.empty()) {
    append_run_option(args, RunOptionId::kRom, launch_path);
    const std::string patched_sha1 = field_text(v.rom_patch_sha1);
    const std::string patched_crc32 = field_text(v.rom_patch_crc32);
    // A patched image has another digest than the game's own, so the launcher's digests go along
    // as options for it. The CRC is added only together with the SHA-1.
    if (v.rom_patch_enabled && !patched_sha1.empty()) {
      append_run_option(args, RunOptionId::kRomSha1, patched_sha1);
      if (!patched_crc32.empty()) append_run_option(args, RunOptionId::kRomCrc32, patched_crc32);
    }
    const std::string source = field_text(v.rom_patch_source_path);
    // When the launcher names a source image, that one is remembered instead of the launched file,
    // so the next start begins from the source again.
    write_path(texts.rom_cfg, source.empty() ? launch_path : source);
  }
  const std::string chosen_bios = field_text(v.bios_path);
  // With no BIOS chosen, no option is added and the remembered file keeps its old line.
  if (!chosen_bios.empty()) {
    append_run_option(args, RunOptionId::kBios, chosen_bios);
    write_path(bios_cfg, chosen_bios);
  }
  settings_to_args(args, settings, options);
  return 0;
}

}  // namespace tessarine
