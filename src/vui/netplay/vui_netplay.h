/* The netplay service table a host may hand the launcher in vui_host_desc, and the records its slots fill.
   Every slot is optional: the launcher tests each pointer before each call. Texts a slot returns stay valid
   until the host's next call. Booleans are ints (nonzero = yes); records are zeroed before each call. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "vui/vui.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One member of the joined lobby. A seat whose name is empty is open. */
typedef struct vui_net_member {
  /* Signed here, while the slots that take a seat (20, 29, 64, 65 and 83) want uint32_t. A
     negative value passed on to them would turn into a huge seat number. */
  int32_t seat;
  char name[64];
  /* Same 40 bytes as vui_moderation_entry::account_id and the menu_account field of vui_net_state:
     39 characters and the terminator. Widen them together, or an id that fits here no longer fits
     there. */
  char account_id[40];
  int32_t has_mods; /* has this lobby's mods */
  int32_t is_host;
  /* Records arrive zeroed, so a host that leaves this field alone reports 0 ms, which reads as a
     known latency. An unknown one has to be written as a negative number. */
  int32_t latency_ms; /* negative: unknown */
  /* vui_net_local_seat looks for this mark first and falls back to comparing names, so a missing
     mark matters most when two members share a name. */
  int32_t is_local;
  /* Qualifies the two BIOS fields below: with zero here, their zeros mean "not told" rather than
     "no", and the member does not count for vui_net_bios_note. */
  int32_t bios_reported;
  int32_t has_scph1001;
  int32_t uses_openbios;
  /* Tells which numbering the seat field uses. With a spectator base of 8, for example, a
     spectator in seat 9 has index 9 - 8 = 1, the second spectator place. */
  int32_t is_spectator; /* its seat counts from the spectator seat base */
  int32_t can_bring_card;
  int32_t has_slot1_card;
  int32_t card_offered;
  /* Three characters and the terminator. The four bytes also end the record at 156, a multiple of
     4, so no padding follows. */
  char country[4];
} vui_net_member;

/* A player on the lobby server for this game. */
typedef struct vui_online_player {
  char name[64];
  char account_id[40];
  char country[4];
  char lobby_name[64];
  int32_t in_lobby;
  int32_t hosting;
  int32_t is_you;
} vui_online_player;

/* One line of server or lobby chat. */
typedef struct vui_chat_message {
  char sender[64];
  /* Slot 98 reports messages by ids of this kind. The player menu keeps its copy in
     menu_message_id, which is also 40 bytes. */
  char message_id[40];
  char sender_account_id[40];
  char text[256];
  int32_t own;
  int32_t system;
  /* Compared for a change and not for order, so wrapping past the 32-bit maximum does no harm.
     Server and lobby chat each keep their own last value in vui_net_state. */
  uint32_t serial; /* the log follows the last message when this changes */
} vui_chat_message;

/* An automatch queue. */
typedef struct vui_queue_info {
  /* Being the first field, it shares the record's address, so both forms of slot 104's argument, a
     record or a plain "", begin with a terminated text. */
  char id[48];
  char title[64]; /* empty: the id is shown */
  char description[176];
  char release[4]; /* shown as "Release %s" when not empty */
} vui_queue_info;

/* A match the matchmaker offers. */
typedef struct vui_match_offer {
  char opponent[64];
  char handle[64];
  char country[4];
  char queue[64];
  /* As with a member's latency, a record left at zero says 0 ms and not "unknown". */
  int32_t latency_ms; /* negative: unknown */
  int32_t seconds_left;
} vui_match_offer;

/* A local network interface the host may advertise. */
typedef struct vui_net_interface {
  char label[64];
  /* As long as advertised_ip and preferred_ip in vui_net_state, so an address from this list fits
     either field whole. */
  char address[64];
} vui_net_interface;

/* Placeholder type for slots without a use here. It keeps the later slots at their numbers, and
   its empty parameter list means that such a slot does not even receive the user pointer. */
typedef void (*vui_net_reserved_fn)(void);

