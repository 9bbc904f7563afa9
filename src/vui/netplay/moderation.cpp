// The ignore/block list and its file moderation.ini: a process-wide table keyed by account id.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "vui/netplay/netplay.h"
#include "vui/stores/binds.h"

namespace vui = tessarine::vui;

namespace {

// Keeps one table of ignored and blocked accounts for the whole process and mirrors it in
// moderation.ini. vui_moderation_load must run first, since it sets the path and the loaded flag
// that saving depends on. After that, vui_moderation_set changes the table and rewrites the file
// each time, while the query functions search rows by account id and never by label. A row's state
// is 1 for ignored and 2 for blocked; 0 stands for not listed and is not stored. There is no
// locking here.
struct ModerationList {
  vui_moderation_entry rows[kVuiModerationRows];
  int32_t count;
  char path[1024];
  bool loaded;
};
ModerationList g_list;

// Written at the top on every save. Loading skips comment lines and saving rebuilds the whole
// file, so notes added by hand are not kept.
constexpr const char* kHeader[] = {
    "# Players you have chosen not to hear from, or not to meet.",
    "#",
    "# The key on the left is an opaque account id from the lobby server.",
    "# The name on the right is only a LABEL, so this file is readable --",
    "# it is never matched on, and it is whatever the player was last",
    "# called. Renaming does not escape this list, and nobody inherits an",
    "# entry by taking a name.",
    "#",
    "#   [ignored]  their chat is hidden",
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to",
    "#              pair you",
    "#",
    "# Written by the launcher; safe to edit by hand while it is closed.",
};

// Counting the carriage return as blank lets files with Windows line endings load correctly.
bool blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string trim(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Exact, case-sensitive match. A null or empty id gives -1, which callers read as not listed.
int32_t find(const char* id) {
  if (!id || !*id) return -1;
  for (int32_t i = 0; i < g_list.count; ++i) {
    if (std::strcmp(g_list.rows[i].account_id, id) == 0) return i;
  }
  return -1;
}

// Looks for a matching row first, so a state without rows leaves no bare heading in the file.
void add_section(std::string* out, const char* heading, int32_t state) {
  bool any = false;
  for (int32_t i = 0; i < g_list.count; ++i) any = any || g_list.rows[i].state == state;
  if (!any) return;
  *out += heading;
  for (int32_t i = 0; i < g_list.count; ++i) {
    const vui_moderation_entry& row = g_list.rows[i];
    if (row.state != state) continue;
    *out += row.account_id;
    *out += " = ";
    *out += row.label;
    *out += '\n';
  }
}

}  // namespace

// Also clears the path and the loaded flag, so saving fails until the next load.
void vui_moderation_reset() {
  std::memset(&g_list, 0, sizeof g_list);
}

void vui_moderation_load(const char* folder) {
  vui_moderation_reset();
  std::snprintf(g_list.path, sizeof g_list.path, "%s/moderation.ini", folder && *folder ? folder : ".");
  // Set before the file is read, so a missing file still leaves an empty list that can be saved,
  // as on a first run.
  g_list.loaded = true;
  tessarine::platform::FileRead file;
  std::string error;
  // Reads at most 1 MiB; on failure the list stays empty.
  if (!tessarine::platform::read_file_bounded(g_list.path, 1u << 20, &file, &error) || !file.read) return;
  const std::string text(file.bytes.begin(), file.bytes.end());
  int32_t section = 0;  // 0 none or unknown, else the state its rows get
  size_t start = 0;
  while (start < text.size() && g_list.count < kVuiModerationRows) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = trim(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      // An unknown heading resets the section to 0, so the rows beneath it are skipped and do not
      // join the section before.
      section = line == "[ignored]" ? 1 : line == "[blocked]" ? 2 : 0;
      continue;
    }
    if (section == 0) continue;
    const size_t equals = line.find('=');
    // Without an equals sign the whole line is the id and the label stays empty.
    const std::string id = trim(line.substr(0, equals));
    const std::string label = equals == std::string::npos ? "" : trim(line.substr(equals + 1));
    // An id that is too long is dropped and not cut, because a shortened id could match a
    // different account. Labels are only shown, so they may be cut.
    if (id.empty() || id.size() >= sizeof g_list.rows[0].account_id) continue;
    vui_moderation_entry& row = g_list.rows[g_list.count++];
    vui::copy_text(row.account_id, sizeof row.account_id, id.c_str());
    vui::copy_text_cut(row.label, sizeof row.label, label.c_str());
    row.state = section;
  }
}

