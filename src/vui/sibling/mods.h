// The mods table as the mods view uses it: listing, search, order, visibility and the calls that change it.
#pragma once

#include <string>
#include <vector>

#include "vui/vui_internal.h"
#include "vui/vui_services.h"

// Copies the table's last error, or "The mod operation failed.", into the mods status line.
void vui_mods_last_error(vui_model* model);
// Sets every listed feature; stops at the first failure.
void vui_mods_set_all(vui_model* model, bool enable);
// Case-insensitive substring search of the record's texts; an empty search matches everything.
bool vui_mods_match(const char* search, const vui_mod_feature& feature);
bool vui_mods_match_package(const char* search, const vui_mod_package& package);
// Group, then package, then name, then feature id (bytes compared).
bool vui_mods_feature_less(const vui_mod_feature& a, const vui_mod_feature& b);
bool vui_mods_feature_listed(const vui_model* model, const vui_mod_feature& feature);

// True when slots 14, 15, 16, 18 and 19 are all present.
bool vui_mods_features_view(const vui_model* model);
// The listed features in view order, and the listed packages in the table's order (with their index).
std::vector<vui_mod_feature> vui_mods_features(const vui_model* model);
struct vui_mods_package_entry {
  int32_t index;
  vui_mod_package package;
};
std::vector<vui_mods_package_entry> vui_mods_packages(const vui_model* model);
std::vector<vui_mod_failed> vui_mods_failed(const vui_model* model);

std::string vui_mods_extension(const vui_model* model);
std::string vui_mods_type_label(const vui_model* model);
// The install picker's completion: the table's install slot with the path.
void vui_mods_install(vui_model* model, const char* path);
// PLAY's commit with the launch path: true when PLAY may go on (no table or no commit slot counts as done).
bool vui_mods_commit(vui_model* model, const char* launch_path);

// Calls that change one thing and report a failure in the status line.
void vui_mods_feature_set(vui_model* model, const vui_mod_feature& feature, bool enable);
void vui_mods_package_set_enabled(vui_model* model, const vui_mod_package& package, bool enable);
void vui_mods_version_select(vui_model* model, const vui_mod_package& package, const char* version);
void vui_mods_package_remove(vui_model* model, const vui_mod_package& package);
void vui_mods_option_set(vui_model* model, const vui_mod_package& package, const vui_mod_option& option,
                         const char* value);
void vui_mods_file_option_set(vui_model* model, const vui_mod_feature& feature,
                              const vui_mod_file_option& option, const char* path);
