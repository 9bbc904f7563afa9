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

constexpr size_t kReceiveChunk = 4096;
constexpr auto kAcceptBackoff = std::chrono::milliseconds(10);

// Digits up to the first non-digit, at least one; false on overflow.
bool parse_unsigned_run(std::string_view text, uint64_t& value) {
  int base = 10;
  if (text.size() >= 3 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  uint64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
  if (end == text.data() || ec != std::errc()) return false;
  value = v;
  return true;
}

bool number_to_u64(double number, uint64_t& value) {
  if (!std::isfinite(number) || number < 0.0 || number >= 18446744073709551616.0) return false;
  value = static_cast<uint64_t>(number);
  return true;
}

std::string quoted(const char* key) {
  return std::string("\"") + key + "\"";
}

// Commands in the order the substring rule tests them (lines that are not JSON objects).
struct SubstringRule {
  const char* needle;
  const char* command;
};
constexpr SubstringRule kSubstringRules[] = {
    {"\"run_frames\"", "run_frames"},
    {"\"frame\"", "frame"},
    {"\"step_inst\"", "step_inst"},
    {"\"step\"", "step"},
    {"\"step_to_vblank\"", "step"},
    {"\"continue\"", "continue"},
    {"\"resume\"", "continue"},
    {"\"pause\"", "pause"},
    {"\"run_status\"", "run_status"},
    {"\"read_oam\"", "read_oam"},
    {"\"read_pal\"", "read_pal"},
    {"\"read_vram\"", "read_vram"},
    {"\"read_iwram\"", "read_iwram"},
    {"\"read_ewram\"", "read_ewram"},
    {"\"read_io\"", "read_io"},
    {"\"matrix_state\"", "matrix_state"},
    {"\"m4a_dump\"", "m4a_dump"},
    {"\"m4a_detect\"", "m4a_detect"},
    {"\"set_keyinput\"", "set_keyinput"},
    {"\"set_break_pc\"", "set_break_pc"},
    {"\"symbol\"", "symbol"},
    {"\"ppu_state\"", "ppu_state"},
    {"\"screenshot\"", "screenshot"},
    {"\"audio_samples\"", "audio_samples"},
    {"\"audio_cap\"", "audio_cap"},
    {"\"audio_state\"", "audio_state"},
    {"\"audio_trace\"", "audio_trace"},
    {"\"runtime_trace\"", "runtime_trace"},
    {"\"cyc_anchor\"", "cyc_anchor"},
    {"\"irq_cap\"", "irq_cap"},
    {"\"mmio_cap\"", "mmio_cap"},
    {"\"state_hash\"", "state_hash"},
    {"\"registers\"", "registers"},
    {"\"counters\"", "counters"},
    {"\"misses\"", "misses"},
    {"\"savestate_save\"", "savestate_save"},
    {"\"fp_save\"", "fp_save"},
    {"\"savestate_load\"", "savestate_load"},
    {"\"quit\"", "quit"},
};

std::string command_by_substring(const std::string& line) {
  if (line == "ping" || line_contains(line, "\"ping\"")) return "ping";
  for (const SubstringRule& rule : kSubstringRules) {
    if (!line_contains(line, rule.needle)) continue;
    if (std::strcmp(rule.command, "frame") == 0 && line_contains(line, "\"emu_")) continue;
    return rule.command;
  }
  return "";
}

std::string command_by_member(const JsonValue& doc) {
  const std::string cmd = json_member_string(doc, "cmd", "");
  if (cmd == "step_to_vblank") return "step";
  if (cmd == "resume") return "continue";
  return cmd;
}

// Commands that stay on the server's thread: they drive the core only through the run-control callbacks,
// which wait for it themselves, and read the machine for their replies through `on_core`. Every other
// command reads or writes the guest machine and runs as a whole where the machine holds still.
constexpr const char* kServerThreadCommands[] = {"ping",           "quit",          "continue",   "pause",
                                                 "run_status",     "step",          "run_frames", "step_inst",
                                                 "savestate_save", "savestate_load"};

bool runs_on_server_thread(const std::string& cmd) {
  for (const char* name : kServerThreadCommands) {
    if (cmd == name) return true;
  }
  return false;
}

constexpr char kCoreGone[] = "core unavailable";

// Runs `task` where the guest machine holds still; false when the core is gone.
bool on_core(const DebugHandlers& h, const std::function<void()>& task) {
  if (!h.with_core) {
    task();
    return true;
  }
  return h.with_core(task);
}

uint64_t counter(const uint64_t* p) {
  return p ? *p : 0;
}

struct RegisterView {
  bool present = false;
  uint32_t r[16] = {};
  uint32_t cpsr = 0;
};

RegisterView registers_of(const DebugHandlers& h) {
  RegisterView v;
  if (h.cpu) {
    v.present = true;
    std::memcpy(v.r, h.cpu->R, sizeof v.r);
    v.cpsr = h.cpu->cpsr;
  } else if (h.alt_cpu) {
    v.present = true;
    std::memcpy(v.r, h.alt_cpu->r, sizeof v.r);
    v.cpsr = (uint32_t{h.alt_cpu->n} << 31) | (uint32_t{h.alt_cpu->z} << 30) |
             (uint32_t{h.alt_cpu->c} << 29) | (uint32_t{h.alt_cpu->v} << 28) | (h.alt_cpu->mode & 0x1Fu);
  }
  return v;
}

void frame_reply(const DebugHandlers& h, bool ok, std::string& reply) {
  reply = ok ? "{\"ok\":true" : "{\"ok\":false";
  append_u64_field(reply, "frame", debug_frame_number(h));
  reply += '}';
}

// The frame reply after a step, read where the machine holds still.
void stepped_reply(const DebugHandlers& h, bool ok, std::string& reply) {
  if (!on_core(h, [&] { frame_reply(h, ok, reply); })) set_error_reply(reply, kCoreGone);
}

void run_frames(const DebugHandlers& h, const DebugRequest& req, std::string& reply) {
  if (!h.step_frame) return set_error_reply(reply, "step callback not wired");
  uint64_t n = 0;
  if (!req.find_u64("n", n)) return set_error_reply(reply, "missing n");
  if (n > 1000000) return set_error_reply(reply, "n too large");
  uint64_t keys = 0;
  if (req.find_u64("keyinput", keys)) {
    if (!h.bus) return set_error_reply(reply, "bus unavailable");
    if (!on_core(h, [&] { h.bus->io.io_set_key_state(static_cast<uint16_t>(keys & 0x3FF)); })) {
      return set_error_reply(reply, kCoreGone);
    }
  }
  uint64_t done = 0;
  while (done < n && h.step_frame()) ++done;
  const bool answered = on_core(h, [&] {
    reply = done == n ? "{\"ok\":true" : "{\"ok\":false";
    append_u64_field(reply, "frames", done);
    append_u64_field(reply, "frame", debug_frame_number(h));
    reply += '}';
  });
  if (!answered) set_error_reply(reply, kCoreGone);
}

void step_instruction_reply(const DebugHandlers& h, bool ok, std::string& reply) {
  const RegisterView regs = registers_of(h);
  reply = ok ? "{\"ok\":true" : "{\"ok\":false";
  append_u64_field(reply, "pc", regs.present ? regs.r[15] : 0);
  append_u64_field(reply, "frame", debug_frame_number(h));
  append_u64_field(reply, "cycles", h.last_step_cycles ? *h.last_step_cycles : 0);
  append_u64_field(reply, "cycles_elapsed", counter(h.cycles_elapsed));
  if (regs.present) {
    char name[8];
    for (int i = 0; i < 15; ++i) {
      std::snprintf(name, sizeof name, "r%d", i);
      append_u64_field(reply, name, regs.r[i]);
    }
    append_u64_field(reply, "cpsr", regs.cpsr);
  }
  reply += '}';
}

void step_instruction(const DebugHandlers& h, std::string& reply) {
  if (!h.step) return set_error_reply(reply, "step_inst callback not wired");
  const bool ok = h.step();
  if (!on_core(h, [&] { step_instruction_reply(h, ok, reply); })) set_error_reply(reply, kCoreGone);
}

void registers(const DebugHandlers& h, std::string& reply) {
  const RegisterView regs = registers_of(h);
  if (!regs.present) return set_error_reply(reply, "cpu unavailable");
  reply = "{\"ok\":true";
  char name[8];
  for (int i = 0; i < 16; ++i) {
    std::snprintf(name, sizeof name, "r%d", i);
    append_u64_field(reply, name, regs.r[i]);
  }
  append_u64_field(reply, "cpsr", regs.cpsr);
  reply += '}';
}

void counters(const DebugHandlers& h, std::string& reply) {
  reply = "{\"ok\":true";
  append_u64_field(reply, "steps", counter(h.steps));
  append_u64_field(reply, "irq_entries", counter(h.irq_entries));
  append_u64_field(reply, "swi_entries", counter(h.swi_entries));
  append_u64_field(reply, "halt_steps", counter(h.halt_steps));
  append_u64_field(reply, "vblank_irqs_raised", counter(h.vblank_irqs_raised));
  append_u64_field(reply, "cycles_elapsed", counter(h.cycles_elapsed));
  append_u64_field(reply, "last_step_cycles", h.last_step_cycles ? *h.last_step_cycles : 0);
  append_u64_field(reply, "sync_frames", counter(h.frame));
  reply += '}';
}

// The path member of a savestate or fingerprint request, resolved inside the request folder.
bool request_path(const DebugHandlers& h, const DebugRequest& req, std::string& name, std::string& resolved,
                  std::string& reply) {
  if (!req.find_string("path", name) || name.empty()) {
    set_error_reply(reply, "missing path");
    return false;
  }
  std::string error;
  if (!resolve_request_path(h.request_folder, name, resolved, error)) {
    set_error_reply(reply, error);
    return false;
  }
  return true;
}

void savestate(const DebugHandlers& h, const DebugRequest& req, bool save, std::string& reply) {
  const auto& callback = save ? h.save_state : h.load_state;
  if (!callback)
    return set_error_reply(reply,
                           save ? "savestate_save callback not wired" : "savestate_load callback not wired");
  std::string name, path;
  if (!request_path(h, req, name, path, reply)) return;
  std::string error;
  if (!callback(path, error)) {
    return set_error_reply(
        reply, !error.empty() ? error : (save ? "savestate_save failed" : "savestate_load failed"));
  }
  if (save) {
    reply = "{\"ok\":true,\"saved\":\"";
    append_json_escaped(reply, name);
    reply += "\"}";
    return;
  }
  const bool answered = on_core(h, [&] {
    const RegisterView regs = registers_of(h);
    reply = "{\"ok\":true";
    append_u64_field(reply, "pc", regs.present ? regs.r[15] : 0);
    append_u64_field(reply, "frame", debug_frame_number(h));
    reply += '}';
  });
  if (!answered) set_error_reply(reply, kCoreGone);
}

void fingerprints(const DebugHandlers& h, const DebugRequest& req, std::string& reply) {
  if (!h.save_fingerprints)
    return set_error_reply(reply, "fp_save callback not wired (insn fingerprinting unavailable)");
  std::string name, path;
  if (!request_path(h, req, name, path, reply)) return;
  reply = "{\"ok\":true";
  append_u64_field(reply, "count", h.save_fingerprints(path));
  reply += '}';
}

void answer(const std::string& cmd, const DebugHandlers& h, const DebugRequest& req, std::string& reply,
            bool& quit) {
  if (cmd == "ping") {
    reply = "{\"ok\":true,\"who\":\"tessarine_native\"}";
  } else if (cmd == "run_frames") {
    run_frames(h, req, reply);
  } else if (cmd == "frame") {
    frame_reply(h, true, reply);
  } else if (cmd == "step_inst") {
    step_instruction(h, reply);
  } else if (cmd == "step") {
    if (!h.step_frame) return set_error_reply(reply, "step callback not wired");
    stepped_reply(h, h.step_frame(), reply);
  } else if (cmd == "continue") {
    if (h.run) h.run();
    reply = "{\"ok\":true,\"run\":\"running\"}";
  } else if (cmd == "pause") {
    if (h.pause) h.pause();
    reply = h.status ? h.status() : "{\"ok\":true,\"run\":\"paused\"}";
  } else if (cmd == "run_status") {
    if (!h.status) return set_error_reply(reply, "no run_status");
    reply = h.status();
  } else if (cmd == "set_keyinput") {
    if (!h.bus) return set_error_reply(reply, "bus unavailable");
    uint64_t v = 0;
    if (!req.find_u64("value", v)) return set_error_reply(reply, "missing value");
    h.bus->io.io_set_key_state(static_cast<uint16_t>(v & 0x3FF));
    reply = "{\"ok\":true}";
  } else if (cmd == "set_break_pc") {
    uint64_t v = 0;
    if (!req.find_u64("value", v)) return set_error_reply(reply, "missing value");
    if (v > 0xFFFFFFFFull) return set_error_reply(reply, "value out of range");
    g_runtime_break_pc = static_cast<uint32_t>(v);
    reply = "{\"ok\":true}";
  } else if (cmd == "registers") {
    registers(h, reply);
  } else if (cmd == "counters") {
    counters(h, reply);
  } else if (cmd == "misses") {
    if (!h.coverage_json) return set_error_reply(reply, "misses_query callback not wired");
    reply = h.coverage_json();
  } else if (cmd == "savestate_save") {
    savestate(h, req, true, reply);
  } else if (cmd == "savestate_load") {
    savestate(h, req, false, reply);
  } else if (cmd == "fp_save") {
    fingerprints(h, req, reply);
  } else if (cmd == "quit") {
    reply = "{\"ok\":true,\"bye\":true}";
    quit = true;
  } else if (!answer_inspection(cmd, h, req, reply)) {
    set_error_reply(reply, "unknown command");
  }
}

bool starts_with(const std::string& line, const char* word) {
  return line.compare(0, std::strlen(word), word) == 0;
}

bool looks_like_http(const std::string& line) {
  static constexpr const char* kMethods[] = {"GET ",     "POST ",    "PUT ",   "HEAD ", "DELETE ",
                                             "OPTIONS ", "CONNECT ", "TRACE ", "PATCH "};
  for (const char* m : kMethods) {
    if (starts_with(line, m)) return true;
  }
  return line.find("HTTP/1.") != std::string::npos;
}

void close_client(DebugServerState& state) {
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
    if (wait == platform::WaitResult::kWoken) return false;
    if (wait == platform::WaitResult::kRetry) continue;
    const long n = platform::tcp_receive(client, chunk, sizeof chunk);
    if (n <= 0) return false;
    pending.append(chunk, static_cast<size_t>(n));
    size_t start = 0;
    for (;;) {
      const size_t lf = pending.find('\n', std::max(start, scanned));
      if (lf == std::string::npos) break;
      size_t end = lf;
      if (end > start && pending[end - 1] == '\r') --end;
      const std::string line = pending.substr(start, end - start);
      start = lf + 1;
      const LineVerdict verdict = classify_request_line(line);
      if (verdict == LineVerdict::kCloseSilently) return false;
      bool quit = false;
      if (verdict == LineVerdict::kAnswerAndClose) {
        set_error_reply(reply, "request is not a JSON object");
      } else {
        handle_debug_command(h, line, reply, quit);
      }
      reply += '\n';
      if (!platform::tcp_send_all(client, reply.data(), reply.size())) return false;
      if (verdict == LineVerdict::kAnswerAndClose) return false;
      if (quit) return true;
    }
    pending.erase(0, start);
    scanned = pending.size();
    if (pending.size() > kDebugLineLimit) {
      static constexpr char kTooLong[] = "{\"ok\":false,\"error\":\"line too long\"}\n";
      platform::tcp_send_all(client, kTooLong, sizeof kTooLong - 1);
      return false;
    }
  }
}

}  // namespace

