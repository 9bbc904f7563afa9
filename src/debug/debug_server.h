// The loopback TCP debug server: one client at a time, one JSON reply line per request line, every
// command answered through the run driver's DebugHandlers table.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/cpu_state.h"
#include "runtime/trace.h"

namespace gba {
class GbaBus;
class GbaPpu;
}  // namespace gba

namespace tessarine {

// A register file with separate flag bits and a 5-bit mode field (none in this program).
struct AltCpuRecord {
  uint32_t r[16] = {};
  uint8_t n = 0, z = 0, c = 0, v = 0;
  uint8_t mode = 0;
};

struct DebugHandlers {
  const AltCpuRecord* alt_cpu = nullptr;
  GbaCpuState* cpu = nullptr;
  gba::GbaBus* bus = nullptr;
  gba::GbaPpu* ppu = nullptr;
  std::function<bool()> step_frame;
  std::function<bool()> step;
  std::function<bool(const std::string& path, std::string& error)> save_state;
  std::function<bool(const std::string& path, std::string& error)> load_state;
  std::function<uint32_t(const std::string& path)> save_fingerprints;
  std::function<uint32_t(RuntimeTraceEntry* out, uint32_t capacity)> trace_tail;
  const uint64_t* irq_entries = nullptr;
  const uint64_t* swi_entries = nullptr;
  const uint64_t* halt_steps = nullptr;
  const uint64_t* vblank_irqs_raised = nullptr;
  const uint64_t* steps = nullptr;
  const uint64_t* cycles_elapsed = nullptr;
  const uint32_t* last_step_cycles = nullptr;
  const uint64_t* frame = nullptr;
  std::function<std::string()> coverage_json;
  std::function<void()> run;
  std::function<void()> pause;
  std::function<std::string()> status;
  std::function<bool(const std::string& line, std::string& reply)> command;
  // Runs `task` where it may read and write the guest machine: on the thread that runs the guest, at a
  // frame boundary or while that thread waits parked. False when the core is gone. Empty: nothing else
  // runs the guest, and the task runs at once on the server's thread.
  std::function<bool(const std::function<void()>& task)> with_core;
  // Observe mode: the guest runs on another thread, so the picture comes from the copy the host
  // publishes once per frame, and audio samples (which a read would consume) are refused.
  std::function<bool(std::vector<uint8_t>& rgb, uint32_t& width, uint32_t& height)> published_frame;
  bool observe_mode = false;
  // Paths named by requests (savestates, fingerprints) resolve inside this folder.
  std::string request_folder = "debug";
};

struct DebugServerState {
  std::atomic<bool> stop{false};
  std::atomic<int> listener{-1};
  std::atomic<int> client{-1};
  std::atomic<int> bound_port{0};  // the port actually listened on, 0 before
  // Guards closing the client and the wake-up pipe against a stop on another thread using them.
  std::mutex descriptors;
  int wake_write = -1;
};

inline constexpr size_t kDebugLineLimit = 0x40000;

void debug_server_state_init(DebugServerState& state);
// Serves until "quit" or a stop; true after an orderly end, false when set-up fails. Port 0 binds a free
// port; the listening line names the real one.
bool tcp_debug_server(DebugServerState& state, int port, const DebugHandlers& handlers);
// Any thread, also before the server listens: the server returns soon, a connected client included.
void tcp_debug_server_stop(DebugServerState& state);

// Answers one line (without its line end); replaces the reply; sets quit for "quit".
void handle_debug_command(const DebugHandlers& handlers, const std::string& line, std::string& reply,
                          bool& quit);

// What the server does with a line before answering it.
enum class LineVerdict { kAnswer, kAnswerAndClose, kCloseSilently };
// JSON objects and the bare word ping are answered; an HTTP-looking line closes the connection without a
// reply; any other line is answered with an error and closes it.
LineVerdict classify_request_line(const std::string& line);

// Field parsers over the raw line: the first occurrence of the quoted key, then the first ':' after it.
// An integer that does not fit 64 bits counts as missing.
bool json_find_int(const std::string& line, const char* quoted_key, uint64_t& value);
bool json_find_string(const std::string& line, const char* quoted_key, std::string& text);
bool line_contains(const std::string& line, const char* text);

// Resolves a request's path inside the folder: relative names only, no "." or ".." component, no link
// on the way; the folder is created when missing. False with an error text.
bool resolve_request_path(const std::string& folder, const std::string& name, std::string& resolved,
                          std::string& error);

}  // namespace tessarine
