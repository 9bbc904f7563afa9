// The launcher model: built from the host's records, copied back at the end, and the gates of PLAY.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "vui/netplay/netplay.h"
#include "vui/setup/setup.h"
#include "vui/sibling/mods.h"
#include "vui/vui_internal.h"

namespace vui = tessarine::vui;

namespace {

// The rewind depths that clamp_rewind_and_run_ahead accepts as stored. It names its fallback of 50
// separately, so that value must stay in this table.
constexpr int32_t kRewindDepths[] = {50, 100, 150, 200};
// The accepted rewind intervals; the fallback of 15 must stay listed here too.
constexpr int32_t kRewindIntervals[] = {1, 4, 8, 12, 15, 30};
// Window widths are matched exactly, not by range: fit_display turns a stored 1024 into 960.
constexpr int32_t kWindowWidths[] = {960, 1280, 1600, 1920};
// Here 0 is a legal choice as well as the value fit_display falls back to.
constexpr int32_t kRefreshRates[] = {0, 90, 120, 144, 165, 240};
constexpr float kDefaultControllerDeadzone = 0.06f;

// N is deduced from the table, so a value can be added to one of the tables above without touching
// a count.
template <size_t N>
bool listed(const int32_t (&values)[N], int32_t value) {
  return std::find(std::begin(values), std::end(values), value) != std::end(values);
}

// All three arguments must have one type, which is why callers cast the VUI_ constants to int32_t.
// When low is above high, a value under low still gives low, because that test comes first.
template <typename T>
T clamp(T value, T low, T high) {
  return value < low ? low : value > high ? high : value;
}

// Folds any nonzero number to 1, so that a stored 7 or -1 becomes a plain on.
int32_t flag(int32_t value) {
  return value ? 1 : 0;
}

// Copies the host's record into the model and bounds the counts the rest of the model loops over.
// The copy is shallow: strings, the disc list and the callback tables stay the host's and must
// outlive the model. With a null desc the zeroed record from vui_model_init gets the fallbacks
// below.
void copy_descriptor(vui_model* m, const vui_host_desc* desc) {
  vui_host_desc& h = m->host;
  if (desc) h = *desc;
  if (!h.title) h.title = "Unknown Game";
  if (!h.subtitle) h.subtitle = "";
  if (!h.media_noun) h.media_noun = "ROM";
  // Zero means not stated and becomes 2 players; other values are bounded, so -3 gives 1.
  h.players = h.players == 0 ? 2 : clamp(h.players, 1, static_cast<int32_t>(VUI_MAX_PLAYERS));
  h.default_pad_type = clamp(h.default_pad_type, 0, 2);

  // A disc set ends at its first entry without a path.
  const int32_t limit = clamp(h.disc_count, 0, static_cast<int32_t>(VUI_MAX_DISCS));
  // With disc_count 3 and an empty path in the second entry, the count ends at 1 and the third
  // disc is not reachable.
  int32_t discs = 0;
  while (h.discs && discs < limit && h.discs[discs].path && h.discs[discs].path[0]) ++discs;
  m->disc_count = discs;

  // The job callbacks count only when the host also marks them valid; otherwise the model holds
  // null.
  m->jobs = h.jobs_valid ? h.jobs : nullptr;
  // The row count later indexes the assist key and pad arrays, so it may not exceed their size.
  h.assist_row_count = clamp(h.assist_row_count, 0, static_cast<int32_t>(VUI_ASSIST_BINDINGS));
  // The lower bound is settled first because the upper one is measured against it: 0 and 0 become
  // 2 and 2, while 3 and 1 become 3 and 3.
  if (h.ff_min < 1) h.ff_min = 2;
  if (h.ff_max < h.ff_min) h.ff_max = h.ff_min;
  h.max_pak_ports = clamp(h.max_pak_ports, 0, static_cast<int32_t>(VUI_PAK_PORTS));
  // Netplay needs both the host's flag and its callback table. The pointer in the model is null
  // when either is absent, so later code can test the pointer alone.
  m->netplay_on = h.netplay_enabled && h.netplay;
  m->netplay = m->netplay_on ? h.netplay : nullptr;
  h.lobby_name_count = m->netplay_on ? clamp(h.lobby_name_count, 0, 16) : 0;
  m->mods = nullptr;
}

// Shared by vui_model_init and vui_restore_defaults, since both replace the settings wholesale
// with a record that has not been checked.
void clamp_rewind_and_run_ahead(vui_model* m) {
  vui_settings& s = m->settings;
  if (!listed(kRewindDepths, s.rewind_depth)) s.rewind_depth = 50;
  if (!listed(kRewindIntervals, s.rewind_interval)) s.rewind_interval = 15;
  // Without the offer the stored run-ahead number is left as it was, so it goes back to the host
  // unchanged.
  if (m->host.offer_run_ahead) s.run_ahead = clamp(s.run_ahead, 0, 4);
}

// Settles what a binding reset returns to. With host tables, they are the defaults and also fill
// the empty rows; without both tables, the bindings stored at start become the defaults.
void seed_default_bindings(vui_model* m) {
  const vui_host_desc& h = m->host;
  vui_settings& s = m->settings;
  if (h.default_assist_keys && h.default_assist_pads) {
    // The whole destination array is read from the host's table, whatever assist_row_count says,
    // so a host must supply a table of full length.
    std::memcpy(m->default_assist_keys, h.default_assist_keys, sizeof m->default_assist_keys);
    std::memcpy(m->default_assist_pads, h.default_assist_pads, sizeof m->default_assist_pads);
    for (int32_t row = 0; row < h.assist_row_count; ++row) {
      // Zero means unbound, so a row the player left empty gets its default again at the next
      // start. Keys and pads are filled independently.
      if (s.assist_keys[row] == 0) s.assist_keys[row] = m->default_assist_keys[row];
      if (s.assist_pads[row] == 0) s.assist_pads[row] = m->default_assist_pads[row];
    }
    return;
  }
  std::memcpy(m->default_assist_keys, s.assist_keys, sizeof m->default_assist_keys);
  std::memcpy(m->default_assist_pads, s.assist_pads, sizeof m->default_assist_pads);
}

// A null profile has no types, so the answer is false rather than a crash.
bool profile_has_type(const vui_console_profile* p, int32_t value) {
  for (uint32_t i = 0; p && i < p->controller_type_count; ++i) {
    if (p->controller_types[i].value == value) return true;
  }
  return false;
}

// Brings each player's pad type in line with what the host and the profile allow. It reads
// m->profile, so it must run after the profile lookup in vui_model_init.
void fit_pad_types(vui_model* m) {
  const vui_host_desc& h = m->host;
  if (!h.ports_per_player_flags[0]) return;
  const vui_console_profile* p = m->profile;
  const bool has_types = p && p->controller_type_count > 0;
  vui_settings& s = m->settings;
  for (int32_t player = 0; player < VUI_MAX_PLAYERS; ++player) {
    int32_t& type = s.pad_type[player];
    // Without the second flag the players have no choice of their own, and the host's default
    // replaces what was stored.
    if (!h.ports_per_player_flags[1]) {
      type = h.default_pad_type;
    } else if (has_types) {
      // A type the profile does not list falls back to its first entry. The stored numbers are the
      // types' values, not positions in the list.
      if (!profile_has_type(p, type)) type = p->controller_types[0].value;
    } else if (type == 0) {
      type = 1;
    }
    // This comes last because it overrides the choices above: input source 1 forces type 2 unless
    // the profile lists its own types.
    if (s.input_source[player] == 1 && !has_types) type = 2;
  }
}

// Named aspects are bounded by their count. Otherwise the mask decides, with bit n allowing index
// n: for mask 3 a stored 2 steps down to 1. Index 0 ends the search without its bit being tested.
void fit_aspect(vui_model* m) {
  const vui_host_desc& h = m->host;
  vui_settings& s = m->settings;
  if (h.aspect_names && h.aspect_count > 0) {
    s.aspect_index = clamp(s.aspect_index, 0, h.aspect_count - 1);
  } else if (h.aspect_mask) {
    int32_t index = clamp(s.aspect_index, 0, 2);
    while (index > 0 && !(h.aspect_mask & (1u << index))) --index;
    s.aspect_index = index;
  }
  // With no host options the index is reset to 0, so it cannot point into an absent list.
  s.host_option_index = h.host_option_count > 0 ? clamp(s.host_option_index, 0, h.host_option_count - 1) : 0;
}

// Chooses the renderer by id, by name or as a plain 0 or 1, in that order of preference. Only the
// id form finds the same renderer again after the host has reordered its list.
void fit_renderer(vui_model* m) {
  const vui_host_desc& h = m->host;
  vui_settings& s = m->settings;
  if (h.renderer_ids && h.renderer_id_count > 0) {
    // Index 0 is set before the search, so an id the host no longer lists selects the first
    // renderer.
    s.renderer_index = 0;
    for (int32_t i = 0; i < h.renderer_id_count; ++i) {
      if (h.renderer_ids[i] && std::strcmp(h.renderer_ids[i], s.renderer_id) == 0) {
        s.renderer_index = i;
        break;
      }
    }
    // Writes the id of the chosen entry back, so that an unknown stored id does not survive beside
    // index 0.
    vui_record_renderer_id(m);
  } else if (h.renderer_names && h.renderer_name_count > 0) {
    // An index in range is kept. Otherwise the first name containing "OpenGL" wins, and entry 0
    // when there is none.
    if (s.renderer_index < 0 || s.renderer_index >= h.renderer_name_count) {
      s.renderer_index = 0;
      for (int32_t i = 0; i < h.renderer_name_count; ++i) {
        if (h.renderer_names[i] && std::strstr(h.renderer_names[i], "OpenGL")) {
          s.renderer_index = i;
          break;
        }
      }
    }
  } else {
    s.renderer_index = flag(s.renderer_index);
  }
}

// Fits the display settings one by one, and only where the host offers them. A setting that is not
// offered keeps its stored value, even one outside the range, and is handed back that way.
void fit_display(vui_model* m) {
  const vui_host_desc& h = m->host;
  vui_settings& s = m->settings;
  if (h.offer_window_width && !listed(kWindowWidths, s.window_width)) s.window_width = 960;
  if (h.offer_internal_scale) s.internal_scale = clamp(s.internal_scale, 1, 4);
  // The mode count must be at least 1, or the upper bound drops below 0.
  if (h.offer_screen_mode) s.screen = clamp(s.screen, 0, vui_screen_mode_count(m) - 1);
  if (h.offer_display_toggle) s.display_toggle = flag(s.display_toggle);
  if (h.offer_scaling_filter && (s.scaling_filter < 1 || s.scaling_filter > 4)) s.scaling_filter = 4;
  if (h.offer_refresh && !listed(kRefreshRates, s.refresh)) s.refresh = 0;
  if (h.offer_vsync && (s.vsync < 1 || s.vsync > 3)) s.vsync = 1;
  if (h.offer_renderer) fit_renderer(m);
  if (h.volume_step_5) {
    // Integer division rounds down to a step of 5: 37 / 5 is 7, which gives 35. The result lies
    // between 0 and 50.
    s.volume = clamp(s.volume / 5, 0, 10) * 5;
    s.cd_volume = clamp(s.cd_volume / 5, 0, 10) * 5;
  }
}

void fit_input(vui_model* m) {
  const vui_host_desc& h = m->host;
  vui_settings& s = m->settings;
  if (h.offer_input_source) {
    s.controller_deadzone = s.controller_deadzone <= 0.0f ? kDefaultControllerDeadzone
                                                          : clamp(s.controller_deadzone, 0.01f, 0.5f);
  }
  if (h.offer_gyro)
    s.gyro_sensitivity = s.gyro_sensitivity <= 0.0f ? 1.0f : clamp(s.gyro_sensitivity, 0.25f, 4.0f);
  if (m->profile && m->profile->controller_type_flag) {
    // A stored 0 selects 8, while 20 is cut to 16 and -1 raised to 1.
    s.pad_type_setting = s.pad_type_setting == 0 ? 8 : clamp(s.pad_type_setting, 1, 16);
  }
}

}  // namespace

