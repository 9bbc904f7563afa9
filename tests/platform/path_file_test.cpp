// The path files that remember a chosen image: what is written, what a first line must be to be taken.
#include "platform/path_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using tessarine::platform::read_path_file;
using tessarine::platform::write_path_file;

// The stream is a temporary, so it is flushed and closed by the end of the statement and a reader
// called next sees the whole text. Binary mode keeps the "\r\n" and control bytes of the cases as
// given.
void write_text(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Runs the body with the working folder moved, and moves it back.
struct WorkingFolder {
  // The old folder is taken in the initialiser list, before the body moves away from it; the
  // destructor then restores it even when a failed ASSERT returns early from the block.
  explicit WorkingFolder(const fs::path& folder) : old(fs::current_path()) { fs::current_path(folder); }
  ~WorkingFolder() { fs::current_path(old); }
  fs::path old;
};

TEST(PathFileTest, WritesAbsolutePathsThroughARename) {
  test_support::TempFolder folder("path-file");
  const std::string cfg = folder.file("bios.cfg");
  fs::create_directory(folder.file("images"));
  {
    // A relative path is resolved against the working folder, so the write happens with that
    // folder moved to a known place.
    const WorkingFolder cwd(folder.path());
    std::string error;
    ASSERT_TRUE(write_path_file(cfg, "./images/../bios.bin", &error)) << error;
  }
  // The leading "./" goes but "images/.." stays: the path is made absolute without folding "..",
  // which could name another file if images were a symbolic link.
  EXPECT_EQ(test_support::read_text(cfg), folder.file("images/../bios.bin") + "\n");
  EXPECT_FALSE(fs::exists(cfg + ".tmp"));

  // The same line again leaves the file as it is; another line replaces it whole.
  struct stat before {};
  // A rename puts a new inode at the path, so comparing inode numbers tells a skipped write from a
  // rewrite with equal content.
  ASSERT_EQ(::stat(cfg.c_str(), &before), 0);
  std::string error;
  // The absolute spelling gives the very line that the relative path left in the file.
  ASSERT_TRUE(write_path_file(cfg, folder.file("images/../bios.bin"), &error)) << error;
  struct stat same {};
  ASSERT_EQ(::stat(cfg.c_str(), &same), 0);
  EXPECT_EQ(same.st_ino, before.st_ino);
  ASSERT_TRUE(write_path_file(cfg, "/elsewhere/bios.bin", &error)) << error;
  EXPECT_EQ(test_support::read_text(cfg), "/elsewhere/bios.bin\n");
}

TEST(PathFileTest, RefusesPathsThatWouldNotReadBack) {
  test_support::TempFolder folder("path-file");
  const std::string cfg = folder.file("rom.cfg");
  write_text(cfg, "/kept.gba\n");
  // The split literals end each hex escape before the "b", which is itself a hex digit and would
  // otherwise be read as part of the escape.
  const struct {
    std::string path;
    std::string error;
  } cases[] = {
      {"", "no path to remember in " + cfg},
      {"/a\nb.gba", "a path with control characters is not remembered in " + cfg},
      {"/a\rb.gba", "a path with control characters is not remembered in " + cfg},
      {"/a\x1b"
       "b.gba",
       "a path with control characters is not remembered in " + cfg},
      {"/a\x7f"
       "b.gba",
       "a path with control characters is not remembered in " + cfg},
      {"/" + std::string(4095, 'x'), "a path longer than 4095 bytes is not remembered in " + cfg},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(write_path_file(cfg, c.path, &error)) << c.error;
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(test_support::read_text(cfg), "/kept.gba\n") << "the file is left alone";
  }
  std::string error;
  // The limit counts the slash: 1 + 4094 = 4095 bytes still passes, while the last case above, 1 +
  // 4095 = 4096, is refused.
  EXPECT_TRUE(write_path_file(cfg, "/" + std::string(4094, 'x'), &error)) << error;
}

TEST(PathFileTest, AFirstLineIsTakenOnlyWhenItNamesARegularFile) {
  test_support::TempFolder folder("path-file");
  const std::string cfg = folder.file("bios.cfg");
  const std::string image = folder.file("bios.bin");
  write_text(image, "x");
  fs::create_directory(folder.file("dir"));
  // A plain blocking open of a FIFO for reading waits until a writer comes, so a reader that
  // opened it that way would hang here.
  ASSERT_EQ(::mkfifo(folder.file("fifo").c_str(), 0600), 0);
  const std::string no_path = "; no path taken from it";
  // False with an empty error means that nothing is remembered, as with an empty first line, even
  // if a path follows on the second. When the named file is missing or not regular, the path is
  // still handed out beside the error; when the line itself is refused, it is empty.
  const struct {
    std::string text;  // of the path file
    bool ok;
    std::string path, error;
  } cases[] = {
      {image + " \t\r\nsecond line\n", true, image, ""},
      {image, true, image, ""},
      {"", false, "", ""},
      {"\n" + image + "\n", false, "", ""},
      {folder.file("gone.bin") + "\n", false, folder.file("gone.bin"),
       folder.file("gone.bin") + " (remembered in " + cfg + "): No such file or directory"},
      {folder.file("dir") + "\n", false, folder.file("dir"),
       folder.file("dir") + " (remembered in " + cfg + ") is not a regular file"},
      {folder.file("fifo") + "\n", false, folder.file("fifo"),
       folder.file("fifo") + " (remembered in " + cfg + ") is not a regular file"},
      {"/" + std::string(4095, 'x') + "\n", false, "",
       cfg + " holds a path longer than 4095 bytes" + no_path},
      {"/a\x01"
       "b\n",
       false, "", cfg + " holds a path with control characters" + no_path},
  };
  for (const auto& c : cases) {
    write_text(cfg, c.text);
    // Stale values show that both outputs are overwritten on every outcome: success clears the
    // error, and a refused line clears the path.
    std::string path = "stale";
    std::string error = "stale";
    EXPECT_EQ(read_path_file(cfg, &path, &error), c.ok) << c.text;
    EXPECT_EQ(path, c.path);
    EXPECT_EQ(error, c.error);
  }

  // A reader with a smaller buffer sets its own limit: the path is refused whole, never cut.
  write_text(cfg, image + "\n");
  std::string path, error;
  EXPECT_FALSE(read_path_file(cfg, &path, &error, image.size() - 1));
  EXPECT_TRUE(path.empty());
  EXPECT_EQ(error,
            cfg + " holds a path longer than " + std::to_string(image.size() - 1) + " bytes" + no_path);
  // The limit counts the path's bytes without the newline, so a limit equal to the path's length
  // is enough.
  EXPECT_TRUE(read_path_file(cfg, &path, &error, image.size()));

  // No path file is no error; a path file that is no regular file gives no path, and never blocks.
  EXPECT_FALSE(read_path_file(folder.file("none.cfg"), &path, &error));
  EXPECT_TRUE(error.empty());
  EXPECT_FALSE(read_path_file(folder.file("fifo"), &path, &error));
  EXPECT_EQ(error, "not a regular file: " + folder.file("fifo") + no_path);
  EXPECT_TRUE(path.empty());
}

}  // namespace
