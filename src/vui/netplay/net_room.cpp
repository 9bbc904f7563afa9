// The joined lobby: the seat snapshot, the match settings, the start policy and the hand-off to the game.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "vui/netplay/netplay.h"
#include "vui/sibling/mods.h"
#include "vui/sibling/sibling.h"

namespace {

// N is deduced from the array type, so this accepts real arrays and not pointers. Setting the last
// byte bounds text that a host callback filled without a terminator.
template <size_t N>
void terminate(char (&text)[N]) {
  text[N - 1] = '\0';
}

void terminate_member(vui_net_member* m) {
  terminate(m->name);
  terminate(m->account_id);
  terminate(m->country);
}

// The lobby's mods, when the host's mods table applies them; false keeps the launcher open.
bool apply_lobby_mods(vui_model* model, const vui_net_session& session) {
  // A missing mods table or callback counts as success, so a host without mods can still launch.
  // From the callback itself, nonzero means applied.
  const vui_mods_ops* mods = model->mods;
  if (!mods || !mods->apply_lobby_mods) return true;
  if (mods->apply_lobby_mods(mods->user, &session) != 0) return true;
  const char* error = mods->last_error ? mods->last_error(mods->user) : nullptr;
  char text[kVuiNetStatusChars];
  std::snprintf(text, sizeof text, "Cannot start: %s",
                error && *error ? error : "this lobby's mods could not be applied on this machine.");
  // The message is already formatted into the local buffer at this point, so the pointer from
  // mods->last_error is not used after this call.
  vui_mods_last_error(model);
  vui_net_set_status(model, text);
  return false;
}

}  // namespace

// Rebuilds the whole snapshot from the host's table. Without a table the view stays zeroed, so
// seats is 0; otherwise seats is between 2 and 8.
void vui_lobby_view_build(const vui_model* model, vui_lobby_view* view) {
  if (!view) return;
  std::memset(view, 0, sizeof *view);
  const vui_netplay_ops* ops = vui_net_ops(model);
  if (!ops) return;
  const int32_t reported = ops->max_players ? ops->max_players(ops->user) : 0;
  // The table's figure wins when it is at least 2, then the size remembered at join or create,
  // then the model's player limit. A reported 12 gives 8; a reported 0 with lobby_max 4 gives 4.
  int32_t seats = reported >= 2               ? std::min(reported, 8)
                  : model->net.lobby_max >= 2 ? model->net.lobby_max
                                              : vui_net_player_limit(model);
  view->seats = std::clamp(seats, 2, 8);
  const bool offered = ops->spectator_seats_offered && ops->spectator_seats_offered(ops->user);
  view->spectator_base = ops->spectator_seat_base ? ops->spectator_seat_base(ops->user, 0) : 0;
  const int32_t spectators = ops->spectator_seat_count ? ops->spectator_seat_count(ops->user) : 0;
  // The count stays 0 unless spectators are offered and their base seat is at least 1. The cap of
  // 4 matches the four spectator slots that vui_net_bios_note walks.
  view->spectator_seats = offered && view->spectator_base >= 1 ? std::clamp(spectators, 0, 4) : 0;
  view->is_host = ops->is_host && ops->is_host(ops->user);
  const bool link_type = ops->lobby_type && ops->lobby_type(ops->user) == 1;
  const bool link_offered = ops->psx_link_offered && ops->psx_link_offered(ops->user);
  view->psx_link = view->seats >= 4 && (link_type || link_offered);

  const int32_t count = ops->member_count ? ops->member_count(ops->user) : 0;
  std::string missing;
  // member_at is tested in the loop condition, so a missing callback gives no members instead of a
  // null call.
  for (int32_t i = 0; ops->member_at && i < count; ++i) {
    vui_net_member member = {};
    if (!ops->member_at(ops->user, static_cast<uint32_t>(i), &member)) continue;
    terminate_member(&member);
    if (member.is_spectator) {
      // Spectator seats are numbered from the base: with base 8, seat 9 lands in slot 1. The range
      // check must come before the slot is used as an index.
      const int32_t slot = member.seat - view->spectator_base;
      if (slot < 0 || slot >= view->spectator_seats) continue;
      view->spectators[slot] = member;
      view->spectator_occupied[slot] = member.name[0] != '\0';
      continue;
    }
    if (member.seat < 0 || member.seat >= 8) continue;
    view->players[member.seat] = member;
    // A member without a name is stored but does not occupy the seat, so the count below and the
    // tooltip and BIOS checks pass over it.
    view->occupied[member.seat] = member.name[0] != '\0';
  }
  // Counting in a second pass, after the seats are filled, counts a seat once even if two members
  // reported it, and lists the names in seat order. The host is never counted as missing mods.
  for (int32_t seat = 0; seat < 8; ++seat) {
    if (!view->occupied[seat]) continue;
    ++view->occupied_count;
    const vui_net_member& member = view->players[seat];
    if (member.is_host || member.has_mods) continue;
    ++view->missing_mods_count;
    if (!missing.empty()) missing += ", ";
    missing += member.name;
  }
  tessarine::vui::copy_text_cut(view->missing_mods_names, sizeof view->missing_mods_names, missing.c_str());
}

