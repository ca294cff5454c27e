// The achievements client: requests and their answers, sign-in and sign-out,
// identifying and loading a game.
#include <cjson/cJSON.h>
#include <rcheevos/rc_api_runtime.h>
#include <rcheevos/rc_api_user.h>
#include <rcheevos/rc_hash.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "ryx_ra_client_state.h"

namespace ryx {

namespace {

// Requests on their way, by the key their answer comes back with; a
// destroyed client's entries go, so a late answer finds nothing.
std::unordered_map<u64, RaPending>& pending_requests() {
  static std::unordered_map<u64, RaPending> map;
  return map;
}
// Raised before each use, so the first key is 1 and no request travels with a null callback_data.
// It is never reset, so an old answer cannot match a newer request.
u64 g_next_key = 0;

u64 steady_ms() {
  using namespace std::chrono;
  return static_cast<u64>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void wipe(void* p, std::size_t n) {
  // An empty string or block is skipped, so explicit_bzero is not called for zero bytes.
  if (n) explicit_bzero(p, n);
}

// Every block of the request's storage (it holds the password or token).
void wipe_request(rc_api_request_t& request) {
  // The first block is embedded in the request and is wiped over its whole array. Chained blocks
  // can be longer than the declared array, so their size comes from end - data.
  for (rc_api_buffer_t* b = &request.buffer; b; b = b->next) {
    if (b == &request.buffer)
      wipe(b->data, sizeof b->data);
    else if (b->end > b->data)
      wipe(b->data, static_cast<std::size_t>(b->end - b->data));
  }
}

// Entry point for every answer. An unknown key means the client was destroyed or the request was
// already answered, and nothing is touched then.
void on_answer(RaResponse const& response, void* callback_data) {
  auto& map = pending_requests();
  auto it = map.find(reinterpret_cast<std::uintptr_t>(callback_data));
  if (it == map.end()) return;
  // Copied and erased before the dispatch, because the handlers may issue new requests into the
  // same map and a repeated answer must find no entry.
  RaPending pending = it->second;
  map.erase(it);
  // Sign-out and unload raise the client's generation. A request sent at generation 4 whose answer
  // arrives at 6 belongs to a user or game that is gone, so its callback is not called.
  if (pending.generation != pending.client->generation) {
    rac_log(pending.client, "a request's answer came after a sign-in change or unload; dropped");
    return;
  }
  switch (pending.call) {
    case RaCall::kAward:
      rac_on_award_answer(pending, response);
      break;
    case RaCall::kPing:
      break;
    // Sign-in and the four load steps; rac_on_load_answer tells them apart.
    default:
      rac_on_load_answer(pending, response);
      break;
  }
}

void finish_login(RaClient* client, RaCallback callback, void* userdata, int result, char const* message) {
  if (callback) callback(result, message, client, userdata);
}

// Signs out whoever is signed in, even if the new request cannot be built. The request is issued
// after the sign-out so that it carries the new generation; issued earlier, its own answer would
// be dropped as stale.
void begin_login(RaClient* client, rc_api_login_request_t const& params, RaCallback callback,
                 void* userdata) {
  // Built before the sign-out, which wipes the token that params may point at.
  rc_api_request_t request;
  int built = rc_api_init_login_request(&request, &params);
  rac_logout(client);
  if (built != RC_OK) {
    // Even a request that failed to build may hold a copy of the password or token.
    wipe_request(request);
    rc_api_destroy_request(&request);
    // The callback runs before this function returns here, not later from an answer.
    finish_login(client, callback, userdata, kRaInvalidCredentials,
                 "a user name and a password or token are needed");
    return;
  }
  rac_log(client, "signing in");
  rac_issue(request, {client, client->generation, RaCall::kLogin, callback, userdata, 0});
}

// Reads the server's "Code" field: {"Code":"expired_token"} gives kRaExpiredToken. A body that is
// not JSON, a missing field or another code gives 0, which on_login takes as "keep the general
// result".
int code_of(std::string const& body) {
  int result = 0;
  cJSON* json = cJSON_ParseWithLength(body.data(), body.size());
  cJSON const* code = cJSON_GetObjectItemCaseSensitive(json, "Code");
  if (cJSON_IsString(code)) {
    if (std::strcmp(code->valuestring, "invalid_credentials") == 0) result = kRaInvalidCredentials;
    if (std::strcmp(code->valuestring, "expired_token") == 0) result = kRaExpiredToken;
  }
  cJSON_Delete(json);
  return result;
}

void on_login(RaPending const& p, RaResponse const& response) {
  RaClient* client = p.client;
  std::string body = rac_body(response);
  rc_api_login_response_t login;
  int parsed = rc_api_process_login_response(&login, body.c_str());
  int result = rac_result(parsed, login.response, response, body);
  // An answer that claims success without a user name or with an empty token counts as unreadable,
  // since later requests need both.
  if (result == kRaOk && (!login.username || !login.api_token || !*login.api_token)) result = kRaInvalidJson;
  if (result == kRaOk) {
    client->have_user = true;
    // The strings are copied because the response that owns them is destroyed at the end of this
    // function.
    client->user.username = login.username;
    client->user.token = login.api_token;
    client->user.display_name =
        login.display_name && *login.display_name ? login.display_name : login.username;
    client->user.score = login.score;
    rac_log(client, "signed in");
    finish_login(client, p.callback, p.userdata, kRaOk, nullptr);
  } else {
    // The general failure is narrowed to refused or expired credentials where the body says so;
    // logged_in discards the stored token for just those two. No answer at all keeps its own code.
    if (result == kRaApiFailure || result == kRaInvalidJson) {
      if (int code = code_of(body)) result = code;
    }
    std::string message = rac_message(result, login.response, response);
    finish_login(client, p.callback, p.userdata, result, message.empty() ? nullptr : message.c_str());
  }
  rc_api_destroy_login_response(&login);
  // The body holds the token after a successful sign-in.
  wipe(body.data(), body.size());
}

// Ends a load that went wrong. The load is moved out of the client first, so the callback sees
// none in progress and may start another; references to the old load are dead once this returns.
void fail_load(RaClient* client, int result, char const* message) {
  std::unique_ptr<RaLoad> load = std::move(client->load);
  char line[160];
  std::snprintf(line, sizeof line, "the game was not loaded (%d)", result);
  rac_log(client, line);
  if (load && load->callback) load->callback(result, message, client, load->userdata);
}

// Builds and sends one step of the load. client->load must be set. Resolving the hash needs no
// user; the other three steps send the user name and token, and the game id that the resolve step
// stored.
void send_load_step(RaClient* client, RaCall call) {
  RaLoad& load = *client->load;
  rc_api_request_t request;
  int built = RC_INVALID_STATE;
  char const* user = client->user.username.c_str();
  char const* token = client->user.token.c_str();
  if (call == RaCall::kResolve) {
    rc_api_resolve_hash_request_t params{};
    params.game_hash = load.game.hash.c_str();
    built = rc_api_init_resolve_hash_request(&request, &params);
  } else if (call == RaCall::kGameData) {
    rc_api_fetch_game_data_request_t params{user, token, load.game.id};
    built = rc_api_init_fetch_game_data_request(&request, &params);
  } else if (call == RaCall::kStartSession) {
    rc_api_start_session_request_t params{user, token, load.game.id};
    built = rc_api_init_start_session_request(&request, &params);
  } else {
    // The last 0 is the request's hardcore field: the unlocks asked for are the casual ones.
    rc_api_fetch_user_unlocks_request_t params{user, token, load.game.id, 0};
    built = rc_api_init_fetch_user_unlocks_request(&request, &params);
  }
  if (built != RC_OK) {
    rc_api_destroy_request(&request);
    fail_load(client, kRaInvalidJson, "a request could not be built");
    return;
  }
  // The steps carry no callback of their own; the one to call at the end waits in client->load.
  rac_issue(request, {client, client->generation, call, nullptr, nullptr, 0});
}

// Copies what the load needs, since the response is destroyed right after. Null strings become
// empty ones.
void take_game_data(RaLoad& load, rc_api_fetch_game_data_response_t const& data) {
  load.game.title = data.title ? data.title : "";
  load.game.badge_name = data.image_name ? data.image_name : "";
  load.game.console_id = data.console_id;
  for (unsigned i = 0; i < data.num_achievements; ++i) {
    rc_api_achievement_definition_t const& d = data.achievements[i];
    RaAchievement a;
    a.id = d.id;
    a.title = d.title ? d.title : "";
    a.description = d.description ? d.description : "";
    a.badge_name = d.badge_name ? d.badge_name : "";
    a.points = d.points;
    a.category = d.category;
    load.achievements.push_back(std::move(a));
    // Pushed in step with the achievement above: activate pairs the two lists by index, so neither
    // may be sorted or filtered alone.
    load.definitions.push_back(d.definition ? d.definition : "");
  }
}

// The load's last step: the game becomes the client's, its locked core
// achievements watched.
void activate(RaClient* client) {
  std::unique_ptr<RaLoad> load = std::move(client->load);
  // The previous game goes before the runtime is initialised again and the new game moves in.
  rac_drop_game(client);
  client->game = std::move(load->game);
  client->achievements = std::move(load->achievements);
  rc_runtime_init(&client->runtime);
  client->runtime_live = true;
  for (std::size_t i = 0; i < client->achievements.size(); ++i) {
    RaAchievement& a = client->achievements[i];
    // Of three core achievements with one already unlocked, two are activated. Unlocked ones and
    // those of other categories stay in the list but are not watched.
    if (a.category != kRaCategoryCore || a.state != RaAchievementState::kLocked) continue;
    // A definition the runtime rejects marks just that achievement as unsupported; the rest of the
    // game still loads.
    if (rc_runtime_activate_achievement(&client->runtime, a.id, load->definitions[i].c_str(), nullptr, 0) !=
        RC_OK)
      a.state = RaAchievementState::kUnsupported;
  }
  client->have_game = true;
  client->next_ping_ms = rac_now(client) + kRaPingMs;
  char line[96];
  std::snprintf(line, sizeof line, "game %u loaded with %zu achievements", client->game.id,
                client->achievements.size());
  rac_log(client, line);
  // Last, so that the callback finds the game, its list and the runtime in place.
  if (load->callback) load->callback(kRaOk, nullptr, client, load->userdata);
}

}  // namespace

// The default clock is steady, so changes to the system time do not shift the ping schedule.
u64 rac_now(RaClient const* client) { return client->now_ms ? client->now_ms() : steady_ms(); }

void rac_log(RaClient const* client, char const* message) {
  if (client->log) client->log(message, client);
}

void rac_issue(rc_api_request_t& request, RaPending const& pending) {
  u64 key = ++g_next_key;
  // Entered before server_call, so an answer that arrives during the call already finds its entry.
  pending_requests()[key] = pending;
  RaRequest r;
  r.url = request.url;
  r.post_data = request.post_data;
  RaClient* client = pending.client;
  client->server_call(r, on_answer, reinterpret_cast<void*>(static_cast<std::uintptr_t>(key)), client);
  // The URL and post data live in the request's storage, so server_call must be done with those
  // pointers by the time it returns.
  wipe_request(request);
  rc_api_destroy_request(&request);
}

std::string rac_body(RaResponse const& response) {
  if (!response.body || response.http_status <= 0) return {};
  return std::string(response.body, response.body_length);
}

// Tested in this order because a missing answer also fails to parse: status 0 gives kRaNoResponse,
// an HTML error page kRaInvalidJson, and a readable refusal kRaApiFailure.
int rac_result(int parsed, rc_api_response_t const& api, RaResponse const& response,
               std::string const& body) {
  if (response.http_status <= 0) return kRaNoResponse;
  if (parsed != RC_OK) return kRaInvalidJson;
  return api.succeeded ? kRaOk : kRaApiFailure;
}

// The server's own words win over the general text. A refusal without a message gives an empty
// string, which the callers pass on as null.
std::string rac_message(int result, rc_api_response_t const& api, RaResponse const& response) {
  if (result == kRaNoResponse) return "the server did not answer";
  if (api.error_message && *api.error_message) return api.error_message;
  if (result == kRaInvalidJson)
    return "the server's answer was not understood (HTTP " + std::to_string(response.http_status) + ")";
  return {};
}

void rac_raise(RaClient* client, RaEvent const& event) {
  if (client->event_handler) client->event_handler(event, client);
}

RaClient* rac_create(RaReadMemory read_memory, RaServerCall server_call) {
  auto* client = new RaClient;
  client->read_memory = read_memory;
  client->server_call = server_call;
  return client;
}

// Accepts null. The client's pending requests are erased first, as their entries point at it and a
// late answer would otherwise use freed memory. No callback is called for them.
void rac_destroy(RaClient* client) {
  if (!client) return;
  auto& map = pending_requests();
  for (auto it = map.begin(); it != map.end();)
    it = it->second.client == client ? map.erase(it) : std::next(it);
  rac_drop_game(client);
  wipe(client->user.token.data(), client->user.token.size());
  delete client;
}

void rac_set_event_handler(RaClient* client, RaEventHandler handler) { client->event_handler = handler; }
void rac_enable_logging(RaClient* client, RaLogMessage log) { client->log = log; }
void rac_set_spectator_mode(RaClient* client, bool on) { client->spectator = on; }
bool rac_spectator_mode(RaClient const* client) { return client->spectator; }
void rac_set_clock_for_tests(RaClient* client, u64 (*now_ms)()) { client->now_ms = now_ms; }

std::size_t rac_user_agent_clause(char* buffer, std::size_t size) {
  if (!size) return 0;
  int n = std::snprintf(buffer, size, "%s", kRaLibraryClause);
  // snprintf returns the length it wanted to write, so the result is capped to what fits: a
  // 30-character clause in a 10-byte buffer returns 9.
  return n < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(n), size - 1);
}

void rac_begin_login_with_token(RaClient* client, char const* user, char const* token, RaCallback callback,
                                void* userdata) {
  // The fields are user name, token and password; each of the two sign-in calls leaves the one it
  // does not use null.
  rc_api_login_request_t params{user, token, nullptr};
  begin_login(client, params, callback, userdata);
}

void rac_begin_login_with_password(RaClient* client, char const* user, char const* password,
                                   RaCallback callback, void* userdata) {
  rc_api_login_request_t params{user, nullptr, password};
  begin_login(client, params, callback, userdata);
}

// Points into the client, so the contents change with the next sign-out or sign-in. Callers also
// use null as "not signed in".
RaUser const* rac_user_info(RaClient const* client) { return client->have_user ? &client->user : nullptr; }

// Local only: no request is sent to the server. The unload comes first and takes the game and any
// load in progress with it.
void rac_logout(RaClient* client) {
  rac_unload_game(client);
  ++client->generation;
  if (client->have_user) rac_log(client, "signed out");
  client->have_user = false;
  // Overwritten before the assignment below, which need not clear the old characters.
  wipe(client->user.token.data(), client->user.token.size());
  client->user = RaUser{};
}

// Starts the load that runs through rac_on_load_answer: resolve the hash, fetch the game data,
// start a session, fetch the unlocks, activate. A game already loaded is dropped even if this one
// fails.
void rac_begin_identify_and_load_game(RaClient* client, u32 console_id, char const* path, u8 const* data,
                                      std::size_t data_size, RaCallback callback, void* userdata) {
  rac_unload_game(client);
  if (!client->have_user) {
    if (callback) callback(kRaLoginRequired, "nobody is signed in", client, userdata);
    return;
  }
  // Set up with its callback before the hashing, so that fail_load can report a file that cannot
  // be read.
  client->load = std::make_unique<RaLoad>();
  client->load->callback = callback;
  client->load->userdata = userdata;
  // An MD5 in hexadecimal, 32 characters and the terminating zero.
  char hash[33] = {};
  // data is preferred when both are given; with neither, hashed is 0 and the load fails.
  int hashed = data ? rc_hash_generate_from_buffer(hash, static_cast<int>(console_id), data, data_size)
                    : path && rc_hash_generate_from_file(hash, static_cast<int>(console_id), path);
  if (!hashed) {
    fail_load(client, kRaNoGameLoaded, "the game file could not be read");
    return;
  }
  client->load->game.hash = hash;
  client->load->game.console_id = console_id;
  char line[80];
  std::snprintf(line, sizeof line, "identifying the game, hash %s", hash);
  rac_log(client, line);
  send_load_step(client, RaCall::kResolve);
}

// Handles one answer and sends the next step. Each branch parses its own response type, destroys
// it and names the step to follow; the shared end fails, activates or goes on.
void rac_on_load_answer(RaPending const& p, RaResponse const& response) {
  RaClient* client = p.client;
  if (p.call == RaCall::kLogin) {
    on_login(p, response);
    return;
  }
  if (!client->load) return;
  // This reference dies in fail_load and activate, which take the load out of the client, so
  // nothing below may use it after either.
  RaLoad& load = *client->load;
  std::string body = rac_body(response);
  int result = kRaOk;
  std::string message;
  RaCall next = p.call;
  // Must run before the response is destroyed, as the message is copied out of it.
  auto judge = [&](int parsed, rc_api_response_t const& api) {
    result = rac_result(parsed, api, response, body);
    if (result != kRaOk) message = rac_message(result, api, response);
  };
  if (p.call == RaCall::kResolve) {
    rc_api_resolve_hash_response_t r;
    judge(rc_api_process_resolve_hash_response(&r, body.c_str()), r.response);
    load.game.id = r.game_id;
    rc_api_destroy_resolve_hash_response(&r);
    // The request succeeded, but id 0 means no game has this hash. The null message lets
    // game_loaded write "the game is not known".
    if (result == kRaOk && load.game.id == 0) {
      fail_load(client, kRaNoGameLoaded, nullptr);
      return;
    }
    next = RaCall::kGameData;
  } else if (p.call == RaCall::kGameData) {
    rc_api_fetch_game_data_response_t r;
    judge(rc_api_process_fetch_game_data_response(&r, body.c_str()), r.response);
    if (result == kRaOk) take_game_data(load, r);
    rc_api_destroy_fetch_game_data_response(&r);
    next = RaCall::kStartSession;
  } else if (p.call == RaCall::kStartSession) {
    rc_api_start_session_response_t r;
    judge(rc_api_process_start_session_response(&r, body.c_str()), r.response);
    rc_api_destroy_start_session_response(&r);
    next = RaCall::kUnlocks;
  } else {
    rc_api_fetch_user_unlocks_response_t r;
    judge(rc_api_process_fetch_user_unlocks_response(&r, body.c_str()), r.response);
    if (result == kRaOk) {
      // Ids that are not in the list are ignored. This has to happen before activate, which
      // watches only the achievements still locked.
      for (unsigned i = 0; i < r.num_achievement_ids; ++i)
        for (RaAchievement& a : load.achievements)
          if (a.id == r.achievement_ids[i]) a.state = RaAchievementState::kUnlocked;
    }
    rc_api_destroy_fetch_user_unlocks_response(&r);
  }
  if (result != kRaOk) {
    fail_load(client, result, message.empty() ? nullptr : message.c_str());
  } else if (p.call == RaCall::kUnlocks) {
    activate(client);
  } else {
    send_load_step(client, next);
  }
}

RaGame const* rac_game_info(RaClient const* client) { return client->have_game ? &client->game : nullptr; }

// Also cancels a load in progress, without calling its callback. The generation rises even when
// nothing is loaded, so answers to earlier requests, a sign-in among them, are dropped.
void rac_unload_game(RaClient* client) {
  // Noted before both are cleared, so the log line appears only if there was something to unload.
  bool had = client->have_game || client->load;
  ++client->generation;
  client->load.reset();
  rac_drop_game(client);
  if (had) rac_log(client, "game unloaded");
}

}  // namespace ryx
