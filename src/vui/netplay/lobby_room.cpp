// The lobby room (view 7): seats with drag-and-drop moves, swap requests, lobby chat, room information,
// match settings, and its footer.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "vui/imgui_compat.h"
#include "vui/netplay/screens.h"
#include "vui/sibling/sibling.h"
#include "vui/widgets.h"

namespace {

// Draws the lobby room and turns clicks and drags into calls on the vui_netplay_ops table that
// vui_net_ops returns. vui_page_lobby_room pumps the network and draws the seats and chat,
// vui_lobby_room_modals handles the two popups, and vui_lobby_room_footer draws the bottom
// buttons. Each of them builds its own vui_lobby_view, so none relies on a snapshot from another.
// What must last between frames sits in m->net: the footer sets room_settings_open for the
// settings popup to act on, and the swap popup sets decline_until, which the player block shows as
// a countdown. Most ops entries are tested for null before use, because a host may leave them out.
constexpr const char* kPayload = "NETPLAY_MEMBER_SLOT";
constexpr double kDeclineSeconds = 30.0;

// Names one row of either table by its zero-based index. Labels add one, so {false, 0} is shown as
// P1 and {true, 1} as S2.
struct SeatRef {
  bool spectator;
  int32_t index;  // player seat, or spectator slot
};

// Flattens both tables into the single numbering that the ops calls take: players keep their index
// and spectators follow from spectator_base. With a base of 4, S2 has index 1 and becomes seat 5.
// incoming_swap does the reverse to name the seat it is given.
uint32_t seat_number(const vui_lobby_view& v, SeatRef seat) {
  return static_cast<uint32_t>(seat.spectator ? v.spectator_base + seat.index : seat.index);
}

const char* seat_prefix(SeatRef seat) {
  return seat.spectator ? "S" : "P";
}

// Carries out a drop in one of three ways, tried in order: a host with move_member moves the
// member outright, a taken seat leads to a swap request, and a free seat is requested. The last
// two pass only the target seat, so they speak for the local player; member_row keeps to that by
// letting other members' rows be dragged only when the host has move_member. Failures end up in
// the status line.
void drop_on(vui_model* m, const vui_lobby_view& v, SeatRef from, SeatRef to) {
  const vui_netplay_ops* ops = vui_net_ops(m);
  const vui_net_member& dragged = from.spectator ? v.spectators[from.index] : v.players[from.index];
  const bool target_taken = to.spectator ? v.spectator_occupied[to.index] : v.occupied[to.index];
  char text[kVuiNetStatusChars];
  // The return below applies on success as well, so a host's direct move never falls through to
  // the request paths meant for the local player.
  if (v.is_host && ops->move_member) {
    if (ops->move_member(ops->user, seat_number(v, from), seat_number(v, to)) != 0) {
      std::snprintf(text, sizeof text, "Could not move %s to %s%d.", dragged.name, seat_prefix(to),
                    to.index + 1);
      vui_net_set_status(m, text);
    }
    return;
  }
  // Reached by a host only when move_member is absent. Moves inside one table pass; crossing
  // between players and spectators needs host_may_spectate.
  if (v.is_host && from.spectator != to.spectator && !ops->host_may_spectate) {
    vui_net_set_status(m, "This room cannot run the match with the host in the spectator table.");
    return;
  }
  if (target_taken) {
    if (!ops->ask_swap) {
      std::snprintf(text, sizeof text, "%s%d is taken.", seat_prefix(to), to.index + 1);
      vui_net_set_status(m, text);
      return;
    }
    const vui_net_member& other = to.spectator ? v.spectators[to.index] : v.players[to.index];
    // The last argument is 1 only when a spectator asks for a player seat. A player asking for a
    // spectator slot, or a swap within one table, sends 0.
    if (ops->ask_swap(ops->user, seat_number(v, to), from.spectator && !to.spectator ? 1 : 0) != 0) {
      std::snprintf(text, sizeof text, "Could not ask %s to swap seats.", other.name);
      vui_net_set_status(m, text);
    }
    return;
  }
  // An absent request_seat and a refused request share one message.
  if (!ops->request_seat || ops->request_seat(ops->user, seat_number(v, to)) != 0) {
    std::snprintf(text, sizeof text, "Could not move to %s%d (seat refused by the host).", seat_prefix(to),
                  to.index + 1);
    vui_net_set_status(m, text);
  }
}

// Draws over the item submitted just before it, so it has to follow the button directly. The three
// strokes sit 5 pixels apart around the centre, each 12 pixels long.
void drag_handle(ImVec2 size, const vui_theme& t) {
  const ImVec2 min = ImGui::GetItemRectMin();
  ImDrawList* list = ImGui::GetWindowDrawList();
  const float cx = min.x + size.x * 0.5f, cy = min.y + size.y * 0.5f;
  for (int i = -1; i <= 1; ++i) {
    list->AddLine(ImVec2(cx - 6.0f, cy + i * 5.0f), ImVec2(cx + 6.0f, cy + i * 5.0f), vui_u32(t.text_muted),
                  2.0f);
  }
}

// A memory card: the outline with its notched corner, filled while the card is offered.
void memcard_glyph(const vui_theme& t, bool offered) {
  const ImVec2 a = ImGui::GetItemRectMin();
  ImDrawList* list = ImGui::GetWindowDrawList();
  // The step from (17, 6) to (20, 9) cuts the top right corner. The outline has to stay convex,
  // because AddConvexPolyFilled does not handle other shapes.
  const ImVec2 points[] = {{a.x + 8, a.y + 6},
                           {a.x + 17, a.y + 6},
                           {a.x + 20, a.y + 9},
                           {a.x + 20, a.y + 22},
                           {a.x + 8, a.y + 22}};
  if (offered) list->AddConvexPolyFilled(points, 5, vui_u32(t.accent));
  list->AddPolyline(points, 5, vui_u32(t.text), ImDrawFlags_Closed, 1.5f);
}

// Sits beside the name in the second player's row. The clickable flag is read once and reused, so
// BeginDisabled and EndDisabled stay paired even if the click changes what the view would report.
void memcard_button(vui_model* m, const vui_theme& t, const vui_lobby_view& v) {
  const bool clickable = vui_net_memcard_clickable(v);
  ImGui::SameLine();
  if (!clickable) ImGui::BeginDisabled();
  if (ImGui::Button("##p2_memcard", ImVec2(28.0f, 28.0f))) vui_net_memcard_click(m, v);
  // Placed right after the button because the glyph takes its position from the last item. The
  // fill follows card_offered of player index 1, whether or not the local user may click.
  memcard_glyph(t, v.players[1].card_offered != 0);
  if (!clickable) ImGui::EndDisabled();
  const std::string tip = vui_net_memcard_tooltip(m, v);
  if (!tip.empty()) vui_compat::item_tooltip(tip.c_str());
}

// Fills one row of a seat_table, with six TableNextColumn calls to match the six columns set up
// there. The whole row takes drops, while only the handle on the left starts a drag.
void member_row(vui_model* m, const vui_theme& t, const vui_lobby_view& v, SeatRef seat) {
  const vui_netplay_ops* ops = vui_net_ops(m);
  const vui_net_member& member = seat.spectator ? v.spectators[seat.index] : v.players[seat.index];
  const bool occupied = seat.spectator ? v.spectator_occupied[seat.index] : v.occupied[seat.index];
  // Every row reuses labels such as ##move and ##kick, so the pushed id is what keeps them apart.
  // Spectators start at 100: S1 pushes 100 where P1 pushes 0.
  ImGui::PushID(seat.spectator ? 100 + seat.index : seat.index);
  ImGui::TableNextRow(0, 42.0f);
  ImGui::TableNextColumn();
  // A host with move_member may drag anyone. Otherwise only the local player's own row moves, and
  // only if a seat request or a swap request is possible.
  const bool draggable = occupied && ((v.is_host && ops->move_member) ||
                                      (member.is_local && (ops->request_seat || ops->ask_swap)));
  const ImVec2 handle(28.0f, 42.0f);
  // Submitted for every row, so rows that cannot be dragged keep the same layout. It also gives
  // BeginDragDropSource an item to attach to.
  ImGui::InvisibleButton("##move", handle);
  if (draggable) {
    drag_handle(handle, t);
    if (ImGui::BeginDragDropSource()) {
      // Bit 0x100 marks a spectator and the low byte holds the index, so S3 travels as 0x102 and
      // is unpacked below as spectator, index 2. An index must stay under 256 to fit. ImGui copies
      // the payload, so a local variable is enough.
      const int32_t payload = (seat.spectator ? 0x100 : 0) | seat.index;
      ImGui::SetDragDropPayload(kPayload, &payload, sizeof payload);
      ImGui::Text("%s%d %s", seat_prefix(seat), seat.index + 1, member.name);
      ImGui::EndDragDropSource();
    }
  }
  ImGui::TableNextColumn();
  // Spans all columns to make the full row a drop target; its click result is ignored.
  // AllowItemOverlap lets the widgets submitted later in the row, such as the kick button, still
  // receive the mouse.
  ImGui::Selectable("##drop", false,
                    ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap,
                    ImVec2(0.0f, 38.0f));
  if (ImGui::BeginDragDropTarget()) {
    // Without extra flags this returns a payload only on the frame the mouse is released, so
    // drop_on runs once per drop and not while hovering.
    if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload(kPayload)) {
      int32_t raw = 0;
      // Data is an untyped pointer, so the value is copied out and not read through a cast.
      std::memcpy(&raw, p->Data, sizeof raw);
      const SeatRef from = {(raw & 0x100) != 0, raw & 0xFF};
      // Letting go over the row where the drag began counts as a cancelled drag.
      if (from.spectator != seat.spectator || from.index != seat.index) drop_on(m, v, from, seat);
    }
    ImGui::EndDragDropTarget();
  }
  ImGui::SameLine();
  ImGui::Text("%s%d", seat_prefix(seat), seat.index + 1);
  ImGui::TableNextColumn();
  if (occupied) {
    vui_draw_country_flag(t, member.country);
    ImGui::TextColored(vui_vec4(member.is_local ? t.heading : t.text), "%s", member.name);
    if (!member.is_local) vui_player_menu_item(m, member.name, member.account_id, nullptr);
    // The card button belongs to player index 1 alone, and only when vui_net_psx holds.
    if (!seat.spectator && seat.index == 1 && vui_net_psx(m)) memcard_button(m, t, v);
  } else {
    ImGui::TextColored(vui_vec4(t.text_muted), v.psx_link ? "Open seat" : "Open slot");
  }
  ImGui::TableNextColumn();
  if (!occupied) {
    ImGui::TextColored(vui_vec4(t.text_muted), "Waiting");
  } else {
    // Host is tested first, so a host who sits in the spectator table reads as Host and gets no
    // spectator tooltip.
    ImGui::TextUnformatted(member.is_host ? "Host" : member.is_spectator ? "Watching" : "Connected");
    if (member.is_spectator && !member.is_host) {
      vui_compat::item_tooltip("Runs the match in sync. Its controllers do not reach the game.");
    }
    if (member.bios_reported) {
      char bios[64];
      std::snprintf(bios, sizeof bios, "BIOS: %s%s", member.uses_openbios ? "OpenBIOS" : "SCPH-1001",
                    member.has_scph1001 ? "" : " (no SCPH dump)");
      vui_compat::item_tooltip(bios);
    }
  }
  ImGui::TableNextColumn();
  // A negative latency means there is no figure to show, while 0 is a valid one. The local
  // player's row always takes the placeholder.
  if (occupied && !member.is_local && member.latency_ms >= 0) {
    ImGui::Text("%d ms", member.latency_ms);
  } else {
    ImGui::TextUnformatted("\xE2\x80\x94");
  }
  ImGui::TableNextColumn();
  // Includes the null test for kick. A disabled button never reports a click, so the call below
  // cannot go through a null pointer.
  const bool can_kick = v.is_host && occupied && !member.is_host && ops->kick;
  if (!can_kick) ImGui::BeginDisabled();
  if (ImGui::Button("##kick", ImVec2(34.0f, 34.0f))) ops->kick(ops->user, seat_number(v, seat));
  {
    // A boot glyph: shaft and toe.
    const ImVec2 a = ImGui::GetItemRectMin();
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled(ImVec2(a.x + 12, a.y + 8), ImVec2(a.x + 19, a.y + 22), vui_u32(t.text));
    list->AddRectFilled(ImVec2(a.x + 12, a.y + 20), ImVec2(a.x + 26, a.y + 26), vui_u32(t.text), 2.0f);
  }
  if (!can_kick) ImGui::EndDisabled();
  // The reasons are tested in order. The last text covers an empty seat, or a host whose ops table
  // has no kick entry.
  vui_compat::item_tooltip(can_kick                     ? "Kick player"
                           : !v.is_host                 ? "Only the host can kick"
                           : occupied && member.is_host ? "Cannot kick the host"
                                                        : "Kick unavailable");
  ImGui::PopID();
}

