#include "gba/io.h"

#include <atomic>
#include <cstdio>

#include "gba/apu.h"
#include "gba/mmio_trace.h"
#include "gba/ppu.h"
#include "gba/serial.h"
#include "runtime/clock.h"
#include "runtime/cpu_state.h"
#include "runtime/env.h"

namespace gba {

namespace {

constexpr uint32_t kRegCount = sizeof(GbaIo::regs);

enum IoReg : uint32_t {
  kDispstat = 0x004,
  kVcount = 0x006,
  kBg2X = 0x028,
  kBg2YEnd = 0x02F,
  kBg2Y = 0x02C,
  kBg3X = 0x038,
  kBg3Y = 0x03C,
  kBg3YEnd = 0x03F,
  kSoundFirst = 0x060,
  kSoundLast = 0x0AF,
  kSoundcntL = 0x080,
  kSoundcntH = 0x082,
  kSoundbias = 0x088,
  kTimerFirst = 0x100,
  kTimerEnd = 0x110,
  kSiocnt = 0x128,
  kKeyinput = 0x130,
  kKeycnt = 0x132,
  kIe = 0x200,
  kIf = 0x202,
  kIme = 0x208,
  kPostflg = 0x300,
  kHaltcnt = 0x301,
  kUndocumented410 = 0x410,
};

// DMAxCNT_H of channels 0-3.
constexpr uint32_t kDmaControl[4] = {0x0BA, 0x0C6, 0x0D2, 0x0DE};

// FIFO reset bits read as 0: they act on the write and are not kept.
constexpr uint16_t kSoundcntHMask = 0x77FF;

constexpr uint32_t kIoBase = 0x04000000;

constexpr uint32_t kKeyMask = 0x3FF;
constexpr uint16_t kKeycntIrqEnable = 1u << 14;
constexpr uint16_t kKeycntAllKeys = 1u << 15;

// DISPSTAT bits 0-2 are status the PPU drives; bits 3-15 belong to the game.
constexpr uint16_t kDispstatStatusBits = 0x0007;

uint16_t dispstat_live(const GbaIo& io, const GbaPpu& ppu) {
  const uint16_t stored = io.reg16(kDispstat);
  uint16_t v = stored & ~kDispstatStatusBits;
  if (ppu.line >= kVisibleLines) v |= 1u << 0;
  if (ppu.dot >= kHBlankDot) v |= 1u << 1;
  if (ppu.line_copy == (stored >> 8)) v |= 1u << 2;
  return v;
}

// A write to a byte of BG2X/BG2Y/BG3X/BG3Y makes the PPU reload that internal reference point.
void mark_affine_write(GbaIo& io, uint32_t offset) {
  if (!io.ppu) return;
  if (offset >= kBg2X && offset <= kBg2YEnd) io.ppu->ppu_mark_affine_reload(2, offset >= kBg2Y);
  if (offset >= kBg3X && offset <= kBg3YEnd) io.ppu->ppu_mark_affine_reload(3, offset >= kBg3Y);
}

// Display registers (0x000-0x05F) whose halfword write only stores the value, by halfword: all but DISPSTAT
// and VCOUNT, which keep status bits, and the reference points of BG2 and BG3, which reload the PPU's.
constexpr uint32_t kDisplayRegEnd = 0x060;
constexpr uint64_t kStoreOnlyDisplayHalves = ((uint64_t{1} << (kDisplayRegEnd / 2)) - 1) &
                                             ~(uint64_t{0x3} << (kDispstat / 2)) & ~(uint64_t{0xF} << (kBg2X / 2)) &
                                             ~(uint64_t{0xF} << (kBg3X / 2));

bool store_only_display_reg(uint32_t offset) {
  return offset < kDisplayRegEnd && (offset & 1) == 0 && ((kStoreOnlyDisplayHalves >> (offset / 2)) & 1);
}

// The trace switch is fixed at its first use: once it is known to be off, writes go untraced without a call.
std::atomic<bool> s_trace_off{false};

[[gnu::noinline]] void trace_write_asked(uint32_t offset, uint32_t value, uint32_t width) {
  if (!mmio_trace_enabled()) {
    s_trace_off.store(true, std::memory_order_relaxed);
    return;
  }
  mmio_trace_push(kIoBase + offset, value, width);
}

inline void trace_write(uint32_t offset, uint32_t value, uint32_t width) {
  if (!s_trace_off.load(std::memory_order_relaxed)) trace_write_asked(offset, value, width);
}

bool is_timer_reg(uint32_t offset) {
  return offset >= kTimerFirst && offset < kTimerEnd && (offset & 1) == 0;
}

bool is_sound_reg(uint32_t offset) {
  return offset >= kSoundFirst && offset <= kSoundLast;
}

int dma_channel_of_control(uint32_t offset) {
  if (offset < kDmaControl[0] || offset > kDmaControl[3] || (offset - kDmaControl[0]) % 12 != 0) return -1;
  return static_cast<int>((offset - kDmaControl[0]) / 12);
}

struct UnhandledAccess {
  uint32_t offset;
  uint8_t width;
  bool is_write;
};

}  // namespace

GbaIo::GbaIo() {
  set_reg16(kSoundbias, 0x0200);
  set_reg16(kKeyinput, 0x03FF);
}

GbaIo::~GbaIo() {
  io_attach_serial(*this, nullptr);
}

uint8_t GbaIo::io_read8(uint32_t offset) {
  if (serial_device && serial_routed(offset)) {
    return static_cast<uint8_t>(serial_device->read16(offset & ~1u) >> ((offset & 1) * 8));
  }
  if (offset >= kRegCount) {
    io_report_unhandled(offset, 0, false, 1);
    return 0;
  }
  if (offset == kVcount && ppu) return static_cast<uint8_t>(ppu->line_copy);
  if (offset == kDispstat && ppu) return static_cast<uint8_t>(dispstat_live(*this, *ppu));
  if (offset == kPostflg) return regs[offset] & 1;
  return regs[offset];
}

uint16_t GbaIo::io_read16(uint32_t offset) {
  if (serial_device && serial_routed(offset)) return serial_device->read16(offset);
  if (offset >= kRegCount - 1) {
    io_report_unhandled(offset, 0, false, 2);
    return 0;
  }
  if (offset == kVcount) return ppu ? ppu->line_copy : 0;
  if (offset == kDispstat && ppu) return dispstat_live(*this, *ppu);
  if (is_timer_reg(offset) && (offset & 2) == 0) return timer_counter[(offset - kTimerFirst) / 4];
  return reg16(offset);
}

uint32_t GbaIo::io_read32(uint32_t offset) {
  if (offset >= kRegCount - 3) {
    io_report_unhandled(offset, 0, false, 4);
    return 0;
  }
  return io_read16(offset) | (static_cast<uint32_t>(io_read16(offset + 2)) << 16);
}

// Byte writes only store: they start no timer, DMA or serial transfer and run no keypad check.
void GbaIo::io_write8(uint32_t offset, uint8_t value) {
  if (serial_device && serial_routed(offset)) {
    const uint32_t shift = (offset & 1) * 8;
    serial_device->write16(offset & ~1u, static_cast<uint16_t>(value << shift),
                           static_cast<uint16_t>(0xFF << shift));
    events_moved = true;
    return;
  }
  // The BIOS pokes 0x410, where no register lives; that is not worth a warning.
  if (offset == kUndocumented410) {
    trace_write(offset, value, 1);
    return;
  }
  if (offset >= kRegCount) {
    io_report_unhandled(offset, value, true, 1);
    return;
  }
  trace_write(offset, value, 1);
  if (is_sound_reg(offset) && apu) apu->apu_write_reg(offset, value);
  switch (offset) {
    case kIf:
    case kIf + 1:
      regs[offset] &= static_cast<uint8_t>(~value);
      return;
    case kKeyinput:
    case kKeyinput + 1:
      return;
    case kPostflg:
      regs[offset] = value & 1;
      return;
    case kHaltcnt:
      // Stop (bit 7) is taken as halt too.
      regs[offset] = value;
      halt_requested = true;
      events_moved = true;
      return;
    default:
      break;
  }
  regs[offset] = value;
  // DISPSTAT's interrupt bits and VCount setting, and a DMA channel's enable, decide where the clock's
  // catch-up must stop.
  if (offset == kDispstat || offset == kDispstat + 1 || (offset >= 0x0B0 && offset < 0x0E0)) events_moved = true;
  mark_affine_write(*this, offset);
}

// The most frequent writes (scrolls, windows, blending, often by HBlank DMA) go straight to the store.
void GbaIo::io_write16(uint32_t offset, uint16_t value) {
  if (!store_only_display_reg(offset)) return io_write16_register(offset, value);
  // The trace keeps the value, the clock and the PC, so it may come after the store.
  set_reg16(offset, value);
  if (!g_io_in_word_write) trace_write(offset, value, 2);
}

void GbaIo::io_write16_register(uint32_t offset, uint16_t value) {
  if (serial_device && serial_routed(offset)) {
    serial_device->write16(offset, value, 0xFFFF);
    events_moved = true;
    return;
  }
  if (offset >= kRegCount - 1) {
    io_report_unhandled(offset, value, true, 2);
    return;
  }
  if (!g_io_in_word_write) trace_write(offset, value, 2);
  if (is_sound_reg(offset) && apu) apu->apu_write_reg16(offset, value);
  if (is_timer_reg(offset)) {
    events_moved = true;
    const uint32_t timer = (offset - kTimerFirst) / 4;
    if (offset & 2)
      io_timer_write_control(timer, value);
    else
      io_timer_write_reload(timer, value);
    return;
  }
  if (const int channel = dma_channel_of_control(offset); channel >= 0) {
    io_dma_write_control(static_cast<uint32_t>(channel), value);
    return;
  }
  switch (offset) {
    case kDispstat:
      set_reg16(offset, (reg16(offset) & kDispstatStatusBits) | (value & ~kDispstatStatusBits));
      events_moved = true;
      return;
    case kVcount:
      return;
    case kSoundcntH:
      set_reg16(offset, value & kSoundcntHMask);
      return;
    case kSiocnt:
      io_serial_write_control(value);
      return;
    case kKeyinput:
      return;
    case kKeycnt:
      set_reg16(offset, value);
      io_keypad_check();
      return;
    case kIf:
      set_reg16(offset, reg16(offset) & static_cast<uint16_t>(~value));
      return;
    default:
      break;
  }
  set_reg16(offset, value);
  mark_affine_write(*this, offset);
}

void GbaIo::io_write32(uint32_t offset, uint32_t value) {
  if (offset >= kRegCount - 3) {
    io_report_unhandled(offset, value, true, 4);
    return;
  }
  trace_write(offset, value, 4);
  if (is_sound_reg(offset)) {
    if (apu) apu->apu_write_reg32(offset, value);
    set_reg16(offset, static_cast<uint16_t>(value));
    set_reg16(offset + 2, static_cast<uint16_t>(value >> 16));
    if (offset == kSoundcntL) regs[kSoundcntH + 1] &= static_cast<uint8_t>(kSoundcntHMask >> 8);
    return;
  }
  // Low half first: a timer or DMA start in the high half sees the reload or count of the same word.
  const bool outer = g_io_in_word_write;
  g_io_in_word_write = true;
  io_write16(offset, static_cast<uint16_t>(value));
  io_write16(offset + 2, static_cast<uint16_t>(value >> 16));
  g_io_in_word_write = outer;
}

void GbaIo::io_set_key_state(uint16_t mask) {
  key_state = mask & kKeyMask;
  set_reg16(kKeyinput, mask & key_overlay & kKeyMask);
  io_keypad_check();
}

void GbaIo::io_set_key_overlay(uint16_t mask) {
  key_overlay = mask & kKeyMask;
  set_reg16(kKeyinput, mask & key_state & kKeyMask);
  io_keypad_check();
}

void GbaIo::io_keypad_check() {
  const uint16_t keycnt = reg16(kKeycnt);
  const uint16_t selected = keycnt & kKeyMask;
  if (!(keycnt & kKeycntIrqEnable) || selected == 0) return;
  // Key masks are active-low: a clear bit is a pressed key.
  const uint16_t pressed = keycnt & ~(key_state & key_overlay) & kKeyMask;
  const bool hit = (keycnt & kKeycntAllKeys) ? pressed == selected : pressed != 0;
  if (hit) io_raise_irq(kIrqKeypad);
}

void GbaIo::io_report_unhandled(uint32_t offset, uint32_t value, bool is_write, uint8_t width) {
  ++io_unhandled;
  static const bool verbose = tessarine::env_flag_on("TESSARINE_VERBOSE_IO_WARNINGS");
  if (!verbose) return;

  // Each distinct access is shown once, so a game polling a missing register does not flood the log.
  constexpr size_t kMaxDistinct = 64;
  static UnhandledAccess seen[kMaxDistinct];
  static size_t seen_count = 0;
  static bool suppression_noted = false;
  for (size_t i = 0; i < seen_count; ++i) {
    if (seen[i].offset == offset && seen[i].width == width && seen[i].is_write == is_write) return;
  }
  if (seen_count == kMaxDistinct) {
    if (!suppression_noted) {
      suppression_noted = true;
      std::fprintf(
          stderr,
          "[gba:io] further unhandled-I/O warnings suppressed; the aggregate io_unhandled counter remains "
          "available\n");
    }
    return;
  }
  seen[seen_count++] = UnhandledAccess{offset, width, is_write};
  std::fprintf(stderr, "[gba:io] unhandled %s%u @ 0x%08x = 0x%x pc=0x%08x cycles=%llu\n",
               is_write ? "W" : "R", static_cast<unsigned>(width), 0x04000000u + offset, value, runtime_pc(),
               static_cast<unsigned long long>(g_runtime_cycles));
}

}  // namespace gba
