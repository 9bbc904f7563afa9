// The netplay modals: join, host, network settings, player name, automatch, match offers, the player menu,
// the report form and the moderation list; the lobby list's footer; the per-frame view switch.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "vui/imgui_compat.h"
#include "vui/netplay/screens.h"
#include "vui/widgets.h"

// Declared here for vui_netplay_footer, which hands the whole footer over while the lobby room is
// shown. The parameters must match the definition, or the link fails.
void vui_lobby_room_footer(vui_model* model, const vui_theme& theme, float left_x, float button_y,
                           float width);
// Called in each frame from vui_netplay_modals, whichever view is shown.
void vui_lobby_room_modals(vui_model* model, const vui_theme& theme);

namespace {

// Pairs what is sent with what is shown: the code goes to the server callback, the label to the
// combo box.
struct Reason {
  const char* code;
  const char* label;
};
// report_form stores the position in this table as the chosen reason, so the first entry is the
// choice for index 0. Labels can be reworded freely, but the codes are passed on as they stand.
constexpr Reason kReasons[] = {
    {"harassment", "Harassment"},
    {"hate_speech", "Hate speech"},
    {"threats", "Threats"},
    {"sexual_content", "Sexual content"},
    {"spam", "Spam"},
    {"cheating_claim", "Cheating claim"},
    {"other", "Something else"},
};

// The pivot of 0.5 puts the window's middle, not its corner, on the viewport's centre. The
// position is applied only when the window appears.
void center_next() {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
}

// Opens the popup while the flag is set; false while it is not shown.
bool begin_form(const char* title, bool* open, float width) {
  // OpenPopup is called only while the popup is closed; repeating it in each frame would restart
  // the popup.
  if (*open && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
  center_next();
  // A height of 0 lets the window fit its content, and a width of 0 leaves both directions
  // automatic.
  if (width > 0.0f) ImGui::SetNextWindowSize(ImVec2(width, 0.0f));
  // A false result means no popup was begun, so EndPopup must not be called. Callers rely on the
  // same rule and return at once when begin_form gives false.
  if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return false;
  // The flag can be cleared from outside while the popup is up. It is then closed here, inside its
  // own Begin and End, since CloseCurrentPopup acts on the popup being built.
  if (!*open) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return false;
  }
  return true;
}

// Clears the flag as well as the popup; with the flag still set, begin_form would open the form
// again in the next frame. The caller must still reach EndPopup.
void close_form(bool* open) {
  *open = false;
  ImGui::CloseCurrentPopup();
}

// The text goes through "%s", so a percent sign in a server's message is not read as a format.
void message_line(const char* text, const vui_theme& t) {
  if (text && *text) ImGui::TextColored(vui_vec4(t.warn), "%s", text);
}

// Edits the address, port and password directly in the net state, where vui_net_join_direct finds
// them. The form stays open after the press until direct_open is cleared.
void join_direct_form(vui_model* m, const vui_theme& t) {
  vui_net_state& n = m->net;
  if (!begin_form("Join Direct", &n.direct_open, 520.0f)) return;
  ImGui::TextWrapped(
      "Join a LAN/Direct IP lobby by IP (or pick a LAN row from the lobby list after Refresh \xE2\x80\x94 "
      "hosts "
      "announce via UDP broadcast). The host must create with LAN/Direct IP Only checked and keep the "
      "waiting "
      "room open. Use their LAN IP on the same network, or their Public IP with UDP port-forwarded to the "
      "host "
      "PC. Online (Pelk) lobbies: join from the server list instead.");
  ImGui::TextUnformatted("Host IP");
  ImGui::InputText("##direct_ip", n.direct_ip, sizeof n.direct_ip);
  ImGui::TextUnformatted("Port");
  ImGui::InputText("##direct_port", n.direct_port, sizeof n.direct_port, ImGuiInputTextFlags_CharsDecimal);
  ImGui::TextUnformatted("Password (optional)");
  ImGui::InputText("##direct_password", n.direct_password, sizeof n.direct_password,
                   ImGuiInputTextFlags_Password);
  vui_net_status_line(m, t);
  if (ImGui::Button("Cancel", ImVec2(150.0f, 0.0f))) close_form(&n.direct_open);
  ImGui::SameLine();
  // Read once into a constant, so that BeginDisabled and EndDisabled stay paired even if the join
  // changes the answer between them.
  const bool enabled = vui_net_direct_join_enabled(m);
  if (!enabled) ImGui::BeginDisabled();
  if (ImGui::Button("Join Direct", ImVec2(150.0f, 0.0f))) vui_net_join_direct(m);
  if (!enabled) ImGui::EndDisabled();
  ImGui::EndPopup();
}

// Asks for the password of the lobby selected in the list. Join does not clear join_open here, so
// the status line stays visible until that flag goes false.
void join_lobby_form(vui_model* m, const vui_theme& t) {
  vui_net_state& n = m->net;
  if (!begin_form("Join Lobby", &n.join_open, 0.0f)) return;
  ImGui::TextUnformatted("Password");
  ImGui::InputText("##join_password", n.join_password, sizeof n.join_password, ImGuiInputTextFlags_Password);
  vui_net_status_line(m, t);
  if (ImGui::Button("Cancel", ImVec2(120.0f, 0.0f))) {
    // The typed password is wiped on Cancel, so the next lobby's form does not open with it.
    std::memset(n.join_password, 0, sizeof n.join_password);
    close_form(&n.join_open);
  }
  ImGui::SameLine();
  if (ImGui::Button("Join", ImVec2(120.0f, 0.0f))) {
    // The password travels in a local copy, so the input field is already blank whatever the join
    // returns. Its size follows the field, so the copy always fits.
    char password[sizeof n.join_password];
    std::memcpy(password, n.join_password, sizeof password);
    std::memset(n.join_password, 0, sizeof n.join_password);
    vui_net_join_selected(m, password);
    std::memset(password, 0, sizeof password);
  }
  ImGui::EndPopup();
}

// Collects the settings of a new lobby. It uses ops without a null check and therefore relies on
// vui_netplay_modals, which returns early when there are no callbacks.
void host_form(vui_model* m, const vui_theme& t) {
  const vui_netplay_ops* ops = vui_net_ops(m);
  vui_net_state& n = m->net;
  if (!begin_form("Host Lobby", &n.host_open, 520.0f)) return;
  ImGui::TextUnformatted("Lobby name");
  // Editing the name removes the old message, which described the previous text.
  if (ImGui::InputText("##lobby_name", n.lobby_name, sizeof n.lobby_name)) n.host_message[0] = '\0';
  message_line(n.host_message, t);
  const int32_t limit = vui_net_player_limit(m);
  // Doubles as a flag: when set, the player count is decided by something else, the combo box is
  // disabled and this text says why.
  const char* fixed_by = nullptr;
  if (ops->psx_link_offered && ops->psx_link_offered(ops->user)) {
    const char* types[] = {"Standard \xE2\x80\x94 1 console, 2 players",
                           "PSX-Link \xE2\x80\x94 2 consoles, 4 players"};
    ImGui::TextUnformatted("Lobby Type");
    // Any stored type other than 1 shows as the standard lobby, which keeps the index inside the
    // two labels.
    if (ImGui::BeginCombo("##lobby_type", types[n.host_lobby_type == 1 ? 1 : 0])) {
      for (int32_t i = 0; i < 2; ++i) {
        if (ImGui::Selectable(types[i], n.host_lobby_type == i)) {
          n.host_lobby_type = i;
          // The callback is told only when an entry is picked, not in each frame.
          if (ops->set_lobby_type) ops->set_lobby_type(ops->user, i);
        }
      }
      ImGui::EndCombo();
    }
    if (n.host_lobby_type == 1)
      ImGui::TextColored(vui_vec4(t.text_muted), "P1/P2 on console A, P3/P4 on console B");
    // Two consoles seat 4 and one seats 2. The count is set again in each frame, so it follows a
    // change of type at once.
    n.host_max_players = n.host_lobby_type == 1 ? 4 : 2;
    fixed_by = "(set by lobby type)";
  } else if (limit == 2) {
    n.host_max_players = 2;
    fixed_by = m->profile && m->profile->disc_medium ? "(one console seats 2)" : "(this game is 2-player)";
  }
  // A fixed count may be 4 even when the player limit is lower, so the limit applies only to a
  // free choice. With a limit of 6, a stored 9 becomes 6 and a 0 becomes 2.
  n.host_max_players = std::clamp(n.host_max_players, 2, fixed_by ? 4 : limit);
  ImGui::TextUnformatted("Max Players");
  if (fixed_by) ImGui::BeginDisabled();
  char current[16];
  std::snprintf(current, sizeof current, "%d", n.host_max_players);
  ImGui::SetNextItemWidth(120.0f);
  if (ImGui::BeginCombo("##max_players", current)) {
    // The choices start at 2, since a lobby for one player has nobody to join it.
    for (int32_t i = 2; i <= limit; ++i) {
      char label[16];
      std::snprintf(label, sizeof label, "%d", i);
      if (ImGui::Selectable(label, n.host_max_players == i)) n.host_max_players = i;
    }
    ImGui::EndCombo();
  }
  if (fixed_by) {
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::TextColored(vui_vec4(t.text_muted), "%s", fixed_by);
  }
  // Spectators are offered only for lobbies that are not LAN-only, and only when the host can both
  // read and set the option. The callback keeps the value; the form holds no copy between frames.
  if (!n.lan_only && ops->spectators_allowed && ops->set_spectators_allowed) {
    bool allow = ops->spectators_allowed(ops->user) != 0;
    if (ImGui::Checkbox("Allow Spectators", &allow)) ops->set_spectators_allowed(ops->user, allow ? 1 : 0);
    ImGui::SameLine();
    ImGui::TextColored(vui_vec4(t.text_muted), "up to %d, on top of the players", 4);
  }
  if (ImGui::BeginTable("##host_lan_conn", 2)) {
    ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 170.0f);
    ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::TextUnformatted("Advertised IP Address");
    ImGui::TableNextColumn();
    ImGui::SetNextItemWidth(-1.0f);
    // With two or more interfaces the address is picked from a list. With one or none it is typed,
    // so a machine whose interface was not found can still advertise one.
    if (n.interface_count >= 2) {
      if (ImGui::BeginCombo("##advertised_ip", n.advertised_ip)) {
        for (int32_t i = 0; i < n.interface_count; ++i) {
          char label[160];
          // The part after ## is not displayed but makes the id unique, so two interfaces with the
          // same label and address remain separate entries.
          std::snprintf(label, sizeof label, "%s (%s)##if%d", n.interfaces[i].label, n.interfaces[i].address,
                        i);
          if (ImGui::Selectable(label, std::strcmp(n.advertised_ip, n.interfaces[i].address) == 0)) {
            tessarine::vui::copy_text_cut(n.advertised_ip, sizeof n.advertised_ip, n.interfaces[i].address);
            // The pick is stored as the preferred address too and written out at once. An address
            // typed in the other branch changes only advertised_ip here.
            tessarine::vui::copy_text_cut(n.preferred_ip, sizeof n.preferred_ip, n.interfaces[i].address);
            vui_net_settings_write(m);
          }
        }
        ImGui::EndCombo();
      }
    } else {
      ImGui::InputText("##advertised_ip", n.advertised_ip, sizeof n.advertised_ip);
    }
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::TextUnformatted("Port");
    ImGui::TableNextColumn();
    ImGui::SetNextItemWidth(-1.0f);
    ImGui::InputText("##host_port", n.port, sizeof n.port, ImGuiInputTextFlags_CharsDecimal);
    // The port is saved when the player leaves the field after a change; saving on each keystroke
    // would store half-typed numbers.
    if (ImGui::IsItemDeactivatedAfterEdit()) vui_net_settings_write(m);
    ImGui::EndTable();
  }
  ImGui::TextUnformatted("Password (optional)");
  ImGui::InputText("##host_password", n.host_password, sizeof n.host_password, ImGuiInputTextFlags_Password);
  if (ImGui::Button("Cancel", ImVec2(150.0f, 0.0f))) {
    // Cancel drops the password but keeps the name, the player count and the port for the next
    // time.
    std::memset(n.host_password, 0, sizeof n.host_password);
    close_form(&n.host_open);
  }
  ImGui::SameLine();
  const bool enabled = vui_net_create_enabled(m);
  if (!enabled) ImGui::BeginDisabled();
  if (ImGui::Button("Create Lobby", ImVec2(150.0f, 0.0f))) vui_net_create_lobby(m);
  if (!enabled) ImGui::EndDisabled();
  ImGui::EndPopup();
}