// Shows the rows first to first + count - 1. The indexes are absolute, so the second console's
// table, with first 2 and count 2, shows P3 and P4 and its drops reach the right seats.
void seat_table(vui_model* m, const vui_theme& t, const vui_lobby_view& v, const char* id, bool spectators,
                int32_t first, int32_t count) {
  // EndTable may be called only when BeginTable returned true, hence the early return.
  if (!ImGui::BeginTable(id, 6, ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH)) return;
  // The order of these columns has to match the order in which member_row fills its cells.
  ImGui::TableSetupColumn("##move", ImGuiTableColumnFlags_WidthFixed, 28.0f);
  ImGui::TableSetupColumn("Slot", ImGuiTableColumnFlags_WidthFixed, 60.0f);
  ImGui::TableSetupColumn(spectators ? "Spectator" : "Player", ImGuiTableColumnFlags_WidthStretch);
  ImGui::TableSetupColumn("Status", ImGuiTableColumnFlags_WidthFixed, 100.0f);
  ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, 70.0f);
  ImGui::TableSetupColumn("Kick", ImGuiTableColumnFlags_WidthFixed, 40.0f);
  ImGui::TableHeadersRow();
  for (int32_t i = first; i < first + count; ++i) member_row(m, t, v, {spectators, i});
  ImGui::EndTable();
}

