// The battery save of the game section: import another save over it and clear it, keeping "<save>.bak".
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "vui/vui_internal.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kBackupPathMaxChars = 599;

// The status of what the path names, through links; nothing is opened.
bool regular_file(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec);
}

bool write_whole(const std::string& path, const std::vector<uint8_t>& bytes) {
  return tessarine::platform::write_file_atomically(path, bytes.data(), bytes.size(), nullptr);
}

// Keeps the current save as its backup; false when there is one and it could not be kept.
bool keep_backup(const vui_model* model) {
  const std::string save = vui_str_or_empty(model->host.save_path);
  const std::string backup = vui_battery_save_backup_path(model);
  return !backup.empty() && vui_file_copy(save.c_str(), backup.c_str());
}

}  // namespace

bool vui_file_copy(const char* source, const char* destination) {
  if (!source || !*source || !destination || !*destination) return false;
  std::vector<uint8_t> bytes;
  if (!tessarine::vui::read_regular_file(source, tessarine::vui::kMaxImageBytes, &bytes)) return false;
  return write_whole(destination, bytes);
}

std::string vui_battery_save_backup_path(const vui_model* model) {
  const std::string save = model ? vui_str_or_empty(model->host.save_path) : "";
  if (save.empty()) return {};
  // A name that does not fit is no backup at all: a cut one could name another file.
  std::string backup = save + ".bak";
  return backup.size() <= kBackupPathMaxChars ? backup : std::string();
}

bool vui_battery_save_present(const vui_model* model) {
  return model && regular_file(vui_str_or_empty(model->host.save_path));
}

void vui_battery_save_clear(vui_model* model) {
  if (!vui_battery_save_present(model)) return;
  // Without its backup the save stays.
  if (!keep_backup(model)) return;
  std::error_code ec;
  fs::remove(model->host.save_path, ec);
}

void vui_battery_save_import(vui_model* model, const char* picked) {
  if (!model || !picked || !*picked) return;
  const std::string save = vui_str_or_empty(model->host.save_path);
  if (save.empty()) return;
  std::error_code ec;
  // The save onto itself (any path to the same file) would only empty it.
  if (fs::equivalent(picked, save, ec) && !ec) return;
  // Read first: the picked file may be the backup that the next step replaces.
  std::vector<uint8_t> bytes;
  if (!tessarine::vui::read_regular_file(picked, tessarine::vui::kMaxImageBytes, &bytes)) return;
  if (fs::exists(fs::symlink_status(save, ec))) {
    if (!vui_battery_save_present(model) || !keep_backup(model)) return;
  }
  write_whole(save, bytes);
}
