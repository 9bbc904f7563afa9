#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace tessarine::platform {

namespace {

std::string system_message(int err) {
  return std::strerror(err);
}

void fail(AtomicWriteFailure* failure, AtomicWriteStep step, const std::string& path, int err) {
  if (!failure) return;
  failure->step = step;
  failure->path = path;
  failure->system_message = system_message(err);
}

std::string parent_folder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return std::string();
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// mkdir -p; 0 or the errno of the step that failed.
int make_folders(const std::string& folder) {
  for (size_t at = 1; at <= folder.size(); ++at) {
    if (at != folder.size() && folder[at] != '/') continue;
    const std::string prefix = folder.substr(0, at);
    if (::mkdir(prefix.c_str(), 0777) == 0) continue;
    const int err = errno;
    if (err != EEXIST) return err;
    struct stat st;
    if (::stat(prefix.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  }
  return 0;
}

int write_all(int fd, const uint8_t* bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

int open_exclusive(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

// Makes a finished rename durable. Some file systems cannot sync a folder; that is no failure.
int sync_folder(const std::string& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int err = 0;
  if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP) err = errno;
  ::close(fd);
  return err;
}

}  // namespace

std::string temporary_path_for(const std::string& path) {
  return path + ".tmp";
}

bool resolve_links(const std::string& path, std::string* resolved, std::string* error) {
  constexpr int kMaxLinks = 40;  // as the system's own lookup allows
  std::string current = path;
  for (int hop = 0; hop <= kMaxLinks; ++hop) {
    struct stat st;
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *resolved = current;
      return true;
    }
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<size_t>(n) >= target.size()) {
      if (error) *error = "could not read the link " + current + (n < 0 ? ": " + system_message(errno) : "");
      return false;
    }
    target.resize(static_cast<size_t>(n));
    const std::string folder = parent_folder(current);
    if (target.empty() || target.front() == '/' || folder.empty()) {
      current = target;
    } else {
      current = folder == "/" ? "/" + target : folder + "/" + target;
    }
  }
  if (error) *error = "too many levels of symbolic links: " + path;
  return false;
}

bool read_file_bounded(const std::string& path, uint64_t max_bytes, FileRead* out, std::string* error) {
  *out = FileRead();
  // Non-blocking so that a FIFO at the path cannot stall the open; it is refused below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT) return true;
    out->problem = FileProblem::kOpen;
    out->system_message = system_message(err);
    if (error) *error = "could not open " + path + ": " + out->system_message;
    return false;
  }
  out->exists = true;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    out->problem = FileProblem::kNotRegular;
    if (error) *error = "not a regular file: " + path;
    ::close(fd);
    return false;
  }
  out->size = static_cast<uint64_t>(st.st_size);
  if (out->size > max_bytes) {
    ::close(fd);
    return true;
  }
  out->bytes.resize(out->size);
  size_t got = 0;
  while (got < out->bytes.size()) {
    const ssize_t n = ::read(fd, out->bytes.data() + got, out->bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      out->problem = FileProblem::kRead;
      out->system_message = system_message(errno);
      if (error) *error = "could not read " + path + ": " + out->system_message;
      ::close(fd);
      return false;
    }
    if (n == 0) break;  // shrank while we read: keep what is there
    got += static_cast<size_t>(n);
  }
  out->bytes.resize(got);
  out->size = got;
  ::close(fd);
  out->read = true;
  return true;
}

bool write_file_atomically(const std::string& path, const uint8_t* bytes, size_t size,
                           AtomicWriteFailure* failure) {
  const std::string folder = parent_folder(path);
  if (!folder.empty()) {
    if (const int err = make_folders(folder)) {
      fail(failure, AtomicWriteStep::kCreateDirectory, folder, err);
      return false;
    }
  }
  return replace_file(path, bytes, size, failure);
}

bool replace_file(const std::string& path, const uint8_t* bytes, size_t size, AtomicWriteFailure* failure) {
  StagedFile staged;  // removes its temporary file on every failure below
  return stage_file(path, &staged, failure) && append_staged(staged, bytes, size, failure) &&
         commit_staged(staged, failure);
}

