// The "GBAS" snapshot container: the whole guest machine in one byte sequence, shared by savestate slots,
// the suspend snapshot, the rewind ring, "--load-state" and the debug server. Every operation runs while
// the guest is stopped. A load is validated whole, every section against its written length and every
// field against its range, before the first byte of guest state changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gba {
class GbaBus;
class GbaPpu;
}  // namespace gba

namespace tessarine {

inline constexpr uint32_t kSnapshotVersion = 2;
inline constexpr size_t kSnapshotHeaderBytes = 52;
inline constexpr size_t kSnapshotShaBytes = 40;
inline constexpr uint32_t kModsMaxIdBytes = 64;
inline constexpr uint32_t kModsMaxPayloadBytes = 0x400000;
// Far above any container this machine writes; a larger file is refused before it is read.
inline constexpr uint64_t kSnapshotMaxFileBytes = 64ull << 20;

// A bounded cursor over a borrowed byte range. A read past the end yields zeros, does not advance over
// missing bytes and clears `ok`.
struct SnapshotReader {
  const uint8_t* cursor = nullptr;
  const uint8_t* end = nullptr;
  bool ok = true;

  size_t remaining() const { return static_cast<size_t>(end - cursor); }
  bool at_end() const { return cursor == end; }
};

SnapshotReader snapshot_reader(const uint8_t* data, size_t size);
void snapshot_read_bytes(SnapshotReader& r, void* destination, size_t n);
uint8_t snapshot_read_u8(SnapshotReader& r);
uint16_t snapshot_read_u16(SnapshotReader& r);
uint32_t snapshot_read_u32(SnapshotReader& r);
uint64_t snapshot_read_u64(SnapshotReader& r);
bool snapshot_read_bool(SnapshotReader& r);
// A view of the next n bytes without copying them; null (and ok cleared) when fewer remain.
const uint8_t* snapshot_read_view(SnapshotReader& r, size_t n);

// Little-endian appenders for the section writers.
void snapshot_put_u8(std::vector<uint8_t>& out, uint8_t v);
void snapshot_put_u16(std::vector<uint8_t>& out, uint16_t v);
void snapshot_put_u32(std::vector<uint8_t>& out, uint32_t v);
void snapshot_put_u64(std::vector<uint8_t>& out, uint64_t v);
void snapshot_put_bool(std::vector<uint8_t>& out, bool v);
void snapshot_put_bytes(std::vector<uint8_t>& out, const void* bytes, size_t n);

// One provider of extra state saved beside the machine (none is registered in this program).
struct ModStateProvider {
  uint32_t schema = 0;
  void* user = nullptr;
  bool (*save)(void* user, std::vector<uint8_t>& out, std::string* error) = nullptr;
  bool (*validate)(void* user, SnapshotReader& payload, std::string* error) = nullptr;
  void (*apply)(void* user, SnapshotReader& payload) = nullptr;
  std::string id;
};

struct ModStateRegistry {
  std::vector<ModStateProvider> providers;
  bool active() const { return !providers.empty(); }
};

// The process-wide registry, created on first use. Not locked: providers register before the first
// snapshot.
ModStateRegistry& mod_state_registry();

// What writing and reading work on; everything is borrowed from the run.
struct SnapshotRequest {
  gba::GbaBus* bus = nullptr;
  gba::GbaPpu* ppu = nullptr;
  const char* rom_sha1 = nullptr;  // 40 lower-case digits; null or empty skips the check on load
  uint64_t* steps = nullptr;
  uint64_t* halted_cycles = nullptr;
  uint64_t* frame = nullptr;
  ModStateRegistry* mods = nullptr;
};

// Replaces `out` with the whole container. Cycles still pending on the runtime clock are run into the
// hardware first, so that the snapshot holds the machine as the CPU sees it. The storage of `out` is
// reused, which keeps a full rewind ring from allocating.
bool write_snapshot(std::vector<uint8_t>* out, const SnapshotRequest& request, std::string* error);

// Validates the whole container, then loads it. On success the runtime clock restarts at 0 with nothing
// pending and events rescheduled, the sound driver's shadow forgets the old timeline, and the state
// generation moves on. On failure nothing of the machine has changed.
bool read_snapshot(const uint8_t* data, size_t size, const SnapshotRequest& request, std::string* error);

// The file is written to "<path>.tmp" and moved over `path`, so a failed write leaves the old file.
bool save_snapshot_file(const std::string& path, const SnapshotRequest& request, std::string* error);
bool load_snapshot_file(const std::string& path, const SnapshotRequest& request, std::string* error);

// Copies a text into a 40-byte field up to its terminator or 40 characters; the rest is zeros.
void sha1_text_field(const char* text, uint8_t field[kSnapshotShaBytes]);

// The MODS payload codec (exposed for the tests; nothing registers a provider in this program).
bool write_mods_section(const ModStateRegistry& registry, std::vector<uint8_t>& out, std::string* error);
bool mods_preflight(const uint8_t* payload, size_t size, const ModStateRegistry& registry,
                    std::string* error);
void mods_apply(const uint8_t* payload, size_t size, const ModStateRegistry& registry);

}  // namespace tessarine
