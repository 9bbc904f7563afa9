// The frame loop of a headless run and the shutdown of every run.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "debug/frame_writer.h"
#include "driver/core_step.h"
#include "driver/host_pump.h"
#include "driver/run_inputs.h"
#include "driver/run_session.h"
#include "driver/snapshot/core_snapshot.h"
#include "driver/snapshot/slots.h"
#include "driver/tcp_mode.h"
#include "driver/windowed_loop.h"
#include "gba/mmio_trace.h"
#include "heal/heal.h"
#include "host/widescreen.h"
#include "platform/files.h"
#include "runtime/clock.h"
#include "runtime/cpu_state.h"
#include "runtime/dispatch.h"
#include "runtime/env.h"
#include "runtime/yield.h"

namespace tessarine {

namespace {

constexpr uint64_t kFlushEveryFrames = 60;
// A window keeps answering even when no frame comes.
constexpr uint32_t kPumpEverySteps = 512;

uint32_t frame_width(const gba::GbaPpu& ppu) {
  return 240 + ppu.margin_left + ppu.margin_right;
}
uint32_t frame_height(const gba::GbaPpu& ppu) {
  return 160 + ppu.margin_top + ppu.margin_bottom;
}

std::vector<uint8_t> render_frame(RunSession& s) {
  std::vector<uint8_t> pixels(static_cast<size_t>(frame_width(s.ppu)) * frame_height(s.ppu) * 3, 0);
  s.ppu.ppu_render_frame(pixels.data(), s.bus.io.reg16(0x000), s.bus.io.regs, s.bus.vram, s.bus.oam,
                         s.bus.palette);
  return pixels;
}

void read_frame_dump_settings(FrameDumps& dumps) {
  const char* folder = env_value("TESSARINE_FRAMEDUMP_DIR");
  dumps = FrameDumps();
  if (!folder) return;
  dumps.folder = folder;
  dumps.start = env_u64("TESSARINE_FRAMEDUMP_START", 0);
  if (const char* count = env_value("TESSARINE_FRAMEDUMP_COUNT")) {
    const int32_t n = parse_decimal_saturating(count);
    dumps.count = n > 0 ? static_cast<uint64_t>(n) : 0;
  }
}

// Writes the picture of a new frame when the dump window asks for it; the dump that reaches the count ends
// the run. Runs from the loop and from inside guest code under present-in-place alike.
void frame_dump_step(RunSession& s) {
  FrameDumps& d = s.dumps;
  const uint64_t frame = s.ppu.frame_counter;
  if (d.folder.empty() || frame == d.last_frame) return;
  d.last_frame = frame;
  if (frame < d.start || d.written >= d.count) return;
  const uint32_t width = frame_width(s.ppu);
  const uint32_t height = frame_height(s.ppu);
  // The copy taken at VBlank is the frame as shown; without one, draw it from the registers.
  const std::vector<uint8_t> pixels =
      s.ppu.frame_ready ? std::vector<uint8_t>(s.ppu.presented_frame.begin(),
                                               s.ppu.presented_frame.begin() + size_t{width} * height * 3)
                        : render_frame(s);
  char path[4096];
  std::snprintf(path, sizeof path, "%s/f_%06llu.png", d.folder.c_str(),
                static_cast<unsigned long long>(frame));
  if (!write_png(path, pixels.data(), width, height)) {
    std::fprintf(stderr, "[tessarine:runtime] failed to write %s\n", path);
  }
  const gba::GbaIo& io = s.bus.io;
  std::fprintf(
      stderr,
      "framedump f=%llu DISPCNT=%04X BG2CNT=%04X BLDCNT=%04X BLDALPHA=%04X BLDY=%04X WIN0=%04X WIN1=%04X "
      "WINOUT=%04X PAL0=%04X\n",
      static_cast<unsigned long long>(frame), io.reg16(0x00), io.reg16(0x0C), io.reg16(0x50), io.reg16(0x52),
      io.reg16(0x54), io.reg16(0x40), io.reg16(0x42), io.reg16(0x4A),
      static_cast<uint16_t>(s.bus.palette[0] | (s.bus.palette[1] << 8)));
  if (++d.written >= d.count) s.quit = true;
}

bool flush_battery(RunSession& s) {
  std::string error;
  if (gba::flush_save(s.bus, s.save_options, &error)) return true;
  // The chip stays dirty, so the next flush tries again.
  std::fprintf(stderr, "[tessarine:runtime] save flush failed: %s\n", error.c_str());
  return false;
}

void write_mmio_dump() {
  const char* path = env_value("TESSARINE_MMIO_DUMP");
  if (!path || !*path) return;
  platform::StagedWriter f(path);
  if (!f.ok()) return;
  f.print("idx,cycle,pc,addr,value,size\n");
  uint64_t first = mmio_trace_first();
  const uint64_t end = first + mmio_trace_count();
  uint64_t last = first;
  std::vector<MmioTraceRecord> chunk(4096);
  for (uint64_t at = first; at < end;) {
    uint64_t chunk_first = 0;
    const uint64_t n = mmio_trace_copy(at, chunk.size(), chunk.data(), &chunk_first);
    if (n == 0) break;
    for (uint64_t i = 0; i < n; ++i) {
      const MmioTraceRecord& r = chunk[i];
      last = chunk_first + i;
      f.print("%llu,%llu,0x%08x,0x%08x,0x%x,%u\n", static_cast<unsigned long long>(last),
              static_cast<unsigned long long>(r.cycles), r.pc, r.address, r.value, r.width);
    }
    at = chunk_first + n;
  }
  if (!f.commit()) return;
  std::fprintf(stderr, "[mmio-dump] wrote %llu..%llu -> %s\n", static_cast<unsigned long long>(first),
               static_cast<unsigned long long>(last), path);
}

size_t nonzero_bytes(const uint8_t* bytes, size_t size) {
  size_t n = 0;
  for (size_t i = 0; i < size; ++i) n += bytes[i] != 0;
  return n;
}

void write_image_dumps(RunSession& s) {
  const RunConfig& config = s.config;
  if (config.dump_bmp_path.empty() && config.dump_png_path.empty()) return;
  const std::vector<uint8_t> pixels = render_frame(s);
  const uint32_t width = frame_width(s.ppu);
  const uint32_t height = frame_height(s.ppu);
  if (!config.dump_bmp_path.empty() && !write_bmp(config.dump_bmp_path, pixels.data(), width, height)) {
    std::fprintf(stderr, "[tessarine:runtime] failed to write %s\n", config.dump_bmp_path.c_str());
  }
  if (!config.dump_png_path.empty() && !write_png(config.dump_png_path, pixels.data(), width, height)) {
    std::fprintf(stderr, "[tessarine:runtime] failed to write %s\n", config.dump_png_path.c_str());
  }
}

void print_final_statistics(RunSession& s) {
  const gba::GbaBus& bus = s.bus;
  std::printf(
      "\nfinal_pc=0x%08x unmapped=%zu io_unhandled=%zu steps=%llu cycles=%llu ppu_vcount=%u ppu_frames=%llu "
      "frames_presented=%d\n",
      g_cpu.R[15], static_cast<size_t>(bus.unmapped_count), static_cast<size_t>(bus.io.io_unhandled),
      static_cast<unsigned long long>(s.counters.steps), static_cast<unsigned long long>(g_runtime_cycles),
      static_cast<unsigned>(s.ppu.line), static_cast<unsigned long long>(s.ppu.frame_counter),
      s.frames_presented);
  std::printf("pal_nonzero=%zu/1024 vram_nonzero=%zu/98304 oam_nonzero=%zu/1024\n",
              nonzero_bytes(bus.palette, sizeof bus.palette), nonzero_bytes(bus.vram, sizeof bus.vram),
              nonzero_bytes(bus.oam, sizeof bus.oam));
  std::printf("matrix_maps=%u matrix_highest_physical_end=0x%08x\n", bus.mapper.remap_count,
              bus.mapper.highest_physical_end);
  std::fflush(stdout);
}

int shut_down(RunSession& s) {
  if (const RunProbe* probe = run_probe(); probe && probe->finished) probe->finished(s);
  set_yield_hook({});
  set_frame_hook({});
  set_periodic_hook({});
  write_mmio_dump();
  stop_observe_mode();
  close_host_window(s);
  const bool flushed = flush_battery(s);
  // Only a terminate request that wrote its snapshot leaves the next start something to resume.
  if (!s.terminate_suspended) clear_suspend_marker(s.config.rom_path);
  write_image_dumps(s);
  print_final_statistics(s);
  self_heal_shutdown();  // the worker stops before the exit dumps report its misses
  write_run_exit_files(s);
  input_trace_close(s.record);
  const bool recorded = !s.record.failed;
  s.teardown.run();
  return flushed && recorded ? 0 : 1;
}

}  // namespace

int run_frames(RunSession& s) {
  RunConfig& config = s.config;
  if (config.tcp_given) return run_tcp_mode(s);
  read_frame_dump_settings(s.dumps);
  const bool window = config.window;
  if (window && !open_host_window(s)) return 1;
  if (!set_up_run_inputs(s)) return 1;
  if (window) {
    // Keeps the window answering while the guest runs long stretches between frames.
    set_periodic_hook([&s] { keep_window_answering(s); });
  }

  // The widescreen sidecar calls guest routines between frames, so frames must not run inside guest code.
  const char* present_in_place = env_value("TESSARINE_PRESENT_IN_PLACE");
  s.present_in_place_allowed = !(present_in_place && present_in_place[0] == '0') && !ws_sidecar_armed();
  if (window && s.present_in_place_allowed) {
    std::fprintf(stderr,
                 "[tessarine:runtime] present-in-place ON (frame-boundary resume misses eliminated "
                 "structurally; TESSARINE_PRESENT_IN_PLACE=0 to disable)\n");
    set_yield_hook([&s] {
      frame_dump_step(s);
      return present_in_place_frame(s);
    });
  }
  const bool step_limited = config.steps_given;
  const uint64_t step_limit = !step_limited || config.steps < 1 ? 0 : static_cast<uint64_t>(config.steps);
  const bool frame_limited = config.frames_given && config.frames >= 0;
  const uint64_t frame_limit = frame_limited ? static_cast<uint64_t>(config.frames) : 0;

  s.last_frame_handled = s.ppu.frame_counter;
  s.counters.frame = s.ppu.frame_counter;
  if (!load_start_state(s)) return 1;
  set_up_demo_input(s);
  const uint64_t start_frame = s.ppu.frame_counter;
  if (!window && frame_limited && !s.demo.active && !s.replay_active && s.present_in_place_allowed) {
    std::fprintf(stderr,
                 "[tessarine:runtime] headless present-in-place ON (unwind at final frame only; "
                 "TESSARINE_PRESENT_IN_PLACE=0 to disable)\n");
    set_yield_hook([&s, start_frame, frame_limit] {
      frame_dump_step(s);
      return s.quit || s.ppu.frame_counter - start_frame >= frame_limit;
    });
  }

  // Headless, the frame dumps and the frame limit act at the wrap to the new frame, and the stop they ask
  // for comes at the next instruction boundary: translated routines yield there as the interpreter's single
  // steps stop there, so what a run dumps and where it ends do not depend on the backend. Runs driven by
  // demo or replayed input end where the windowed run they follow ends. The hook replaces the game's
  // view hook, which it calls first.
  if (!window) {
    const bool stop_at_wrap = frame_limited && !s.demo.active && !s.replay_active;
    set_frame_hook([&s, start_frame, stop_at_wrap, frame_limit] {
      if (s.options.on_frame) publish_view_geometry(s);
      frame_dump_step(s);
      if (s.quit || (stop_at_wrap && s.ppu.frame_counter - start_frame >= frame_limit)) g_present_stop = true;
    });
  }

  apply_input_replay(s);
  host_pump(s);

  if (!(step_limited && step_limit == 0)) {
    uint64_t passes = 0;
    // The demo input and the frame dumps act once per frame; between frames the loop does not ask them.
    uint64_t frame_seen = UINT64_MAX;
    while (!s.quit) {
      while (s.paused && !s.quit) paused_step(s);
      if (s.quit) break;
      const bool halted = s.bus.io.halt_requested;
      s.counters.last_step_cycles = core_step(s.bus);
      if (halted) s.counters.halt_cycles += s.counters.last_step_cycles;
      ++s.counters.steps;
      // A load asked for inside guest code runs now that the routines have returned; the stop that
      // unwound them is lifted for the loaded state.
      if (s.deferred_loads.pending()) {
        perform_deferred_loads(s);
        if (!s.quit) g_present_stop = false;
        frame_seen = UINT64_MAX;
      }
      // A replay sets its keys at every step, so that the keypad interrupt sees them as often as before.
      if (s.replay_active) apply_input_replay(s);
      const bool new_frame = s.ppu.frame_counter != frame_seen;
      if (new_frame) {
        frame_seen = s.ppu.frame_counter;
        apply_demo_input(s);
        frame_dump_step(s);
      }
      if (window) {
        if (++s.steps_without_frame >= kPumpEverySteps) {
          host_pump(s);
          s.steps_without_frame = 0;
        }
        if (s.ppu.frame_counter != s.last_frame_handled) {
          windowed_frame_body(s);
          s.steps_without_frame = 0;
        }
      }
      // The periodic flush writes in the background; a finished write reports at the next frame.
      if (new_frame) gba::collect_background_flush(s.bus, s.save_options);
      const uint64_t frame = s.ppu.frame_counter;
      if (s.bus.save.dirty && frame - s.last_flush_frame >= kFlushEveryFrames) {
        s.last_flush_frame = frame;
        gba::flush_save_in_background(s.bus, s.save_options);
      }
      if (new_frame && !window && frame_limited && frame - start_frame >= frame_limit) break;
      if (step_limited && ++passes >= step_limit) break;
    }
  }
  return shut_down(s);
}

}  // namespace tessarine
