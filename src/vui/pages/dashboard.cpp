// The dashboard: the game section, the player rows and the footer that starts the game.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "vui/imgui_compat.h"
#include "vui/netplay/screens.h"
#include "vui/pages/pages.h"
#include "vui/widgets.h"

namespace {

// Width that vui_controller_columns counts per seat; the columns it allows then stretch to share
// the rest of the line.
constexpr float kPlayerRowWidth = 300.0f;
// Fixed width of the left column in both two-column layouts; the right column takes what remains.
constexpr float kDashLeftWidth = 400.0f;
constexpr int32_t kPadButtonB = 1;  // SDL_CONTROLLER_BUTTON_B: the right face button
// Like kPadButtonB, this is a bit index: the footer tests 1u << 6 in pad_buttons_pressed.
constexpr int32_t kPadButtonStart = 6;

// A null or empty noun from the host becomes "ROM", so the picker labels built from it never end
// in a bare "Browse For".
const char* media_noun(const vui_model* m) {
  const char* noun = m->host.media_noun;
  return noun && *noun ? noun : "ROM";
}

// Compares ids by content, not by pointer. The page uses it both to pick a layout and to decide
// which sections to draw, so both follow the same section list.
bool dashboard_has(const vui_model* m, const char* id) {
  for (const vui_section* row : vui_page_sections(m, VUI_PAGE_DASHBOARD, -1)) {
    if (std::strcmp(row->id, id) == 0) return true;
  }
  return false;
}

// Returns a reference into the model, valid only as long as the model is. kNone falls out of the
// switch to the last return, which also catches a value outside the enum.
const vui_texture& verdict_texture(const vui_model* m, vui_image_verdict verdict) {
  switch (verdict) {
    case vui_image_verdict::kVerified:
      return m->textures.verdict_ok;
    case vui_image_verdict::kUnrecognized:
      return m->textures.verdict_warn;
    case vui_image_verdict::kNone:
      break;
  }
  return m->textures.verdict_none;
}

// Centres the icon and the text as one block, so both widths are measured before anything is
// drawn. With a 16 px icon, 8 px spacing and 120 px of text the block is 144 px, and in a 384 px
// region the cursor moves right by 120. The max with 0 keeps a line wider than the region at its
// left edge.
void image_state_row(vui_model* m, const vui_theme& t) {
  const vui_image_state state = vui_image_state_line(m);
  const vui_color& color = state.verdict == vui_image_verdict::kVerified       ? t.ok
                           : state.verdict == vui_image_verdict::kUnrecognized ? t.warn
                                                                               : t.text_muted;
  const float line = ImGui::GetTextLineHeight();
  const float text_width = ImGui::CalcTextSize(state.text.c_str()).x;
  const float icon = line;
  const float block = icon + ImGui::GetStyle().ItemSpacing.x + text_width;
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() +
                       std::max(0.0f, (ImGui::GetContentRegionAvail().x - block) * 0.5f));
  const vui_texture& texture = verdict_texture(m, state.verdict);
  // Without a loaded texture the other verdicts get a drawn mark, while kNone gets an empty item
  // of the icon's size, so the text stays where the centring put it.
  if (texture.id) {
    vui_image_fit(texture, icon, icon);
  } else if (state.verdict == vui_image_verdict::kNone) {
    ImGui::Dummy(ImVec2(icon, icon));
  } else {
    vui_status_mark(state.verdict == vui_image_verdict::kVerified, t);
  }
  ImGui::SameLine();
  ImGui::PushStyleColor(ImGuiCol_Text, vui_vec4(color));
  ImGui::TextUnformatted(state.text.c_str());
  ImGui::PopStyleColor();
}