// Edits a copy of the server URL in url_edit, so the URL in use does not change until Save.
void network_settings_form(vui_model* m) {
  const vui_netplay_ops* ops = vui_net_ops(m);
  vui_net_state& n = m->net;
  if (!begin_form("Network Settings", &n.settings_open, 520.0f)) return;
  ImGui::TextUnformatted("Lobby server URL");
  ImGui::SetNextItemWidth(-1.0f);
  const bool enter =
      ImGui::InputText("##lobby_url", n.url_edit, sizeof n.url_edit, ImGuiInputTextFlags_EnterReturnsTrue);
  if (ImGui::Button("Cancel", ImVec2(120.0f, 0.0f))) {
    // Cancel puts the URL in use back into the field; otherwise the abandoned text would still be
    // there when the form opens again.
    tessarine::vui::copy_text_cut(
        n.url_edit, sizeof n.url_edit,
        ops->lobby_server_url ? vui_str_or_empty(ops->lobby_server_url(ops->user)) : "");
    close_form(&n.settings_open);
  }
  ImGui::SameLine();
  const bool enabled = n.url_edit[0] != '\0';
  if (!enabled) ImGui::BeginDisabled();
  // Enter does not pass through the disabled button, so the test for an empty field has to be
  // repeated here.
  if ((ImGui::Button("Save", ImVec2(120.0f, 0.0f)) || enter) && enabled) {
    vui_net_save_lobby_url(m);
    ImGui::CloseCurrentPopup();
  }
  if (!enabled) ImGui::EndDisabled();
  ImGui::EndPopup();
}

