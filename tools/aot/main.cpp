// tessarine-aot: translates a cartridge image and a BIOS image ahead of time into resumable C routines and
// the dispatch tables that lead to them.
//
//   tessarine-aot --out DIR [--rom FILE] [--bios FILE] [--rom-elf FILE]... [--bios-elf FILE]...
//                 [--rom-config FILE] [--bios-config FILE] [--units N] [--unit-kb KB] [--prefix NAME]
//
// Writes DIR/routines.h, DIR/routines_NN.c (always N units), DIR/dispatch_tables.c, DIR/ram_code.c and
// DIR/report.txt. The routines fill the units in order, at most KB KiB of C each (default 2048), so the
// memory of one compile stays bounded; the units past the last filled one are empty. Routines that need
// more than N units are spread over all N instead, with a warning. --unit-kb 0 always spreads them.
// Identical inputs give byte-identical outputs.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "discovery.h"
#include "elf_symbols.h"
#include "entry_config.h"
#include "guest_image.h"
#include "platform/files.h"
#include "ram_code_writer.h"
#include "routine_writer.h"
#include "runtime/env.h"
#include "seeds.h"
#include "table_writer.h"

namespace {

constexpr unsigned kMaxUnits = 4096;
constexpr unsigned long kMaxUnitKb = 1024 * 1024;

struct Options {
  std::string out_dir, rom, bios, rom_config, bios_config, prefix;
  std::vector<std::string> rom_elves, bios_elves;
  unsigned units = 8;
  unsigned long unit_kb = 2048;
};

int fail(const std::string& message) {
  std::fprintf(stderr, "tessarine-aot: %s\n", message.c_str());
  return 1;
}

void usage() {
  std::fprintf(stderr,
               "usage: tessarine-aot --out DIR [--rom FILE] [--bios FILE] [--rom-elf FILE]... [--bios-elf FILE]...\n"
               "                     [--rom-config FILE] [--bios-config FILE] [--units N] [--unit-kb KB]\n"
               "                     [--prefix NAME]\n");
}

bool parse_options(int argc, char** argv, Options& o, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) {
      error = "option " + a + " needs a value";
      return false;
    }
    const std::string v = argv[++i];
    if (a == "--out") o.out_dir = v;
    else if (a == "--rom") o.rom = v;
    else if (a == "--bios") o.bios = v;
    else if (a == "--rom-elf") o.rom_elves.push_back(v);
    else if (a == "--bios-elf") o.bios_elves.push_back(v);
    else if (a == "--rom-config") o.rom_config = v;
    else if (a == "--bios-config") o.bios_config = v;
    else if (a == "--prefix") o.prefix = v;
    else if (a == "--units") o.units = static_cast<unsigned>(std::strtoul(v.c_str(), nullptr, 10));
    else if (a == "--unit-kb") o.unit_kb = std::strtoul(v.c_str(), nullptr, 10);
    else {
      error = "unknown option " + a;
      return false;
    }
  }
  if (o.out_dir.empty()) return error = "--out is required", false;
  if (o.rom.empty() && o.bios.empty()) return error = "give --rom, --bios or both", false;
  if (o.units == 0 || o.units > kMaxUnits) return error = "--units must be 1-4096", false;
  if (o.unit_kb > kMaxUnitKb) return error = "--unit-kb must be 0-1048576", false;
  if (!o.prefix.empty() && !aot::is_c_identifier(o.prefix)) return error = "--prefix must be a C identifier", false;
  return true;
}

// One image through the pipeline: load, seeds, discovery, C text.
struct ImageRun {
  aot::GuestImage image;
  aot::EntryConfig config;
  aot::SeedSet seeds;
  aot::Discovery discovery;
  aot::EmittedImage emitted;
};

// The finder's switches from the environment, as run-time translation takes them.
armv4t::FinderOptions finder_options_from_env() {
  armv4t::FinderOptions options;
  options.no_jump_tables = tessarine::env_is_set("TESSARINE_NO_JT");
  options.jump_table_report = tessarine::env_is_set("TESSARINE_JT_REPORT");
  return options;
}

