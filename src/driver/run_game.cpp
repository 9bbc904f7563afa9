/*
 * Prepares one run of a translated GBA game and hands it to run_frames. set_up_run carries a
 * RunSession through settings, image checks, loading, the choice of backend and view, cartridge
 * wiring, the save file, machine start and game hooks; the first step to fail ends the run with
 * exit code 1. Later steps depend on what earlier ones left in the session, such as the parsed
 * cartridge header or the final quiet flag. Steps that point process-wide state at the session
 * also register its undoing in s.teardown. While frames run, the installed hooks call
 * publish_view_geometry and touch_keys_at_vblank.
 */
#include "driver/run_game.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>

#include "driver/game_profile.h"
#include "driver/game_toml.h"
#include "driver/host_pump.h"
#include "driver/image_verify.h"
#include "driver/run_session.h"
#include "gba/bios_hle.h"
#include "gba/mp2k_shadow.h"
#include "gba/ppu/extended_renderer.h"
#include "heal/bridge.h"
#include "heal/heal.h"
#include "heal/miss_log.h"
#include "host/touch_context.h"
#include "host/widescreen.h"
#include "platform/exe_path.h"
#include "runtime/clock.h"
#include "runtime/cpu_state.h"
#include "runtime/cycle_tables.h"
#include "runtime/digest.h"
#include "runtime/dispatch.h"
#include "runtime/env.h"
#include "runtime/fatal.h"
#include "runtime/trace.h"
#include "runtime/yield.h"

namespace fs = std::filesystem;

