// The BIOS row: selection, the host's check and what the launcher keeps of its answer.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "vui/vui_test_support.h"

namespace {

using test_support::make_model;

// The game host's check: the BIOS of the game profile (our test BIOS here), 16 KB, by its SHA-1.
std::string g_profile_bios_sha1;
// Counts calls of game_bios_check only; the lambdas that some tests install as the check leave it
// alone. SetUp sets it to 0, and a test that counts later calls resets it after building its
// model, since building a model can call the check itself.
int g_calls = 0;

// The return value says whether the check was made, not whether the BIOS is good: a refused,
// missing or unreadable BIOS still returns 1, with result->ok left at 0 and the reason in the
// message. Only a null result returns 0.
int game_bios_check(const char* path, vui_bios_check_result* result) {
  ++g_calls;
  if (!result) return 0;
  *result = {};
  if (!*path) {
    std::snprintf(result->message, sizeof result->message, "Retail Game Boy Advance BIOS required (16 KB).");
    return 1;
  }
  uint8_t* data = nullptr;
  size_t size = 0;
  if (!vui_read_file(path, &data, &size)) {
    std::snprintf(result->message, sizeof result->message, "BIOS not readable: %s", path);
    return 1;
  }
  uint8_t digest[20];
  // The buffer from vui_read_file belongs to the caller, so it is freed as soon as the digest is
  // taken; size stays valid for the checks below.
  vui_sha1(data, size, digest);
  std::free(data);
  char text[41];
  vui_hex40(digest, text);
  // Size is judged before the digest: a file of 16385 bytes gets the size message, although its
  // digest would not match either.
  if (size != 16384) {
    std::snprintf(result->message, sizeof result->message,
                  "BIOS size mismatch: got %zu bytes, expected 16384 bytes.", size);
  } else if (g_profile_bios_sha1 != text) {
    std::snprintf(result->message, sizeof result->message, "Invalid Game Boy Advance BIOS.");
  } else {
    result->ok = 1;
    std::snprintf(result->message, sizeof result->message, "Retail Game Boy Advance BIOS verified (16 KB).");
  }
  return 1;
}

// Tests change desc and then build a new model from it, so a changed callback is in place when the
// model first checks its BIOS. wrong is declared after dir because it is built from it.
struct BiosTest : ::testing::Test {
  test_support::TempFolder dir;
  std::string wrong = dir.file("wrong_bios.bin");
  vui_host_desc desc = test_support::gba_desc();

  void SetUp() override {
    g_calls = 0;
    // The expected digest is taken from the test BIOS itself, so the check accepts that file
    // whatever its content, provided it has 16384 bytes.
    g_profile_bios_sha1 = test_support::sha1_text(test_support::read_bytes(TEST_BIOS));
    ASSERT_EQ(test_support::read_bytes(TEST_BIOS).size(), 16384u);
    // The right size with other content: this file passes the size branch and is refused by its
    // digest alone.
    test_support::write_bytes(wrong, std::vector<uint8_t>(16384, 0));
    desc.bios_check = game_bios_check;
  }

