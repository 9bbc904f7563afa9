// The lobby list (view 3): lobbies, players online, server chat, and the footer rows of the netplay views.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "vui/emoji.h"
#include "vui/imgui_compat.h"
#include "vui/netplay/screens.h"
#include "vui/widgets.h"

namespace {

// strncmp stops at the end of text, so a text shorter than the prefix simply fails to match;
// "Connecting to host" matches "Connecting", "Conn" does not.
bool starts_with(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Calls online_player_count and online_player_at without a null check. vui_page_lobbies tests both
// before it opens this panel, so any new caller has to do the same.
void players_online(vui_model* m, const vui_theme& t) {
  const vui_netplay_ops* ops = vui_net_ops(m);
  const int32_t count = std::max(0, ops->online_player_count(ops->user));
  ImGui::TextColored(vui_vec4(t.heading), "PLAYERS ONLINE");
  ImGui::SameLine();
  // This is the raw count from the ops table. Blocked players are skipped further down, so fewer
  // rows than this number can appear.
  ImGui::TextColored(vui_vec4(t.text_muted), "%d", count);
  vui_compat::item_tooltip("Players on the lobby server for this game.");
  if (count == 0) {
    ImGui::TextColored(vui_vec4(t.text_muted), "Nobody else is online for this game.");
    return;
  }
  // ImGui wants EndTable only after a BeginTable that returned true, so this early return leaves
  // nothing open.
  if (!ImGui::BeginTable("netplay_online_table", 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY)) return;
  ImGui::TableSetupColumn("Player");
  ImGui::TableSetupColumn("Where");
  ImGui::TableHeadersRow();
  for (int32_t i = 0; i < count; ++i) {
    vui_online_player p = {};
    if (!ops->online_player_at(ops->user, static_cast<uint32_t>(i), &p)) continue;
    // The callback fills fixed-size arrays, so the last byte of each is forced to zero before any
    // is read as a C string.
    p.name[63] = p.account_id[39] = p.country[3] = p.lobby_name[63] = '\0';
    // Blocked players lose their row, while players who are merely listed stay and get the
    // "(ignored)" mark. The skip comes before PushID, which keeps the ID stack balanced.
    if (!p.is_you && vui_moderation_blocked(p.account_id)) continue;
    ImGui::PushID(i);
    ImGui::TableNextRow(0, 26.0f);
    ImGui::TableNextColumn();
    vui_draw_country_flag(t, p.country);
    const char* name = p.name[0] ? p.name : "Player";
    if (p.is_you) {
      ImGui::TextColored(vui_vec4(t.heading), "%s (you)", name);
    } else {
      ImGui::TextUnformatted(name);
      vui_player_menu_item(m, name, p.account_id, nullptr);
      if (vui_moderation_listed(p.account_id)) {
        ImGui::SameLine();
        ImGui::TextColored(vui_vec4(t.text_muted), "(ignored)");
      }
    }
    ImGui::TableNextColumn();
    // Hosting is tested first, so a host who also counts as in a lobby is shown as "Hosting".
    if (p.hosting) {
      ImGui::TextUnformatted("Hosting");
    } else if (p.in_lobby) {
      ImGui::TextUnformatted("In lobby");
      vui_compat::item_tooltip(p.lobby_name);
    } else {
      ImGui::TextUnformatted("Browsing");
    }
    ImGui::PopID();
  }
  ImGui::EndTable();
}

void lobby_table(vui_model* m, const vui_theme& t) {
  const vui_netplay_ops* ops = vui_net_ops(m);
  vui_net_state& n = m->net;
  const int32_t count = ops->lobby_count ? std::max(0, ops->lobby_count(ops->user)) : 0;
  constexpr ImGuiTableFlags kFlags =
      ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_SizingStretchProp;
  if (!ImGui::BeginTable("netplay_lobby_table", 5, kFlags)) return;
  ImGui::TableSetupColumn("Lobby", ImGuiTableColumnFlags_WidthStretch, 4.0f);
  ImGui::TableSetupColumn("Players", ImGuiTableColumnFlags_WidthStretch, 1.0f);
  ImGui::TableSetupColumn("Spectators", ImGuiTableColumnFlags_WidthStretch, 1.0f);
  ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthStretch, 1.0f);
  ImGui::TableSetupColumn("Join", ImGuiTableColumnFlags_WidthFixed, 72.0f);
  ImGui::TableHeadersRow();
  if (count == 0) {
    ImGui::TableNextRow(0, 32.0f);
    ImGui::TableNextColumn();
    ImGui::TextColored(vui_vec4(t.text_muted), "No lobbies yet - host one.");
  }
  // Joining needs no disc check when there is no profile or the profile has no disc_medium.
  // Otherwise the verdict must be 1 or 2: with a disc_medium and verdict 0, both the double-click
  // and the Join button are off.
  const bool disc_ok =
      !m->profile || !m->profile->disc_medium || m->disc_verdict == 1 || m->disc_verdict == 2;
  for (int32_t i = 0; i < count; ++i) {
    vui_net_session s = {};
    if (!ops->lobby_at || !ops->lobby_at(ops->user, static_cast<uint32_t>(i), &s)) continue;
    s.name[95] = '\0';  // shown cut to 96
    s.country[3] = '\0';
    ImGui::PushID(i);
    ImGui::TableNextRow(0, 32.0f);
    ImGui::TableNextColumn();
    const bool selected = n.selected_lobby == i;
    // The selectable covers the whole row with a hidden label, and the visible cells are drawn
    // over it. AllowItemOverlap lets the Join button in the last column still receive its own
    // clicks.
    if (ImGui::Selectable("##row", selected,
                          ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap |
                              ImGuiSelectableFlags_AllowDoubleClick,
                          ImVec2(0.0f, 28.0f))) {
      // The row index is stored first because vui_net_join_selected is given no row of its own;
      // the Join button below follows the same order.
      n.selected_lobby = i;
      n.status[0] = '\0';
      if (ImGui::IsMouseDoubleClicked(0) && disc_ok) vui_net_join_selected(m, nullptr);
    }
    ImGui::SameLine();
    vui_draw_country_flag(t, s.country);
    const bool link = s.lobby_type == 1;
    // Lobby type 1 with a password gives "Name  [PSX-Link] [locked]"; any other type with a
    // password gives "Name  [locked]".
    ImGui::Text("%s%s", s.name[0] ? s.name : "Unnamed lobby",
                link && s.password_required ? "  [PSX-Link] [locked]"
                : link                      ? "  [PSX-Link]"
                : s.password_required       ? "  [locked]"
                                            : "");
    ImGui::TableNextColumn();
    ImGui::Text("%d/%d", s.players, s.max_players);
    ImGui::TableNextColumn();
    if (s.spectators_allowed) {
      ImGui::Text("%d/%d", s.spectators_present, s.spectator_seats);
    } else {
      ImGui::TextUnformatted("No");
    }
    ImGui::TableNextColumn();
    // A negative latency means no figure to show and prints a dash, while 0 still prints "0 ms".
    if (s.latency_ms >= 0) {
      ImGui::Text("%d ms", s.latency_ms);
    } else {
      ImGui::TextUnformatted("\xE2\x80\x94");
    }
    ImGui::TableNextColumn();
    if (!disc_ok) ImGui::BeginDisabled();
    if (ImGui::Button("Join", ImVec2(64.0f, 24.0f))) {
      n.selected_lobby = i;
      vui_net_join_selected(m, nullptr);
    }
    if (!disc_ok) {
      ImGui::EndDisabled();
      vui_compat::item_tooltip("Mount the supported .cue dump before joining.");
    }
    ImGui::PopID();
  }
  ImGui::EndTable();
}

}  // namespace

