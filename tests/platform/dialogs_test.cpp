// The native dialogs over a stub "zenity": how each end of the program becomes a result, and the argument
// vector each kind of dialog gets.
#include "platform/dialogs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/stub_dialog.h"

namespace {

using tessarine::platform::DialogResult;
using tessarine::platform::FileDialogKind;
using tessarine::platform::FileFilter;

const std::vector<FileFilter> kRomFilters = {{"GBA ROM (*.gba;*.GBA)", "*.gba;*.GBA"},
                                             {"All Files (*.*)", "*.*"}};

TEST(NativeDialogs, EachEndOfTheProgramIsAResult) {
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
    std::string path = "stale", error;
    EXPECT_EQ(tessarine::platform::file_dialog(FileDialogKind::kOpen, "Select the game ROM (.gba)", kRomFilters,
                                               &path, &error),
              c.result);
    EXPECT_EQ(path, c.path);
    if (c.result == DialogResult::kFailed) {
      EXPECT_EQ(error.rfind("native dialog failed", 0), 0u) << error;
      EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
    } else {
      EXPECT_EQ(error, "");
    }
  }
}

TEST(NativeDialogs, UnavailableWithoutADisplayOrAProgram) {
  {
    test_support::StubDialog no_program("");
    EXPECT_FALSE(tessarine::platform::native_dialogs_available());
    std::string path;
    EXPECT_EQ(tessarine::platform::open_file_dialog("t", {}, &path), DialogResult::kUnavailable);
  }
  for (const char* display : {"", static_cast<const char*>(nullptr)}) {
    test_support::StubDialog stub("printf '/x\\n'", display);
    EXPECT_FALSE(tessarine::platform::native_dialogs_available());
    std::string path;
    EXPECT_EQ(tessarine::platform::open_file_dialog("t", {}, &path), DialogResult::kUnavailable);
    EXPECT_FALSE(stub.ran());
  }
}

TEST(NativeDialogs, ArgumentsOfEachKind) {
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
  const std::vector<std::string> expected = {"--error", "--no-markup",
                                             "--title=GBA BIOS", "--text=<b>size</b> & more"};
  EXPECT_EQ(stub.arguments(), expected);
}

}  // namespace