int vui_moderation_save() {
  if (!g_list.loaded) return -1;
  std::string out;
  for (const char* line : kHeader) {
    out += line;
    out += '\n';
  }
  add_section(&out, "\n[ignored]\n", 1);
  add_section(&out, "\n[blocked]\n", 2);
  return tessarine::platform::write_file_atomically(g_list.path, out, nullptr) ? 0 : -1;
}

// Adds, changes or, with state 0, removes one account. The in-memory change stands even if the
// save fails, as its result is not used.
void vui_moderation_set(const char* account_id, const char* label, int32_t state) {
  // Ids and names come from the lobby server: no control byte may reach the file.
  const std::string id = trim(vui_ini_clean(account_id));
  const std::string name = trim(vui_ini_clean(label));
  if (id.empty() || id.size() >= sizeof g_list.rows[0].account_id) return;
  int32_t at = find(id.c_str());
  if (state == 0) {
    if (at < 0) return;
    // Fills the gap with the last row, so removal changes the order and an index from before the
    // call may name another account. Removing the last row copies it onto itself before it is
    // cleared.
    g_list.rows[at] = g_list.rows[g_list.count - 1];
    std::memset(&g_list.rows[--g_list.count], 0, sizeof g_list.rows[0]);
    vui_moderation_save();
    return;
  }
  if (at < 0) {
    // A full table refuses new accounts without a message; those already listed can still be
    // changed.
    if (g_list.count >= kVuiModerationRows) return;
    at = g_list.count++;
    vui::copy_text(g_list.rows[at].account_id, sizeof g_list.rows[at].account_id, id.c_str());
  }
  vui_moderation_entry& row = g_list.rows[at];
  // An empty name keeps the label already stored, so a caller that knows only the id does not
  // erase it.
  if (!name.empty()) vui::copy_text_cut(row.label, sizeof row.label, name.c_str());
  row.state = state;
  vui_moderation_save();
}

int32_t vui_moderation_count() {
  return g_list.count;
}

// The pointer leads into the table itself, so a later set or load can change what it shows.
const vui_moderation_entry* vui_moderation_at(int32_t index) {
  return index >= 0 && index < g_list.count ? &g_list.rows[index] : nullptr;
}

int32_t vui_moderation_state(const char* account_id) {
  const int32_t at = find(account_id);
  return at < 0 ? 0 : g_list.rows[at].state;
}

bool vui_moderation_listed(const char* account_id) {
  return vui_moderation_state(account_id) != 0;
}

bool vui_moderation_blocked(const char* account_id) {
  return vui_moderation_state(account_id) == 2;
}

// Joins the blocked ids with semicolons and returns the length of the full list, even when out is
// null or too small. Compare the result with capacity to detect a cut: a result of capacity or
// more means that ids were left out.
size_t vui_moderation_blocked_ids(char* out, size_t capacity) {
  std::string all;
  size_t used = 0;
  if (out && capacity) out[0] = '\0';
  for (int32_t i = 0; i < g_list.count; ++i) {
    const vui_moderation_entry& row = g_list.rows[i];
    if (row.state != 2) continue;
    if (!all.empty()) all += ';';
    all += row.account_id;
    if (!out || !capacity) continue;
    const size_t id_length = std::strlen(row.account_id);
    const size_t needed = (used ? 1 : 0) + id_length;
    // Leaves out whole ids, never part of one, and goes on to try shorter ones. With capacity 8
    // and the ids abc, defgh and xy, the buffer gets "abc;xy" and the result is 12.
    if (used + needed + 1 > capacity) continue;
    if (used) out[used++] = ';';
    std::memcpy(out + used, row.account_id, id_length);
    used += id_length;
    out[used] = '\0';
  }
  return all.size();
}

// Empty until a load has set it.
const char* vui_moderation_path() {
  return g_list.path;
}
