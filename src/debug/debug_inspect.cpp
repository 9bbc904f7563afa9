// The read-only commands of the debug protocol: memories, I/O, PPU, audio, traces and the state hash.
#include <algorithm>
#include <cstring>
#include <vector>

#include "debug/debug_request.h"
#include "debug/ring_dumps.h"
#include "gba/apu.h"
#include "gba/bus.h"
#include "gba/mmio_trace.h"
#include "gba/mp2k_shadow.h"
#include "gba/ppu.h"
#include "runtime/clock.h"
#include "runtime/irq.h"
#include "runtime/trace.h"

namespace tessarine {

namespace {

struct Region {
  const char* command;
  uint32_t base;
  size_t size;
  const uint8_t* (*bytes)(const gba::GbaBus&);
};

constexpr Region kRegions[] = {
    {"read_oam", 0x07000000, gba::kOamSize, [](const gba::GbaBus& b) -> const uint8_t* { return b.oam; }},
    {"read_pal", 0x05000000, gba::kPaletteSize,
     [](const gba::GbaBus& b) -> const uint8_t* { return b.palette; }},
    {"read_vram", 0x06000000, gba::kVramSize, [](const gba::GbaBus& b) -> const uint8_t* { return b.vram; }},
    {"read_iwram", 0x03000000, gba::kIwramSize,
     [](const gba::GbaBus& b) -> const uint8_t* { return b.iwram; }},
    {"read_ewram", 0x02000000, gba::kEwramSize,
     [](const gba::GbaBus& b) -> const uint8_t* { return b.ewram; }},
};

void begin_ok(std::string& reply) {
  reply = "{\"ok\":true";
}

// Offset and length inside a region of `size` bytes, all in 64 bits so that no address wraps into range.
bool in_range(uint64_t offset, uint64_t length, uint64_t size) {
  return offset <= size && length <= size && offset + length <= size;
}

void region_reply(const Region& region, const gba::GbaBus& bus, const DebugRequest& req, std::string& reply) {
  uint64_t addr = 0, length = 0;
  if (!req.find_u64("addr", addr) || !req.find_u64("len", length))
    return set_error_reply(reply, "missing addr/len");
  const uint64_t offset = addr < region.base ? addr : addr - region.base;
  if (!in_range(offset, length, region.size)) return set_error_reply(reply, "out of range");
  begin_ok(reply);
  append_u64_field(reply, "base", static_cast<uint32_t>(region.base + offset));
  append_u64_field(reply, "len", length);
  reply += ",\"data\":";
  append_hex_bytes(reply, region.bytes(bus) + offset, static_cast<size_t>(length));
  reply += '}';
}

void io_reply(gba::GbaBus& bus, const DebugRequest& req, std::string& reply) {
  uint64_t addr = 0, length = 0;
  if (!req.find_u64("addr", addr) || !req.find_u64("len", length))
    return set_error_reply(reply, "missing addr/len");
  const uint64_t offset = addr > 0x3FFFFFF ? addr - 0x4000000 : addr;
  if (!in_range(offset, length, 1024)) return set_error_reply(reply, "out of range");
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = bus.io.io_read8(static_cast<uint32_t>(offset + i));
  begin_ok(reply);
  append_u64_field(reply, "base", 0x04000000u + offset);
  append_u64_field(reply, "len", length);
  reply += ",\"data\":";
  append_hex_bytes(reply, bytes.data(), bytes.size());
  reply += '}';
}

void matrix_reply(const gba::GbaBus& bus, std::string& reply) {
  const gba::RomPageMapper& m = bus.mapper;
  begin_ok(reply);
  reply += m.enabled ? ",\"active\":true" : ",\"active\":false";
  append_u64_field(reply, "command", m.command);
  append_u64_field(reply, "physical", m.physical);
  append_u64_field(reply, "virtual", m.virtual_base);
  append_u64_field(reply, "size", m.size);
  append_u64_field(reply, "commands", m.remap_count);
  reply += ",\"mappings\":[";
  for (uint32_t i = 0; i < gba::kMapperPages; ++i) {
    if (i) reply += ',';
    append_u64(reply, m.pages[i]);
  }
  reply += "]}";
}

void m4a_detect_reply(const gba::GbaBus& bus, std::string& reply) {
  begin_ok(reply);
  reply += ",\"sigs\":[";
  bool first = true;
  for (const gba::Mp2kDriverMatch& match : gba::mp2k_find_driver(bus.rom, bus.rom_size)) {
    reply += first ? "{\"sound_main_off\":" : ",{\"sound_main_off\":";
    first = false;
    append_u64(reply, match.sound_main_off);
    reply += ",\"sound_main_ram\":";
    append_u64(reply, match.sound_main_ram);
    reply += '}';
  }
  reply += "]}";
}

void name_field(std::string& reply, const char* key, const char* name, uint32_t offset,
                const char* offset_key) {
  reply += ",\"";
  reply += key;
  reply += "\":";
  if (name) {
    reply += '"';
    append_json_escaped(reply, name);
    reply += '"';
  } else {
    reply += "null";
    offset = 0;
  }
  append_u64_field(reply, offset_key, offset);
}

void symbol_reply(const DebugRequest& req, std::string& reply) {
  uint64_t addr = 0;
  if (!req.find_u64("addr", addr)) return set_error_reply(reply, "missing addr");
  const auto a = static_cast<uint32_t>(addr);
  uint32_t offset = 0, data_offset = 0;
  const char* name = symbolize_pc(a, &offset);
  const char* data_name = symbolize_data(a, &data_offset);
  begin_ok(reply);
  append_u64_field(reply, "addr", a);
  name_field(reply, "name", name, offset, "offset");
  name_field(reply, "data_name", data_name, data_offset, "data_offset");
  reply += '}';
}

struct PpuRegister {
  const char* name;
  uint32_t offset;
  bool wide;
};
constexpr PpuRegister kPpuRegisters[] = {
    {"dispcnt", 0x00, false}, {"dispstat", 0x04, false}, {"vcount", 0x06, false},  {"bg0cnt", 0x08, false},
    {"bg0hofs", 0x10, false}, {"bg0vofs", 0x12, false},  {"bg1cnt", 0x0A, false},  {"bg1hofs", 0x14, false},
    {"bg1vofs", 0x16, false}, {"bg2cnt", 0x0C, false},   {"bg2hofs", 0x18, false}, {"bg2vofs", 0x1A, false},
    {"bg3cnt", 0x0E, false},  {"bg3hofs", 0x1C, false},  {"bg3vofs", 0x1E, false}, {"bg2pa", 0x20, false},
    {"bg2pb", 0x22, false},   {"bg2pc", 0x24, false},    {"bg2pd", 0x26, false},   {"bg2x", 0x28, true},
    {"bg2y", 0x2C, true},     {"bg3pa", 0x30, false},    {"bg3pb", 0x32, false},   {"bg3pc", 0x34, false},
    {"bg3pd", 0x36, false},   {"bg3x", 0x38, true},      {"bg3y", 0x3C, true},     {"win0h", 0x40, false},
    {"win1h", 0x42, false},   {"win0v", 0x44, false},    {"win1v", 0x46, false},   {"winin", 0x48, false},
    {"winout", 0x4A, false},  {"mosaic", 0x4C, false},   {"bldcnt", 0x50, false},  {"bldalpha", 0x52, false},
    {"bldy", 0x54, false},
};

uint32_t io_read32_pair(gba::GbaIo& io, uint32_t offset) {
  const uint32_t low = io.io_read16(offset);
  return low | (static_cast<uint32_t>(io.io_read16(offset + 2)) << 16);
}

void ppu_state_reply(gba::GbaBus& bus, const gba::GbaPpu& ppu, std::string& reply) {
  begin_ok(reply);
  append_u64_field(reply, "frame", ppu.frame_counter);
  for (const PpuRegister& r : kPpuRegisters) {
    append_u64_field(reply, r.name, r.wide ? io_read32_pair(bus.io, r.offset) : bus.io.io_read16(r.offset));
  }
  reply += '}';
}

void screenshot_reply(const DebugHandlers& h, std::string& reply) {
  std::vector<uint8_t> pixels;
  uint32_t width = 0, height = 0;
  if (h.published_frame) {
    if (!h.published_frame(pixels, width, height)) return set_error_reply(reply, "no frame published yet");
  } else {
    if (!h.ppu || !h.bus) return set_error_reply(reply, "ppu unavailable");
    const gba::GbaPpu& ppu = *h.ppu;
    width = 240 + ppu.margin_left + ppu.margin_right;
    height = 160 + ppu.margin_top + ppu.margin_bottom;
    const size_t bytes = size_t{width} * height * 3;
    if (ppu.frame_ready && ppu.presented_frame.size() >= bytes) {
      pixels.assign(ppu.presented_frame.begin(),
                    ppu.presented_frame.begin() + static_cast<std::ptrdiff_t>(bytes));
    } else {
      pixels.assign(bytes, 0);
      gba::GbaBus& bus = *h.bus;
      h.ppu->ppu_render_frame(pixels.data(), bus.io.reg16(0), bus.io.regs, bus.vram, bus.oam, bus.palette);
    }
  }
  begin_ok(reply);
  append_u64_field(reply, "w", width);
  append_u64_field(reply, "h", height);
  reply += ",\"data\":";
  append_hex_bytes(reply, pixels.data(), std::min(pixels.size(), size_t{width} * height * 3));
  reply += '}';
}

void append_i16_hex(std::string& reply, const std::vector<int16_t>& samples) {
  std::vector<uint8_t> bytes(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    const auto v = static_cast<uint16_t>(samples[i]);
    bytes[2 * i] = static_cast<uint8_t>(v);
    bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
  }
  append_hex_bytes(reply, bytes.data(), bytes.size());
}

uint32_t output_rate(const gba::GbaApu& apu) {
  return apu.cycles_per_sample ? gba::kApuCpuHz / apu.cycles_per_sample : 0;
}

void audio_samples_reply(const DebugHandlers& h, const DebugRequest& req, std::string& reply) {
  // Reading consumes the samples the window's audio output needs.
  if (h.observe_mode) return set_error_reply(reply, "audio_samples unavailable beside a window");
  const uint64_t count = request_count(req, {"max", "count", "samples"}, 4096, 16384);
  gba::GbaApu& apu = h.bus->apu;
  std::vector<int16_t> samples(static_cast<size_t>(count));
  samples.resize(apu.apu_pop_samples(samples.data(), samples.size()));
  begin_ok(reply);
  append_u64_field(reply, "rate", output_rate(apu));
  append_u64_field(reply, "count", samples.size());
  append_u64_field(reply, "samples_generated", apu.total_samples);
  reply += ",\"data\":";
  append_i16_hex(reply, samples);
  reply += '}';
}

void audio_cap_reply(const gba::GbaApu& apu, const DebugRequest& req, std::string& reply) {
  const uint64_t count = request_count(req, {"count", "max"}, 8192, gba::kApuTraceSize);
  const uint64_t head = apu.total_samples;
  const uint64_t oldest = head > gba::kApuTraceSize ? head - gba::kApuTraceSize : 0;
  uint64_t start = 0;
  if (!req.find_u64("start", start)) start = count < head ? head - count : oldest;
  std::vector<gba::ApuTraceRecord> records(static_cast<size_t>(count));
  uint64_t first = 0;
  records.resize(apu.apu_copy_trace(start, records.size(), records.data(), &first));
  begin_ok(reply);
  append_u64_field(reply, "rate", output_rate(apu));
  append_u64_field(reply, "count", records.size());
  append_u64_field(reply, "first", first);
  append_u64_field(reply, "head", head);
  append_u64_field(reply, "oldest", oldest);
  static constexpr const char* kColumns[] = {"mixed", "ch1", "ch2", "ch3", "ch4", "direct_a", "direct_b"};
  std::vector<int16_t> column(records.size());
  for (int c = 0; c < 7; ++c) {
    for (size_t i = 0; i < records.size(); ++i) {
      const gba::ApuTraceRecord& r = records[i];
      column[i] = c == 0 ? r.sample : c <= 4 ? r.channels[c - 1] : c == 5 ? r.fifo_a : r.fifo_b;
    }
    reply += ",\"";
    reply += kColumns[c];
    reply += "\":";
    append_i16_hex(reply, column);
  }
  reply += '}';
}

void fifo_state_json(const gba::ApuFifoView& v, std::string& reply) {
  reply += "{\"write\":";
  append_u64(reply, v.write_index);
  append_u64_field(reply, "read", v.read_index);
  append_u64_field(reply, "count", v.count);
  append_u64_field(reply, "shift_word", v.current_word);
  append_u64_field(reply, "bytes_remaining", v.bytes_left);
  reply += ",\"samples\":[";
  for (uint32_t i = 0; i < gba::kApuMaxBatchSamples; ++i) {
    if (i) reply += ',';
    append_i64(reply, v.batch_samples[i]);
  }
  reply += "]}";
}

void audio_state_reply(const gba::GbaBus& bus, std::string& reply) {
  const gba::GbaApu& apu = bus.apu;
  const uint32_t rate = output_rate(apu);
  begin_ok(reply);
  append_u64_field(reply, "rate", rate);
  append_u64_field(reply, "samples_generated", apu.total_samples);
  append_u64_field(reply, "soundbias", apu.soundbias);
  append_u64_field(reply, "cycles_per_sample", rate ? gba::kApuCpuHz / rate : 0);
  append_u64_field(reply, "samples_per_event", apu.apu_samples_per_batch());
  append_u64_field(reply, "cycle_accumulator", apu.batch_clock);
  append_u64_field(reply, "cycles_until_event", apu.apu_cycles_to_batch());
  reply += ",\"fifo_a\":";
  fifo_state_json(apu.apu_fifo_view(0), reply);
  reply += ",\"fifo_b\":";
  fifo_state_json(apu.apu_fifo_view(1), reply);
  for (int channel = 1; channel <= 2; ++channel) {
    reply += channel == 1 ? ",\"dma1\":{\"next_source\":" : ",\"dma2\":{\"next_source\":";
    append_u64(reply, bus.io.dma_src[channel]);
    append_u64_field(reply, "next_dest", bus.io.dma_dst[channel]);
    append_u64_field(reply, "runs", bus.io.dma_runs[channel]);
    append_u64_field(reply, "words", bus.io.dma_units[channel]);
    reply += '}';
  }
  reply += '}';
}

void audio_trace_reply(const gba::GbaApu& apu, const DebugRequest& req, std::string& reply) {
  const uint64_t count = request_count(req, {"max", "count"}, 128, 1024);
  const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, apu.fifo_trace_count));
  begin_ok(reply);
  reply += gba::apu_fifo_trace_enabled() ? ",\"enabled\":true" : ",\"enabled\":false";
  reply += ",\"entries\":[";
  for (uint32_t i = 0; i < n; ++i) {
    const gba::ApuFifoTraceRecord r = apu.apu_fifo_trace_entry(apu.fifo_trace_count - n + i);
    reply += i ? ",{\"base\":" : "{\"base\":";
    append_u64(reply, r.total_samples);
    append_u64_field(reply, "fifo", r.fifo);
    append_u64_field(reply, "until", r.cycles_left);
    append_u64_field(reply, "start", r.first_position);
    append_u64_field(reply, "slots", r.samples_per_batch);
    append_u64_field(reply, "count", r.words_left);
    append_u64_field(reply, "remaining", r.bytes_left);
    reply += ",\"sample\":";
    append_i64(reply, r.value);
    reply += '}';
  }
  reply += "]}";
}

