/*
 * Packs the running machine into one byte container and restores it from such a container. Writing
 * first settles the cycles the hardware is behind, then appends a header and tagged,
 * length-prefixed sections. Loading indexes the sections by tag, so their order does not matter,
 * and checks the mod payloads and the known sections before it overwrites any state. Reads go
 * through a bounded reader whose `ok` flag stays false after an overrun, so a caller can read
 * several fields and test once. The file functions wrap the same pair around a file held whole in
 * memory.
 */
#include "driver/snapshot/snapshot.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <map>

#include "driver/snapshot/sections.h"
#include "gba/bus.h"
#include "gba/ppu.h"
#include "platform/files.h"
#include "runtime/clock.h"
#include "runtime/dispatch.h"
#include "runtime/yield.h"

namespace tessarine {

namespace {

// Leads the MODS payload. `read_mods` accepts exactly this value, so changing it makes MODS
// sections written before the change unloadable.
constexpr uint32_t kModsFormat = 1;

// Packs the first character into the low byte, so that writing the value little-endian puts the
// letters in reading order: "CPU0" becomes 0x30555043 and is stored as 43 50 55 30. The array type
// admits only four characters and a terminator.
constexpr uint32_t tag_value(const char (&tag)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(tag[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(tag[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(tag[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(tag[3])) << 24;
}

constexpr uint32_t kTagCpu = tag_value("CPU0");
constexpr uint32_t kTagBus = tag_value("BUS0");
constexpr uint32_t kTagIo = tag_value("IO_0");
constexpr uint32_t kTagAudio = tag_value("AUD0");
constexpr uint32_t kTagSave = tag_value("SAV0");
constexpr uint32_t kTagPpu = tag_value("PPU0");
constexpr uint32_t kTagMeta = tag_value("META");
constexpr uint32_t kTagMods = tag_value("MODS");
// META and MODS are left out: a version 2 container without META loads and leaves the counters
// alone, and MODS is demanded only while the mod registry is active.
constexpr uint32_t kRequiredTags[] = {kTagCpu, kTagBus, kTagIo, kTagAudio, kTagSave, kTagPpu};

// Returns false so that a caller can store the message and leave in one statement; a null `error`
// drops the text.
bool fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

// The offset counts from the start of the container and points at the payload, past the 8 bytes of
// tag and length.
struct SectionSpan {
  size_t offset = 0;
  size_t size = 0;
};

using SectionMap = std::map<uint32_t, SectionSpan>;

// An empty reader (both ends null, ok) when the container has no such section.
SnapshotReader find_section(const uint8_t* data, const SectionMap& sections, uint32_t tag) {
  const auto it = sections.find(tag);
  if (it == sections.end()) return SnapshotReader{};
  return snapshot_reader(data + it->second.offset, it->second.size);
}

void append_section(std::vector<uint8_t>& out, uint32_t tag, const std::vector<uint8_t>& payload) {
  snapshot_put_u32(out, tag);
  snapshot_put_u32(out, static_cast<uint32_t>(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
}

// Appends one section whose payload is written straight into the container, its length patched after.
template <typename Writer>
void append_section_in_place(std::vector<uint8_t>& out, uint32_t tag, Writer&& writer) {
  snapshot_put_u32(out, tag);
  // Kept as an index, not a pointer, because the writer may grow the vector and move its storage.
  const size_t length_at = out.size();
  snapshot_put_u32(out, 0);
  writer(out);
  // The 4 subtracted is the length field itself: with `length_at` 100 and a 24-byte payload the
  // vector ends at 128, and 128 - 100 - 4 = 24.
  const uint32_t length = static_cast<uint32_t>(out.size() - length_at - 4);
  for (int i = 0; i < 4; ++i) out[length_at + i] = static_cast<uint8_t>(length >> (8 * i));
}

// Both modes run the same parse, so applying walks the bytes in exactly the layout that validation
// accepted.
enum class ModsMode { kValidate, kApply };

bool read_mods(const uint8_t* payload, size_t size, const ModStateRegistry& registry, ModsMode mode,
               std::string* error) {
  SnapshotReader r = snapshot_reader(payload, size);
  const uint32_t format = snapshot_read_u32(r);
  const uint32_t count = snapshot_read_u32(r);
  if (!r.ok || format != kModsFormat || count != registry.providers.size())
    return fail(error, "mod state: catalog format or provider count mismatch");
  // Records are matched to providers by position: the snapshot must hold the same ids and schemas
  // in the registry's order, and a reordered catalog is refused like a different one.
  for (const ModStateProvider& provider : registry.providers) {
    const uint16_t id_length = snapshot_read_u16(r);
    if (!r.ok || id_length > kModsMaxIdBytes || id_length > r.remaining())
      return fail(error, "mod state: invalid provider id in snapshot");
    std::string id(id_length, '\0');
    snapshot_read_bytes(r, id.data(), id_length);
    const uint32_t schema = snapshot_read_u32(r);
    const uint32_t length = snapshot_read_u32(r);
    // The length is held to the cap and to the bytes left before the vector is sized, so a damaged
    // field cannot ask for a huge allocation.
    if (!r.ok || length > kModsMaxPayloadBytes || length > r.remaining())
      return fail(error, "mod state: invalid provider payload length");
    if (id != provider.id || schema != provider.schema)
      return fail(error, "mod state: provider catalog/schema mismatch");
    std::vector<uint8_t> bytes(length);
    snapshot_read_bytes(r, bytes.data(), length);
    // The provider gets a reader over its own payload only, so it cannot run into the next record.
    // It has to consume that payload to the last byte, in both modes.
    SnapshotReader inner = snapshot_reader(bytes.data(), bytes.size());
    if (mode == ModsMode::kValidate) {
      std::string text;
      // A provider without `validate` counts as a refusal.
      const bool accepted = provider.validate && provider.validate(provider.user, inner, &text);
      if (!accepted || !inner.ok || !inner.at_end())
        return fail(error, text.empty() ? "mod state: provider payload rejected" : text);
    } else {
      // A provider without `apply` gets past the check below only when its payload is empty.
      if (provider.apply) provider.apply(provider.user, inner);
      // The preflight accepted this payload; a provider that now refuses it has left the state torn.
      if (!inner.ok || !inner.at_end()) std::abort();
    }
  }
  if (!r.ok || !r.at_end()) return fail(error, "mod state: trailing data in MODS section");
  return true;
}

// The run counters that META holds, in their order; a null counter is written as 0 and not loaded.
std::array<uint64_t*, 3> meta_counters(const SnapshotRequest& request) {
  return {request.steps, request.halted_cycles, request.frame};
}

// Every section checked against the running machine, before any of them is read into it.
bool check_sections(const uint8_t* data, const SectionMap& sections, const SnapshotRequest& request,
                    std::string* error) {
  const gba::GbaBus& bus = *request.bus;
  // The chain stops at the first refusal, so `error` keeps that section's message. META passes
  // when it is absent or exactly 24 bytes long; otherwise `fail` stores the text and its false
  // becomes the result.
  return check_cpu_section(find_section(data, sections, kTagCpu), bus, error) &&
         bus_snapshot_check(find_section(data, sections, kTagBus), bus, error) &&
         io_snapshot_check(find_section(data, sections, kTagIo), bus.io, error) &&
         apu_snapshot_check(find_section(data, sections, kTagAudio), bus.apu, error) &&
         save_chips_snapshot_check(find_section(data, sections, kTagSave), bus.save, error) &&
         ppu_snapshot_check(find_section(data, sections, kTagPpu), *request.ppu, error) &&
         (!sections.count(kTagMeta) ||
          find_section(data, sections, kTagMeta).remaining() == kMetaSectionBytes ||
          fail(error, "snapshot: META section has the wrong size"));
}

// Returns nothing because `check_sections` must already have accepted the same map; calling it on
// unchecked sections could leave the machine half loaded.
void read_sections(const uint8_t* data, const SectionMap& sections, const SnapshotRequest& request) {
  gba::GbaBus& bus = *request.bus;
  read_cpu_section(find_section(data, sections, kTagCpu));
  bus_snapshot_read(find_section(data, sections, kTagBus), bus);
  io_snapshot_read(find_section(data, sections, kTagIo), bus.io);
  apu_snapshot_read(find_section(data, sections, kTagAudio), bus.apu);
  save_chips_snapshot_read(find_section(data, sections, kTagSave), bus.save);
  ppu_snapshot_read(find_section(data, sections, kTagPpu), *request.ppu);
  if (!sections.count(kTagMeta)) return;
  SnapshotReader meta = find_section(data, sections, kTagMeta);
  for (uint64_t* counter : meta_counters(request)) {
    // Read even when the counter is null: skipping it would hand the next counter the wrong 8
    // bytes.
    const uint64_t value = snapshot_read_u64(meta);
    if (counter) *counter = value;
  }
}

}  // namespace

// ---- reader and appenders ----

SnapshotReader snapshot_reader(const uint8_t* data, size_t size) {
  SnapshotReader r;
  r.cursor = data;
  // Null data gives an empty reader whatever `size` says.
  r.end = data ? data + size : nullptr;
  return r;
}

void snapshot_read_bytes(SnapshotReader& r, void* destination, size_t n) {
  // Leaves before `memcpy`, which must not be given null pointers even for zero bytes; an empty
  // vector may supply one.
  if (n == 0) return;
  if (r.remaining() < n) {
    // A short read is all or nothing: the destination is zeroed instead of left uninitialised, and
    // the cursor stays where it was.
    std::memset(destination, 0, n);
    r.ok = false;
    return;
  }
  std::memcpy(destination, r.cursor, n);
  r.cursor += n;
}

// Lends a pointer into the reader's buffer without copying, valid only while that buffer lives.
// Test `ok` rather than the pointer, since zero bytes from an empty reader also give null.
const uint8_t* snapshot_read_view(SnapshotReader& r, size_t n) {
  if (r.remaining() < n) {
    r.ok = false;
    return nullptr;
  }
  const uint8_t* at = r.cursor;
  r.cursor += n;
  return at;
}

namespace {

// Builds the value from the low byte up. Unlike the block read, it uses what is left: a 4-byte
// read with only 34 12 remaining consumes both, returns 0x00001234 and clears `ok`.
uint64_t read_le(SnapshotReader& r, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) {
    if (r.cursor == r.end) {
      r.ok = false;
      continue;
    }
    v |= static_cast<uint64_t>(*r.cursor++) << (8 * i);
  }
  return v;
}

// Shifting makes the output independent of the host's byte order: 0x1234 in 4 bytes is 34 12 00
// 00.
void put_le(std::vector<uint8_t>& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

uint8_t snapshot_read_u8(SnapshotReader& r) {
  return static_cast<uint8_t>(read_le(r, 1));
}
uint16_t snapshot_read_u16(SnapshotReader& r) {
  return static_cast<uint16_t>(read_le(r, 2));
}
uint32_t snapshot_read_u32(SnapshotReader& r) {
  return static_cast<uint32_t>(read_le(r, 4));
}
uint64_t snapshot_read_u64(SnapshotReader& r) {
  return read_le(r, 8);
}
bool snapshot_read_bool(SnapshotReader& r) {
  // Any nonzero byte reads as true, although the appender writes only 0 or 1.
  return snapshot_read_u8(r) != 0;
}

void snapshot_put_u8(std::vector<uint8_t>& out, uint8_t v) {
  out.push_back(v);
}
void snapshot_put_u16(std::vector<uint8_t>& out, uint16_t v) {
  put_le(out, v, 2);
}
void snapshot_put_u32(std::vector<uint8_t>& out, uint32_t v) {
  put_le(out, v, 4);
}
void snapshot_put_u64(std::vector<uint8_t>& out, uint64_t v) {
  put_le(out, v, 8);
}
void snapshot_put_bool(std::vector<uint8_t>& out, bool v) {
  out.push_back(v ? 1 : 0);
}
void snapshot_put_bytes(std::vector<uint8_t>& out, const void* bytes, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  out.insert(out.end(), p, p + n);
}

// ---- mod-state registry ----

ModStateRegistry& mod_state_registry() {
  // A function-local static is built on the first call, so other static initialisers can already
  // register with it.
  static ModStateRegistry registry;
  return registry;
}

bool write_mods_section(const ModStateRegistry& registry, std::vector<uint8_t>& out, std::string* error) {
  snapshot_put_u32(out, kModsFormat);
  snapshot_put_u32(out, static_cast<uint32_t>(registry.providers.size()));
  for (const ModStateProvider& provider : registry.providers) {
    // Collected in a buffer of its own because the payload's size is written ahead of it.
    std::vector<uint8_t> payload;
    std::string text;
    if (!provider.save || !provider.save(provider.user, payload, &text)) return fail(error, text);
    if (payload.size() > kModsMaxPayloadBytes) return fail(error, "mod state: provider payload too large");
    snapshot_put_u16(out, static_cast<uint16_t>(provider.id.size()));
    snapshot_put_bytes(out, provider.id.data(), provider.id.size());
    snapshot_put_u32(out, provider.schema);
    snapshot_put_u32(out, static_cast<uint32_t>(payload.size()));
    snapshot_put_bytes(out, payload.data(), payload.size());
  }
  return true;
}

bool mods_preflight(const uint8_t* payload, size_t size, const ModStateRegistry& registry,
                    std::string* error) {
  return read_mods(payload, size, registry, ModsMode::kValidate, error);
}

void mods_apply(const uint8_t* payload, size_t size, const ModStateRegistry& registry) {
  // The result is dropped, so this must follow a successful `mods_preflight` on the same bytes and
  // registry.
  read_mods(payload, size, registry, ModsMode::kApply, nullptr);
}

// Pads short text with zeros and cuts long text; text that fills the field leaves no terminator,
// so compare it by its full size.
void sha1_text_field(const char* text, uint8_t field[kSnapshotShaBytes]) {
  std::memset(field, 0, kSnapshotShaBytes);
  if (!text) return;
  for (size_t i = 0; i < kSnapshotShaBytes && text[i] != '\0'; ++i) field[i] = static_cast<uint8_t>(text[i]);
}

// ---- container ----

bool write_snapshot(std::vector<uint8_t>* out, const SnapshotRequest& request, std::string* error) {
  if (!out) return fail(error, "snapshot: output buffer not provided");
  if (!request.bus || !request.ppu) return fail(error, "snapshot: bus/ppu not wired");
  gba::GbaBus& bus = *request.bus;
  gba::GbaPpu& ppu = *request.ppu;

  uint8_t sha[kSnapshotShaBytes];
  sha1_text_field(request.rom_sha1, sha);
  std::vector<uint8_t> mods;
  const bool with_mods = request.mods && request.mods->active();
  // Built before the container is touched, so a provider's refusal returns with the caller's
  // buffer still intact.
  if (with_mods && !write_mods_section(*request.mods, mods, error)) return false;

  // The hardware lags the CPU by the pending cycles; run them in (no event falls inside them) so that
  // the snapshot does not lose them.
  if (g_runtime_pending_cycles != 0 && runtime_bus() == &bus && runtime_ppu() == &ppu) {
    // Has to come before the section writers, which would otherwise record the hardware at its
    // earlier time.
    runtime_flush_pending(&bus, &ppu);
    reschedule_events(&bus, &ppu);
  }

  std::vector<uint8_t>& c = *out;
  c.clear();
  // One allocation at most; a reused buffer (the rewind ring's) has the room already.
  c.reserve(kSnapshotHeaderBytes + 8 * 8 + kCpuRecordBytes + 4 + 4 * size_t{runtime_call_stack_depth()} +
            kBusSectionBytes + kIoSectionBytes + kAudioSectionBytes + kPpuSectionBytes + kMetaSectionBytes +
            gba::kEepromCapacity + 64 + bus.save.eeprom_bits.size() + bus.save.flash_data.size() +
            bus.save.sram_data.size() + mods.size());
  snapshot_put_bytes(c, "GBAS", 4);
  snapshot_put_u32(c, kSnapshotVersion);
  snapshot_put_bytes(c, sha, sizeof sha);
  // Six hardware sections and META make 7, MODS makes 8. This must match the appends below,
  // because the loader walks exactly this many and refuses leftover bytes.
  snapshot_put_u32(c, with_mods ? 8 : 7);
  append_section_in_place(c, kTagCpu, [](std::vector<uint8_t>& o) { write_cpu_section(o); });
  append_section_in_place(c, kTagBus, [&](std::vector<uint8_t>& o) { bus_snapshot_write(bus, o); });
  append_section_in_place(c, kTagIo, [&](std::vector<uint8_t>& o) { io_snapshot_write(bus.io, o); });
  append_section_in_place(c, kTagAudio, [&](std::vector<uint8_t>& o) { apu_snapshot_write(bus.apu, o); });
  append_section_in_place(c, kTagSave,
                          [&](std::vector<uint8_t>& o) { save_chips_snapshot_write(bus.save, o); });
  append_section_in_place(c, kTagPpu, [&](std::vector<uint8_t>& o) { ppu_snapshot_write(ppu, o); });
  append_section_in_place(c, kTagMeta, [&](std::vector<uint8_t>& o) {
    for (const uint64_t* counter : meta_counters(request)) snapshot_put_u64(o, counter ? *counter : 0);
  });
  if (with_mods) append_section(c, kTagMods, mods);
  return true;
}

bool read_snapshot(const uint8_t* data, size_t size, const SnapshotRequest& request, std::string* error) {
  if (!request.bus || !request.ppu) return fail(error, "snapshot: bus/ppu not wired");
  if (!data || size == 0) return fail(error, "snapshot: empty/unreadable memory state");
  if (size < 4 || std::memcmp(data, "GBAS", 4) != 0)
    return fail(error, "snapshot: bad magic (not a GBAS file)");

  SnapshotReader header = snapshot_reader(data + 4, size - 4);
  const uint32_t version = snapshot_read_u32(header);
  // Version 1 is still accepted, but only with the fixed set of sections tested further down.
  if (version != 1 && version != 2) {
    return fail(error, "snapshot: version mismatch (file v" + std::to_string(version) + ", runtime v" +
                           std::to_string(kSnapshotVersion) + ")");
  }
  uint8_t stored_sha[kSnapshotShaBytes];
  snapshot_read_bytes(header, stored_sha, sizeof stored_sha);
  // A null or empty hash in the request skips the comparison, and the container loads for
  // whichever image is running.
  if (request.rom_sha1 && request.rom_sha1[0] != '\0') {
    uint8_t expected[kSnapshotShaBytes];
    sha1_text_field(request.rom_sha1, expected);
    if (std::memcmp(stored_sha, expected, sizeof expected) != 0)
      return fail(error, "snapshot: ROM SHA-1 mismatch (state was saved against a different ROM)");
  }
  const uint32_t count = snapshot_read_u32(header);
  if (!header.ok) return fail(error, "snapshot: truncated header");
  // Each section needs at least its 8-byte header, so 100 bytes after the container header allow
  // at most 12. The truncation test comes first so that the subtraction cannot wrap.
  if (count > (size - kSnapshotHeaderBytes) / 8) return fail(error, "snapshot: impossible section count");

  SectionMap sections;
  size_t at = kSnapshotHeaderBytes;
  for (uint32_t i = 0; i < count; ++i) {
    if (size - at < 8) return fail(error, "snapshot: truncated section header");
    SnapshotReader section_header = snapshot_reader(data + at, 8);
    const uint32_t tag = snapshot_read_u32(section_header);
    const uint32_t length = snapshot_read_u32(section_header);
    at += 8;
    // Compared with the bytes left instead of adding to `at`, so a huge length cannot overflow. It
    // also keeps `at` within `size`, which the next round's subtraction relies on.
    if (length > size - at) return fail(error, "snapshot: section overruns file");
    // `emplace` keeps the first entry and reports a repeated tag. Unknown tags are stored too, and
    // in version 2 they are simply ignored.
    if (!sections.emplace(tag, SectionSpan{at, length}).second)
      return fail(error, "snapshot: duplicate section");
    at += length;
  }
  if (at != size) return fail(error, "snapshot: trailing container data");
  for (uint32_t tag : kRequiredTags)
    if (!sections.count(tag)) return fail(error, "snapshot: missing required section");
  // With the six required tags present, seven sections including META leave no room for MODS or an
  // unknown tag.
  if (version == 1 && (sections.size() != 7 || !sections.count(kTagMeta)))
    return fail(error, "snapshot: unsupported legacy v1 section catalog");

  static const ModStateRegistry kEmptyRegistry;
  const ModStateRegistry& registry = request.mods ? *request.mods : kEmptyRegistry;
  const bool has_mods = sections.count(kTagMods) != 0;
  if (registry.active()) {
    if (version == 1) return fail(error, "snapshot: legacy v1 has no MODS migration for active mod catalog");
    if (!has_mods) return fail(error, "snapshot: missing MODS section for active mod catalog");
  }
  const SectionSpan mods_span = has_mods ? sections.at(kTagMods) : SectionSpan{};
  // Checked even when the registry is inactive: with no registry in the request, only a catalog of
  // zero providers passes.
  if (has_mods) {
    std::string text;
    if (!mods_preflight(data + mods_span.offset, mods_span.size, registry, &text))
      return fail(error, text.empty() ? "snapshot: MODS preflight failed" : text);
  }

  // The last test that can refuse the load; the machine is still unchanged when it does.
  if (!check_sections(data, sections, request, error)) return false;

  // From here on the load cannot fail.
  read_sections(data, sections, request);
  if (has_mods && registry.active()) mods_apply(data + mods_span.offset, mods_span.size, registry);

  // These notifications run only after a complete load, once the sections and mod payloads are in
  // place.
  runtime_clock_after_load();
  request.bus->apu.apu_state_loaded();
  runtime_note_state_replaced();
  return true;
}

bool save_snapshot_file(const std::string& path, const SnapshotRequest& request, std::string* error) {
  std::vector<uint8_t> bytes;
  // The container is complete in memory before the file system is touched, so a refused snapshot
  // leaves an existing file alone.
  if (!write_snapshot(&bytes, request, error)) return false;
  platform::AtomicWriteFailure failure;
  if (platform::write_file_atomically(path, bytes.data(), bytes.size(), &failure)) return true;
  // Failures up to opening the temporary file are reported as open errors, later ones as write
  // errors.
  const bool opening = failure.step == platform::AtomicWriteStep::kCreateDirectory ||
                       failure.step == platform::AtomicWriteStep::kOpenTemporary;
  return fail(error, std::string(opening ? "snapshot: cannot open for write: " : "snapshot: write failed: ") +
                         path + " (" + failure.system_message + ")");
}

bool load_snapshot_file(const std::string& path, const SnapshotRequest& request, std::string* error) {
  platform::FileRead file;
  std::string text;
  if (!platform::read_file_bounded(path, kSnapshotMaxFileBytes, &file, &text))
    return fail(error, "snapshot: read failed: " + path);
  // A successful call can still mean there are no bytes to use. The order picks the right message:
  // missing, then empty, then present but not read because it exceeds the limit.
  if (!file.exists) return fail(error, "snapshot: cannot open for read: " + path);
  if (file.size == 0) return fail(error, "snapshot: empty/unreadable: " + path);
  if (!file.read) return fail(error, "snapshot: file too large: " + path);
  return read_snapshot(file.bytes.data(), file.bytes.size(), request, error);
}

}  // namespace tessarine
