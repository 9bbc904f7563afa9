// The platform pieces of the overlay cache: compiler runs, private folders and files.
#include <elf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/cache_dir.h"
#include "platform/dynlib.h"
#include "platform/spawn.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace tessarine::platform;

struct Folder {
  test_support::TempFolder temp{"tessarine-overlay"};
  std::string path = temp.path().string();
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
  if (saved_xdg)
    setenv("XDG_CACHE_HOME", xdg.c_str(), 1);
  else
    unsetenv("XDG_CACHE_HOME");
}

// A root below a folder that others may write into (without the sticky bit) is not private: another
// user could move the root away and put their own in its place. The walk up ends at the first folder
// that the user or root owns.
TEST(OverlayCacheFolders, ParentsOfTheRootAreChecked) {
  Folder f;
  std::string error;
  const std::string shared = f.path + "/shared";
  const std::string root = shared + "/root";
  ASSERT_TRUE(make_private_folders(root + "/leaf", &error)) << error;
  struct Case {
    mode_t shared_mode;
    bool private_tree;
  };
  const Case cases[] = {{0755, true},  {0700, true},  {0777, false},
                        {0775, false}, {01777, true}, {01770, true}};
  for (const Case& c : cases) {
    ::chmod(shared.c_str(), c.shared_mode);
    EXPECT_EQ(check_private_folders(root, root + "/leaf", &error), c.private_tree)
        << std::oct << c.shared_mode;
    if (!c.private_tree) {
      EXPECT_NE(error.find(shared + " is writable by group or others"), std::string::npos) << error;
    }
  }
  ::chmod(shared.c_str(), 0700);

  // A relative root is checked against the folders it really lies in.
  const fs::path saved = fs::current_path();
  ::chmod(shared.c_str(), 0777);
  fs::current_path(shared);
  EXPECT_FALSE(check_private_folders("root", "root/leaf", &error));
  fs::current_path(saved);
  ::chmod(shared.c_str(), 0700);
}

TEST(OverlayCacheFolders, RootThatIsALinkIsNamedAsOne) {
  Folder f;
  std::string error;
  ASSERT_TRUE(make_private_folders(f.path + "/real/leaf", &error)) << error;
  fs::create_directory_symlink(f.path + "/real", f.path + "/root");
  EXPECT_FALSE(check_private_folders(f.path + "/root", f.path + "/root/leaf", &error));
  EXPECT_EQ(error, f.path + "/root is a symbolic link");
}

// The loader maps a library's segments straight from the file; one that reaches past the end of the file
// faults when touched. A header built by hand, then each way of breaking it.
TEST(OverlayLibraryFile, OnlyWholeSharedObjectsOfThisMachinePass) {
  struct Image {
    Elf64_Ehdr header{};
    Elf64_Phdr segments[2]{};
    uint8_t body[256]{};
  };
  auto good = [] {
    Image image;
    std::memcpy(image.header.e_ident, ELFMAG, SELFMAG);
    image.header.e_ident[EI_CLASS] = ELFCLASS64;
    image.header.e_ident[EI_DATA] = ELFDATA2LSB;
    image.header.e_ident[EI_VERSION] = EV_CURRENT;
    image.header.e_type = ET_DYN;
    image.header.e_machine = EM_X86_64;
    image.header.e_version = EV_CURRENT;
    image.header.e_phoff = offsetof(Image, segments);
    image.header.e_phentsize = sizeof(Elf64_Phdr);
    image.header.e_phnum = 2;
    image.header.e_ehsize = sizeof(Elf64_Ehdr);
    image.segments[0].p_type = PT_LOAD;
    image.segments[0].p_offset = 0;
    image.segments[0].p_filesz = sizeof(Image);
    image.segments[1].p_type = PT_DYNAMIC;
    image.segments[1].p_offset = offsetof(Image, body);
    image.segments[1].p_filesz = sizeof image.body;
    return image;
  };
  struct Case {
    const char* name;
    void (*spoil)(Image&);
    size_t cut;  // bytes removed from the end of the file
    const char* error;
  };
  const Case cases[] = {
      {"whole", [](Image&) {}, 0, ""},
      {"cut short", [](Image&) {}, 16, "segment 0 reaches past the end of the file"},
      {"cut inside the header", [](Image&) {}, sizeof(Image) - 20, "shorter than an ELF header"},
      {"not ELF", [](Image& i) { i.header.e_ident[1] = 'X'; }, 0, "not an ELF file"},
      {"32-bit", [](Image& i) { i.header.e_ident[EI_CLASS] = ELFCLASS32; }, 0, "not a 64-bit ELF file"},
      {"big-endian", [](Image& i) { i.header.e_ident[EI_DATA] = ELFDATA2MSB; }, 0, "not little-endian"},
      {"executable", [](Image& i) { i.header.e_type = ET_EXEC; }, 0, "not a shared object"},
      {"other machine", [](Image& i) { i.header.e_machine = EM_AARCH64; }, 0, "built for another machine"},
      {"segment table past the end", [](Image& i) { i.header.e_phnum = 200; }, 0,
       "program headers reach past the end of the file"},
      {"odd segment entry size", [](Image& i) { i.header.e_phentsize = 40; }, 0, "program header size"},
      {"no segments", [](Image& i) { i.header.e_phnum = 0; }, 0, "no program headers"},
      {"segment past the end", [](Image& i) { i.segments[1].p_filesz = 4096; }, 0,
       "segment 1 reaches past the end of the file"},
      {"segment offset wraps", [](Image& i) { i.segments[1].p_offset = ~0ull - 8; }, 0,
       "segment 1 reaches past the end of the file"},
  };
  Folder f;
  for (const Case& c : cases) {
    Image image = good();
    c.spoil(image);
    const std::string path = f.path + "/lib.so";
    fs::remove(path);
    std::string error;
    ASSERT_TRUE(write_new_private_file(path, &image, sizeof image - c.cut, &error)) << error;
    const int fd = open_private_file(path, nullptr, &error);
    ASSERT_GE(fd, 0) << error;
    error.clear();
    EXPECT_EQ(check_shared_object(fd, &error), *c.error == '\0') << c.name << ": " << error;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
    // The loader refuses what the check refuses, with the check's reason.
    if (*c.error) {
      std::string why;
      EXPECT_EQ(open_library_fd(fd, &why), nullptr) << c.name;
      EXPECT_NE(why.find(c.error), std::string::npos) << c.name << ": " << why;
    }
    close_file(fd);
  }
}

}  // namespace
