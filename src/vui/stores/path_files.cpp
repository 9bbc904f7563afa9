// The path files that remember the chosen image: rom.cfg (or the host's name for it) and disc.cfg.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/exe_path.h"
#include "vui/vui_internal.h"

namespace vui = tessarine::vui;

namespace {

// Used on both sides: the reader gets it as its limit, and vui_cfg_save_rom refuses a longer path,
// while one of exactly 1023 characters is still saved.
constexpr size_t kMaxRememberedChars = 1023;
// Compared with >=, so the longest name vui_cfg_write_line accepts has 1099 characters.
constexpr size_t kMaxPathFileNameChars = 1100;

// True for either kind of slash or a drive prefix such as "C:rom.cfg"; a bare "rom.cfg" gives
// false and may also be looked up beside the executable.
bool names_a_folder(const std::string& name) {
  return name.find_first_of("/\\") != std::string::npos || (name.size() >= 2 && name[1] == ':');
}

std::string last_component(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "/rom.cfg" gives "/" and not "", because join would turn an empty folder into a relative name.
std::string folder_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  const char last = folder.back();
  return last == '/' || last == '\\' ? folder + name : folder + "/" + name;
}

// The remembered path of one path file, made absolute against the file's own folder; "" when the file
// holds no path of a regular file.
std::string remembered_in(const std::string& file) {
  std::string line;
  switch (vui::read_path_file(file, kMaxRememberedChars, &line)) {
    case vui::PathLine::kNone:
      return std::string();
    case vui::PathLine::kTooLong:
      std::fprintf(stderr, "[vui] %s: remembered path too long, ignored\n", file.c_str());
      return std::string();
    case vui::PathLine::kPath:
      break;
  }
  // A relative line counts from the path file's folder, not the working directory:
  // "/games/rom.cfg" holding "a.gba" gives "/games/a.gba". The file name is made absolute first,
  // since a bare "rom.cfg" has no folder to take. front() relies on kPath coming with a non-empty
  // line.
  if (line.front() != '/') line = join(folder_of(vui::absolute_path(file)), line);
  const std::string path = vui::absolute_path(line);
  return vui::regular_file_size(path) >= 0 ? path : std::string();
}

int read_line_as(const std::string& file, char* out, size_t length) {
  const std::string path = remembered_in(file);
  if (path.empty()) return 0;
  // A second limit, the caller's buffer: a short relative line can pass the first one and still
  // grow too long once it is absolute.
  if (!vui::copy_text(out, length, path.c_str())) {
    std::fprintf(stderr, "[vui] %s: remembered path too long, ignored\n", file.c_str());
    return 0;
  }
  return 1;
}

// Where a path file the host names lives: its own absolute path, or beside the executable.
std::string host_path_file(const char* name) {
  if (!name || !*name) return std::string();
  // Only a leading slash counts as absolute here; "cfg/rom.cfg" is placed under the executable's
  // folder.
  if (name[0] == '/') return name;
  const std::string exe = tessarine::platform::executable_folder();
  return exe.empty() ? std::string() : join(exe, name);
}

}  // namespace

int vui_exe_dir(char* out, size_t length) {
  const std::string folder = tessarine::platform::executable_folder();
  if (folder.empty()) {
    if (out && length) out[0] = '\0';
    return 0;
  }
  return vui::copy_text(out, length, folder.c_str()) ? 1 : 0;
}

int vui_cfg_read_line(const char* name, char* out, size_t length) {
  if (!out || length == 0) return 0;
  // Cleared before the name is checked, so a null name also leaves an empty text.
  out[0] = '\0';
  if (!name || !*name) return 0;
  // The name as given comes first, so a file in the working directory wins over one beside the
  // executable.
  if (read_line_as(name, out, length)) return 1;
  if (names_a_folder(name)) return 0;  // the same file as above
  const std::string exe = tessarine::platform::executable_folder();
  return exe.empty() ? 0 : read_line_as(join(exe, name), out, length);
}

int vui_cfg_write_line(const char* folder, const char* name, const char* value) {
  if (!name || !*name) return 0;
  const std::string file = folder && *folder ? join(folder, name) : std::string(name);
  if (file.size() >= kMaxPathFileNameChars) return 0;
  return vui::write_path_file(file, vui::absolute_path(vui_str_or_empty(value))) ? 1 : 0;
}

int vui_cfg_read_image_path(const vui_host_desc* desc, const char* default_path, char* out, size_t length) {
  if (!out || length == 0) return 0;
  out[0] = '\0';
  // An existing default image wins over anything remembered; the 0 then comes with an empty text,
  // as when nothing is found.
  if (default_path && vui::regular_file_size(default_path) >= 0) return 0;
  const std::string name =
      desc && desc->path_file_name && *desc->path_file_name ? desc->path_file_name : "rom.cfg";
  if (vui_cfg_read_line(name.c_str(), out, length)) return 1;
  // Compared in lower case and without folders, so a host name such as "cfg/ROM.CFG" skips the
  // second lookup.
  const std::string last = vui::lower_ascii(last_component(name));
  if (last != "rom.cfg" && vui_cfg_read_line("rom.cfg", out, length)) return 1;
  // disc.cfg belongs to disc titles only.
  const vui_console_profile* profile = vui_console_profile_find(desc);
  if (profile && profile->disc_medium && last != "disc.cfg" && vui_cfg_read_line("disc.cfg", out, length)) {
    return 1;
  }
  return 0;
}

void vui_cfg_save_rom(vui_model* model) {
  if (!model) return;
  const vui_model& m = *model;
  // Only a played image is remembered, and only in the file the host names.
  if (m.action != VUI_ACTION_PLAY) return;
  if (m.host.jobs_valid || m.disc_count > 1 || (m.profile && m.profile->disc_medium)) return;
  if (!m.image_path[0] || vui::regular_file_size(m.image_path) < 0) return;
  // One declared digest of any kind is enough to demand a verified image; a host that declares
  // none gets its image remembered unchecked.
  const bool expects_digests =
      m.host.has_expected_crc32 || m.host.expected_sha256_count || m.host.expected_sha1_count;
  if (expects_digests && !vui_image_verified(model)) return;
  const std::string path = vui::absolute_path(m.image_path);
  if (path.empty() || path.size() > kMaxRememberedChars) return;
  // Without a host name nothing is saved, although reading falls back to "rom.cfg".
  const std::string file = host_path_file(m.host.path_file_name);
  if (file.empty()) return;
  vui_cfg_write_line(nullptr, file.c_str(), path.c_str());
}