namespace tessarine {

namespace {

constexpr uint64_t kMinRomBytes = 192;
constexpr uint64_t kMaxRomBytes = 64ull << 20;
// Start of the cartridge in the GBA address map, where execution begins when the BIOS intro is
// skipped.
constexpr uint32_t kCartEntry = 0x08000000;

// Kept at file scope because solar_level receives just the sensor and has no way to reach the
// session. set_up_run clears it so that one run's provider does not carry over into the next.
gba::SolarLevelProvider g_solar_provider = nullptr;

// The solar hotkeys' override, else the game's provider, asked with the same sensor.
uint8_t solar_level(gba::GbaSolarSensor& sensor) {
  // Indices 0 to 8 pick a fixed level; -1, the value set at start-up, leaves the choice to the
  // provider. With neither, the level is 0.
  if (g_solar_override >= 0 && g_solar_override < 9) return kSolarLevels[g_solar_override];
  return g_solar_provider ? g_solar_provider(sensor) : 0;
}

void print_error(const std::string& text) {
  std::fprintf(stderr, "[tessarine:runtime] %s\n", text.c_str());
}

const char* yes_no(bool v) {
  return v ? "yes" : "no";
}

std::vector<platform::FileFilter> filters(const char* description, const char* pattern) {
  return {{description, pattern}, {"All Files (*.*)", "*.*"}};
}

// The BIOS reset state: Supervisor mode, interrupts masked, ARM, at the reset vector.
void reset_cpu() {
  // Clearing everything also puts the program counter at 0, the reset vector. In 0xD3, 0x13
  // selects Supervisor mode, 0xC0 masks IRQ and FIQ, and the clear 0x20 bit means ARM state. R[13]
  // gets the same value as r13_bank[3], so the live stack pointer and that bank start in
  // agreement.
  std::memset(&g_cpu, 0, sizeof g_cpu);
  g_cpu.cpsr = 0xD3;
  g_cpu.R[13] = 0x03007FE0;
  g_cpu.r13_bank[0] = 0x03007F00;
  g_cpu.r13_bank[2] = 0x03007FA0;
  g_cpu.r13_bank[3] = 0x03007FE0;
}

// Applies the settings from weakest to strongest: the values built into the game's options, then
// the configuration file, then the command line.
bool load_config(RunSession& s, int argc, const char* const* argv) {
  RunConfig& config = s.config;
  const RunOptions& options = s.options;
  if (options.title && *options.title) config.short_name = options.title;
  if (options.rom_sha1 && *options.rom_sha1) config.rom_sha1 = to_lower_ascii(options.rom_sha1);
  if (options.rom_crc32) config.rom_crc32 = options.rom_crc32;
  if (options.bios_sha1 && *options.bios_sha1) config.bios_sha1 = to_lower_ascii(options.bios_sha1);

  // The path must be known before the file is read, yet the other arguments must be applied after
  // it to override it, hence the two passes over argv.
  find_config_arg(argc, argv, config.config_path);
  std::string error;
  if (!config.load_game_config(&error)) {
    // A configuration file that is not there is optional; one that is there must read cleanly.
    std::error_code ec;
    // symlink_status does not follow links, so a link to a missing target counts as a file that is
    // there and its error is reported. The same goes for a path whose status cannot be read.
    const fs::file_status st = fs::symlink_status(config.config_path, ec);
    if (st.type() != fs::file_type::not_found) {
      print_error(error);
      return false;
    }
  }
  if (!parse_run_args(argc, argv, config, &error)) {
    print_error(error);
    return false;
  }
  return true;
}

// Replaces both paths in config with the ones that passed the check; load_images and the default
// save path build on them.
bool resolve_images(RunSession& s) {
  RunConfig& config = s.config;
  ImageSpec bios_spec;
  bios_spec.display_name = "GBA BIOS";
  bios_spec.dialog_filter = filters("GBA BIOS (*.bin;*.BIN)", "*.bin;*.BIN");
  bios_spec.dialog_title = "Select your GBA BIOS dump (gba_bios.bin)";
  bios_spec.remembered_path_file = "bios.cfg";
  bios_spec.expected_size = gba::kBiosImageSize;
  bios_spec.expected_sha1 = config.bios_sha1.empty() ? std::string(kRetailBiosSha1) : config.bios_sha1;
  bios_spec.expected_crc32 = config.bios_crc32;
  ImageCheckResult bios = pick_and_verify_image(config.bios_path, bios_spec, s.exe_folder, config.window);
  if (!bios.ok) {
    print_error("BIOS resolution failed: " + bios.error);
    return false;
  }
  config.bios_path = bios.path;

  // The BIOS falls back to the retail hash, but there is no default for a game, so without a hash
  // from the options, the file or --rom-sha1 the run stops before any ROM is looked for.
  if (config.rom_sha1.empty()) {
    print_error("missing expected ROM SHA-1; refusing to launch (per-game TOML must set [rom].sha1)");
    return false;
  }
  ImageSpec rom_spec;
  rom_spec.display_name = config.short_name.empty() ? "game ROM" : config.short_name;
  rom_spec.dialog_filter = filters("GBA ROM (*.gba;*.GBA)", "*.gba;*.GBA");
  rom_spec.dialog_title = "Select the game ROM (.gba)";
  rom_spec.remembered_path_file = "rom.cfg";
  rom_spec.expected_sha1 = config.rom_sha1;
  rom_spec.expected_crc32 = config.rom_crc32;
  ImageCheckResult rom = pick_and_verify_image(config.rom_path, rom_spec, s.exe_folder, config.window);
  if (!rom.ok) {
    print_error("ROM resolution failed: " + rom.error);
    return false;
  }
  config.rom_path = rom.path;
  return true;
}

// Without a frame, step or TCP limit: a windowed run when no display option was given, else one frame.
void choose_default_mode(RunConfig& config) {
  // Any explicit limit leaves the settings as they are. Otherwise no arguments give a quiet
  // windowed run, --no-window gives one frame, and --window runs without a frame limit.
  if (config.steps_given || config.frames_given || config.tcp_given) return;
  if (!config.display_chosen) {
    config.quiet = true;
    config.window = true;
  } else if (!config.window) {
    config.frames = 1;
    config.frames_given = true;
  }
}

bool load_images(RunSession& s) {
  RunConfig& config = s.config;
  std::string error;
  if (!gba::load_bios(s.bios, config.bios_path, config.bios_sha1, &error)) {
    print_error(error);
    return false;
  }
  // The size first: a huge file is refused before anything is allocated for it.
  std::error_code ec;
  const uintmax_t size = fs::file_size(config.rom_path, ec);
  // When the size cannot be read this test is skipped and the read below reports the problem.
  if (!ec && (size < kMinRomBytes || size > kMaxRomBytes)) {
    std::fprintf(stderr, "[tessarine:runtime] invalid ROM size: %zu bytes\n", static_cast<size_t>(size));
    return false;
  }
  if (!read_binary_file(config.rom_path, s.rom, &error, kMaxRomBytes)) {
    print_error(error);
    return false;
  }
  // Repeats the lower bound on the bytes in memory, which also covers a file whose size could not
  // be read beforehand.
  if (s.rom.size() < kMinRomBytes) {
    std::fprintf(stderr, "[tessarine:runtime] invalid ROM size: %zu bytes\n", s.rom.size());
    return false;
  }
  // Hashes the loaded bytes themselves, although the path was checked earlier, so that what runs
  // is what was verified even if the file changed in between. The expected hash is lowered for the
  // comparison because the configuration file may hold it in capitals.
  const std::string digest = sha1_hex(sha1(s.rom.data(), s.rom.size()));
  if (digest != to_lower_ascii(config.rom_sha1)) {
    std::fprintf(stderr, "[tessarine:runtime] ROM SHA-1 mismatch: got %s expected %s\n", digest.c_str(),
                 config.rom_sha1.c_str());
    return false;
  }
  s.header = gba::parse_cart_header(s.rom.data(), s.rom.size());
  if (!s.header.valid) {
    print_error("invalid ROM header: " + s.header.error);
    return false;
  }
  if (!config.quiet) {
    std::printf("bios_loaded sha1=%s size=%zu\n", s.bios.sha1.c_str(),
                static_cast<size_t>(gba::kBiosImageSize));
    std::printf("rom_loaded sha1=%s size=%zu title=\"%s\" code=%s entry=0x%08x save=%s signature=%s\n",
                digest.c_str(), s.rom.size(), s.header.title.c_str(), s.header.game_code.c_str(),
                s.header.entry_target, gba::save_type_name(s.header.save_type), s.header.signature.c_str());
  }
  return true;
}

// The environment is read after the command line and overrides it: TESSARINE_BIOS_HLE=0 turns off
// what --bios-hle turned on.
bool choose_backends(RunSession& s) {
  RunConfig& config = s.config;
  apply_env_switch("TESSARINE_BIOS_HLE", config.bios_hle);
  apply_env_switch("TESSARINE_BIOS_HLE_KEEP_INTRO", config.bios_hle_keep_intro);
  // This setting has three states, so apply_env_switch does not fit: an unset variable must leave
  // -1 in place, which start_machine resolves from the emulation mode.
  if (const char* v = env_value("TESSARINE_BIOS_SKIP_INTRO"))
    config.bios_skip_intro = (v[0] && v[0] != '0') ? 1 : 0;
  set_bios_mode(config.bios_hle ? kBiosModeHle : kBiosModeTranslated);
  if (!config.quiet) std::printf("bios_backend=%s\n", bios_mode_name(bios_hle_mode()));

  g_force_interp = 0;
  bool forced = false;
  apply_env_switch("TESSARINE_FORCE_INTERP", forced);
  // Without translated routines a top-level bridge would run the whole program and hit its budget.
  const bool no_routines = kRomDispatchTableCount == 0;
  g_force_interp = (forced || no_routines) ? 1 : 0;
  // Interpreted instructions (FORCE-INTERP steps and the bridge) tick the same waits as translated
  // routines, so a run's timing, and a savestate's future, do not depend on which backend ran the code.
  g_force_interp_routine_timing = &kRegionCycleTables[0][0];
  std::fprintf(stderr, "cpu_backend=%s\n",
               forced        ? "interpreter (TESSARINE_FORCE_INTERP)"
               : no_routines ? "interpreter (no translated routines linked: the dispatch tables are empty)"
                             : "static-recompiled");
  // Strict mode refuses the interpreter whichever way it was chosen, so a program with empty
  // dispatch tables is turned away as well as a forced one.
  if (g_force_interp && env_flag_on("TESSARINE_STRICT_STATIC")) {
    std::fprintf(stderr, "force_interp=REJECTED strict static mode requires the generated native backend\n");
    return false;
  }
  if (!config.quiet) {
    std::printf("force_interp=%s\n", g_force_interp ? "ENABLED" : "DISABLED");
    if (g_force_interp)
      std::printf("force-interp: main-thread instructions interpreted (recomp backend disabled)\n");
  }
  return true;
}

// Settles the width in this order: a valid TESSARINE_VIEW_WIDTH, then a valid
// TESSARINE_WIDESCREEN, then the configured width. The result is limited to what the game allows,
// and config.view_width ends up holding the width in effect rather than the one requested.
void choose_view(RunSession& s) {
  RunConfig& config = s.config;
  const RunOptions& options = s.options;
  bool ws_wip = false;
  apply_env_switch("TESSARINE_WS_WIP", ws_wip);
  apply_env_switch("TESSARINE_RESIZE_VIEW", config.resize_view);
  apply_env_switch("TESSARINE_TOUCH_EMULATION", config.touch_emulation);
  apply_env_switch("TESSARINE_VIEW_DENSITY", config.view_density);
  if (const char* v = env_value("TESSARINE_TCP_OBSERVE")) {
    // Text without leading digits parses as 0 and falls outside the port range, so a malformed
    // variable leaves the configured port untouched.
    const int32_t port = parse_decimal_saturating(v);
    if (port >= 1 && port <= 65535) config.tcp_observe_port = port;
  }
  if (const char* v = env_value("TESSARINE_VIEW_ZOOM")) {
    // Unreadable text gives 0 and NaN fails both comparisons, so either leaves the configured zoom
    // as it was.
    const float zoom = std::strtof(v, nullptr);
    if (zoom >= 0.25f && zoom <= 4.0f) config.view_zoom = zoom;
  }

  // Needs the player's request, the game's consent with a maximum above 240, and a window. The
  // messages below say whether it was the window or the game's consent that was lacking.
  const bool resize =
      config.resize_view && options.resize_view_opt_in && options.max_resize_width > 240 && config.window;
  if (config.resize_view && !config.quiet) {
    std::printf("[tessarine:runtime] resize-driven request: capability=%s window=%s max=%u enabled=%s\n",
                yes_no(options.resize_view_opt_in), yes_no(config.window), options.max_resize_width,
                yes_no(resize));
    if (!resize) {
      const bool capable = options.resize_view_opt_in && options.max_resize_width > 240;
      std::printf(
          capable ? "[tessarine:runtime] resize-driven view requires a host window; rendering the configured "
                    "fixed view\n"
                  : "[tessarine:runtime] resize-driven view requested, but this game has not opted in; "
                    "rendering faithful/fixed view\n");
    }
  }

  // A resizable full-screen view starts from the plain 240 columns instead of the configured
  // width; the environment variables below can still replace that.
  int32_t requested = (resize && config.fullscreen) ? 240 : config.view_width;
  int32_t n = 0;
  const char* view_width = env_value("TESSARINE_VIEW_WIDTH");
  // An unusable value does not end the search: it is reported and TESSARINE_WIDESCREEN gets its
  // turn.
  if (view_width && parse_int_strict(view_width, &n) && n >= 240) {
    requested = n;
  } else {
    if (view_width && !config.quiet) {
      std::printf("[tessarine:runtime] ignoring invalid TESSARINE_VIEW_WIDTH='%s' (expected >= 240)\n",
                  view_width);
    }
    const char* widescreen = env_value("TESSARINE_WIDESCREEN");
    int32_t width = 0;
    if (widescreen && parse_int_strict(widescreen, &n) && n >= 0 &&
        widescreen_view_width(static_cast<uint32_t>(n), &width)) {
      requested = width;
    }
  }
  const ViewSize extended = clamp_extended_view(requested, options.max_view_width, ws_wip, kViewMaxWidth);
  if (!config.quiet) {
    if (extended.width == 240 && requested != 240 && !ws_wip && options.max_view_width <= 240) {
      std::printf(
          "[tessarine:runtime] extended view requested at %dx160, but this game has not opted in; rendering "
          "faithful 240x160\n",
          requested);
    } else if (extended.width < requested) {
      std::printf(
          "[tessarine:runtime] requested view %dx160 exceeds this game's validated maximum; clamping to "
          "%ux160\n",
          requested, static_cast<uint32_t>(extended.width));
    }
  }
  // The view borrows the window, the PPU, the frame buffer and config.view_width by address, so
  // the session must not be moved or copied from here on.
  ViewContext& view = s.view;
  view.window = &s.window;
  view.ppu = &s.ppu;
  view.resize_active = resize;
  view.rule.max_width = options.max_resize_width;
  view.rule.max_height = options.max_resize_height;
  view.rule.density = config.view_density || options.view_density_default;
  view.rule.view_density = options.view_density;
  view.rule.view_zoom = config.view_zoom;
  view.quiet = config.quiet;
  view.view_width = &config.view_width;
  view.frame_copy = &s.host_frame;
  view.view_hook = options.view_hook;
  view.on_first_margins = options.on_view_margins;

  s.ppu.ppu_set_margins(static_cast<uint32_t>(extended.left), static_cast<uint32_t>(extended.right), 0, 0);
  // Derived from the margins the PPU holds after the call, not from the request: margins of 40 and
  // 40 give 320.
  config.view_width = static_cast<int32_t>(240 + s.ppu.margin_left + s.ppu.margin_right);
  gba::ppu_publish_view(s.ppu.margin_left, s.ppu.margin_right, s.ppu.margin_top, s.ppu.margin_bottom);
  if (s.ppu.margin_left || s.ppu.margin_right) {
    if (options.on_view_margins) options.on_view_margins(s.ppu.margin_left, s.ppu.margin_right);
    // Set even when the game has no callback; with both margins at zero the flag is left alone.
    view.first_margins_told = true;
    if (!config.quiet) {
      std::printf(
          "[tessarine:runtime] extended view ON: requested=%dx160 effective=%ux%u margins=%u/%u; %s\n",
          requested, 240 + s.ppu.margin_left + s.ppu.margin_right,
          160 + s.ppu.margin_top + s.ppu.margin_bottom, s.ppu.margin_left, s.ppu.margin_right,
          "set --view-width 240 for the faithful view");
    }
  }
}

// The bus and its devices receive a raw pointer to the bytes of s.rom, so that vector must not be
// resized or replaced while the run lasts.
void wire_cartridge(RunSession& s) {
  gba::GbaBus& bus = s.bus;
  const uint8_t* rom = s.rom.data();
  const uint64_t size = s.rom.size();
  bus.rom = rom;
  bus.rom_size = size;
  gba::rom_mapper_configure(bus.mapper, rom, size);
  gba::rtc_enable(bus.rtc, rom, size);
  gba::gpio_add_device(bus.gpio, &bus.rtc);
  gba::gyro_enable(bus.gyro, rom, size);
  gba::gpio_add_device(bus.gpio, &bus.gyro);
  bool solar_wanted = s.options.has_solar_sensor != 0;
  apply_env_switch("TESSARINE_SOLAR", solar_wanted);
  gba::solar_enable(bus.solar, solar_wanted);
  // All three devices join the GPIO port whether or not the game has them; the enable calls before
  // each decide if they are active.
  gba::gpio_add_device(bus.gpio, &bus.solar);
  bus.apu.mp2k_shadow_arm(gba::mp2k_find_driver(rom, size), rom, size, bus.ewram, gba::kEwramSize, bus.iwram,
                          gba::kIwramSize, s.config.audio_shadow);
  if (!s.config.quiet && bus.mapper.enabled) {
    std::printf("matrix_mapper=active physical_size=%zu aperture=%zu page_size=%zu\n",
                static_cast<size_t>(size), static_cast<size_t>(gba::kMapperAperture),
                static_cast<size_t>(gba::kMapperPageSize));
  }
  g_solar_override = -1;
  // The sensor is pointed at solar_level rather than at the game's provider, so the hotkey
  // override is consulted on every reading.
  if (bus.solar.enabled()) {
    g_solar_provider = s.options.solar_provider;
    bus.solar.level_provider = solar_level;
  }
}

// What a run that ends abnormally must still write: a dirty battery save and the input recording.
void keep_progress(void* session) {
  // Takes a void pointer to fit the runtime's fatal hook, which set_up_save registers with the
  // session as its context. Save errors are not collected, since the run is already ending.
  RunSession& s = *static_cast<RunSession*>(session);
  gba::flush_save(s.bus, s.save_options, nullptr);
  input_trace_close(s.record);
}

bool set_up_save(RunSession& s) {
  RunConfig& config = s.config;
  gba::SaveConfig save;
  std::string error;
  if (!gba::resolve_save_config(s.header.save_type, config.save_type, config.save_size,
                                env_value("TESSARINE_SAVE_TYPE"), &save, &error)) {
    print_error(error);
    return false;
  }
  // A save type that did not come from the ROM's own signature is announced even in a quiet run.
  if (save.source != gba::kSaveSourceRomSignature) {
    std::printf("save_config source=%s type=%s size=%zu (detected=%s signature=\"%s\" @ 0x%06X)\n",
                gba::save_config_source_name(save.source), gba::save_type_name(save.save_type),
                static_cast<size_t>(save.size), gba::save_type_name(s.header.save_type),
                s.header.signature.c_str(), s.header.signature_offset);
  }
  gba::configure_save_chip(s.bus.save, save);
  // The default sits beside the verified ROM: games/a.gba gives games/a.sav. A cartridge without
  // save memory gets no default path.
  if (save.save_type != gba::kSaveNone && config.save_path.empty()) {
    config.save_path = fs::path(config.rom_path).replace_extension(".sav").string();
  }
  s.save_options.save_path = config.save_path;
  s.save_options.quiet = config.quiet;
  // The chip must be configured before the file is loaded into it. The hooks below come after the
  // load, so a save that fails to load ends the run before keep_progress is registered and is not
  // written over on that path.
  if (!gba::load_save_file(s.bus.save, s.save_options, &error)) {
    print_error(error);
    return false;
  }
  // A fatal stop of the runtime, or an exception out of the run, still writes the player's progress.
  runtime_set_fatal_hook(keep_progress, &s);
  s.teardown.add([&s] {
    runtime_set_fatal_hook(nullptr, nullptr);
    // True only while an exception is unwinding the session, so an ordinary end of the run does
    // not write from here. The fatal hook is removed first because it holds a pointer to this
    // session.
    if (std::uncaught_exceptions() > 0) keep_progress(&s);
  });
  return true;
}

// The runtime reaches the bus and the PPU through process-wide pointers, so they are attached
// before anything that uses them and detached in the teardown, before the session they point into
// is gone.
void start_machine(RunSession& s) {
  attach_runtime(&s.bus);
  attach_ppu(&s.ppu);
  s.teardown.add([] {
    runtime_call_stack_reset();
    attach_runtime(nullptr);
    attach_ppu(nullptr);
  });
  runtime_call_stack_init(&s.bus);
  runtime_call_stack_reset();
  runtime_call_stack_set_floor(0);
  runtime_trace_init();
  runtime_clock_after_load();  // a fresh clock over this run's hardware
  g_runtime_irq_depth = 0;
  reset_cpu();
  reset_miss_log();

  const RunConfig& config = s.config;
  // An explicit 0 or 1 decides. At -1, high-level emulation skips the intro unless
  // bios_hle_keep_intro is set, and a translated BIOS plays it.
  const bool skip = config.bios_skip_intro >= 0 ? config.bios_skip_intro != 0
                                                : (config.bios_hle && !config.bios_hle_keep_intro);
  // A snapshot to load sets the CPU itself, later; the machine boots through the reset vector until then.
  const bool loads_state = !config.load_state_path.empty();
  // Comes after reset_cpu, which would otherwise overwrite the cartridge entry state.
  if (skip && !loads_state) reset_cpu_for_entry(kCartEntry);
  if (!config.quiet && !loads_state) {
    std::printf("bios_boot=%s (%s)\n", skip ? "intro skipped" : "real intro",
                config.bios_hle ? "HLE" : "LLE");
  }
  // Run-time translation starts after the reset; its exit reports come last at shutdown.
  self_heal_start_run(s.header.title, s.header.game_code, config.rom_sha1, &s.bios);
  s.teardown.add([] { self_heal_shutdown(); });
  s.counters = RunCounters();
}

// Output callback for game_command: context is the std::string to extend. The explicit length
// means the text need not end in a zero, and null text adds nothing.
void append_to_string(void* context, const char* text, size_t length) {
  if (text) static_cast<std::string*>(context)->append(text, length);
}

// The game's per-frame view hook and its touch policy.
void install_game_hooks(RunSession& s) {
  // The lambdas hold the session by reference, so they must not outlive it; the teardown
  // registered in set_up_run clears the runtime's hooks.
  const RunOptions& options = s.options;
  if (options.on_frame) {
    set_frame_hook([&s] { publish_view_geometry(s); });
    s.view.publish_geometry = [&s] { publish_view_geometry(s); };
    // Called once right away so that the game knows the geometry before the first frame hook
    // fires.
    publish_view_geometry(s);
  }
  if (!options.touch_provider) return;
  // Serves the message alone; the suspension itself comes from s.replay_active, tested in
  // touch_keys_at_vblank.
  const bool replay = env_nonempty("TESSARINE_INPUT_REPLAY");
  touch_set_claims(touch_context(), options.touch_claims);
  s.view.refresh_touch_layout = [&s] { update_touch_layout(s); };
  update_touch_layout(s);
  set_vblank_hook([&s] { touch_keys_at_vblank(s); });
  if (!s.config.quiet) {
    std::printf("touch_policy=ENABLED claims=0x%x%s\n", options.touch_claims,
                replay ? " (suspended: input replay)" : "");
  }
}

}  // namespace

void publish_view_geometry(RunSession& s) {
  const RunOptions& options = s.options;
  if (!options.on_frame) return;
  const gba::GbaPpu& ppu = s.ppu;
  GameViewGeometry view;
  view.frame = ppu.frame_counter;
  view.view_width = static_cast<int32_t>(240 + ppu.margin_left + ppu.margin_right);
  view.margin_left = static_cast<int32_t>(ppu.margin_left);
  view.margin_right = static_cast<int32_t>(ppu.margin_right);
  view.view_height = static_cast<int32_t>(160 + ppu.margin_top + ppu.margin_bottom);
  view.margin_top = static_cast<int32_t>(ppu.margin_top);
  view.margin_bottom = static_cast<int32_t>(ppu.margin_bottom);
  // Points at the live registers instead of a copy, so the game sees their contents as they are
  // during the callback.
  view.io = s.bus.io.regs;
  view.io_size = sizeof s.bus.io.regs;
  view.load_epoch = s.load_epoch;
  options.on_frame(view, s.ppu, options.on_frame_context, options);
}

void update_touch_layout(RunSession& s) {
  if (s.window.ok) return;  // the window publishes its own layout at every present
  ViewGeometry v;
  v.logical_w = static_cast<int32_t>(240 + s.ppu.margin_left + s.ppu.margin_right);
  v.logical_h = static_cast<int32_t>(160 + s.ppu.margin_top + s.ppu.margin_bottom);
  v.margin_left = static_cast<int32_t>(s.ppu.margin_left);
  v.margin_right = static_cast<int32_t>(s.ppu.margin_right);
  v.margin_top = static_cast<int32_t>(s.ppu.margin_top);
  v.margin_bottom = static_cast<int32_t>(s.ppu.margin_bottom);
  // Without a window there is no real drawable, so a fixed scale of 4 stands in: 240x160 becomes
  // 960x640, and a 320-column view becomes 1280 wide. integer_scale below must match this factor.
  v.drawable_w = v.layout_w = 4 * v.logical_w;
  v.drawable_h = v.layout_h = 4 * v.logical_h;
  v.integer_scale = 4;
  v.px_per_mm = 16.0f;
  touch_set_view(touch_context(), v);
}

// Key bits are active low: 1 means released. ANDing the host keys with the overlay therefore
// presses a key if either source does, and an overlay of all ones changes nothing.
void touch_keys_at_vblank(RunSession& s) {
  TouchContext& touch = touch_context();
  const uint64_t frame = s.ppu.frame_counter;
  // Runs before the provider test, so a touch script keeps its place by frame number even while a
  // replay holds the game's touch policy back.
  const TouchFrame current = touch_advance_script(touch, frame, static_cast<uint32_t>(touch_clock_ms()));
  const uint16_t host = s.bus.io.key_state & kKeysReleased;
  uint16_t overlay = kKeysReleased;
  if (s.options.touch_provider && !s.replay_active) {
    GameTouchInput input;
    input.frame = frame;
    input.host_keys = host;
    input.view = touch_get_view(touch);
    input.pad_visible = host_window_touch_pad_visible(s.window);
    // The pointers refer to the vectors in current and are good for this call alone.
    input.pointers = current.pointers.data();
    input.pointer_count = current.pointers.size();
    input.events = current.events.data();
    input.event_count = current.events.size();
    input.gestures = current.gestures.data();
    input.gesture_count = current.gestures.size();
    overlay = s.options.touch_provider(&input, 1) & kKeysReleased;
  }
  s.bus.io.io_set_key_overlay(overlay);
  touch_push_key_synth(touch, KeySynthSample{frame, host, overlay, static_cast<uint32_t>(host & overlay)});
}

// Text gathers in a local string first, so reply stays untouched when the game has no command
// handler or declines the line after writing part of an answer.
bool game_command_reply(const RunOptions& options, const std::string& line, std::string& reply) {
  if (!options.game_command) return false;
  std::string text;
  if (!options.game_command(line.c_str(), append_to_string, &text)) return false;
  reply = std::move(text);
  return true;
}

// An unset variable keeps the current value, which is how callers pass their default. Otherwise
// the first character decides: 1 or yes turns the switch on, 0 or 0x1 turns it off.
void apply_env_switch(const char* name, bool& value) {
  const char* v = env_value(name);
  if (!v) return;
  value = v[0] != '\0' && v[0] != '0';
}

bool set_up_run(RunSession& s, int argc, const char* const* argv) {
  // Hooks are process-wide, so they are cleared here in case an earlier run left some, and again
  // in the teardown because this run's hooks refer to its session.
  runtime_clear_hooks();
  // The margin hooks, the view globals and the widescreen tools start afresh with every run.
  gba::ppu_reset_view_hooks();
  ws_tools_reset();
  g_solar_provider = nullptr;
  g_solar_override = -1;
  gba::g_rom_read16_hook = nullptr;
  gba::g_rom_read32_hook = nullptr;
  g_runtime_bus_read_hook = nullptr;
  g_runtime_fn_entry_hook = nullptr;
  s.teardown.add([] {
    runtime_clear_hooks();
    g_runtime_fn_entry_hook = nullptr;
    g_runtime_bus_read_hook = nullptr;
    gba::g_rom_read16_hook = nullptr;
    gba::g_rom_read32_hook = nullptr;
  });

  s.exe_folder = platform::executable_folder();
  // Fallback for a platform call that finds nothing; argc can be 0, in which case argv[0] must not
  // be read as a string.
  if (s.exe_folder.empty()) s.exe_folder = path_folder(argc > 0 ? argv[0] : "");

  if (!load_config(s, argc, argv)) return false;

  float calibration = s.options.gyro_calibration;
  // NaN, infinity, zero and negative factors all become 1, which leaves the player's sensitivity
  // unscaled.
  if (!std::isfinite(calibration) || calibration <= 0.0f) calibration = 1.0f;
  if (s.options.gyro_offered && calibration != 1.0f) {
    std::fprintf(stderr, "gyro_sensitivity: user=%.2fx calibration=%.2f effective=%.2fx\n",
                 s.config.gyro_sensitivity, calibration, s.config.gyro_sensitivity * calibration);
  }

  // The affine backgrounds' smoothing is the player's choice, except in a netplay run, whose peers must
  // draw alike.
  const bool netplay = s.options.netplay_session && s.options.netplay_session->active;
  gba::g_ppu_affine_filter = s.config.affine_filter && !netplay;

  if (!resolve_images(s)) return false;
  // Must come before load_images, whose printed lines depend on the quiet flag that the default
  // windowed mode sets.
  choose_default_mode(s.config);
  if (!load_images(s)) return false;

  // Joins the session's parts by address before the cartridge is wired and the machine starts, as
  // both work through the bus.
  s.bus.bios = &s.bios;
  s.bus.audio_shadow = s.config.audio_shadow ? 1 : 0;
  s.bus.io.ppu = &s.ppu;
  s.ppu.memory_writes = &s.bus.video_writes;
  s.bus.io.dma_bus = &s.bus;

  if (!choose_backends(s)) return false;
  choose_view(s);
  wire_cartridge(s);
  if (!set_up_save(s)) return false;
  start_machine(s);
  // Replay is known here already: its keys, not the game's touch policy, reach the guest.
  s.replay_active = env_nonempty("TESSARINE_INPUT_REPLAY");
  install_game_hooks(s);
  return true;
}

// Each failing step has already printed its reason, so the exit code is all that is left to
// return.
int run_game(int argc, const char* const* argv, const RunOptions& options) {
  RunSession session(options);
  if (!set_up_run(session, argc, argv)) return 1;
  return run_frames(session);
}

}  // namespace tessarine
