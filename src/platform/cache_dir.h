// The private per-user cache of overlay libraries.
//
// Where it lives, who may own it, and how its files are read and written so that nothing another user
// planted is ever used.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessarine::platform {

// XDG_CACHE_HOME when it is an absolute path, else $HOME/.cache; empty when neither is known.
std::string user_cache_folder();

// Creates `path` and its missing parents, each new folder with mode 0700.
bool make_private_folders(const std::string& path, std::string* error);

// Every folder from `root` down to `path` (which lies inside root, or equals it) is a real folder (no
// link), belongs to this user and is not writable by group or others; and no folder above the root, up to
// the first that this user or root owns, is writable by group or others without the sticky bit.
bool check_private_folders(const std::string& root, const std::string& path, std::string* error);

// Opens a file for reading without following a link; it must be a regular file that belongs to this user.
// Returns the descriptor, or -1 with an error text (`missing` is set when the file does not exist).
int open_private_file(const std::string& path, bool* missing, std::string* error);
// Reads the open file from its start, at most `max_bytes`.
bool read_open_file(int fd, uint64_t max_bytes, std::vector<uint8_t>* bytes, std::string* error);
void close_file(int fd);

// Creates a new file (exclusively, never through a link, mode 0600) and writes the bytes.
bool write_new_private_file(const std::string& path, const void* bytes, size_t size, std::string* error);
// Renames over the target.
bool move_file(const std::string& from, const std::string& to, std::string* error);
bool remove_file(const std::string& path);

// A fresh folder only this user can enter, under TMPDIR (absolute) or /tmp.
bool make_private_temp_folder(std::string* path, std::string* error);
// Removes the folder and the files directly in it.
void remove_temp_folder(const std::string& path);

// Names of the regular files (not links) directly in the folder; false when it cannot be read.
bool list_regular_files(const std::string& folder, std::vector<std::string>* names, std::string* error);

// Process id, for per-process unique temporary names.
uint32_t process_id();

}  // namespace tessarine::platform
