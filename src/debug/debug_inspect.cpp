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

// One readable memory: its console address, its size and a function that finds its storage in a
// given bus. The function pointer lets the descriptors be constants although the bus is known only
// when a request arrives; the lambdas capture nothing, which is what allows the conversion.
struct Region {
  uint32_t base;
  size_t size;
  const uint8_t* (*bytes)(const gba::GbaBus&);
};

constexpr Region kOam{0x07000000, gba::kOamSize,
                      [](const gba::GbaBus& b) -> const uint8_t* { return b.oam; }};
constexpr Region kPalette{0x05000000, gba::kPaletteSize,
                          [](const gba::GbaBus& b) -> const uint8_t* { return b.palette; }};
constexpr Region kVram{0x06000000, gba::kVramSize,
                       [](const gba::GbaBus& b) -> const uint8_t* { return b.vram; }};
constexpr Region kIwram{0x03000000, gba::kIwramSize,
                        [](const gba::GbaBus& b) -> const uint8_t* { return b.iwram; }};
constexpr Region kEwram{0x02000000, gba::kEwramSize,
                        [](const gba::GbaBus& b) -> const uint8_t* { return b.ewram; }};

// Offset and length inside a region of `size` bytes, all in 64 bits so that no address wraps into range.
bool in_range(uint64_t offset, uint64_t length, uint64_t size) {
  // The first two tests keep both terms at or below `size`, so the sum cannot wrap. With the sum
  // alone, an offset of 2^64 - 1 and a length of 2 would add up to 1 and pass. A length of 0 at
  // offset == size is accepted.
  return offset <= size && length <= size && offset + length <= size;
}

void bytes_reply(std::string& reply, uint64_t base, const uint8_t* bytes, uint64_t length) {
  begin_reply(reply)
      .u64("base", base)
      .u64("len", length)
      .hex("data", bytes, static_cast<size_t>(length))
      .end_object();
}

void region_reply(const Region& region, const DebugCall& call) {
  uint64_t addr = 0, length = 0;
  if (!call.request.find_u64("addr", addr) || !call.request.find_u64("len", length))
    return set_error_reply(call.reply, "missing addr/len");
  // Accepts a console address or a bare offset: for OAM, 0x07000010 and 0x10 both give 0x10.
  // Anything below the base counts as an offset, so 0x06000000 sent to the OAM command fails the
  // range check instead of reading VRAM.
  const uint64_t offset = addr < region.base ? addr : addr - region.base;
  if (!in_range(offset, length, region.size)) return set_error_reply(call.reply, "out of range");
  bytes_reply(call.reply, static_cast<uint32_t>(region.base + offset), region.bytes(*call.h.bus) + offset,
              length);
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

// The low halfword sits at the lower offset: 0x5678 at 0x28 and 0x1234 at 0x2A combine to
// 0x12345678. The cast comes before the shift because a 16-bit value promoted to int could be
// shifted into the sign bit.
uint32_t io_read32_pair(gba::GbaIo& io, uint32_t offset) {
  const uint32_t low = io.io_read16(offset);
  return low | (static_cast<uint32_t>(io.io_read16(offset + 2)) << 16);
}

// A symbol's name and offset, or null and 0.
void name_members(JsonWriter& w, const char* key, const char* name, uint32_t offset, const char* offset_key) {
  if (name) {
    w.text(key, name);
  } else {
    w.key(key).null();
    offset = 0;
  }
  w.u64(offset_key, offset);
}

// Samples as little-endian 16-bit words in a hex string.
void i16_hex(JsonWriter& w, const char* key, const std::vector<int16_t>& samples) {
  std::vector<uint8_t> bytes(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    // Going through uint16_t keeps the two's complement pattern, so -2 is stored as 0xFE, 0xFF on
    // any host.
    const auto v = static_cast<uint16_t>(samples[i]);
    bytes[2 * i] = static_cast<uint8_t>(v);
    bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
  }
  w.hex(key, bytes.data(), bytes.size());
}

// Integer division drops the fraction. A period of 0 gives the rate 0 instead of a division by
// zero, and audio_state_reply tests for that 0 before it divides in turn.
uint32_t output_rate(const gba::GbaApu& apu) {
  return apu.cycles_per_sample ? gba::kApuCpuHz / apu.cycles_per_sample : 0;
}

void fifo_state(JsonWriter& w, const char* key, const gba::ApuFifoView& v) {
  w.key(key).object();
  w.u64("write", v.write_index)
      .u64("read", v.read_index)
      .u64("count", v.count)
      .u64("shift_word", v.current_word)
      .u64("bytes_remaining", v.bytes_left);
  w.key("samples").array();
  for (uint32_t i = 0; i < gba::kApuMaxBatchSamples; ++i) w.i64(v.batch_samples[i]);
  w.end_array().end_object();
}

}  // namespace

