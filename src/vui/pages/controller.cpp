// The controller configuration page: one player's input source, options and bindings, with capture,
// Auto Map All and reset, and the assist shortcuts at its foot.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "vui/imgui_compat.h"
#include "vui/pages/pages.h"
#include "vui/widgets.h"

namespace {

constexpr const char* kListening = "Listening... (Esc cancels, Backspace unbinds)";

// Gives a zero-based index that fits the per-player arrays even if current_player is out of range.
int32_t player_of(const vui_model* m) {
  return std::clamp(m->current_player, 0, static_cast<int32_t>(VUI_MAX_PLAYERS) - 1);
}

bool type_flags(const vui_model* m) {
  return m->host.ports_per_player_flags[0] && m->host.ports_per_player_flags[1];
}

const char* button_name(const vui_model* m, int32_t button) {
  const vui_console_profile* p = m->profile;
  // The sign is checked before the cast, since a negative number would become a huge unsigned one.
  // Without a profile, or past its last button, the name is empty.
  if (p && button >= 0 && static_cast<uint32_t>(button) < p->button_count)
    return vui_str_or_empty(p->buttons[button].label);
  return "";
}

// A section in its own child, as tall as its content.
template <typename Draw>
void region(const char* id, Draw draw) {
  if (vui_compat::begin_child_auto_height(id, 0.0f, true)) draw();
  // Called whether or not the child is visible, to match the begin above; the content is drawn
  // only when it is.
  vui_compat::end_child_auto_height();
  ImGui::Dummy(ImVec2(1.0f, 4.0f));
}

// A pad takes precedence over source: it is stored as source 2 with its instance id, name and
// guid. Without one, source is stored and the pad details are passed as empty.
void choose_source(vui_model* m, int32_t p, int32_t source, const vui_pad_info* pad) {
  if (pad) {
    vui_set_input_source(m, p, 2, static_cast<int32_t>(pad->instance_id), pad->name, pad->guid);
  } else {
    vui_set_input_source(m, p, source, 0, nullptr, nullptr);
  }
  // The player number here counts from 1, while the settings calls take the index from 0.
  vui_binds_refresh_player(m, p + 1);
}

void deadzone_row(vui_model* m, const vui_theme& t, int32_t p) {
  vui_row_label("Deadzone", t, 0.0f);
  int32_t value = m->settings.deadzone[p];
  ImGui::SetNextItemWidth(240.0f);
  if (ImGui::SliderInt("##dz", &value, 0, vui_deadzone_slider_max(m, p), "%d%%",
                       ImGuiSliderFlags_AlwaysClamp))
    vui_set_deadzone(m, p, value);
}

void section_source(vui_model* m, const vui_theme& t, int32_t p) {
  char title[40];
  std::snprintf(title, sizeof title, "CONTROLLER - PLAYER %d", p + 1);
  vui_section_header(title);
  vui_row_label("Input source", t, 0.0f);
  vui_input_source_combo(m, p);
  if (type_flags(m)) vui_controller_type_combo(m, p, ImGui::GetContentRegionAvail().x);
  deadzone_row(m, t, p);
}

void section_mouse(vui_model* m, const vui_theme& t) {
  vui_section_header("MOUSE");
  float sensitivity = m->settings.mouse_sensitivity;
  vui_row_label("Sensitivity", t, 0.0f);
  ImGui::SetNextItemWidth(240.0f);
  if (ImGui::SliderFloat("##msens", &sensitivity, 0.01f, 0.5f, "%.2f"))
    vui_set_mouse_sensitivity(m, sensitivity);
  bool invert_x = m->settings.mouse_invert_x != 0;
  if (ImGui::Checkbox("Invert X", &invert_x)) vui_toggle_mouse_option_a(m);
  ImGui::SameLine();
  bool invert_y = m->settings.mouse_invert_y != 0;
  if (ImGui::Checkbox("Invert Y", &invert_y)) vui_toggle_mouse_option_b(m);
  static constexpr const char* kClicks[3] = {"Left click", "Right click", "Middle click"};
  for (int32_t i = 0; i < 3; ++i) {
    // The three combos share the id "##mbtn", and the click's index tells them apart.
    ImGui::PushID(i);
    vui_row_label(kClicks[i], t, 120.0f);
    const int32_t chosen = m->settings.mouse_buttons[i];
    // A negative button stands for no assignment. A stored button the current profile doesn't have
    // shows an empty preview instead of reading past the button list.
    const char* preview = chosen >= 0 ? button_name(m, chosen) : "None";
    ImGui::SetNextItemWidth(160.0f);
    if (ImGui::BeginCombo("##mbtn", preview)) {
      if (ImGui::Selectable("None", chosen < 0)) vui_set_mouse_button(m, i, -1);
      const uint32_t count = m->profile ? m->profile->button_count : 0;
      for (uint32_t b = 0; b < count; ++b) {
        ImGui::PushID(static_cast<int>(b));
        if (ImGui::Selectable(button_name(m, static_cast<int32_t>(b)), chosen == static_cast<int32_t>(b)))
          vui_set_mouse_button(m, i, static_cast<int32_t>(b));
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    ImGui::PopID();
  }
}

void section_motion(vui_model* m, const vui_theme& t) {
  vui_section_header("MOTION");
  float sensitivity = m->settings.gyro_sensitivity;
  vui_row_label("Gyro sensitivity", t, 0.0f);
  ImGui::SetNextItemWidth(240.0f);
  if (ImGui::SliderFloat("##gyrosens", &sensitivity, 0.25f, 4.0f, "%.2fx"))
    vui_set_gyro_sensitivity(m, sensitivity);
  ImGui::PushStyleColor(ImGuiCol_Text, vui_vec4(t.text_muted));
  ImGui::TextWrapped(
      "A compatible controller motion sensor is used automatically. Mouse drag remains available as a "
      "fallback.");
  ImGui::PopStyleColor();
}

// Draws one binding cell and starts the matching capture on a click. The pad form has a single
// cell per button, so slot matters for the keyboard alone.
void bind_button(vui_model* m, int32_t button, int32_t slot, bool pad, float width) {
  const vui_theme& t = vui_current_theme();
  // For keys the slot must match as well, or both cells of a button would light up. While button 3
  // waits for its second key, alternate is 1 and the cell of slot 0 keeps its normal look.
  const bool armed = pad ? vui_capture_button_armed(m, button, true)
                         : vui_capture_button_armed(m, button, false) && m->binds.capture.alternate == slot;
  const std::string text = vui_bind_button_label(m, player_of(m), button, slot, pad);
  char label[96];
  // "###": the id stays while the text turns into the capture's prompt.
  std::snprintf(label, sizeof label, "%s###b%d_%d", text.c_str(), button, slot);
  // armed is a copy taken before the click is handled, so the push and the pop match.
  if (armed) ImGui::PushStyleColor(ImGuiCol_Button, vui_vec4(t.accent));
  const bool clicked = ImGui::Button(label, ImVec2(width, 0.0f));
  if (armed) ImGui::PopStyleColor();
  if (!clicked) return;
  if (pad) {
    vui_capture_begin_button(m, button);
  } else if (m->profile && m->profile->key_slots >= 2) {
    vui_capture_begin_key_slot(m, button, slot);
  } else {
    vui_capture_begin_key(m, button);
  }
}

}  // namespace

// Builds the choices as plain data, apart from the drawing. After the text come the source (0
// none, 1 keyboard, 2 gamepad), the index into the pads or -1, the mouse choice or -1, and whether
// the item is selected and disabled.
std::vector<vui_source_item> vui_input_source_items(const vui_model* m, int32_t player) {
  std::vector<vui_source_item> items;
  const int32_t p = std::clamp(player, 0, static_cast<int32_t>(VUI_MAX_PLAYERS) - 1);
  const vui_settings& s = m->settings;
  // The first player alone can be offered the mouse. Then keyboard becomes two items that share
  // source 1 and differ in the mouse choice, 0 or 1; for other players it is a single item with
  // -1.
  const bool mouse_offer = p == 0 && m->host.offer_keyboard_mouse;
  items.push_back({"None", 0, -1, -1, s.input_source[p] == 0, false});
  if (mouse_offer) {
    items.push_back({"Keyboard", 1, -1, 0, s.input_source[p] == 1 && !s.keyboard_mouse, false});
    items.push_back({"Keyboard + Mouse", 1, -1, 1, s.input_source[p] == 1 && s.keyboard_mouse, false});
  } else {
    items.push_back({"Keyboard", 1, -1, -1, s.input_source[p] == 1, false});
  }
  bool remembered_connected = false;
  for (int32_t i = 0; i < m->pad_count && i < kVuiMaxPads; ++i) {
    const vui_pad_info& pad = m->pads[i];
    // A remembered pad is found by its guid, because SDL hands out a new instance id whenever a
    // device is connected again.
    const bool mine = s.input_source[p] == 2 && s.pad_guid[p][0] && std::strcmp(s.pad_guid[p], pad.guid) == 0;
    remembered_connected = remembered_connected || mine;
    char text[96];
    // The number keeps pads of the same name distinct, such as "Gamepad #3" and "Gamepad #4". The
    // combo relies on that, as it uses the text as the item's id.
    std::snprintf(text, sizeof text, "%s %s", pad.name, ("#" + std::to_string(pad.instance_id)).c_str());
    items.push_back({text, 2, i, -1, mine, false});
  }
  // The player's pad is unplugged: it stays visible as a disabled item, so the stored choice isn't
  // silently hidden, but it can't be picked.
  if (s.input_source[p] == 2 && s.pad_guid[p][0] && !remembered_connected) {
    items.push_back({std::string(vui_input_source_label(m, p)) + " (disconnected)", 2, -1, -1, true, true});
  }
  if (m->pad_count <= 0) items.push_back({"(no gamepad connected)", 2, -1, -1, false, true});
  return items;
}

void vui_input_source_combo(vui_model* m, int32_t player) {
  const int32_t p = std::clamp(player, 0, static_cast<int32_t>(VUI_MAX_PLAYERS) - 1);
  ImGui::SetNextItemWidth(200.0f);
  if (!ImGui::BeginCombo("##csrc", vui_input_source_label(m, p))) return;
  for (const vui_source_item& item : vui_input_source_items(m, p)) {
    ImGui::PushID(item.text.c_str());
    // Disabled items are drawn unselected whatever their flag says, and they never reach the
    // handling of a choice.
    if (item.disabled) {
      ImGui::BeginDisabled();
      ImGui::Selectable(item.text.c_str(), false);
      ImGui::EndDisabled();
    } else if (ImGui::Selectable(item.text.c_str(), item.selected)) {
      // Items with a mouse choice exist for the first player alone, which is why the refresh can
      // name player 1 outright. All others go through choose_source, where a pad index of -1
      // becomes a null pad and the source decides.
      if (item.keyboard_mouse >= 0) {
        vui_input_source_reset(m, item.keyboard_mouse != 0);
        vui_binds_refresh_player(m, 1);
      } else {
        choose_source(m, p, item.source, item.pad >= 0 ? &m->pads[item.pad] : nullptr);
      }
    }
    ImGui::PopID();
  }
  ImGui::EndCombo();
}

// The slider normally ends at 50, but it clamps, so a stored value above that needs the wider
// range to survive. A stored 65 gives a maximum of 100; once it is moved down to 50 or less, the
// next draw ends at 50 again.
int32_t vui_deadzone_slider_max(const vui_model* m, int32_t player) {
  const int32_t p = std::clamp(player, 0, static_cast<int32_t>(VUI_MAX_PLAYERS) - 1);
  return m->settings.deadzone[p] > 50 ? 100 : 50;
}

// Both conditions are needed: a player on a gamepad still gets the keyboard table if the bindings
// have no pad part.
bool vui_bindings_show_pads(const vui_model* m, int32_t player) {
  const int32_t p = std::clamp(player, 0, static_cast<int32_t>(VUI_MAX_PLAYERS) - 1);
  return vui_binds_store_has_pads(m) && m->settings.input_source[p] == 2;
}

std::string vui_bind_heading(const vui_model* m, int32_t player) {
  char text[48];
  std::snprintf(text, sizeof text, "%s BINDINGS - PLAYER %d",
                vui_bindings_show_pads(m, player) ? "INPUT" : "KEYBOARD", player + 1);
  return text;
}

// Gives the text of one cell: the prompt while it is being captured, else the stored label, else
// "(unbound)". Slot 1 reads the second key, any other slot the first, and pads ignore it.
std::string vui_bind_button_label(const vui_model* m, int32_t player, int32_t button, int32_t slot,
                                  bool pad) {
  const int32_t p = std::clamp(player, 0, static_cast<int32_t>(VUI_MAX_PLAYERS) - 1);
  if (button < 0 || button >= VUI_PLAYER_BUTTONS) return "(unbound)";
  // The capture queries take no player and refer to the one being configured. Without this test
  // another player's cell for the same button would show the prompt too.
  if (p == player_of(m)) {
    if (pad && vui_capture_button_armed(m, button, true)) return "[ press a button... ]";
    if (!pad && vui_capture_button_armed(m, button, false) && m->binds.capture.alternate == slot)
      return "[ press a key... ]";
  }
  const char* cell = pad ? m->binds.pad_labels[p][button]
                         : (slot == 1 ? m->binds.key2_labels[p][button] : m->binds.key_labels[p][button]);
  return cell[0] ? cell : "(unbound)";
}

// Rounds down so that no column is narrower than asked, within 1 to 4. For a column of 250, a
// width of 700 gives 2, 100 gives 1 and 1200 gives 4. The early return avoids dividing by zero.
int32_t vui_bind_table_columns(float available_width, float column_width) {
  if (column_width <= 0.0f) return 1;
  return std::clamp(static_cast<int32_t>(std::floor(available_width / column_width)), 1, 4);
}

void vui_controller_type_combo(vui_model* m, int32_t player, float width) {
  const vui_theme& t = vui_current_theme();
  static constexpr vui_controller_type kBuiltIn[2] = {{1, "Analog", nullptr}, {2, "D-Pad", nullptr}};
  // A profile's own types replace the two built-in ones completely, and at most eight of them are
  // drawn.
  const bool listed = m->profile && m->profile->controller_type_count > 0;
  const vui_controller_type* types = listed ? m->profile->controller_types : kBuiltIn;
  const int32_t count =
      listed ? std::min<int32_t>(static_cast<int32_t>(m->profile->controller_type_count), 8) : 2;
  const int32_t p = std::clamp(player, 0, 1);
  // Shares out the width after taking off the 4 pixel gaps: two buttons in 204 pixels get 100
  // each.
  const float each = (width - (count - 1) * 4.0f) / count;
  for (int32_t i = 0; i < count; ++i) {
    if (i > 0) ImGui::SameLine(0.0f, 4.0f);
    const bool chosen = m->settings.pad_type[p] == types[i].value;
    // The built-in Analog type can't be chosen while the player is on the keyboard. Types listed
    // by a profile are never disabled here.
    const bool disabled = !listed && types[i].value == 1 && m->settings.input_source[p] == 1;
    if (chosen) {
      // Two colours are pushed, so the pop below must take two. chosen and disabled are fixed
      // before the button, so a click that changes the type can't unbalance the pairs.
      ImGui::PushStyleColor(ImGuiCol_Button, vui_vec4(t.accent));
      ImGui::PushStyleColor(ImGuiCol_Text, vui_vec4(t.on_accent));
    }
    if (disabled) ImGui::BeginDisabled();
    ImGui::PushID(i);
    if (ImGui::Button(vui_str_or_empty(types[i].label), ImVec2(each, 28.0f)))
      vui_set_controller_type(m, p, types[i].value);
    ImGui::PopID();
    if (disabled) ImGui::EndDisabled();
    if (chosen) ImGui::PopStyleColor(2);
  }
}

void vui_controller_bind_table(vui_model* m, const vui_theme& t) {
  const int32_t p = player_of(m);
  const bool pad = vui_bindings_show_pads(m, p);
  vui_section_header(vui_bind_heading(m, p).c_str());
  // Runs at each draw ahead of the cells, so the labels they read already include whatever this
  // step changed.
  vui_auto_map_step(m);

  const int32_t count = vui_pad_button_count(m, p);
  // A second cell needs both the keyboard view and a profile with two key slots; the pad view has
  // one cell.
  const bool two_slots = !pad && m->profile && m->profile->key_slots >= 2;
  float name_width = 70.0f;
  // The name part is as wide as the longest button name plus 20, and at least 70, so that the
  // cells line up in every column.
  for (int32_t b = 0; b < count; ++b)
    name_width = std::max(name_width, ImGui::CalcTextSize(button_name(m, b)).x + 20.0f);
  const float buttons_width = two_slots ? 2.0f * 118.0f + ImGui::GetStyle().ItemSpacing.x : 160.0f;
  // With names of 90 and two key cells at a spacing of 8, a column needs 90 + 244 + 16 = 350, so
  // 800 pixels hold two.
  const int32_t columns =
      vui_bind_table_columns(ImGui::GetContentRegionAvail().x, name_width + buttons_width + 16.0f);
  if (count > 0 && ImGui::BeginTable("binds", columns)) {
    for (int32_t b = 0; b < count; ++b) {
      // Starts a new row by itself after the last column, so the buttons fill the table from left
      // to right.
      ImGui::TableNextColumn();
      ImGui::PushID(b);
      const float start = ImGui::GetCursorPosX();
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(button_name(m, b));
      ImGui::SameLine(0.0f, 0.0f);
      // Measured from the start of this column; an offset from the window's edge would send every
      // cell to the first one.
      ImGui::SetCursorPosX(start + name_width);
      if (two_slots) {
        bind_button(m, b, 0, false, 118.0f);
        ImGui::SameLine();
        bind_button(m, b, 1, false, 118.0f);
      } else {
        bind_button(m, b, 0, pad, 160.0f);
      }
      ImGui::PopID();
    }
    ImGui::EndTable();
  }

  if (m->binds.auto_map.on) {
    if (ImGui::Button("Cancel Auto Map", ImVec2(0.0f, 30.0f))) {
      vui_auto_map_cancel(m);
      // The capture has its own state beside the auto map's, so stopping the auto map has to end a
      // waiting capture as well.
      vui_capture_cancel(m);
    }
  } else if (ImGui::Button("Auto Map All", ImVec2(0.0f, 30.0f))) {
    vui_auto_map_start(m, pad);
    // Takes the first step in the frame of the click; the call above has already passed for this
    // draw.
    vui_auto_map_step(m);
  }
  ImGui::SameLine();
  if (ImGui::Button("Reset to Defaults", ImVec2(0.0f, 30.0f))) {
    // Cancelled before the reset, so that an input still being waited for can't land on the
    // restored defaults.
    vui_capture_cancel(m);
    vui_binds_reset_player(m, p + 1);
  }
  // Read after the buttons, so a click on one of them is reflected in the same frame.
  const std::string status = vui_auto_map_status(m);
  const vui_capture& c = m->binds.capture;
  if (!status.empty()) {
    ImGui::TextColored(vui_vec4(t.accent), "%s", status.c_str());
  } else if (c.armed && c.button_target && !c.assist_target) {
    ImGui::TextColored(vui_vec4(t.accent), "%s", kListening);
  }
}

void vui_page_controller_config(vui_model* m, const vui_theme& t) {
  const int32_t p = player_of(m);
  region("cfg_src", [&] { section_source(m, t, p); });
  // Depends on the keyboard source alone, so the mouse options also appear for plain "Keyboard".
  if (p == 0 && m->host.offer_keyboard_mouse && m->settings.input_source[0] == 1)
    region("cfg_mouse", [&] { section_mouse(m, t); });
  if (p == 0 && m->host.offer_gyro) region("cfg_motion", [&] { section_motion(m, t); });
  region("cfg_binds", [&] { vui_controller_bind_table(m, t); });
  // vui_assist_shortcuts returns early without labels; testing here as well avoids drawing an
  // empty frame around nothing.
  if (m->host.assist_labels && m->host.assist_row_count > 0)
    region("cfg_assist_binds", [&] { vui_assist_shortcuts(m, t); });
}