// Draws the main browse button and, when the desktop picker is absent or failed, a second one for
// the built-in picker. The disc number appears only for a set of two or more: disc 2 with the noun
// "ROM" and SBI on gives "Browse For ROM 2 / SBI", with the title "Select ROM 2".
void picker_rows(vui_model* m, const vui_theme& t) {
  const char* noun = media_noun(m);
  const char* sbi = m->host.sbi_select ? " / SBI" : "";
  const bool set = vui_disc_count(m) >= 2;
  const int32_t disc = vui_disc_number(m, vui_disc_current(m));
  // snprintf cuts a long noun at the buffer size, so it shortens the label instead of overrunning
  // it.
  char label[48];
  char title[64];
  if (set) {
    std::snprintf(label, sizeof label, "Browse For %s %d%s", noun, disc, sbi);
    std::snprintf(title, sizeof title, "Select %s %d", noun, disc);
  } else {
    std::snprintf(label, sizeof label, "Browse For %s%s", noun, sbi);
    std::snprintf(title, sizeof title, "Select %s%s", noun, sbi);
  }
  if (ImGui::Button(label, ImVec2(-1.0f, 34.0f))) {
    // The profile may be null; the picker then gets no patterns, a count of 0 and no type label.
    const vui_console_profile* p = m->profile;
    vui_pick_game_run(m, title, p ? p->file_patterns : nullptr, p ? p->file_pattern_count : 0,
                      p ? p->file_type_label : nullptr, 0);
  }
  // A failure outranks availability: a picker that is installed but could not run still leads to
  // the built-in button below.
  const bool failed = vui_native_picker_failed();
  if (!failed && vui_native_pickers_available()) return;
  ImGui::PushStyleColor(ImGuiCol_Text, vui_vec4(t.text_muted));
  ImGui::TextUnformatted(failed ? "The desktop file picker could not run."
                                : "No desktop file picker (zenity/kdialog) found.");
  ImGui::PopStyleColor();
  char builtin[64];
  std::snprintf(builtin, sizeof builtin, "Browse For %s (built-in)", noun);
  if (ImGui::Button(builtin, ImVec2(-1.0f, 28.0f))) vui_pick_image_builtin(m);
}

bool given(const char* text) {
  return text && *text;
}

// The game section's save rows: a battery save or a game password to show.
bool save_rows_shown(const vui_model* m) {
  return given(m->host.save_path) || given(m->host.password_save_path) || given(m->host.password_text_path);
}

// The sections of the dashboard's right side, in their order, a gap apart; compact: memory cards fit
// their content.
void right_sections(vui_model* m, const vui_theme& t, bool controller, bool compact, bool* above) {
  // This array sets the drawing order, whatever the order in the page's section list. "game" is
  // not in it because vui_page_dashboard places that section itself.
  static const char* const kIds[] = {"controller", "tpak", "identity", "save"};
  for (const char* id : kIds) {
    if (!dashboard_has(m, id)) continue;
    // A caller that has already drawn the seats in their own child passes false, so they don't
    // appear twice.
    if (std::strcmp(id, "controller") == 0 && !controller) continue;
    // The gap goes in only before a section this build draws.
    const ImVec2 before = ImGui::GetCursorPos();
    // Whether a section draws anything is known only after it has run, so the gap is added first
    // and taken back if nothing came.
    if (*above) ImGui::SetCursorPosY(before.y + t.space_l);
    bool drawn = true;
    // Called directly because vui_section_draw has no parameter for compact; it counts as drawn.
    if (std::strcmp(id, "save") == 0) {
      vui_section_save_form(m, t, compact);
    } else {
      drawn = vui_section_draw(id, m, t);
    }
    if (!drawn) {
      // Puts the cursor back and leaves *above as it was, so the next section starts from the same
      // place with no double gap.
      ImGui::SetCursorPos(before);
      continue;
    }
    *above = true;
  }
}

}  // namespace

// The threshold width itself already counts as wide enough.
bool vui_dashboard_two_columns(float available_width) {
  return available_width >= kVuiDashboardTwoColumnWidth;
}

// n columns need n * 300 plus n - 1 gaps, so adding one gap to the width lets a single division
// count them. With spacing 8, a width of 608 gives 616 / 308 = 2 columns, and 607 gives just under
// 2, so 1. The result is at least 1, even for zero seats or a tiny width, and never more than the
// seats, so no column stays empty.
int32_t vui_controller_columns(float width, float spacing, int32_t seats) {
  int32_t columns = static_cast<int32_t>(std::floor((width + spacing) / (spacing + kPlayerRowWidth)));
  columns = std::max(1, columns);
  return std::min(columns, std::max(1, seats));
}

// Subtracts an estimate of the rows drawn under the art, so a row added to vui_section_game needs
// its height added here too. A disc console with two discs and save rows reserves 318 + 62 + 96 =
// 476: a height of 780 leaves 304 for the art, 900 is capped at 368, and 600 would leave 124 but
// is raised to 248, so the rows below may then run past the region.
float vui_box_art_height(const vui_model* m, float available_height) {
  float reserve = m->profile && m->profile->disc_medium ? 318.0f : 198.0f;
  if (m->disc_count >= 2) reserve += 62.0f;
  if (save_rows_shown(m)) reserve += 96.0f;
  if (m->msu1_offer && !m->msu1_declined) reserve += 198.0f;
  return std::clamp(available_height - reserve, 248.0f, 368.0f);
}