void read_oam_reply(const DebugCall& call) {
  region_reply(kOam, call);
}

void read_pal_reply(const DebugCall& call) {
  region_reply(kPalette, call);
}

void read_vram_reply(const DebugCall& call) {
  region_reply(kVram, call);
}

void read_iwram_reply(const DebugCall& call) {
  region_reply(kIwram, call);
}

void read_ewram_reply(const DebugCall& call) {
  region_reply(kEwram, call);
}

void read_io_reply(const DebugCall& call) {
  uint64_t addr = 0, length = 0;
  if (!call.request.find_u64("addr", addr) || !call.request.find_u64("len", length))
    return set_error_reply(call.reply, "missing addr/len");
  // As in region_reply, an address or a bare offset will do: 0x04000130 and 0x130 both read offset
  // 0x130.
  const uint64_t offset = addr > 0x3FFFFFF ? addr - 0x4000000 : addr;
  if (!in_range(offset, length, 1024)) return set_error_reply(call.reply, "out of range");
  // Allocated only after the range check has capped the length at 1024, so a huge length in a
  // request cannot drive the allocation. The bytes are gathered one by one through io_read8, not
  // taken from a block of storage as for the memories.
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = call.h.bus->io.io_read8(static_cast<uint32_t>(offset + i));
  bytes_reply(call.reply, 0x04000000u + offset, bytes.data(), length);
}

void matrix_state_reply(const DebugCall& call) {
  const gba::RomPageMapper& m = call.h.bus->mapper;
  JsonWriter w = begin_reply(call.reply);
  w.boolean("active", m.enabled)
      .u64("command", m.command)
      .u64("physical", m.physical)
      .u64("virtual", m.virtual_base)
      .u64("size", m.size)
      .u64("commands", m.remap_count);
  w.key("mappings").array();
  for (uint32_t i = 0; i < gba::kMapperPages; ++i) w.u64(m.pages[i]);
  w.end_array().end_object();
}

void m4a_dump_reply(const DebugCall& call) {
  // mp2k_inspect_json writes the whole reply, so this command does without begin_reply and only
  // empties the string first.
  call.reply.clear();
  gba::mp2k_inspect_json(*call.h.bus, call.reply);
}

void m4a_detect_reply(const DebugCall& call) {
  const gba::GbaBus& bus = *call.h.bus;
  JsonWriter w = begin_reply(call.reply);
  w.key("sigs").array();
  for (const gba::Mp2kDriverMatch& match : gba::mp2k_find_driver(bus.rom, bus.rom_size)) {
    w.object()
        .u64("sound_main_off", match.sound_main_off)
        .u64("sound_main_ram", match.sound_main_ram)
        .end_object();
  }
  w.end_array().end_object();
}