void runtime_trace_reply(const DebugHandlers& h, const DebugRequest& req, std::string& reply) {
  if (!h.trace_tail) return set_error_reply(reply, "runtime trace unavailable");
  const uint64_t count = request_count(req, {"max", "count"}, 128, RUNTIME_TRACE_RING_SIZE);
  std::vector<RuntimeTraceEntry> entries(static_cast<size_t>(count));
  entries.resize(
      std::min<size_t>(entries.size(), h.trace_tail(entries.data(), static_cast<uint32_t>(count))));
  begin_ok(reply);
  reply += runtime_trace_enabled() ? ",\"enabled\":true" : ",\"enabled\":false";
  append_u64_field(reply, "count", entries.size());
  reply += ",\"entries\":[";
  bool first = true;
  for (const RuntimeTraceEntry& e : entries) {
    reply += first ? "{\"seq\":" : ",{\"seq\":";
    first = false;
    append_u64(reply, e.sequence);
    append_u64_field(reply, "cycles", e.cycles);
    append_u64_field(reply, "kind", e.kind);
    append_u64_field(reply, "pc", e.pc);
    append_u64_field(reply, "cpsr", e.cpsr);
    append_u64_field(reply, "addr", e.address);
    append_u64_field(reply, "value", e.value);
    append_u64_field(reply, "aux", e.aux);
    append_u64_field(reply, "r0", e.r0);
    append_u64_field(reply, "r1", e.r1);
    append_u64_field(reply, "r2", e.r2);
    append_u64_field(reply, "r3", e.r3);
    append_u64_field(reply, "r4", e.r4);
    append_u64_field(reply, "r5", e.r5);
    append_u64_field(reply, "r12", e.r12);
    append_u64_field(reply, "r13", e.sp);
    append_u64_field(reply, "r14", e.lr);
    reply += '}';
  }
  reply += "]}";
}

