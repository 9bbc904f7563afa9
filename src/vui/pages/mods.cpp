// View 4: the mods page: the ROM PATCH section, and with a host's mods table the packages and features.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "vui/imgui_compat.h"
#include "vui/pages/pages.h"
#include "vui/sibling/mods.h"
#include "vui/widgets.h"

// Draws the mods page from the model and, where the host supplies one, its table of callbacks.
// Every frame the lists are read again into local records, filtered by the shared search text, and
// drawn as a list beside a detail pane. Edits are not kept here: they go out through the
// vui_mods_* calls, and a later frame reads the result back. The selection, search text, view
// choice and pending removal live in the model, since they must outlast a frame. Packages and
// features share the helpers for options, status and installing.
void vui_section_rom_patch(vui_model* m, const vui_theme& t) {
  if (!m->host.offer_rom_patch) return;
  // A reference, not a copy: the path tests further down see whatever the buttons above them
  // changed in the same frame.
  const vui_settings& s = m->settings;
  if (ImGui::BeginChild("##rom_patch", ImVec2(0.0f, 170.0f), true)) {
    vui_section_header("ROM PATCH");
    bool enabled = s.rom_patch_enabled != 0;
    if (ImGui::Checkbox("Enable ROM patch", &enabled)) vui_rom_patch_toggle(m);
    const ImVec2 browse(95.0f, 28.0f);
    const ImVec2 clear(70.0f, 28.0f);
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // Right-aligns the two buttons: with a right edge of 600 and a spacing of 8, Browse starts at
    // 600 - 95 - 8 - 70 = 427. The max keeps that position from falling left of the cursor.
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(),
                             ImGui::GetWindowContentRegionMax().x - browse.x - spacing - clear.x));
    if (ImGui::Button("Browse...", browse)) vui_pick_rom_patch(m);
    ImGui::SameLine();
    ImGui::BeginDisabled(!s.rom_patch_path[0]);
    if (ImGui::Button("Clear", clear)) vui_rom_patch_clear(m);
    ImGui::EndDisabled();

    if (s.rom_patch_path[0]) {
      ImGui::TextUnformatted(vui_text_fit_left(s.rom_patch_path, 384.0f).c_str());
      // The tooltip carries the whole path, because the line above is fitted to 384 pixels.
      vui_compat::item_tooltip(s.rom_patch_path);
    } else {
      ImGui::TextColored(vui_vec4(t.text_muted), "No patch selected");
    }
    const char* note = m->host.rom_patch_note;
    if (note && *note) ImGui::TextWrapped("%s", note);
    if (m->patch_status[0]) {
      ImGui::PushStyleColor(ImGuiCol_Text, vui_vec4(t.warn));
      ImGui::TextWrapped("%s", m->patch_status);
      ImGui::PopStyleColor();
    }
  }
  // Stands outside the if because ImGui wants EndChild whatever BeginChild returned, unlike
  // tables, combos and popups, which are ended only when they opened.
  ImGui::EndChild();
}