bool write_file_atomically(const std::string& path, const std::string& text, AtomicWriteFailure* failure) {
  return write_file_atomically(path, reinterpret_cast<const uint8_t*>(text.data()), text.size(), failure);
}

StagedFile::~StagedFile() {
  discard_staged(*this);
}

bool stage_file(const std::string& path, StagedFile* staged, AtomicWriteFailure* failure) {
  discard_staged(*staged);
  const std::string temporary = temporary_path_for(path);
  int fd = open_exclusive(temporary);
  if (fd < 0 && errno == EEXIST) {
    // Left by a run that died mid-write; the real file was never touched, so the leftover is garbage.
    // unlink removes a link itself, never what it points at.
    ::unlink(temporary.c_str());
    fd = open_exclusive(temporary);
  }
  if (fd < 0) {
    fail(failure, AtomicWriteStep::kOpenTemporary, temporary, errno);
    return false;
  }
  staged->fd = fd;
  staged->path = path;
  staged->temporary = temporary;
  return true;
}

bool append_staged(StagedFile& staged, const uint8_t* bytes, size_t size, AtomicWriteFailure* failure) {
  const int err = staged.open() ? write_all(staged.fd, bytes, size) : EBADF;
  if (err != 0) fail(failure, AtomicWriteStep::kWriteTemporary, staged.temporary, err);
  return err == 0;
}

bool commit_staged(StagedFile& staged, AtomicWriteFailure* failure) {
  if (!staged.open()) {
    fail(failure, AtomicWriteStep::kWriteTemporary, staged.temporary, EBADF);
    return false;
  }
  int err = ::fsync(staged.fd) != 0 ? errno : 0;
  if (::close(staged.fd) != 0 && err == 0) err = errno;
  staged.fd = -1;
  if (err != 0) {
    ::unlink(staged.temporary.c_str());
    fail(failure, AtomicWriteStep::kWriteTemporary, staged.temporary, err);
    return false;
  }
  // rename replaces the target in one step; the old file stays whole until the new one is in place.
  if (::rename(staged.temporary.c_str(), staged.path.c_str()) != 0) {
    err = errno;
    ::unlink(staged.temporary.c_str());
    fail(failure, AtomicWriteStep::kReplace, staged.path, err);
    return false;
  }
  const std::string folder = parent_folder(staged.path);
  if ((err = sync_folder(folder))) {
    fail(failure, AtomicWriteStep::kSyncDirectory, folder.empty() ? "." : folder, err);
    return false;
  }
  return true;
}

void discard_staged(StagedFile& staged) {
  if (!staged.open()) return;
  ::close(staged.fd);
  staged.fd = -1;
  ::unlink(staged.temporary.c_str());
}

namespace {
constexpr size_t kStagedWriterChunk = 1 << 16;
}  // namespace

StagedWriter::StagedWriter(const std::string& path) {
  failed_ = !stage_file(path, &file_, nullptr);
}

void StagedWriter::write(const void* bytes, size_t size) {
  if (!ok()) return;
  pending_.append(static_cast<const char*>(bytes), size);
  if (pending_.size() >= kStagedWriterChunk) flush();
}

void StagedWriter::print(const char* format, ...) {
  if (!ok()) return;
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n > 0) {
    const size_t at = pending_.size();
    pending_.resize(at + static_cast<size_t>(n) + 1);
    std::vsnprintf(&pending_[at], static_cast<size_t>(n) + 1, format, args);
    pending_.resize(at + static_cast<size_t>(n));
  }
  va_end(args);
  if (pending_.size() >= kStagedWriterChunk) flush();
}

void StagedWriter::flush() {
  if (!append_staged(file_, reinterpret_cast<const uint8_t*>(pending_.data()), pending_.size(), nullptr))
    failed_ = true;
  pending_.clear();
}

bool StagedWriter::commit() {
  if (!ok()) {
    discard_staged(file_);
    return false;
  }
  flush();
  if (failed_) {
    discard_staged(file_);
    return false;
  }
  return commit_staged(file_, nullptr);
}

}  // namespace tessarine::platform
