// A player's build at full size: for each size N, writes a synthetic cartridge of N functions (Thumb and ARM)
// (tools/synthetic_cart), builds it with the cross compiler, and drives a build of the game program over it
// the way a player's build runs: translate the image alone, run it once headless to collect the miss
// proposal, translate again with the proposals so far, and so on until a run leaves no miss, for at most
// --max-rounds rounds of proposal and translation. The build of the last translation is measured:
// translator time, routines and rows, C bytes per guest instruction, compile CPU and wall time of the
// translated units and the peak memory of one compiler process. Over the sizes it then checks that each
// figure grows linearly with N and holds the largest size against the target for a megabyte of code.
// A plain program printing its figures; it fails when a size is not covered within the rounds.
//
//   bigcart_bench [--sizes 1000,2000,4000] [--jobs 8] [--work DIR] [--source DIR] [--max-rounds 2]
//                 [--memory-cap-mb MB]
//
// --source measures another checkout of the project (for example the tree before a change); --memory-cap-mb
// limits the address space of every compile, so a unit too large for the machine fails instead of
// exhausting it. The work folder keeps the cartridges, proposals, logs and the driven build for inspection.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/spawn.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kBuildTimeLimitMs = 6u * 3600u * 1000u;
constexpr uint32_t kStepTimeLimitMs = 1800u * 1000u;
constexpr uint32_t kSelfCheckOffset = 0x7E00;  // of the self-check block in IWRAM
constexpr uint32_t kDoneMarker = 0x454E4F44;   // "DONE"

// The target: a megabyte of code translated and compiled within ten minutes on 8 cores, no compiler process
// above 2 GB, and the coverage loop done within two rounds.
constexpr double kTargetImageBytes = 1024.0 * 1024.0;
constexpr double kTargetWallS = 600;
constexpr double kTargetCompilerMb = 2048;
constexpr unsigned kTargetRounds = 2;
// Growth from one pair of sizes to the next counts as linear while the cost per added function stays
// within this factor of the previous pair's.
constexpr double kLinearTolerance = 1.25;

struct Options {
  std::vector<unsigned> sizes = {1000, 2000, 4000};
  unsigned jobs = 8;
  unsigned max_rounds = kTargetRounds;
  unsigned memory_cap_mb = 0;
  std::string work = BIGCART_WORK_DIR;
  std::string source = BIGCART_SOURCE_DIR;
};

// The measured build of one translation.
struct BuildFigures {
  double translator_s = 0;
  size_t routines = 0, rows = 0;            // cartridge and BIOS together, as the tables hold them
  size_t cart_routines = 0, cart_rows = 0;  // the cartridge's share
  size_t c_bytes = 0;                       // of the routine units
  size_t units = 0, filled_units = 0;
  double compile_cpu_s = 0, compile_wall_s = 0;
  uint64_t peak_rss_kb = 0;
  std::string peak_unit;
  size_t compiles = 0;
};

struct SizeResult {
  unsigned functions = 0;
  size_t image_bytes = 0;
  std::vector<size_t> misses;  // of each run, in order
  bool covered = false;
  BuildFigures last;
  // Coverage rounds: proposals fed back to the translator before the run without a miss.
  size_t rounds() const { return misses.empty() ? 0 : misses.size() - 1; }
  double build_wall_s() const { return last.translator_s + last.compile_wall_s; }
};

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out.flush());
}

bool run(std::vector<std::string> argv, const std::string& log, uint32_t limit_ms = kStepTimeLimitMs,
         tessarine::platform::ProcessResult* out = nullptr) {
  const std::string name = argv[0];
  argv[0] = tessarine::platform::resolve_executable(argv[0]);
  tessarine::platform::ProcessResult result;
  std::string error;
  if (argv[0].empty()) error = "not found";
  if (argv[0].empty() || !tessarine::platform::run_process(argv, log, limit_ms, &result, &error) ||
      result.exit_code != 0) {
    std::fprintf(stderr, "bigcart_bench: %s failed%s%s (log %s)\n", name.c_str(), error.empty() ? "" : ": ",
                 error.c_str(), log.c_str());
    return false;
  }
  if (out) *out = result;
  return true;
}