// The sign-in block at the top of the player-name form; true when signed in.
bool sign_in_block(vui_model* m, const vui_theme& t) {
  const vui_netplay_ops* ops = vui_net_ops(m);
  // Both the offer and the state callback are needed. When the host lacks either, the block draws
  // nothing and the form serves guests only.
  if (!ops->sign_in_offered || !ops->sign_in_state || !ops->sign_in_offered(ops->user)) return false;
  const int32_t state = ops->sign_in_state(ops->user);
  // State 2 means signed in and 1 means the browser page is still open. The remaining states show
  // the sign-in button, and 3 adds the error of the last attempt.
  if (state == 2) {
    const char* name = ops->signed_in_name ? vui_str_or_empty(ops->signed_in_name(ops->user)) : "";
    ImGui::TextColored(vui_vec4(t.text_muted), "Signed in as");
    ImGui::SameLine();
    // An empty name still leaves a visible line, since the fallback text takes its place.
    ImGui::TextColored(vui_vec4(t.heading), "%s", *name ? name : "Signed in");
    const char* handle = ops->signed_in_handle ? vui_str_or_empty(ops->signed_in_handle(ops->user)) : "";
    if (*handle) ImGui::TextColored(vui_vec4(t.text_muted), "@%s", handle);
    if (ImGui::Button("Sign out", ImVec2(120.0f, 0.0f)) && ops->sign_out) {
      ops->sign_out(ops->user);
      // A message about the name may have concerned the account, so it goes with the sign-out.
      m->net.name_message[0] = '\0';
    }
    return true;
  }
  if (state == 1) {
    ImGui::TextUnformatted("Waiting for Discord\xE2\x80\xA6");
    ImGui::TextWrapped("Finish signing in on the page that opened in your browser, then come back here.");
    return false;
  }
  ImGui::TextWrapped(
      "Sign in with Discord so your name is yours across sessions. Optional \xE2\x80\x94 you can "
      "play as a guest.");
  if (ImGui::Button("Sign in with Discord", ImVec2(200.0f, 0.0f))) {
    // A missing callback and a nonzero result are treated alike. The callback's own error text is
    // preferred, and the fixed sentence is used when it has none.
    if (!ops->start_sign_in || ops->start_sign_in(ops->user) != 0) {
      const char* error = ops->sign_in_error ? vui_str_or_empty(ops->sign_in_error(ops->user)) : "";
      tessarine::vui::copy_text_cut(m->net.name_message, sizeof m->net.name_message,
                                    *error ? error : "Could not start the sign-in.");
    }
  }
  if (state == 3 && ops->sign_in_error) message_line(ops->sign_in_error(ops->user), t);
  return false;
}