void vui_net_status_line(const vui_model* m, const vui_theme& t) {
  if (!m->net.status[0]) return;
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.95f, 0.35f, 0.35f, 1.0f));
  // The status goes through "%s" so that a percent sign inside it is printed, not read as a
  // format.
  ImGui::TextWrapped("%s", m->net.status);
  ImGui::PopStyleColor();
  (void)t;
}

// Draws one chat panel from the callbacks, texts and buffers in c. The count, at and send
// callbacks are called unchecked, so the caller must supply all three.
void vui_chat_panel(vui_model* m, const vui_theme& t, const vui_chat_source& c, float height) {
  const vui_netplay_ops* ops = vui_net_ops(m);
  // The heading scopes the fixed "##chat_log" and "##chat_edit" IDs, so panels with different
  // headings in one window do not clash.
  ImGui::PushID(c.heading);
  ImGui::TextColored(vui_vec4(t.heading), "%s", c.heading);
  ImGui::PushStyleColor(ImGuiCol_Text, vui_vec4(t.text_muted));
  ImGui::TextWrapped("%s", c.intro);
  ImGui::PopStyleColor();
  // The cursor position is relative to the window, so height must be measured from the window's
  // top. With height 230, cursor at 50 and rows of 25, the log gets 230 - 50 - 50 = 130; it never
  // drops below 80.
  const float log_height =
      std::max(80.0f, height - ImGui::GetCursorPosY() - ImGui::GetFrameHeightWithSpacing() * 2);
  const int32_t count = std::max(0, c.count(ops->user));
  if (ImGui::BeginChild("##chat_log", ImVec2(0.0f, log_height), true)) {
    if (count == 0) ImGui::TextColored(vui_vec4(t.text_muted), "%s", c.placeholder);
    uint32_t serial = 0;
    for (int32_t i = 0; i < count; ++i) {
      vui_chat_message msg = {};
      if (!c.at(ops->user, static_cast<uint32_t>(i), &msg)) continue;
      msg.sender[63] = msg.message_id[39] = msg.sender_account_id[39] = msg.text[255] = '\0';
      // Taken before the filters below, so a hidden message still counts as the newest one.
      serial = msg.serial;
      if (msg.system) {
        ImGui::TextColored(vui_vec4(t.text_muted), "%s", msg.text);
        continue;
      }
      // Stricter than the player list: anyone listed is hidden here, not only those blocked. The
      // user's own messages are exempt.
      if (!msg.own && vui_moderation_listed(msg.sender_account_id)) continue;
      ImGui::PushID(i);
      ImGui::TextColored(vui_vec4(msg.own ? t.accent : t.heading), "%s:", msg.sender);
      if (!msg.own) vui_player_menu_item(m, msg.sender, msg.sender_account_id, msg.message_id);
      ImGui::SameLine();
      ImGui::TextWrapped("%s", msg.text);
      ImGui::PopID();
    }
    // Scrolling to the bottom only when the last serial changes lets the user scroll up and read
    // in between. It must happen before EndChild, since it acts on the current window.
    if (serial != *c.last_serial) {
      *c.last_serial = serial;
      ImGui::SetScrollHereY(1.0f);
    }
  }
  ImGui::EndChild();
  // Leaves room for the 72-wide Send button and one gap: 400 available with a spacing of 8 gives a
  // 320-wide field.
  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 72.0f - ImGui::GetStyle().ItemSpacing.x);
  const bool enter = ImGui::InputTextWithHint("##chat_edit", c.hint, c.edit, c.edit_capacity,
                                              ImGuiInputTextFlags_EnterReturnsTrue);
  // Enter ends editing, so focus is handed back to the field. The -1 means the previous item, so
  // this has to stay directly after the input.
  if (enter) ImGui::SetKeyboardFocusHere(-1);
  ImGui::SameLine();
  const bool send = ImGui::Button("Send", ImVec2(72.0f, 0.0f));
  if (enter || send) {
    std::string text = c.edit;
    const size_t begin = text.find_first_not_of(' ');
    // Trims spaces at both ends: "  hi  " has begin 2 and last 3, so 3 - 2 + 1 = 2 characters are
    // kept. A text of spaces alone becomes empty and is not sent.
    text = begin == std::string::npos ? "" : text.substr(begin, text.find_last_not_of(' ') - begin + 1);
    if (!text.empty()) {
      char collapsed[256];
      vui_emoji_collapse(text.c_str(), collapsed, sizeof collapsed);
      // Zero means sent. The field is cleared only then, so a failed message stays there to be
      // tried again.
      if (c.send(ops->user, collapsed) == 0) {
        c.edit[0] = '\0';
      } else {
        vui_net_set_status(m, c.failure);
      }
    }
  }
  ImGui::PopID();
}