void symbol_reply(const DebugCall& call) {
  uint64_t addr = 0;
  if (!call.request.find_u64("addr", addr)) return set_error_reply(call.reply, "missing addr");
  // The address is cut to 32 bits and the reply echoes the cut value, so a client sees what was
  // looked up. The code and data lookups are independent: either, both or neither may yield a
  // name.
  const auto a = static_cast<uint32_t>(addr);
  uint32_t offset = 0, data_offset = 0;
  const char* name = symbolize_pc(a, &offset);
  const char* data_name = symbolize_data(a, &data_offset);
  JsonWriter w = begin_reply(call.reply);
  w.u64("addr", a);
  name_members(w, "name", name, offset, "offset");
  name_members(w, "data_name", data_name, data_offset, "data_offset");
  w.end_object();
}

void ppu_state_reply(const DebugCall& call) {
  gba::GbaIo& io = call.h.bus->io;
  JsonWriter w = begin_reply(call.reply);
  w.u64("frame", call.h.ppu->frame_counter);
  for (const PpuRegister& r : kPpuRegisters)
    w.u64(r.name, r.wide ? io_read32_pair(io, r.offset) : io.io_read16(r.offset));
  w.end_object();
}

void screenshot_reply(const DebugCall& call) {
  const DebugHandlers& h = call.h;
  std::vector<uint8_t> pixels;
  uint32_t width = 0, height = 0;
  // The sources are tried in order: the published_frame callback, the last presented frame, a
  // fresh render. Once the callback is installed, its failure is an error and does not fall
  // through to reading the PPU directly.
  if (h.published_frame) {
    if (!h.published_frame(pixels, width, height))
      return set_error_reply(call.reply, "no frame published yet");
  } else {
    if (!h.ppu || !h.bus) return set_error_reply(call.reply, "ppu unavailable");
    const gba::GbaPpu& ppu = *h.ppu;
    // The margins widen the console's 240 x 160 screen. With all of them 0 the picture takes 240 *
    // 160 * 3 = 115200 bytes, three per pixel.
    width = 240 + ppu.margin_left + ppu.margin_right;
    height = 160 + ppu.margin_top + ppu.margin_bottom;
    const size_t bytes = size_t{width} * height * 3;
    // The size is tested as well as the flag, because the margins read now need not match those of
    // the stored frame, and copying `bytes` out of a shorter buffer would run past its end.
    if (ppu.frame_ready && ppu.presented_frame.size() >= bytes) {
      pixels.assign(ppu.presented_frame.begin(),
                    ppu.presented_frame.begin() + static_cast<std::ptrdiff_t>(bytes));
    } else {
      // No usable frame is stored, so one is drawn from the current registers and memories. The
      // buffer must have its full size before the call, since ppu_render_frame gets a bare pointer
      // and no length.
      pixels.assign(bytes, 0);
      gba::GbaBus& bus = *h.bus;
      h.ppu->ppu_render_frame(pixels.data(), bus.io.reg16(0), bus.io.regs, bus.vram, bus.oam, bus.palette);
    }
  }
  // The data length is the smaller of the buffer size and w * h * 3, so a short published buffer
  // is not read past its end and surplus bytes are dropped.
  begin_reply(call.reply)
      .u64("w", width)
      .u64("h", height)
      .hex("data", pixels.data(), std::min(pixels.size(), size_t{width} * height * 3))
      .end_object();
}

void audio_samples_reply(const DebugCall& call) {
  // Reading consumes the samples the window's audio output needs.
  if (call.h.observe_mode) return set_error_reply(call.reply, "audio_samples unavailable beside a window");
  const uint64_t count = request_count(call.request, {"max", "count", "samples"}, 4096, 16384);
  gba::GbaApu& apu = call.h.bus->apu;
  std::vector<int16_t> samples(static_cast<size_t>(count));
  // apu_pop_samples returns how many samples it delivered; shrinking to that number makes `count`
  // and `data` agree. `samples_generated` is the APU's running total instead.
  samples.resize(apu.apu_pop_samples(samples.data(), samples.size()));
  JsonWriter w = begin_reply(call.reply);
  w.u64("rate", output_rate(apu)).u64("count", samples.size()).u64("samples_generated", apu.total_samples);
  i16_hex(w, "data", samples);
  w.end_object();
}