// Builds the model in steps that depend on one another: descriptor, settings, profile, then the
// fits that read all three, and last the image, password and memory card loads. A null
// host_settings leaves the settings zeroed, and the fits supply starting values.
void vui_model_init(vui_model* model, const vui_settings* host_settings, const vui_host_desc* desc,
                    const char* default_image_path) {
  if (!model) return;
  vui_model* m = model;
  // Wipes the whole struct bytewise, so vui_model must not gain a member with a constructor, such
  // as std::string. Whatever an earlier run left in the model is lost.
  std::memset(m, 0, sizeof *m);
  copy_descriptor(m, desc);
  if (host_settings) m->settings = *host_settings;
  vui_settings& s = m->settings;
  // A reference, not a copy: the lower player count set further down is seen through h as well.
  const vui_host_desc& h = m->host;

  m->lobby_name_index = h.lobby_name_count > 0 ? clamp(m->lobby_name_index, 0, h.lobby_name_count - 1) : 0;
  // The setting counts discs from 1 and the model from 0: disc 2 of 3 gives 1, and 9 of 3 gives 2.
  // Without a disc set the index is -1.
  m->current_disc = m->disc_count > 0 ? clamp(s.disc_number - 1, 0, m->disc_count - 1) : -1;

  clamp_rewind_and_run_ahead(m);

  if (h.offer_rom_patch) {
    // A patch that is switched on but has no path is switched off, since vui_play_enabled would
    // refuse PLAY for it.
    s.rom_patch_enabled = s.rom_patch_enabled && s.rom_patch_path[0] ? 1 : 0;
  } else {
    s.rom_patch_enabled = 0;
    s.rom_patch_path[0] = '\0';
  }
  // The patch digests and source path start empty whatever the host's record held, so none of them
  // can describe an earlier image.
  s.rom_patch_sha1[0] = '\0';
  s.rom_patch_crc32[0] = '\0';
  s.rom_patch_source_path[0] = '\0';

  if (s.ff_multiplier < 1) s.ff_multiplier = h.ff_min;
  // The descriptor's bounds are already ordered by copy_descriptor, so with 2 to 8 a stored 12
  // becomes 8.
  s.ff_multiplier = clamp(s.ff_multiplier, h.ff_min, std::max(h.ff_min, h.ff_max));

  seed_default_bindings(m);

  if (h.offer_sharp_filter) {
    s.linear_filter = flag(s.linear_filter);
    // The two filters exclude each other, and linear wins when both are stored as on.
    s.sharp_filter = s.linear_filter ? 0 : flag(s.sharp_filter);
  }
  if (h.offer_frame_blend) s.frame_blend = flag(s.frame_blend);

  // A session belongs to one launch, so one left in the host's record must not carry over into
  // this run.
  std::memset(&s.net_session, 0, sizeof s.net_session);

  if (h.settings_defaults) {
    // The defaults are copied, so a later restore does not depend on the host's record.
    m->defaults = *h.settings_defaults;
    m->defaults_available = true;
  }
  if (!h.offer_adaptive_view) s.adaptive_view = 0;

  // The profile must be known before the next calls: the player limit, the pad types and the pak
  // ports are read from it.
  m->profile = vui_console_profile_find(desc);
  if (m->profile && m->profile->max_players > 0)
    m->host.players = std::min(h.players, m->profile->max_players);

  fit_pad_types(m);
  // The port count depends on the seats, so this loop has to follow the player limit above and the
  // multitap setting.
  for (int32_t port = 0; port < vui_pak_port_count(m); ++port) vui_tpak_cart_load(m, port);
  fit_aspect(m);
  fit_display(m);
  fit_input(m);

  // Declared at this level because image may point into it until vui_image_select has run.
  char remembered[kVuiImagePathChars];
  const char* image = vui_str_or_empty(default_image_path);
  // A remembered path takes precedence over the default the host passed in.
  if (vui_cfg_read_image_path(desc, default_image_path, remembered, sizeof remembered)) image = remembered;
  vui_image_select(m, image);
  vui_password_load(m);
  vui_memcard_load(m, 0);
  vui_memcard_load(m, 1);

  m->view = VUI_VIEW_DASHBOARD;
  m->action = VUI_ACTION_NONE;
  m->current_player = 0;
  m->capture_timer[0] = m->capture_timer[1] = -1.0;

  vui_bios_verify(m);

  vui_setup_init(m);
  vui_net_model_init(m);
}