bool DebugRequest::find_u64(const char* key, uint64_t& value) const {
  if (!doc) return json_find_int(line, quoted(key).c_str(), value);
  const JsonValue* m = json_member(*doc, key);
  if (!m) return false;
  if (m->type == JsonType::number) return number_to_u64(m->number, value);
  if (m->type == JsonType::string) {
    std::string_view text = m->string;
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    return parse_unsigned_run(text, value);
  }
  return false;
}

bool DebugRequest::find_string(const char* key, std::string& text) const {
  if (!doc) return json_find_string(line, quoted(key).c_str(), text);
  const JsonValue* m = json_member(*doc, key);
  if (!m || m->type != JsonType::string) return false;
  text = m->string;
  return true;
}

uint64_t request_count(const DebugRequest& request, std::initializer_list<const char*> keys,
                       uint64_t fallback, uint64_t maximum) {
  for (const char* key : keys) {
    uint64_t v = 0;
    if (request.find_u64(key, v)) return std::min(v, maximum);
  }
  return std::min(fallback, maximum);
}

uint64_t debug_frame_number(const DebugHandlers& h) {
  if (h.frame) return *h.frame;
  if (h.ppu) return h.ppu->frame_counter;
  return 0;
}

bool line_contains(const std::string& line, const char* text) {
  const size_t n = std::strlen(text);
  return line.size() >= n && line.find(text) != std::string::npos;
}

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
    if (c == '\\') {
      if (++i >= line.size()) return false;
    }
    out += line[i];
  }
  return false;
}