// The number after `key` in a line of key=value or "key":value pairs.
double number_after(const std::string& text, const std::string& key, bool* found = nullptr) {
  const size_t at = text.find(key);
  if (found) *found = at != std::string::npos;
  if (at == std::string::npos) return 0;
  return std::strtod(text.c_str() + at + key.size(), nullptr);
}

std::string section_of(const std::string& report, const std::string& name) {
  const size_t start = report.find("[" + name + "]");
  if (start == std::string::npos) return {};
  const size_t end = report.find("\n[", start + 1);
  return report.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

uint32_t word_at(const std::string& bytes, size_t offset) {
  if (offset + 4 > bytes.size()) return 0;
  uint32_t v = 0;
  std::memcpy(&v, bytes.data() + offset, 4);
  return v;
}

class Bench {
 public:
  explicit Bench(const Options& o) : o_(o), build_(o.work + "/build"), probe_log_(o.work + "/compiles.log") {}

  bool run_size(unsigned functions, SizeResult& result);

 private:
  bool make_cartridge(unsigned functions, const std::string& dir, size_t& image_bytes);
  bool configure(const std::string& proposal, const std::string& log);
  bool build_translation(const std::string& dir, BuildFigures& figures);
  bool run_game(const std::string& dir, unsigned round, unsigned functions, size_t& misses,
                uint32_t& checksum);

  const Options& o_;
  const std::string build_;
  const std::string probe_log_;
  std::string cart_;
};

bool Bench::make_cartridge(unsigned functions, const std::string& dir, size_t& image_bytes) {
  const std::string source = dir + "/cart.c", elf = dir + "/cart.elf";
  // Our own images are named by their path inside the build's guest folder, which picks the profile that
  // runs on our test BIOS; no .elf goes beside it, so the translator sees the image alone.
  cart_ = build_ + "/guest/bigcart.gba";
  fs::create_directories(build_ + "/guest");
  if (!run({BIGCART_GENERATOR, "--functions", std::to_string(functions), "--out", source},
           dir + "/generate.log")) {
    return false;
  }
  std::vector<std::string> cc = {BIGCART_ARM_GCC};
  std::istringstream flags(BIGCART_GUEST_CFLAGS);
  for (std::string f; flags >> f;) cc.push_back(f);
  cc.insert(cc.end(), {"-mthumb", "-nostartfiles", "-T", BIGCART_GUEST_COMMON "/cart.ld",
                       "-specs=nosys.specs", "-o", elf, BIGCART_GUEST_COMMON "/crt0.S", source});
  if (!run(cc, dir + "/cart_cc.log") ||
      !run({BIGCART_ARM_OBJCOPY, "-O", "binary", elf, cart_}, dir + "/objcopy.log") ||
      !run({BIGCART_FIX_HEADER, cart_}, dir + "/header.log")) {
    return false;
  }
  image_bytes = static_cast<size_t>(fs::file_size(cart_));
  return true;
}

bool Bench::configure(const std::string& proposal, const std::string& log) {
  std::string launcher = std::string(BIGCART_PROBE) + ";" + probe_log_;
  if (o_.memory_cap_mb) {
    launcher += ";prlimit;--as=" + std::to_string(static_cast<unsigned long long>(o_.memory_cap_mb) << 20);
  }
  return run(
      {"cmake", "-S", o_.source, "-B", build_, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=" BIGCART_BUILD_TYPE,
       "-DCMAKE_C_COMPILER=" BIGCART_C_COMPILER, "-DCMAKE_CXX_COMPILER=" BIGCART_CXX_COMPILER,
       "-DCMAKE_C_COMPILER_LAUNCHER=" + launcher, "-DTESSARINE_TESTS=OFF", "-DTESSARINE_BENCH=OFF",
       "-DTESSARINE_ROM=" + cart_, "-DTESSARINE_ROM_SYMBOLS=OFF", "-DTESSARINE_ROM_CONFIG=" + proposal},
      log);
}

bool Bench::build_translation(const std::string& dir, BuildFigures& f) {
  const std::string jobs = std::to_string(o_.jobs);
  // Everything but the translated code first, unmeasured.
  if (!run({"cmake", "--build", build_, "--target", "tessarine-aot", "tessarine_driver", "guest_images", "-j",
            jobs},
           dir + "/build_rest.log", kBuildTimeLimitMs)) {
    return false;
  }
  write_text(probe_log_, "");
  const auto start = Clock::now();
  const std::string log = dir + "/build_generated.log";
  if (!run({"cmake", "--build", build_, "--target", "tessarine_generated", "-j", jobs}, log,
           kBuildTimeLimitMs)) {
    return false;
  }
  const double wall = seconds_since(start);

  const std::string output = read_text(log);
  const size_t done = output.find("aot_done ");
  if (done == std::string::npos) {
    std::fprintf(stderr, "bigcart_bench: the build did not translate (log %s)\n", log.c_str());
    return false;
  }
  const std::string line = output.substr(done, output.find('\n', done) - done);
  f.translator_s = number_after(line, "seconds=");
  f.routines = static_cast<size_t>(number_after(line, "routines="));
  f.rows = static_cast<size_t>(number_after(line, "rom_rows=") + number_after(line, "bios_rows="));
  f.compile_wall_s = std::max(0.0, wall - f.translator_s);

  const std::string aot = build_ + "/src/generated/aot";
  const std::string report = read_text(aot + "/report.txt");
  const std::string cart = section_of(report, "cartridge");
  f.cart_routines =
      static_cast<size_t>(number_after(cart, "routines_thumb = ") + number_after(cart, "routines_arm = "));
  f.cart_rows = static_cast<size_t>(number_after(cart, "rows = "));
  // The units this translation wrote; files of an earlier, larger layout may still lie beside them.
  f.units = static_cast<size_t>(number_after(section_of(report, "units"), "files = "));
  f.filled_units = static_cast<size_t>(number_after(section_of(report, "units"), "filled = "));
  for (size_t u = 0; u < f.units; ++u) {
    char name[48];
    std::snprintf(name, sizeof name, "/routines_%02zu.c", u);
    std::error_code ec;
    const uintmax_t bytes = fs::file_size(aot + name, ec);
    if (!ec) f.c_bytes += static_cast<size_t>(bytes);
  }

  std::istringstream compiles(read_text(probe_log_));
  for (std::string entry; std::getline(compiles, entry);) {
    std::istringstream fields(entry);
    double cpu = 0, unit_wall = 0;
    uint64_t rss = 0;
    std::string source;
    if (!(fields >> cpu >> rss >> unit_wall >> source) ||
        source.find("/src/generated/aot/") == std::string::npos) {
      continue;
    }
    ++f.compiles;
    f.compile_cpu_s += cpu;
    if (rss > f.peak_rss_kb) {
      f.peak_rss_kb = rss;
      f.peak_unit = fs::path(source).filename().string();
    }
  }
  return true;
}

bool Bench::run_game(const std::string& dir, unsigned round, unsigned functions, size_t& misses,
                     uint32_t& checksum) {
  if (!run({"cmake", "--build", build_, "--target", "tessarine", "-j", std::to_string(o_.jobs)},
           dir + "/build_program_" + std::to_string(round) + ".log", kBuildTimeLimitMs)) {
    return false;
  }
  const std::string stem = dir + "/run" + std::to_string(round);
  // Enough frames for the slowest run (everything through the interpreter bridge), then the parked loop.
  const std::string frames = std::to_string(120 + functions / 4);
  if (!run({"env", "TESSARINE_MISS_FRAG=" + stem + ".toml", "TESSARINE_COVERAGE_JSON=" + stem + ".json",
            "TESSARINE_IWRAM_DUMP=" + stem + ".iwram", build_ + "/bin/tessarine", "--rom", cart_, "--bios",
            build_ + "/guest/test_bios.bin", "--no-window", "--frames", frames, "--save", stem + ".sav"},
           stem + ".log")) {
    return false;
  }
  const std::string iwram = read_text(stem + ".iwram");
  if (word_at(iwram, kSelfCheckOffset) != kDoneMarker || word_at(iwram, kSelfCheckOffset + 4) != 0) {
    std::fprintf(stderr, "bigcart_bench: the cartridge did not reach its end in %s frames (log %s.log)\n",
                 frames.c_str(), stem.c_str());
    return false;
  }
  checksum = word_at(iwram, kSelfCheckOffset + 16);
  bool found = false;
  misses = static_cast<size_t>(number_after(read_text(stem + ".json"), "\"distinct_misses\":", &found));
  if (!found) {
    std::fprintf(stderr, "bigcart_bench: no coverage report from the run (log %s.log)\n", stem.c_str());
    return false;
  }
  return true;
}

bool Bench::run_size(unsigned functions, SizeResult& r) {
  r.functions = functions;
  const std::string dir = o_.work + "/n" + std::to_string(functions);
  fs::remove_all(dir);
  fs::create_directories(dir);
  if (!make_cartridge(functions, dir, r.image_bytes)) return false;

  // The proposals of all runs so far, as a player merges them into the cartridge's configuration.
  const std::string proposals = dir + "/proposals.toml";
  std::string merged;
  uint32_t first_checksum = 0;
  for (unsigned round = 1; round <= o_.max_rounds + 1; ++round) {
    const std::string config = merged.empty() ? std::string() : proposals;
    if (!config.empty()) write_text(proposals, merged);
    BuildFigures figures;
    size_t misses = 0;
    uint32_t checksum = 0;
    if (!configure(config, dir + "/configure_" + std::to_string(round) + ".log") ||
        !build_translation(dir, figures) || !run_game(dir, round, functions, misses, checksum)) {
      return false;
    }
    if (round == 1) first_checksum = checksum;
    if (checksum != first_checksum) {
      std::fprintf(stderr, "bigcart_bench: run %u computed 0x%08X, run 1 0x%08X\n", round, checksum,
                   first_checksum);
      return false;
    }
    r.misses.push_back(misses);
    r.last = figures;
    std::printf(
        "  n=%u run=%u translator_s=%.2f routines=%zu rows=%zu c_bytes=%zu compile_cpu_s=%.1f "
        "compile_wall_s=%.1f misses=%zu\n",
        functions, round, figures.translator_s, figures.routines, figures.rows, figures.c_bytes,
        figures.compile_cpu_s, figures.compile_wall_s, misses);
    std::fflush(stdout);
    if (misses == 0) {
      r.covered = true;
      return true;
    }
    if (round > o_.max_rounds) break;
    merged += read_text(dir + "/run" + std::to_string(round) + ".toml");
  }
  std::fprintf(stderr,
               "bigcart_bench: n=%u still misses %zu address(es) after %u round(s); see %s/run%zu.toml\n",
               functions, r.misses.back(), o_.max_rounds, dir.c_str(), r.misses.size());
  return true;
}

bool parse_options(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return false;
    const std::string v = argv[++i];
    if (a == "--sizes") {
      o.sizes.clear();
      std::istringstream list(v);
      for (std::string item; std::getline(list, item, ',');)
        o.sizes.push_back(static_cast<unsigned>(std::stoul(item)));
    } else if (a == "--jobs") {
      o.jobs = static_cast<unsigned>(std::stoul(v));
    } else if (a == "--work") {
      o.work = fs::absolute(v).string();
    } else if (a == "--source") {
      o.source = fs::absolute(v).string();
    } else if (a == "--max-rounds") {
      o.max_rounds = static_cast<unsigned>(std::stoul(v));
    } else if (a == "--memory-cap-mb") {
      o.memory_cap_mb = static_cast<unsigned>(std::stoul(v));
    } else {
      return false;
    }
  }
  // Sizes run in the order given (the largest first puts the target's figures first); each once.
  std::vector<unsigned> sorted = o.sizes;
  std::sort(sorted.begin(), sorted.end());
  const bool distinct = std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
  return !o.sizes.empty() && distinct && sorted.front() > 0 && o.jobs > 0;
}

