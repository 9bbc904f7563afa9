// The root window: header, the page of the current view, the footer and the launcher's dialogs.
#include <algorithm>
#include <cstring>

#include "vui/imgui_compat.h"
#include "vui/netplay/screens.h"
#include "vui/pages/pages.h"
#include "vui/setup/setup_view.h"
#include "vui/widgets.h"
#include "vui/window.h"

namespace {

// Shared by header_right, which lays out the row with it, and vui_draw_root, which starts the body
// below it.
const ImVec2 kHeaderButton(110.0f, 34.0f);

void header_left(vui_model* m, const vui_theme& t) {
  const float header_height = 44.0f;
  const float top = ImGui::GetCursorPosY();
  const vui_texture& brand = m->textures.brand;
  if (brand.id) {
    // A profile's own brand image gets a wide box, other brand textures a nearly square one. Both
    // are centred in the 44 unit header: a 32 high box starts (44 - 32) / 2 = 6 below the top.
    const bool own = m->profile && m->profile->brand_image;
    const ImVec2 box = own ? ImVec2(130.0f, 32.0f) : ImVec2(44.0f, 33.0f);
    ImGui::SetCursorPosY(top + (header_height - box.y) * 0.5f);
    vui_image_fit(brand, box.x, box.y);
    ImGui::SameLine();
  }
  // The image was lowered to centre it, so the text column goes back to the header's top.
  ImGui::SetCursorPosY(top);
  // The group keeps the subtitle directly under the title; without it the second line would start
  // at the window's left edge, below the image.
  ImGui::BeginGroup();
  ImGui::SetWindowFontScale(1.55f);
  ImGui::TextUnformatted(m->host.title && *m->host.title ? m->host.title : "Unknown Game");
  // The scale belongs to the window and not to the text, so it must be put back before anything
  // else is drawn.
  ImGui::SetWindowFontScale(1.0f);
  ImGui::PushStyleColor(ImGuiCol_Text, vui_vec4(t.text_muted));
  ImGui::TextUnformatted(vui_str_or_empty(m->host.subtitle));
  ImGui::PopStyleColor();
  ImGui::EndGroup();
}

// Places its items by absolute position from the right edge, so it does not depend on where
// header_left ended.
void header_right(vui_model* m, const vui_theme& t, float right_edge, float top) {
  const float gap = 6.0f;
  struct Button {
    const char* label;
    int32_t view;
  };
  // Four is the most the dashboard can fill: Settings, Mods, Assist Tools and Credits. Another
  // button needs a larger array.
  Button buttons[4];
  int32_t count = 0;
  if (m->view == VUI_VIEW_DASHBOARD) {
    buttons[count++] = {"Settings", VUI_VIEW_SETTINGS};
    if (m->mods) buttons[count++] = {"Mods", VUI_VIEW_MODS};
    if (m->host.offer_assist) buttons[count++] = {"Assist Tools", VUI_VIEW_ASSIST};
    if (m->host.credits_text && *m->host.credits_text) buttons[count++] = {"Credits", VUI_VIEW_CREDITS};
  } else if (m->view == VUI_VIEW_LOBBY_ROOM) {
    // The lobby room gets a label in place of a Back button, right-aligned and centred on the
    // button height.
    const float width = ImGui::CalcTextSize("LOBBY").x;
    ImGui::SetCursorPos(
        ImVec2(right_edge - width, top + (kHeaderButton.y - ImGui::GetTextLineHeight()) * 0.5f));
    ImGui::TextColored(vui_vec4(t.accent), "LOBBY");
    return;
  } else {
    // The lobby list and the sign-in page go back one step to the netplay mode page; other views
    // return to the dashboard.
    const bool netplay_back = m->view == VUI_VIEW_LOBBIES || m->view == VUI_VIEW_SIGN_IN;
    buttons[count++] = {"< Back", netplay_back ? VUI_VIEW_NETPLAY_MODE : VUI_VIEW_DASHBOARD};
  }
  // Starts the row so that its last button ends at the right edge. Four buttons take 4 * 110 + 3 *
  // 6 = 458 units, a single one takes 110.
  float x = right_edge - count * kHeaderButton.x - (count - 1) * gap;
  for (int32_t i = 0; i < count; ++i) {
    ImGui::SetCursorPos(ImVec2(x, top));
    if (ImGui::Button(buttons[i].label, kHeaderButton)) vui_set_view(m, buttons[i].view);
    x += kHeaderButton.x + gap;
  }
}

void body(vui_model* m, const vui_theme& t, float available_width) {
  switch (m->view) {
    case VUI_VIEW_DASHBOARD:
      vui_page_dashboard(m, t, available_width);
      return;
    case VUI_VIEW_SETTINGS:
      vui_page_settings(m, t);
      return;
    case VUI_VIEW_CONTROLLER:
      // The -1 takes the sections of all columns, in the order of the profile's list. Without a
      // profile the list is empty and nothing is drawn.
      for (const vui_section* row : vui_page_sections(m, VUI_PAGE_CONTROLLER, -1))
        vui_section_draw(row->id, m, t);
      return;
    case VUI_VIEW_MODS:
      vui_page_mods(m, t);
      return;
    case VUI_VIEW_ASSIST:
      vui_page_assist_tools(m, t);
      return;
    case VUI_VIEW_CREDITS:
      if (ImGui::BeginChild("credits_page", ImVec2(0, 0), true)) {
        vui_section_header("CREDITS");
        ImGui::PushStyleColor(ImGuiCol_Text, vui_vec4(t.text));
        const char* credits = m->host.credits_text;
        // The host's text goes through "%s" so that a percent sign in it is not read as a format.
        ImGui::TextWrapped("%s",
                           credits && *credits ? credits : "Credits have not been supplied for this title.");
        ImGui::PopStyleColor();
      }
      // Needed even when BeginChild returned false, unlike EndPopup, which is called only for an
      // open popup.
      ImGui::EndChild();
      return;
    case VUI_VIEW_NETPLAY_MODE:
      vui_page_netplay_mode(m, t, available_width);
      return;
    case VUI_VIEW_SIGN_IN:
      vui_page_sign_in(m, t);
      return;
    case VUI_VIEW_LOBBIES:
      vui_page_lobbies(m, t);
      return;
    case VUI_VIEW_LOBBY_ROOM:
      vui_page_lobby_room(m, t);
      return;
    default:
      // Views without a page of their own draw nothing.
      return;
  }
}

// Applies to the next window begun, so it must come right before BeginPopupModal. It positions the
// dialog only as it appears.
void center_next_modal() {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
}

void skip_launcher_modal(vui_model* m) {
  constexpr const char* kTitle = "Skip the launcher on boot?";
  // The model's flag asks for the dialog and ImGui's popup follows it. The open test keeps
  // OpenPopup from being called again on each frame.
  if (m->confirm_skip_launcher && !ImGui::IsPopupOpen(kTitle)) ImGui::OpenPopup(kTitle);
  center_next_modal();
  if (!ImGui::BeginPopupModal(kTitle, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  // The window sizes itself to its content, so the text needs a wrap width of its own, here 28
  // times the font size.
  ImGui::PushTextWrapPos(ImGui::GetFontSize() * 28.0f);
  // The key as the [Launcher] reader reads it (case-sensitive).
  ImGui::TextUnformatted(
      "The launcher will no longer appear - the game boots straight in. Run with \"--launcher\" or set "
      "\"skip_launcher = 0\" in the [Launcher] section of config.ini to bring it back.");
  ImGui::PopTextWrapPos();
  if (ImGui::Button("Cancel", ImVec2(120.0f, 0.0f))) {
    vui_skip_launcher_cancel(m);
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  if (ImGui::Button("Skip on Boot", ImVec2(140.0f, 0.0f))) {
    vui_skip_launcher_confirm(m);
    ImGui::CloseCurrentPopup();
  }
  // Closes the popup when the flag was cleared elsewhere, so that the dialog does not outlive the
  // request.
  if (!m->confirm_skip_launcher) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

void restore_defaults_modal(vui_model* m) {
  constexpr const char* kTitle = "Restore default settings?";
  if (m->confirm_restore_defaults && !ImGui::IsPopupOpen(kTitle)) ImGui::OpenPopup(kTitle);
  center_next_modal();
  if (!ImGui::BeginPopupModal(kTitle, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  ImGui::PushTextWrapPos(ImGui::GetFontSize() * 28.0f);
  ImGui::TextUnformatted(
      "This resets display, audio, controller, and launcher choices. Your selected ROM, SRAM, and save "
      "states "
      "are not changed.");
  ImGui::PopTextWrapPos();
  if (ImGui::Button("Cancel", ImVec2(120.0f, 0.0f))) {
    vui_restore_defaults_close(m);
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  if (ImGui::Button("Restore Defaults", ImVec2(150.0f, 0.0f))) {
    // The flag has to be down after this call; if it were still set, the next frame would open the
    // dialog again.
    vui_restore_defaults(m);
    ImGui::CloseCurrentPopup();
  }
  if (!m->confirm_restore_defaults) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

}  // namespace

// Draws one whole frame, so it belongs between ImGui's new frame and its render. The window covers
// the viewport and is transparent, with the background painted into it first.
void vui_draw_root(vui_model* m, const vui_theme& t, float available_width) {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->Pos);
  ImGui::SetNextWindowSize(viewport->Size);
  ImGui::SetNextWindowBgAlpha(0.0f);
  constexpr ImGuiWindowFlags kFlags =
      ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
      ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoSavedSettings;
  if (!ImGui::Begin("##launcher", nullptr, kFlags)) {
    // ImGui wants End after every Begin, including one that returned false.
    ImGui::End();
    return;
  }
  vui_draw_background(viewport->Pos, viewport->Size);
  // Without a netplay table the lobby room has nothing to show.
  if (m->view == VUI_VIEW_LOBBY_ROOM && !m->netplay_on) vui_set_view(m, VUI_VIEW_LOBBIES);
  vui_netplay_root_frame(m);

  const float top = ImGui::GetCursorPosY();
  const float left = ImGui::GetCursorPosX();
  // Measured before header_left moves the cursor, since the remaining width is counted from the
  // cursor.
  const float right_edge = left + ImGui::GetContentRegionAvail().x;
  header_left(m, t);
  const float header_bottom = ImGui::GetCursorPosY();
  header_right(m, t, right_edge, top);
  // Continues below the taller of the two header halves, the text block or the buttons.
  ImGui::SetCursorPos(ImVec2(left, std::max(header_bottom, top + kHeaderButton.y) + t.space_s));

  // The draw list works in screen coordinates, while the cursor positions above are relative to
  // the window.
  const ImVec2 line = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  // Corner colours run clockwise from the top left, so the line fades from the accent at the left
  // to nothing at the right.
  ImGui::GetWindowDrawList()->AddRectFilledMultiColor(line, ImVec2(line.x + width, line.y + 2.0f),
                                                      vui_u32(t.accent), vui_u32(t.accent, 0.0f),
                                                      vui_u32(t.accent, 0.0f), vui_u32(t.accent));
  // Drawing into the list does not move the cursor, so the line's 2 units are reserved here.
  ImGui::Dummy(ImVec2(width, 2.0f));

  // Leaves room for the footer but never goes below 80, so in a very low window the footer is
  // pushed down instead.
  const float body_height = std::max(80.0f, ImGui::GetContentRegionAvail().y - kVuiFooterHeight);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  if (ImGui::BeginChild("body", ImVec2(width, body_height), false)) {
    // The width is read inside the child, where a scrollbar has already been taken off.
    body(m, t, std::min(available_width, ImGui::GetContentRegionAvail().x));
  }
  ImGui::EndChild();
  ImGui::PopStyleColor();
  vui_dashboard_footer(m, t, kVuiFooterHeight);
  // The dialogs are called outside the body child, so they are drawn whichever page is showing and
  // even when the body is skipped.
  vui_first_run_setup(m, t);
  vui_bios_dialogs(m, t);
  vui_fmv_popups(m, t);
  vui_builtin_picker_modal(m, t);
  skip_launcher_modal(m);
  restore_defaults_modal(m);
  vui_netplay_modals(m, t);
  ImGui::End();
}