void cyc_anchor_reply(const DebugRequest& req, std::string& reply) {
  uint64_t pc = 0;
  if (!req.find_u64("pc", pc)) return set_error_reply(reply, "missing pc");
  const uint64_t count = request_count(req, {"hits", "count", "max"}, 256, 65536);
  std::vector<uint64_t> cycles(static_cast<size_t>(count));
  cycles.resize(insn_fp_cycles_at(static_cast<uint32_t>(pc), static_cast<uint32_t>(count), cycles.data()));
  begin_ok(reply);
  append_u64_field(reply, "pc", static_cast<uint32_t>(pc));
  append_u64_field(reply, "armed", g_runtime_insn_trace ? 1 : 0);
  append_u64_field(reply, "fp_count", insn_fp_count());
  append_u64_field(reply, "count", cycles.size());
  reply += ",\"cyc\":[";
  for (size_t i = 0; i < cycles.size(); ++i) {
    if (i) reply += ',';
    append_u64(reply, cycles[i]);
  }
  reply += "]}";
}

void irq_cap_reply(const DebugRequest& req, std::string& reply) {
  const uint64_t count = request_count(req, {"count", "max"}, 256, 65536);
  std::vector<IrqLogEntry> entries(static_cast<size_t>(count));
  entries.resize(irq_log_tail(entries.data(), static_cast<uint32_t>(count)));
  begin_ok(reply);
  append_u64_field(reply, "total", irq_log_count());
  append_u64_field(reply, "count", entries.size());
  reply += ",\"entries\":[";
  bool first = true;
  for (const IrqLogEntry& e : entries) {
    reply += first ? "{\"cycle\":" : ",{\"cycle\":";
    first = false;
    append_u64(reply, e.cycles);
    append_u64_field(reply, "src", e.source);
    append_u64_field(reply, "ret", e.return_address);
    append_u64_field(reply, "cpsr", e.cpsr);
    append_u64_field(reply, "from_halt", e.from_halt);
    reply += '}';
  }
  reply += "]}";
}