void audio_cap_reply(const DebugCall& call) {
  const gba::GbaApu& apu = call.h.bus->apu;
  const uint64_t count = request_count(call.request, {"count", "max"}, 8192, gba::kApuTraceSize);
  const uint64_t head = apu.total_samples;
  // Position of the earliest sample the ring can still hold. It stays 0 until more than
  // kApuTraceSize samples exist, which also keeps the unsigned subtraction from wrapping.
  const uint64_t oldest = head > gba::kApuTraceSize ? head - gba::kApuTraceSize : 0;
  uint64_t start = 0;
  // Without a start the newest `count` samples are chosen: head 10000 and count 8192 begin at
  // 1808. When count is head or more, the reply begins at the oldest.
  if (!call.request.find_u64("start", start)) start = count < head ? head - count : oldest;
  std::vector<gba::ApuTraceRecord> records(static_cast<size_t>(count));
  uint64_t first = 0;
  // The copy sets `first` and returns the number of records, so a client should place the columns
  // by `first` and not by the start it asked for.
  records.resize(apu.apu_copy_trace(start, records.size(), records.data(), &first));
  JsonWriter w = begin_reply(call.reply);
  w.u64("rate", output_rate(apu))
      .u64("count", records.size())
      .u64("first", first)
      .u64("head", head)
      .u64("oldest", oldest);
  static constexpr const char* kColumns[] = {"mixed", "ch1", "ch2", "ch3", "ch4", "direct_a", "direct_b"};
  // One buffer serves all seven columns. The order of kColumns must match the selection below: 0
  // is the mixed sample, 1-4 are channels[0] to channels[3], 5 is fifo_a and 6 is fifo_b.
  std::vector<int16_t> column(records.size());
  for (int c = 0; c < 7; ++c) {
    for (size_t i = 0; i < records.size(); ++i) {
      const gba::ApuTraceRecord& r = records[i];
      column[i] = c == 0 ? r.sample : c <= 4 ? r.channels[c - 1] : c == 5 ? r.fifo_a : r.fifo_b;
    }
    i16_hex(w, kColumns[c], column);
  }
  w.end_object();
}

void audio_state_reply(const DebugCall& call) {
  const gba::GbaBus& bus = *call.h.bus;
  const gba::GbaApu& apu = bus.apu;
  const uint32_t rate = output_rate(apu);
  JsonWriter w = begin_reply(call.reply);
  w.u64("rate", rate)
      .u64("samples_generated", apu.total_samples)
      .u64("soundbias", apu.soundbias)
      .u64("cycles_per_sample", rate ? gba::kApuCpuHz / rate : 0)
      .u64("samples_per_event", apu.apu_samples_per_batch())
      .u64("cycle_accumulator", apu.batch_clock)
      .u64("cycles_until_event", apu.apu_cycles_to_batch());
  fifo_state(w, "fifo_a", apu.apu_fifo_view(0));
  fifo_state(w, "fifo_b", apu.apu_fifo_view(1));
  // The io arrays are indexed by DMA channel number. Channels 1 and 2 are the ones that can feed
  // the sound FIFOs on the GBA.
  for (int channel = 1; channel <= 2; ++channel) {
    w.key(channel == 1 ? "dma1" : "dma2")
        .object()
        .u64("next_source", bus.io.dma_src[channel])
        .u64("next_dest", bus.io.dma_dst[channel])
        .u64("runs", bus.io.dma_runs[channel])
        .u64("words", bus.io.dma_units[channel])
        .end_object();
  }
  w.end_object();
}

