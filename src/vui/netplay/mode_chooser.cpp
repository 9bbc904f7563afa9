// The netplay mode chooser (view 8) and the sign-in view (view 9).
#include <algorithm>
#include <cstdio>

#include "vui/imgui_compat.h"
#include "vui/netplay/screens.h"
#include "vui/widgets.h"

namespace {

// Draws the choice between direct and online play, and the Discord sign-in page that the online
// path may pass through. Both pages pump the network first and then act on the sign-in state: 1
// pending, 2 signed in, 3 failed. The choice is left in m->net.mode, 1 for direct and 2 for
// online, before the view changes to the lobby list. go_online is shared by the online card and
// the sign-in page, so both enter the list with the same state.
constexpr const char* kConnecting = "Connecting to lobby server\xE2\x80\xA6";

// Clears connect_requested and sets the status before switching views, so the lobby list starts
// from a fresh state and not from an earlier visit.
void go_online(vui_model* m) {
  m->net.mode = 2;
  m->net.connect_requested = false;
  vui_net_set_status(m, kConnecting);
  vui_set_view(m, VUI_VIEW_LOBBIES);
}

// Takes the callback itself, so an entry missing from the ops table gives an empty string and
// callers can test the first character.
const char* host_text(const char* (*slot)(void*), const vui_netplay_ops* ops) {
  return slot ? vui_str_or_empty(slot(ops->user)) : "";
}

}  // namespace

// A clickable card made of an invisible button with the frame and text painted over it. Returns
// true only on the frame of the click. It takes the theme from vui_current_theme and not from the
// caller.
bool vui_card_selectable(const char* id, const char* title, const char* description, float width,
                         bool enabled) {
  const vui_theme& t = vui_current_theme();
  ImGui::PushID(id);
  // Saved before the button is submitted, since submitting it moves the cursor on and the drawing
  // below needs the card's corner.
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const ImVec2 size(width, 150.0f);
  if (!enabled) ImGui::BeginDisabled();
  const bool clicked = ImGui::InvisibleButton("##card", size);
  // Includes enabled, so a disabled card never gets the accent border.
  const bool hovered = enabled && ImGui::IsItemHovered();
  if (!enabled) ImGui::EndDisabled();
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 max(min.x + size.x, min.y + size.y);
  list->AddRectFilled(min, max, vui_u32(t.card, enabled ? 1.0f : 0.5f), t.card_rounding);
  list->AddRect(min, max, vui_u32(hovered ? t.accent : t.border), t.card_rounding, 0, hovered ? 2.0f : 1.0f);
  const float pad = 16.0f;
  list->AddText(ImVec2(min.x + pad, min.y + pad), vui_u32(t.heading), vui_str_or_empty(title));
  // A null font and a size of 0 make ImGui use the current ones. The last argument wraps the text
  // inside the padding: a 420 wide card wraps at 388.
  list->AddText(
      nullptr, 0.0f, ImVec2(min.x + pad, min.y + pad + ImGui::GetTextLineHeightWithSpacing() * 1.5f),
      vui_u32(t.text_muted, enabled ? 1.0f : 0.6f), vui_str_or_empty(description), nullptr, size.x - 2 * pad);
  ImGui::PopID();
  return clicked && enabled;
}

