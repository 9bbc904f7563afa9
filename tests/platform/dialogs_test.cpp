// The native dialogs over a stub "zenity" or "kdialog": how each end of the program becomes a result, and the
// argument vector each kind of dialog gets.
#include "platform/dialogs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/stub_dialog.h"

namespace {

using tessarine::platform::DialogResult;
using tessarine::platform::FileDialogKind;
using tessarine::platform::FileFilter;

// A display name and a list of patterns parted by semicolons. The tests below expect each dialog
// program to get the same pair in its own syntax.
const std::vector<FileFilter> kRomFilters = {{"GBA ROM (*.gba;*.GBA)", "*.gba;*.GBA"},
                                             {"All Files (*.*)", "*.*"}};


// One request answered by the stub: the result, the path left, and a failure's message.
template <class Case>
void expect_answer(const Case& c, FileDialogKind kind, const char* title) {
  // The path starts with old text, so an outcome without a pick passes only if the dialog empties
  // it.
  std::string path = "stale", error;
  EXPECT_EQ(tessarine::platform::file_dialog(kind, title, kRomFilters, &path, &error), c.result);
  EXPECT_EQ(path, c.path);
  if (c.result == DialogResult::kFailed) {
    // rfind with position 0 matches only at the start, so the message must begin with this prefix;
    // the detail may stand anywhere after it.
    EXPECT_EQ(error.rfind("native dialog failed: ", 0), 0u) << error;
    EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
  } else {
    EXPECT_EQ(error, "");
  }
}

TEST(NativeDialogs, EachEndOfTheProgramIsAResult) {
  // A pick needs exit code 0 and a path on standard output, whose final line end is removed; exit
  // 0 without output counts as a cancel. Exit 1 is a cancel only while standard error is empty.
  // Any other code fails, even with a path printed. The loop writes 4000 lines of 41 bytes,
  // 164,000 bytes, to each stream, more than the 65,536 a Linux pipe holds by default, so reading
  // one stream to its end before the other would hang.
  const struct {
    const char* body;
    DialogResult result;
    const char* path;
    const char* error_part;
  } cases[] = {
      {"printf '/games/zephyrion.gba\\n'; exit 0", DialogResult::kPicked, "/games/zephyrion.gba", ""},
      {"printf '/games/with space.gba'; exit 0", DialogResult::kPicked, "/games/with space.gba", ""},
      {"exit 1", DialogResult::kCancelled, "", ""},
      {"exit 0", DialogResult::kCancelled, "", ""},
      // zenity without a display: exit 1 too, but with its warning on standard error.
      {"echo 'cannot open display' >&2; exit 1", DialogResult::kFailed, "", "cannot open display"},
      {"printf '/games/x.gba\\n'; exit 5", DialogResult::kFailed, "", "exited with 5"},
      // More than both pipes hold: read to the end, nothing blocks.
      {"i=0; while [ $i -lt 4000 ]; do echo 0123456789012345678901234567890123456789; "
       "echo 0123456789012345678901234567890123456789 >&2; i=$((i+1)); done; exit 3",
       DialogResult::kFailed, "", "exited with 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    test_support::StubDialog stub(c.body);
    EXPECT_TRUE(tessarine::platform::native_dialogs_available());
    expect_answer(c, FileDialogKind::kOpen, "Select the game ROM (.gba)");
  }
}

TEST(NativeDialogs, UnavailableWithoutADisplayOrAProgram) {
  {
    // An empty body stands for no dialog program at all, which is reported as unavailable and not
    // as a failure.
    test_support::StubDialog no_program("");
    EXPECT_FALSE(tessarine::platform::native_dialogs_available());
    std::string path;
    EXPECT_EQ(tessarine::platform::open_file_dialog("t", {}, &path), DialogResult::kUnavailable);
  }
  // An empty display and a missing one must count the same. The cast gives both list items the
  // type const char*, without which the list has no common type to deduce.
  for (const char* display : {"", static_cast<const char*>(nullptr)}) {
    test_support::StubDialog stub("printf '/x\\n'", display);
    EXPECT_FALSE(tessarine::platform::native_dialogs_available());
    std::string path;
    EXPECT_EQ(tessarine::platform::open_file_dialog("t", {}, &path), DialogResult::kUnavailable);
    // The program exists here and would have printed a path, so this shows that the missing
    // display is noticed before anything is started.
    EXPECT_FALSE(stub.ran());
  }
}

TEST(NativeDialogs, ArgumentsOfEachKind) {
  // zenity takes one argument per filter, the name, a bar and the patterns parted by spaces:
  // "*.gba;*.GBA" becomes "*.gba *.GBA". A bar in the title passes through unchanged. The folder
  // dialog gets no filters although the call supplies them.
  const struct {
    FileDialogKind kind;
    std::vector<std::string> arguments;
  } cases[] = {
      {FileDialogKind::kOpen,
       {"--file-selection", "--title=Pick | one", "--file-filter=GBA ROM (*.gba;*.GBA) | *.gba *.GBA",
        "--file-filter=All Files (*.*) | *.*"}},
      {FileDialogKind::kSave,
       {"--file-selection", "--title=Pick | one", "--save", "--confirm-overwrite",
        "--file-filter=GBA ROM (*.gba;*.GBA) | *.gba *.GBA", "--file-filter=All Files (*.*) | *.*"}},
      {FileDialogKind::kFolder, {"--file-selection", "--title=Pick | one", "--directory"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    test_support::StubDialog stub("exit 1");
    std::string path;
    // Passing null for the error is allowed; the caller then learns only the result.
    EXPECT_EQ(tessarine::platform::file_dialog(c.kind, "Pick | one", kRomFilters, &path, nullptr),
              DialogResult::kCancelled);
    EXPECT_EQ(stub.arguments(), c.arguments);
  }
}

TEST(NativeDialogs, MessageBoxShowsTheTextAsIs) {
  test_support::StubDialog stub("exit 0");
  testing::internal::CaptureStderr();
  tessarine::platform::show_message_box("GBA BIOS", "<b>size</b> & more", tessarine::platform::MessageIcon::kError);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "GBA BIOS: <b>size</b> & more\n");
  // The markup switch makes zenity show the tags and the ampersand literally instead of parsing
  // them. The same text also goes to standard error, after the title.
  const std::vector<std::string> expected = {"--error", "--no-markup",
                                             "--title=GBA BIOS", "--text=<b>size</b> & more"};
  EXPECT_EQ(stub.arguments(), expected);
}

// A stand-in "kdialog" alone on PATH (zenity, looked for first, is absent). It writes each argument it gets,
// ended by a NUL (a filter list holds line ends), to "argv" beside itself, then runs `body`.
class StubKdialog {
 public:
  explicit StubKdialog(const std::string& body) : dialog_("") {
    const std::string script = dialog_.folder() + "/kdialog";
    // The temporary stream is flushed and closed at the end of this statement, so the script is
    // complete before it is made executable. The arguments are saved before the body runs, since a
    // body may end the script with exit.
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '"
                          << dialog_.folder() << "/argv'\n"
                          << body << "\n";
    ::chmod(script.c_str(), 0755);
  }
  // Splits at each NUL, so "a", NUL, "b c", NUL gives two arguments, and an empty argument is kept
  // as an empty string. Text after the last NUL would be dropped. The zenity-first test counts on
  // an empty list when kdialog did not run.
  std::vector<std::string> arguments() const {
    const std::string text = test_support::read_text(dialog_.folder() + "/argv");
    std::vector<std::string> list;
    for (size_t start = 0, end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
      list.push_back(text.substr(start, end - start));
    }
    return list;
  }
  std::string folder() const { return dialog_.folder(); }

 private:
  // Provides the folder that holds both the script and its argv file, so it has to exist before
  // the constructor body writes there.
  test_support::StubDialog dialog_;
};

TEST(NativeDialogs, KdialogArgumentsOfEachKind) {
  // kdialog takes a start folder before the filters: the working folder.
  const std::string start = std::filesystem::current_path().string() + "/";
  // Awkward input for kdialog's syntax, where a bar parts patterns from name and a line end parts
  // filters. Both characters become slashes in a name, the empty pattern in "*.x;;*.y" is skipped,
  // ";" yields no filter, and a filter without a name shows its patterns instead.
  const std::vector<FileFilter> odd_filters = {
      {"Name | with\nbreaks", "*.x;;*.y"}, {"No patterns", ";"}, {"", "*.z"}};
  const struct {
    FileDialogKind kind;
    std::vector<FileFilter> filters;
    std::vector<std::string> arguments;
  } cases[] = {
      {FileDialogKind::kOpen,
       kRomFilters,
       {"--title", "Pick | one", "--getopenfilename", start,
        "*.gba *.GBA|GBA ROM (*.gba;*.GBA)\n*.*|All Files (*.*)"}},
      {FileDialogKind::kSave,
       kRomFilters,
       {"--title", "Pick | one", "--getsavefilename", start,
        "*.gba *.GBA|GBA ROM (*.gba;*.GBA)\n*.*|All Files (*.*)"}},
      {FileDialogKind::kFolder, kRomFilters, {"--title", "Pick | one", "--getexistingdirectory", start}},
      {FileDialogKind::kOpen, {}, {"--title", "Pick | one", "--getopenfilename", start}},
      // A name cannot end the filter or the list early; a filter without patterns is left out.
      {FileDialogKind::kOpen,
       odd_filters,
       {"--title", "Pick | one", "--getopenfilename", start, "*.x *.y|Name / with/breaks\n*.z|*.z"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    StubKdialog stub("exit 1");
    EXPECT_EQ(tessarine::platform::dialog_program(), stub.folder() + "/kdialog");
    // Both strings start with old text, because a cancel has to empty the error as well as the
    // path.
    std::string path = "stale", error = "stale";
    EXPECT_EQ(tessarine::platform::file_dialog(c.kind, "Pick | one", c.filters, &path, &error),
              DialogResult::kCancelled);
    EXPECT_EQ(path, "");
    EXPECT_EQ(error, "");
    EXPECT_EQ(stub.arguments(), c.arguments);
  }
}

TEST(NativeDialogs, EachEndOfKdialogIsAResult) {
  // A line end of either style is removed, so "\r\n" leaves no stray character in the path, and a
  // line end alone is an empty answer, thus a cancel. A failure names the program and its exit
  // code, followed by its standard error text if there is some.
  const struct {
    const char* body;
    DialogResult result;
    const char* path;
    const char* error_part;
  } cases[] = {
      {"printf '/games/zephyrion.gba\\n'; exit 0", DialogResult::kPicked, "/games/zephyrion.gba", ""},
      {"printf '/games/crlf.gba\\r\\n'; exit 0", DialogResult::kPicked, "/games/crlf.gba", ""},
      {"exit 1", DialogResult::kCancelled, "", ""},
      {"printf '\\n'; exit 0", DialogResult::kCancelled, "", ""},
      {"echo 'cannot connect to X server' >&2; exit 1", DialogResult::kFailed, "",
       "kdialog exited with 1: cannot connect to X server"},
      {"exit 254", DialogResult::kFailed, "", "kdialog exited with 254"},
  };
  // The outcome must not depend on the kind of dialog, so the six endings run for each of the
  // three kinds, 18 runs in all.
  for (const FileDialogKind kind : {FileDialogKind::kOpen, FileDialogKind::kSave, FileDialogKind::kFolder}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(static_cast<int>(kind)) + ": " + c.body);
      StubKdialog stub(c.body);
      expect_answer(c, kind, "t");
    }
  }
}

TEST(NativeDialogs, ZenityGoesBeforeKdialog) {
  StubKdialog stub("exit 0");
  // Placed in the same folder as kdialog, so the order of folders on PATH cannot decide which
  // program is chosen.
  test_support::write_stub_zenity(stub.folder(), "printf '/from/zenity\\n'");
  std::string path;
  EXPECT_EQ(tessarine::platform::open_file_dialog("t", {}, &path), DialogResult::kPicked);
  EXPECT_EQ(path, "/from/zenity");
  // The path above came from zenity, and this shows that kdialog was not started as well.
  EXPECT_TRUE(stub.arguments().empty());
}

TEST(NativeDialogs, KdialogMessageBoxes) {
  const struct {
    tessarine::platform::MessageIcon icon;
    const char* option;
  } cases[] = {{tessarine::platform::MessageIcon::kWarning, "--sorry"},
               {tessarine::platform::MessageIcon::kError, "--error"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    StubKdialog stub("exit 0");
    testing::internal::CaptureStderr();
    // The text begins with a dash and holds a line end; it must still arrive as one unchanged
    // argument right after the option that selects the icon.
    tessarine::platform::show_message_box("GBA BIOS", "-size\nwrong", c.icon);
    // The captured copy of the message is dropped; capturing only keeps it out of the test output.
    testing::internal::GetCapturedStderr();
    const std::vector<std::string> expected = {"--title", "GBA BIOS", c.option, "-size\nwrong"};
    EXPECT_EQ(stub.arguments(), expected);
  }
}

}  // namespace
