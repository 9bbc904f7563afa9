// The I/O register file at 0x04000000-0x040003FF: interrupt controller, keypad, halt request, and the
// timer, DMA and serial state that the runtime clock advances.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace armv4t {
class Bus;
}

namespace gba {

class GbaPpu;
class GbaApu;
class SerialDevice;

// Interrupt bits of IE/IF.
enum IrqBit : uint16_t {
  kIrqVBlank = 1u << 0,
  kIrqHBlank = 1u << 1,
  kIrqVCount = 1u << 2,
  kIrqTimer0 = 1u << 3,
  kIrqTimer1 = 1u << 4,
  kIrqTimer2 = 1u << 5,
  kIrqTimer3 = 1u << 6,
  kIrqSerial = 1u << 7,
  kIrqDma0 = 1u << 8,
  kIrqDma1 = 1u << 9,
  kIrqDma2 = 1u << 10,
  kIrqDma3 = 1u << 11,
  kIrqKeypad = 1u << 12,
};

// Timer control (TMxCNT_H) bits of the step.
inline constexpr uint16_t kTimerControlCountUp = 1u << 2;
inline constexpr uint16_t kTimerControlEnable = 1u << 7;
// The enable bit of each of the four controls read as one 64-bit word.
inline constexpr uint64_t kTimerEnableLanes = 0x0080008000800080u;

// Prescaler divisor of a timer control value (bits 0-1: 1, 64, 256 or 1024 cycles) as a shift.
inline uint32_t timer_divisor_shift(uint16_t control) {
  return (0x0A080600u >> (8 * (control & 3))) & 0xFF;
}

// TMxCNT_L of timer i: the counter as the guest reads it.
inline constexpr uint32_t timer_counter_reg(uint32_t i) { return 0x100 + 4 * i; }

// Timer 0 has nothing below it to count, so it always takes the prescaler.
inline bool timer_counts_up(uint32_t timer, uint16_t control) {
  return timer != 0 && (control & kTimerControlCountUp);
}

// The prescaled timers' next overflows: cycles to the earliest and to the one after it (all ones when
// none), the timers that overflow at the earliest (bit i for timer i, count-up timers carried along
// included), and whether one of those shows whatever the FIFOs hold (an interrupt, or a prescale count
// that gives several ticks at once).
struct TimerOverflows {
  uint32_t first = 0xFFFFFFFF;
  uint32_t second = 0xFFFFFFFF;
  uint8_t due = 0;
  bool shows = false;
};

// DMA start timings handed to io_dma_timed.
enum DmaTiming : uint32_t { kDmaImmediate = 0, kDmaVBlank = 1, kDmaHBlank = 2, kDmaSoundFifo = 3 };

// DMAxCNT_H of channel c, and its bits of a channel set up for sound: enabled (bit 15), sound FIFO timing
// (bits 12-13) and 32-bit units (bit 10).
inline constexpr uint32_t dma_control_reg(uint32_t c) { return 0x0BA + 12 * c; }
inline constexpr uint16_t kDmaEnable = 1u << 15;
inline constexpr uint16_t kDmaSoundSetup = kDmaEnable | (kDmaSoundFifo << 12) | (1u << 10);

static_assert(std::endian::native == std::endian::little, "the register bytes are read in host order");

class GbaIo {
 public:
  GbaIo();
  ~GbaIo();
  GbaIo(const GbaIo&) = delete;
  GbaIo& operator=(const GbaIo&) = delete;

  uint8_t io_read8(uint32_t offset);
  uint16_t io_read16(uint32_t offset);
  uint32_t io_read32(uint32_t offset);
  void io_write8(uint32_t offset, uint8_t value);
  void io_write16(uint32_t offset, uint16_t value);
  void io_write32(uint32_t offset, uint32_t value);

