// The same guest compute loop (a checksum over 64 KB and a sort) on its translated routines, on the
// reference interpreter and as the loop's own C source compiled for the host, in one run; prints the best
// time of each and the ratios of the translated time to the other two.
#include <sys/mman.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "generated/catalog.h"
#include "support/guest_runner.h"
#include "support/lockstep.h"

extern "C" int bench_compute_native_main(void);

namespace {

// The loop's source works on 64 KB at the guest's EWRAM address; the host maps that page range for it.
constexpr uintptr_t kGuestEwram = 0x02000000u;
constexpr size_t kComputeBytes = 64 * 1024;

// Best time of the native loop over enough runs to outlast the timer's grain and the host's load.
bool time_native(double& best) {
  void* at = mmap(reinterpret_cast<void*>(kGuestEwram), kComputeBytes, PROT_READ | PROT_WRITE,
                  MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  if (at != reinterpret_cast<void*>(kGuestEwram)) return false;
  best = 0;
  for (int run = 0; run < 200; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const int sorted = bench_compute_native_main();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (sorted != 0) return false;
    if (run == 0 || s < best) best = s;
  }
  munmap(at, kComputeBytes);
  return true;
}

}  // namespace

int main() {
  const test_support::TranslatedProgram* compute = nullptr;
  for (const auto& p : test_support::translated_programs()) {
    if (std::string(p.name) == "bench_compute") compute = &p;
  }
  std::vector<uint8_t> image;
  std::string error;
  if (!compute || !test_support::load_guest_image("bench_compute", image, error)) {
    std::fprintf(stderr, "translated_bench: bench_compute is not available %s\n", error.c_str());
    return 1;
  }
  // crt0 parks on the first "b ." of the image.
  uint32_t park = 0;
  for (size_t o = 0xC0; o + 4 <= image.size() && !park; o += 4) {
    if (image[o] == 0xFE && image[o + 1] == 0xFF && image[o + 2] == 0xFF && image[o + 3] == 0xEA) {
      park = static_cast<uint32_t>(0x08000000u + o);
    }
  }
  const test_support::TranslatedImage bios = test_support::translated_test_bios();
  test_support::LockstepProgram program;
  program.cart = "bench_compute";
  program.tables = {compute->rom, *compute->rom_count, bios.table, *bios.count};
  program.budget = ~uint64_t{0};

  test_support::LockstepOptions translated;
  translated.stop_at = park;
  test_support::LockstepOptions interpreted = translated;
  interpreted.backend = test_support::LockstepBackend::kInterpreter;

  // Best of a few alternating runs of each: the host is shared and its load comes and goes.
  double best_t = 0, best_i = 0;
  for (int round = 0; round < 4; ++round) {
    const test_support::LockstepPass t = test_support::run_lockstep_pass(program, translated);
    const test_support::LockstepPass i = test_support::run_lockstep_pass(program, interpreted);
    if (t.stop != test_support::LockstepStop::kParked || i.stop != test_support::LockstepStop::kParked) {
      std::fprintf(stderr, "translated_bench: a run did not reach the park at 0x%08X\n", park);
      return 1;
    }
    if (round == 0 || t.seconds < best_t) best_t = t.seconds;
    if (round == 0 || i.seconds < best_i) best_i = i.seconds;
  }
  double best_n = 0;
  if (!time_native(best_n)) {
    std::fprintf(stderr, "translated_bench: the native loop could not run at 0x%08X\n",
                 static_cast<unsigned>(kGuestEwram));
    return 1;
  }
  std::printf("translated_bench translated_s=%.4f interpreter_s=%.4f native_s=%.6f ratio=%.1f over_native=%.1f\n",
              best_t, best_i, best_n, best_i / best_t, best_t / best_n);
  return 0;
}