// The config is written even when the host passes no record to fill, so the two outputs are
// independent.
void vui_model_save(vui_model* model, vui_settings* host_settings) {
  if (!model) return;
  if (host_settings) *host_settings = model->settings;
  vui_cfg_save_rom(model);
}

// Ends a run and tells the host what to do: 0 for play, 3 for restart, 1 for neither. Settings are
// saved in every case, so changes survive leaving without a launch.
int vui_run_finish(vui_model* model, vui_settings* host_settings, const char* default_image_path,
                   char* out_path, size_t out_length) {
  if (!model) return 1;
  vui_model_save(model, host_settings);
  if (model->action != VUI_ACTION_PLAY && model->action != VUI_ACTION_RESTART) {
    // vui_model_save has just copied the session into the host's record. Without a launch it has
    // to go again, or the host would hold a session for a game that does not start.
    if (host_settings) std::memset(&host_settings->net_session, 0, sizeof host_settings->net_session);
    return 1;
  }
  if (out_path && out_length) {
    const char* launch = vui_launch_path(model);
    // An empty launch path falls back to the host's default, which may itself be empty.
    if (!*launch) launch = vui_str_or_empty(default_image_path);
    // A cut path would name another file: hand back none.
    if (!vui::copy_text(out_path, out_length, launch)) {
      std::fprintf(stderr, "[vui] launch path does not fit the host's buffer (%zu bytes)\n", out_length);
    }
  }
  return model->action == VUI_ACTION_PLAY ? 0 : 3;
}