void mmio_cap_reply(const DebugRequest& req, std::string& reply) {
  const uint64_t count = request_count(req, {"count", "max"}, 4096, 65536);
  const uint64_t total = mmio_trace_count();
  const uint64_t oldest = mmio_trace_first();
  uint64_t start = 0;
  if (!req.find_u64("start", start)) start = count < total ? total - count : oldest;
  std::vector<MmioTraceRecord> records(static_cast<size_t>(count));
  uint64_t first = 0;
  records.resize(static_cast<size_t>(mmio_trace_copy(start, records.size(), records.data(), &first)));
  begin_ok(reply);
  reply += mmio_trace_enabled() ? ",\"enabled\":true" : ",\"enabled\":false";
  append_u64_field(reply, "total", total);
  append_u64_field(reply, "oldest", oldest);
  append_u64_field(reply, "first", first);
  append_u64_field(reply, "count", records.size());
  reply += ",\"entries\":[";
  bool first_item = true;
  for (const MmioTraceRecord& r : records) {
    reply += first_item ? "{\"cycle\":" : ",{\"cycle\":";
    first_item = false;
    append_u64(reply, r.cycles);
    append_u64_field(reply, "addr", r.address);
    append_u64_field(reply, "value", r.value);
    append_u64_field(reply, "size", r.width);
    append_u64_field(reply, "pc", r.pc);
    reply += '}';
  }
  reply += "]}";
}