// Draws the left side of the room: one or two player tables, the spectator table if there are
// slots for it, and then the notes that depend on the current state, such as a pending swap.
void players_block(vui_model* m, const vui_theme& t, const vui_lobby_view& v) {
  const vui_netplay_ops* ops = vui_net_ops(m);
  vui_net_state& n = m->net;
  ImGui::TextColored(vui_vec4(t.heading), "PLAYERS");
  ImGui::SameLine(0.0f, 0.0f);
  ImGui::TextColored(vui_vec4(t.text_muted), "  %d / %d seated", v.occupied_count, v.seats);
  vui_net_status_line(m, t);
  // The linked layout is fixed at two tables of two seats and does not consult v.seats.
  if (v.psx_link) {
    ImGui::TextUnformatted("PSX-Link lobby");
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::TextColored(vui_vec4(t.text_muted), " \xE2\x80\x94 two linked consoles, 2 players each");
    ImGui::TextUnformatted("Console A \xE2\x80\x94 Players 1 & 2");
    seat_table(m, t, v, "console_a", false, 0, 2);
    ImGui::TextUnformatted("Console B \xE2\x80\x94 Players 3 & 4");
    seat_table(m, t, v, "console_b", false, 2, 2);
    if (!v.occupied[2] && !v.occupied[3]) {
      ImGui::TextColored(vui_vec4(t.text_muted),
                         "Console B is empty \xE2\x80\x94 the match will start as a standard 2-player race.");
    }
  } else {
    if (v.spectator_seats > 0) ImGui::TextUnformatted("Players");
    seat_table(m, t, v, "players", false, 0, v.seats);
  }
  if (v.spectator_seats > 0) {
    ImGui::TextUnformatted("Spectators");
    seat_table(m, t, v, "spectators", true, 0, v.spectator_seats);
    // Looks for a host among the spectators, to explain who runs the match when no player row is
    // marked as Host.
    for (int32_t i = 0; i < v.spectator_seats; ++i) {
      if (!v.spectator_occupied[i] || !v.spectators[i].is_host) continue;
      ImGui::TextColored(vui_vec4(t.text_muted), "%s",
                         v.spectators[i].is_local
                             ? "You are hosting from the spectator table: you keep save states and the host "
                               "controls; your controller is not in the game."
                             : "The host is spectating and still runs the match.");
    }
  }
  if (vui_net_psx(m) && v.occupied[1] && v.players[1].card_offered) {
    ImGui::TextColored(vui_vec4(t.text_muted),
                       "P2 (%s) brings their memory card \xE2\x80\x94 it is slot 2 for everyone this match.",
                       v.players[1].name);
  }
  // A null note means there is nothing to say about the BIOS choice.
  if (const char* note = vui_net_bios_note(m, v)) ImGui::TextColored(vui_vec4(t.text_muted), "%s", note);
  // 1 means the request is still pending and -1 that it was turned down. A refusal stays on screen
  // until OK clears it, while 2 is cleared at once with no message. An absent swap_state reads as
  // 0, which shows nothing.
  const int32_t swap = ops->swap_state ? ops->swap_state(ops->user) : 0;
  if (swap == 1) {
    ImGui::TextColored(vui_vec4(t.text_muted),
                       "Waiting for the other player to accept the seat swap\xE2\x80\xA6");
  } else if (swap == -1) {
    ImGui::TextUnformatted("That player kept their seat.");
    ImGui::SameLine();
    if (ImGui::Button("OK##swapres") && ops->clear_swap_result) ops->clear_swap_result(ops->user);
  } else if (swap == 2 && ops->clear_swap_result) {
    ops->clear_swap_result(ops->user);
  }
  // decline_until is on the ImGui clock and is set by the refusal button in incoming_swap. Once it
  // has passed, the difference is negative and the line disappears.
  const double left = n.decline_until - ImGui::GetTime();
  if (left > 0.0) {
    // Adding 0.999 before the cast rounds up: 29.2 seconds left shows 30, and 0.4 shows 1 where a
    // plain cast would give 0.
    ImGui::TextColored(vui_vec4(t.text_muted), "Declining seat requests for another %d s.",
                       static_cast<int>(left + 0.999));
  }
  if (v.is_host) {
    ImGui::TextColored(vui_vec4(t.text_muted), "%s",
                       v.spectator_seats > 0 ? "Drag a row to move a player; drag between the tables to move "
                                               "somebody in or out of play."
                                             : "Drag a row to move a player to another seat.");
  }
}

