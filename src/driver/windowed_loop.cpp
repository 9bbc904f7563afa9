/*
 * Takes each new guest frame to the host: picture, sound, host pump and pacing, in that order.
 * windowed_frame_body and present_in_place_frame share handle_frame, which works once per value of
 * the PPU's frame counter and reports whether the run should end. open_host_window comes first,
 * since it creates the window, the buffers and the pacer and queues their teardown. While the
 * guest is paused, paused_step keeps the pump going and shows the last picture again.
 */
#include "driver/windowed_loop.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "driver/host_pump.h"
#include "driver/run_inputs.h"
#include "driver/run_session.h"
#include "driver/tcp_mode.h"
#include "gba/ppu/extended_renderer.h"
#include "host/audio_mixer.h"
#include "host/widescreen.h"
#include "runtime/env.h"

namespace tessarine {

namespace {

// Borrowed, so the probe must outlive its registration. Null means no probe, and each of its
// callbacks may be null too.
const RunProbe* g_run_probe = nullptr;

constexpr auto kPausedSleep = std::chrono::milliseconds(10);
// The largest block host_audio_pop_size asks for.
constexpr size_t kAudioBlockSamples = 16384;

// The 240 pixels of the GBA screen plus the margins: 40 on either side give 320.
uint32_t view_width(const gba::GbaPpu& ppu) {
  return 240 + ppu.margin_left + ppu.margin_right;
}
uint32_t view_height(const gba::GbaPpu& ppu) {
  return 160 + ppu.margin_top + ppu.margin_bottom;
}

// The copy taken at VBlank is the frame as shown; without one, or when the view has just changed, draw it
// from the registers.
void render_host_frame(RunSession& s) {
  // The view is updated before the buffer is measured, because a new view can change the size of a
  // frame.
  const bool view_changed = update_resize_view(s.view);
  const size_t bytes = frame_buffer_bytes(s.ppu);
  if (s.host_frame.size() != bytes) s.host_frame.assign(bytes, 0);
  // Right after a view change the VBlank copy still has the old layout, so it is not used for that
  // frame.
  if (s.ppu.frame_ready && !view_changed) {
    std::memcpy(s.host_frame.data(), s.ppu.presented_frame.data(), bytes);
  } else {
    s.ppu.ppu_render_frame(s.host_frame.data(), s.bus.io.reg16(0x000), s.bus.io.regs, s.bus.vram, s.bus.oam,
                           s.bus.palette);
  }
}

// Every sample the APU holds, block by block at the rate it was produced; dropped while fast-forward
// runs, so the output never lags behind the picture.
void push_frame_audio(RunSession& s) {
  if (s.audio_block.size() < kAudioBlockSamples) s.audio_block.resize(kAudioBlockSamples);
  for (;;) {
    // The block size follows the rate of the previous block, as the rate of the next one is known
    // only once it is popped.
    const size_t want = std::min(host_audio_pop_size(s.audio_rate), s.audio_block.size());
    uint32_t rate = 0;
    const size_t n = s.bus.apu.apu_pop_samples(s.audio_block.data(), want, &rate);
    // A pop stops short at a rate change but still returns something, so 0 means that the ring is
    // empty.
    if (n == 0) return;
    s.audio_rate = rate;
    // The samples are already out of the ring here; skipping the pop instead would let old sound
    // pile up until fast-forward ends.
    if (s.fast_forward) continue;
    audio_mixer_process(s.audio_block.data(), n);
    host_window_push_audio(s.window, s.audio_block.data(), n, rate);
  }
}

// Returns true when the run should end. A frame already handled does no work and just repeats the
// current answer.
bool handle_frame(RunSession& s, bool in_place) {
  const uint64_t frame = s.ppu.frame_counter;
  if (frame == s.last_frame_handled) return s.quit;
  ws_sidecar_frame(static_cast<int32_t>(view_width(s.ppu)));
  // While fast-forward is held only every N-th frame is rendered, presented and paced.
  const bool render = !s.fast_forward || frame % s.fast_forward_divisor == 0;
  if (render) {
    render_host_frame(s);
    host_window_present(s.window, s.host_frame.data());
    publish_observe_frame(s.host_frame.data(), view_width(s.ppu), view_height(s.ppu));
  }
  push_frame_audio(s);
  // Before the pump: a load in it marks the loaded frame as not yet handled.
  s.last_frame_handled = frame;
  s.counters.frame = frame;
  // Set just around the pump, so that a snapshot load requested there can tell that guest routines
  // are still on the host stack and must wait.
  s.in_present_in_place = in_place;
  host_pump(s);
  s.in_present_in_place = false;
  if (in_place) apply_input_replay(s);
  if (render) {
    // Counts shown frames, not guest frames: a limit of 100 takes about 400 guest frames at a
    // fast-forward divisor of 4. A negative limit means none.
    ++s.frames_presented;
    if (const RunProbe* probe = g_run_probe; probe && probe->presented) probe->presented(s);
    if (s.config.frames >= 0 && s.frames_presented >= s.config.frames) s.quit = true;
    if (s.pacer.created) frame_pacer_wait(s.pacer);
  }
  return s.quit;
}

}  // namespace

void set_run_probe(const RunProbe* probe) {
  g_run_probe = probe;
}

const RunProbe* run_probe() {
  return g_run_probe;
}

// Each teardown step is added right after its resource exists, so a failure to create the window
// leaves nothing of it to undo.
bool open_host_window(RunSession& s) {
  const RunConfig& config = s.config;
  const RunOptions& options = s.options;
  const char* title = options.title && *options.title ? options.title : "tessarine";
  if (!host_window_init(s.window, config.scale, static_cast<int>(view_width(s.ppu)),
                        static_cast<int>(view_height(s.ppu)), title,
                        config.screen.empty() ? nullptr : config.screen.c_str(), config.linear_filter,
                        config.sharp_filter, s.view.resize_active, options.resizable_window != 0)) {
    return false;
  }
  s.teardown.add([&s] { host_window_destroy(s.window); });
  const std::string folder = s.exe_folder.empty() ? "." : s.exe_folder;
  host_window_load_bindings(s.window,
                            resolve_binding_paths(folder, options.keybinds_ini_name, options.config_ini_name),
                            options.assist_tools_default != 0,
                            options.fast_forward_default);
  host_window_set_touch_policy(s.window, options.touch_provider != nullptr, options.touch_claims,
                               options.default_pad_count, config.touch_emulation);
  host_window_load_touch_config(s.window, folder.c_str());
  if (options.overlay_callback) host_window_set_overlay_callback(s.window, options.overlay_callback);
  host_window_set_view_margins(s.window, static_cast<int>(s.ppu.margin_left),
                               static_cast<int>(s.ppu.margin_right), static_cast<int>(s.ppu.margin_top),
                               static_cast<int>(s.ppu.margin_bottom));
  start_observe_mode(s);

  if (config.fullscreen) host_window_set_fullscreen(s.window, config.fullscreen);
  host_window_set_volume(s.window, config.volume);
  host_window_set_show_fps(s.window, options.show_fps_default != 0);
  update_resize_view(s.view);
  // Zeros stand in until the first frame is rendered, so paused_step has something to present even
  // before that.
  if (s.host_frame.empty()) s.host_frame.assign(frame_buffer_bytes(s.ppu), 0);
  s.audio_block.assign(kAudioBlockSamples, 0);
  // The clamp also keeps the modulo in handle_frame away from 0: a multiplier of 1 becomes 2, and
  // 20 becomes 10.
  s.fast_forward_divisor =
      static_cast<uint32_t>(std::clamp(host_window_fast_forward_multiplier(s.window), 2, 10));

  frame_pacer_restart(s.pacer);
  s.teardown.add([&s] { frame_pacer_destroy(s.pacer); });
  // Widescreen development tools: off unless their TESSARINE_WS_ variables name guest addresses.
  ws_probe_arm();
  if (env_flag_on("TESSARINE_WS_WIP")) ws_sidecar_arm();
  // The reports are written at teardown, each only if its variable names a path.
  s.teardown.add([] {
    const int32_t extra = static_cast<int32_t>(gba::g_ppu_view.extra_columns);
    if (const char* path = env_value("TESSARINE_WS_PROBE_DUMP")) ws_probe_report(path, extra);
    if (const char* path = env_value("TESSARINE_WS_SC_DUMP")) ws_sidecar_report(path, extra);
  });
  // Called last, so the probe sees a window that is fully set up.
  if (const RunProbe* probe = g_run_probe; probe && probe->window_opened) probe->window_opened(s);
  return true;
}

void close_host_window(RunSession& s) {
  host_window_destroy(s.window);
}

void windowed_frame_body(RunSession& s) {
  handle_frame(s, false);
}

bool present_in_place_frame(RunSession& s) {
  // handle_frame has to run first, because the pump inside it is what may defer a load.
  return handle_frame(s, true) || s.deferred_loads.pending();
}

void keep_window_answering(RunSession& s) {
  host_window_pump_system_events(s.window);
}

void paused_step(RunSession& s) {
  // The deadline is taken before the work, so 3 ms spent in the pump and the present leave 7 ms of
  // sleep, and a pass longer than 10 ms does not sleep at all.
  const auto until = std::chrono::steady_clock::now() + kPausedSleep;
  host_pump(s);
  if (!s.host_frame.empty()) host_window_present(s.window, s.host_frame.data());
  std::this_thread::sleep_until(until);
}

}  // namespace tessarine