// Turns a latency in milliseconds into an input delay in frames. Negative latency counts as 0.
int32_t vui_net_auto_delay(int32_t latency_ms, bool rollback) {
  const int32_t l = std::max(0, latency_ms);
  if (rollback) {
    struct Step {
      int32_t below, delay;
    };
    constexpr Step kSteps[] = {{50, 3}, {80, 4}, {120, 6}, {160, 7}, {200, 8}, {260, 9}};
    for (const Step& step : kSteps) {
      // The comparison is strict, so a latency equal to a limit falls to the next step: 79 gives
      // 4, 80 gives 6. From 260 upwards the result is 10.
      if (l < step.below) return step.delay;
    }
    return 10;
  }
  // Without rollback the latency is rounded up to units of 33 ms and 3 is added. A latency of 100
  // gives 132 / 33 = 4, so a delay of 7. Zero gives 4, the same as 1 ms, and from 18 units on the
  // result stays at 20.
  const int32_t frames = (l + 32) / 33;
  if (frames == 0) return 4;
  return frames < 18 ? frames + 3 : 20;
}

// Prediction follows the delay by 4 within 6 to 16: a delay of 3 gives 7, and 20 is held at 16.
int32_t vui_net_auto_prediction(int32_t delay) {
  return std::clamp(delay + 4, 6, 16);
}

void vui_net_set_input_delay(vui_model* model, int32_t frames) {
  const vui_netplay_ops* ops = vui_net_ops(model);
  if (!ops) return;
  // The clamped value is stored even when the host has no setter, and the host receives that value
  // rather than the raw argument. The range matches the one in vui_net_read_match_settings.
  model->net.input_delay = std::clamp(frames, 2, 20);
  if (ops->set_input_delay) ops->set_input_delay(ops->user, model->net.input_delay);
}

void vui_net_set_prediction(vui_model* model, int32_t frames) {
  const vui_netplay_ops* ops = vui_net_ops(model);
  if (!ops) return;
  model->net.prediction = std::clamp(frames, 2, 16);
  if (ops->set_input_prediction) ops->set_input_prediction(ops->user, model->net.prediction);
}

// Runs once per joined lobby, because joined() clears the flag. Later calls return early, so they
// do not overwrite what the player has changed in the room since.
void vui_net_read_match_settings(vui_model* model) {
  const vui_netplay_ops* ops = vui_net_ops(model);
  if (!ops || model->net.match_settings_read) return;
  vui_net_state& n = model->net;
  n.match_settings_read = true;
  if (ops->input_delay) n.input_delay = std::clamp(ops->input_delay(ops->user), 2, 20);
  if (ops->input_prediction) n.prediction = std::clamp(ops->input_prediction(ops->user), 2, 16);
  if (ops->rollback_enabled) n.rollback = ops->rollback_enabled(ops->user) != 0;
  // A direct lobby does not read these two options, so they keep whatever value the model already
  // holds.
  if (!n.direct_lobby) {
    n.room_option_a = ops->room_option_a && ops->room_option_a(ops->user);
    n.room_option_b = ops->room_option_b && ops->room_option_b(ops->user);
  }
}

