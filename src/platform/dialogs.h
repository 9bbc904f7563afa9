// Native open-file dialogs and message boxes for picking and reporting image files.
#pragma once

#include <string>
#include <vector>

namespace tessarine::platform {

struct FileFilter {
  std::string description;  // "GBA BIOS (*.bin;*.BIN)"
  std::string pattern;      // "*.bin;*.BIN"
};

enum class DialogResult { kPicked, kCancelled, kUnavailable };

// Whether a display exists that a dialog could be shown on.
bool display_available();

// One modal open-file dialog with no owner window. This platform has no dialog of its own: it answers
// kUnavailable, and callers treat that as a cancelled dialog.
DialogResult open_file_dialog(const std::string& title, const std::vector<FileFilter>& filters,
                              std::string* path);

enum class MessageIcon { kWarning, kError };

// A modal message box; on this platform the text goes to standard error as "<caption>: <text>".
void show_message_box(const std::string& caption, const std::string& text, MessageIcon icon);

}  // namespace tessarine::platform