// Combines the optional sign-in with the editable name. Save leaves the form open unless
// vui_net_save_player_name clears name_form_open, so a message about a refused name can be shown.
void player_name_form(vui_model* m, const vui_theme& t) {
  vui_net_state& n = m->net;
  if (!begin_form("Player Name", &n.name_form_open, 420.0f)) return;
  // Drawn first because its result selects the label of the name field below.
  const bool signed_in = sign_in_block(m, t);
  ImGui::TextUnformatted(signed_in ? "Display name (other players see this)" : "Player name");
  ImGui::SetNextItemWidth(-1.0f);
  const bool enter = ImGui::InputText("##player_name", n.name_edit, sizeof n.name_edit,
                                      ImGuiInputTextFlags_EnterReturnsTrue);
  message_line(n.name_message, t);
  if (ImGui::Button("Cancel", ImVec2(120.0f, 0.0f))) {
    const std::string name = vui_net_player_name(m);
    // Restores the saved name, so a cancelled edit does not reappear.
    tessarine::vui::copy_text_cut(n.name_edit, sizeof n.name_edit, name.c_str());
    // Netplay needs a name, so cancelling without one leads back to the dashboard. With a saved
    // name the player stays in the current view.
    if (name.empty()) {
      n.name_auto_open = false;
      vui_set_view(m, VUI_VIEW_DASHBOARD);
    }
    close_form(&n.name_form_open);
  }
  ImGui::SameLine();
  // Only an empty field is refused here, for the button and for Enter alike.
  const bool enabled = n.name_edit[0] != '\0';
  if (!enabled) ImGui::BeginDisabled();
  if ((ImGui::Button("Save", ImVec2(120.0f, 0.0f)) || enter) && enabled) vui_net_save_player_name(m);
  if (!enabled) ImGui::EndDisabled();
  ImGui::EndPopup();
}