void audio_trace_reply(const DebugCall& call) {
  const gba::GbaApu& apu = call.h.bus->apu;
  const uint64_t count = request_count(call.request, {"max", "count"}, 128, 1024);
  // Limiting n to the number recorded keeps the index below from wrapping under zero. Entries come
  // out oldest first: with 1000 recorded and n = 128 they are 872 to 999.
  const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, apu.fifo_trace_count));
  JsonWriter w = begin_reply(call.reply);
  w.boolean("enabled", gba::apu_fifo_trace_enabled());
  w.key("entries").array();
  for (uint32_t i = 0; i < n; ++i) {
    const gba::ApuFifoTraceRecord r = apu.apu_fifo_trace_entry(apu.fifo_trace_count - n + i);
    // `count` inside an entry is the recorded words_left, not a number of entries.
    w.object()
        .u64("base", r.total_samples)
        .u64("fifo", r.fifo)
        .u64("until", r.cycles_left)
        .u64("start", r.first_position)
        .u64("slots", r.samples_per_batch)
        .u64("count", r.words_left)
        .u64("remaining", r.bytes_left)
        .i64("sample", r.value)
        .end_object();
  }
  w.end_array().end_object();
}

void runtime_trace_reply(const DebugCall& call) {
  const DebugHandlers& h = call.h;
  if (!h.trace_tail) return set_error_reply(call.reply, "runtime trace unavailable");
  const uint64_t count = request_count(call.request, {"max", "count"}, 128, RUNTIME_TRACE_RING_SIZE);
  std::vector<RuntimeTraceEntry> entries(static_cast<size_t>(count));
  // The min keeps the vector from growing if trace_tail returns more than was asked for, which
  // would append blank entries that were never recorded.
  entries.resize(
      std::min<size_t>(entries.size(), h.trace_tail(entries.data(), static_cast<uint32_t>(count))));
  JsonWriter w = begin_reply(call.reply);
  w.boolean("enabled", runtime_trace_enabled()).u64("count", entries.size());
  w.key("entries").array();
  for (const RuntimeTraceEntry& e : entries) {
    w.object()
        .u64("seq", e.sequence)
        .u64("cycles", e.cycles)
        .u64("kind", e.kind)
        .u64("pc", e.pc)
        .u64("cpsr", e.cpsr)
        .u64("addr", e.address)
        .u64("value", e.value)
        .u64("aux", e.aux)
        .u64("r0", e.r0)
        .u64("r1", e.r1)
        .u64("r2", e.r2)
        .u64("r3", e.r3)
        .u64("r4", e.r4)
        .u64("r5", e.r5)
        .u64("r12", e.r12)
        .u64("r13", e.sp)
        .u64("r14", e.lr)
        .end_object();
  }
  w.end_array().end_object();
}

void cyc_anchor_reply(const DebugCall& call) {
  uint64_t pc = 0;
  if (!call.request.find_u64("pc", pc)) return set_error_reply(call.reply, "missing pc");
  const uint64_t count = request_count(call.request, {"hits", "count", "max"}, 256, 65536);
  std::vector<uint64_t> cycles(static_cast<size_t>(count));
  // The return value is the number of hits stored and becomes `count`. `fp_count` in the reply
  // comes from a call that takes no pc, so it is not limited to this one.
  cycles.resize(insn_fp_cycles_at(static_cast<uint32_t>(pc), static_cast<uint32_t>(count), cycles.data()));
  JsonWriter w = begin_reply(call.reply);
  w.u64("pc", static_cast<uint32_t>(pc))
      .u64("armed", g_runtime_insn_trace ? 1 : 0)
      .u64("fp_count", insn_fp_count())
      .u64("count", cycles.size());
  w.key("cyc").array();
  for (uint64_t c : cycles) w.u64(c);
  w.end_array().end_object();
}

void irq_cap_reply(const DebugCall& call) {
  const uint64_t count = request_count(call.request, {"count", "max"}, 256, 65536);
  std::vector<IrqLogEntry> entries(static_cast<size_t>(count));
  entries.resize(irq_log_tail(entries.data(), static_cast<uint32_t>(count)));
  JsonWriter w = begin_reply(call.reply);
  // `total` comes from the log's own counter and `count` from what was copied; a larger total
  // means the reply leaves entries out.
  w.u64("total", irq_log_count()).u64("count", entries.size());
  w.key("entries").array();
  for (const IrqLogEntry& e : entries) {
    w.object()
        .u64("cycle", e.cycles)
        .u64("src", e.source)
        .u64("ret", e.return_address)
        .u64("cpsr", e.cpsr)
        .u64("from_halt", e.from_halt)
        .end_object();
  }
  w.end_array().end_object();
}