bool vui_restore_defaults_available(const vui_model* model) {
  return model && model->defaults_available;
}

// Only raises the question; vui_restore_defaults does the work. Without defaults the flag stays
// down, so no dialog asks for something that cannot be done.
void vui_restore_defaults_ask(vui_model* model) {
  if (vui_restore_defaults_available(model)) model->confirm_restore_defaults = true;
}

void vui_restore_defaults_close(vui_model* model) {
  if (model) model->confirm_restore_defaults = false;
}

// Replaces the whole settings record, so derived state must be refreshed afterwards.
void vui_restore_defaults(vui_model* model) {
  if (!vui_restore_defaults_available(model)) return;
  model->settings = model->defaults;
  clamp_rewind_and_run_ahead(model);
  // The defaults may name another BIOS: the BIOS row must show the state of the path it now holds.
  vui_bios_verify(model);
  model->confirm_restore_defaults = false;
}

// Switching off takes effect at once. Switching on only opens the question, and the setting
// changes in vui_skip_launcher_confirm.
void vui_skip_launcher_toggle(vui_model* model) {
  if (!model) return;
  if (model->settings.skip_launcher) {
    model->settings.skip_launcher = 0;
  } else {
    model->confirm_skip_launcher = true;
  }
}

void vui_skip_launcher_confirm(vui_model* model) {
  if (!model) return;
  model->settings.skip_launcher = 1;
  model->confirm_skip_launcher = false;
}