// Lists the server's queues and joins the one whose button is pressed. The list is asked for again
// in each frame, so it follows what the server reports.
void automatch_form(vui_model* m, const vui_theme& t) {
  const vui_netplay_ops* ops = vui_net_ops(m);
  vui_net_state& n = m->net;
  if (!begin_form("Automatch", &n.automatch_open, 520.0f)) return;
  ImGui::TextWrapped(
      "Pick a queue. The server owns these settings for the whole match -- both players agreed to "
      "them by queueing here, so neither side can change them once a pair is found.");
  // A missing callback counts as no queues and leads to the same line of text.
  const int32_t count = ops->queue_count ? ops->queue_count(ops->user) : 0;
  if (count <= 0) ImGui::TextColored(vui_vec4(t.text_muted), "This server has no automatch queues.");
  for (int32_t i = 0; ops->queue_at && i < count; ++i) {
    vui_queue_info q = {};
    // An entry that cannot be read is skipped and the rest are still shown.
    if (!ops->queue_at(ops->user, static_cast<uint32_t>(i), &q)) continue;
    // Forces an end into each string, so that text a callback left unterminated cannot be read
    // past its field.
    q.id[47] = q.title[63] = q.description[175] = q.release[3] = '\0';
    // The index becomes part of the button's id; two queues with the same title would otherwise
    // share one id and clash.
    ImGui::PushID(i);
    if (ImGui::Button(q.title[0] ? q.title : q.id, ImVec2(280.0f, 34.0f))) {
      // A nonzero result is a failure: the form stays open with the reason in the status line.
      // Success clears the old status and closes the form.
      if (!ops->join_queue || ops->join_queue(ops->user, &q) != 0) {
        const char* text = ops->queue_error ? ops->queue_error(ops->user) : nullptr;
        vui_net_set_status(m, text && *text ? text : "Could not join the automatch queue.");
      } else {
        n.status[0] = '\0';
        close_form(&n.automatch_open);
      }
    }
    if (q.description[0]) ImGui::TextWrapped("%s", q.description);
    if (q.release[0]) ImGui::TextColored(vui_vec4(t.text_muted), "Release %s", q.release);
    ImGui::PopID();
  }
  if (ImGui::Button("Cancel", ImVec2(120.0f, 0.0f))) close_form(&n.automatch_open);
  ImGui::EndPopup();
}

// Shows an offered match. State 2 waits for this player's answer, and 3 means it was given and the
// opponent's is awaited.
void match_found_form(vui_model* m, const vui_theme& t) {
  const vui_netplay_ops* ops = vui_net_ops(m);
  const int32_t state = ops->match_offer_state ? ops->match_offer_state(ops->user) : 0;
  // No stored flag is needed: the offer state opens the form, and once it leaves 2 and 3,
  // begin_form sees false and closes the popup.
  bool open = state == 2 || state == 3;
  if (!begin_form("Match found", &open, 0.0f)) return;
  vui_match_offer offer = {};
  // The offer may not be readable yet even though the state announces it. The form then speaks of
  // "an opponent" instead of showing empty fields.
  const bool known = ops->match_offer && ops->match_offer(ops->user, &offer);
  offer.opponent[63] = offer.handle[63] = offer.country[3] = offer.queue[63] = '\0';
  if (known) {
    vui_draw_country_flag(t, offer.country);
    ImGui::TextColored(vui_vec4(t.heading), "%s", offer.opponent[0] ? offer.opponent : "Opponent");
    if (offer.handle[0]) ImGui::TextColored(vui_vec4(t.text_muted), "@%s", offer.handle);
    if (offer.queue[0]) ImGui::Text("Queue: %s", offer.queue);
    // A negative latency means that none was measured, so 0 is still shown as a number.
    if (offer.latency_ms >= 0) {
      ImGui::Text("Estimated latency: ~%d ms", offer.latency_ms);
    } else {
      ImGui::TextUnformatted("Estimated latency: unknown");
    }
  } else {
    ImGui::TextUnformatted("An opponent is ready.");
  }
  if (state == 3) {
    ImGui::Text("Waiting for %s to accept...",
                known && offer.opponent[0] ? offer.opponent : "the other player");
    ImGui::TextWrapped("If they decline you go back to the front of the queue, not the back.");
  } else {
    // The countdown takes the warning colour for the last five seconds: 6 is still plain, 5 is
    // not.
    const vui_color& colour = offer.seconds_left <= 5 ? t.warn : t.text;
    ImGui::TextColored(vui_vec4(colour), "Auto-declines in %ds", offer.seconds_left);
    // The button comes first in the condition, so it is drawn even when the host has no answer
    // callback; a press then does nothing.
    if (ImGui::Button("Accept", ImVec2(140.0f, 34.0f)) && ops->answer_offer) ops->answer_offer(ops->user, 1);
    ImGui::SameLine();
    if (ImGui::Button("Decline", ImVec2(140.0f, 34.0f)) && ops->answer_offer) ops->answer_offer(ops->user, 0);
    ImGui::TextWrapped("Declining or letting this lapse puts you on a short queue cooldown.");
  }
  ImGui::EndPopup();
}

