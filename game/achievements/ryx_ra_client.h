// The module's own RetroAchievements client over rcheevos' runtime
// (rc_runtime), its web requests (rc_api_*) and its hashing (rc_hash):
// sign-in, identifying and loading a game with its achievements, the
// per-frame evaluation, awards kept and retried while the server is away,
// and the keep-alive ping. Casual mode only.
//
// The client never touches the network itself: every request goes to the
// server-call hook given to rac_create, whose answer is handed back later
// through the callback it received. Everything runs on one thread (the
// main thread); the hook may queue the request for a worker.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "cpu/arm.h"

namespace ryx {

struct RaClient;

// Results of the completions.
constexpr int kRaOk = 0;
constexpr int kRaInvalidJson = -26;         // the answer was not what the server says
constexpr int kRaNoGameLoaded = -30;        // the game is not known
constexpr int kRaApiFailure = -31;          // the server refused the request
constexpr int kRaNoResponse = -32;          // the server could not be reached
constexpr int kRaLoginRequired = -33;       // nobody is signed in
constexpr int kRaInvalidCredentials = -34;  // wrong user name, password or token
constexpr int kRaExpiredToken = -35;        // the token is no longer valid
constexpr int kRaHttpNoResponse = -2;       // RaResponse::http_status: nothing arrived
constexpr u32 kRaConsoleNintendoDs = 18;    // rcheevos' console id
constexpr char kRaLibraryClause[] = "rcheevos/10.6";

// A request for the server. post_data empty or null: a GET.
struct RaRequest {
  char const* url = nullptr;
  char const* post_data = nullptr;
  char const* content_type = nullptr;  // null: form data
};

// The server's answer: the bytes of its body and the HTTP status, or
// kRaHttpNoResponse with no body when no answer came.
struct RaResponse {
  char const* body = nullptr;
  std::size_t body_length = 0;
  int http_status = kRaHttpNoResponse;
};

using RaResponseCallback = void (*)(RaResponse const& response, void* callback_data);
// Sends request; callback(response, callback_data) must follow exactly once,
// later, on the client's thread. The request's texts live only for the call.
using RaServerCall = void (*)(RaRequest const& request, RaResponseCallback callback, void* callback_data,
                              RaClient* client);
// Copies count bytes of the game's memory at address into buffer; returns
// how many it copied (it stops at the first byte it cannot read).
using RaReadMemory = u32 (*)(u32 address, u8* buffer, u32 count, RaClient* client);
using RaLogMessage = void (*)(char const* message, RaClient const* client);
// A sign-in or a game load ended; error_message may be null.
using RaCallback = void (*)(int result, char const* error_message, RaClient* client, void* userdata);

struct RaUser {
  std::string display_name;
  std::string username;
  std::string token;
  u32 score = 0;
};

struct RaGame {
  u32 id = 0;
  u32 console_id = 0;
  std::string title;
  std::string hash;
  std::string badge_name;
};

enum class RaAchievementState : u8 {
  kLocked,       // being watched
  kUnlocked,     // earned, before this run or in it
  kUnsupported,  // rcheevos cannot evaluate its definition
};

constexpr u32 kRaCategoryCore = 3;
constexpr u32 kRaCategoryUnofficial = 5;

struct RaAchievement {
  u32 id = 0;
  std::string title;
  std::string description;
  std::string badge_name;
  u32 points = 0;
  u32 category = kRaCategoryCore;
  RaAchievementState state = RaAchievementState::kLocked;
  bool unlocked_this_run = false;
};

struct RaGameSummary {
  u32 num_core_achievements = 0;
  u32 num_unofficial_achievements = 0;
  u32 num_unlocked_achievements = 0;  // core ones
  u32 num_unsupported_achievements = 0;
  u32 points_core = 0;
  u32 points_unlocked = 0;
};

// The core achievements of the loaded game grouped by progress: "Locked",
// "Unsupported", "Unlocked" in this order, empty groups left out.
struct RaAchievementBucket {
  std::string label;
  std::vector<RaAchievement> achievements;
};

// Event types (rcheevos' numbers for the same events).
constexpr u32 kRaEventAchievementTriggered = 1;
constexpr u32 kRaEventGameCompleted = 15;
constexpr u32 kRaEventServerError = 16;
constexpr u32 kRaEventDisconnected = 17;  // an award could not be sent; it is kept
constexpr u32 kRaEventReconnected = 18;   // the kept awards went through

struct RaServerError {
  char const* api = "";            // the request kind, "award_achievement"
  char const* error_message = "";  // the server's text; may be empty
  u32 related_id = 0;              // the achievement concerned
};

struct RaEvent {
  u32 type = 0;
  RaAchievement const* achievement = nullptr;  // triggered
  RaServerError const* server_error = nullptr;
};
using RaEventHandler = void (*)(RaEvent const& event, RaClient* client);

RaClient* rac_create(RaReadMemory read_memory, RaServerCall server_call);
// Answers still on their way to a destroyed client are dropped.
void rac_destroy(RaClient* client);
void rac_set_event_handler(RaClient* client, RaEventHandler handler);
void rac_enable_logging(RaClient* client, RaLogMessage log);
// Spectators see unlocks but send no award.
void rac_set_spectator_mode(RaClient* client, bool on);
bool rac_spectator_mode(RaClient const* client);
// "rcheevos/10.6" into buffer (size bytes, text cut to fit); its length.
std::size_t rac_user_agent_clause(char* buffer, std::size_t size);

// A sign-in, replacing whoever was signed in (their game is unloaded and
// what was on its way for them is dropped). callback follows.
void rac_begin_login_with_token(RaClient* client, char const* user, char const* token, RaCallback callback,
                                void* userdata);
// The password is copied into the request only, which is wiped once sent.
void rac_begin_login_with_password(RaClient* client, char const* user, char const* password,
                                   RaCallback callback, void* userdata);
// Null while nobody is signed in.
RaUser const* rac_user_info(RaClient const* client);
void rac_logout(RaClient* client);

// Hashes the game (data, or the file at path when data is null), asks the
// server which game it is, fetches its achievements, starts the session,
// fetches the user's unlocks and watches the locked core achievements.
void rac_begin_identify_and_load_game(RaClient* client, u32 console_id, char const* path, u8 const* data,
                                      std::size_t data_size, RaCallback callback, void* userdata);
// Null while no game is loaded.
RaGame const* rac_game_info(RaClient const* client);
void rac_user_game_summary(RaClient const* client, RaGameSummary* summary);
std::vector<RaAchievementBucket> rac_achievement_list(RaClient const* client);
// Also drops a load on its way and the awards still kept.
void rac_unload_game(RaClient* client);

// Once per emulated frame: evaluates the watched achievements, then as idle.
void rac_do_frame(RaClient* client);
// Frames that do not count: sends the ping and retries kept awards when due.
void rac_idle(RaClient* client);
// Starts every watched achievement over (after a pause or a reset).
void rac_reset(RaClient* client);

// Tests: the clock (milliseconds) for the ping and the retries; null gives
// the steady clock back.
void rac_set_clock_for_tests(RaClient* client, u64 (*now_ms)());

}  // namespace ryx
