#include "driver/image_stage.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "driver/run_config.h"
#include "gba/bios.h"
#include "gba/save_file.h"
#include "platform/files.h"
#include "platform/path_file.h"
#include "runtime/digest.h"

namespace fs = std::filesystem;

namespace tessarine {

namespace {

constexpr uint32_t kGameCodeOffset = 0xAC;

bool entry_exists(const fs::path& path) {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  return !ec && fs::exists(st);
}

// The first existing `name` beside the executable, in its parent, its grandparent, the working folder.
std::string search_near_executable(const std::string& exe_folder, const std::string& name) {
  std::error_code ec;
  fs::path folder = fs::absolute(exe_folder.empty() ? "." : exe_folder, ec).lexically_normal();
  if (!folder.has_filename()) folder = folder.parent_path();  // "dir/" normalises to a trailing empty name
  const fs::path parent = folder.parent_path();
  const fs::path places[] = {folder / name, parent / name, parent.parent_path() / name,
                             fs::current_path(ec) / name};
  for (const fs::path& place : places) {
    if (entry_exists(place)) return fs::absolute(place, ec).lexically_normal().string();
  }
  return std::string();
}

// "16 MiB (16777216 bytes)", "1.50 MiB (1572864 bytes)"; below one MiB only the bytes: "4096 bytes".
std::string size_text(uint64_t bytes) {
  const auto count = static_cast<unsigned long long>(bytes);
  char text[64];
  if (bytes < (1u << 20)) {
    std::snprintf(text, sizeof text, "%llu bytes", count);
  } else if (bytes % (1u << 20) == 0) {
    std::snprintf(text, sizeof text, "%llu MiB (%llu bytes)", count >> 20, count);
  } else {
    std::snprintf(text, sizeof text, "%.2f MiB (%llu bytes)", static_cast<double>(bytes) / (1u << 20), count);
  }
  return text;
}

bool has_option(const std::vector<std::string>& args, RunOptionId id) {
  return args_contain(args, run_option(id).name);
}

// The paths of the per-game TOML file and its overlays as the run will read them; none when the file is
// missing or bad (the run reports a bad file itself).
RunConfig config_file_paths(const std::vector<std::string>& args, const RunOptions& options) {
  RunConfig config;
  if (options.title && *options.title) config.short_name = options.title;
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  find_config_arg(static_cast<int>(argv.size()), argv.data(), config.config_path);
  std::string ignored;
  if (!config.load_game_config(&ignored)) return RunConfig();
  return config;
}

// The path a path file remembers, and in `origin` the words that name the file for a failure message. A
// path that names no regular file is still taken, so that its failure names the file; a file whose line
// is no usable path is reported once and gives none.
std::string remembered_path(const std::string& file, const char* tag, std::string* origin) {
  std::string path;
  std::string error;
  if (!platform::read_path_file(file, &path, &error) && path.empty()) {
    if (!error.empty()) std::fprintf(stderr, "%s %s\n", tag, error.c_str());
    return std::string();
  }
  *origin = " The path came from " + file + ".";
  return path;
}

}  // namespace

std::string host_exe_dir(const std::vector<std::string>& args) {
  if (args.empty() || args[0].empty()) return ".";
  const size_t slash = args[0].find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : args[0].substr(0, slash);
}

bool args_contain(const std::vector<std::string>& args, const std::string& text) {
  for (const std::string& arg : args) {
    if (arg == text) return true;
  }
  return false;
}

int resolve_game_images(std::vector<std::string>& args, const GameProfile& profile,
                        const std::string& exe_folder) {
  const char* tag = profile.message_tag;
  std::string bios_path;
  std::string rom_path;
  if (has_option(args, RunOptionId::kHelp) || has_option(args, RunOptionId::kHelpShort)) return 0;
  for (size_t i = 1; i < args.size(); ++i) {
    if (!takes_next_value(args[i])) continue;
    // A value option at the end would take the first option appended below as its value.
    if (i + 1 == args.size()) {
      std::fprintf(stderr, "%s missing value for %s\n", tag, args[i].c_str());
      return 1;
    }
    const RunOptionId id = find_run_option(args[i])->id;
    if (id == RunOptionId::kBios) bios_path = args[i + 1];
    if (id == RunOptionId::kRom) rom_path = args[i + 1];
    ++i;
  }

  // Paths the per-game file names take the place of the search and the default; typed options beat them.
  const RunConfig per_game = config_file_paths(args, profile.options);
  if (bios_path.empty()) bios_path = per_game.bios_path;
  if (rom_path.empty()) rom_path = per_game.rom_path;

  const fs::path folder(exe_folder.empty() ? "." : exe_folder);
  std::string bios_origin;
  if (bios_path.empty()) bios_path = remembered_path((folder / "bios.cfg").string(), tag, &bios_origin);
  if (bios_path.empty()) bios_path = search_near_executable(exe_folder, profile.bios_file_name);
  if (bios_path.empty() && profile.fallback_bios_path && *profile.fallback_bios_path &&
      entry_exists(profile.fallback_bios_path)) {
    bios_path = profile.fallback_bios_path;
  }
  if (bios_path.empty()) {
    std::fprintf(stderr, "%s Retail GBA BIOS required: select it in the launcher or pass --bios.\n", tag);
    return 1;
  }
  {
    auto bios = std::make_unique<gba::GbaBios>();
    std::string error;
    if (!gba::load_bios(*bios, bios_path, profile.bios_sha1, &error)) {
      std::fprintf(stderr, "%s BIOS identity rejected: %s%s\n", tag, error.c_str(), bios_origin.c_str());
      return 1;
    }
  }

  std::string rom_origin;
  if (rom_path.empty()) rom_path = remembered_path((folder / "rom.cfg").string(), tag, &rom_origin);
  const char* origin = rom_origin.c_str();
  if (rom_path.empty()) rom_path = search_near_executable(exe_folder, profile.rom_file_name);
  if (rom_path.empty()) {
    std::fprintf(stderr, "%s ROM required: select it in the launcher or pass --rom.\n", tag);
    return 1;
  }

  // The size is checked before anything is allocated for the image.
  platform::FileRead file;
  const bool opened = platform::read_file_bounded(rom_path, profile.cart_size, &file, nullptr);
  if (!opened && file.problem == platform::FileProblem::kRead) {
    std::fprintf(stderr, "%s Failed reading ROM header.%s\n", tag, origin);
    return 1;
  }
  if (!opened || !file.exists || file.size != profile.cart_size) {
    std::fprintf(stderr, "%s ROM must be exactly %s; select it in the launcher or pass --rom.%s\n", tag,
                 size_text(profile.cart_size).c_str(), origin);
    return 1;
  }
  const std::vector<uint8_t>& image = file.bytes;

  const std::string code = image.size() >= kGameCodeOffset + 4
                               ? std::string(reinterpret_cast<const char*>(&image[kGameCodeOffset]), 4)
                               : std::string();
  if (code != profile.game_code) {
    std::fprintf(stderr, "%s Game code mismatch at 0xAC; expected '%s'.%s\n", tag, profile.game_code, origin);
    return 1;
  }
  const char* expected_sha1 = profile.options.rom_sha1;
  if (expected_sha1 && *expected_sha1) {
    const std::string got = sha1_hex(sha1(image.data(), image.size()));
    if (to_lower_ascii(expected_sha1) != got) {
      std::fprintf(stderr, "%s ROM SHA-1 mismatch; expected %s, got %s.%s\n", tag, expected_sha1, got.c_str(),
                   origin);
      return 1;
    }
  }

  if (!has_option(args, RunOptionId::kRom)) append_run_option(args, RunOptionId::kRom, rom_path);
  if (!has_option(args, RunOptionId::kBios)) append_run_option(args, RunOptionId::kBios, bios_path);
  if (expected_sha1 && *expected_sha1 && !has_option(args, RunOptionId::kRomSha1)) {
    append_run_option(args, RunOptionId::kRomSha1, expected_sha1);
  }
  // Either spelling names the save: appending ours after a "--save-path" would override the user's.
  if (!has_option(args, RunOptionId::kSave) && !has_option(args, RunOptionId::kSavePath)) {
    fs::path save = profile.options.save_path && *profile.options.save_path ? profile.options.save_path
                                                                            : gba::kDefaultSavePath;
    if (save.is_relative()) save = folder / save;
    if (!per_game.save_path.empty()) save = per_game.save_path;
    std::error_code ec;
    fs::create_directories(save.parent_path(), ec);
    append_run_option(args, RunOptionId::kSave, save.string());
  }
  return 0;
}

}  // namespace tessarine