  // IE at 0x200, IF at 0x202, IME at 0x208.
  bool io_irq_pending() const { return (reg16(0x200) & reg16(0x202)) != 0 && (regs[0x208] & 1) != 0; }
  void io_raise_irq(uint16_t bits) { set_reg16(0x202, reg16(0x202) | bits); }
  uint16_t io_dispstat() const { return reg16(0x004); }
  void io_set_key_state(uint16_t mask);
  void io_set_key_overlay(uint16_t mask);
  void io_keypad_check();
  void io_report_unhandled(uint32_t offset, uint32_t value, bool is_write, uint8_t width);

  // Timers (timers.cpp). The clock side: cycles to the next overflow of a prescaled timer (all ones when
  // none runs) and advancing all four; the register side: the 16-bit TMxCNT_L and TMxCNT_H writes.
  uint32_t io_timer_cycles_to_event() const;
  // The next overflows: what the clock needs to tell whether the earliest shows before the next catch-up
  // (an interrupt, or a sound DMA), and where the next one falls if it does not.
  TimerOverflows io_timer_overflows() const;
  // Whether an overflow of the timers in the mask (bit i for timer i) starts a sound DMA, with the FIFOs
  // and DMA channels as they are now.
  bool io_timer_overflow_starts_dma(uint8_t timers) const;
  // Whether overflows kept from io_timer_overflows (its `shows` and `due`) show before the next catch-up.
  bool io_timer_overflow_seen(bool shows, uint8_t due) const { return shows || io_timer_overflow_starts_dma(due); }
  // Cycles to the first overflow that shows; past one that does not, to the overflow after it.
  uint32_t io_timer_cycles_to_seen_event() const;
  // Inline for the catch-up loop, which steps the timers in every chunk: a running timer that does not
  // overflow in the step is counted here, the rest by timer_add_ticks.
  [[gnu::always_inline]] void io_timers_tick(uint32_t cycles) {
    // The four controls in one load: with no timer running, or timer 0 alone, one test stands for the rest.
    uint64_t controls;
    static_assert(sizeof timer_control == sizeof controls);
    std::memcpy(&controls, timer_control, sizeof controls);
    if (!(controls & kTimerEnableLanes)) return;
    const uint64_t overflows = timer_step(0, cycles, 0);
    // An overflow's sound DMA may have written the controls above.
    std::memcpy(&controls, timer_control, sizeof controls);
    if (controls & (kTimerEnableLanes << 16)) {
      timer_step(3, cycles, timer_step(2, cycles, timer_step(1, cycles, overflows)));
    }
  }
  // One timer's step, given the overflows of the timer below in the same step; returns its own.
  [[gnu::always_inline]] uint64_t timer_step(uint32_t i, uint32_t cycles, uint64_t below) {
    const uint16_t control = timer_control[i];
    if (!(control & kTimerControlEnable)) return 0;
    uint64_t ticks;
    if (timer_counts_up(i, control)) {
      ticks = below;
    } else {
      const uint32_t shift = timer_divisor_shift(control);
      const uint64_t acc = static_cast<uint64_t>(timer_prescale[i]) + cycles;
      ticks = acc >> shift;
      timer_prescale[i] = static_cast<uint32_t>(acc & ((uint64_t{1} << shift) - 1));
    }
    if (ticks == 0) return 0;
    uint64_t overflows = 0;
    if (ticks < 0x10000u - timer_counter[i]) {
      timer_counter[i] = static_cast<uint16_t>(timer_counter[i] + ticks);
    } else {
      overflows = timer_add_ticks(i, ticks);
    }
    set_reg16(timer_counter_reg(i), timer_counter[i]);
    return overflows;
  }
  void io_timer_write_reload(uint32_t timer, uint16_t value);
  void io_timer_write_control(uint32_t timer, uint16_t value);
  // Counts `ticks` into one timer; returns its overflows.
  uint64_t timer_add_ticks(uint32_t timer, uint64_t ticks);

