/* The SWI dispatcher and the calls about the machine itself: halting, interrupt waits, memory resets,
   the checksum, the sound bias and the MIDI key frequency. */
#include "bios.h"
#include "gba/bios_sine_table.h"

#define REG_IE 0x04000200u
#define REG_IME 0x04000208u
#define REG_HALTCNT 0x04000301u
#define REG_SOUNDBIAS 0x04000088u
#define INTR_WAIT_FLAGS 0x03007FF8u

static void halt(void) { wr8(REG_HALTCNT, 0x00); }
static void stop(void) { wr8(REG_HALTCNT, 0x80); }

/* Lets a pending interrupt in for one instruction: the SWI entry masked IRQs, and the check of the flags
   must not race with the handler that sets them. */
static void irq_window(void) {
  uint32_t psr;
  __asm__ volatile(
      "mrs %0, cpsr\n\t"
      "bic %0, %0, #0x80\n\t"
      "msr cpsr_c, %0\n\t"
      "nop\n\t"
      "orr %0, %0, #0x80\n\t"
      "msr cpsr_c, %0"
      : "=&r"(psr)
      :
      : "memory");
}

/* Waits until one of `mask`'s interrupts has been flagged by the game's handler at 0x03007FF8, and takes
   those flags away; with `discard` set, flags raised before the call do not count. */
static void __attribute__((noinline)) intr_wait(uint32_t discard, uint32_t mask) {
  wr16(REG_IME, 1);
  if (discard) wr16(INTR_WAIT_FLAGS, rd16(INTR_WAIT_FLAGS) & ~mask);
  for (;;) {
    const uint32_t flags = rd16(INTR_WAIT_FLAGS);
    if (flags & mask) {
      wr16(INTR_WAIT_FLAGS, flags & ~mask);
      return;
    }
    halt();
    irq_window();
  }
}

static void fill_words(uint32_t start, uint32_t bytes) {
  for (uint32_t a = start; a < start + bytes; a += 4) wr32(a, 0);
}

/* Bits 0-4: EWRAM, IWRAM below its last 512 bytes, palette, VRAM, OAM. */
static void register_ram_reset(uint32_t which) {
  if (which & 0x01) fill_words(0x02000000u, 0x40000);
  if (which & 0x02) fill_words(0x03000000u, 0x7E00);
  if (which & 0x04) fill_words(0x05000000u, 0x400);
  if (which & 0x08) fill_words(0x06000000u, 0x18000);
  if (which & 0x10) fill_words(0x07000000u, 0x400);
}

static void get_bios_checksum(Regs r) {
  r[0] = 0xBAAE187Fu;
  r[1] = 1;
  r[3] = 0x4000;
}

/* Only the bias level (bits 0-9) moves; the resolution bits 10-15 stay. */
static void sound_bias(Regs r) {
  const uint32_t old = rd16(REG_SOUNDBIAS);
  wr16(REG_SOUNDBIAS, (old & 0xFC00u) | (r[0] != 0 ? 0x0200u : 0u));
}

static void midi_key_2_freq(Regs r) { r[0] = bios_midi_key_freq(rd32(r[0] + 4), r[1], r[2]); }

void bios_swi(uint32_t number, Regs r) {
  switch (number) {
    case 1: register_ram_reset(r[0]); break;
    case 2: halt(); break;
    case 3: stop(); break;
    case 4: intr_wait(r[0], r[1]); break;
    case 5: intr_wait(1, 1); break;
    case 6: swi_div(r, 0); break;
    case 7: swi_div(r, 1); break;
    case 8: swi_sqrt(r); break;
    case 9: swi_arctan(r); break;
    case 10: swi_arctan2(r); break;
    case 11: swi_cpu_set(r); break;
    case 12: swi_cpu_fast_set(r); break;
    case 13: get_bios_checksum(r); break;
    case 14: swi_bg_affine_set(r); break;
    case 15: swi_obj_affine_set(r); break;
    case 16: swi_bit_unpack(r); break;
    case 17: swi_lz77(r, 0); break;
    case 18: swi_lz77(r, 1); break;
    case 19: swi_huffman(r); break;
    case 20: swi_run_length(r, 0); break;
    case 21: swi_run_length(r, 1); break;
    case 22: swi_diff8(r, 0); break;
    case 23: swi_diff8(r, 1); break;
    case 24: swi_diff16(r); break;
    case 25: sound_bias(r); break;
    case 31: midi_key_2_freq(r); break;
    default: break; /* the sound driver, multiboot and the rest: nothing our programs need */
  }
}