/* The host's user data, then slots 1..111 in this fixed order. */
struct vui_netplay_ops {
  /* Passed back as the first argument of the slots that are not reserved. It takes index 0, which
     is why slot n lies at n * sizeof(void*). */
  void* user;
  const char* (*lobby_server_url)(void* user);                       /* 1 */
  void (*set_lobby_server_url)(void* user, const char* url);         /* 2 */
  void (*connect)(void* user);                                       /* 3 */
  int (*is_connected)(void* user);                                   /* 4 */
  void (*pump)(void* user);                                          /* 5 */
  void (*set_player_name)(void* user, const char* name);             /* 6 */
  vui_net_reserved_fn reserved_7;                                    /* 7 */
  void (*refresh_lobbies)(void* user);                               /* 8 */
  int (*lobby_count)(void* user);                                    /* 9 */
  int (*lobby_at)(void* user, uint32_t index, vui_net_session* out); /* 10 */
  /* Writes into the caller's buffer, as slot 12 does, so the text outlives the host's next call,
     unlike the pointer that slot 1 returns. */
  int (*local_address)(void* user, char* out, size_t capacity);      /* 11 */
  int (*public_address)(void* user, char* out, size_t capacity);     /* 12 */
  /* 0 created, -4 port in use, other nonzero failure */
  int (*create_lobby)(void* user, const char* name, const char* address, const char* password,
                      const vui_settings* settings, int lan_only, int max_players); /* 13 */
  /* target: a vui_net_session, or a text "lan:host:port". 0 joined, -2 wrong password, -3 no lobby there */
  int (*join_lobby)(void* user, const void* target, const char* password, const char* bind_address); /* 14 */
  void (*leave_lobby)(void* user);                                                                   /* 15 */
  int (*is_in_lobby)(void* user);                                                                    /* 16 */
  int (*is_host)(void* user);                                                                        /* 17 */
  int (*member_count)(void* user);                                                                   /* 18 */
  int (*member_at)(void* user, uint32_t index, vui_net_member* out);                                 /* 19 */
  /* Zero means success here and in slots 13, 14, 24, 64, 65, 82, 91, 97 and 98, the reverse of the
     yes/no slots. Testing such a result as a boolean would turn its meaning round. */
  int (*move_member)(void* user, uint32_t from_seat, uint32_t to_seat);    /* 20: nonzero refused */
  vui_net_reserved_fn reserved_21;                                         /* 21 */
  vui_net_reserved_fn reserved_22;                                         /* 22 */
  void (*set_start_option)(void* user, int flag);                          /* 23 */
  int (*start_match)(void* user, const vui_settings* settings);            /* 24: 0 accepted */
  /* A lasting state and not a one-time event: vui_net_poll_match asks every frame and launches
     while it is nonzero. launch_refused in vui_net_state marks a start whose mods failed, so that
     it is not tried again on each frame. */
  int (*is_match_started)(void* user);                                     /* 25 */
  void (*match_launching)(void* user);                                     /* 26 */
  int (*current_session)(void* user, vui_net_session* out);                /* 27 */
  int (*interface_at)(void* user, uint32_t index, vui_net_interface* out); /* 28 */
  void (*kick)(void* user, uint32_t seat);                                 /* 29 */
  /* Use or copy the code before calling slot 31 or any other slot, since the returned text is only
     good until the next call. vui_net_error_message reads it first and clears it afterwards. */
  const char* (*last_error_code)(void* user);                              /* 30 */
  void (*clear_error)(void* user);                                         /* 31 */
  int (*input_delay)(void* user);                                          /* 32 */
  void (*set_input_delay)(void* user, int frames);                         /* 33 */
  int (*room_option_a)(void* user);                                        /* 34 */
  vui_net_reserved_fn reserved_35;                                         /* 35 */
  int (*max_players)(void* user);                                          /* 36 */
  int (*room_option_b)(void* user);                                        /* 37 */
  vui_net_reserved_fn reserved_38;                                         /* 38 */
  int (*rollback_enabled)(void* user);                                     /* 39 */
  void (*set_rollback)(void* user, int on);                                /* 40 */
  int (*input_prediction)(void* user);                                     /* 41 */
  void (*set_input_prediction)(void* user, int frames);                    /* 42 */
  int (*multitap_analog)(void* user);                                      /* 43 */
  void (*set_multitap_analog)(void* user, int on);                         /* 44 */
  int (*is_connecting)(void* user);                                        /* 45 */
  /* One array stands for seven slots, 52 - 46 + 1. Giving one of them a use means splitting the
     array so that the entries before and after it still add up to seven. */
  vui_net_reserved_fn reserved_46_52[7];                                   /* 46..52 */
  int (*psx_link_offered)(void* user);                                     /* 53 */
  int (*lobby_type)(void* user);                                           /* 54: 0 standard, 1 PSX-Link */
  void (*set_lobby_type)(void* user, int type);                            /* 55 */
  vui_net_reserved_fn reserved_56_58[3];                                   /* 56..58 */
  int (*start_option_source)(void* user);                                  /* 59 */
  vui_net_reserved_fn reserved_60_63[4];                                   /* 60..63 */
  int (*request_seat)(void* user, uint32_t seat);                          /* 64: nonzero refused */
  int (*ask_swap)(void* user, uint32_t seat, int into_play);               /* 65: nonzero failure */
  /* Returns two values through its arguments: the name goes into a buffer of the given capacity
     and the seat through the pointer. */
  int (*incoming_swap)(void* user, char* name, size_t capacity, uint32_t* seat); /* 66 */
  void (*answer_swap)(void* user, int swap);                                     /* 67 */
  /* Compare with the exact values: a refusal (-1) and a pending request (1) are both nonzero, so a
     plain truth test cannot tell them apart. */
  int (*swap_state)(void* user);                         /* 68: -1 refused, 1 waiting, 2 accepted */
  void (*clear_swap_result)(void* user);                 /* 69 */
  int (*spectators_allowed)(void* user);                 /* 70 */
  void (*set_spectators_allowed)(void* user, int on);    /* 71 */
  int (*spectator_seats_offered)(void* user);            /* 72 */
  int (*spectator_seat_count)(void* user);               /* 73 */
  vui_net_reserved_fn reserved_74_75[2];                 /* 74, 75 */
  int (*spectator_seat_base)(void* user, int spectator); /* 76 */
  /* card_state carries the result of vui_net_memcard_state: -1, 0 or 1. The room repeats this call
     every frame with the offer unchanged, so the host must expect identical calls in a row. */
  void (*memory_card_offer)(void* user, int card_state, int offer);            /* 77 */
  int (*guest_cards_allowed)(void* user);                                      /* 78 */
  void (*set_guest_cards_allowed)(void* user, int on);                         /* 79 */
  int (*lobby_chat_count)(void* user);                                         /* 80 */
  int (*lobby_chat_at)(void* user, uint32_t index, vui_chat_message* out);     /* 81 */
  int (*lobby_chat_send)(void* user, const char* text);                        /* 82: nonzero failure */
  int (*host_may_spectate)(void* user, uint32_t seat, int flag);               /* 83 */
  int (*online_player_count)(void* user);                                      /* 84 */
  int (*online_player_at)(void* user, uint32_t index, vui_online_player* out); /* 85 */
  int (*server_chat_count)(void* user);                                        /* 86 */
  int (*server_chat_at)(void* user, uint32_t index, vui_chat_message* out);    /* 87 */
  int (*server_chat_send)(void* user, const char* text);                       /* 88 */
  int (*name_rejected)(void* user, const char* name);                          /* 89 */
  int (*sign_in_offered)(void* user);                                          /* 90 */
  int (*start_sign_in)(void* user);            /* 91: nonzero could not start */
  int (*sign_in_state)(void* user);            /* 92: 0 signed out, 1 waiting, 2 signed in, 3 failed */
  /* vui_net_player_name prefers this name and uses the model's own player name otherwise. */
  const char* (*signed_in_name)(void* user);   /* 93 */
  const char* (*signed_in_handle)(void* user); /* 94 */
  const char* (*sign_in_error)(void* user);    /* 95 */
  void (*sign_out)(void* user);                /* 96 */
  int (*set_signed_in_name)(void* user, const char* name); /* 97: nonzero rejected */
  /* message_ids points to count separate strings; the array has no end marker, so count alone
     bounds it. */
  int (*report_messages)(void* user, const char* const* message_ids, int count, const char* reason,
                         const char* note);                         /* 98: 0 sent */
  /* One text with the ids joined by ';'. The launcher's copy holds 10,495 characters, enough for
     262 ids of the full 39 characters (262 * 40 - 1 = 10,479); ids that do not fit are left out. */
  void (*set_blocked_ids)(void* user, const char* ids);             /* 99 */
  /* The values match vui_net_state::mode, where 0 means that no mode is chosen. */
  void (*set_matchmaking_scope)(void* user, int scope);             /* 100: 1 LAN, 2 online */
  int (*is_queued)(void* user);                                     /* 101 */
  int (*queue_count)(void* user);                                   /* 102 */
  int (*queue_at)(void* user, uint32_t index, vui_queue_info* out); /* 103 */
  int (*join_queue)(void* user, const void* queue); /* 104: a vui_queue_info, or "" for the only queue */
  void (*leave_queue)(void* user);                  /* 105 */
  int (*match_offer_state)(void* user); /* 106: 2 my answer awaited, 3 waiting for the other player */
  /* Together with slot 108 this supplies the seconds and waiting members of vui_queue_figures for
     the footer. */
  int (*queue_figure_a)(void* user);    /* 107 */
  int (*queue_figure_b)(void* user);    /* 108 */
  int (*match_offer)(void* user, vui_match_offer* out); /* 109 */
  void (*answer_offer)(void* user, int accept);         /* 110 */
  const char* (*queue_error)(void* user);               /* 111 */
};