void hex_field(std::string& reply, const char* name, uint64_t value) {
  static constexpr char kHex[] = "0123456789abcdef";
  reply += ",\"";
  reply += name;
  reply += "\":\"";
  for (int shift = 60; shift >= 0; shift -= 4) reply += kHex[(value >> shift) & 15];
  reply += '"';
}

void state_hash_reply(const gba::GbaBus& bus, std::string& reply) {
  const uint64_t cycles = g_runtime_cycles;
  const uint64_t parts[5] = {
      state_hash_bytes(bus.iwram, gba::kIwramSize, kStateHashBasis),
      state_hash_bytes(bus.ewram, gba::kEwramSize, kStateHashBasis),
      state_hash_bytes(bus.vram, gba::kVramSize, kStateHashBasis),
      state_hash_bytes(bus.palette, gba::kPaletteSize, kStateHashBasis),
      state_hash_bytes(bus.oam, gba::kOamSize, kStateHashBasis),
  };
  uint8_t combined[48];
  for (int i = 0; i < 6; ++i) {
    const uint64_t v = i < 5 ? parts[i] : cycles;
    for (int b = 0; b < 8; ++b) combined[8 * i + b] = static_cast<uint8_t>(v >> (8 * b));
  }
  begin_ok(reply);
  append_u64_field(reply, "cycles", cycles);
  hex_field(reply, "iwram", parts[0]);
  hex_field(reply, "ewram", parts[1]);
  hex_field(reply, "vram", parts[2]);
  hex_field(reply, "pal", parts[3]);
  hex_field(reply, "oam", parts[4]);
  hex_field(reply, "hash", state_hash_bytes(combined, sizeof combined, kStateHashBasis));
  reply += '}';
}

}  // namespace