void print_result(const SizeResult& r) {
  const BuildFigures& f = r.last;
  std::string misses;
  for (size_t m : r.misses) misses += (misses.empty() ? "" : ",") + std::to_string(m);
  std::printf(
      "bigcart functions=%u image_bytes=%zu rounds=%zu%s misses_per_run=%s translator_s=%.2f "
      "routines=%zu rows=%zu cart_routines=%zu cart_rows=%zu c_bytes=%zu c_bytes_per_insn=%.0f units=%zu "
      "filled_units=%zu compile_cpu_s=%.1f compile_wall_s=%.1f build_wall_s=%.1f peak_compiler_mb=%.0f "
      "peak_unit=%s\n",
      r.functions, r.image_bytes, r.rounds(), r.covered ? "" : "(not covered)", misses.c_str(),
      f.translator_s, f.routines, f.rows, f.cart_routines, f.cart_rows, f.c_bytes,
      f.rows ? static_cast<double>(f.c_bytes) / static_cast<double>(f.rows) : 0.0, f.units, f.filled_units,
      f.compile_cpu_s, f.compile_wall_s, r.build_wall_s(), static_cast<double>(f.peak_rss_kb) / 1024.0,
      f.peak_unit.c_str());
  std::fflush(stdout);
}

// The figures over the sizes, for the growth check and the projection.
using FigureOf = double (*)(const SizeResult&);
double image_bytes_of(const SizeResult& r) {
  return static_cast<double>(r.image_bytes);
}
double translator_of(const SizeResult& r) {
  return r.last.translator_s;
}
double compile_cpu_of(const SizeResult& r) {
  return r.last.compile_cpu_s;
}

