// One request line as the commands read it, and the table of commands that answer it. Internal to the
// debug server.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "debug/debug_server.h"
#include "debug/json_reader.h"
#include "debug/json_writer.h"

namespace tessarine {

struct DebugRequest {
  const std::string& line;
  const JsonValue* doc = nullptr;  // the object, when the line parsed as one

  // Unsigned integer: a JSON number (finite, not negative, below 2^64) or a string of decimal or 0x
  // hexadecimal digits; anything else, and overflow, counts as missing.
  bool find_u64(const char* key, uint64_t& value) const;
  bool find_string(const char* key, std::string& text) const;
};

// The first present key wins; clamped to the maximum; the default when none is present.
uint64_t request_count(const DebugRequest& request, std::initializer_list<const char*> keys,
                       uint64_t fallback, uint64_t maximum);

uint64_t debug_frame_number(const DebugHandlers& handlers);

// What a command needs of the guest machine, and so where it runs.
enum class CoreUse : uint8_t {
  kNothing,  // the server's own state and the run-control callbacks: on the server's thread
  kDrives,   // runs the core through its callbacks (which wait for it) on the server's thread and reads
             // the machine for its reply where the machine holds still
  kMachine,  // reads or writes guest state: runs as a whole where the machine holds still
  kBus,      // the same, answering "bus unavailable" without a bus
  kPpu,      // the same, answering "ppu unavailable" without a PPU and a bus
};

struct DebugCall {
  const DebugHandlers& h;
  const DebugRequest& request;
  std::string& reply;
  bool& quit;
};

struct DebugCommand {
  const char* name;
  const char* alias;  // a second name for the same command, or null
  CoreUse needs;
  void (*answer)(const DebugCall& call);
};

// The inspection commands (debug_inspect.cpp); the table row has checked what the command needs.
void read_oam_reply(const DebugCall& call);
void read_pal_reply(const DebugCall& call);
void read_vram_reply(const DebugCall& call);
void read_iwram_reply(const DebugCall& call);
void read_ewram_reply(const DebugCall& call);
void read_io_reply(const DebugCall& call);
void matrix_state_reply(const DebugCall& call);
void m4a_dump_reply(const DebugCall& call);
void m4a_detect_reply(const DebugCall& call);
void symbol_reply(const DebugCall& call);
void ppu_state_reply(const DebugCall& call);
void screenshot_reply(const DebugCall& call);
void audio_samples_reply(const DebugCall& call);
void audio_cap_reply(const DebugCall& call);
void audio_state_reply(const DebugCall& call);
void audio_trace_reply(const DebugCall& call);
void runtime_trace_reply(const DebugCall& call);
void cyc_anchor_reply(const DebugCall& call);
void irq_cap_reply(const DebugCall& call);
void mmio_cap_reply(const DebugCall& call);
void state_hash_reply(const DebugCall& call);

// State hash pieces, shared with the tests: FNV-1a 64 from the run's basis.
uint64_t state_hash_bytes(const uint8_t* bytes, size_t size, uint64_t hash);
inline constexpr uint64_t kStateHashBasis = 0x14650fb0739d0383ull;

}  // namespace tessarine
