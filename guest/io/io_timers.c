/* Timers: an overflow interrupt taken from halt, one taken while the program spins, and a cascade whose
   upper timer counts the lower one's overflows. Timer 2 (prescaler 1) measures the waits. */
#include "io_guest.h"

#define TIMER_ENABLE 0x0080
#define TIMER_IRQ 0x0040
#define TIMER_COUNT_UP 0x0004
#define TIMER_DIV64 0x0001

/* Every instruction of a wait costs cycles; this is room for the loop and the interrupt entry and exit. */
#define SLACK 600

static volatile u32 irq_count;
static volatile u32 irq_seen;

void irq_handler(void) {
  const u16 flags = IE & IF;
  irq_seen |= flags;
  IF = flags;
  irq_count++;
}

static void stop_timers(void) {
  for (int t = 0; t < 4; t++) TM_CNT_H(t) = 0;
}

static void start_stopwatch(void) {
  TM_CNT_L(2) = 0;
  TM_CNT_H(2) = 0;
  TM_CNT_H(2) = TIMER_ENABLE;
}

static void check_elapsed(u32 id, u16 start, u32 nominal) {
  const u32 elapsed = (u16)(TM_CNT_L(2) - start);
  CHECK_TRUE(id, elapsed >= nominal);
  CHECK_TRUE(id + 1, elapsed < nominal + SLACK);
}

static void overflow_interrupt_wakes_halt(void) {
  stop_timers();
  irq_count = 0;
  irq_seen = 0;
  IF = 0xFFFF;
  IE = 1u << 3;
  IME = 1;
  TM_CNT_L(0) = 0xFF00; /* 256 cycles to the overflow */
  start_stopwatch();
  const u16 start = TM_CNT_L(2);
  TM_CNT_H(0) = TIMER_ENABLE | TIMER_IRQ;
  halt();
  check_elapsed(0x101, start, 256);
  CHECK(0x103, irq_count, 1);
  CHECK(0x104, irq_seen, 1u << 3);
  /* Reloaded at the overflow and counting again. */
  CHECK_TRUE(0x105, TM_CNT_L(0) >= 0xFF00);
  IME = 0;
}

static void prescaled_interrupt_while_spinning(void) {
  stop_timers();
  irq_count = 0;
  irq_seen = 0;
  IF = 0xFFFF;
  IE = 1u << 4;
  IME = 1;
  TM_CNT_L(1) = 0xFFFC; /* four ticks of 64 cycles */
  start_stopwatch();
  const u16 start = TM_CNT_L(2);
  TM_CNT_H(1) = TIMER_ENABLE | TIMER_IRQ | TIMER_DIV64;
  while (irq_count == 0) {
  }
  check_elapsed(0x201, start, 256);
  CHECK(0x203, irq_seen, 1u << 4);
  IME = 0;
}

static void cascade_counts_overflows(void) {
  stop_timers();
  IE = 0;
  IF = 0xFFFF;
  TM_CNT_L(0) = 0xFF00;
  TM_CNT_L(1) = 0xFFFD; /* overflows on the third overflow of timer 0 */
  TM_CNT_H(1) = TIMER_ENABLE | TIMER_IRQ | TIMER_COUNT_UP;
  start_stopwatch();
  const u16 start = TM_CNT_L(2);
  TM_CNT_H(0) = TIMER_ENABLE;
  while (!(IF & (1u << 4))) {
  }
  check_elapsed(0x301, start, 3 * 256);
  CHECK(0x303, TM_CNT_L(1), 0xFFFD);
  CHECK(0x304, IF & (1u << 3), 0); /* timer 0 requests nothing without its enable */
  /* One more overflow of timer 0 moves timer 1 by one. */
  while (TM_CNT_L(1) == 0xFFFD) {
  }
  CHECK(0x305, TM_CNT_L(1), 0xFFFE);
  stop_timers();
  IF = 0xFFFF;
}

int main(void) {
  IRQ_HANDLER_SLOT = (u32)irq_handler;
  overflow_interrupt_wakes_halt();
  prescaled_interrupt_while_spinning();
  cascade_counts_overflows();
  return 0;
}
