// The launcher's picker requests over a stub "zenity", the native type check, and the built-in browser's
// start, listing and confirm, on a temporary folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/stub_dialog.h"
#include "vui/vui_test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::ScopedEnvValue;
using test_support::StubDialog;

// What a completion received: nothing yet, a path, or null (a cancel).
struct Answer {
  // Counts calls because path alone can't tell a cancel from no answer yet: both leave it empty.
  int calls = 0;
  std::optional<std::string> path;
  // The lambda holds a pointer to this Answer, so the Answer must outlive the request it is given
  // to. The null test comes first because a std::string can't be built from a null pointer.
  vui_picker_completion completion() {
    return [this](const char* p) {
      ++calls;
      path = p ? std::optional<std::string>(p) : std::nullopt;
    };
  }
};

// The built-in browser's state is shared by the whole process: its functions take no handle. Each
// test therefore resets it on the way in and out, so an open browser in one test can't leak into
// the next.
class Pickers : public ::testing::Test {
 protected:
  void SetUp() override {
    vui_builtin_picker_finish(nullptr);
    fs::create_directories(dir_.path() / "saves");
    fs::create_directories(dir_.path() / "Beta");
    // The mixed case is deliberate: it lets the tests see whether patterns and sorting ignore
    // case.
    for (const char* name : {"game.gba", "Alpha.GBA", "notes.txt", "HACK.IPS32"})
      test_support::write_text(dir_.file(name), "x");
  }
  void TearDown() override { vui_builtin_picker_finish(nullptr); }

  // Builds an open request that starts in the temporary folder and reports to answer. Tests of
  // other modes change kind afterwards.
  vui_picker_request open_request(std::vector<std::string> patterns, Answer* answer) {
    vui_picker_request request{};
    request.kind = VUI_PICK_OPEN;
    request.title = "Select ROM";
    request.patterns = std::move(patterns);
    request.description = "GBA ROM (.gba)";
    request.default_path = dir_.path().string();
    request.completion = answer->completion();
    return request;
  }

  test_support::TempFolder dir_{"tessarine-vui-pickers"};
  // Declared before model_, which is built from its address. Members are destroyed in reverse
  // order, so the description also outlives the model.
  vui_host_desc desc_ = test_support::gba_desc();
  std::unique_ptr<vui_model> model_ = test_support::make_model(&desc_);
};

// A choice and a cancel reach the completion; a failed dialog and a missing display open the built-in browser.
TEST_F(Pickers, NativeEndsAsTheRequestSays) {
  const std::string chosen = dir_.file("game.gba");
  // The body is the shell script the stub runs. Exit status 1 alone counts as a cancel, but the
  // same status with text on stderr counts as a failed dialog. The calls value is the count right
  // after the run, so it is 0 where the browser has taken over and the user has yet to answer.
  const struct {
    std::string body;
    const char* display;
    int calls;
    std::optional<std::string> path;
    bool browser;
  } cases[] = {
      {"printf '%s\\n' '" + chosen + "'", ":97", 1, chosen, false},
      {"exit 1", ":97", 1, std::nullopt, false},
      {"echo 'cannot open display' >&2; exit 1", ":97", 0, std::nullopt, true},
      {"printf '%s\\n' '" + chosen + "'", nullptr, 0, std::nullopt, true},
  };
  for (const auto& c : cases) {
    // The first and last cases share a body, so the display is needed to tell them apart.
    SCOPED_TRACE(c.body + (c.display ? "" : " (no display)"));
    StubDialog stub(c.body, c.display);
    Answer answer;
    vui_picker_run(model_.get(), open_request({"*.gba"}, &answer));
    EXPECT_EQ(answer.calls, c.calls);
    EXPECT_EQ(answer.path, c.path);
    // Without a display the program must not even be started.
    EXPECT_EQ(stub.ran(), c.display != nullptr);
    EXPECT_EQ(vui_builtin_picker_state_get().open, c.browser);
    // The browser inherits the request, completion included: cancelling it takes the same Answer
    // from 0 calls to 1, with a null path.
    if (c.browser) {
      EXPECT_STREQ(vui_builtin_picker_state_get().folder, dir_.path().c_str());
      vui_builtin_picker_cancel();
      EXPECT_EQ(answer.calls, 1);
      EXPECT_EQ(answer.path, std::nullopt);
    }
  }
  // The failed run above is remembered for the whole process.
  EXPECT_TRUE(vui_native_picker_failed());
}