void vui_page_netplay_mode(vui_model* m, const vui_theme& t, float available_width) {
  const vui_netplay_ops* ops = vui_net_ops(m);
  if (!ops) return;
  if (ops->pump) ops->pump(ops->user);
  const double now = ImGui::GetTime();
  // Zero or less means the timer has not started, so the time is stored once and later frames
  // measure from it.
  if (m->net.mode_opened_at <= 0.0) m->net.mode_opened_at = now;
  vui_section_header("NETPLAY");
  ImGui::PushStyleColor(ImGuiCol_Text, vui_vec4(t.text));
  ImGui::TextWrapped("How do you want to play? You can change this any time by coming back here.");
  ImGui::PopStyleColor();
  ImGui::Dummy(ImVec2(0.0f, t.space_m));

  // The two cards and the 30 pixel gap fill a narrow page exactly: 800 gives 385 each, and 385 +
  // 30 + 385 is 800. From 900 up they stay at 420.
  const float width = available_width < 900.0f ? available_width * 0.5f - 15.0f : 420.0f;
  if (vui_card_selectable(
          "lan", "LAN / Direct IP",
          "Play with someone on your network, or connect straight to an address they give you. "
          "No account, no lobby server.",
          width, true)) {
    m->net.mode = 1;
    m->net.connect_requested = false;
    // Empties the status text, so a message from an earlier online attempt does not follow the
    // user into direct play.
    m->net.status[0] = '\0';
    vui_set_view(m, VUI_VIEW_LOBBIES);
  }
  ImGui::SameLine(0.0f, 30.0f);
  const bool offered = vui_net_sign_in_offered(m);
  const int32_t state = vui_net_sign_in_state(m);
  // The online card is locked for at most 5 seconds while a saved sign-in is checked. After that
  // it opens even if no answer has come.
  const bool checking = state == 1 && now - m->net.mode_opened_at < 5.0;
  const char* text = checking ? "Checking your saved sign-in\xE2\x80\xA6"
                     : offered
                         ? "Find players on the lobby server. Sign in with Discord so your name is yours "
                           "across sessions."
                         : "Find players on the lobby server. This server does not offer sign-in, so you "
                           "will play as a guest.";
  // Groups the card with the note below it, so the note lines up under the second card and not at
  // the left margin.
  ImGui::BeginGroup();
  if (vui_card_selectable("online", "Online Netplay", text, width, !checking)) {
    // Goes to the sign-in page only if the server offers sign-in and the player is not signed in
    // yet. Otherwise it heads straight for the lobby list.
    if (offered && state != 2) {
      m->net.sign_in_started_at = now;
      vui_set_view(m, VUI_VIEW_SIGN_IN);
    } else {
      go_online(m);
    }
  }
  if (state == 1 && !checking) {
    ImGui::PushStyleColor(ImGuiCol_Text, vui_vec4(t.text_muted));
    ImGui::TextWrapped("Still checking your saved sign-in \xE2\x80\x94 you can continue as a guest.");
    ImGui::PopStyleColor();
  }
  ImGui::EndGroup();
  ImGui::Dummy(ImVec2(0.0f, t.space_m));
  if (state == 2) {
    ImGui::TextColored(vui_vec4(t.text_muted), "Signed in as");
    ImGui::SameLine();
    ImGui::TextColored(vui_vec4(t.heading), "%s", vui_net_player_name(m).c_str());
  } else if (state == 3) {
    const char* error = host_text(ops->sign_in_error, ops);
    // The separator is printed only when there is an error text to follow it.
    ImGui::TextColored(vui_vec4(t.text_muted), "Not signed in%s%s", *error ? " \xE2\x80\x94 " : "", error);
  }
}

// Reached from the online card. It is left by itself once the state becomes 2, or through the Back
// button.
void vui_page_sign_in(vui_model* m, const vui_theme& t) {
  const vui_netplay_ops* ops = vui_net_ops(m);
  if (!ops) return;
  if (ops->pump) ops->pump(ops->user);
  const int32_t state = vui_net_sign_in_state(m);
  // Checked right after pumping and before anything is drawn, so a finished sign-in moves on
  // without showing the page again.
  if (state == 2) {
    go_online(m);
    return;
  }
  const double now = ImGui::GetTime();
  vui_section_header("SIGN IN");
  ImGui::PushStyleColor(ImGuiCol_Text, vui_vec4(t.text));
  ImGui::TextWrapped(
      "Signing in with Discord gives you a name that is yours across sessions and devices, on this server "
      "and "
      "any other that uses it.");
  ImGui::TextWrapped(
      "Online play on this server needs an account. LAN and Direct IP do not \xE2\x80\x94 go back and pick "
      "those "
      "to play without signing in.");
  ImGui::PopStyleColor();
  ImGui::Dummy(ImVec2(0.0f, t.space_m));
  if (state == 1) {
    ImGui::TextColored(vui_vec4(t.heading), "Waiting for Discord\xE2\x80\xA6");
    ImGui::TextWrapped(
        "Finish signing in on the page that opened in your browser. This screen will move on by "
        "itself.");
    // The retry button appears after 10 seconds of waiting. Pressing it resets the start time,
    // which hides it for another 10.
    if (now - m->net.sign_in_started_at >= 10.0) {
      ImGui::TextWrapped("Still waiting. If the browser never opened, or you closed the page, start again:");
      if (ImGui::Button("Retry Discord Sign In", ImVec2(240.0f, 36.0f)) && ops->start_sign_in) {
        ops->start_sign_in(ops->user);
        m->net.sign_in_started_at = now;
      }
    }
  } else {
    // Shown for every state other than pending or signed in, so after a failure the same button
    // tries again, with the error beneath it.
    if (ImGui::Button("Sign in with Discord", ImVec2(240.0f, 40.0f)) && ops->start_sign_in) {
      ops->start_sign_in(ops->user);
      m->net.sign_in_started_at = now;
    }
    if (state == 3) ImGui::TextColored(vui_vec4(t.warn), "%s", host_text(ops->sign_in_error, ops));
  }
  ImGui::Dummy(ImVec2(0.0f, t.space_m));
  if (ImGui::Button("Back", ImVec2(120.0f, 34.0f))) vui_set_view(m, VUI_VIEW_NETPLAY_MODE);
}