void vui_skip_launcher_cancel(vui_model* model) {
  if (model) model->confirm_skip_launcher = false;
}

// Ignores a view outside the range. VUI_VIEW_SIGN_IN is taken as the highest one, so a view
// numbered above it would be refused here.
void vui_set_view(vui_model* model, int32_t view) {
  if (!model || view < 0 || view > VUI_VIEW_SIGN_IN) return;
  // Leaving the lobby list drops its refresh flag; setting the same view again keeps it.
  if (model->view == VUI_VIEW_LOBBIES && view != VUI_VIEW_LOBBIES) model->lobby_list_refresh = false;
  model->view = view;
}

// Counts the seats that can be used now, which may be fewer than host.players. On the "psx"
// profile 4 players become 2 while multitap is off, so the answer changes with that setting.
int32_t vui_seat_count(const vui_model* model) {
  if (!model) return 1;
  int32_t seats = clamp(model->host.players, 1, static_cast<int32_t>(VUI_MAX_PLAYERS));
  const bool psx = model->profile && std::strcmp(model->profile->id, "psx") == 0;
  if (psx && seats > 2 && !model->settings.multitap) seats = 2;
  return seats;
}

int32_t vui_pak_port_count(const vui_model* model) {
  if (!model) return 0;
  int32_t ports = clamp(vui_seat_count(model), 0, static_cast<int32_t>(VUI_PAK_PORTS));
  // The host's own limit applies unless the profile puts a pak on every port: with 4 seats and a
  // limit of 1 the result is 1, or up to VUI_PAK_PORTS with that profile flag.
  if (!(model->profile && model->profile->pak_on_every_port))
    ports = std::min(ports, model->host.max_pak_ports);
  return ports;
}

// Keeps renderer_id in step with renderer_index, since fit_renderer searches by id at the next
// start. An index outside the id list leaves the stored id alone.
void vui_record_renderer_id(vui_model* model) {
  if (!model) return;
  const vui_host_desc& h = model->host;
  const int32_t index = model->settings.renderer_index;
  if (!h.renderer_ids || index < 0 || index >= h.renderer_id_count) return;
  vui::copy_text_cut(model->settings.renderer_id, sizeof model->settings.renderer_id,
                     vui_str_or_empty(h.renderer_ids[index]));
}

// ---- PLAY ----

namespace {

// The size text "--" marks a selected image whose size is not known; such an image counts as
// unreadable.
bool readable_image(const vui_model* m) {
  return m->image_selected && std::strcmp(m->image_size_text, "--") != 0;
}

// Media other than discs pass, so callers can ask without checking the medium. For discs the
// verdicts 0 and 3 block.
bool disc_state_usable(const vui_model* m) {
  if (!(m->profile && m->profile->disc_medium)) return true;
  return m->disc_verdict != 0 && m->disc_verdict != 3;
}

bool expects_digests(const vui_model* m) {
  return m->host.has_expected_crc32 || m->host.expected_sha256_count || m->host.expected_sha1_count;
}

}  // namespace

// The full gate for PLAY. Discs are judged by their verdict and other images by their digests, but
// only if the host expects any: with none, an image that is merely readable passes.
bool vui_play_enabled(const vui_model* model) {
  if (!model || !readable_image(model)) return false;
  const vui_settings& s = model->settings;
  if (model->host.offer_rom_patch && s.rom_patch_enabled && !s.rom_patch_path[0]) return false;
  if (model->profile && model->profile->disc_medium) {
    if (!disc_state_usable(model)) return false;
  } else if (expects_digests(model) && !vui_image_verified(model)) {
    return false;
  }
  if (model->host.uses_bios && !model->bios_ok) return false;
  return !model->job_busy;
}