// The open dialog's type check: the extension against "*.ext" patterns, ignoring case.
TEST_F(Pickers, NativeOpenChecksTheType) {
  // The test creates none of these paths, so the verdict rests on the text. ".IPS32" matches
  // "*.ips32", "*.*" lets a zip through, and an empty list accepts anything. In "/roms.gba/game"
  // the dot belongs to the folder, so the file has no extension and is rejected.
  const struct {
    const char* picked;
    std::vector<std::string> patterns;
    bool passes;
  } cases[] = {
      {"/roms/HACK.IPS32", {"*.ips", "*.ips32", "*.bps"}, true},
      {"/roms/game.zip", {"*.gba"}, false},
      {"/roms/game.zip", {"*.gba", "*.*"}, true},
      {"/roms/game", {"*.gba"}, false},
      {"C:\\roms\\game.GBA", {"*.gba"}, true},
      {"/roms.gba/game", {"*.gba"}, false},
      {"/roms/x.gba", {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picked);
    // The path is an argument to %s, not part of the format, so the backslashes of the
    // Windows-style path are printed unchanged.
    StubDialog stub(std::string("printf '%s\\n' '") + c.picked + "'");
    Answer answer;
    vui_pick_file(model_.get(), "Select ROM patch", c.patterns, "ROM patches", answer.completion());
    // A rejected file still ends the request: the completion runs once, with null.
    ASSERT_EQ(answer.calls, 1);
    EXPECT_EQ(answer.path, c.passes ? std::optional<std::string>(c.picked) : std::nullopt);
    // A rejected file shows the warning box (the stub's second run).
    if (!c.passes) {
      EXPECT_EQ(stub.arguments().at(0), "--warning");
    }
  }
}

TEST_F(Pickers, StartFolderAndNameField) {
  StubDialog no_program("");
  // HOME differs from the temporary folder itself, so the fallback at the end can't be mistaken
  // for another start folder.
  ScopedEnvValue home("HOME", dir_.file("saves").c_str());
  ScopedEnvValue appimage("VANTOR_APPIMAGE_PATH", nullptr);
  vui_image_select(model_.get(), dir_.file("game.gba").c_str());
  // A default that is a folder is opened with an empty name field. A default that is a file opens
  // its parent and puts the full path in the name field, except in folder mode, where the name
  // stays empty.
  const struct {
    std::string default_path;
    int32_t kind;
    std::string folder;
    std::string name;
  } cases[] = {
      {dir_.file("Beta"), VUI_PICK_OPEN, dir_.file("Beta"), ""},
      {dir_.file("notes.txt"), VUI_PICK_SAVE, dir_.path().string(), dir_.file("notes.txt")},
      // A missing default: the selected image's folder, with the image in the name field.
      {dir_.file("missing.gba"), VUI_PICK_OPEN, dir_.path().string(), dir_.file("game.gba")},
      {dir_.file("notes.txt"), VUI_PICK_FOLDER, dir_.path().string(), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.default_path);
    vui_picker_request request{};
    request.kind = c.kind;
    request.default_path = c.default_path;
    vui_builtin_picker_open(model_.get(), std::move(request));
    const vui_builtin_picker_state& s = vui_builtin_picker_state_get();
    EXPECT_STREQ(s.folder, c.folder.c_str());
    EXPECT_STREQ(s.name, c.name.c_str());
    EXPECT_TRUE(s.focus_name);
    vui_builtin_picker_cancel();
  }
  // Nothing selected and no default: HOME.
  model_ = test_support::make_model(&desc_);
  // The new model has no selected image; with the old one, the selection would decide the start
  // folder before HOME is reached.
  vui_builtin_picker_open(model_.get(), vui_picker_request{});
  EXPECT_STREQ(vui_builtin_picker_state_get().folder, dir_.file("saves").c_str());
  EXPECT_STREQ(vui_builtin_picker_state_get().title, "Select file");
}

TEST_F(Pickers, ListingFoldersFirstAndFilesByPattern) {
  // Brackets mark folders in the expected rows. Order ignores case: "game.gba" comes before
  // "HACK.IPS32", while plain byte order would put the capital H first. A pattern without a
  // wildcard matches that exact name.
  const struct {
    int32_t kind;
    std::vector<std::string> patterns;
    std::vector<std::string> rows;
  } cases[] = {
      {VUI_PICK_OPEN, {"*.gba"}, {"[Beta]", "[saves]", "Alpha.GBA", "game.gba"}},
      {VUI_PICK_OPEN, {"*.ips", "*.ips32", "*.bps"}, {"[Beta]", "[saves]", "HACK.IPS32"}},
      {VUI_PICK_OPEN, {"notes.txt"}, {"[Beta]", "[saves]", "notes.txt"}},
      {VUI_PICK_OPEN, {}, {"[Beta]", "[saves]", "Alpha.GBA", "game.gba", "HACK.IPS32", "notes.txt"}},
      // A folder request lists folders only, whatever its patterns.
      {VUI_PICK_FOLDER, {"*.gba"}, {"[Beta]", "[saves]"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows.back());
    vui_picker_request request{};
    request.kind = c.kind;
    request.patterns = c.patterns;
    request.default_path = dir_.path().string();
    vui_builtin_picker_open(model_.get(), std::move(request));
    std::vector<vui_picker_entry> entries;
    ASSERT_TRUE(vui_builtin_picker_list(&entries));
    std::vector<std::string> rows;
    for (const vui_picker_entry& e : entries) {
      rows.push_back(e.folder ? "[" + e.name + "]" : e.name);
      EXPECT_EQ(e.path, (dir_.path() / e.name).string());
    }
    EXPECT_EQ(rows, c.rows);
    vui_builtin_picker_cancel();
  }
  // A folder that cannot be listed: no rows and a message.
  vui_picker_request request{};
  vui_builtin_picker_open(model_.get(), std::move(request));
  // Written straight into the state because opening with a missing default falls back to a folder
  // that exists.
  std::snprintf(vui_builtin_picker_state_get().folder, 1024, "%s", dir_.file("gone").c_str());
  std::vector<vui_picker_entry> entries;
  EXPECT_FALSE(vui_builtin_picker_list(&entries));
  EXPECT_TRUE(entries.empty());
  EXPECT_STREQ(vui_builtin_picker_state_get().message, "Unable to open this folder.");
}

// Confirming in each mode. A bare name is a file of the shown folder, whatever the working folder is.
TEST_F(Pickers, ConfirmInEachMode) {
  const fs::path before = fs::current_path();
  // Moves to a folder without a "game.gba", so a bare name resolved against the working folder
  // would fail the first case.
  fs::current_path(dir_.path() / "saves");
  // With "*.gba" and "*.sav" allowed, "notes.txt" exists but has the wrong type, and "Beta" exists
  // but is a folder. "saves/" has a folder part and no file name. Folder mode ignores the name and
  // returns the shown folder.
  const struct {
    int32_t kind;
    const char* name;
    std::optional<std::string> path;  // what the completion gets; none: the browser stays open
    const char* message;
  } cases[] = {
      {VUI_PICK_OPEN, "game.gba", dir_.file("game.gba"), ""},
      {VUI_PICK_OPEN, "notes.txt", std::nullopt, "Select an existing file matching: GBA ROM (.gba)"},
      {VUI_PICK_OPEN, "missing.gba", std::nullopt, "Select an existing file matching: GBA ROM (.gba)"},
      {VUI_PICK_OPEN, "Beta", std::nullopt, "Select an existing file matching: GBA ROM (.gba)"},
      {VUI_PICK_SAVE, "new.gba", dir_.file("new.gba"), ""},
      {VUI_PICK_SAVE, "saves/new.sav", dir_.file("saves/new.sav"), ""},
      {VUI_PICK_SAVE, "", std::nullopt, "Type a file name to save as."},
      {VUI_PICK_SAVE, "saves/", std::nullopt, "Type a file name to save as."},
      {VUI_PICK_SAVE, "nowhere/new.gba", std::nullopt, "That folder does not exist."},
      {VUI_PICK_SAVE, "game.gba", std::nullopt, "That file already exists. Press Overwrite to replace it."},
      {VUI_PICK_FOLDER, "", dir_.path().string(), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " kind " + std::to_string(c.kind));
    Answer answer;
    vui_picker_request request = open_request({"*.gba", "*.sav"}, &answer);
    request.kind = c.kind;
    vui_builtin_picker_open(model_.get(), std::move(request));
    vui_builtin_picker_state& s = vui_builtin_picker_state_get();
    // Filled in after opening, since opening sets the name field itself.
    std::snprintf(s.name, sizeof s.name, "%s", c.name);
    EXPECT_EQ(vui_builtin_picker_confirm(), c.path.has_value());
    EXPECT_EQ(answer.path, c.path);
    EXPECT_EQ(answer.calls, c.path ? 1 : 0);
    if (!c.path) {
      EXPECT_TRUE(s.open);
      EXPECT_STREQ(s.message, c.message);
      // Cancels while answer is still alive, because the open request points to it.
      vui_builtin_picker_cancel();
    }
    EXPECT_FALSE(vui_builtin_picker_state_get().open);
  }
  // The working folder belongs to the process, so it is restored for later tests and before the
  // temporary folder goes away.
  fs::current_path(before);
}

// Saving over a file takes two confirms in a row: the first is refused and arms, the second saves.
TEST_F(Pickers, SaveOverAnExistingFileArmsOverwrite) {
  Answer answer;
  vui_picker_request request = open_request({"*.gba"}, &answer);
  request.kind = VUI_PICK_SAVE;
  vui_builtin_picker_open(model_.get(), std::move(request));
  vui_builtin_picker_state& s = vui_builtin_picker_state_get();
  std::snprintf(s.name, sizeof s.name, "%s", "game.gba");
  EXPECT_STREQ(vui_builtin_picker_confirm_label(), "Save here");
  EXPECT_FALSE(vui_builtin_picker_confirm());
  EXPECT_TRUE(s.overwrite_armed);
  EXPECT_STREQ(vui_builtin_picker_confirm_label(), "Overwrite");
  // An edit disarms it; confirming again arms it again, and a confirm while armed saves.
  vui_builtin_picker_name_edited();
  EXPECT_FALSE(s.overwrite_armed);
  EXPECT_FALSE(vui_builtin_picker_confirm());
  // Two refused confirms so far, and neither has reached the completion.
  EXPECT_EQ(answer.calls, 0);
  EXPECT_TRUE(vui_builtin_picker_confirm());
  EXPECT_EQ(answer.path, dir_.file("game.gba"));
}

TEST_F(Pickers, FolderControls) {
  ScopedEnvValue home("HOME", dir_.file("Beta").c_str());
  vui_picker_request request{};
  request.default_path = dir_.file("saves");
  vui_builtin_picker_open(model_.get(), std::move(request));
  vui_builtin_picker_state& s = vui_builtin_picker_state_get();
  vui_builtin_picker_up();
  EXPECT_STREQ(s.folder, dir_.path().c_str());
  // Clicking a file only fills the name field with its full path; clicking a folder enters it and
  // clears that field.
  vui_builtin_picker_click({"game.gba", dir_.file("game.gba"), false});
  EXPECT_STREQ(s.name, dir_.file("game.gba").c_str());
  vui_builtin_picker_click({"saves", dir_.file("saves"), true});
  EXPECT_STREQ(s.folder, dir_.file("saves").c_str());
  EXPECT_STREQ(s.name, "");
  vui_builtin_picker_home();
  EXPECT_STREQ(s.folder, dir_.file("Beta").c_str());
  std::snprintf(s.folder, sizeof s.folder, "%s", dir_.file("gone").c_str());
  vui_builtin_picker_folder_typed();
  EXPECT_STREQ(s.message, "That folder does not exist or cannot be opened.");
  // The missing folder's parent exists, so going up recovers and clears the message.
  vui_builtin_picker_up();
  EXPECT_STREQ(s.message, "");
}

TEST_F(Pickers, GameRequestDefaults) {
  ScopedEnvValue hint("VANTOR_DISC_HINT", dir_.file("Alpha.GBA").c_str());
  // The null entry is counted in the 3 passed below but skipped, leaving two patterns.
  const char* patterns[] = {"*.gba", nullptr, "*.agb"};
  vui_picker_request request{};
  vui_pick_game(&request, model_.get(), nullptr, patterns, 3, "GBA ROM", 0);
  EXPECT_EQ(request.title, "Select game file");
  EXPECT_EQ(request.patterns, (std::vector<std::string>{"*.gba", "*.agb"}));
  EXPECT_EQ(request.default_path, dir_.file("Alpha.GBA"));
  // Once an image is selected, it takes precedence over the hint, which is still set.
  vui_image_select(model_.get(), dir_.file("game.gba").c_str());
  vui_pick_game(&request, model_.get(), "Select ROM", patterns, 3, "GBA ROM", 0);
  EXPECT_EQ(request.default_path, dir_.file("game.gba"));
}

}  // namespace
