/* Serial port without a partner: internal-clock transfers of each length and speed complete after their
   nominal time with all ones received; the interrupt is requested only when SIOCNT enables it; an
   external-clock start stays busy. Timer 2 measures the waits. */
#include "io_guest.h"

#define SIO_INTERNAL_CLOCK 0x0001
#define SIO_2MHZ 0x0002
#define SIO_START 0x0080
#define SIO_32BIT 0x1000
#define SIO_IRQ 0x4000
#define SERIAL_IRQ (1u << 7)

/* Upper allowance in cycles for register accesses and the polling loop: a 64-cycle transfer passes
   at 64 to 463. */
#define SLACK 400

static volatile u32 irq_count;

/* Writing a one to an IF bit clears it, so only enabled, pending sources are acknowledged; a
   source left set would interrupt again on return. */
void irq_handler(void) {
  const u16 flags = IE & IF;
  IF = flags;
  if (flags & SERIAL_IRQ) irq_count++;
}

/* The 0-to-1 change of the enable bit loads the reload value 0 into the counter, hence the stop
   first. */
static u16 start_stopwatch(void) {
  TM_CNT_H(2) = 0;
  TM_CNT_L(2) = 0;
  TM_CNT_H(2) = 0x0080;
  return TM_CNT_L(2);
}

/* Cycles are bits times cycles per bit: 8 x 64 = 512 at the slow clock, 32 x 8 = 256 at the fast
   one. */
struct Transfer {
  u16 siocnt;
  u32 cycles;
};

static const struct Transfer kTransfers[] = {
    {SIO_IRQ | SIO_START | SIO_INTERNAL_CLOCK, 512},
    {SIO_START | SIO_2MHZ | SIO_INTERNAL_CLOCK, 64},
    {SIO_32BIT | SIO_START | SIO_INTERNAL_CLOCK, 2048},
    {SIO_IRQ | SIO_32BIT | SIO_START | SIO_2MHZ | SIO_INTERNAL_CLOCK, 256},
};

static void polled_transfers(void) {
  IME = 0;
  IE = 0;
  for (u32 i = 0; i < sizeof kTransfers / sizeof kTransfers[0]; i++) {
    const u32 id = 0x100 * (i + 1);
    const u16 siocnt = kTransfers[i].siocnt;
    IF = 0xFFFF;
    SIOCNT = 0;
    SIODATA32 = 0x12345678;
    const u16 start = start_stopwatch();
    SIOCNT = siocnt;
    /* Expects the start bit still set, so this read must come before the shortest transfer, 64
       cycles, ends. */
    CHECK(id + 1, SIOCNT, siocnt);
    while (SIOCNT & SIO_START) {
    }
    const u32 elapsed = (u16)(TM_CNT_L(2) - start);
    CHECK_TRUE(id + 2, elapsed >= kTransfers[i].cycles);
    CHECK_TRUE(id + 3, elapsed < kTransfers[i].cycles + SLACK);
    CHECK(id + 4, SIOCNT, siocnt & ~SIO_START);
    CHECK(id + 5, SIODATA32, 0xFFFFFFFF);
    CHECK(id + 6, IF & SERIAL_IRQ, (siocnt & SIO_IRQ) ? SERIAL_IRQ : 0);
  }
}

static void interrupt_wakes_halt(void) {
  irq_count = 0;
  SIOCNT = 0;
  IF = 0xFFFF;
  IE = SERIAL_IRQ;
  IME = 1;
  SIOCNT = SIO_IRQ | SIO_START | SIO_2MHZ | SIO_INTERNAL_CLOCK;
  /* Serial is the only enabled source, so the halt must begin before the 64 cycles are over, or
     nothing wakes it. */
  halt();
  CHECK(0x501, irq_count, 1);
  CHECK(0x502, SIOCNT & SIO_START, 0);
  IME = 0;
  IE = 0;
}

static void external_clock_stays_busy(void) {
  SIOCNT = 0;
  IF = 0xFFFF;
  const u16 start = start_stopwatch();
  SIOCNT = SIO_IRQ | SIO_START;
  /* 3000 cycles outlast the longest internal-clock transfer, 2048. */
  while ((u16)(TM_CNT_L(2) - start) < 3000) {
  }
  CHECK(0x601, SIOCNT, SIO_IRQ | SIO_START);
  CHECK(0x602, IF & SERIAL_IRQ, 0);
  SIOCNT = 0;
}

int main(void) {
  IRQ_HANDLER_SLOT = (u32)irq_handler;
  polled_transfers();
  interrupt_wakes_halt();
  external_clock_stays_busy();
  return 0;
}
