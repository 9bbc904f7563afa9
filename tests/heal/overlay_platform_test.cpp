// The platform pieces of the overlay cache: compiler runs, private folders and files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/cache_dir.h"
#include "platform/spawn.h"

namespace {

namespace fs = std::filesystem;
using namespace tessarine::platform;

struct Folder {
  Folder() {
    std::string error;
    EXPECT_TRUE(make_private_temp_folder(&path, &error)) << error;
  }
  ~Folder() { fs::remove_all(path); }
  std::string path;
};

TEST(OverlaySpawn, ResolvesOnlyAbsoluteRegularExecutables) {
  const std::string sh = resolve_executable("sh");
  EXPECT_FALSE(sh.empty());
  EXPECT_EQ(sh[0], '/');
  EXPECT_EQ(resolve_executable("/bin/sh"), "/bin/sh");
  EXPECT_EQ(resolve_executable("bin/sh"), "");
  EXPECT_EQ(resolve_executable("/nonexistent/tcc"), "");
  EXPECT_EQ(resolve_executable("/tmp"), "");  // a folder
  const std::string saved = std::getenv("PATH");
  setenv("PATH", ":.:bin", 1);  // empty and relative entries are never searched
  EXPECT_EQ(resolve_executable("sh"), "");
  setenv("PATH", saved.c_str(), 1);
}

TEST(OverlaySpawn, RunsWithoutAShellWithOutputInTheLog) {
  Folder f;
  const std::string log = f.path + "/out.log";
  ProcessResult result;
  std::string error;
  // A shell word in an argument stays one literal argument.
  ASSERT_TRUE(run_process({"/bin/echo", "a;b", "$HOME"}, log, 10000, &result, &error)) << error;
  EXPECT_TRUE(result.started);
  EXPECT_EQ(result.exit_code, 0);
  std::ifstream in(log);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "a;b $HOME");

  ASSERT_TRUE(run_process({"/bin/sh", "-c", "exit 3"}, log, 10000, &result, &error));
  EXPECT_EQ(result.exit_code, 3);
  // Descriptors from 3 up are not inherited.
  ASSERT_TRUE(run_process({"/bin/sh", "-c", "ls /proc/self/fd"}, log, 10000, &result, &error));
  std::ifstream fds(log);
  int count = 0;
  for (std::string entry; fds >> entry;) ++count;
  EXPECT_LE(count, 4) << "0, 1, 2 and the listing's own descriptor";

  EXPECT_FALSE(run_process({"relative/cc"}, log, 1000, &result, &error));
}

TEST(OverlaySpawn, TimeLimitKillsTheProcessGroup) {
  Folder f;
  ProcessResult result;
  std::string error;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(run_process({"/bin/sh", "-c", "sleep 30 & sleep 30"}, f.path + "/log", 300, &result, &error));
  EXPECT_TRUE(result.timed_out);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(OverlayCacheFolders, PrivateTreeChecks) {
  Folder f;
  const std::string root = f.path + "/root";
  const std::string leaf = root + "/a/b";
  std::string error;
  ASSERT_TRUE(make_private_folders(leaf, &error)) << error;
  struct stat st;
  ASSERT_EQ(::stat((root + "/a").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(check_private_folders(root, leaf, &error)) << error;

  ::chmod((root + "/a").c_str(), 0770);
  EXPECT_FALSE(check_private_folders(root, leaf, &error));
  EXPECT_NE(error.find("writable by group or others"), std::string::npos) << error;
  ::chmod((root + "/a").c_str(), 0700);

  fs::create_directory_symlink(root + "/a", root + "/link");
  EXPECT_FALSE(check_private_folders(root, root + "/link/b", &error));
  EXPECT_FALSE(check_private_folders(root, f.path + "/elsewhere", &error));
}

TEST(OverlayCacheFolders, FilesAreNeverOpenedThroughLinks) {
  Folder f;
  std::string error;
  const std::string file = f.path + "/lib.so";
  ASSERT_TRUE(write_new_private_file(file, "abc", 3, &error)) << error;
  EXPECT_FALSE(write_new_private_file(file, "abc", 3, &error));  // exclusive
  bool missing = false;
  int fd = open_private_file(file, &missing, &error);
  ASSERT_GE(fd, 0) << error;
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(read_open_file(fd, 100, &bytes, &error));
  EXPECT_EQ(bytes.size(), 3u);
  close_file(fd);

  fs::create_symlink(file, f.path + "/link.so");
  EXPECT_LT(open_private_file(f.path + "/link.so", &missing, &error), 0);
  EXPECT_FALSE(missing);
  EXPECT_LT(open_private_file(f.path + "/none.so", &missing, &error), 0);
  EXPECT_TRUE(missing);
  EXPECT_LT(open_private_file(f.path, &missing, &error), 0);  // not a regular file

  std::vector<std::string> names;
  ASSERT_TRUE(list_regular_files(f.path, &names, &error));
  EXPECT_EQ(names, std::vector<std::string>{"lib.so"});
}

TEST(OverlayCacheFolders, UserCacheFolderFollowsXdg) {
  const char* saved_xdg = std::getenv("XDG_CACHE_HOME");
  const std::string xdg = saved_xdg ? saved_xdg : "";
  setenv("XDG_CACHE_HOME", "/x/cache/", 1);
  EXPECT_EQ(user_cache_folder(), "/x/cache");
  setenv("XDG_CACHE_HOME", "relative", 1);
  EXPECT_EQ(user_cache_folder(), std::string(std::getenv("HOME")) + "/.cache");
  if (saved_xdg) setenv("XDG_CACHE_HOME", xdg.c_str(), 1); else unsetenv("XDG_CACHE_HOME");
}

}  // namespace
