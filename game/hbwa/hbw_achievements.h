// Client of the outside launcher Hubwright: one JSON object per line over
// the local socket that HBW_SESSION names (an abstract Unix-domain stream
// socket); it passes on the host's events and evaluates the achievement,
// leaderboard and rich-presence rules the launcher sends with rcheevos'
// rule runtime. Plain functions over one module-global state.
#pragma once

#include <stdint.h>

extern "C" {

// The host's memory reader: copies count bytes of guest memory from
// address into out and returns how many it placed (at most count). It
// serves the launcher's "peek" and, little-endian, the rule runtime.
typedef uint32_t (*hbw_ach_reader)(uint32_t address, uint8_t* out, uint32_t count, void* data);
typedef void (*hbw_ach_unlock_notice)(uint32_t id, void* data);

// Game identifier and version text for "hello"; before hbw_ach_init.
void hbw_ach_set_info(char const* game, char const* version);
// Connects and says hello: 1 connected, 0 not (also without HBW_SESSION;
// the module is active then and drops what it would send). Called again
// while active, it only returns the link state.
int hbw_ach_init(char const* console, hbw_ach_reader reader, void* data);
// Once per frame: counts the frame, handles what came in, steps the rules.
void hbw_ach_frame(void);
// 1 while active and the link is open.
int hbw_ach_connected(void);

void hbw_ach_event(char const* name);
void hbw_ach_save_loaded(void);
void hbw_ach_lboard(uint32_t id, int value);
// Sent only when it differs from the text last sent (first 255 characters).
void hbw_ach_presence(char const* text);
// "native" with the frame, then the unlock notice.
void hbw_ach_native(uint32_t id);
// Adds a native achievement to the list sent as "native_list"; works
// before hbw_ach_init too.
void hbw_ach_native_define(uint32_t id, char const* title, char const* description, uint32_t gamerscore);
void hbw_ach_native_earlier(uint32_t id);
void hbw_ach_casual(char const* reason);
// The launcher asked for quiet toasts.
int hbw_ach_quiet_toasts(void);
// Loads a rule list in the form of the "list" message; the number of
// achievements activated, 0 when the text is not JSON.
uint32_t hbw_ach_load_list(char const* json);
void hbw_ach_on_unlock(hbw_ach_unlock_notice fn, void* data);
// Closes the link and frees everything; a later hbw_ach_init starts over.
void hbw_ach_shutdown(void);

}  // extern "C"
