/* The compute workload of the translated-code benchmark: fill 64 KB of EWRAM from a generator, checksum it
 * four times, shell-sort its first 4,096 words and check the order. Returns 0 when sorted. */
#include <stdint.h>

#define WORDS (64 * 1024 / 4)
#define SORTED 4096

static uint32_t* const data = (uint32_t*)0x02000000;
volatile uint32_t bench_checksum;

static void fill(void) {
  uint32_t x = 12345u;
  for (int i = 0; i < WORDS; ++i) {
    x = x * 1664525u + 1013904223u;
    data[i] = x;
  }
}

static uint32_t checksum(void) {
  uint32_t sum = 0;
  for (int round = 0; round < 4; ++round) {
    for (int i = 0; i < WORDS; ++i) sum = ((sum << 5) | (sum >> 27)) ^ data[i];
  }
  return sum;
}

static void shell_sort(uint32_t* a, int n) {
  for (int gap = n / 2; gap > 0; gap /= 2) {
    for (int i = gap; i < n; ++i) {
      const uint32_t v = a[i];
      int j = i;
      for (; j >= gap && a[j - gap] > v; j -= gap) a[j] = a[j - gap];
      a[j] = v;
    }
  }
}

int main(void) {
  fill();
  bench_checksum = checksum();
  shell_sort(data, SORTED);
  for (int i = 1; i < SORTED; ++i) {
    if (data[i - 1] > data[i]) return 1;
  }
  return 0;
}
