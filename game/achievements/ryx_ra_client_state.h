// Inside the achievements client: its state and the request plumbing shared
// by the sign-in and load half (ryx_ra_client.cpp) and the frame half
// (ryx_ra_runtime.cpp).
#pragma once

#include <rcheevos/rc_api_request.h>
#include <rcheevos/rc_runtime.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "ryx_ra_client.h"

namespace ryx {

enum class RaCall : u8 { kLogin, kResolve, kGameData, kStartSession, kUnlocks, kAward, kPing };

// A request on its way. Its answer only counts while the client's
// generation is still the one it was sent in.
struct RaPending {
  RaClient* client = nullptr;
  u32 generation = 0;
  RaCall call = RaCall::kLogin;
  RaCallback callback = nullptr;
  void* userdata = nullptr;
  u32 id = 0;  // the achievement of an award
};

// A game being identified and loaded.
struct RaLoad {
  RaCallback callback = nullptr;
  void* userdata = nullptr;
  RaGame game;
  std::vector<RaAchievement> achievements;
  std::vector<std::string> definitions;  // by index of achievements
};

struct RaClient {
  RaReadMemory read_memory = nullptr;
  RaServerCall server_call = nullptr;
  RaEventHandler event_handler = nullptr;
  RaLogMessage log = nullptr;
  u64 (*now_ms)() = nullptr;
  bool spectator = false;
  // Bumped by a sign-in, a sign-out and an unload: older answers drop.
  u32 generation = 1;

  bool have_user = false;
  RaUser user;

  std::unique_ptr<RaLoad> load;
  bool have_game = false;
  RaGame game;
  std::vector<RaAchievement> achievements;
  rc_runtime_t runtime{};
  bool runtime_live = false;
  std::vector<u32> triggered;  // by the frame being evaluated

  u64 next_ping_ms = 0;
  std::deque<u32> kept_awards;  // front: in flight or waiting for its retry
  bool award_in_flight = false;
  bool disconnected = false;
  u64 retry_at_ms = 0;
  u32 retry_delay_ms = 0;
};

constexpr u64 kRaPingMs = 120000;
constexpr u32 kRaFirstRetryMs = 1000;
constexpr u32 kRaLongestRetryMs = 120000;

u64 rac_now(RaClient const* client);
// A log line of the client, when logging is on.
void rac_log(RaClient const* client, char const* message);
// Sends the built request for pending and wipes and frees it.
void rac_issue(rc_api_request_t& request, RaPending const& pending);
// The answer as a terminated text.
std::string rac_body(RaResponse const& response);
// The result of a processed answer: kRaOk, or why it failed.
int rac_result(int parsed, rc_api_response_t const& api, RaResponse const& response, std::string const& body);
// The text for a failed answer: the server's, else one of the client's;
// empty when there is none.
std::string rac_message(int result, rc_api_response_t const& api, RaResponse const& response);
void rac_raise(RaClient* client, RaEvent const& event);
// The halves' answer handlers.
void rac_on_load_answer(RaPending const& pending, RaResponse const& response);
void rac_on_award_answer(RaPending const& pending, RaResponse const& response);
// Frees the watched achievements and forgets the game and the kept awards.
void rac_drop_game(RaClient* client);

}  // namespace ryx