// Reports the message captured by vui_player_menu_item. Only its id, the reason code and the note
// are passed on, not the message text.
void report_form(vui_model* m, const vui_theme& t) {
  const vui_netplay_ops* ops = vui_net_ops(m);
  vui_net_state& n = m->net;
  if (!begin_form("Report Message", &n.report_open, 520.0f)) return;
  ImGui::TextUnformatted("Reporting a message from");
  ImGui::SameLine();
  ImGui::TextColored(vui_vec4(t.heading), "%s", n.menu_name);
  // The stored index is bounded before it is used on the table: with seven reasons, 9 becomes 6.
  const int32_t reason = std::clamp(n.report_reason, 0, static_cast<int32_t>(std::size(kReasons)) - 1);
  ImGui::TextUnformatted("Reason");
  if (ImGui::BeginCombo("##report_reason", kReasons[reason].label)) {
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(kReasons)); ++i) {
      if (ImGui::Selectable(kReasons[i].label, i == reason)) n.report_reason = i;
    }
    ImGui::EndCombo();
  }
  ImGui::TextUnformatted("Anything to add (optional)");
  ImGui::InputTextWithHint("##report_note", "What happened, in a sentence", n.report_note,
                           sizeof n.report_note);
  ImGui::TextWrapped(
      "The server already has the message and records its own copy, along with a little of the "
      "conversation around it. Nothing is sent from here except the reason and your note.");
  if (ImGui::Button("Cancel", ImVec2(120.0f, 0.0f))) close_form(&n.report_open);
  ImGui::SameLine();
  if (ImGui::Button("Send Report", ImVec2(150.0f, 0.0f)) && ops->report_messages) {
    // The callback takes a list of ids, and this form sends a list of one.
    const char* ids[1] = {n.menu_message_id};
    if (ops->report_messages(ops->user, ids, 1, kReasons[reason].code, n.report_note) == 0) {
      vui_net_set_status(m, "Report sent to the moderation queue.");
      // The note is cleared only after a successful report. On failure the form stays open with
      // the text, so the player can try again without retyping it.
      n.report_note[0] = '\0';
      close_form(&n.report_open);
    } else {
      vui_net_set_status(m, "Could not send the report. Are you still connected?");
    }
  }
  ImGui::EndPopup();
}

// Lists the ignored and blocked accounts and lets each be removed. The entries come from the
// moderation functions, not from the model, so the list is the same in any lobby.
void moderation_form(vui_model* m, const vui_theme& t) {
  vui_net_state& n = m->net;
  if (!begin_form("Ignored & Blocked", &n.moderation_open, 520.0f)) return;
  if (vui_moderation_count() == 0) {
    ImGui::TextUnformatted("Nobody is ignored or blocked.");
    ImGui::TextColored(vui_vec4(t.text_muted), "Right-click a player's name to add one.");
  } else {
    ImGui::TextWrapped(
        "Names are only labels -- the list follows the account, so renaming does not escape it.");
    if (ImGui::BeginTable("##mod_list", 3, ImGuiTableFlags_RowBg)) {
      ImGui::TableSetupColumn("Player");
      ImGui::TableSetupColumn("State");
      ImGui::TableSetupColumn("##remove", ImGuiTableColumnFlags_WidthFixed, 90.0f);
      ImGui::TableHeadersRow();
      // The count is read on each pass rather than stored, as the list can change inside the loop.
      for (int32_t i = 0; i < vui_moderation_count(); ++i) {
        const vui_moderation_entry* row = vui_moderation_at(i);
        ImGui::PushID(i);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(row->label[0] ? row->label : "(unknown)");
        ImGui::TableNextColumn();
        if (row->state == 2) {
          ImGui::TextColored(vui_vec4(t.warn), "Blocked");
        } else {
          ImGui::TextUnformatted("Ignored");
        }
        ImGui::TableNextColumn();
        if (ImGui::Button("Remove", ImVec2(84.0f, 0.0f))) {
          // The id is copied out first, because row points into the list that the next call
          // changes.
          char id[40];
          tessarine::vui::copy_text_cut(id, sizeof id, row->account_id);
          // State 0 removes the entry, the same value the player menu uses to undo an ignore or a
          // block.
          vui_moderation_set(id, "", 0);
          // The break skips the PopID at the end of the loop, so the id is popped here. Going on
          // would use indices of a list that has just changed; the next frame draws it afresh.
          ImGui::PopID();
          break;
        }
        ImGui::PopID();
      }
      ImGui::EndTable();
    }
  }
  if (ImGui::Button("Close", ImVec2(120.0f, 0.0f))) close_form(&n.moderation_open);
  ImGui::EndPopup();
}

}  // namespace

// Call this right after drawing a player's name: IsItemClicked refers to the last item submitted.
// It does nothing unless net.mode is 2.
void vui_player_menu_item(vui_model* m, const char* name, const char* account_id, const char* message_id) {
  if (m->net.mode != 2 || !ImGui::IsItemClicked(ImGuiMouseButton_Right)) return;
  vui_net_state& n = m->net;
  // The texts are copied because the menu and the report form use them in later frames, when the
  // row that was clicked may be gone. Null arguments become empty strings.
  tessarine::vui::copy_text_cut(n.menu_name, sizeof n.menu_name, vui_str_or_empty(name));
  tessarine::vui::copy_text_cut(n.menu_account, sizeof n.menu_account, vui_str_or_empty(account_id));
  tessarine::vui::copy_text_cut(n.menu_message_id, sizeof n.menu_message_id, vui_str_or_empty(message_id));
  // The popup is not opened here: its id depends on the window and id stack at the call, which
  // differ between a list row and vui_player_menu.
  n.menu_requested = true;
}