void append_json_escaped(std::string& out, const std::string& text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (byte < 0x20) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
}

void set_error_reply(std::string& reply, const std::string& text) {
  reply = "{\"ok\":false,\"error\":\"";
  append_json_escaped(reply, text);
  reply += "\"}";
}

void append_u64(std::string& reply, uint64_t value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  reply.append(digits, result.ptr);
}

void append_i64(std::string& reply, int64_t value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  reply.append(digits, result.ptr);
}

void append_u64_field(std::string& reply, const char* name, uint64_t value) {
  reply += ",\"";
  reply += name;
  reply += "\":";
  append_u64(reply, value);
}

void append_hex_bytes(std::string& reply, const uint8_t* bytes, size_t count) {
  static constexpr char kHex[] = "0123456789abcdef";
  const size_t at = reply.size();
  reply.resize(at + 2 + 2 * count);
  char* out = reply.data() + at;
  *out++ = '"';
  for (size_t i = 0; i < count; ++i) {
    *out++ = kHex[bytes[i] >> 4];
    *out++ = kHex[bytes[i] & 15];
  }
  *out = '"';
}

bool resolve_request_path(const std::string& folder, const std::string& name, std::string& resolved,
                          std::string& error) {
  const fs::path relative(name);
  if (name.find('\0') != std::string::npos || relative.is_absolute() || relative.has_root_name() ||
      relative.has_root_directory() || name.find('\\') != std::string::npos) {
    error = "path must be a relative name inside the debug folder";
    return false;
  }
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
  fs::create_directories(base, ec);
  // No component may be a link: a request must not reach outside the folder through one.
  fs::path at = base;
  if (fs::is_symlink(fs::symlink_status(at, ec))) {
    error = "debug folder is a link";
    return false;
  }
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
  if (fs::is_symlink(fs::symlink_status(at, ec))) {
    error = "path names a link";
    return false;
  }
  resolved = at.string();
  return true;
}

