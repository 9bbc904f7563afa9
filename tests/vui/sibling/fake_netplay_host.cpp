/*
 * Fills a netplay table with captureless lambdas that answer from the fields of one
 * FakeNetplayHost and store what the launcher passes in. The table's user field holds the host's
 * address, and self() or count() turns it back into the host on each call. Slots that go through
 * count() raise a counter before doing their work; those that use self() alone leave no count.
 * State set by one slot is read by others, as when create_lobby sets in_lobby and is_in_lobby
 * reports it. No lock guards the fields, so the test and the launcher must not touch them from two
 * threads at once.
 */
#include "fake_netplay_host.h"

#include <cstdio>
#include <cstring>

namespace test_support {

namespace {

FakeNetplayHost* self(void* user) {
  return static_cast<FakeNetplayHost*>(user);
}

// The slot must be below kSlotCount, since the array index is not checked. Counting comes first,
// so calls that are then refused are included.
FakeNetplayHost* count(void* user, int slot) {
  FakeNetplayHost* h = self(user);
  ++h->counts[static_cast<size_t>(slot)];
  return h;
}

template <size_t N>
void put(char (&out)[N], const std::string& text) {
  std::snprintf(out, N, "%s", text.c_str());
}

}  // namespace

vui_net_session make_lobby(const char* lobby, const char* name, int players, int max_players, int password,
                           int latency_ms) {
  vui_net_session s = {};
  std::snprintf(s.lobby, sizeof s.lobby, "%s", lobby);
  std::snprintf(s.name, sizeof s.name, "%s", name);
  s.players = players;
  s.max_players = max_players;
  s.password_required = password;
  s.latency_ms = latency_ms;
  // Three bytes: the two letters and the terminator.
  std::memcpy(s.country, "JP", 3);
  return s;
}

// Each member is given has_mods = 1; a test that needs one without mods clears it in the returned
// record.
vui_net_member make_member(int seat, const char* name, const char* account, int is_host, int is_local,
                           int latency_ms) {
  vui_net_member m = {};
  m.seat = seat;
  std::snprintf(m.name, sizeof m.name, "%s", name);
  std::snprintf(m.account_id, sizeof m.account_id, "%s", account);
  m.is_host = is_host;
  m.is_local = is_local;
  m.latency_ms = latency_ms;
  m.has_mods = 1;
  return m;
}

FakeNetplayHost::FakeNetplayHost() {
  vui_netplay_ops& t = table;
  // Ties the table to this object's address: a copied host would carry a table that still drives
  // the original. Slots not assigned below stay null from the table's initializer.
  t.user = this;
  // The launcher gets a pointer into url, which holds only until set_lobby_server_url or the test
  // changes the string.
  t.lobby_server_url = [](void* u) { return count(u, kSlotLobbyUrl)->url.c_str(); };
  t.set_lobby_server_url = [](void* u, const char* url) { count(u, kSlotSetLobbyUrl)->url = url; };
  t.connect = [](void* u) {
    FakeNetplayHost* h = count(u, kSlotConnect);
    // With connect_succeeds off, connected is left as it was, so a refused attempt doesn't drop an
    // existing connection.
    if (h->connect_succeeds) h->connected = true;
  };
  t.is_connected = [](void* u) { return count(u, kSlotIsConnected)->connected ? 1 : 0; };
  t.pump = [](void* u) { count(u, kSlotPump); };
  t.set_player_name = [](void* u, const char* name) {
    count(u, kSlotSetPlayerName)->last_player_name = name;
  };
  t.refresh_lobbies = [](void* u) { count(u, kSlotRefresh); };
  t.lobby_count = [](void* u) { return static_cast<int>(count(u, kSlotLobbyCount)->lobbies.size()); };
  t.lobby_at = [](void* u, uint32_t i, vui_net_session* out) {
    FakeNetplayHost* h = count(u, kSlotLobbyAt);
    // The index is unsigned, so the upper bound is enough; past the end the caller's record stays
    // untouched. The other list slots follow the same pattern.
    if (i >= h->lobbies.size()) return 0;
    *out = h->lobbies[i];
    return 1;
  };
  t.local_address = [](void* u, char* out, size_t capacity) {
    FakeNetplayHost* h = count(u, kSlotLocalAddress);
    // An empty string stands for an unknown address and is reported as a failure, which is what
    // public_address does by default.
    if (h->local_address.empty()) return 0;
    std::snprintf(out, capacity, "%s", h->local_address.c_str());
    return 1;
  };
  t.public_address = [](void* u, char* out, size_t capacity) {
    FakeNetplayHost* h = count(u, kSlotPublicAddress);
    if (h->public_address.empty()) return 0;
    std::snprintf(out, capacity, "%s", h->public_address.c_str());
    return 1;
  };
  t.create_lobby = [](void* u, const char* name, const char* address, const char* password,
                      const vui_settings*, int lan_only, int max_players) {
    FakeNetplayHost* h = count(u, kSlotCreate);
    // The arguments are stored before the result is looked at, so a refused creation still shows
    // what was asked. They become std::string values and so must not be null.
    h->last_lobby_name = name;
    h->last_address = address;
    h->last_password = password;
    h->last_lan_only = lan_only;
    h->last_max_players = max_players;
    // Zero means success here; another create_result is returned without entering the lobby.
    if (h->create_result == 0) {
      h->in_lobby = true;
      h->host = true;
    }
    return h->create_result;
  };
  t.join_lobby = [](void* u, const void* target, const char* password, const char* bind) {
    FakeNetplayHost* h = count(u, kSlotJoin);
    const char* text = static_cast<const char*>(target);
    // The target is untyped: either a "lan:" text or a whole vui_net_session. The prefix is tested
    // first, so strlen runs only on something that begins like text.
    h->last_join_was_text = std::strncmp(text, "lan:", 4) == 0 && std::strlen(text) < sizeof(vui_net_session);
    // Stored in both cases; for a record this is just its bytes up to the first zero, so read
    // last_join_was_text first.
    h->last_join_text = text;
    // A text target is shorter than a record, and copying a full record from it would read past
    // its end. Size 0 skips the copy and keeps the previous record.
    std::memcpy(&h->last_join_record, target, h->last_join_was_text ? 0 : sizeof h->last_join_record);
    h->last_password = password;
    h->last_bind = bind;
    // With join_enters_lobby off, the join is accepted but is_in_lobby still answers 0, so a test
    // can play the gap and set in_lobby later.
    if (h->join_result == 0 && h->join_enters_lobby) h->in_lobby = true;
    return h->join_result;
  };
  // Only in_lobby is cleared; host, members and started keep their values until the test sets
  // them.
  t.leave_lobby = [](void* u) { count(u, kSlotLeave)->in_lobby = false; };
  t.is_in_lobby = [](void* u) { return count(u, kSlotIsInLobby)->in_lobby ? 1 : 0; };
  t.is_host = [](void* u) { return count(u, kSlotIsHost)->host ? 1 : 0; };
  t.member_count = [](void* u) { return static_cast<int>(count(u, kSlotMemberCount)->members.size()); };
  t.member_at = [](void* u, uint32_t i, vui_net_member* out) {
    FakeNetplayHost* h = count(u, kSlotMemberAt);
    if (i >= h->members.size()) return 0;
    *out = h->members[i];
    return 1;
  };
  // Counted and accepted, but members keeps its order; a test that expects a move rearranges the
  // vector itself.
  t.move_member = [](void* u, uint32_t, uint32_t) {
    count(u, kSlotMoveMember);
    return 0;
  };
  t.set_start_option = [](void* u, int flag) {
    FakeNetplayHost* h = count(u, kSlotSetStartOption);
    h->last_start_option = flag;
    // This slot, the delay, rollback and prediction setters and start_match add to one list, so a
    // test can check that the settings arrived before "start".
    h->call_order.push_back("start_option");
  };
  t.start_match = [](void* u, const vui_settings*) {
    FakeNetplayHost* h = count(u, kSlotStartMatch);
    h->call_order.push_back("start");
    // Accepting the start doesn't by itself start the match: unless started_on_start is set,
    // is_match_started answers 0 until the test changes started.
    if (h->start_result == 0 && h->started_on_start) h->started = true;
    return h->start_result;
  };
  t.is_match_started = [](void* u) { return count(u, kSlotIsStarted)->started ? 1 : 0; };
  t.match_launching = [](void* u) { count(u, kSlotLaunching); };
  // Answers 1 with the scripted session whether or not the host is in a lobby.
  t.current_session = [](void* u, vui_net_session* out) {
    *out = count(u, kSlotSession)->session;
    return 1;
  };
  t.interface_at = [](void* u, uint32_t i, vui_net_interface* out) {
    FakeNetplayHost* h = count(u, kSlotInterfaceAt);
    if (i >= h->interfaces.size()) return 0;
    *out = h->interfaces[i];
    return 1;
  };
  t.kick = [](void* u, uint32_t) { count(u, kSlotKick); };
  t.last_error_code = [](void* u) {
    FakeNetplayHost* h = count(u, kSlotErrorCode);
    // Reading doesn't consume the error. With errors {"a", "b"} each read gives "a" until
    // clear_error removes it, then "b", then an empty string.
    return h->errors.empty() ? "" : h->errors.front().c_str();
  };
  t.clear_error = [](void* u) {
    FakeNetplayHost* h = count(u, kSlotClearError);
    if (!h->errors.empty()) h->errors.erase(h->errors.begin());
  };
  t.input_delay = [](void* u) { return count(u, kSlotInputDelay)->delay; };
  t.set_input_delay = [](void* u, int frames) {
    FakeNetplayHost* h = count(u, kSlotSetInputDelay);
    // The value is only recorded: input_delay goes on answering delay, 4 by default. The rollback
    // and prediction setters work the same way.
    h->delays_set.push_back(frames);
    h->call_order.push_back("delay");
  };
  t.max_players = [](void* u) { return count(u, kSlotMaxPlayers)->max_players; };
  t.rollback_enabled = [](void* u) { return count(u, kSlotRollback)->rollback; };
  t.set_rollback = [](void* u, int on) {
    FakeNetplayHost* h = count(u, kSlotSetRollback);
    h->rollback_set.push_back(on);
    h->call_order.push_back("rollback");
  };
  t.input_prediction = [](void* u) { return count(u, kSlotPrediction)->prediction; };
  t.set_input_prediction = [](void* u, int frames) {
    FakeNetplayHost* h = count(u, kSlotSetPrediction);
    h->predictions_set.push_back(frames);
    h->call_order.push_back("prediction");
  };
  t.is_connecting = [](void* u) { return count(u, kSlotIsConnecting)->connecting ? 1 : 0; };
  t.request_seat = [](void* u, uint32_t) {
    count(u, kSlotRequestSeat);
    return 0;
  };
  t.ask_swap = [](void* u, uint32_t, int) {
    count(u, kSlotAskSwap);
    return 0;
  };
  t.incoming_swap = [](void* u, char* name, size_t capacity, uint32_t* seat) {
    FakeNetplayHost* h = count(u, kSlotIncomingSwap);
    // The request is offered on every poll until answer_swap clears swap_waiting.
    if (!h->swap_waiting) return 0;
    std::snprintf(name, capacity, "%s", h->swap_name.c_str());
    *seat = h->swap_seat;
    return 1;
  };
  t.answer_swap = [](void* u, int swap) {
    FakeNetplayHost* h = count(u, kSlotAnswerSwap);
    // The answer doesn't touch swap_state; the outcome the launcher then reads is for the test to
    // set.
    h->swap_answers.push_back(swap);
    h->swap_waiting = false;
  };
  t.swap_state = [](void* u) { return self(u)->swap_state; };
  t.clear_swap_result = [](void* u) { self(u)->swap_state = 0; };
  t.lobby_chat_count = [](void* u) { return static_cast<int>(self(u)->lobby_chat.size()); };
  t.lobby_chat_at = [](void* u, uint32_t i, vui_chat_message* out) {
    FakeNetplayHost* h = self(u);
    if (i >= h->lobby_chat.size()) return 0;
    *out = h->lobby_chat[i];
    return 1;
  };
  t.lobby_chat_send = [](void* u, const char* text) {
    // Lobby and server chat share chat_sent, and only the lobby slot is counted. Sent text doesn't
    // appear in lobby_chat, so a test adds the echo itself.
    count(u, kSlotLobbyChatSend)->chat_sent.push_back(text);
    return 0;
  };
  t.online_player_count = [](void* u) { return static_cast<int>(self(u)->online.size()); };
  t.online_player_at = [](void* u, uint32_t i, vui_online_player* out) {
    FakeNetplayHost* h = self(u);
    if (i >= h->online.size()) return 0;
    *out = h->online[i];
    return 1;
  };
  t.server_chat_count = [](void* u) { return static_cast<int>(self(u)->server_chat.size()); };
  t.server_chat_at = [](void* u, uint32_t i, vui_chat_message* out) {
    FakeNetplayHost* h = self(u);
    if (i >= h->server_chat.size()) return 0;
    *out = h->server_chat[i];
    return 1;
  };
  t.server_chat_send = [](void* u, const char* text) {
    self(u)->chat_sent.push_back(text);
    return 0;
  };
  t.name_rejected = [](void* u, const char* name) {
    FakeNetplayHost* h = count(u, kSlotNameRejected);
    for (const std::string& r : h->rejected_names) {
      // The comparison is exact, case included; 1 means the name is rejected.
      if (r == name) return 1;
    }
    return 0;
  };
  t.sign_in_offered = [](void*) { return 1; };
  t.start_sign_in = [](void* u) {
    // Sign-in moves to state 1 and stays there; the test sets the later states. Signing out
    // returns it to 0 but keeps the name and handle.
    count(u, kSlotStartSignIn)->sign_in = 1;
    return 0;
  };
  t.sign_in_state = [](void* u) { return self(u)->sign_in; };
  t.signed_in_name = [](void* u) { return self(u)->signed_name.c_str(); };
  t.signed_in_handle = [](void* u) { return self(u)->handle.c_str(); };
  t.sign_in_error = [](void* u) { return self(u)->sign_in_error.c_str(); };
  t.sign_out = [](void* u) { self(u)->sign_in = 0; };
  t.set_signed_in_name = [](void* u, const char* name) {
    self(u)->signed_name = name;
    return 0;
  };
  t.set_blocked_ids = [](void* u, const char* ids) {
    // Each call appends the whole id text, so the last element is the list now in force.
    count(u, kSlotSetBlocked)->blocked_sent.push_back(ids);
  };
  t.set_matchmaking_scope = [](void* u, int scope) { count(u, kSlotScope)->last_scope = scope; };
  t.is_queued = [](void* u) { return self(u)->queued ? 1 : 0; };
  t.queue_figure_a = [](void* u) { return self(u)->queue_seconds; };
  t.queue_figure_b = [](void* u) { return self(u)->queue_waiting; };
  t.multitap_analog = [](void* u) { return self(u)->multitap_analog; };
  // Unlike the input delay, this setting is read back by its getter, as is the guest cards one.
  t.set_multitap_analog = [](void* u, int on) { self(u)->multitap_analog = on; };
  t.memory_card_offer = [](void* u, int card_state, int offer) {
    count(u, kSlotMemcardOffer)->memcard_offers.push_back({card_state, offer});
  };
  t.guest_cards_allowed = [](void* u) { return self(u)->guest_cards ? 1 : 0; };
  t.set_guest_cards_allowed = [](void* u, int on) { count(u, kSlotSetGuestCards)->guest_cards = on != 0; };
  t.report_messages = [](void* u, const char* const* ids, int n, const char* reason, const char* note) {
    FakeNetplayHost* h = count(u, kSlotReport);
    // Copies the n ids, so the caller's array may go away afterwards; a new report replaces the
    // previous one, and n = 0 leaves the list empty.
    h->report_ids.assign(ids, ids + n);
    h->report_reason = reason;
    h->report_note = note;
    return h->report_result;
  };
  t.queue_count = [](void* u) { return static_cast<int>(self(u)->queues.size()); };
  t.queue_at = [](void* u, uint32_t i, vui_queue_info* out) {
    FakeNetplayHost* h = self(u);
    if (i >= h->queues.size()) return 0;
    *out = h->queues[i];
    return 1;
  };
  // Joining is only counted; queued and offer_state stay as scripted, so the test decides when the
  // launcher sees a queue or an offer.
  t.join_queue = [](void* u, const void*) {
    count(u, kSlotJoinQueue);
    return 0;
  };
  t.match_offer_state = [](void* u) { return self(u)->offer_state; };
  t.queue_error = [](void* u) { return count(u, kSlotQueueError)->queue_error.c_str(); };
}

}  // namespace test_support