namespace {

namespace vui = tessarine::vui;

// Null and empty groups both become "General", so ungrouped entries and those that name "General"
// share a heading. The result is the argument itself or a literal, and must not outlive the record
// it came from.
const char* group_or_general(const char* group) {
  return group && *group ? group : "General";
}

void failed_packages(vui_model* m, const vui_theme& t) {
  const std::vector<vui_mod_failed> failed = vui_mods_failed(m);
  if (failed.empty()) return;
  char header[96];
  // The count selects the wording: 1 gives "1 mod package could not be loaded". The text is also
  // the header's ImGui id, so a changed count makes a new header that starts open again.
  std::snprintf(header, sizeof header,
                failed.size() == 1 ? "%d mod package could not be loaded" : "%d mod packages could not be loaded",
                static_cast<int>(failed.size()));
  if (ImGui::CollapsingHeader(header, ImGuiTreeNodeFlags_DefaultOpen)) {
    ImGui::TextColored(vui_vec4(t.text_muted), "%s",
                       "These are not installed. Fix the manifest and restart, or run: psxmod validate <path>");
    for (const vui_mod_failed& f : failed) {
      ImGui::TextColored(vui_vec4(t.warn), "%s", f.package);
      ImGui::TextWrapped("%s", f.reason);
    }
  }
  ImGui::Separator();
}

void install_button(vui_model* m) {
  const std::string ext = vui_mods_extension(m);
  if (!ImGui::Button(("Install " + ext).c_str())) return;
  // The callback holds the model by pointer, so the model must live until the picker answers. A
  // null path installs nothing.
  vui_pick_file(m, "Install Mod Package", {"*" + ext}, vui_mods_type_label(m).c_str(),
                [m](const char* path) {
                  if (path) vui_mods_install(m, path);
                });
}

// Without a URL no line is drawn at all; without a label the link reads "Project page".
void source_link(const char* label, const char* url, const vui_theme& t) {
  if (!url || !*url) return;
  ImGui::TextUnformatted("Source: ");
  ImGui::SameLine(0.0f, 0.0f);
  if (vui_compat::link_button(label && *label ? label : "Project page", vui_u32(t.accent)))
    vui_compat::open_in_shell(url);
}

// One option row; the new value, or "" when it did not change.
std::string option_row(const vui_mod_option& o, const std::vector<std::string>& choices) {
  // Scopes the fixed ids below ("##choice", "##text", "##integer") to this option, so rows of the
  // same kind do not share widget state. The switch must not return early, or the PopID at the end
  // is missed.
  ImGui::PushID(o.id);
  std::string changed;
  const char* label = o.label[0] ? o.label : o.id;
  switch (o.kind) {
    case VUI_MOD_OPTION_BOOL: {
      // Only the exact text "true" shows as checked. A stored "1" shows unchecked, and a click
      // then returns "true".
      bool value = std::strcmp(o.value, "true") == 0;
      if (ImGui::Checkbox(label, &value)) changed = value ? "true" : "false";
      break;
    }
    case VUI_MOD_OPTION_CHOICE: {
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(label);
      ImGui::SameLine(260.0f);
      ImGui::SetNextItemWidth(230.0f);
      if (ImGui::BeginCombo("##choice", o.value)) {
        for (const std::string& c : choices) {
          if (ImGui::Selectable(c.c_str(), c == o.value)) changed = c;
        }
        ImGui::EndCombo();
      }
      break;
    }
    case VUI_MOD_OPTION_TEXT: {
      // The record is const, so the field edits a copy refilled from the stored value each frame.
      // ImGui keeps the typed text itself while the field is active, and only Enter returns it;
      // leaving the field otherwise brings the stored value back.
      char text[sizeof o.value];
      std::memcpy(text, o.value, sizeof text);
      text[sizeof text - 1] = '\0';
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(label);
      ImGui::SameLine(260.0f);
      ImGui::SetNextItemWidth(230.0f);
      if (ImGui::InputText("##text", text, sizeof text, ImGuiInputTextFlags_EnterReturnsTrue)) changed = text;
      break;
    }
    // Each kind not handled above is edited as a signed 64-bit integer. strtoll reads "12abc" as
    // 12 and text without a number as 0, and holds out-of-range values at the type's limits.
    default: {
      long long value = std::strtoll(o.value, nullptr, 10);
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(label);
      ImGui::SameLine(260.0f);
      ImGui::SetNextItemWidth(230.0f);
      if (ImGui::InputScalar("##integer", ImGuiDataType_S64, &value)) {
        // The longest 64-bit value takes 20 characters with its sign, so 32 bytes hold it with the
        // terminator.
        char text[32];
        std::snprintf(text, sizeof text, "%lld", value);
        changed = text;
      }
      break;
    }
  }
  // The hover test concerns the last widget drawn. For the choice, text and integer kinds that is
  // the field, not the label in front of it.
  if (o.help[0] && ImGui::IsItemHovered()) {
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(420.0f);
    ImGui::TextUnformatted(o.help);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
  }
  ImGui::PopID();
  return changed;
}

// Options of a package (pkg) or a feature (feature non-null), grouped under their headings.
void options(vui_model* m, const vui_mod_package& pkg, const vui_mod_feature* feature, int32_t count) {
  const vui_mods_ops* t = m->mods;
  std::vector<vui_mod_option> list;
  // A feature reports no option count: its options are read until the first miss, at most 256.
  const int32_t limit = count < 0 ? 256 : std::min(count, 256);
  for (int32_t i = 0; i < limit; ++i) {
    vui_mod_option o;
    // The record is zeroed before the callback fills it, so fields the host leaves alone read as
    // empty or 0.
    std::memset(&o, 0, sizeof o);
    // A callback absent from the host's table counts as a miss, so the list simply stays empty.
    const int got = feature ? (t->feature_option_get && t->feature_option_get(t->user, feature, i, &o))
                            : (t->option_get && t->option_get(t->user, &pkg, i, &o));
    if (!got) break;
    // The last byte of each text is forced to zero, so the string functions below stop inside the
    // record even when the host filled a field completely.
    o.id[sizeof o.id - 1] = o.label[sizeof o.label - 1] = o.value[sizeof o.value - 1] = '\0';
    o.group[sizeof o.group - 1] = o.help[sizeof o.help - 1] = '\0';
    list.push_back(o);
  }
  // Headings in order of first appearance, each once: options grouped "Video", "", "Video" give
  // "Video" and "General". Options of one group need not be adjacent in the host's list.
  std::vector<std::string> groups;
  for (const vui_mod_option& o : list) {
    if (std::find(groups.begin(), groups.end(), group_or_general(o.group)) == groups.end())
      groups.push_back(group_or_general(o.group));
  }
  for (const std::string& g : groups) {
    vui_compat::separator_text(g.c_str());
    for (const vui_mod_option& o : list) {
      if (g != group_or_general(o.group)) continue;
      std::vector<std::string> choices;
      // The kind is part of the loop condition, so other kinds ask the host for no choices. A
      // choice that cannot be read is left out and the rest are still tried.
      for (int32_t c = 0; o.kind == VUI_MOD_OPTION_CHOICE && c < o.choice_count; ++c) {
        char value[256] = {};
        const int got = feature ? (t->feature_option_choice_get &&
                                   t->feature_option_choice_get(t->user, feature, &o, c, value))
                                : (t->option_choice_get && t->option_choice_get(t->user, &pkg, &o, c, value));
        value[sizeof value - 1] = '\0';
        if (got) choices.push_back(value);
      }
      const std::string changed = option_row(o, choices);
      // The list was copied before drawing, so a write here does not disturb the loop. An empty
      // result means no change and is not sent; the row shows the new value once a later frame
      // reads it back.
      if (!changed.empty()) vui_mods_option_set(m, pkg, o, changed.c_str());
    }
  }
}

void search_and_status(vui_model* m, const vui_theme& t, const char* hint) {
  ImGui::SetNextItemWidth(300.0f);
  // ImGui edits the model's buffer in place, and both views filter after this call, so a typed
  // character narrows the list in the same frame.
  ImGui::InputTextWithHint("##mod_search", hint, m->mods_search, sizeof m->mods_search);
  if (m->mods_status[0]) {
    ImGui::SameLine();
    ImGui::TextColored(vui_vec4(t.warn), "%s", m->mods_status);
  }
}

// When the title also has a features view, the enabled tag and checkbox are left out here, and the
// package's versions, removal and options remain.
void packages_view(vui_model* m, const vui_theme& t, bool features_view) {
  install_button(m);
  search_and_status(m, t, "Search mods and options...");
  // Copies of the matching entries. The pointer to the current package later refers into this
  // vector, so nothing may be added to it after that.
  std::vector<vui_mods_package_entry> shown;
  for (const vui_mods_package_entry& e : vui_mods_packages(m)) {
    if (vui_mods_match_package(m->mods_search, e.package)) shown.push_back(e);
  }
  // If the search hides the selected package, the first match takes over: with 4 selected and only
  // 1 and 3 shown, the selection becomes 1, and clearing the search does not bring 4 back. With no
  // matches the old selection is kept.
  bool selected_listed = false;
  for (const auto& e : shown) selected_listed = selected_listed || e.index == m->mods_selected;
  if (!selected_listed && !shown.empty()) m->mods_selected = shown.front().index;
  const vui_mod_package* current = nullptr;
  if (ImGui::BeginChild("##mod_list", ImVec2(300.0f, 0.0f), true)) {
    if (shown.empty()) ImGui::TextColored(vui_vec4(t.text_muted), "%s", "No matching packages.");
    for (const auto& e : shown) {
      std::string label = std::string(e.package.name) + "\n" + e.package.version;
      if (!features_view) label += e.package.enabled ? "  [enabled]" : "  [disabled]";
      // The index keeps rows with the same name and version apart, since the label alone would
      // give them one id.
      ImGui::PushID(e.index);
      if (ImGui::Selectable(label.c_str(), e.index == m->mods_selected)) m->mods_selected = e.index;
      ImGui::PopID();
      if (e.package.has_error) ImGui::TextColored(vui_vec4(t.warn), "%s", e.package.error);
    }
  }
  ImGui::EndChild();
  // Looked up after the list is drawn, so a click changes the detail pane in the same frame. It
  // stays null when nothing is shown.
  for (const auto& e : shown) {
    if (e.index == m->mods_selected) current = &e.package;
  }
  ImGui::SameLine();
  if (ImGui::BeginChild("##mod_detail", ImVec2(0.0f, 0.0f), true)) {
    if (!current) {
      ImGui::TextColored(vui_vec4(t.text_muted), "%s", "Install or select a package to configure it.");
    } else {
      const vui_mod_package& p = *current;
      const vui_mods_ops* ops = m->mods;
      ImGui::Text("%s %s", p.name, p.version);
      if (p.author[0]) ImGui::Text("by: %s", p.author);
      if (p.description[0]) ImGui::TextWrapped("%s", p.description);
      source_link(p.source_label, p.source_url, t);
      if (p.license[0]) ImGui::Text("License: %s", p.license);
      if (!features_view && ops->package_set_enabled) {
        bool enabled = p.enabled != 0;
        if (ImGui::Checkbox("Enabled", &enabled)) vui_mods_package_set_enabled(m, p, enabled);
      }
      // Without a count callback this is 0. The selector needs at least two versions, as one
      // leaves nothing to switch to.
      const int versions = ops->version_count ? ops->version_count(ops->user, &p) : 0;
      if (versions > 1 && ops->version_get) {
        ImGui::SetNextItemWidth(170.0f);
        if (ImGui::BeginCombo("##mod_version", p.version)) {
          for (int i = 0; i < versions; ++i) {
            vui_mod_version v;
            std::memset(&v, 0, sizeof v);
            // An unreadable version is skipped and the loop goes on, unlike options(), which stops
            // at its first miss.
            if (!ops->version_get(ops->user, &p, i, &v)) continue;
            v.version[sizeof v.version - 1] = '\0';
            if (ImGui::Selectable(v.version, v.current != 0)) vui_mods_version_select(m, p, v.version);
          }
          ImGui::EndCombo();
        }
        vui_compat::item_tooltip("Select an installed version (rollback)");
      }
      if (p.removable && ops->package_remove) {
        if (ImGui::Button("Remove")) m->mods_remove_confirm = true;
        // The model's flag drives the dialog across frames: Remove sets it, the popup opens while
        // it is set, and either dialog button clears it, which closes the popup below. The title
        // is also the popup's id, so all three strings must match.
        if (m->mods_remove_confirm && !ImGui::IsPopupOpen("Remove mod package?")) ImGui::OpenPopup("Remove mod package?");
        if (ImGui::BeginPopupModal("Remove mod package?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
          ImGui::Text("Remove %s %s from this installation?", p.name, p.version);
          if (ImGui::Button("Cancel")) m->mods_remove_confirm = false;
          ImGui::SameLine();
          if (ImGui::Button("Remove##confirm")) {
            m->mods_remove_confirm = false;
            // p refers to the copy in shown, not to the host's record, so the rest of this pane
            // can still read it after the removal.
            vui_mods_package_remove(m, p);
          }
          if (!m->mods_remove_confirm) ImGui::CloseCurrentPopup();
          ImGui::EndPopup();
        }
      }
      options(m, p, nullptr, p.option_count);
    }
  }
  ImGui::EndChild();
}

// SameLine attaches the tag to the item drawn just before, so call this right after the feature's
// name. Other stability values draw nothing.
void badge(const vui_mod_feature& f, const vui_theme& t) {
  if (f.stability == VUI_MOD_EXPERIMENTAL) {
    ImGui::SameLine();
    ImGui::TextColored(vui_vec4(t.warn), "%s", "EXPERIMENTAL");
    vui_compat::item_tooltip("Works, but has not been validated on this game. Expect rough edges, and turn it off "
                             "if something looks wrong.");
  } else if (f.stability == VUI_MOD_DEVELOPER) {
    ImGui::SameLine();
    ImGui::TextColored(vui_vec4(t.accent), "%s", "DEVELOPER");
    vui_compat::item_tooltip("A work-in-progress instrument rather than a player feature. Released builds do not "
                             "include it -- you are seeing it because this is a local build.");
  }
}

void file_options(vui_model* m, const vui_mod_feature& f, const vui_theme& t) {
  const vui_mods_ops* ops = m->mods;
  const int count = ops->file_option_count ? ops->file_option_count(ops->user, &f) : 0;
  if (count <= 0 || !ops->file_option_get) return;
  vui_compat::separator_text("Files");
  for (int i = 0; i < count; ++i) {
    vui_mod_file_option o;
    std::memset(&o, 0, sizeof o);
    if (!ops->file_option_get(ops->user, &f, i, &o)) continue;
    o.label[sizeof o.label - 1] = o.path[sizeof o.path - 1] = '\0';
    // The button texts repeat from row to row, so the index keeps their ids distinct.
    ImGui::PushID(i);
    ImGui::Text("%s%s", o.label, o.optional ? " (optional)" : "");
    ImGui::TextColored(vui_vec4(o.path[0] ? t.text : t.text_muted), "%s", o.path[0] ? o.path : "Not selected");
    const char* pick = o.folder ? (o.path[0] ? "Change folder" : "Select folder") : (o.path[0] ? "Change file" : "Select file");
    if (ImGui::Button(pick)) {
      // Captures the feature and option by value, because the picker may answer after this frame's
      // locals are gone. A null path leaves the selection as it was, while "Clear selection" sends
      // an empty one.
      auto done = [m, f, o](const char* path) {
        if (path) vui_mods_file_option_set(m, f, o, path);
      };
      if (o.folder) {
        vui_pick_folder_request(m, o.label, done);
      } else {
        vui_pick_file(m, o.label, {}, nullptr, done);
      }
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(!o.path[0]);
    if (ImGui::Button("Clear selection")) vui_mods_file_option_set(m, f, o, "");
    ImGui::EndDisabled();
    ImGui::PopID();
  }
}

void features_view(vui_model* m, const vui_theme& t) {
  install_button(m);
  ImGui::SameLine();
  if (ImGui::Button("Enable all")) vui_mods_set_all(m, true);
  vui_compat::item_tooltip("Enable every installed mod feature");
  ImGui::SameLine();
  if (ImGui::Button("Disable all")) vui_mods_set_all(m, false);
  vui_compat::item_tooltip("Disable every installed mod feature");
  search_and_status(m, t, "Search features, groups, packages...");
  const std::vector<vui_mod_feature> all = vui_mods_features(m);
  std::vector<vui_mod_feature> shown;
  for (const vui_mod_feature& f : all) {
    if (vui_mods_match(m->mods_search, f)) shown.push_back(f);
  }
  // The selection is a position in the filtered list, not an identity, so a new search can put
  // another feature under it. A position past the end returns to 0, which keeps the indexing in
  // the detail pane in range once the empty case is ruled out.
  if (m->mods_feature_selected >= static_cast<int32_t>(shown.size())) m->mods_feature_selected = 0;
  if (ImGui::BeginChild("##mod_feature_list", ImVec2(300.0f, 0.0f), true)) {
    if (all.empty()) {
      ImGui::TextColored(vui_vec4(t.text_muted), "%s", "No mod features installed.");
    } else if (shown.empty()) {
      ImGui::TextColored(vui_vec4(t.text_muted), "%s", "No matching features.");
    }
    const char* group = nullptr;
    for (size_t i = 0; i < shown.size(); ++i) {
      const vui_mod_feature& f = shown[i];
      // A heading is drawn whenever the group differs from the previous row's, without regrouping:
      // A, A, B gives two headings, but A, B, A gives three. The pointer may refer into shown,
      // which must not change during the loop.
      if (!group || std::strcmp(group, group_or_general(f.group)) != 0) {
        group = group_or_general(f.group);
        ImGui::PushID(f.group[0] ? f.group : "##general");
        vui_compat::separator_text(group);
        ImGui::PopID();
      }
      ImGui::PushID(static_cast<int>(i));
      bool enabled = f.enabled != 0;
      // The row is a copy, so a click does not alter what the detail pane shows this frame.
      if (ImGui::Checkbox("##enabled", &enabled)) vui_mods_feature_set(m, f, enabled);
      char tip[160];
      std::snprintf(tip, sizeof tip, enabled ? "Disable %s" : "Enable %s", f.name);
      vui_compat::item_tooltip(tip);
      ImGui::SameLine();
      if (ImGui::Selectable(f.name, static_cast<int32_t>(i) == m->mods_feature_selected))
        m->mods_feature_selected = static_cast<int32_t>(i);
      badge(f, t);
      ImGui::PopID();
    }
  }
  ImGui::EndChild();
  ImGui::SameLine();
  if (ImGui::BeginChild("##mod_feature_detail", ImVec2(0.0f, 0.0f), true)) {
    if (shown.empty()) {
      ImGui::TextColored(vui_vec4(t.text_muted), "%s", "Install or select a feature to configure it.");
    } else {
      const vui_mod_feature& f = shown[static_cast<size_t>(m->mods_feature_selected)];
      ImGui::TextUnformatted(f.name);
      badge(f, t);
      ImGui::Text("From %s", f.package_name[0] ? f.package_name : f.package_id);
      source_link(f.source_label, f.source_url, t);
      if (f.description[0]) ImGui::TextWrapped("%s", f.description);
      if (f.camera) {
        vui_compat::separator_text("3D camera controls");
        ImGui::TextWrapped("%s", f.enabled ? "This mod adds live camera input. Review the current right-stick and "
                                             "keyboard bindings before playing."
                                           : "Enable this feature to expose its camera bindings on the Controller "
                                             "page.");
        if (ImGui::Button("Review Camera Bindings")) vui_set_view(m, VUI_VIEW_CONTROLLER);
      }
      file_options(m, f, t);
      // The feature's options are written through its package's record.
      vui_mod_package pkg;
      // The fallback record carries just the package id, so option writes still name their package
      // when it is not in the list. A match below replaces it with the full record.
      std::memset(&pkg, 0, sizeof pkg);
      vui::copy_text_cut(pkg.id, sizeof pkg.id, f.package_id);
      for (const vui_mods_package_entry& e : vui_mods_packages(m)) {
        if (std::strcmp(e.package.id, f.package_id) == 0) pkg = e.package;
      }
      ImGui::PushID("configuration");
      vui_compat::separator_text("Configuration");
      // The negative count makes options() read until the first miss, and the non-null feature
      // selects the feature callbacks.
      options(m, pkg, &f, -1);
      ImGui::PopID();
    }
  }
  ImGui::EndChild();
}

}  // namespace

void vui_page_mods(vui_model* m, const vui_theme& t) {
  // The section tests this flag itself; testing it here as well keeps the spacer off the page when
  // no patch is offered.
  if (m->host.offer_rom_patch) {
    vui_section_rom_patch(m, t);
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
  }
  // The functions called below read the host's table through m->mods without testing it, so this
  // return must come before them.
  if (!m->mods) return;
  failed_packages(m, t);
  const bool features = vui_mods_features_view(m);
  if (features) {
    // RadioButton writes through an int pointer, so the choice passes through a local and is
    // stored back each frame.
    int view = m->mods_view;
    ImGui::RadioButton("Features", &view, 0);
    ImGui::SameLine();
    ImGui::RadioButton("Installed packages", &view, 1);
    m->mods_view = view;
  }
  // Without a features view the stored choice is ignored and the packages appear with their enable
  // controls.
  if (features && m->mods_view == 0) {
    features_view(m, t);
  } else {
    packages_view(m, t, features);
  }
}
