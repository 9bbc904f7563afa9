/*
 * Answers debug commands sent as text lines over a loopback TCP socket, one client at a time.
 * Received bytes are cut at LF, and a line is classified and parsed once, matched to a row of
 * kDebugCommands and answered by that row's function, which fills a shared reply string. The row's
 * CoreUse decides whether the function runs on the server's thread or inside with_core while the
 * guest machine holds still. DebugServerState is shared with the thread that stops the server: its
 * flags are atomic, and the descriptors mutex keeps a stop from using a descriptor being closed.
 * The stop flag stays set, so a stopped state needs debug_server_state_init before it can serve
 * again.
 */
#include "debug/debug_server.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <thread>

#include "debug/debug_request.h"
#include "debug/json_reader.h"
#include "gba/bus.h"
#include "gba/ppu.h"
#include "platform/socket.h"
#include "runtime/yield.h"

namespace fs = std::filesystem;

namespace tessarine {

namespace {

// Bytes taken per receive, not a bound on line length: serve_client joins the pieces of a longer
// line.
constexpr size_t kReceiveChunk = 4096;
// Pause after an accept that asks to be retried later, so that a lasting failure does not spin the
// loop.
constexpr auto kAcceptBackoff = std::chrono::milliseconds(10);

// Digits up to the first non-digit, at least one; false on overflow.
bool parse_unsigned_run(std::string_view text, uint64_t& value) {
  // from_chars takes no 0x prefix, so it is cut off here. It counts only with a character after
  // it: "0x1F" gives 31, while "0x" alone is read as decimal and gives 0.
  int base = 10;
  if (text.size() >= 3 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  uint64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
  // On overflow from_chars still moves past the digits, so the error code must be tested as well
  // as the end. `value` is written only on success, which leaves a caller's default intact.
  if (end == text.data() || ec != std::errc()) return false;
  value = v;
  return true;
}

bool number_to_u64(double number, uint64_t& value) {
  // The bound is 2^64, which a double holds exactly; the largest uint64_t would round up to it,
  // hence the strict comparison. Converting a double outside the range is undefined, so the test
  // must come before the cast, which drops any fraction: 2.9 gives 2.
  if (!std::isfinite(number) || number < 0.0 || number >= 18446744073709551616.0) return false;
  value = static_cast<uint64_t>(number);
  return true;
}

// Searching with the quotes included keeps a short key such as "n" from matching inside a longer
// word.
std::string quoted(const char* key) {
  return std::string("\"") + key + "\"";
}

constexpr char kCoreGone[] = "core unavailable";

// Runs `task` where the guest machine holds still; false when the core is gone.
bool on_core(const DebugHandlers& h, const std::function<void()>& task) {
  // Without a with_core callback the task runs directly on the calling thread and counts as having
  // run.
  if (!h.with_core) {
    task();
    return true;
  }
  // Tasks capture their caller's locals by reference, so with_core must not return while the task
  // can still run.
  return h.with_core(task);
}

// A reply read from the machine after the core was driven.
void reply_on_core(const DebugCall& c, const std::function<void()>& write) {
  // The core can go away between being driven and being read; the client then gets this error in
  // place of the result.
  if (!on_core(c.h, write)) set_error_reply(c.reply, kCoreGone);
}

// A counter that is not wired reads as 0, so replies keep the same members either way.
uint64_t counter(const uint64_t* p) {
  return p ? *p : 0;
}

// A copy of the registers in one shape for both CPU representations. With neither wired, `present`
// stays false and the values stay zero.
struct RegisterView {
  bool present = false;
  uint32_t r[16] = {};
  uint32_t cpsr = 0;
};

RegisterView registers_of(const DebugHandlers& h) {
  RegisterView v;
  // `cpu` wins when both are wired. The copy takes 64 bytes, so either source must hold sixteen
  // 32-bit registers.
  if (h.cpu) {
    v.present = true;
    std::memcpy(v.r, h.cpu->R, sizeof v.r);
    v.cpsr = h.cpu->cpsr;
  } else if (h.alt_cpu) {
    v.present = true;
    std::memcpy(v.r, h.alt_cpu->r, sizeof v.r);
    // Packs the separate flags into bits 31 to 28 above the five mode bits: z and c set with mode
    // 0x1F give 0x6000001F. The bits between stay 0 on this path, whereas `cpu` supplies its whole
    // cpsr. Widening to uint32_t first keeps the shift into bit 31 unsigned.
    v.cpsr = (uint32_t{h.alt_cpu->n} << 31) | (uint32_t{h.alt_cpu->z} << 30) |
             (uint32_t{h.alt_cpu->c} << 29) | (uint32_t{h.alt_cpu->v} << 28) | (h.alt_cpu->mode & 0x1Fu);
  }
  return v;
}

// "r0" .. "r<count - 1>", then "cpsr".
void register_members(JsonWriter& w, const RegisterView& regs, int count) {
  static constexpr const char* kNames[] = {"r0", "r1", "r2",  "r3",  "r4",  "r5",  "r6",  "r7",
                                           "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15"};
  // `count` may be at most 16, the length of kNames.
  for (int i = 0; i < count; ++i) w.u64(kNames[i], regs.r[i]);
  w.u64("cpsr", regs.cpsr);
}

// Reads the frame counter, so callers must already be where the machine holds still.
void frame_reply(const DebugHandlers& h, bool ok, std::string& reply) {
  begin_reply(reply, ok).u64("frame", debug_frame_number(h)).end_object();
}

void ping(const DebugCall& c) {
  c.reply = "{\"ok\":true,\"who\":\"tessarine_native\"}";
}

void run_frames(const DebugCall& c) {
  const DebugHandlers& h = c.h;
  // The argument checks come before the first touch of the core, so a rejected request leaves the
  // machine as it was.
  if (!h.step_frame) return set_error_reply(c.reply, "step callback not wired");
  uint64_t n = 0;
  if (!c.request.find_u64("n", n)) return set_error_reply(c.reply, "missing n");
  if (n > 1000000) return set_error_reply(c.reply, "n too large");
  uint64_t keys = 0;
  if (c.request.find_u64("keyinput", keys)) {
    // The row is kDrives, for which has_what_it_needs tests nothing, so the bus is checked here,
    // and only when keys were sent.
    if (!h.bus) return set_error_reply(c.reply, "bus unavailable");
    // Only the low ten bits reach the key register: 0x7FF is stored as 0x3FF. The keys are set
    // before the first frame and are not put back afterwards.
    if (!on_core(h, [&] { h.bus->io.io_set_key_state(static_cast<uint16_t>(keys & 0x3FF)); })) {
      return set_error_reply(c.reply, kCoreGone);
    }
  }
  // Stepping stops at the first frame that fails, and ok is true only if all n ran. With n = 10
  // and a failure on the fourth call, the reply has frames 3 and ok false; n = 0 succeeds with
  // frames 0.
  uint64_t done = 0;
  while (done < n && h.step_frame()) ++done;
  reply_on_core(c, [&] {
    begin_reply(c.reply, done == n).u64("frames", done).u64("frame", debug_frame_number(h)).end_object();
  });
}

// command_by_substring compares a row's function with this one to recognise the frame query, so
// that row must keep pointing here.
void frame_query(const DebugCall& c) {
  frame_reply(c.h, true, c.reply);
}

void step_instruction(const DebugCall& c) {
  const DebugHandlers& h = c.h;
  if (!h.step) return set_error_reply(c.reply, "step_inst callback not wired");
  const bool ok = h.step();
  // The step has finished by now; the registers and counters are fetched in a single task so that
  // they describe the same moment.
  reply_on_core(c, [&] {
    const RegisterView regs = registers_of(h);
    JsonWriter w = begin_reply(c.reply, ok);
    w.u64("pc", regs.present ? regs.r[15] : 0)
        .u64("frame", debug_frame_number(h))
        .u64("cycles", h.last_step_cycles ? *h.last_step_cycles : 0)
        .u64("cycles_elapsed", counter(h.cycles_elapsed));
    // Stops at r14 because r15 has already been written as "pc". Without a CPU the registers are
    // left out and pc is 0.
    if (regs.present) register_members(w, regs, 15);
    w.end_object();
  });
}

void step_frame(const DebugCall& c) {
  if (!c.h.step_frame) return set_error_reply(c.reply, "step callback not wired");
  const bool ok = c.h.step_frame();
  reply_on_core(c, [&] { frame_reply(c.h, ok, c.reply); });
}

void run(const DebugCall& c) {
  if (c.h.run) c.h.run();
  c.reply = "{\"ok\":true,\"run\":\"running\"}";
}

void pause(const DebugCall& c) {
  if (c.h.pause) c.h.pause();
  // A wired status callback supplies the whole reply, so it must return a complete JSON object
  // without the LF.
  c.reply = c.h.status ? c.h.status() : "{\"ok\":true,\"run\":\"paused\"}";
}

void run_status(const DebugCall& c) {
  if (!c.h.status) return set_error_reply(c.reply, "no run_status");
  c.reply = c.h.status();
}

void set_keyinput(const DebugCall& c) {
  uint64_t v = 0;
  if (!c.request.find_u64("value", v)) return set_error_reply(c.reply, "missing value");
  // The bus needs no test here: the row is kBus, so answer() has checked it and already runs this
  // inside on_core.
  c.h.bus->io.io_set_key_state(static_cast<uint16_t>(v & 0x3FF));
  c.reply = "{\"ok\":true}";
}

void set_break_pc(const DebugCall& c) {
  uint64_t v = 0;
  if (!c.request.find_u64("value", v)) return set_error_reply(c.reply, "missing value");
  // Refused rather than cut to 32 bits, where 0x108000000 would silently become a break at
  // 0x08000000.
  if (v > 0xFFFFFFFFull) return set_error_reply(c.reply, "value out of range");
  g_runtime_break_pc = static_cast<uint32_t>(v);
  c.reply = "{\"ok\":true}";
}

void registers(const DebugCall& c) {
  const RegisterView regs = registers_of(c.h);
  // Registers are the entire answer here, so a missing CPU is an error, unlike in
  // step_instruction, which reports a zero pc.
  if (!regs.present) return set_error_reply(c.reply, "cpu unavailable");
  JsonWriter w = begin_reply(c.reply);
  register_members(w, regs, 16);
  w.end_object();
}

// sync_frames reads h.frame alone, without the fallback to the PPU's counter that
// debug_frame_number has, so the two can differ when h.frame is not wired.
void counters(const DebugCall& c) {
  const DebugHandlers& h = c.h;
  begin_reply(c.reply)
      .u64("steps", counter(h.steps))
      .u64("irq_entries", counter(h.irq_entries))
      .u64("swi_entries", counter(h.swi_entries))
      .u64("halt_steps", counter(h.halt_steps))
      .u64("vblank_irqs_raised", counter(h.vblank_irqs_raised))
      .u64("cycles_elapsed", counter(h.cycles_elapsed))
      .u64("last_step_cycles", h.last_step_cycles ? *h.last_step_cycles : 0)
      .u64("sync_frames", counter(h.frame))
      .end_object();
}

void misses(const DebugCall& c) {
  if (!c.h.coverage_json) return set_error_reply(c.reply, "misses_query callback not wired");
  c.reply = c.h.coverage_json();
}

// The path member of a savestate or fingerprint request, resolved inside the request folder.
bool request_path(const DebugCall& c, std::string& name, std::string& resolved) {
  // `name` keeps the text as sent, for use in replies, while `resolved` is the path to open. An
  // empty name counts as missing.
  if (!c.request.find_string("path", name) || name.empty()) {
    set_error_reply(c.reply, "missing path");
    return false;
  }
  std::string error;
  // Resolving also creates missing folders, for a load as well as for a save.
  if (!resolve_request_path(c.h.request_folder, name, resolved, error)) {
    set_error_reply(c.reply, error);
    return false;
  }
  return true;
}

// Runs a savestate callback; false after writing the error reply.
bool savestate(const DebugCall& c, bool save, std::string& name) {
  // The callback is tested before the path, so an unwired command fails without creating folders.
  const auto& callback = save ? c.h.save_state : c.h.load_state;
  if (!callback) {
    set_error_reply(c.reply,
                    save ? "savestate_save callback not wired" : "savestate_load callback not wired");
    return false;
  }
  std::string path;
  if (!request_path(c, name, path)) return false;
  std::string error;
  if (callback(path, error)) return true;
  // The callback's own message is preferred; the general one stands in when it left none.
  set_error_reply(c.reply,
                  !error.empty() ? error : (save ? "savestate_save failed" : "savestate_load failed"));
  return false;
}

void savestate_save(const DebugCall& c) {
  std::string name;
  // Echoes the relative name from the request, not the resolved path.
  if (savestate(c, true, name)) begin_reply(c.reply).text("saved", name).end_object();
}

void savestate_load(const DebugCall& c) {
  std::string name;
  if (!savestate(c, false, name)) return;
  // Read in a separate task after the load, so pc and frame are those of the restored state.
  reply_on_core(c, [&] {
    const RegisterView regs = registers_of(c.h);
    begin_reply(c.reply)
        .u64("pc", regs.present ? regs.r[15] : 0)
        .u64("frame", debug_frame_number(c.h))
        .end_object();
  });
}

void fingerprints(const DebugCall& c) {
  if (!c.h.save_fingerprints)
    return set_error_reply(c.reply, "fp_save callback not wired (insn fingerprinting unavailable)");
  std::string name, path;
  if (!request_path(c, name, path)) return;
  // This row is kMachine, so the callback runs while the machine holds still; the savestate
  // callbacks, under kDrives, are called on the server's thread instead.
  begin_reply(c.reply).u64("count", c.h.save_fingerprints(path)).end_object();
}

void quit(const DebugCall& c) {
  c.reply = "{\"ok\":true,\"bye\":true}";
  // Only a flag: serve_client sends the reply first and then ends, which also ends the accept
  // loop.
  c.quit = true;
}

// Every command, in the order in which a line that is not a JSON object is tested for their quoted names.
constexpr DebugCommand kDebugCommands[] = {
    {"ping", nullptr, CoreUse::kNothing, ping},
    {"run_frames", nullptr, CoreUse::kDrives, run_frames},
    {"frame", nullptr, CoreUse::kMachine, frame_query},
    {"step_inst", nullptr, CoreUse::kDrives, step_instruction},
    {"step", "step_to_vblank", CoreUse::kDrives, step_frame},
    {"continue", "resume", CoreUse::kNothing, run},
    {"pause", nullptr, CoreUse::kNothing, pause},
    {"run_status", nullptr, CoreUse::kNothing, run_status},
    {"read_oam", nullptr, CoreUse::kBus, read_oam_reply},
    {"read_pal", nullptr, CoreUse::kBus, read_pal_reply},
    {"read_vram", nullptr, CoreUse::kBus, read_vram_reply},
    {"read_iwram", nullptr, CoreUse::kBus, read_iwram_reply},
    {"read_ewram", nullptr, CoreUse::kBus, read_ewram_reply},
    {"read_io", nullptr, CoreUse::kBus, read_io_reply},
    {"matrix_state", nullptr, CoreUse::kBus, matrix_state_reply},
    {"m4a_dump", nullptr, CoreUse::kBus, m4a_dump_reply},
    {"m4a_detect", nullptr, CoreUse::kBus, m4a_detect_reply},
    {"set_keyinput", nullptr, CoreUse::kBus, set_keyinput},
    {"set_break_pc", nullptr, CoreUse::kMachine, set_break_pc},
    {"symbol", nullptr, CoreUse::kMachine, symbol_reply},
    {"ppu_state", nullptr, CoreUse::kPpu, ppu_state_reply},
    {"screenshot", nullptr, CoreUse::kMachine, screenshot_reply},
    {"audio_samples", nullptr, CoreUse::kBus, audio_samples_reply},
    {"audio_cap", nullptr, CoreUse::kBus, audio_cap_reply},
    {"audio_state", nullptr, CoreUse::kBus, audio_state_reply},
    {"audio_trace", nullptr, CoreUse::kBus, audio_trace_reply},
    {"runtime_trace", nullptr, CoreUse::kMachine, runtime_trace_reply},
    {"cyc_anchor", nullptr, CoreUse::kMachine, cyc_anchor_reply},
    {"irq_cap", nullptr, CoreUse::kMachine, irq_cap_reply},
    {"mmio_cap", nullptr, CoreUse::kMachine, mmio_cap_reply},
    {"state_hash", nullptr, CoreUse::kBus, state_hash_reply},
    {"registers", nullptr, CoreUse::kMachine, registers},
    {"counters", nullptr, CoreUse::kMachine, counters},
    {"misses", nullptr, CoreUse::kMachine, misses},
    {"savestate_save", nullptr, CoreUse::kDrives, savestate_save},
    {"fp_save", nullptr, CoreUse::kMachine, fingerprints},
    {"savestate_load", nullptr, CoreUse::kDrives, savestate_load},
    {"quit", nullptr, CoreUse::kNothing, quit},
};

// A null alias matches nothing.
bool names_quoted(const std::string& line, const char* name) {
  return name && line_contains(line, quoted(name).c_str());
}

// A line that is not a JSON object names its command anywhere in it; the frame query gives way to a
// line that also holds "emu_.
const DebugCommand* command_by_substring(const std::string& line) {
  // The first matching row wins, not the first name in the line: a line holding "frame" and then
  // "ping" is answered as ping. The quotes keep "step" from matching "step_inst".
  for (const DebugCommand& command : kDebugCommands) {
    // Ping is also accepted as the bare word, but only when it is the entire line.
    const bool named = names_quoted(line, command.name) || names_quoted(line, command.alias) ||
                       (command.answer == ping && line == "ping");
    if (!named) continue;
    // Moves on to the next row instead of giving up, so a later command named in the line can
    // still match.
    if (command.answer == frame_query && line_contains(line, "\"emu_")) continue;
    return &command;
  }
  return nullptr;
}

const DebugCommand* command_by_member(const JsonValue& doc) {
  // Names are compared whole and only against the cmd member, so a command name in another member
  // has no effect and row order does not matter.
  const std::string cmd = json_member_string(doc, "cmd", "");
  for (const DebugCommand& command : kDebugCommands) {
    if (cmd == command.name || (command.alias && cmd == command.alias)) return &command;
  }
  return nullptr;
}

// What the row says the command needs of the machine, answered before it runs.
bool has_what_it_needs(const DebugCommand& command, const DebugHandlers& h, std::string& reply) {
  // Only kBus and kPpu rows are tested; kMachine functions check for themselves what they use. A
  // kPpu row reports "ppu unavailable" even if it is the bus that is missing.
  if (command.needs == CoreUse::kBus && !h.bus) {
    set_error_reply(reply, "bus unavailable");
    return false;
  }
  if (command.needs == CoreUse::kPpu && (!h.ppu || !h.bus)) {
    set_error_reply(reply, "ppu unavailable");
    return false;
  }
  return true;
}

void answer(const DebugCommand& command, const DebugCall& call) {
  // Driving commands must stay outside on_core: their callbacks wait for the core, which cannot
  // advance while it is held still.
  if (command.needs == CoreUse::kNothing || command.needs == CoreUse::kDrives) return command.answer(call);
  // The machine holds still for the whole command: checks, reads and writes alike.
  const bool ran = on_core(call.h, [&] {
    if (has_what_it_needs(command, call.h, call.reply)) command.answer(call);
  });
  if (!ran) set_error_reply(call.reply, kCoreGone);
}

bool starts_with(const std::string& line, const char* word) {
  // A line shorter than `word` compares as different, so no length check is needed.
  return line.compare(0, std::strlen(word), word) == 0;
}

bool looks_like_http(const std::string& line) {
  static constexpr const char* kMethods[] = {"GET ",     "POST ",    "PUT ",   "HEAD ", "DELETE ",
                                             "OPTIONS ", "CONNECT ", "TRACE ", "PATCH "};
  // The trailing space in each entry makes it match a whole method word, in capitals only.
  for (const char* m : kMethods) {
    if (starts_with(line, m)) return true;
  }
  // Matches anywhere in the line, so a JSON request whose text contains this is closed silently
  // too.
  return line.find("HTTP/1.") != std::string::npos;
}

// The verdict on a line; `doc` holds the object and `is_object` is set when the line parsed as one.
LineVerdict classify_line(const std::string& line, JsonValue& doc, bool& is_object) {
  is_object = false;
  if (looks_like_http(line)) return LineVerdict::kCloseSilently;
  // The bare word is answered with is_object false, which later sends it through
  // command_by_substring.
  if (line == "ping") return LineVerdict::kAnswer;
  // `doc` may hold an array or a plain value after a successful parse, so callers must go by
  // is_object before using it.
  is_object = parse_json(line.data(), line.size(), doc) && doc.type == JsonType::object;
  return is_object ? LineVerdict::kAnswer : LineVerdict::kAnswerAndClose;
}

// Answers a line whose parse is known: `doc` is the object, or null when the line is not one.
void answer_line(const DebugHandlers& h, const std::string& line, const JsonValue* doc, std::string& reply,
                 bool& quit) {
  // The buffer is reused from line to line, so the previous reply is dropped first.
  reply.clear();
  // The command callback sees the line before the table does and can take over built-in names. It
  // may have written something before declining, hence the second clear.
  if (h.command && h.command(line, reply)) return;
  reply.clear();
  const DebugRequest request{line, doc};
  const DebugCommand* command = doc ? command_by_member(*doc) : command_by_substring(line);
  if (!command) return set_error_reply(reply, "unknown command");
  answer(*command, DebugCall{h, request, reply, quit});
}

void close_client(DebugServerState& state) {
  // tcp_debug_server_stop shuts the client down under the same lock, so it cannot act on a
  // descriptor that has just been closed and whose number may have been reused.
  std::lock_guard<std::mutex> lock(state.descriptors);
  platform::tcp_close(state.client.exchange(platform::kNoSocket));
}

// Serves one client; true when it asked to quit.
bool serve_client(DebugServerState& state, int client, const platform::WakePipe& wake,
                  const DebugHandlers& h) {
  std::string pending;
  std::string reply;
  size_t scanned = 0;  // bytes of `pending` known to hold no LF
  char chunk[kReceiveChunk];
  for (;;) {
    const platform::WaitResult wait = platform::wait_readable(client, wake);
    // The wake comes from a stop, so this returns false and leaves the accept loop to see the stop
    // flag.
    if (wait == platform::WaitResult::kWoken) return false;
    if (wait == platform::WaitResult::kRetry) continue;
    const long n = platform::tcp_receive(client, chunk, sizeof chunk);
    // Ends the session; an unfinished line still in `pending` is dropped unanswered.
    if (n <= 0) return false;
    pending.append(chunk, static_cast<size_t>(n));
    size_t start = 0;
    for (;;) {
      // The first search after a receive resumes where the last one ended: with 4 bytes held over
      // it begins at offset 4. Once a line has been taken, `start` is the larger.
      const size_t lf = pending.find('\n', std::max(start, scanned));
      if (lf == std::string::npos) break;
      size_t end = lf;
      // Drops one CR so that CRLF clients work. The `end > start` test keeps an empty line from
      // looking at a byte before its own start.
      if (end > start && pending[end - 1] == '\r') --end;
      const std::string line = pending.substr(start, end - start);
      start = lf + 1;
      // The line is parsed once, for its verdict and for its answer.
      JsonValue doc;
      bool is_object = false;
      const LineVerdict verdict = classify_line(line, doc, is_object);
      // Leaves without a reply; any further lines already received are discarded.
      if (verdict == LineVerdict::kCloseSilently) return false;
      bool quit = false;
      if (verdict == LineVerdict::kAnswerAndClose) {
        set_error_reply(reply, "request is not a JSON object");
      } else {
        answer_line(h, line, is_object ? &doc : nullptr, reply, quit);
      }
      // Exactly one LF ends a reply, and replies follow request order, so a client may send
      // several lines at once.
      reply += '\n';
      if (!platform::tcp_send_all(client, reply.data(), reply.size())) return false;
      // Tested after the send, so the client learns why it is being disconnected.
      if (verdict == LineVerdict::kAnswerAndClose) return false;
      if (quit) return true;
    }
    // Answered lines are removed in one go after the inner loop, since erasing inside it would
    // shift the offsets in use.
    pending.erase(0, start);
    // The inner loop ends here only when no LF is left, so everything that remains has been
    // searched.
    scanned = pending.size();
    // Measures only the unfinished tail, after complete lines are gone, so many short lines in one
    // burst do not count against the limit.
    if (pending.size() > kDebugLineLimit) {
      static constexpr char kTooLong[] = "{\"ok\":false,\"error\":\"line too long\"}\n";
      // One less than the array size, to leave out the terminating NUL.
      platform::tcp_send_all(client, kTooLong, sizeof kTooLong - 1);
      return false;
    }
  }
}

}  // namespace

bool DebugRequest::find_u64(const char* key, uint64_t& value) const {
  // Without an object the value is searched for in the raw text, where nesting is not considered.
  if (!doc) return json_find_int(line, quoted(key).c_str(), value);
  const JsonValue* m = json_member(*doc, key);
  if (!m) return false;
  // A JSON number passes through a double, exact for integers up to 2^53; a string keeps all 64
  // bits.
  if (m->type == JsonType::number) return number_to_u64(m->number, value);
  if (m->type == JsonType::string) {
    std::string_view text = m->string;
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    // Digits end at the first other character, so "12 " gives 12, while a sign in front leaves no
    // digits and fails.
    return parse_unsigned_run(text, value);
  }
  return false;
}

bool DebugRequest::find_string(const char* key, std::string& text) const {
  if (!doc) return json_find_string(line, quoted(key).c_str(), text);
  const JsonValue* m = json_member(*doc, key);
  // A member of another type counts as missing, and `text` keeps its old value.
  if (!m || m->type != JsonType::string) return false;
  text = m->string;
  return true;
}

uint64_t request_count(const DebugRequest& request, std::initializer_list<const char*> keys,
                       uint64_t fallback, uint64_t maximum) {
  for (const char* key : keys) {
    uint64_t v = 0;
    // A key that is present but unusable is passed over like an absent one, and the next is tried.
    // A value of 5000 with a maximum of 4096 gives 4096.
    if (request.find_u64(key, v)) return std::min(v, maximum);
  }
  // The fallback is clamped as well, so the result never exceeds `maximum`.
  return std::min(fallback, maximum);
}

// A wired frame counter takes precedence over the PPU's own; with neither the number is 0.
uint64_t debug_frame_number(const DebugHandlers& h) {
  if (h.frame) return *h.frame;
  if (h.ppu) return h.ppu->frame_counter;
  return 0;
}

bool line_contains(const std::string& line, const char* text) {
  const size_t n = std::strlen(text);
  return line.size() >= n && line.find(text) != std::string::npos;
}

// `quoted_key` must include its quotes. The value is taken after the first colon that follows the
// key's first occurrence; spaces and an opening quote are skipped, so "n": "0x10" gives 16.
bool json_find_int(const std::string& line, const char* quoted_key, uint64_t& value) {
  const size_t key = line.find(quoted_key);
  if (key == std::string::npos) return false;
  size_t i = line.find(':', key);
  if (i == std::string::npos) return false;
  ++i;
  while (i < line.size() && (line[i] == ' ' || line[i] == '"')) ++i;
  return parse_unsigned_run(std::string_view(line).substr(i), value);
}

bool json_find_string(const std::string& line, const char* quoted_key, std::string& text) {
  const size_t key = line.find(quoted_key);
  if (key == std::string::npos) return false;
  size_t i = line.find(':', key);
  if (i == std::string::npos) return false;
  ++i;
  while (i < line.size() && line[i] == ' ') ++i;
  if (i >= line.size() || line[i] != '"') return false;
  std::string out;
  for (++i; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      text = std::move(out);
      return true;
    }
    // A backslash only makes the next character literal: \" yields a quote, but \n yields the
    // letter n. A string with no closing quote fails and leaves `text` unchanged.
    if (c == '\\') {
      if (++i >= line.size()) return false;
    }
    out += line[i];
  }
  return false;
}

bool resolve_request_path(const std::string& folder, const std::string& name, std::string& resolved,
                          std::string& error) {
  const fs::path relative(name);
  // These tests look at the name alone and come before anything is created on disk. The root name
  // is tested separately because a Windows name such as C:x has one without being absolute. A NUL
  // would cut the name short once it is passed as a C string.
  if (name.find('\0') != std::string::npos || relative.is_absolute() || relative.has_root_name() ||
      relative.has_root_directory() || name.find('\\') != std::string::npos) {
    error = "path must be a relative name inside the debug folder";
    return false;
  }
  // A trailing slash shows up as an empty last part, so "saves/" is refused, as is "saves/../x",
  // while "saves/slot1" passes.
  for (const fs::path& part : relative) {
    if (part == ".." || part == "." || part.empty()) {
      error = "path must be a relative name inside the debug folder";
      return false;
    }
  }
  if (!relative.has_filename()) {
    error = "path must name a file";
    return false;
  }
  const fs::path base(folder.empty() ? "debug" : folder);
  std::error_code ec;
  // The error-code overload does not throw; a failure to create the folder is not reported at this
  // point.
  fs::create_directories(base, ec);
  // No component may be a link: a request must not reach outside the folder through one.
  fs::path at = base;
  // symlink_status describes the link itself, whereas status would follow it and hide it.
  if (fs::is_symlink(fs::symlink_status(at, ec))) {
    error = "debug folder is a link";
    return false;
  }
  // Goes from the top down and tests a level before creating it or going deeper, so for
  // "a/b/c.bin" first a and then a/b is checked and made if missing. Creating the whole chain
  // first could make folders through a link.
  for (const fs::path& part : relative.parent_path()) {
    at /= part;
    const fs::file_status st = fs::symlink_status(at, ec);
    if (fs::is_symlink(st) || (fs::exists(st) && !fs::is_directory(st))) {
      error = "path leaves the debug folder";
      return false;
    }
    if (!fs::exists(st)) fs::create_directory(at, ec);
  }
  at /= relative.filename();
  // A file that does not exist yet passes, as a save needs.
  if (fs::is_symlink(fs::symlink_status(at, ec))) {
    error = "path names a link";
    return false;
  }
  resolved = at.string();
  return true;
}

LineVerdict classify_request_line(const std::string& line) {
  JsonValue doc;
  bool is_object = false;
  return classify_line(line, doc, is_object);
}

// Answers a line without a socket, and without the verdicts that close a connection: here a line
// that is not an object still gets the substring search. The reply carries no LF, and `quit` is
// only ever set to true, so the caller must start it as false.
void handle_debug_command(const DebugHandlers& h, const std::string& line, std::string& reply, bool& quit) {
  JsonValue doc;
  const bool is_object = parse_json(line.data(), line.size(), doc) && doc.type == JsonType::object;
  answer_line(h, line, is_object ? &doc : nullptr, reply, quit);
}

// Must run before the server starts and before any stop, since it clears the stop flag. It closes
// nothing, so running it on a state being served would lose the open descriptors.
void debug_server_state_init(DebugServerState& state) {
  state.stop.store(false);
  state.listener.store(platform::kNoSocket);
  state.client.store(platform::kNoSocket);
  state.bound_port.store(0);
  std::lock_guard<std::mutex> lock(state.descriptors);
  state.wake_write = platform::kNoSocket;
}

bool tcp_debug_server(DebugServerState& state, int port, const DebugHandlers& handlers) {
  platform::WakePipe wake;
  if (!platform::wake_pipe_open(&wake)) {
    std::fprintf(stderr, "tcp_debug_server: socket() failed\n");
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(state.descriptors);
    // Published before the listener opens, so a stop arriving during setup is already able to
    // signal the pipe.
    state.wake_write = wake.write_end;
  }
  const auto release_wake = [&] {
    // The lock covers both the reset and the close, so a stop sees either an open write end or
    // none.
    std::lock_guard<std::mutex> lock(state.descriptors);
    state.wake_write = platform::kNoSocket;
    platform::wake_pipe_close(&wake);
  };

  // Starts as the requested port and may be replaced by the listen call, so the message and
  // bound_port use this value.
  int bound = port;
  std::string failed_step;
  const int listener = platform::tcp_listen_loopback(port, &bound, &failed_step);
  if (listener == platform::kNoSocket) {
    if (failed_step == "bind") {
      std::fprintf(stderr, "tcp_debug_server: bind 127.0.0.1:%d failed\n", port);
    } else if (failed_step == "listen") {
      std::fprintf(stderr, "tcp_debug_server: listen failed\n");
    } else {
      std::fprintf(stderr, "tcp_debug_server: socket() failed\n");
    }
    release_wake();
    return false;
  }
  std::printf("native: tcp_debug_server listening on 127.0.0.1:%d\n", bound);
  // Flushed at once so that a program reading this output through a pipe can learn the port.
  std::fflush(stdout);
  state.bound_port.store(bound);
  state.listener.store(listener);

  while (!state.stop.load()) {
    const platform::WaitResult wait = platform::wait_readable(listener, wake);
    if (wait == platform::WaitResult::kWoken) break;
    if (wait == platform::WaitResult::kRetry) continue;
    int client = platform::kNoSocket;
    const platform::AcceptResult accepted = platform::tcp_accept(listener, &client);
    if (accepted == platform::AcceptResult::kRetryNow) continue;
    if (accepted == platform::AcceptResult::kRetryLater) {
      std::this_thread::sleep_for(kAcceptBackoff);
      continue;
    }
    state.client.store(client);
    // The client is stored before the flag is read, while a stop sets the flag before it reads the
    // client. Whichever comes first, either the stop shuts this client down or the flag is seen
    // here.
    const bool quit = !state.stop.load() && serve_client(state, client, wake, handlers);
    close_client(state);
    // A client that leaves without quitting only frees the place for the next one.
    if (quit) break;
  }
  platform::tcp_close(state.listener.exchange(platform::kNoSocket));
  release_wake();
  return true;
}

void tcp_debug_server_stop(DebugServerState& state) {
  // The flag goes first, so that a server woken below finds it set. The call does not wait for the
  // server to finish.
  state.stop.store(true);
  std::lock_guard<std::mutex> lock(state.descriptors);
  // Shuts the connection down without closing it, which ends pending socket work; closing stays
  // with close_client on the server's thread.
  platform::tcp_shutdown(state.client.load());
  if (state.wake_write != platform::kNoSocket) {
    // A temporary carrying just the write end for the signal; tcp_debug_server still owns the pipe
    // and closes it.
    platform::WakePipe pipe;
    pipe.write_end = state.wake_write;
    platform::wake_pipe_signal(pipe);
  }
}

}  // namespace tessarine
