#include "platform/dialogs.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/spawn.h"

namespace tessarine::platform {

namespace {

bool is_zenity(const std::string& program) {
  const size_t slash = program.find_last_of('/');
  return program.compare(slash == std::string::npos ? 0 : slash + 1, std::string::npos, "zenity") == 0;
}

// "*.bin;*.BIN" as the space-separated list both programs take.
std::string pattern_list(const std::string& pattern) {
  std::string list;
  size_t start = 0;
  while (start <= pattern.size()) {
    size_t end = pattern.find(';', start);
    if (end == std::string::npos) end = pattern.size();
    const std::string one = pattern.substr(start, end - start);
    if (!one.empty()) list += (list.empty() ? "" : " ") + one;
    start = end + 1;
  }
  return list;
}

// The two programs separate name and patterns with '|'; a name keeps none of its own.
std::string filter_name(const std::string& description, const std::string& patterns) {
  std::string name = description.empty() ? patterns : description;
  for (char& c : name) {
    if (c == '|' || c == '\n') c = '/';
  }
  return name;
}

std::string working_folder() {
  char buffer[4096];
  return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) + "/" : std::string();
}

std::vector<std::string> zenity_arguments(const std::string& program, FileDialogKind kind,
                                          const std::string& title, const std::vector<FileFilter>& filters) {
  std::vector<std::string> argv = {program, "--file-selection", "--title=" + title};
  if (kind == FileDialogKind::kSave) {
    argv.push_back("--save");
    argv.push_back("--confirm-overwrite");
  }
  if (kind == FileDialogKind::kFolder) {
    argv.push_back("--directory");
    return argv;
  }
  for (const FileFilter& filter : filters) {
    const std::string patterns = pattern_list(filter.pattern);
    if (patterns.empty()) continue;
    argv.push_back("--file-filter=" + filter_name(filter.description, patterns) + " | " + patterns);
  }
  return argv;
}

std::vector<std::string> kdialog_arguments(const std::string& program, FileDialogKind kind,
                                           const std::string& title, const std::vector<FileFilter>& filters) {
  static const char* const kModes[] = {"--getopenfilename", "--getsavefilename", "--getexistingdirectory"};
  std::vector<std::string> argv = {program, "--title", title, kModes[static_cast<int>(kind)],
                                   working_folder()};
  if (kind == FileDialogKind::kFolder) return argv;
  std::string filter_text;
  for (const FileFilter& filter : filters) {
    const std::string patterns = pattern_list(filter.pattern);
    if (patterns.empty()) continue;
    if (!filter_text.empty()) filter_text += '\n';
    filter_text += patterns + "|" + filter_name(filter.description, patterns);
  }
  if (!filter_text.empty()) argv.push_back(filter_text);
  return argv;
}

void set_error(std::string* error, const std::string& text) {
  if (error) *error = text;
}

}  // namespace

bool display_available() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

std::string dialog_program() {
  for (const char* name : {"zenity", "kdialog"}) {
    std::string path = resolve_executable(name);
    if (!path.empty()) return path;
  }
  return {};
}

bool native_dialogs_available() {
  return display_available() && !dialog_program().empty();
}

DialogResult file_dialog(FileDialogKind kind, const std::string& title, const std::vector<FileFilter>& filters,
                         std::string* path, std::string* error) {
  if (path) path->clear();
  if (error) error->clear();
  if (!display_available()) return DialogResult::kUnavailable;
  const std::string program = dialog_program();
  if (program.empty()) return DialogResult::kUnavailable;
  const std::vector<std::string> argv = is_zenity(program) ? zenity_arguments(program, kind, title, filters)
                                                           : kdialog_arguments(program, kind, title, filters);
  ProcessResult result;
  CapturedOutput output;
  std::string spawn_error;
  if (!run_process_captured(argv, &result, &output, &spawn_error)) {
    set_error(error, "native dialog failed: " + spawn_error);
    return DialogResult::kFailed;
  }
  if (result.exit_code == 1 && output.err.empty()) return DialogResult::kCancelled;
  if (result.exit_code != 0) {
    std::string text = "native dialog failed: " + program + " exited with " + std::to_string(result.exit_code);
    while (!output.err.empty() && (output.err.back() == '\n' || output.err.back() == '\r')) output.err.pop_back();
    if (!output.err.empty()) text += ": " + output.err;
    set_error(error, text);
    return DialogResult::kFailed;
  }
  // One path and its line end.
  std::string chosen = output.out;
  if (!chosen.empty() && chosen.back() == '\n') chosen.pop_back();
  if (!chosen.empty() && chosen.back() == '\r') chosen.pop_back();
  if (chosen.empty()) return DialogResult::kCancelled;
  if (path) *path = chosen;
  return DialogResult::kPicked;
}

DialogResult open_file_dialog(const std::string& title, const std::vector<FileFilter>& filters,
                              std::string* path) {
  return file_dialog(FileDialogKind::kOpen, title, filters, path, nullptr);
}

void show_message_box(const std::string& caption, const std::string& text, MessageIcon icon) {
  std::fprintf(stderr, "%s%s: %s\n", icon == MessageIcon::kWarning ? "warning: " : "", caption.c_str(),
               text.c_str());
  std::fflush(stderr);
  if (!display_available()) return;
  const std::string program = dialog_program();
  if (program.empty()) return;
  std::vector<std::string> argv;
  if (is_zenity(program)) {
    argv = {program, icon == MessageIcon::kWarning ? "--warning" : "--error", "--no-markup", "--title=" + caption,
            "--text=" + text};
  } else {
    argv = {program, "--title", caption, icon == MessageIcon::kWarning ? "--sorry" : "--error", text};
  }
  run_process_captured(argv, nullptr, nullptr, nullptr);
}

}  // namespace tessarine::platform
