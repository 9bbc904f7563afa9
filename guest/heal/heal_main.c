/* Copies code into RAM and runs it, as games run their hot loops from RAM; the results are checked
   against the same arithmetic done here. */
typedef unsigned int u32;
typedef u32 (*ram_fn)(u32);

extern const u32 ram_sum_start[], ram_sum_end[];
extern const u32 ram_mix_start[], ram_mix_end[];
extern const u32 ram_squares_start[], ram_squares_end[];
u32 call_hidden(u32 value, u32 key);

#define EWRAM_SLOT ((volatile u32*)0x02000100)
#define IWRAM_SLOT ((volatile u32*)0x03000400)
#define RAM_KEY (*(volatile u32*)0x02000080)
/* Results for the host: calls, last sum, last mix, last squares, hidden. */
#define RESULTS ((volatile u32*)0x02000040)

static void copy_code(volatile u32* to, const u32* from, const u32* end) {
  while (from < end) *to++ = *from++;
}

static u32 sum_c(u32 n) {
  u32 s = 0;
  for (; n; --n) s += 3 * n;
  return s;
}

static u32 mix_c(u32 n) {
  u32 x = 0x55;
  for (; n; --n) x = n ^ ((x >> 3) | (x << 29));
  return x;
}

static u32 squares_c(u32 n) {
  u32 s = 0;
  for (; n; --n) s += n * n;
  return s;
}

int main(void) {
  copy_code(EWRAM_SLOT, ram_sum_start, ram_sum_end);
  copy_code(IWRAM_SLOT, ram_squares_start, ram_squares_end);
  const ram_fn in_ewram = (ram_fn)(u32)EWRAM_SLOT;
  const ram_fn in_iwram = (ram_fn)((u32)IWRAM_SLOT | 1u);
  for (u32 round = 1; round <= 40; ++round) {
    const u32 n = 200 + round;
    const u32 sum = in_ewram(n);
    if (sum != sum_c(n)) return 1;
    const u32 squares = in_iwram(n);
    if (squares != squares_c(n)) return 2;
    RESULTS[0] = round;
    RESULTS[1] = sum;
    RESULTS[3] = squares;
  }
  /* Other code at the same address: the old translation must not run for it. */
  copy_code(EWRAM_SLOT, ram_mix_start, ram_mix_end);
  for (u32 round = 1; round <= 20; ++round) {
    const u32 n = 100 + round;
    const u32 mix = in_ewram(n);
    if (mix != mix_c(n)) return 3;
    RESULTS[2] = mix;
  }
  RAM_KEY = 0x37000000u;
  const u32 hidden = call_hidden(9, RAM_KEY);
  RESULTS[4] = hidden;
  if (hidden != 9 * 5 + 7) return 4;
  return 0;
}