// Sends the match values to the host before start_match. Rollback is settled before the delay
// because the automatic delay depends on it, and the delay before the prediction, which is derived
// from it.
void vui_net_start_match(vui_model* model) {
  const vui_netplay_ops* ops = vui_net_ops(model);
  if (!ops) return;
  vui_net_state& n = model->net;
  if (ops->set_rollback) ops->set_rollback(ops->user, n.rollback ? 1 : 0);
  int32_t latency = 0;
  const int32_t count = ops->member_count ? ops->member_count(ops->user) : 0;
  for (int32_t i = 0; ops->member_at && i < count; ++i) {
    vui_net_member member = {};
    // The slowest remote member sets the pace. The local entry is skipped, while spectators take
    // part because is_spectator is not tested here.
    if (!ops->member_at(ops->user, static_cast<uint32_t>(i), &member) || member.is_local) continue;
    latency = std::max(latency, member.latency_ms);
  }
  // A manual choice is left alone. Otherwise, with rollback on and a worst latency of 90 ms, the
  // delay becomes 6 and the prediction below becomes 10.
  if (!n.manual_delay && ops->set_input_delay) {
    n.input_delay = vui_net_auto_delay(latency, n.rollback);
    ops->set_input_delay(ops->user, n.input_delay);
  }
  if (n.rollback && !n.manual_prediction && ops->set_input_prediction) {
    n.prediction = vui_net_auto_prediction(n.input_delay);
    ops->set_input_prediction(ops->user, n.prediction);
  }
  if (ops->set_start_option) {
    const bool source = ops->start_option_source && ops->start_option_source(ops->user) != 0;
    ops->set_start_option(ops->user, source ? 0 : 1);
  }
  // A missing start_match is treated like a refused one; zero means the start was accepted.
  if (!ops->start_match || ops->start_match(ops->user, &model->settings) != 0) {
    vui_net_set_status(model, "Could not start lobby (need at least two players, or server rejected start).");
    return;
  }
  n.status[0] = '\0';
  // A new start clears an earlier refusal, so vui_net_launch_match will try the lobby's mods
  // again.
  n.launch_refused = false;
  // If the match has already started it launches at once. Otherwise vui_net_poll_match launches it
  // when the host reports the start.
  if (ops->is_match_started && ops->is_match_started(ops->user)) {
    vui_net_launch_match(model);
  } else {
    vui_net_set_status(model, "Starting match\xE2\x80\xA6");
  }
}

bool vui_net_psx(const vui_model* model) {
  return model && model->profile && std::strcmp(model->profile->id, "psx") == 0;
}

// Returns -1 for a profile other than psx, 0 when slot 1 is enabled and has a path, and 1 when
// either is lacking.
int32_t vui_net_memcard_state(const vui_model* model) {
  if (!vui_net_psx(model)) return -1;
  const bool ready = model->settings.memcard_enabled[0] != 0 && model->settings.memcard_paths[0][0] != '\0';
  return ready ? 0 : 1;
}

void vui_net_push_memcard_state(vui_model* model) {
  const vui_netplay_ops* ops = vui_net_ops(model);
  if (!ops || !ops->memory_card_offer || !vui_net_psx(model)) return;
  ops->memory_card_offer(ops->user, vui_net_memcard_state(model), -1);
}

// A missing table or callback reads as allowed; a zero from the callback is what turns guest cards
// off.
bool vui_net_guest_cards_allowed(const vui_model* model) {
  const vui_netplay_ops* ops = vui_net_ops(model);
  return !ops || !ops->guest_cards_allowed || ops->guest_cards_allowed(ops->user) != 0;
}

// The first matching case wins, so the order matters: a launcher that cannot bring a card comes
// before the host's ban, and the ban hides an offer already made. Player 2 sits at index 1; an
// empty seat gives an empty text.
std::string vui_net_memcard_tooltip(const vui_model* model, const vui_lobby_view& view) {
  if (!view.occupied[1]) return "";
  const vui_net_member& p2 = view.players[1];
  char text[320];
  if (!p2.can_bring_card) {
    std::snprintf(text, sizeof text, "%s's launcher cannot bring a memory card (older build).", p2.name);
  } else if (!vui_net_guest_cards_allowed(model)) {
    std::snprintf(text, sizeof text,
                  "Guest memory cards are turned off by the host \xE2\x80\x94 the match uses the\n"
                  "host's slot choices only.%s",
                  "");
  } else if (p2.card_offered) {
    std::snprintf(text, sizeof text,
                  "P2's memory card is in: %s brings their slot-1 card and it becomes\n"
                  "slot 2 for everyone this match. The host's slot-2 card is not used.%s",
                  p2.name, "");
  } else if (p2.is_local && vui_net_memcard_state(model) == 1) {
    std::snprintf(
        text, sizeof text,
        "No memory card enabled in your slot 1. Enable one on the\ndashboard to bring it to the match.");
  } else if (!p2.is_local && !p2.has_slot1_card) {
    std::snprintf(text, sizeof text, "%s has no slot-1 memory card to bring.", p2.name);
  } else {
    std::snprintf(text, sizeof text,
                  "%s has a memory card but has not offered it. Only %s can turn\nthat on.", p2.name,
                  p2.name);
  }
  return text;
}

