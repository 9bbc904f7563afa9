// Whole-file reads and crash-safe file replacement.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tessarine::platform {

// Why read_file_bounded failed, for callers that word their own message.
enum class FileProblem : uint8_t {
  kNone,
  kOpen,        // the path exists but could not be opened
  kNotRegular,  // a folder, FIFO, device or socket
  kRead,
};

struct FileRead {
  bool exists = false;
  uint64_t size = 0;  // the file's size, also when it was too large to read
  bool read = false;  // bytes hold the whole file
  std::vector<uint8_t> bytes;
  FileProblem problem = FileProblem::kNone;
  std::string system_message;  // of a failed open or read
};

// The one reader of the files a run is given: opens without blocking (a FIFO at the path cannot stall the
// run) and takes only a regular file, whole when it holds at most `max_bytes`; a larger one only reports
// its size. A missing file is no error (exists stays false). False with an error text when the path names
// something other than a regular file or reading fails.
bool read_file_bounded(const std::string& path, uint64_t max_bytes, FileRead* out, std::string* error);

// The file a path stands for: while the last component is a symbolic link, its target (a relative target
// taken from the link's folder). Unchanged for anything else, a missing path included; a dangling link
// gives the path it points at. False with an error text for a loop or a link that cannot be read.
bool resolve_links(const std::string& path, std::string* resolved, std::string* error);

enum class AtomicWriteStep : uint8_t {
  kCreateDirectory,
  kOpenTemporary,
  kWriteTemporary,
  kReplace,
  kSyncDirectory,
};

struct AtomicWriteFailure {
  AtomicWriteStep step = AtomicWriteStep::kOpenTemporary;
  std::string path;  // the folder or file the failed step worked on
  std::string system_message;
};

// "<path>.tmp": where write_file_atomically stages the new contents.
std::string temporary_path_for(const std::string& path);

// Replaces the file at `path` so that a crash at any point leaves either the old or the new contents:
// creates missing parent folders, writes the temporary file (created exclusively, never through a link),
// syncs it, renames it over `path` and syncs the folder. On failure the old file is untouched and the
// temporary file is removed. The one way the program replaces a file.
bool write_file_atomically(const std::string& path, const uint8_t* bytes, size_t size,
                           AtomicWriteFailure* failure);
bool write_file_atomically(const std::string& path, const std::string& text, AtomicWriteFailure* failure);
// The same replacement where the folder must already exist (a report at a path the user named).
bool replace_file(const std::string& path, const uint8_t* bytes, size_t size, AtomicWriteFailure* failure);

// The same replacement for contents written over time (a recording): the file grows at "<path>.tmp",
// each append reaching the system at once, and takes the place of `path` only when committed. A staged
// file that is discarded, or never committed, leaves `path` as it was.
struct StagedFile {
  StagedFile() = default;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile();

  int fd = -1;
  std::string path;
  std::string temporary;
  bool open() const { return fd >= 0; }
};

// Creates "<path>.tmp" (exclusively, never through a link; a leftover of a run that died is replaced).
// The folder must exist.
bool stage_file(const std::string& path, StagedFile* staged, AtomicWriteFailure* failure);
bool append_staged(StagedFile& staged, const uint8_t* bytes, size_t size, AtomicWriteFailure* failure);
// Syncs the temporary file, renames it over the path and syncs the folder; the staged file is closed
// either way, and on failure its temporary file is removed.
bool commit_staged(StagedFile& staged, AtomicWriteFailure* failure);
// Closes the staged file and removes its temporary file.
void discard_staged(StagedFile& staged);

// A staged file written in pieces (a report built from a large ring): the pieces gather in memory and
// reach the temporary file in large appends. The first failure sticks; commit then fails and the path
// stays as it was. Destroyed uncommitted, the file is discarded. The folder must exist.
class StagedWriter {
 public:
  explicit StagedWriter(const std::string& path);
  StagedWriter(const StagedWriter&) = delete;
  StagedWriter& operator=(const StagedWriter&) = delete;

  bool ok() const { return file_.open() && !failed_; }
  void write(const void* bytes, size_t size);
  void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool commit();

 private:
  void flush();

  StagedFile file_;
  std::string pending_;
  bool failed_ = false;
};

}  // namespace tessarine::platform