bool translate_image(aot::ImageKind kind, const std::string& path, const std::vector<std::string>& elves,
                     const std::string& config_path, const std::string& prefix, ImageRun& run, std::string& error) {
  if (!aot::load_guest_image(kind, path, run.image, error)) return false;
  if (!config_path.empty() && !aot::read_entry_config(config_path, run.config, error)) return false;
  std::vector<aot::ElfFunction> symbols;
  for (const std::string& elf : elves) {
    std::vector<aot::ElfFunction> more;
    if (!aot::read_elf_functions(elf, more, error)) return false;
    symbols.insert(symbols.end(), more.begin(), more.end());
  }
  run.seeds = aot::collect_seeds(run.image, run.config, symbols);
  for (const std::string& r : run.seeds.refused) std::fprintf(stderr, "tessarine-aot: %s\n", r.c_str());
  if (!aot::discover_routines(run.image, run.seeds, finder_options_from_env(), run.discovery, error))
    return false;
  for (const std::string& c : run.discovery.conflicts) std::fprintf(stderr, "tessarine-aot: %s\n", c.c_str());
  return aot::emit_routines(run.image, run.discovery.routines, prefix, run.emitted, error);
}

// A file that already holds the text is left as it is, so that its compile is not redone.
bool write_file(const std::filesystem::path& path, const std::string& text, std::string& error) {
  {
    std::ifstream old(path, std::ios::binary);
    const std::string held((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
    if (old && held == text) return true;
  }
  if (tessarine::platform::write_file_atomically(path.string(), text, nullptr)) return true;
  error = "cannot write " + path.string();
  return false;
}

void report_image(std::string& out, const char* title, const ImageRun& run) {
  size_t thumb = 0, arm = 0, rows = 0;
  for (const aot::EmittedRoutine& e : run.emitted.routines) {
    (e.routine.thumb ? thumb : arm)++;
    rows += e.addresses.size();
  }
  char line[256];
  std::snprintf(line, sizeof line, "[%s]\nimage = \"%s\"\nroutines_thumb = %zu\nroutines_arm = %zu\nrows = %zu\n",
                title, std::filesystem::path(run.image.path).filename().string().c_str(), thumb, arm, rows);
  out += line;
  std::map<std::string, size_t> gaps;
  for (const aot::GapUse& g : run.emitted.gaps) ++gaps[g.kind];
  for (const auto& [kind, count] : gaps) {
    std::snprintf(line, sizeof line, "gap %s = %zu\n", kind.c_str(), count);
    out += line;
  }
  for (const aot::GapUse& g : run.emitted.gaps) {
    std::snprintf(line, sizeof line, "gap_at 0x%08X = \"%s\"\n", g.address, g.kind.c_str());
    out += line;
  }
  for (const std::string& s : run.emitted.skipped) out += "skipped " + s + "\n";
  for (const std::string& c : run.discovery.conflicts) out += "conflict " + c + "\n";
  for (const std::string& r : run.seeds.refused) out += "refused " + r + "\n";
  out += "\n";
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::string error;
  if (argc < 2) {
    usage();
    return 1;
  }
  if (!parse_options(argc, argv, o, error)) {
    usage();
    return fail(error);
  }
  const auto started = std::chrono::steady_clock::now();

  ImageRun rom, bios;
  if (!o.bios.empty() && !translate_image(aot::ImageKind::kBios, o.bios, o.bios_elves, o.bios_config, o.prefix, bios, error)) {
    return fail(error);
  }
  if (!o.rom.empty() && !translate_image(aot::ImageKind::kCartridge, o.rom, o.rom_elves, o.rom_config, o.prefix, rom, error)) {
    return fail(error);
  }

  std::string banner = "/* Generated by tessarine-aot from";
  if (!o.rom.empty()) banner += " " + std::filesystem::path(o.rom).filename().string();
  if (!o.bios.empty()) banner += " " + std::filesystem::path(o.bios).filename().string();
  banner += "; do not edit.";

  const std::vector<aot::TableRow> rom_rows = aot::build_table_rows(rom.emitted);
  const std::vector<aot::TableRow> bios_rows = aot::build_table_rows(bios.emitted);
  if (const std::string fault = aot::check_table_rows(rom_rows, true); !fault.empty()) {
    return fail("cartridge table: " + fault);
  }
  if (const std::string fault = aot::check_table_rows(bios_rows, false); !fault.empty()) {
    return fail("BIOS table: " + fault);
  }

  std::string tables = banner + " dispatch tables */\n#include \"runtime/dispatch.h\"\n#include \"runtime/ram_code.h\"\n"
                                "#include \"routines.h\"\n\n";
  tables += aot::write_table(rom_rows, o.prefix, "kRomDispatchTable");
  tables += aot::write_table(bios_rows, o.prefix, "kBiosDispatchTable");
  if (o.prefix.empty()) {
    // The registration runs before main and lives beside the tables that every runtime links.
    tables +=
        "extern const RamCodeBlock kRamCodeBlocks[];\nextern const uint32_t kRamCodeBlockCount;\n"
        "extern const RamCodeIndexRow kRamCodeIndex[];\nextern const uint32_t kRamCodeIndexCount;\n\n"
        "static void register_ram_code_tables(void) __attribute__((constructor));\n"
        "static void register_ram_code_tables(void) {\n"
        "    register_generated_tables(kRamCodeBlocks, kRamCodeBlockCount, kRamCodeIndex, kRamCodeIndexCount);\n}\n";
  }

  aot::RamCodeOutput ram;
  if (!rom.config.ram_code.empty() && o.rom.empty()) return fail("[[ram_code]] blocks need --rom");
  if (!aot::write_ram_code(rom.image, rom.config.ram_code, o.prefix, banner, ram, error)) return fail(error);

  const std::filesystem::path dir(o.out_dir);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail("cannot create " + o.out_dir + ": " + ec.message());
  const aot::UnitLayout units = aot::write_routine_units(rom.emitted, bios.emitted, o.units,
                                                         static_cast<size_t>(o.unit_kb) * 1024, banner);
  if (units.over_budget) {
    std::fprintf(stderr,
                 "tessarine-aot: warning: the routines need %zu units of at most %lu KiB, but only %u are "
                 "written; they are spread over all %u (the largest holds %zu KiB). Raise --units (the "
                 "build's TESSARINE_AOT_UNIT_FILES) to keep each compile within its budget.\n",
                 units.needed, o.unit_kb, o.units, o.units, units.largest_bytes / 1024);
  }
  for (size_t u = 0; u < units.texts.size(); ++u) {
    char name[32];
    std::snprintf(name, sizeof name, "routines_%02zu.c", u);
    if (!write_file(dir / name, units.texts[u], error)) return fail(error);
  }
  std::string report;
  if (!o.bios.empty()) report_image(report, "bios", bios);
  if (!o.rom.empty()) report_image(report, "cartridge", rom);
  char line[256];
  std::snprintf(line, sizeof line, "[ram_code]\nblocks = %zu\nindex_rows = %zu\n\n", ram.blocks,
                ram.index_rows);
  report += line;
  std::snprintf(line, sizeof line,
                "[units]\nfiles = %u\nfilled = %zu\nneeded = %zu\nbudget_kb = %lu\nlargest_kb = %zu\n"
                "over_budget = %s\n",
                o.units, units.filled, units.needed, o.unit_kb, units.largest_bytes / 1024,
                units.over_budget ? "true" : "false");
  report += line;
  if (!write_file(dir / "routines.h", aot::write_routine_header(rom.emitted, bios.emitted, banner), error) ||
      !write_file(dir / "dispatch_tables.c", tables, error) || !write_file(dir / "ram_code.c", ram.source, error) ||
      !write_file(dir / "report.txt", report, error)) {
    return fail(error);
  }

  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("aot_done routines=%zu rom_rows=%zu bios_rows=%zu gaps=%zu units=%zu/%u seconds=%.3f "
              "out=\"%s\"\n",
              rom.emitted.routines.size() + bios.emitted.routines.size(), rom_rows.size(), bios_rows.size(),
              rom.emitted.gaps.size() + bios.emitted.gaps.size(), units.filled, o.units, seconds,
              o.out_dir.c_str());
  return 0;
}
