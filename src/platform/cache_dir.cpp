#include "platform/cache_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tessarine::platform {
namespace {

void set_error(std::string* error, const std::string& text) {
  if (error) *error = text;
}

std::string system_text() {
  return std::strerror(errno);
}

std::string trim_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool check_one_folder(const std::string& folder, std::string* error) {
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0) {
    set_error(error, "cannot read " + folder + ": " + system_text());
    return false;
  }
  if (S_ISLNK(st.st_mode)) {
    set_error(error, folder + " is a symbolic link");
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    set_error(error, folder + " is not a folder");
    return false;
  }
  if (st.st_uid != ::getuid()) {
    set_error(error, folder + " belongs to another user");
    return false;
  }
  if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    set_error(error, folder + " is writable by group or others");
    return false;
  }
  return true;
}

std::string parent_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The folders that hold the root, from its parent up: whoever may write into one without the sticky bit
// can move the root away and put another in its place. The walk ends at the first folder that this user or
// root owns; the path is resolved first, so these are the folders the root really lies in.
bool check_parent_folders(const std::string& root, std::string* error) {
  char* resolved = ::realpath(parent_of(root).c_str(), nullptr);
  if (!resolved) {
    set_error(error, "cannot resolve the folder of " + root + ": " + system_text());
    return false;
  }
  std::string folder = resolved;
  std::free(resolved);
  for (;;) {
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0) {
      set_error(error, "cannot read " + folder + ": " + system_text());
      return false;
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX)) {
      set_error(error, folder + " is writable by group or others");
      return false;
    }
    if (st.st_uid == 0 || st.st_uid == ::getuid() || folder == "/") return true;
    folder = parent_of(folder);
  }
}

}  // namespace

std::string user_cache_folder() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg && xdg[0] == '/') return trim_trailing_slashes(xdg);
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return trim_trailing_slashes(home) + "/.cache";
  return {};
}

bool make_private_folders(const std::string& path, std::string* error) {
  if (path.empty()) {
    set_error(error, "empty folder path");
    return false;
  }
  const std::string target = trim_trailing_slashes(path);
  for (size_t pos = 1; pos <= target.size(); ++pos) {
    if (pos != target.size() && target[pos] != '/') continue;
    const std::string part = target.substr(0, pos);
    if (::mkdir(part.c_str(), 0700) == 0 || errno == EEXIST) continue;
    set_error(error, "cannot create " + part + ": " + system_text());
    return false;
  }
  struct stat st;
  if (::stat(target.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    set_error(error, target + " is not a folder");
    return false;
  }
  return true;
}

bool check_private_folders(const std::string& root, const std::string& path, std::string* error) {
  const std::string top = trim_trailing_slashes(root);
  const std::string target = trim_trailing_slashes(path);
  if (target != top && target.compare(0, top.size() + 1, top + "/") != 0) {
    set_error(error, target + " is not inside " + top);
    return false;
  }
  if (!check_one_folder(top, error) || !check_parent_folders(top, error)) return false;
  for (size_t pos = top.size() + 1; pos <= target.size(); ++pos) {
    if (pos != target.size() && target[pos] != '/') continue;
    if (!check_one_folder(target.substr(0, pos), error)) return false;
  }
  return true;
}

int open_private_file(const std::string& path, bool* missing, std::string* error) {
  if (missing) *missing = false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT && missing) *missing = true;
    set_error(error, "cannot open " + path + ": " + system_text());
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
    ::close(fd);
    set_error(error, path + " is not a regular file of this user");
    return -1;
  }
  return fd;
}

bool read_open_file(int fd, uint64_t max_bytes, std::vector<uint8_t>* bytes, std::string* error) {
  bytes->clear();
  if (::lseek(fd, 0, SEEK_SET) != 0) {
    set_error(error, "seek failed: " + system_text());
    return false;
  }
  uint8_t buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      set_error(error, "read failed: " + system_text());
      return false;
    }
    if (n == 0) return true;
    if (bytes->size() + static_cast<size_t>(n) > max_bytes) {
      set_error(error, "file larger than " + std::to_string(max_bytes) + " bytes");
      return false;
    }
    bytes->insert(bytes->end(), buffer, buffer + n);
  }
}

void close_file(int fd) {
  if (fd >= 0) ::close(fd);
}

bool write_new_private_file(const std::string& path, const void* bytes, size_t size, std::string* error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    set_error(error, "cannot write " + path + ": " + system_text());
    return false;
  }
  const auto* p = static_cast<const uint8_t*>(bytes);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      set_error(error, "cannot write " + path + ": " + system_text());
      ::close(fd);
      ::unlink(path.c_str());
      return false;
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) {
    set_error(error, "cannot write " + path + ": " + system_text());
    ::unlink(path.c_str());
    return false;
  }
  return true;
}

bool move_file(const std::string& from, const std::string& to, std::string* error) {
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  set_error(error, system_text());
  return false;
}

bool remove_file(const std::string& path) {
  return ::unlink(path.c_str()) == 0;
}

bool make_private_temp_folder(std::string* path, std::string* error) {
  const char* tmp = std::getenv("TMPDIR");
  std::string base = (tmp && tmp[0] == '/') ? trim_trailing_slashes(tmp) : std::string("/tmp");
  std::string pattern = base + "/tessarine-heal-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!::mkdtemp(buffer.data())) {
    set_error(error, "cannot create a temporary folder in " + base + ": " + system_text());
    return false;
  }
  *path = buffer.data();
  return true;
}

void remove_temp_folder(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(path.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  for (const std::string& name : names) ::unlink((path + "/" + name).c_str());
  ::rmdir(path.c_str());
}

bool list_regular_files(const std::string& folder, std::vector<std::string>* names, std::string* error) {
  names->clear();
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) {
    set_error(error, "cannot read " + folder + ": " + system_text());
    return false;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    if (::lstat((folder + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names->push_back(name);
  }
  ::closedir(dir);
  return true;
}

uint32_t process_id() {
  return static_cast<uint32_t>(::getpid());
}

}  // namespace tessarine::platform