void mmio_cap_reply(const DebugCall& call) {
  const uint64_t count = request_count(call.request, {"count", "max"}, 4096, 65536);
  const uint64_t total = mmio_trace_count();
  const uint64_t oldest = mmio_trace_first();
  uint64_t start = 0;
  // Defaults to the newest records: total 10000 and count 4096 begin at 5904. When count is total
  // or more, the reply begins at the oldest record.
  if (!call.request.find_u64("start", start)) start = count < total ? total - count : oldest;
  std::vector<MmioTraceRecord> records(static_cast<size_t>(count));
  uint64_t first = 0;
  records.resize(static_cast<size_t>(mmio_trace_copy(start, records.size(), records.data(), &first)));
  JsonWriter w = begin_reply(call.reply);
  w.boolean("enabled", mmio_trace_enabled())
      .u64("total", total)
      .u64("oldest", oldest)
      .u64("first", first)
      .u64("count", records.size());
  w.key("entries").array();
  for (const MmioTraceRecord& r : records) {
    w.object()
        .u64("cycle", r.cycles)
        .u64("addr", r.address)
        .u64("value", r.value)
        .u64("size", r.width)
        .u64("pc", r.pc)
        .end_object();
  }
  w.end_array().end_object();
}

void state_hash_reply(const DebugCall& call) {
  const gba::GbaBus& bus = *call.h.bus;
  // Read once, so that the cycle count reported and the one mixed into the hash are the same.
  const uint64_t cycles = g_runtime_cycles;
  // Each memory is hashed from the same basis, so its value depends on its own bytes alone and a
  // difference between two runs can be pinned to one memory.
  const uint64_t parts[5] = {
      state_hash_bytes(bus.iwram, gba::kIwramSize, kStateHashBasis),
      state_hash_bytes(bus.ewram, gba::kEwramSize, kStateHashBasis),
      state_hash_bytes(bus.vram, gba::kVramSize, kStateHashBasis),
      state_hash_bytes(bus.palette, gba::kPaletteSize, kStateHashBasis),
      state_hash_bytes(bus.oam, gba::kOamSize, kStateHashBasis),
  };
  // Five hashes and the cycle count make 6 * 8 = 48 bytes. The shifts store each value low byte
  // first, so the result does not depend on the host's byte order. Reordering the parts would
  // change `hash` for the same state. As the cycles are included, equal memories at different
  // times agree in the five part hashes but are hashed from different input here.
  uint8_t combined[48];
  for (int i = 0; i < 6; ++i) {
    const uint64_t v = i < 5 ? parts[i] : cycles;
    for (int b = 0; b < 8; ++b) combined[8 * i + b] = static_cast<uint8_t>(v >> (8 * b));
  }
  begin_reply(call.reply)
      .u64("cycles", cycles)
      .hex64("iwram", parts[0])
      .hex64("ewram", parts[1])
      .hex64("vram", parts[2])
      .hex64("pal", parts[3])
      .hex64("oam", parts[4])
      .hex64("hash", state_hash_bytes(combined, sizeof combined, kStateHashBasis))
      .end_object();
}

// This is the FNV-1a step: xor the byte in, then multiply by the 64-bit FNV prime, wrapping modulo
// 2^64. A size of 0 returns `hash` unchanged. Passing an earlier result as `hash` continues it,
// which equals hashing the joined bytes in one call.
uint64_t state_hash_bytes(const uint8_t* bytes, size_t size, uint64_t hash) {
  for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3ull;
  return hash;
}

}  // namespace tessarine