  // Puts the path into the settings before the model exists, so the check runs while the model is
  // built and not through vui_bios_select.
  std::unique_ptr<vui_model> with_bios(const std::string& path) {
    vui_settings s = {};
    std::strcpy(s.bios_path, path.c_str());
    return make_model(&desc, &s);
  }
};

TEST_F(BiosTest, TextsForNoBiosOurTestBiosAndAWrongOne) {
  auto m = with_bios("");
  EXPECT_FALSE(m->bios_ok);
  EXPECT_STREQ(m->bios_message, "Retail Game Boy Advance BIOS required (16 KB).");
  EXPECT_FALSE(vui_play_needs_bios_dialog(m.get()));

  m = with_bios(TEST_BIOS);
  EXPECT_TRUE(m->bios_ok);
  EXPECT_FALSE(m->bios_needs_rebuild);
  EXPECT_STREQ(m->bios_message, "Retail Game Boy Advance BIOS verified (16 KB).");

  m = with_bios(wrong);
  EXPECT_FALSE(m->bios_ok);
  EXPECT_FALSE(m->bios_needs_rebuild);
  EXPECT_STREQ(m->bios_message, "Invalid Game Boy Advance BIOS.");
}

TEST_F(BiosTest, PickingTheTestBiosAndThenAWrongOne) {
  // An empty folder becomes the current one, so a file written under a relative name would show in
  // the is_empty test below. SetUp read TEST_BIOS before this change and the model reads it after,
  // so the macro must hold an absolute path.
  test_support::TempFolder cwd;
  test_support::ScopedCwd in_cwd(cwd.path());
  auto m = make_model(&desc);
  vui_bios_select(m.get(), TEST_BIOS);
  EXPECT_STREQ(m->settings.bios_path, std::filesystem::absolute(TEST_BIOS).lexically_normal().c_str());
  EXPECT_TRUE(m->bios_ok);
  EXPECT_STREQ(m->bios_message, "Retail Game Boy Advance BIOS verified (16 KB).");

  // A BIOS the check refuses is not taken: the good one stays, the refusal is shown.
  vui_bios_select(m.get(), wrong.c_str());
  EXPECT_STREQ(m->settings.bios_path, std::filesystem::absolute(TEST_BIOS).lexically_normal().c_str());
  EXPECT_STREQ(m->bios_message, "Invalid Game Boy Advance BIOS.");
  // The pending path is for an accepted BIOS that needs a rebuild; a refused one must not land
  // there or open the switch question.
  EXPECT_STREQ(m->bios_pending_path, "");
  EXPECT_FALSE(m->bios_switch_open);

  // Picking a BIOS writes no file: bios.cfg is the host's, after PLAY.
  EXPECT_TRUE(std::filesystem::is_empty(cwd.path()));
  EXPECT_FALSE(std::filesystem::exists(dir.file("bios.cfg")));
}

TEST_F(BiosTest, ACheckThatWasNotMadeIsAFailureAndNothingMore) {
  // A launcher that read the result without looking at the return value would show this BIOS as
  // usable and ask for a rebuild.
  desc.bios_check = [](const char*, vui_bios_check_result* r) {
    r->ok = 1;  // filled, but the call reports it was not made
    r->needs_rebuild = 1;
    return 0;
  };
  auto m = with_bios(TEST_BIOS);
  EXPECT_FALSE(m->bios_ok);
  EXPECT_FALSE(m->bios_needs_rebuild);
  EXPECT_STREQ(m->bios_message, "BIOS verification failed.");

  m = make_model(&desc);
  vui_bios_select(m.get(), wrong.c_str());
  EXPECT_STREQ(m->bios_message, "BIOS verification failed.");
  EXPECT_STREQ(m->bios_pending_path, "");
  EXPECT_FALSE(m->bios_needs_rebuild);
  EXPECT_FALSE(m->bios_switch_open);
  EXPECT_STREQ(m->settings.bios_path, "");
}

TEST_F(BiosTest, SameBiosAgainCallsNothing) {
  auto m = with_bios(TEST_BIOS);
  const std::string stored = m->settings.bios_path;
  vui_bios_select(m.get(), TEST_BIOS);  // made absolute: the same path
  vui_bios_select(m.get(), stored.c_str());
  EXPECT_EQ(g_calls, 1) << "only the verification of init";
  // Another letter case is another file on this system.
  std::string other_case = stored;
  // Only the last character changes, so a path ending in ".bin" would end in ".biN". The test BIOS
  // path must end in a lowercase letter, or both paths are equal and the count below stays at 1.
  other_case.back() = static_cast<char>(std::toupper(static_cast<unsigned char>(other_case.back())));
  vui_bios_select(m.get(), other_case.c_str());
  EXPECT_EQ(g_calls, 2);
  EXPECT_EQ(m->settings.bios_path, stored);

  // Both empty: nothing to do.
  m = with_bios("");
  // Building the model with an empty path has already called the check once, so the count starts
  // again here.
  g_calls = 0;
  vui_bios_select(m.get(), "");
  vui_bios_select(m.get(), nullptr);
  EXPECT_EQ(g_calls, 0);
}

TEST_F(BiosTest, ClearingTheBiosAsksTheHostFirst) {
  auto m = with_bios(TEST_BIOS);
  vui_bios_select(m.get(), "");  // the game host requires a BIOS: the path stays
  EXPECT_STRNE(m->settings.bios_path, "");
  EXPECT_STREQ(m->bios_message, "Retail Game Boy Advance BIOS required (16 KB).");

  // This host accepts an empty path too, so the same clearing now goes through. It gives no
  // message, and the launcher shows its own text.
  desc.bios_check = [](const char* path, vui_bios_check_result* r) {
    *r = {};
    r->ok = 1;
    (void)path;
    return 1;
  };
  m = with_bios(TEST_BIOS);
  vui_bios_select(m.get(), "");
  EXPECT_STREQ(m->settings.bios_path, "");
  EXPECT_TRUE(m->bios_ok);
  EXPECT_STREQ(m->bios_message, "Using OpenBIOS.");
}

TEST_F(BiosTest, ARetailBiosThatNeedsARebuildIsHeld) {
  desc.bios_check = [](const char* path, vui_bios_check_result* r) {
    *r = {};
    r->ok = 1;
    // The empty path needs no rebuild, so a model without a BIOS starts with nothing held.
    r->needs_rebuild = *path ? 1 : 0;
    return 1;
  };
  auto m = make_model(&desc);
  vui_bios_select(m.get(), wrong.c_str());
  EXPECT_STREQ(m->bios_pending_path, wrong.c_str());
  EXPECT_TRUE(m->bios_switch_open);
  EXPECT_STREQ(m->settings.bios_path, "");
  EXPECT_STREQ(
      m->bios_message,
      "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or Use "
      "OpenBIOS).");

  // During the first-run setup the switch happens at once and the old path is kept for a failed rebuild.
  m = with_bios(TEST_BIOS);
  const std::string before = m->settings.bios_path;
  // Must be set before the selection: with it the new path goes straight into the settings,
  // without it the path would be held as above.
  m->setup_open = true;
  vui_bios_select(m.get(), wrong.c_str());
  EXPECT_STREQ(m->settings.bios_path, wrong.c_str());
  EXPECT_TRUE(m->bios_restore_pending);
  EXPECT_EQ(m->bios_previous_path, before);
  EXPECT_TRUE(m->bios_needs_rebuild);
  EXPECT_FALSE(m->bios_switch_open);

  // Setting a path directly ends the switch: neither the old path nor a pending one may remain to
  // be restored later.
  vui_bios_set_path(m.get(), TEST_BIOS);
  EXPECT_FALSE(m->bios_restore_pending);
  EXPECT_STREQ(m->bios_previous_path, "");
  EXPECT_STREQ(m->bios_pending_path, "");
}

TEST_F(BiosTest, WithoutACallbackOrWithoutABios) {
  desc.bios_check = nullptr;
  auto m = with_bios(dir.file("missing.bin"));
  EXPECT_FALSE(m->bios_ok);
  EXPECT_STREQ(m->bios_message, "BIOS file not found.");
  // A folder is no BIOS file either.
  m = with_bios(dir.path().string());
  EXPECT_FALSE(m->bios_ok);
  m = with_bios("");
  EXPECT_TRUE(m->bios_ok);
  EXPECT_STREQ(m->bios_message, "Using OpenBIOS.");
  vui_bios_select(m.get(), wrong.c_str());
  EXPECT_STREQ(m->settings.bios_path, wrong.c_str());
  // Without a callback the content is not judged: the file that game_bios_check refuses is
  // accepted here because it exists as a regular file.
  EXPECT_TRUE(m->bios_ok);

  // A title that needs no BIOS: always usable, no message, no call.
  desc.uses_bios = 0;
  desc.bios_check = game_bios_check;
  g_calls = 0;
  m = with_bios(wrong);
  EXPECT_TRUE(m->bios_ok);
  EXPECT_STREQ(m->bios_message, "");
  EXPECT_EQ(g_calls, 0);
}

TEST_F(BiosTest, RelativeAndOverLongPaths) {
  desc.bios_check = nullptr;
  test_support::ScopedCwd in_dir(dir.path());
  auto m = make_model(&desc);
  // "sub" does not exist, so the path has to be shortened as text; opening it as written would
  // fail.
  vui_bios_select(m.get(), "./sub/../wrong_bios.bin");
  EXPECT_STREQ(m->settings.bios_path, wrong.c_str());

  const std::string too_long = "/" + std::string(600, 'b');
  vui_bios_select(m.get(), too_long.c_str());
  EXPECT_STREQ(m->settings.bios_path, wrong.c_str());
  // The two calls differ on a path of 601 characters: selecting keeps the earlier BIOS, while
  // setting leaves the field empty. Neither stores a cut path.
  vui_bios_set_path(m.get(), too_long.c_str());
  EXPECT_STREQ(m->settings.bios_path, "");
}

}  // namespace
