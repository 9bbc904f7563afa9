#include "debug/ring_dumps.h"

#include <algorithm>
#include <vector>

#include "platform/files.h"
#include "runtime/irq.h"
#include "runtime/trace.h"

namespace tessarine {

namespace {

// Records are copied out in slices so that a full ring (640 MB) is never duplicated.
constexpr uint32_t kChunkRecords = 16384;

void put_u32(platform::StagedWriter& f, uint32_t v) {
  const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                        static_cast<uint8_t>(v >> 24)};
  f.write(b, 4);
}

void put_u64(platform::StagedWriter& f, uint64_t v) {
  put_u32(f, static_cast<uint32_t>(v));
  put_u32(f, static_cast<uint32_t>(v >> 32));
}

// Calls visit(index, record) for the held records first .. count - 1, oldest first.
template <typename Visit>
void for_each_fingerprint(uint32_t first, Visit visit) {
  std::vector<InsnFingerprint> chunk(kChunkRecords);
  const uint32_t count = runtime_insn_fp_count();
  for (uint32_t at = first; at < count;) {
    const uint32_t n = runtime_insn_fp_copy(at, kChunkRecords, chunk.data());
    if (n == 0) break;
    for (uint32_t i = 0; i < n; ++i) visit(at + i - first, chunk[i]);
    at += n;
  }
}

}  // namespace

bool report_path_is_off(const char* path) {
  return !path || !*path || std::string(path) == "/dev/null" || std::string(path) == "NUL";
}

uint32_t insn_fp_count() {
  return runtime_insn_fp_count();
}

uint32_t insn_fp_cycles_at(uint32_t pc, uint32_t max, uint64_t* out) {
  if (max == 0 || !out || runtime_insn_fp_count() == 0) return 0;
  uint32_t found = 0;
  std::vector<InsnFingerprint> chunk(kChunkRecords);
  const uint32_t count = runtime_insn_fp_count();
  for (uint32_t at = 0; at < count && found < max;) {
    const uint32_t n = runtime_insn_fp_copy(at, kChunkRecords, chunk.data());
    if (n == 0) break;
    for (uint32_t i = 0; i < n && found < max; ++i) {
      if (chunk[i].pc == pc) out[found++] = chunk[i].cycles;
    }
    at += n;
  }
  return found;
}

void insn_fp_reset() {
  runtime_insn_fp_reset();
}

uint32_t write_insn_fp_file(const char* path) {
  const uint32_t count = runtime_insn_fp_count();
  if (report_path_is_off(path) || count == 0) return 0;
  platform::StagedWriter f(path);
  if (!f.ok()) return 0;
  f.write("GFP1", 4);
  put_u32(f, static_cast<uint32_t>(sizeof(InsnFingerprint)));
  put_u64(f, count);
  uint32_t written = 0;
  for_each_fingerprint(0, [&](uint32_t, const InsnFingerprint& r) {
    put_u64(f, r.cycles);
    put_u32(f, r.pc);
    put_u32(f, r.cpsr);
    for (uint32_t reg : r.r) put_u32(f, reg);
    ++written;
  });
  return f.commit() ? written : 0;
}

uint32_t write_insn_fp_csv(const char* path, uint32_t limit) {
  const uint32_t count = runtime_insn_fp_count();
  if (report_path_is_off(path) || count == 0) return 0;
  const uint32_t take = limit == 0 ? count : std::min(limit, count);
  platform::StagedWriter f(path);
  if (!f.ok()) return 0;
  f.print("idx,cycles,pc,cpsr,r0,r1,r2,r3,r4,r5,r6,r7,r8,r9,r10,r11,r12,sp,lr,r15\n");
  uint32_t written = 0;
  for_each_fingerprint(count - take, [&](uint32_t i, const InsnFingerprint& r) {
    f.print("%u,%llu,0x%08X,0x%08X", i, static_cast<unsigned long long>(r.cycles), r.pc, r.cpsr);
    for (uint32_t reg : r.r) f.print(",0x%08X", reg);
    f.write("\n", 1);
    ++written;
  });
  return f.commit() ? written : 0;
}

uint32_t write_irq_log_csv(const char* path) {
  const uint32_t count = irq_log_count();
  if (report_path_is_off(path) || count == 0) return 0;
  std::vector<IrqLogEntry> entries(count);
  entries.resize(irq_log_tail(entries.data(), count));
  platform::StagedWriter f(path);
  if (!f.ok()) return 0;
  f.print("seq,cycles,src,ret,cpsr,from_halt\n");
  for (uint32_t i = 0; i < entries.size(); ++i) {
    const IrqLogEntry& e = entries[i];
    f.print("%u,%llu,0x%04x,0x%08x,0x%08x,%u\n", i, static_cast<unsigned long long>(e.cycles),
                 e.source, e.return_address, e.cpsr, e.from_halt);
  }
  return f.commit() ? static_cast<uint32_t>(entries.size()) : 0;
}

uint32_t write_swi_log_csv(const char* path) {
  const uint32_t count = swi_log_count();
  if (report_path_is_off(path) || count == 0) return 0;
  std::vector<SwiLogEntry> entries(count);
  entries.resize(swi_log_tail(entries.data(), count));
  platform::StagedWriter f(path);
  if (!f.ok()) return 0;
  f.print("seq,cycles,imm,ret,r0,r1,r2,lr,iwflags\n");
  for (uint32_t i = 0; i < entries.size(); ++i) {
    const SwiLogEntry& e = entries[i];
    f.print("%u,%llu,%u,0x%08x,0x%08x,0x%08x,0x%08x,0x%08x,0x%08x\n", i,
                 static_cast<unsigned long long>(e.cycles), e.comment, e.return_address, e.r0, e.r1, e.r2,
                 e.r14, e.wait_flags);
  }
  return f.commit() ? static_cast<uint32_t>(entries.size()) : 0;
}

}  // namespace tessarine