// With tall set, the section fills the height its parent has left; otherwise its child grows with
// its content. The caller chooses by whether the parent column has a fixed height.
void vui_section_game(vui_model* m, const vui_theme& t, bool tall) {
  const bool child = tall ? ImGui::BeginChild("game", ImVec2(0, 0), false)
                          : vui_compat::begin_child_auto_height("game", 0.0f, true);
  if (child) {
    const float width = ImGui::GetContentRegionAvail().x;
    vui_box_art(m->textures.box_art, vui_box_art_height(m, ImGui::GetContentRegionAvail().y), width);
    if (m->profile && m->profile->disc_medium) {
      vui_card_disc(m, t, width);
    } else {
      image_state_row(m, t);
    }
    // Unlike a child window, a table is ended only if BeginTable returned true, hence EndTable
    // inside the block.
    if (m->image_selected && ImGui::BeginTable("meta", 2)) {
      ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 76.0f);
      ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
      vui_table_row("File", m->image_name, t, false, false);
      ImGui::EndTable();
    }
    picker_rows(m, t);
    if (m->status[0]) {
      ImGui::PushStyleColor(ImGuiCol_Text, vui_vec4(t.warn));
      // The status goes through "%s" because TextWrapped takes a format; a percent sign in the
      // text would otherwise be read as a conversion.
      ImGui::TextWrapped("%s", m->status);
      ImGui::PopStyleColor();
    }
    vui_msu1_offer_block(m, t);
    if (save_rows_shown(m)) {
      ImGui::Separator();
      vui_save_rows(m, t);
    }
  }
  // Each kind of child has its own end call, and it runs even when begin returned false, so this
  // test must match the one at the top.
  if (tall) {
    ImGui::EndChild();
  } else {
    vui_compat::end_child_auto_height();
  }
}

// The player's id scope keeps widgets with the same label in different rows apart, such as "##src"
// and "Configure".
void vui_player_row(vui_model* m, const vui_theme& t, int32_t player, float width) {
  ImGui::PushID(player);
  char id[16];
  std::snprintf(id, sizeof id, "player%d", player);
  if (vui_compat::begin_child_auto_height(id, width, true)) {
    ImGui::PushStyleColor(ImGuiCol_Text, vui_vec4(t.heading));
    ImGui::TextUnformatted(vui_player_header(m, player).c_str());
    ImGui::PopStyleColor();
    const float inner = ImGui::GetContentRegionAvail().x;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (inner - 120.0f) * 0.5f));
    // The digital picture needs the profile's flag, pad type 2 for this seat and a loaded texture;
    // failing any of these, the normal pad is shown.
    const bool alternative = m->profile && m->profile->pad_image_digital &&
                             m->settings.pad_type[player] == 2 && m->textures.pad_digital.id;
    vui_image_fit(alternative ? m->textures.pad_digital : m->textures.pad, 120.0f, 78.0f);

    ImGui::SetNextItemWidth(-1.0f);
    if (ImGui::BeginCombo("##src", vui_input_source_label(m, player))) {
      // Source codes: 0 is none, 1 the keyboard, 2 a pad, which is then told apart by its guid.
      const int32_t source = m->settings.input_source[player];
      if (ImGui::Selectable("None", source == 0)) vui_set_input_source(m, player, 0, 0, nullptr, nullptr);
      if (ImGui::Selectable("Keyboard", source == 1)) vui_set_input_source(m, player, 1, 0, nullptr, nullptr);
      for (int32_t i = 0; i < m->pad_count; ++i) {
        const vui_pad_info& pad = m->pads[i];
        ImGui::PushID(i);
        // Matched on the stored guid, not the list position, so the selection holds when the pads
        // are listed in another order.
        const bool selected = source == 2 && std::strcmp(m->settings.pad_guid[player], pad.guid) == 0;
        if (ImGui::Selectable(pad.name, selected)) {
          vui_set_input_source(m, player, 2, static_cast<int32_t>(pad.instance_id), pad.name, pad.guid);
        }
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    if (ImGui::Button("Configure", ImVec2(inner * 0.5f - spacing, 32.0f))) {
      vui_open_controller_page(m, player);
    }
    ImGui::SameLine();
    // Derived from the stored source alone, so the keyboard counts as connected too.
    const bool connected = m->settings.input_source[player] != 0;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float line = ImGui::GetFrameHeight();
    // The dot is painted straight onto the draw list, which does not advance the layout. The Dummy
    // below reserves its space, and the text gets the same 4 px shift down so that the two line
    // up.
    const ImVec2 center(at.x + 6.0f, at.y + line * 0.5f + 4.0f);
    ImDrawList* list = ImGui::GetWindowDrawList();
    if (connected) {
      list->AddCircleFilled(center, 5.0f, vui_u32(t.ok));
    } else {
      list->AddCircle(center, 5.0f, vui_u32(t.text_muted), 0, 1.5f);
    }
    ImGui::Dummy(ImVec2(14.0f, 1.0f));
    ImGui::SameLine();
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 4.0f);
    ImGui::AlignTextToFramePadding();
    ImGui::PushStyleColor(ImGuiCol_Text, vui_vec4(connected ? t.ok : t.text_muted));
    ImGui::TextUnformatted(connected ? "connected" : "not assigned");
    ImGui::PopStyleColor();
  }
  vui_compat::end_child_auto_height();
  ImGui::PopID();
}