// True when the only obstacle is a BIOS that is set but not ready. An empty path gives false, so
// vui_play_disabled_reason can name the missing BIOS instead.
bool vui_play_needs_bios_dialog(const vui_model* model) {
  if (!model || !model->host.uses_bios || model->job_busy || !readable_image(model)) return false;
  if (model->profile && model->profile->disc_medium && !disc_state_usable(model)) return false;
  // A valid BIOS that needs a rebuild also counts, so this can be true while vui_play_enabled is
  // true. Callers have to ask this question first.
  return model->settings.bios_path[0] && (!model->bios_ok || model->bios_needs_rebuild);
}

std::string vui_play_disabled_reason(const vui_model* model) {
  if (!model) return std::string();
  // No reason is given when a press would do something, be it starting or opening the BIOS dialog.
  if (vui_play_enabled(model) || vui_play_needs_bios_dialog(model)) return std::string();
  const std::string noun = vui_str_or_empty(model->host.media_noun);
  if (model->host.uses_bios && !model->bios_ok) {
    return "Select a valid BIOS first (or Use OpenBIOS when this build allows it).";
  }
  if (!readable_image(model)) return "Select a valid " + noun + " first";
  if (model->profile && model->profile->disc_medium && !disc_state_usable(model)) {
    return "Select a verified " + noun + " first";
  }
  if (model->job_busy) return "Wait for the current setup job to finish";
  // Reached when the image is readable but another gate refused it, for example a digest that does
  // not match.
  return "Select a valid " + noun + " first";
}

// Runs the steps of a launch in order and sets the action only after the last one succeeds. Any
// refusal leaves the action as it was, so vui_run_finish does not report a launch.
bool vui_play_press(vui_model* model) {
  if (!model) return false;
  // A BIOS that is set but not usable opens its dialog instead; nothing starts.
  if (vui_play_needs_bios_dialog(model)) {
    vui_bios_not_ready_open(model);
    return false;
  }
  if (!vui_play_enabled(model)) return false;
  if (!vui_patch_prepare(model)) {
    // A patch that could not be prepared shows its section, where the status says why.
    const vui_settings& s = model->settings;
    if (model->host.offer_rom_patch && s.rom_patch_enabled && s.rom_patch_path[0]) {
      vui_set_view(model, VUI_VIEW_MODS);
    }
    return false;
  }
  // The mods are committed against the path that will be launched, so this follows the patch step.
  if (!vui_mods_commit(model, vui_launch_path(model))) return false;
  model->action = VUI_ACTION_PLAY;
  return true;
}

vui_image_state vui_image_state_line(const vui_model* model) {
  const std::string noun = model ? vui_str_or_empty(model->host.media_noun) : "ROM";
  if (!model || !model->image_selected) return {vui_image_verdict::kNone, "No " + noun + " loaded"};
  if (vui_image_verified(model)) return {vui_image_verdict::kVerified, noun + " verified"};
  return {vui_image_verdict::kUnrecognized, noun + " not recognized"};
}

bool vui_display_options_offered(const vui_model* model) {
  if (!model) return false;
  const vui_host_desc& h = model->host;
  return h.offer_window_width || h.offer_renderer || h.offer_internal_scale || h.offer_supersampling ||
         h.offer_display_toggle || h.offer_screen_mode || h.offer_refresh || h.offer_scanlines ||
         h.offer_scaling_filter || h.offer_rewind || h.offer_antialiasing || h.offer_texture_filter ||
         h.offer_frame_interpolation || h.offer_skip_fmv || h.offer_perspective_textures ||
         h.offer_display_extra;
}

// Profiles other than "psx" pass at once. There the first player must use a gamepad that is
// connected now, matched by instance id or by GUID.
bool vui_assist_shortcuts_available(const vui_model* model) {
  if (!model) return false;
  if (!(model->profile && std::strcmp(model->profile->id, "psx") == 0)) return true;
  const vui_settings& s = model->settings;
  if (s.input_source[0] != 2) return false;
  for (int32_t i = 0; i < model->pad_count; ++i) {
    const vui_pad_info& pad = model->pads[i];
    // The pad_index test is needed because pad_sdl_index is also 0 when no pad is chosen; without
    // it a pad with instance id 0 would match.
    if (s.pad_index[0] > 0 && static_cast<int32_t>(pad.instance_id) == model->pad_sdl_index[0]) return true;
    if (s.pad_guid[0][0] && std::strcmp(pad.guid, s.pad_guid[0]) == 0) return true;
  }
  return false;
}