// Draws the menu for the player remembered by vui_player_menu_item. Its last entries only set
// flags, and the forms drawn later open on them.
void vui_player_menu(vui_model* m, const vui_theme& t) {
  const vui_netplay_ops* ops = vui_net_ops(m);
  vui_net_state& n = m->net;
  if (n.menu_requested) {
    // Cleared at once, so the popup opens a single time and can then be dismissed.
    n.menu_requested = false;
    ImGui::OpenPopup("##player_menu");
  }
  if (!ImGui::BeginPopup("##player_menu")) return;
  ImGui::TextColored(vui_vec4(t.heading), "%s", n.menu_name);
  ImGui::Separator();
  // Moderation is keyed by account, so a guest without one gets an explanation instead of the two
  // switches.
  if (!n.menu_account[0]) {
    ImGui::TextColored(vui_vec4(t.text_muted), "Signed-out players cannot be ignored:");
    ImGui::TextColored(vui_vec4(t.text_muted), "there is no account to remember.");
  } else {
    const int32_t state = vui_moderation_state(n.menu_account);
    // A blocked player shows the tick too, but the item is disabled, since blocking includes
    // ignoring. Otherwise a click toggles between 0 and 1.
    if (ImGui::MenuItem("Ignore Player", nullptr, state != 0, state != 2)) {
      vui_moderation_set(n.menu_account, n.menu_name, state == 1 ? 0 : 1);
    }
    vui_compat::item_tooltip(state == 2 ? "Already blocked, which includes this"
                                        : "Hide their chat. They can still be in your lobby.");
    // Blocking replaces an ignore, and unblocking returns to 0, not to the earlier ignore: a
    // player going 1, 2, 0 ends up neither ignored nor blocked.
    if (ImGui::MenuItem("Block Player", nullptr, state == 2)) {
      vui_moderation_set(n.menu_account, n.menu_name, state == 2 ? 0 : 2);
    }
    vui_compat::item_tooltip(
        "Hide their chat, hide them from the lists, and ask the matchmaker not to pair you.");
  }
  // A name clicked outside the chat can come without a message id, and then there is nothing to
  // report.
  if (n.menu_message_id[0] && ops && ops->report_messages) {
    if (ImGui::MenuItem("Report Message...")) n.report_open = true;
    vui_compat::item_tooltip(
        "Send this line to the server's moderation queue. The server records what IT "
        "relayed, not text from here.");
  }
  if (ImGui::MenuItem("Moderation list...")) n.moderation_open = true;
  ImGui::EndPopup();
}

// Keeps the view in step with the lobby state and resets what belongs to a newly entered view.
void vui_netplay_root_frame(vui_model* m) {
  const vui_netplay_ops* ops = vui_net_ops(m);
  if (!ops) return;
  vui_net_state& n = m->net;
  const bool in_lobby = ops->is_in_lobby && ops->is_in_lobby(ops->user);
  // Only the list and mode views are replaced by the room. A player in a lobby who opens another
  // page, such as the dashboard, is left there.
  if (in_lobby && (m->view == VUI_VIEW_LOBBIES || m->view == VUI_VIEW_NETPLAY_MODE)) {
    vui_set_view(m, VUI_VIEW_LOBBY_ROOM);
  }
  // Compared after the switch above, so entering the room by that switch counts as a change in the
  // same frame. The block runs once per change, not once per frame.
  if (m->view != n.shown_view) {
    if (m->view == VUI_VIEW_NETPLAY_MODE) n.mode_opened_at = 0.0;
    // Makes the room read its match settings again after each entry instead of keeping those of an
    // earlier lobby.
    if (m->view == VUI_VIEW_LOBBY_ROOM) n.match_settings_read = false;
    n.shown_view = m->view;
  }
}

// Draws the menu and all forms in each frame; each form decides from its own flag whether it
// shows. The null check here is what lets the forms use ops directly.
void vui_netplay_modals(vui_model* m, const vui_theme& t) {
  if (!vui_net_ops(m)) return;
  // The menu goes first, so a form it asks for opens in the same frame, after the menu's own popup
  // has ended.
  vui_player_menu(m, t);
  vui_lobby_room_modals(m, t);
  join_direct_form(m, t);
  join_lobby_form(m, t);
  host_form(m, t);
  network_settings_form(m);
  player_name_form(m, t);
  automatch_form(m, t);
  match_found_form(m, t);
  report_form(m, t);
  moderation_form(m, t);
}