// Lays the seats out as a grid, row by row. A host that hides the player rows gets nothing, yet at
// least one seat is drawn otherwise.
void vui_section_draw_controller(vui_model* m, const vui_theme& t) {
  if (m->host.hide_player_rows) return;
  const int32_t seats = std::clamp(vui_seat_count(m), 1, static_cast<int32_t>(VUI_MAX_PLAYERS));
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  const float width = ImGui::GetContentRegionAvail().x;
  const int32_t columns = vui_controller_columns(width, spacing, seats);
  // The gaps come off before the width is shared: 700 px with two columns and spacing 8 gives 346
  // each.
  const float column_width = (width - (columns - 1) * spacing) / columns;
  for (int32_t seat = 0; seat < seats; ++seat) {
    // A seat stays on the current line unless it opens a new row; with two columns, seats 0 and 2
    // open one.
    if (seat % columns != 0) ImGui::SameLine(0.0f, spacing);
    char id[8];
    std::snprintf(id, sizeof id, "pc%d", seat);
    // A borderless child has no padding: the row takes the whole column.
    if (vui_compat::begin_child_auto_height(id, column_width, false))
      vui_player_row(m, t, seat, column_width);
    vui_compat::end_child_auto_height();
  }
}

// Chooses between one column, two columns for a page with a save section, and two columns that
// fill the height. The flag above tells right_sections whether something already stands over its
// first section, and so whether a gap is due.
void vui_page_dashboard(vui_model* m, const vui_theme& t, float available_width) {
  const bool game = dashboard_has(m, "game");
  const bool controller = dashboard_has(m, "controller");
  const float gap = t.space_l;
  bool above = false;
  if (!vui_dashboard_two_columns(available_width)) {
    if (game) vui_section_game(m, t, false);
    above = game;
    right_sections(m, t, true, false, &above);
    return;
  }
  if (dashboard_has(m, "save")) {
    if (vui_compat::begin_child_auto_height("dash_l", kDashLeftWidth, false)) {
      if (game) vui_section_game(m, t, false);
    }
    vui_compat::end_child_auto_height();
    if (!controller) return;
    ImGui::SameLine(0.0f, gap);
    const int32_t seats = std::clamp(vui_seat_count(m), 1, static_cast<int32_t>(VUI_MAX_PLAYERS));
    // One or two seats fit in a column that grows with its content. From three on, the column gets
    // a fixed height and the seats scroll in a child of their own, so the sections below them stay
    // in reach.
    if (seats < 3) {
      if (vui_compat::begin_child_auto_height("dash_r", 0.0f, false))
        right_sections(m, t, true, false, &above);
      vui_compat::end_child_auto_height();
      return;
    }
    const float height = std::max(ImGui::GetContentRegionAvail().y, 80.0f);
    if (ImGui::BeginChild("dash_r", ImVec2(0.0f, height), false)) {
      // Keeps 300 px plus the gap for the sections under the seats: a height of 700 with a gap of
      // 16 leaves 384 for the rows, and never less than 100.
      const float rows = std::max(height - 300.0f - gap, 100.0f);
      if (ImGui::BeginChild("dash_ctrl", ImVec2(0.0f, rows), false)) vui_section_draw_controller(m, t);
      ImGui::EndChild();
      above = true;
      // The seats are done, so controller is false; above is true, so the next section gets its
      // gap.
      right_sections(m, t, false, true, &above);
    }
    ImGui::EndChild();
    return;
  }
  // Height 0 takes all that is left, which is why the game section is asked for its tall form
  // here.
  if (ImGui::BeginChild("dash_l", ImVec2(kDashLeftWidth, 0.0f), false)) {
    if (game) vui_section_game(m, t, true);
  }
  ImGui::EndChild();
  ImGui::SameLine(0.0f, gap);
  // Nothing has set above on this path, so the first section starts level with the top of the left
  // column.
  if (ImGui::BeginChild("dash_r", ImVec2(0.0f, 0.0f), false)) right_sections(m, t, true, false, &above);
  ImGui::EndChild();
}

