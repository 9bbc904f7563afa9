#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "debug/diagnostics.h"
#include "debug/ring_dumps.h"
#include "gba/bus.h"
#include "gba/mp2k_shadow.h"
#include "platform/files.h"
#include "runtime/clock.h"
#include "runtime/cpu_state.h"
#include "runtime/trace.h"

namespace {

constexpr uint32_t kFingerprintTail = 16384;
constexpr size_t kObjectLineLimit = 252;

// A spin is often the game waiting on its sound driver: its state goes into the report.
std::string sound_driver_text(const gba::GbaBus& bus) {
  std::string text;
  gba::mp2k_inspect_json(bus, text);
  return text;
}

std::string registers_line() {
  std::string line;
  char part[24];
  for (int i = 0; i < 16; ++i) {
    std::snprintf(part, sizeof part, "r%d=0x%08X ", i, g_cpu.R[i]);
    line += part;
  }
  return line;
}

// The words of the object R0 points at: a busy-spin usually polls a field of one. Read through the
// side-effect-free view: a bus read could touch I/O registers or open-bus state of the frozen machine.
std::string object_line(const gba::GbaBus& bus) {
  const gba::GuestMemoryView view = gba::guest_memory_view(bus);
  const auto word = [&view](uint32_t address) {
    uint32_t v = 0;
    return view.read_u32(address, v) ? v : 0u;
  };
  const uint32_t base = g_cpu.R[0];
  char text[96];
  std::snprintf(text, sizeof text, "obj@r0=0x%08X  *(r0+0x5c)=0x%08X  obj[0x00..0x60]:", base,
                word(base + 0x5C));
  std::string line = text;
  for (uint32_t offset = 0; offset <= 0x5C; offset += 4) {
    std::snprintf(text, sizeof text, " %08X", word(base + offset));
    if (line.size() + std::char_traits<char>::length(text) > kObjectLineLimit) break;
    line += text;
  }
  return line;
}

uint32_t write_trace_tail(const char* path) {
  std::vector<RuntimeTraceEntry> records(RUNTIME_TRACE_RING_SIZE);
  const uint32_t n = runtime_trace_tail(records.data(), RUNTIME_TRACE_RING_SIZE);
  tessarine::platform::StagedWriter f(path);
  if (!f.ok()) return n;
  f.print("seq,cycles,kind,pc,addr,value,aux,r0,r1,r2,r3,r4,r5,r12,sp,lr\n");
  for (uint32_t i = 0; i < n; ++i) {
    const RuntimeTraceEntry& e = records[i];
    f.print(
        "%u,%llu,%u,0x%08X,0x%08X,0x%08X,0x%X,0x%08X,0x%08X,0x%08X,0x%08X,0x%08X,0x%08X,0x%08X,0x%08X,"
        "0x%08X\n",
        e.sequence, static_cast<unsigned long long>(e.cycles), e.kind, e.pc, e.address, e.value, e.aux, e.r0,
        e.r1, e.r2, e.r3, e.r4, e.r5, e.r12, e.sp, e.lr);
  }
  f.commit();
  return n;
}

}  // namespace

void hang_watchdog_dump(const char* reason) {
  gba::GbaBus* bus = runtime_bus();
  if (!bus) return;
  const std::string m4a = sound_driver_text(*bus);
  const std::string regs = registers_line();
  const std::string object = object_line(*bus);
  const auto cycles = static_cast<unsigned long long>(g_runtime_cycles);
  const auto vblanks = static_cast<unsigned long long>(vblank_starts);

  std::fprintf(
      stderr,
      "\n[hang-watchdog] %s\n  pc=0x%08X cpsr=0x%08X cycles=%llu vblank_starts=%llu\n  %s\n  %s\n  m4a=%s\n",
      reason, g_cpu.R[15], g_cpu.cpsr, cycles, vblanks, regs.c_str(), object.c_str(), m4a.c_str());

  if (tessarine::platform::StagedWriter f("hang_dump.log"); f.ok()) {
    f.print("reason=%s\npc=0x%08X\ncpsr=0x%08X\ncycles=%llu\nvblank_starts=%llu\nregs=%s\n%s\nm4a=%s\n",
            reason, g_cpu.R[15], g_cpu.cpsr, cycles, vblanks, regs.c_str(), object.c_str(), m4a.c_str());
    f.commit();
  }

  const uint32_t fingerprints = tessarine::write_insn_fp_csv("hang_fp_tail.csv", kFingerprintTail);
  std::fprintf(stderr,
               "[hang-watchdog] wrote hang_fp_tail.csv (%u records); arm TESSARINE_INSN_TRACE=1 if 0.\n",
               fingerprints);
  const uint32_t traced = write_trace_tail("hang_trace.csv");
  std::fprintf(
      stderr,
      "[hang-watchdog] wrote hang_trace.csv (%u mem-write/branch records \u2014 frozen at spin onset; find "
      "the corrupt-value writer here).\n",
      traced);
  std::fflush(stderr);
}