/* The sums leave no gaps: 4 + 64 + 40 = 108, then eleven 4-byte integers up to 152. vui_lobby_view
   embeds twelve of these records and asserts its own size, so a change here breaks that assertion
   too. */
VUI_STATIC_ASSERT(sizeof(vui_net_member) == 156 && offsetof(vui_net_member, name) == 4 &&
                      offsetof(vui_net_member, account_id) == 68 &&
                      offsetof(vui_net_member, has_mods) == 108 &&
                      offsetof(vui_net_member, latency_ms) == 116 &&
                      offsetof(vui_net_member, is_spectator) == 136 &&
                      offsetof(vui_net_member, country) == 152,
                  "vui_net_member layout");
VUI_STATIC_ASSERT(sizeof(vui_online_player) == 184 && offsetof(vui_online_player, country) == 104 &&
                      offsetof(vui_online_player, lobby_name) == 108 &&
                      offsetof(vui_online_player, in_lobby) == 172 &&
                      offsetof(vui_online_player, is_you) == 180,
                  "vui_online_player layout");
/* The texts take 64 + 40 + 40 + 256 = 400 bytes, and three 4-byte fields bring the record to 412. */
VUI_STATIC_ASSERT(sizeof(vui_chat_message) == 412 && offsetof(vui_chat_message, message_id) == 64 &&
                      offsetof(vui_chat_message, sender_account_id) == 104 &&
                      offsetof(vui_chat_message, text) == 144 && offsetof(vui_chat_message, own) == 400 &&
                      offsetof(vui_chat_message, serial) == 408,
                  "vui_chat_message layout");