void vui_dashboard_footer(vui_model* m, const vui_theme& t, float height) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  ImDrawList* list = ImGui::GetWindowDrawList();
  // The hairline is two rectangles meeting in the middle, each fading from the accent to
  // transparent at its outer end.
  const ImU32 clear = vui_u32(t.accent, 0.0f);
  const ImU32 full = vui_u32(t.accent, 0.8f);
  const float mid = at.x + width * 0.5f;
  list->AddRectFilledMultiColor(at, ImVec2(mid, at.y + 1.5f), clear, full, full, clear);
  list->AddRectFilledMultiColor(ImVec2(mid, at.y), ImVec2(at.x + width, at.y + 1.5f), full, clear, clear,
                                full);
  const float button_height = 46.0f;
  // The band starts below the 1.5 px line, and the buttons are centred in what remains: a height
  // of 70 puts them (70 - 1.5 - 46) / 2 = 11.25 px below its top.
  const float band_top = ImGui::GetCursorPosY() + 1.5f;
  const float button_y = band_top + (height - 1.5f - button_height) * 0.5f;
  const float left_x = ImGui::GetCursorPosX();
  // The lobby views bring their own buttons; returning here keeps PLAY and the rest out of their
  // footer.
  if (m->netplay_on && (m->view == VUI_VIEW_LOBBIES || m->view == VUI_VIEW_LOBBY_ROOM)) {
    vui_netplay_footer(m, t, left_x, button_y, width);
    return;
  }

  if (m->view == VUI_VIEW_DASHBOARD) {
    ImGui::SetCursorPos(ImVec2(left_x, button_y + (button_height - ImGui::GetFrameHeight()) * 0.5f));
    // A local copy for the checkbox to flip; the model changes through vui_skip_launcher_toggle,
    // and the box is read from the settings again next frame.
    bool skip = m->settings.skip_launcher != 0;
    if (ImGui::Checkbox("Skip launcher on boot", &skip)) vui_skip_launcher_toggle(m);
  } else if (m->view == VUI_VIEW_SETTINGS && vui_restore_defaults_available(m)) {
    ImGui::SetCursorPos(ImVec2(left_x, button_y + (button_height - 34.0f) * 0.5f));
    if (ImGui::Button("Restore Defaults", ImVec2(150.0f, 34.0f))) vui_restore_defaults_ask(m);
  }

  const float play_width = 210.0f;
  const float play_x = left_x + width - play_width;
  // QUIT GAME and NETPLAY share the slot to the left of the play button, and resume mode takes
  // precedence.
  if (m->host.resume_mode) {
    ImGui::SetCursorPos(ImVec2(play_x - 12.0f - 170.0f, button_y));
    if (ImGui::Button("QUIT GAME", ImVec2(170.0f, button_height))) m->action = VUI_ACTION_QUIT;
  } else if (m->netplay_on && m->view <= VUI_VIEW_CONTROLLER) {
    ImGui::SetCursorPos(ImVec2(play_x - 12.0f - 170.0f, button_y));
    if (ImGui::Button("NETPLAY", ImVec2(170.0f, button_height))) vui_set_view(m, VUI_VIEW_NETPLAY_MODE);
  }
  if (m->view == VUI_VIEW_NETPLAY_MODE) return;
  ImGui::SetCursorPos(ImVec2(play_x, button_y));
  // A pending BIOS dialog also enables the button, so the press can reach vui_play_press instead
  // of being blocked.
  const bool enabled = vui_play_enabled(m) || vui_play_needs_bios_dialog(m);
  // With a widget active or a popup open at any level, the focus keys are left alone; otherwise
  // Backspace in a text field would pull the focus to PLAY.
  const bool idle = !ImGui::IsAnyItemActive() &&
                    !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
  const bool focus_key = vui_compat::backspace_pressed() ||
                         (m->pad_buttons_pressed & ((1u << kPadButtonStart) | (1u << kPadButtonB))) != 0;
  // Acts on the next widget submitted, so it has to stay directly before the play button.
  if (idle && focus_key) ImGui::SetKeyboardFocusHere();
  const bool pressed = vui_card_button("##play", m->host.resume_mode ? "RESUME" : "PLAY",
                                       ImVec2(play_width, button_height), enabled, false);
  // Applies to the last item submitted, so nothing may be drawn between the button and this call.
  ImGui::SetItemDefaultFocus();
  if (!enabled) vui_compat::item_tooltip(vui_play_disabled_reason(m).c_str());
  if (pressed) vui_play_press(m);
}
