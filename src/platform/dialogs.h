// Native file dialogs and message boxes: the desktop's zenity or kdialog, run as a program of its own.
#pragma once

#include <string>
#include <vector>

namespace tessarine::platform {

struct FileFilter {
  std::string description;  // "GBA BIOS (*.bin;*.BIN)"
  std::string pattern;      // "*.bin;*.BIN"
};

// kUnavailable: no dialog program could be shown (see native_dialogs_available). kFailed: the program ran
// and ended with an error ("native dialog failed").
enum class DialogResult { kPicked, kCancelled, kUnavailable, kFailed };

enum class FileDialogKind { kOpen, kSave, kFolder };

// Whether a display exists that a dialog could be shown on.
bool display_available();

// The dialog program a native dialog would run: "zenity" or else "kdialog" found on the search path, as an
// absolute path; empty when neither is there.
std::string dialog_program();

// A display and a dialog program: the only state in which a dialog is started. (zenity cannot tell "no
// display" from a cancel, and even its --version needs a display, so nothing is probed by running it.)
bool native_dialogs_available();

// One modal file dialog with no owner window, opened without a default path. Waits for the person's answer,
// without a time limit. kPicked with the chosen path; kCancelled when the dialog was closed (exit status 1
// with nothing on standard error) or gave no path; kFailed with an error text for any other end.
DialogResult file_dialog(FileDialogKind kind, const std::string& title, const std::vector<FileFilter>& filters,
                         std::string* path, std::string* error);

// The open-file dialog of file_dialog.
DialogResult open_file_dialog(const std::string& title, const std::vector<FileFilter>& filters,
                              std::string* path);

enum class MessageIcon { kWarning, kError };

// A modal message box with one button when native dialogs are available; the text also goes to standard
// error as "<caption>: <text>".
void show_message_box(const std::string& caption, const std::string& text, MessageIcon icon);

}  // namespace tessarine::platform