uint64_t state_hash_bytes(const uint8_t* bytes, size_t size, uint64_t hash) {
  for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3ull;
  return hash;
}

bool answer_inspection(const std::string& command, const DebugHandlers& h, const DebugRequest& req,
                       std::string& reply) {
  for (const Region& region : kRegions) {
    if (command != region.command) continue;
    if (!h.bus)
      set_error_reply(reply, "bus unavailable");
    else
      region_reply(region, *h.bus, req, reply);
    return true;
  }
  if (command == "symbol") {
    symbol_reply(req, reply);
    return true;
  }
  if (command == "cyc_anchor") {
    cyc_anchor_reply(req, reply);
    return true;
  }
  if (command == "irq_cap") {
    irq_cap_reply(req, reply);
    return true;
  }
  if (command == "mmio_cap") {
    mmio_cap_reply(req, reply);
    return true;
  }
  if (command == "runtime_trace") {
    runtime_trace_reply(h, req, reply);
    return true;
  }
  if (command == "screenshot") {
    screenshot_reply(h, reply);
    return true;
  }
  if (command == "ppu_state") {
    if (!h.ppu || !h.bus)
      set_error_reply(reply, "ppu unavailable");
    else
      ppu_state_reply(*h.bus, *h.ppu, reply);
    return true;
  }
  static constexpr const char* kBusCommands[] = {"read_io",     "matrix_state",  "m4a_dump",
                                                 "m4a_detect",  "audio_samples", "audio_cap",
                                                 "audio_state", "audio_trace",   "state_hash"};
  const auto known = std::find_if(std::begin(kBusCommands), std::end(kBusCommands),
                                  [&](const char* c) { return command == c; });
  if (known == std::end(kBusCommands)) return false;
  if (!h.bus) {
    set_error_reply(reply, "bus unavailable");
    return true;
  }
  gba::GbaBus& bus = *h.bus;
  if (command == "read_io") {
    io_reply(bus, req, reply);
  } else if (command == "matrix_state") {
    matrix_reply(bus, reply);
  } else if (command == "m4a_dump") {
    reply.clear();
    gba::mp2k_inspect_json(bus, reply);
  } else if (command == "m4a_detect") {
    m4a_detect_reply(bus, reply);
  } else if (command == "audio_samples") {
    audio_samples_reply(h, req, reply);
  } else if (command == "audio_cap") {
    audio_cap_reply(bus.apu, req, reply);
  } else if (command == "audio_state") {
    audio_state_reply(bus, reply);
  } else if (command == "audio_trace") {
    audio_trace_reply(bus.apu, req, reply);
  } else {
    state_hash_reply(bus, reply);
  }
  return true;
}

}  // namespace tessarine
