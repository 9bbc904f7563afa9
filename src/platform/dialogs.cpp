#include "platform/dialogs.h"

#include <cstdio>
#include <cstdlib>

namespace tessarine::platform {

bool display_available() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

DialogResult open_file_dialog(const std::string& title, const std::vector<FileFilter>& filters,
                              std::string* path) {
  if (path) path->clear();
  return DialogResult::kUnavailable;
}

void show_message_box(const std::string& caption, const std::string& text, MessageIcon icon) {
  std::fprintf(stderr, "%s%s: %s\n", icon == MessageIcon::kWarning ? "warning: " : "", caption.c_str(),
               text.c_str());
  std::fflush(stderr);
}

}  // namespace tessarine::platform