// Assigns one player's input. Source 2 fills the four pad fields together and the other sources
// clear them, so no old pad name or GUID stays behind.
void vui_set_input_source(vui_model* model, int32_t player, int32_t source, int32_t pad_index,
                          const char* name, const char* guid) {
  if (!model) return;
  const int32_t p = clamp(player, 0, static_cast<int32_t>(VUI_MAX_PLAYERS) - 1);
  vui_settings& s = model->settings;
  s.input_source[p] = clamp(source, 0, 2);
  if (s.input_source[p] == 2) {
    model->pad_sdl_index[p] = pad_index;
    // Stored one higher than the id, so that 0 can mean no pad: instance id 0 is saved as 1.
    s.pad_index[p] = pad_index + 1;
    vui::copy_text_cut(model->pad_name[p], sizeof model->pad_name[p], name ? name : "Gamepad");
    vui::copy_text_cut(s.pad_guid[p], sizeof s.pad_guid[p], vui_str_or_empty(guid));
  } else {
    model->pad_sdl_index[p] = 0;
    s.pad_index[p] = 0;
    model->pad_name[p][0] = '\0';
    s.pad_guid[p][0] = '\0';
  }
  // Comes last because the pad type is derived from the source just stored.
  vui_pad_type_from_source(model, p);
}

void vui_open_controller_page(vui_model* model, int32_t player) {
  if (!model) return;
  model->current_player = clamp(player, 0, static_cast<int32_t>(VUI_MAX_PLAYERS) - 1);
  vui_set_view(model, VUI_VIEW_CONTROLLER);
}

// Puts the first player back on source 1 and forgets the pad. Other players are untouched.
void vui_input_source_reset(vui_model* model, bool with_mouse) {
  if (!model || !model->host.offer_keyboard_mouse) return;
  vui_settings& s = model->settings;
  s.input_source[0] = 1;
  s.pad_index[0] = 0;
  s.pad_guid[0][0] = '\0';
  model->pad_sdl_index[0] = 0;
  model->pad_name[0][0] = '\0';
  const bool type_flags = model->host.ports_per_player_flags[0] && model->host.ports_per_player_flags[1];
  const bool profile_types = model->profile && model->profile->controller_type_count > 0;
  // The same condition under which fit_pad_types forces type 2, so the type does not change at the
  // next start.
  if (type_flags && !profile_types) s.pad_type[0] = 2;
  s.keyboard_mouse = with_mouse ? 1 : 0;
}

namespace {

// Eleven low bits, 2^11 - 1, one for each action.
constexpr uint32_t kAllBasicHotkeys = 2047;  // actions 0..10
constexpr uint32_t kSolarHotkeys = (1u << 11) | (1u << 12) | (1u << 13);
constexpr uint32_t kOpenLauncherHotkey = 1u << 16;

}  // namespace

// The host's extra hotkeys are added on top of the profile's mask, so a profile can limit the
// basic actions without hiding what the host offers.
uint32_t vui_hotkey_mask(const vui_model* model) {
  if (!model) return kAllBasicHotkeys;
  uint32_t mask = model->profile ? model->profile->hotkey_mask : kAllBasicHotkeys;
  if (model->host.offer_solar) mask |= kSolarHotkeys;
  if (model->host.offer_open_launcher_hotkey) mask |= kOpenLauncherHotkey;
  return mask;
}

// The rows hold action numbers in ascending order: a mask of 5 gives 0 and 2. A row's position is
// therefore not its action number.
std::vector<int32_t> vui_hotkey_rows(const vui_model* model) {
  std::vector<int32_t> rows;
  const uint32_t mask = vui_hotkey_mask(model);
  for (int32_t action = 0; action < kVuiHotkeyCount; ++action) {
    if (mask & (1u << action)) rows.push_back(action);
  }
  return rows;
}

void vui_set_assist_tools(vui_model* model, bool on) {
  if (model && model->host.offer_assist) model->settings.assist_tools = on ? 1 : 0;
}

void vui_set_fast_forward_multiplier(vui_model* model, int32_t multiplier) {
  if (!model) return;
  const vui_host_desc& h = model->host;
  model->settings.ff_multiplier = clamp(multiplier, h.ff_min, std::max(h.ff_min, h.ff_max));
}

// ---- capture arming: the capture filter completes what these arm ----

int32_t vui_pad_button_count(const vui_model* model, int32_t) {
  // The profiles' controller types carry no button lists of their own: every type has the profile's buttons.
  if (!model || !model->profile) return 12;
  // The profile's count is bounded by the size of the binding arrays, so it can serve as a loop
  // limit.
  return clamp(static_cast<int32_t>(model->profile->button_count), 0,
               static_cast<int32_t>(VUI_PLAYER_BUTTONS));
}