// Polls for a swap request aimed at the local player and keeps the popup in step with it: opened
// when a request appears, closed when it goes away. The answer goes back through answer_swap, 1 to
// accept and 0 to refuse.
void incoming_swap(vui_model* m) {
  const vui_netplay_ops* ops = vui_net_ops(m);
  vui_net_state& n = m->net;
  if (!ops->incoming_swap) return;
  char name[64] = {};
  uint32_t seat = 0;
  const bool waiting = ops->incoming_swap(ops->user, name, sizeof name, &seat) != 0;
  // Forces a terminator, so the text below ends inside the buffer whatever the callback wrote.
  name[63] = '\0';
  constexpr const char* kTitle = "Swap seats?";
  // During the quiet period a request is refused on the spot, before the popup can open.
  if (waiting && ImGui::GetTime() < n.decline_until) {
    if (ops->answer_swap) ops->answer_swap(ops->user, 0);
    return;
  }
  // The IsPopupOpen test keeps OpenPopup from being called again on every frame the request waits.
  if (waiting && !ImGui::IsPopupOpen(kTitle)) ImGui::OpenPopup(kTitle);
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  if (!ImGui::BeginPopupModal(kTitle, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  // The popup is begun even when no request is waiting, so that one left open after the request
  // has gone can close itself here.
  if (!waiting) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  ImGui::Text("%s wants to swap seats with you.", name[0] ? name : "Another player");
  vui_lobby_view v;
  vui_lobby_view_build(m, &v);
  // Undoes seat_number: with a base of 4, seat 5 is shown as S2 and seat 1 as P2. The test for a
  // base of at least 1 matters because with a base of 0 every seat would pass for a spectator
  // slot.
  if (v.spectator_base >= 1 && seat >= static_cast<uint32_t>(v.spectator_base)) {
    ImGui::Text("They are watching from S%d; you would move there and they would take your seat.",
                static_cast<int>(seat) - v.spectator_base + 1);
  } else {
    ImGui::Text("They are in P%d; you would move there.", static_cast<int>(seat) + 1);
  }
  if (ImGui::Button("Swap", ImVec2(140.0f, 34.0f))) {
    if (ops->answer_swap) ops->answer_swap(ops->user, 1);
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  if (ImGui::Button("Keep my seat", ImVec2(140.0f, 34.0f))) {
    if (ops->answer_swap) ops->answer_swap(ops->user, 0);
    // Starts the quiet period. Refused at 100 s on the ImGui clock, further requests are turned
    // down until 130 s.
    n.decline_until = ImGui::GetTime() + kDeclineSeconds;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

// Follows room_settings_open, which the footer sets. Everyone in the room can open it, but for
// anyone except the host the match settings are disabled.
void room_settings_modal(vui_model* m, const vui_theme& t, const vui_lobby_view& v) {
  const vui_netplay_ops* ops = vui_net_ops(m);
  vui_net_state& n = m->net;
  constexpr const char* kTitle = "Lobby Settings";
  if (n.room_settings_open && !ImGui::IsPopupOpen(kTitle)) {
    // Cleared only on the frame that opens the popup, ahead of the vui_net_read_match_settings
    // call below. Clearing it on every frame would also discard it while the user is editing.
    n.match_settings_read = false;
    ImGui::OpenPopup(kTitle);
  }
  // A height of 0 lets the window fit its content, while the width stays at 520.
  ImGui::SetNextWindowSize(ImVec2(520.0f, 0.0f));
  if (!ImGui::BeginPopupModal(kTitle, nullptr, ImGuiWindowFlags_NoResize)) return;
  vui_net_read_match_settings(m);
  vui_section_header("ROOM");
  if (!n.direct_lobby) {
    // The host's own URL comes first, then lobby_url from the shared state, then a plain label.
    // The result is copied because InputText wants a writable buffer even when it is read-only.
    const char* url = ops->lobby_server_url ? vui_str_or_empty(ops->lobby_server_url(ops->user)) : "";
    char shown[256];
    tessarine::vui::copy_text_cut(shown, sizeof shown,
                                  *url             ? url
                                  : n.lobby_url[0] ? n.lobby_url
                                                   : "lobby server");
    ImGui::TextUnformatted("Lobby Server");
    ImGui::InputText("##lobby_server", shown, sizeof shown, ImGuiInputTextFlags_ReadOnly);
  } else {
    // Splits at the last colon, so "host:7000" gives "host" and "7000". An address without a colon
    // stays whole and shows the default port.
    std::string address = n.room_address, port = "7777";
    const size_t colon = address.rfind(':');
    if (colon != std::string::npos) {
      port = address.substr(colon + 1);
      address.resize(colon);
    }
    // The flag is set before the lookup, so a failed one is kept as "Unavailable" and not repeated
    // on every frame while the popup is open.
    if (!n.public_ip_read) {
      n.public_ip_read = true;
      char ip[64] = {};
      const bool known = ops->public_address && ops->public_address(ops->user, ip, sizeof ip);
      ip[63] = '\0';
      tessarine::vui::copy_text_cut(n.public_ip, sizeof n.public_ip, known && ip[0] ? ip : "Unavailable");
    }
    vui_table_row("LAN IP Address", address.c_str(), t, false, false);
    vui_table_row("Port", port.c_str(), t, false, false);
    vui_table_row("Public IP Address", n.public_ip, t, false, false);
    ImGui::SameLine();
    ImGui::TextDisabled("?");
    vui_compat::item_tooltip(
        "Players outside your network need UDP port forwarding of this port to this PC.");
  }
  ImGui::Text("MATCH SETTINGS%s", v.is_host ? "" : " (set by the host)");
  // Disabled scopes nest in ImGui, so the inner pairs below can only restrict further. A guest
  // cannot edit the delay even when manual_delay is on.
  if (!v.is_host) ImGui::BeginDisabled();
  ImGui::Checkbox("##manual_input_delay", &n.manual_delay);
  ImGui::SameLine();
  ImGui::TextUnformatted("Manual Input Delay");
  ImGui::SameLine();
  ImGui::TextDisabled("(frames)");
  ImGui::SameLine();
  ImGui::TextDisabled("?");
  vui_compat::item_tooltip(
      "Automatic: with rollback, 3 frames under 50 ms up to 10 at 260 ms and more; without rollback, one "
      "frame "
      "per 33 ms of the slowest peer plus 3, at least 4 and at most 20.");
  // Tested after its checkbox, so ticking the box unlocks the field in the same frame.
  if (!n.manual_delay) ImGui::BeginDisabled();
  // InputInt edits a copy, and a change goes through vui_net_set_input_delay and not straight into
  // the state. The prediction field below works the same way.
  int delay = n.input_delay;
  ImGui::SetNextItemWidth(140.0f);
  if (ImGui::InputInt("##lobby_input_delay", &delay, 1)) vui_net_set_input_delay(m, delay);
  if (!n.manual_delay) ImGui::EndDisabled();
  // Prediction applies only with rollback, so without it both the checkbox and the number are
  // locked.
  if (!n.rollback) ImGui::BeginDisabled();
  ImGui::Checkbox("##manual_input_prediction", &n.manual_prediction);
  ImGui::SameLine();
  ImGui::TextUnformatted("Manual Input Prediction");
  if (!n.manual_prediction) ImGui::BeginDisabled();
  int prediction = n.prediction;
  ImGui::SetNextItemWidth(140.0f);
  if (ImGui::InputInt("##lobby_input_prediction", &prediction, 1)) vui_net_set_prediction(m, prediction);
  if (!n.manual_prediction) ImGui::EndDisabled();
  if (!n.rollback) ImGui::EndDisabled();
  if (vui_multitap_analog_offered(m) && ops->multitap_analog) {
    // Read from the host on every frame and not stored here. If there is no setter, the tick goes
    // back on the next frame.
    bool analog = ops->multitap_analog(ops->user) != 0;
    if (ImGui::Checkbox("Multitap analog (hack)", &analog) && ops->set_multitap_analog) {
      ops->set_multitap_analog(ops->user, analog ? 1 : 0);
    }
  }
  if (!v.is_host) ImGui::EndDisabled();
  // Also closes when something else has cleared the flag. The flag must be false by the time the
  // popup closes, or the test at the top would open it again on the next frame.
  if (ImGui::Button("Close", ImVec2(120.0f, 0.0f)) || !n.room_settings_open) {
    n.room_settings_open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

}  // namespace

void vui_page_lobby_room(vui_model* m, const vui_theme& t) {
  const vui_netplay_ops* ops = vui_net_ops(m);
  if (!ops) return;
  vui_net_state& n = m->net;
  // Pumping comes first, so the checks and the view built below see whatever the network delivered
  // this frame.
  if (ops->pump) ops->pump(ops->user);
  vui_net_error_message(m);
  vui_net_push_memcard_state(m);
  vui_net_poll_match(m);
  // Without an is_in_lobby callback, membership is taken from direct_lobby.
  const bool in_lobby = ops->is_in_lobby ? ops->is_in_lobby(ops->user) != 0 : n.direct_lobby;
  if (!in_lobby) {
    ImGui::TextColored(vui_vec4(t.text_muted), "Leaving lobby\xE2\x80\xA6");
    return;
  }
  vui_lobby_view v;
  vui_lobby_view_build(m, &v);
  const float width = ImGui::GetContentRegionAvail().x;
  const bool wide = width >= 920.0f;
  // Side by side, the two panels fill the width exactly: at 920 the seats get 520, the gap 20 and
  // the side panel 380. Narrower windows stack them, with 320 kept for the side panel and at least
  // 120 for the seats.
  const float seats_height =
      wide ? 0.0f : std::max(120.0f, ImGui::GetContentRegionAvail().y - 320.0f - t.space_s);
  if (ImGui::BeginChild("lobby_seats", ImVec2(wide ? width - 400.0f : 0.0f, seats_height), false)) {
    players_block(m, t, v);
  }
  // Unlike EndTable and EndPopup, EndChild must be called even when BeginChild returned false.
  ImGui::EndChild();
  if (wide) ImGui::SameLine(0.0f, 20.0f);
  if (ImGui::BeginChild("lobby_side", ImVec2(wide ? 380.0f : 0.0f, wide ? 0.0f : 320.0f), true)) {
    // The chat panel needs all three callbacks; if one is missing, a notice takes its place.
    if (ops->lobby_chat_count && ops->lobby_chat_at && ops->lobby_chat_send) {
      // The source is rebuilt each frame, but it points into m->net for the edit buffer and the
      // serial, so half-typed text survives.
      const vui_chat_source source = {"CHAT",
                                      "Say hello \xE2\x80\x94 everyone in the room sees this.",
                                      "No messages yet.",
                                      "Message the lobby\xE2\x80\xA6",
                                      "Chat is not available in this room.",
                                      ops->lobby_chat_count,
                                      ops->lobby_chat_at,
                                      ops->lobby_chat_send,
                                      n.lobby_chat_edit,
                                      sizeof n.lobby_chat_edit,
                                      &n.lobby_chat_serial};
      vui_chat_panel(m, t, source, ImGui::GetContentRegionAvail().y);
    } else {
      ImGui::TextColored(vui_vec4(t.text_muted), "This build does not have lobby chat.");
    }
  }
  ImGui::EndChild();
}

// Does nothing outside the lobby room view, so neither popup is drawn over another screen.
void vui_lobby_room_modals(vui_model* m, const vui_theme& t) {
  if (!vui_net_ops(m) || m->view != VUI_VIEW_LOBBY_ROOM) return;
  vui_lobby_view v;
  vui_lobby_view_build(m, &v);
  room_settings_modal(m, t, v);
  incoming_swap(m);
}

// left_x and button_y are window coordinates as SetCursorPos takes them. The host gets a PLAY
// button at the right edge, and everyone else a waiting text in its place.
void vui_lobby_room_footer(vui_model* m, const vui_theme& t, float left_x, float button_y, float width) {
  const vui_netplay_ops* ops = vui_net_ops(m);
  if (!ops) return;
  vui_lobby_view v;
  vui_lobby_view_build(m, &v);
  ImGui::SetCursorPos(ImVec2(left_x, button_y));
  if (ImGui::Button("Leave Lobby", ImVec2(150.0f, 46.0f))) {
    vui_net_leave_lobby(m);
    // Stops here because the view built above may no longer describe the room after leaving.
    return;
  }
  ImGui::SameLine(0.0f, 10.0f);
  if (ImGui::Button(v.is_host ? "Settings" : "Room Info", ImVec2(130.0f, 46.0f)))
    m->net.room_settings_open = true;
  vui_compat::item_tooltip(v.is_host ? "Room address, match settings, and the mod plan"
                                     : "Room address and the settings the host chose");
  const float play_width = 210.0f;
  if (v.is_host) {
    ImGui::SetCursorPos(ImVec2(left_x + width - play_width, button_y));
    // Play needs at least two occupied seats and no missing mods. When both fail, the tooltip
    // below names the missing player first.
    const bool enabled = v.occupied_count >= 2 && v.missing_mods_count == 0;
    if (vui_card_button("##lobby_play", "PLAY", ImVec2(play_width, 46.0f), enabled, false))
      vui_net_start_match(m);
    if (!enabled) {
      vui_compat::item_tooltip(v.occupied_count < 2
                                   ? "Waiting for another player to join"
                                   : "Waiting for every player to install this lobby's mods");
    }
  } else {
    const char* text = "Waiting for the host to start\xE2\x80\xA6";
    // Right-aligned by its measured width and centred on the 46 pixel button row: a 16 pixel line
    // starts 15 pixels down.
    ImGui::SetCursorPos(ImVec2(left_x + width - ImGui::CalcTextSize(text).x,
                               button_y + (46.0f - ImGui::GetTextLineHeight()) * 0.5f));
    ImGui::TextColored(vui_vec4(t.text_muted), "%s", text);
  }
}