/* Made of char arrays only, so the size is the plain sum 48 + 64 + 176 + 4 = 292. */
VUI_STATIC_ASSERT(sizeof(vui_queue_info) == 292 && offsetof(vui_queue_info, title) == 48 &&
                      offsetof(vui_queue_info, description) == 112 &&
                      offsetof(vui_queue_info, release) == 288,
                  "vui_queue_info layout");
VUI_STATIC_ASSERT(sizeof(vui_match_offer) == 204 && offsetof(vui_match_offer, country) == 128 &&
                      offsetof(vui_match_offer, queue) == 132 &&
                      offsetof(vui_match_offer, latency_ms) == 196 &&
                      offsetof(vui_match_offer, seconds_left) == 200,
                  "vui_match_offer layout");
VUI_STATIC_ASSERT(sizeof(vui_net_interface) == 128 && offsetof(vui_net_interface, address) == 64,
                  "vui_net_interface layout");
/* One user pointer and 111 slots make 112 pointers, 896 bytes where a pointer has 8. An added or
   dropped slot shifts the checked offsets, but swapping two neighbours such as 33 and 34 passes,
   so keep the numbered comments in step with the order. */
VUI_STATIC_ASSERT(sizeof(vui_netplay_ops) == 112 * sizeof(void*) &&
                      offsetof(vui_netplay_ops, queue_error) == 111 * sizeof(void*) &&
                      offsetof(vui_netplay_ops, create_lobby) == 13 * sizeof(void*) &&
                      offsetof(vui_netplay_ops, psx_link_offered) == 53 * sizeof(void*) &&
                      offsetof(vui_netplay_ops, request_seat) == 64 * sizeof(void*) &&
                      offsetof(vui_netplay_ops, name_rejected) == 89 * sizeof(void*),
                  "vui_netplay_ops slot order");

#ifdef __cplusplus
}
#endif