struct Figure {
  const char* name;
  FigureOf of;
};

const Figure kFigures[] = {
    {"image_bytes", image_bytes_of},
    {"translator_s", translator_of},
    {"routines", [](const SizeResult& r) { return static_cast<double>(r.last.routines); }},
    {"rows", [](const SizeResult& r) { return static_cast<double>(r.last.rows); }},
    {"c_bytes", [](const SizeResult& r) { return static_cast<double>(r.last.c_bytes); }},
    {"compile_cpu_s", compile_cpu_of},
    {"compile_wall_s", [](const SizeResult& r) { return r.last.compile_wall_s; }},
};

// The cost of one added function between two sizes. The BIOS and the start-up code are a fixed share of
// every build, so the cost per function of one size alone drifts down; the added cost does not.
double added_cost(const SizeResult& a, const SizeResult& b, FigureOf of) {
  return (of(b) - of(a)) / (static_cast<double>(b.functions) - a.functions);
}

// Prints the added cost per function of each pair of neighbouring sizes and how the figure grows: linear
// while every pair's cost stays within kLinearTolerance of the pair before, faster than N when one exceeds
// it (the fault the check is for), slower when one falls below it.
void print_growth(const std::vector<SizeResult>& results) {
  std::printf("added per function between sizes:\n  %-16s", "figure");
  for (size_t i = 1; i < results.size(); ++i) {
    const std::string pair =
        std::to_string(results[i - 1].functions) + "-" + std::to_string(results[i].functions);
    std::printf(" %14s", pair.c_str());
  }
  std::printf("  growth\n");
  for (const Figure& figure : kFigures) {
    std::printf("  %-16s", figure.name);
    bool faster = false, slower = false;
    double previous = 0;
    for (size_t i = 1; i < results.size(); ++i) {
      const double cost = added_cost(results[i - 1], results[i], figure.of);
      std::printf(" %14.4g", cost);
      if (i > 1) {
        faster = faster || cost > previous * kLinearTolerance;
        slower = slower || cost * kLinearTolerance < previous;
      }
      previous = cost;
    }
    std::printf("  %s\n", results.size() < 3 ? "(needs three sizes)"
                          : faster           ? "FASTER THAN N"
                          : slower           ? "slower than N"
                                             : "linear");
  }
}