bool vui_net_memcard_clickable(const vui_lobby_view& view) {
  return view.occupied[1] && (view.players[1].is_local || view.is_host);
}

void vui_net_memcard_click(vui_model* model, const vui_lobby_view& view) {
  const vui_netplay_ops* ops = vui_net_ops(model);
  if (!ops || !vui_net_memcard_clickable(view)) return;
  const vui_net_member& p2 = view.players[1];
  // Tested before the host case, so a local player 2 toggles their own offer. Otherwise the person
  // clicking is the host, and the click toggles the permission for guest cards.
  if (p2.is_local) {
    if (ops->memory_card_offer) {
      ops->memory_card_offer(ops->user, vui_net_memcard_state(model), p2.card_offered ? 0 : 1);
    }
    return;
  }
  if (ops->set_guest_cards_allowed) {
    ops->set_guest_cards_allowed(ops->user, vui_net_guest_cards_allowed(model) ? 0 : 1);
  }
}

// Returns null, meaning no note, outside psx or while nobody has reported a BIOS. The host's
// OpenBIOS choice outranks a member who lacks the file.
const char* vui_net_bios_note(const vui_model* model, const vui_lobby_view& view) {
  if (!vui_net_psx(model)) return nullptr;
  bool reported = false, lacking = false, host_openbios = false;
  auto look = [&](const vui_net_member& member) {
    // A member without a report counts neither for nor against, so members still reporting do not
    // trigger the "lacks" note.
    if (!member.bios_reported) return;
    reported = true;
    if (member.is_host && member.uses_openbios) host_openbios = true;
    if (!member.has_scph1001) lacking = true;
  };
  for (int32_t seat = 0; seat < 8; ++seat) {
    if (view.occupied[seat]) look(view.players[seat]);
  }
  for (int32_t slot = 0; slot < 4; ++slot) {
    if (view.spectator_occupied[slot]) look(view.spectators[slot]);
  }
  if (!reported) return nullptr;
  if (host_openbios) {
    return "Host has selected OpenBIOS for this session.\nNote: Save states are not cross compatible with "
           "SCPH1001 and OpenBIOS sessions";
  }
  if (lacking) {
    return "1 or more users lacks proprietary BIOS, using OpenBIOS for this session instead.\nNote: Save "
           "states are not cross compatible with SCPH1001 and OpenBIOS sessions";
  }
  return "All users agree on proprietary BIOS SCPH1001.bin for this session.\nNote: Save states are not "
         "cross compatible with SCPH1001 and OpenBIOS sessions";
}

void vui_net_poll_match(vui_model* model) {
  const vui_netplay_ops* ops = vui_net_ops(model);
  if (!ops || !ops->is_match_started) return;
  if (ops->is_match_started(ops->user)) {
    vui_net_launch_match(model);
  } else {
    // While no match is started the refusal is dropped, so the next start gets a fresh attempt.
    model->net.launch_refused = false;
  }
}

void vui_net_launch_match(vui_model* model) {
  const vui_netplay_ops* ops = vui_net_ops(model);
  if (!ops || !ops->current_session) return;
  vui_net_session session = {};
  if (!ops->current_session(ops->user, &session)) return;
  int32_t ready = 0;
  // The first four bytes of the lobby field are read as an integer, and zero means the session is
  // not ready. Copying them avoids an unaligned or wrongly typed read.
  std::memcpy(&ready, session.lobby, sizeof ready);
  if (ready == 0) return;
  // A refused start stays refused until the host reports a new one, so the mods are not retried each frame.
  if (model->net.launch_refused) return;
  if (!apply_lobby_mods(model, session)) {
    model->net.launch_refused = true;
    return;
  }
  // The session is stored and the host notified before the play action is set. All of this depends
  // on the mods having been applied first.
  model->settings.net_session = session;
  if (ops->match_launching) ops->match_launching(ops->user);
  model->action = VUI_ACTION_PLAY;
}
