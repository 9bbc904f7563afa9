// The network settings file "saves/netplay/network settings": lobby URL, preferred address and port.
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/files.h"
#include "vui/netplay/netplay.h"
#include "vui/stores/binds.h"

namespace vui = tessarine::vui;

// Shared by the reader and the writer, so both use the same file. A null model or an empty
// files_dir leaves the path relative, which then resolves against the process's current directory.
std::string vui_net_settings_path(const vui_model* model) {
  // Joined with the platform's separator: a backslash would become part of a folder's name here.
  std::filesystem::path path = model && model->net.files_dir[0] ? model->net.files_dir : "";
  path /= "saves";
  path /= "netplay";
  path /= "network settings";
  return path.string();
}

void vui_net_settings_read(vui_model* model) {
  if (!model) return;
  vui_net_state& n = model->net;
  tessarine::platform::FileRead file;
  std::string error;
  // Reading is capped at 65536 bytes. On failure the state stays as it was, so a port set earlier
  // by vui_net_model_init survives.
  if (!tessarine::platform::read_file_bounded(vui_net_settings_path(model), 64u << 10, &file, &error) ||
      !file.read) {
    return;
  }
  const std::string text(file.bytes.begin(), file.bytes.end());
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    // With "\r\n" the next pass sees an empty line between the two characters, which has no '='
    // and is skipped.
    start = end + 1;
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    // The split is at the first '=', so a URL may itself contain '='.
    const std::string value = line.substr(equals + 1);
    if (value.empty()) continue;
    if (key == "lobby_url") {
      vui::copy_text_cut(n.lobby_url, sizeof n.lobby_url, value.c_str());
    } else if (key == "preferred_ip") {
      // The saved address also becomes the advertised one, which vui_net_local_interfaces later
      // keeps if this machine still has it.
      vui::copy_text_cut(n.advertised_ip, sizeof n.advertised_ip, value.c_str());
      vui::copy_text_cut(n.preferred_ip, sizeof n.preferred_ip, value.c_str());
    } else if (key == "preferred_port") {
      vui::copy_text_cut(n.port, sizeof n.port, value.c_str());
    }
  }
  const vui_netplay_ops* ops = vui_net_ops(model);
  if (ops && n.lobby_url[0] && ops->set_lobby_server_url) ops->set_lobby_server_url(ops->user, n.lobby_url);
}

bool vui_net_settings_write(vui_model* model) {
  if (!model) return false;
  // The state is only read here, so callers must store new values in it first. Without a preferred
  // address the advertised one is saved.
  const vui_net_state& n = model->net;
  // Each value is one line: a URL or address from outside loses its control bytes.
  const std::string text = "lobby_url=" + vui_ini_clean(n.lobby_url) + "\npreferred_ip=" +
                           vui_ini_clean(n.preferred_ip[0] ? n.preferred_ip : n.advertised_ip) +
                           "\npreferred_port=" + vui_ini_clean(n.port) + "\n";
  return tessarine::platform::write_file_atomically(vui_net_settings_path(model), text, nullptr);
}
