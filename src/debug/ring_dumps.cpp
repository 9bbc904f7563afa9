#include "debug/ring_dumps.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "runtime/irq.h"
#include "runtime/trace.h"

namespace fs = std::filesystem;

namespace tessarine {

namespace {

// Records are copied out in slices so that a full ring (640 MB) is never duplicated.
constexpr uint32_t kChunkRecords = 16384;

void put_u32(std::FILE* f, uint32_t v) {
  const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                        static_cast<uint8_t>(v >> 24)};
  std::fwrite(b, 1, 4, f);
}

void put_u64(std::FILE* f, uint64_t v) {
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

ReplacingFile::ReplacingFile(const std::string& path) : path_(path), temporary_(path + ".tmp") {
  std::error_code ec;
  fs::remove(temporary_, ec);  // a stale file or link there is removed, never followed
  file_ = std::fopen(temporary_.c_str(), "wbx");
}

ReplacingFile::~ReplacingFile() {
  if (!file_) return;
  std::fclose(file_);
  std::error_code ec;
  fs::remove(temporary_, ec);
}

bool ReplacingFile::commit() {
  if (!file_) return false;
  const bool written = std::ferror(file_) == 0;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  std::error_code ec;
  if (!written || !closed) {
    fs::remove(temporary_, ec);
    return false;
  }
  fs::rename(temporary_, path_, ec);
  if (ec) fs::remove(temporary_, ec);
  return !ec;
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
  ReplacingFile file(path);
  std::FILE* f = file.get();
  if (!f) return 0;
  std::fwrite("GFP1", 1, 4, f);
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
  return file.commit() ? written : 0;
}

uint32_t write_insn_fp_csv(const char* path, uint32_t limit) {
  const uint32_t count = runtime_insn_fp_count();
  if (report_path_is_off(path) || count == 0) return 0;
  const uint32_t take = limit == 0 ? count : std::min(limit, count);
  ReplacingFile file(path);
  std::FILE* f = file.get();
  if (!f) return 0;
  std::fputs("idx,cycles,pc,cpsr,r0,r1,r2,r3,r4,r5,r6,r7,r8,r9,r10,r11,r12,sp,lr,r15\n", f);
  uint32_t written = 0;
  for_each_fingerprint(count - take, [&](uint32_t i, const InsnFingerprint& r) {
    std::fprintf(f, "%u,%llu,0x%08X,0x%08X", i, static_cast<unsigned long long>(r.cycles), r.pc, r.cpsr);
    for (uint32_t reg : r.r) std::fprintf(f, ",0x%08X", reg);
    std::fputc('\n', f);
    ++written;
  });
  return file.commit() ? written : 0;
}

uint32_t write_irq_log_csv(const char* path) {
  const uint32_t count = irq_log_count();
  if (report_path_is_off(path) || count == 0) return 0;
  std::vector<IrqLogEntry> entries(count);
  entries.resize(irq_log_tail(entries.data(), count));
  ReplacingFile file(path);
  std::FILE* f = file.get();
  if (!f) return 0;
  std::fputs("seq,cycles,src,ret,cpsr,from_halt\n", f);
  for (uint32_t i = 0; i < entries.size(); ++i) {
    const IrqLogEntry& e = entries[i];
    std::fprintf(f, "%u,%llu,0x%04x,0x%08x,0x%08x,%u\n", i, static_cast<unsigned long long>(e.cycles),
                 e.source, e.return_address, e.cpsr, e.from_halt);
  }
  return file.commit() ? static_cast<uint32_t>(entries.size()) : 0;
}

uint32_t write_swi_log_csv(const char* path) {
  const uint32_t count = swi_log_count();
  if (report_path_is_off(path) || count == 0) return 0;
  std::vector<SwiLogEntry> entries(count);
  entries.resize(swi_log_tail(entries.data(), count));
  ReplacingFile file(path);
  std::FILE* f = file.get();
  if (!f) return 0;
  std::fputs("seq,cycles,imm,ret,r0,r1,r2,lr,iwflags\n", f);
  for (uint32_t i = 0; i < entries.size(); ++i) {
    const SwiLogEntry& e = entries[i];
    std::fprintf(f, "%u,%llu,%u,0x%08x,0x%08x,0x%08x,0x%08x,0x%08x,0x%08x\n", i,
                 static_cast<unsigned long long>(e.cycles), e.comment, e.return_address, e.r0, e.r1, e.r2,
                 e.r14, e.wait_flags);
  }
  return file.commit() ? static_cast<uint32_t>(entries.size()) : 0;
}

}  // namespace tessarine