LineVerdict classify_request_line(const std::string& line) {
  if (looks_like_http(line)) return LineVerdict::kCloseSilently;
  if (line == "ping") return LineVerdict::kAnswer;
  JsonValue doc;
  if (parse_json(line.data(), line.size(), doc) && doc.type == JsonType::object) return LineVerdict::kAnswer;
  return LineVerdict::kAnswerAndClose;
}

void handle_debug_command(const DebugHandlers& h, const std::string& line, std::string& reply, bool& quit) {
  reply.clear();
  if (h.command && h.command(line, reply)) return;
  reply.clear();
  JsonValue doc;
  const bool is_object = parse_json(line.data(), line.size(), doc) && doc.type == JsonType::object;
  const DebugRequest request{line, is_object ? &doc : nullptr};
  const std::string cmd = is_object ? command_by_member(doc) : command_by_substring(line);
  if (runs_on_server_thread(cmd)) return answer(cmd, h, request, reply, quit);
  if (!on_core(h, [&] { answer(cmd, h, request, reply, quit); })) set_error_reply(reply, kCoreGone);
}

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
    state.wake_write = wake.write_end;
  }
  const auto release_wake = [&] {
    std::lock_guard<std::mutex> lock(state.descriptors);
    state.wake_write = platform::kNoSocket;
    platform::wake_pipe_close(&wake);
  };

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
    const bool quit = !state.stop.load() && serve_client(state, client, wake, handlers);
    close_client(state);
    if (quit) break;
  }
  platform::tcp_close(state.listener.exchange(platform::kNoSocket));
  release_wake();
  return true;
}

void tcp_debug_server_stop(DebugServerState& state) {
  state.stop.store(true);
  std::lock_guard<std::mutex> lock(state.descriptors);
  platform::tcp_shutdown(state.client.load());
  if (state.wake_write != platform::kNoSocket) {
    platform::WakePipe pipe;
    pipe.write_end = state.wake_write;
    platform::wake_pipe_signal(pipe);
  }
}

}  // namespace tessarine
