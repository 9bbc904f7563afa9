// The mods table seen from the launcher: every slot is tested before it is called, and every failed call
// ends as text in the mods status line.
#include "vui/sibling/mods.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vui = tessarine::vui;

namespace {

// Stands between the mods view and a table of function pointers that the model may lack in whole
// or in part. The listing functions ask the table for a count, copy the records out one by one and
// drop those that are hidden. The changing functions pass the request on with the table's user
// pointer, and a failure goes to vui_mods_last_error, which puts the table's own text in
// mods_status. Feature list, package list and vui_mods_set_all share one visibility rule,
// vui_mods_feature_listed. Case is folded for A to Z only; other bytes are compared as they are.
unsigned char fold(char c) {
  const unsigned char byte = static_cast<unsigned char>(c);
  return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

bool has_ignoring_case(const char* text, const char* search) {
  if (!search || !*search) return true;
  if (!text) return false;
  const size_t n = std::strlen(search);
  for (const char* p = text; *p; ++p) {
    size_t i = 0;
    while (i < n && p[i] && fold(p[i]) == fold(search[i])) ++i;
    // The whole search text matched from p on: "psx" is found in "MyPSX" at offset 2. Near the end
    // of the text the inner loop stops at the terminator, so i stays below n.
    if (i == n) return true;
  }
  return false;
}

void set_status(vui_model* m, const char* text) {
  vui::copy_text_cut(m->mods_status, sizeof m->mods_status, text);
}

const vui_mods_ops* table(const vui_model* m) {
  return m ? m->mods : nullptr;
}

}  // namespace

void vui_mods_last_error(vui_model* model) {
  if (!model) return;
  const vui_mods_ops* t = table(model);
  const char* text = t && t->last_error ? t->last_error(t->user) : nullptr;
  // A missing slot, a null and an empty text all end in the general message, so a failure does not
  // blank the status line.
  set_status(model, text && *text ? text : "The mod operation failed.");
}

bool vui_mods_match(const char* search, const vui_mod_feature& f) {
  if (!search || !*search) return true;
  const char* fields[] = {f.package_id, f.feature_id, f.name, f.group, f.description, f.package_name};
  for (const char* field : fields) {
    if (has_ignoring_case(field, search)) return true;
  }
  // The stability is a number in the record, so its word is searched as if it were one more field:
  // "exper" finds the experimental features.
  if (f.stability == VUI_MOD_EXPERIMENTAL && has_ignoring_case("EXPERIMENTAL", search)) return true;
  if (f.stability == VUI_MOD_DEVELOPER && has_ignoring_case("DEVELOPER", search)) return true;
  return false;
}

bool vui_mods_match_package(const char* search, const vui_mod_package& p) {
  if (!search || !*search) return true;
  const char* fields[] = {p.id, p.version, p.name, p.author, p.description, p.license};
  for (const char* field : fields) {
    if (has_ignoring_case(field, search)) return true;
  }
  return false;
}

bool vui_mods_feature_less(const vui_mod_feature& a, const vui_mod_feature& b) {
  // Group comes first so that a group's features stand together in the view. Bytes are compared,
  // so "Zeta" sorts before "alpha".
  if (int c = std::strcmp(a.group, b.group)) return c < 0;
  if (int c = std::strcmp(a.package_id, b.package_id)) return c < 0;
  if (int c = std::strcmp(a.name, b.name)) return c < 0;
  return std::strcmp(a.feature_id, b.feature_id) < 0;
}

bool vui_mods_feature_listed(const vui_model* model, const vui_mod_feature& f) {
  if (!f.developer_only) return true;
  const vui_mods_ops* t = table(model);
  // Only the presence of the slot counts; it is not called here. A table that has it hides
  // developer-only features whatever developer_available says.
  if (t && t->developer_flag) return false;
  return f.developer_available != 0;
}

bool vui_mods_features_view(const vui_model* model) {
  const vui_mods_ops* t = table(model);
  // vui_mods_features and vui_mods_set_all rely on this test and do not check the slots again, so
  // a slot they come to need belongs here too.
  return t && t->feature_count && t->feature_get && t->feature_option_get && t->feature_set_enabled &&
         t->feature_view_ready;
}

namespace {

// Every feature the table reports, listed or not.
std::vector<vui_mod_feature> all_features(const vui_model* m) {
  std::vector<vui_mod_feature> out;
  const vui_mods_ops* t = table(m);
  if (!t || !t->feature_count || !t->feature_get) return out;
  const int count = t->feature_count(t->user, nullptr);
  for (int i = 0; i < count; ++i) {
    vui_mod_feature f;
    std::memset(&f, 0, sizeof f);
    // A record the table cannot deliver is skipped and the rest are still listed, so the result
    // can be shorter than count.
    if (!t->feature_get(t->user, i, &f)) continue;
    // These four texts are read as C strings when sorting and matching packages. The table fills
    // them, so an end is forced; a text that fills its array loses its last character.
    f.name[sizeof f.name - 1] = f.group[sizeof f.group - 1] = '\0';
    f.package_id[sizeof f.package_id - 1] = f.feature_id[sizeof f.feature_id - 1] = '\0';
    out.push_back(f);
  }
  return out;
}

}  // namespace

std::vector<vui_mod_feature> vui_mods_features(const vui_model* model) {
  std::vector<vui_mod_feature> out;
  if (!vui_mods_features_view(model)) return out;
  for (const vui_mod_feature& f : all_features(model)) {
    if (vui_mods_feature_listed(model, f)) out.push_back(f);
  }
  // Stable, so features equal in all four keys keep the table's order.
  std::stable_sort(out.begin(), out.end(), vui_mods_feature_less);
  return out;
}

std::vector<vui_mods_package_entry> vui_mods_packages(const vui_model* model) {
  std::vector<vui_mods_package_entry> out;
  const vui_mods_ops* t = table(model);
  if (!t || !t->package_count || !t->package_get) return out;
  // Fetched once for all packages and unfiltered: the loop must see hidden features too, to tell a
  // package whose features are all hidden from one that has none.
  const std::vector<vui_mod_feature> features = all_features(model);
  const int count = t->package_count(t->user);
  for (int i = 0; i < count; ++i) {
    vui_mods_package_entry entry;
    std::memset(&entry, 0, sizeof entry);
    // The table's index, not the place in the result: if package 1 of three is hidden, the entries
    // carry 0 and 2.
    entry.index = i;
    if (!t->package_get(t->user, i, &entry.package)) continue;
    vui_mod_package& p = entry.package;
    p.id[sizeof p.id - 1] = p.name[sizeof p.name - 1] = p.version[sizeof p.version - 1] = '\0';
    // A package whose every feature is hidden is hidden with them.
    bool any = false, listed = false;
    for (const vui_mod_feature& f : features) {
      if (std::strcmp(f.package_id, p.id) != 0) continue;
      any = true;
      listed = listed || vui_mods_feature_listed(model, f);
    }
    // A package without features has any false and stays listed.
    if (any && !listed) continue;
    out.push_back(entry);
  }
  return out;
}

std::vector<vui_mod_failed> vui_mods_failed(const vui_model* model) {
  std::vector<vui_mod_failed> out;
  const vui_mods_ops* t = table(model);
  if (!t || !t->failed_count || !t->failed_get) return out;
  const int count = t->failed_count(t->user);
  for (int i = 0; i < count; ++i) {
    vui_mod_failed f;
    std::memset(&f, 0, sizeof f);
    if (!t->failed_get(t->user, i, &f)) continue;
    f.reason[sizeof f.reason - 1] = f.package[sizeof f.package - 1] = '\0';
    out.push_back(f);
  }
  return out;
}

void vui_mods_set_all(vui_model* model, bool enable) {
  if (!vui_mods_features_view(model)) return;
  const vui_mods_ops* t = table(model);
  // Walks a copy of the list, so the calls into the table cannot disturb the loop. Features hidden
  // from the view are not touched.
  for (const vui_mod_feature& f : vui_mods_features(model)) {
    if (!t->feature_set_enabled(t->user, f.package_id, f.feature_id, enable ? 1 : 0)) {
      vui_mods_last_error(model);
      // Leaves at once so that the success text below does not replace the error. The features
      // already set are not set back here.
      return;
    }
  }
  set_status(model, enable ? "All mod features enabled. Changes apply on PLAY."
                           : "All mod features disabled. Changes apply on PLAY.");
}

std::string vui_mods_extension(const vui_model* model) {
  const vui_mods_ops* t = table(model);
  const char* text = t && t->package_extension ? t->package_extension(t->user) : nullptr;
  // The table's text is copied into the returned string, so the caller does not depend on how long
  // the table keeps it.
  return text && *text ? text : ".psxmod";
}

std::string vui_mods_type_label(const vui_model* model) {
  const vui_mods_ops* t = table(model);
  const char* text = t && t->package_type_label ? t->package_type_label(t->user) : nullptr;
  return text && *text ? text : "Ferrovane mod package (.psxmod)";
}

void vui_mods_install(vui_model* model, const char* path) {
  const vui_mods_ops* t = table(model);
  if (!t || !path || !*path) return;
  // A missing install slot is reported as a failure, while the other changing calls return
  // silently when theirs is absent.
  if (!t->package_install) {
    vui_mods_last_error(model);
    return;
  }
  char verified[128] = {};
  if (!t->package_install(t->user, path, verified, sizeof verified)) {
    vui_mods_last_error(model);
    return;
  }
  // The table writes this buffer, so its end is forced before it is read as text. At most 127
  // characters plus the 33 of the message fit the 256 below.
  verified[sizeof verified - 1] = '\0';
  if (verified[0]) {
    char text[256];
    std::snprintf(text, sizeof text, "%s verified. Changes apply on PLAY.", verified);
    set_status(model, text);
  } else {
    set_status(model, "Package installed. Changes apply when you press PLAY.");
  }
}

bool vui_mods_commit(vui_model* model, const char* launch_path) {
  const vui_mods_ops* t = table(model);
  if (!t || !t->commit) return true;
  // Commit reports success as 0, the reverse of the install and enable calls, where 0 is the
  // failure.
  if (t->commit(t->user, vui_str_or_empty(launch_path)) != 0) {
    vui_mods_last_error(model);
    return false;
  }
  return true;
}

void vui_mods_feature_set(vui_model* model, const vui_mod_feature& f, bool enable) {
  const vui_mods_ops* t = table(model);
  if (!t || !t->feature_set_enabled) return;
  // Success leaves the status line as it was; only a failure writes to it.
  if (!t->feature_set_enabled(t->user, f.package_id, f.feature_id, enable ? 1 : 0)) vui_mods_last_error(model);
}

void vui_mods_package_set_enabled(vui_model* model, const vui_mod_package& p, bool enable) {
  const vui_mods_ops* t = table(model);
  if (!t || !t->package_set_enabled) return;
  if (!t->package_set_enabled(t->user, &p, enable ? 1 : 0)) vui_mods_last_error(model);
}

void vui_mods_version_select(vui_model* model, const vui_mod_package& p, const char* version) {
  const vui_mods_ops* t = table(model);
  if (!t || !t->version_select) return;
  // As with commit, 0 means success here. A null version reaches the table as an empty string.
  if (t->version_select(t->user, &p, vui_str_or_empty(version)) != 0) vui_mods_last_error(model);
}

void vui_mods_package_remove(vui_model* model, const vui_mod_package& p) {
  const vui_mods_ops* t = table(model);
  if (!t || !t->package_remove) return;
  if (!t->package_remove(t->user, &p, p.version)) {
    vui_mods_last_error(model);
    return;
  }
  // Runs only after a successful removal. The list is now shorter, so the selection steps back:
  // with the last of three selected, 2 becomes 1, while 0 stays.
  if (model->mods_selected > 0) --model->mods_selected;
}

void vui_mods_option_set(vui_model* model, const vui_mod_package& p, const vui_mod_option& option,
                         const char* value) {
  const vui_mods_ops* t = table(model);
  if (!t || !t->option_set) return;
  if (!t->option_set(t->user, &p, &option, vui_str_or_empty(value))) vui_mods_last_error(model);
}

void vui_mods_file_option_set(vui_model* model, const vui_mod_feature& f, const vui_mod_file_option& option,
                              const char* path) {
  const vui_mods_ops* t = table(model);
  if (!t || !t->file_option_set) return;
  if (!t->file_option_set(t->user, &f, &option, vui_str_or_empty(path))) {
    vui_mods_last_error(model);
    return;
  }
  // An empty path clears the choice, and only that case gets a message; choosing a file leaves the
  // status line alone.
  if (!path || !*path) {
    char text[256];
    std::snprintf(text, sizeof text, "%s selection cleared. Changes apply on PLAY.", option.label);
    set_status(model, text);
  }
}