// Runs once per frame: one-time setup, connection, pump and status upkeep come first, then the
// panels are laid out from the resulting state.
void vui_page_lobbies(vui_model* m, const vui_theme& t) {
  const vui_netplay_ops* ops = vui_net_ops(m);
  if (!ops) return;
  vui_net_state& n = m->net;
  if (!n.settings_file_read) {
    n.settings_file_read = true;
    vui_net_settings_read(m);
    vui_net_local_interfaces(m);
  }
  // name_auto_open makes this a single attempt; without it an empty name would trigger
  // vui_net_adopt_name every frame.
  if (vui_net_player_name(m).empty() && !n.name_form_open && !n.name_auto_open) {
    n.name_auto_open = true;
    vui_net_adopt_name(m);
  }
  if (!n.connect_requested) {
    vui_net_connect(m);
    // Rows count from 0, so -1 highlights none.
    n.selected_lobby = -1;
  }
  if (ops->pump) ops->pump(ops->user);
  vui_net_error_message(m);
  vui_net_poll_match(m);
  const bool connected = vui_net_connected(m);
  // Only a "Connecting" status is cleared, so other messages survive. The failure text below no
  // longer starts that way, so it is set once and not on every frame.
  if (connected && starts_with(n.status, "Connecting")) n.status[0] = '\0';
  if (!connected && !vui_net_connecting(m) && n.connect_requested && starts_with(n.status, "Connecting")) {
    vui_net_set_status(m, "Could not reach lobby server.");
  }

  const float width = ImGui::GetContentRegionAvail().x;
  const bool online = n.mode == 2;
  // This guards the callbacks players_online relies on. At width 900 with space_m 12 the list gets
  // 900 - 300 - 12 = 588; below 880 it keeps the full width.
  const bool side = online && ops->online_player_count && ops->online_player_at && width >= 880.0f;
  const bool chat = ops->server_chat_count && ops->server_chat_at && ops->server_chat_send && connected;
  const float list_width = side ? width - 300.0f - t.space_m : width;
  // Chat reserves its 230 plus a gap: 700 available with space_s 8 leaves 462 for the list. The
  // floor of 120 applies in a short window.
  const float list_height =
      std::max(120.0f, ImGui::GetContentRegionAvail().y - (chat ? 230.0f + t.space_s : 0.0f));
  if (ImGui::BeginChild("lobby_list", ImVec2(list_width, list_height), false)) {
    vui_section_header("LOBBIES");
    vui_net_status_line(m, t);
    vui_net_sync_blocked(m);
    // Mode 1 selects scope 1 and every other mode scope 2, set before lobby_table asks for the
    // lobbies.
    if (ops->set_matchmaking_scope) ops->set_matchmaking_scope(ops->user, n.mode == 1 ? 1 : 2);
    lobby_table(m, t);
  }
  // Unlike EndTable, EndChild is required even when BeginChild returned false, so it sits outside
  // the if.
  ImGui::EndChild();
  if (side) {
    ImGui::SameLine(0.0f, t.space_m);
    if (ImGui::BeginChild("players_online", ImVec2(300.0f, list_height), true)) players_online(m, t);
    ImGui::EndChild();
  }
  if (chat) {
    if (ImGui::BeginChild("server_chat", ImVec2(0.0f, 230.0f), false)) {
      // The source is rebuilt each frame, but the edit buffer and last serial it points to live in
      // n, so typed text and scroll state persist. The values are positional and must follow the
      // field order of vui_chat_source.
      const vui_chat_source source = {"SERVER CHAT",
                                      "Everyone online for this game sees this \xE2\x80\x94 no history, only "
                                      "what is said while you are here.",
                                      "No messages yet.",
                                      "Message everyone playing this game\xE2\x80\xA6",
                                      "Server chat is not available right now.",
                                      ops->server_chat_count,
                                      ops->server_chat_at,
                                      ops->server_chat_send,
                                      n.server_chat_edit,
                                      sizeof n.server_chat_edit,
                                      &n.server_chat_serial};
      vui_chat_panel(m, t, source, 230.0f);
    }
    ImGui::EndChild();
  }
}