// Draws the buttons under the lobby list, as a row or, when narrow, behind one button. The room
// has its own footer and is handled first.
void vui_netplay_footer(vui_model* m, const vui_theme& t, float left_x, float button_y, float width) {
  const vui_netplay_ops* ops = vui_net_ops(m);
  if (!ops) return;
  if (m->view == VUI_VIEW_LOBBY_ROOM) {
    vui_lobby_room_footer(m, t, left_x, button_y, width);
    return;
  }
  vui_net_state& n = m->net;
  const bool direct_tab = n.mode == 1;
  // Joining and asking about the queue are both required; with only one the button could not show
  // its state.
  const bool automatch = ops->join_queue && ops->is_queued;
  const vui_queue_figures queue = vui_net_queue_figures(m);
  const std::string label = vui_net_automatch_label(queue);
  const char* automatch_label = label.c_str();
  // A pending match offer disables the button until the player has answered it.
  const bool automatch_enabled = automatch && !queue.offer_pending;
  // Explains the button's state, the strongest obstacle first: no support, then an open offer,
  // then queued or not. A host that has queue_count but lacks the other callbacks gets the text
  // about the server.
  const char* automatch_tip = !automatch ? (ops->queue_count ? "This lobby server does not offer automatch"
                                                             : "This build has no automatch support yet")
                              : !automatch_enabled ? "Answer the match offer to continue"
                              : queue.queued
                                  ? (queue.waiting > 0 ? "Others are waiting in this queue - click to leave"
                                                       : "Nobody else is waiting yet - click to leave")
                                  : "Queue for a match against anyone else waiting";
  // The row needs 190 + 10 + 170 + 10 + 120 = 500 on the left and 190 on the right. At 708 that
  // leaves a gap of 18; below it the buttons move into a menu.
  if (width < 708.0f) {
    ImGui::SetCursorPos(ImVec2(left_x, button_y));
    if (ImGui::Button("Actions##np_footer", ImVec2(160.0f, 46.0f))) ImGui::OpenPopup("##netplay_footer_menu");
    if (ImGui::BeginPopup("##netplay_footer_menu")) {
      if (ImGui::BeginChild("##np_footer_scroll", ImVec2(220.0f, 168.0f))) {
        if (ImGui::Selectable("Host Lobby")) vui_footer_host_lobby_action(m);
        if (ImGui::Selectable("Network Settings")) vui_footer_network_settings_action(m);
        if (ImGui::Selectable("Refresh")) vui_footer_refresh_action(m);
        if (direct_tab) {
          if (ImGui::Selectable("Join Direct")) n.direct_open = true;
        } else if (ImGui::Selectable(automatch_label, false,
                                     automatch_enabled ? 0 : ImGuiSelectableFlags_Disabled)) {
          vui_footer_automatch_action(m);
        }
      }
      // EndChild is called even when BeginChild returned false, unlike EndPopup, which belongs
      // only to a popup that was begun.
      ImGui::EndChild();
      ImGui::EndPopup();
    }
    return;
  }
  ImGui::SetCursorPos(ImVec2(left_x, button_y));
  if (vui_card_button("##np_host", "Host Lobby", ImVec2(190.0f, 46.0f), true, false))
    vui_footer_host_lobby_action(m);
  ImGui::SameLine(0.0f, 10.0f);
  if (ImGui::Button("Network Settings", ImVec2(170.0f, 46.0f))) vui_footer_network_settings_action(m);
  ImGui::SameLine(0.0f, 10.0f);
  if (ImGui::Button("Refresh", ImVec2(120.0f, 46.0f))) vui_footer_refresh_action(m);
  vui_compat::item_tooltip("Reload server lobbies and rescan LAN/Direct IP");
  // The last button is aligned to the right edge: with a width of 900 it starts 710 from left_x.
  ImGui::SetCursorPos(ImVec2(left_x + width - 190.0f, button_y));
  if (direct_tab) {
    if (ImGui::Button("Join Direct", ImVec2(190.0f, 46.0f))) n.direct_open = true;
    return;
  }
  if (!automatch_enabled) ImGui::BeginDisabled();
  if (ImGui::Button(automatch_label, ImVec2(190.0f, 46.0f))) vui_footer_automatch_action(m);
  if (!automatch_enabled) ImGui::EndDisabled();
  vui_compat::item_tooltip(automatch_tip);
  // The count of waiting players is shown only while this player is queued.
  if (!queue.queued) return;
  char waiting[32];
  std::snprintf(waiting, sizeof waiting, "%d waiting", queue.waiting);
  const float text_width = ImGui::CalcTextSize(waiting).x;
  // Centres the text under the 190 wide button: a text 60 wide starts 65 from the button's left
  // edge. It sits 2 below the button's height of 46.
  ImGui::SetCursorPos(
      ImVec2(left_x + width - 190.0f + (190.0f - text_width) * 0.5f, button_y + 46.0f + 2.0f));
  ImGui::TextColored(vui_vec4(t.text_muted), "%s", waiting);
}