int32_t vui_capture_begin_key(vui_model* model, int32_t button) {
  return vui_capture_begin_key_slot(model, button, 0);
}

// Arms a capture for one button of the current player. An invalid button changes nothing, yet the
// button count is returned as for a valid one, so the result does not tell whether arming worked.
int32_t vui_capture_begin_key_slot(vui_model* model, int32_t button, int32_t slot) {
  if (!model) return 0;
  const int32_t count = vui_pad_button_count(model, model->current_player);
  if (button < 0 || button >= count) return count;
  vui_capture& c = model->binds.capture;
  // The struct is shared by the button, assist, hotkey and shortcut captures. The other targets
  // are cleared so that one press cannot complete two of them.
  c.assist_target = false;
  c.hotkey_armed = false;
  c.shortcut_armed = false;
  c.button_target = true;
  c.armed = true;
  c.index = button;
  // Only slot 1 selects the alternate binding; any other number means the main one.
  c.alternate = slot == 1 ? 1 : 0;
  c.from_pad = false;
  return count;
}

int32_t vui_capture_begin_button(vui_model* model, int32_t button) {
  const int32_t count = vui_capture_begin_key(model, button);
  // The key variant has just set from_pad to false, so the source is switched afterwards.
  if (model && model->binds.capture.armed) model->binds.capture.from_pad = true;
  return count;
}

// Uses the same armed and index fields as a button capture; assist_target tells the two apart.
void vui_capture_begin_assist(vui_model* model, int32_t row, bool from_pad) {
  if (!model || !model->host.offer_assist_bindings) return;
  if (row < 0 || row >= model->host.assist_row_count) return;
  vui_capture& c = model->binds.capture;
  c.assist_target = true;
  c.hotkey_armed = false;
  c.shortcut_armed = false;
  c.button_target = false;
  c.armed = true;
  c.from_pad = from_pad;
  c.index = row;
  c.alternate = 0;
}

void vui_capture_begin_shortcut(vui_model* model, int32_t row) {
  if (!model || row < 0 || row >= kVuiCameraKeys) return;
  vui_capture& c = model->binds.capture;
  // The running capture is cancelled before the new fields are set. In the other order the cancel
  // could undo the arming.
  vui_capture_cancel(model);
  c.hotkey_armed = false;
  c.shortcut_armed = true;
  c.shortcut_row = row;
}

// Hotkeys and shortcuts have flags of their own and do not set armed, so the button and assist
// queries do not report them through it.
void vui_capture_begin_hotkey(vui_model* model, int32_t hotkey) {
  if (!model || hotkey < 0 || hotkey >= kVuiHotkeyCount) return;
  vui_capture& c = model->binds.capture;
  vui_capture_cancel(model);
  c.shortcut_armed = false;
  c.hotkey_armed = true;
  c.hotkey_index = hotkey;
}

// The index alone is not enough, because button 3 and assist row 3 store the same number; the
// target flags decide.
bool vui_capture_button_armed(const vui_model* model, int32_t button, bool from_pad) {
  if (!model) return false;
  const vui_capture& c = model->binds.capture;
  return c.armed && c.button_target && !c.assist_target && c.from_pad == from_pad && c.index == button;
}

bool vui_capture_assist_armed(const vui_model* model, int32_t row, bool from_pad) {
  if (!model) return false;
  const vui_capture& c = model->binds.capture;
  return c.armed && c.assist_target && c.from_pad == from_pad && c.index == row;
}

bool vui_capture_hotkey_armed(const vui_model* model, int32_t hotkey) {
  return model && model->binds.capture.hotkey_armed && model->binds.capture.hotkey_index == hotkey;
}

// Offers 1x to 6x, plus the stored scale if it is larger. A stored 8 gives seven entries, the last
// being 8x, so the list can show the current choice.
std::vector<vui_scale_choice> vui_window_scale_choices(const vui_model* model) {
  std::vector<vui_scale_choice> choices;
  for (int32_t scale = 1; scale <= 6; ++scale) {
    vui_scale_choice choice = {scale, {}};
    std::snprintf(choice.label.text, sizeof choice.label.text, "%dx", scale);
    choices.push_back(choice);
  }
  // [Launcher] and the game window allow up to 8: a stored 7 or 8 stays what it is until the user picks.
  const int32_t stored = model ? model->settings.scale : 1;
  if (stored > 6) {
    vui_scale_choice choice = {stored, {}};
    std::snprintf(choice.label.text, sizeof choice.label.text, "%dx", stored);
    choices.push_back(choice);
  }
  return choices;
}
