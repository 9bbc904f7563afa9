// The GLSL shader presets under assets/shaders beside the executable.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "vui/vui_internal.h"

namespace fs = std::filesystem;

bool vui_path_is_shader(const std::string& path) {
  // Only the last extension counts, in either case: "CRT.GLSLP" passes and "crt.glsl.bak" does
  // not.
  const std::string extension = tessarine::vui::lower_ascii(fs::path(path).extension().string());
  return extension == ".glsl" || extension == ".glslp";
}

// Builds the menu name from the relative path, folders included: "crt/my-shader_v2.glslp" becomes
// "Crt My Shader V2".
std::string vui_shader_display_name(const std::string& relative_path) {
  std::string name = fs::path(relative_path).replace_extension().generic_string();
  bool word_start = true;
  for (char& c : name) {
    // Separators turn into blanks before the word test below, so the letter after one is
    // capitalised.
    if (c == '-' || c == '/' || c == '_') c = ' ';
    const unsigned char byte = static_cast<unsigned char>(c);
    if (word_start) c = static_cast<char>(std::toupper(byte));
    word_start = std::isspace(static_cast<unsigned char>(c)) != 0;
  }
  return name;
}

namespace {

// Presets in a folder or file whose name starts with '_' or '.' are works in progress or hidden.
bool listed_path(const fs::path& relative) {
  if (relative.empty()) return false;
  for (const fs::path& part : relative) {
    const std::string text = part.string();
    // Checking each part hides everything below a "_" or "." folder, and a ".." part is refused
    // the same way.
    if (text.empty() || text[0] == '_' || text[0] == '.') return false;
  }
  return true;
}

}  // namespace

std::vector<vui_shader_preset> vui_shader_scan_folder(const std::string& folder) {
  std::vector<vui_shader_preset> presets;
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(folder, ec)) return presets;
  const fs::path root = fs::absolute(folder, ec);
  if (ec) return presets;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
  // A file-system error ends the walk with what it found.
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // The entry has its own error code: an entry that cannot be examined is skipped, while an
    // error in ec would end the loop.
    std::error_code entry_ec;
    if (!it->is_regular_file(entry_ec) || entry_ec) continue;
    const fs::path path = it->path();
    if (!vui_path_is_shader(path.string())) continue;
    // Names are judged relative to the root, so a dot folder above the shader folder does not hide
    // the presets.
    const fs::path relative = path.lexically_relative(root);
    if (!listed_path(relative)) continue;
    presets.push_back({vui_shader_display_name(relative.generic_string()), path.string()});
  }
  std::sort(presets.begin(), presets.end(),
            [](const vui_shader_preset& a, const vui_shader_preset& b) { return a.name < b.name; });
  return presets;
}

const std::string& vui_shader_folder() {
  static const std::string folder = vui_asset_path("assets/shaders");
  return folder;
}

// Walks the folder again on each call and refills one shared list. A later call replaces the
// contents, so don't keep element references or iterators across calls.
const std::vector<vui_shader_preset>& vui_shader_scan() {
  static std::vector<vui_shader_preset> presets;
  presets = vui_shader_scan_folder(vui_shader_folder());
  return presets;
}

bool vui_path_same_file(const std::string& stored, const std::string& preset) {
  if (stored.empty()) return false;
  std::error_code ec;
  // Compares the files themselves, so two spellings of one path match. A stored path that fails as
  // written is tried again through vui_asset_path.
  if (fs::equivalent(stored, preset, ec) && !ec) return true;
  ec.clear();
  const bool same = fs::equivalent(vui_asset_path(stored.c_str()), preset, ec);
  return same && !ec;
}