  // DMA (dma.cpp): immediate, VBlank/HBlank and sound-FIFO transfers, their cost, and the 16-bit
  // DMAxCNT_H write that enables a channel.
  void io_dma_run(uint32_t channel);
  // Lines and frames with no channel enabled (bit 15 of each DMAxCNT_H) cost no call.
  void io_dma_timed(uint32_t timing) {
    if (io_dma_any_enabled()) io_dma_timed_channels(timing);
  }
  bool io_dma_any_enabled() const {
    return ((regs[dma_control_reg(0) + 1] | regs[dma_control_reg(1) + 1] | regs[dma_control_reg(2) + 1] |
             regs[dma_control_reg(3) + 1]) &
            (kDmaEnable >> 8)) != 0;
  }
  void io_dma_timed_channels(uint32_t timing);
  // Whether some channel is enabled with this start timing (a busy one included).
  bool io_dma_timing_enabled(uint32_t timing) const {
    constexpr uint16_t kEnableAndTiming = kDmaEnable | (3u << 12);
    const uint16_t wanted = static_cast<uint16_t>(kDmaEnable | (timing << 12));
    bool enabled = false;
    for (uint32_t c = 0; c < 4; ++c) enabled |= (reg16(dma_control_reg(c)) & kEnableAndTiming) == wanted;
    return enabled;
  }
  // A request of a channel that is not set up for sound (enabled, FIFO timing, 32-bit units) does
  // nothing, and costs no call.
  void io_dma_fifo(uint32_t channel) {
    if ((reg16(dma_control_reg(channel)) & kDmaSoundSetup) == kDmaSoundSetup) io_dma_fifo_transfer(channel);
  }
  void io_dma_fifo_transfer(uint32_t channel);
  uint32_t io_dma_cycles(uint32_t source, uint32_t destination, bool unit32, uint32_t count);
  void io_dma_write_control(uint32_t channel, uint16_t value);

  // Serial port (serial.cpp): the local transfer without a link peer, or the attached device.
  uint32_t io_serial_cycles_to_event() const;
  void io_serial_tick(uint32_t cycles) {
    if (serial_device || serial_active) io_serial_step(cycles);
  }
  void io_serial_step(uint32_t cycles);
  void io_serial_write_control(uint16_t value);

  // The register bytes are little-endian like the host: one load or store each, also at a variable offset.
  uint16_t reg16(uint32_t offset) const {
    uint16_t value;
    std::memcpy(&value, regs + offset, sizeof value);
    return value;
  }
  uint32_t reg32(uint32_t offset) const {
    uint32_t value;
    std::memcpy(&value, regs + offset, sizeof value);
    return value;
  }
  void set_reg16(uint32_t offset, uint16_t value) { std::memcpy(regs + offset, &value, sizeof value); }

  SerialDevice* serial_device = nullptr;
  GbaPpu* ppu = nullptr;
  armv4t::Bus* dma_bus = nullptr;
  GbaApu* apu = nullptr;
  uint8_t regs[1024] = {};
  bool halt_requested = false;
  uint16_t key_state = 0x3FF;
  uint16_t key_overlay = 0x3FF;
  uint64_t io_unhandled = 0;
  uint64_t dma_runs[4] = {};
  uint64_t dma_units[4] = {};
  uint16_t timer_reload[4] = {};
  uint16_t timer_counter[4] = {};
  uint16_t timer_control[4] = {};
  uint32_t timer_prescale[4] = {};
  uint32_t dma_src[4] = {};
  uint32_t dma_dst[4] = {};
  bool serial_active = false;
  uint32_t serial_cycles_left = 0;
  uint32_t dma_cycles_owed = 0;
  // Set by every write that may move the next timer or serial event (timer and serial registers, a
  // device plugged in or out); the clock then asks those blocks for their distance again.
  bool events_moved = true;
  // Channels in the middle of a transfer: a transfer that re-enables its own channel through the I/O area
  // does not start it again inside itself.
  uint8_t dma_busy = 0;

 private:
  // io_write16 of a register that does more than store the value.
  [[gnu::noinline]] void io_write16_register(uint32_t offset, uint16_t value);
};

}  // namespace gba