// Holds the build of a megabyte of code against the target: measured when the largest size has that much
// code, else projected along the added cost of the two largest sizes. Small sizes fill too few units to keep
// every job busy, so the projected wall time is the translator's plus the compile CPU time spread over the
// jobs.
void print_target(const std::vector<SizeResult>& results, unsigned jobs) {
  const SizeResult& top = results.back();
  double wall = top.build_wall_s();
  std::string basis = "measured at n=" + std::to_string(top.functions);
  if (top.image_bytes < kTargetImageBytes && results.size() >= 2) {
    const SizeResult& below = results[results.size() - 2];
    const double bytes_per_function = added_cost(below, top, image_bytes_of);
    const double functions = top.functions + (kTargetImageBytes - top.image_bytes) / bytes_per_function;
    const auto project = [&](double value, double per_function) {
      return value + per_function * (functions - top.functions);
    };
    const double translator = project(top.last.translator_s, added_cost(below, top, translator_of));
    const double cpu = project(top.last.compile_cpu_s, added_cost(below, top, compile_cpu_of));
    wall = translator + cpu / jobs;
    char text[160];
    std::snprintf(text, sizeof text,
                  "projected to n=%.0f from n=%u and n=%u as translator_s + compile_cpu_s/jobs, "
                  "compile_cpu_s=%.0f",
                  functions, below.functions, top.functions, cpu);
    basis = text;
  }
  size_t rounds = 0;
  double peak_mb = 0;
  bool covered = true;
  for (const SizeResult& r : results) {
    rounds = std::max(rounds, r.rounds());
    peak_mb = std::max(peak_mb, static_cast<double>(r.last.peak_rss_kb) / 1024.0);
    covered = covered && r.covered;
  }
  const bool met = wall < kTargetWallS && peak_mb < kTargetCompilerMb && covered && rounds <= kTargetRounds;
  std::printf(
      "target 1 MiB of code: build_wall_s=%.0f (under %.0f, %s; jobs=%u) peak_compiler_mb=%.0f (under %.0f) "
      "rounds=%zu%s (at most %u) -> %s\n",
      wall, kTargetWallS, basis.c_str(), jobs, peak_mb, kTargetCompilerMb, rounds,
      covered ? "" : " (not covered)", kTargetRounds, met ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse_options(argc, argv, o)) {
    std::fprintf(
        stderr,
        "usage: bigcart_bench [--sizes A,B,C] [--jobs N] [--work DIR] [--source DIR] [--max-rounds N] "
        "[--memory-cap-mb MB]\n");
    return 2;
  }
  fs::create_directories(o.work);
  std::printf("bigcart_bench source=%s work=%s jobs=%u\n", o.source.c_str(), o.work.c_str(), o.jobs);
  Bench bench(o);
  std::vector<SizeResult> results;
  for (unsigned n : o.sizes) {
    SizeResult r;
    if (!bench.run_size(n, r)) return 1;
    print_result(r);
    results.push_back(r);
  }
  std::sort(results.begin(), results.end(),
            [](const SizeResult& a, const SizeResult& b) { return a.functions < b.functions; });
  if (results.size() >= 2) print_growth(results);
  print_target(results, o.jobs);
  bool covered = true;
  for (const SizeResult& r : results) covered = covered && r.covered;
  return covered ? 0 : 1;
}
