// The achievements client's frame: evaluating the watched achievements,
// unlocks and mastery, awards kept and retried with a growing delay while
// the server is away, the keep-alive ping, the summary and the list.
#include <rcheevos/rc_api_runtime.h>

#include <algorithm>
#include <cstdio>

#include "ryx_ra_client_state.h"

namespace ryx {

namespace {

// Evaluates the watched achievements once per rac_do_frame and turns triggers into events and
// awards. rcheevos reports triggers to on_runtime_event, which has no user pointer and so finds
// its client through this global; they are collected, and unlock handles them after the evaluation
// has returned. Awards wait in kept_awards and go out front first, one request at a time:
// rac_on_award_answer keeps the front for a retry or removes it and sends the next, and rac_idle
// resends once the delay is over. Event handlers may unload the game, so code that goes on using
// the game after raising an event checks have_game or the generation first.
RaClient* g_evaluating = nullptr;  // the client whose frame rcheevos runs

// Joins up to four bytes in little-endian order: 34 12 read as two bytes gives 0x1234, the upper
// two staying 0. The top byte is cast before the shift because 0x80 << 24 does not fit a signed
// int.
unsigned peek(unsigned address, unsigned num_bytes, void* ud) {
  auto* client = static_cast<RaClient*>(ud);
  u8 bytes[4] = {};
  // Bytes past a short read stay 0.
  client->read_memory(address, bytes, std::min(num_bytes, 4u), client);
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<unsigned>(bytes[3]) << 24;
}

void on_runtime_event(rc_runtime_event_t const* e) {
  if (!g_evaluating) return;
  // Just noted here: unlock deactivates achievements and raises events, neither of which may
  // happen while rcheevos still walks its list.
  if (e->type == RC_RUNTIME_EVENT_ACHIEVEMENT_TRIGGERED) g_evaluating->triggered.push_back(e->id);
  if (e->type == RC_RUNTIME_EVENT_ACHIEVEMENT_DISABLED) {
    for (RaAchievement& a : g_evaluating->achievements)
      if (a.id == e->id && a.state == RaAchievementState::kLocked) a.state = RaAchievementState::kUnsupported;
  }
}

// A status of 0 or less means no HTTP answer came. Other codes, 500 included, count as an answer,
// so the award leaves the queue instead of being sent again.
bool retryable(int status) { return status <= 0 || status == 502 || status == 503 || status == 504; }

void send_award(RaClient* client) {
  rc_api_award_achievement_request_t params{};
  params.username = client->user.username.c_str();
  params.api_token = client->user.token.c_str();
  params.achievement_id = client->kept_awards.front();
  params.hardcore = 0;
  params.game_hash = client->game.hash.c_str();
  rc_api_request_t request;
  if (rc_api_init_award_achievement_request(&request, &params) != RC_OK) {
    rc_api_destroy_request(&request);
    // A request that cannot be built would block the queue at its front, so the award is dropped;
    // the next one goes out from rac_idle.
    client->kept_awards.pop_front();
    return;
  }
  client->award_in_flight = true;
  char line[64];
  std::snprintf(line, sizeof line, "sending the award of achievement %u", params.achievement_id);
  rac_log(client, line);
  // The id travels with the call so that the answer can be matched to the front of the queue.
  rac_issue(request, {client, client->generation, RaCall::kAward, nullptr, nullptr, params.achievement_id});
}

void send_ping(RaClient* client) {
  rc_api_ping_request_t params{};
  params.username = client->user.username.c_str();
  params.api_token = client->user.token.c_str();
  params.game_id = client->game.id;
  rc_api_request_t request;
  if (rc_api_init_ping_request(&request, &params) != RC_OK) {
    rc_api_destroy_request(&request);
    return;
  }
  rac_issue(request, {client, client->generation, RaCall::kPing, nullptr, nullptr, 0});
}

void unlock(RaClient* client, u32 id) {
  auto it = std::find_if(client->achievements.begin(), client->achievements.end(),
                         [id](RaAchievement const& a) { return a.id == id; });
  // Anything but a locked achievement is ignored, so a repeated trigger neither raises a second
  // event nor queues a second award.
  if (it == client->achievements.end() || it->state != RaAchievementState::kLocked) return;
  it->state = RaAchievementState::kUnlocked;
  it->unlocked_this_run = true;
  rc_runtime_deactivate_achievement(&client->runtime, id);
  char line[64];
  std::snprintf(line, sizeof line, "achievement %u unlocked", id);
  rac_log(client, line);
  // The event points at a copy because the handler may unload the game, which clears the vector
  // that holds the original.
  RaAchievement const copy = *it;
  RaEvent event;
  event.type = kRaEventAchievementTriggered;
  event.achievement = &copy;
  rac_raise(client, event);
  if (!client->have_game) return;  // the handler unloaded the game
  if (!client->spectator) {
    client->kept_awards.push_back(id);
    // Sent at once only if the queue was empty. With older awards waiting for a retry, the new one
    // lines up behind them and keeps to their delay.
    if (!client->award_in_flight && client->kept_awards.size() == 1) send_award(client);
  }
  RaGameSummary summary;
  rac_user_game_summary(client, &summary);
  // The first test keeps a set without core achievements from counting as completed with 0 of 0.
  if (summary.num_core_achievements && summary.num_unlocked_achievements == summary.num_core_achievements) {
    event = RaEvent{};
    event.type = kRaEventGameCompleted;
    rac_raise(client, event);
  }
}

}  // namespace

void rac_on_award_answer(RaPending const& p, RaResponse const& response) {
  RaClient* client = p.client;
  client->award_in_flight = false;
  // The game may have been dropped while the request was under way; its queue is then empty or
  // starts with another id, and the answer is ignored.
  if (client->kept_awards.empty() || client->kept_awards.front() != p.id) return;
  if (retryable(response.http_status)) {
    // The delay doubles with each failure in a row up to kRaLongestRetryMs: first F, then 2F, then
    // 4F. An answer that is not retried sets it back to 0.
    client->retry_delay_ms =
        client->retry_delay_ms ? std::min(client->retry_delay_ms * 2, kRaLongestRetryMs) : kRaFirstRetryMs;
    client->retry_at_ms = rac_now(client) + client->retry_delay_ms;
    // The event is raised on the first failure alone; later ones just lengthen the delay until the
    // queue has been emptied.
    if (!client->disconnected) {
      client->disconnected = true;
      rac_log(client, "an award could not be sent; kept for a retry");
      RaEvent event;
      event.type = kRaEventDisconnected;
      rac_raise(client, event);
    }
    return;
  }
  // Removed even if the server refused the award: a refusal is reported as a server error and not
  // retried.
  client->kept_awards.pop_front();
  client->retry_delay_ms = 0;
  std::string body = rac_body(response);
  rc_api_award_achievement_response_t award;
  int result = rac_result(rc_api_process_award_achievement_response(&award, body.c_str()), award.response,
                          response, body);
  if (result != kRaOk) {
    std::string message = rac_message(result, award.response, response);
    RaServerError error;
    error.api = "award_achievement";
    error.error_message = message.c_str();
    error.related_id = p.id;
    RaEvent event;
    event.type = kRaEventServerError;
    event.server_error = &error;
    rac_raise(client, event);
  }
  rc_api_destroy_award_achievement_response(&award);
  if (p.generation != client->generation) return;  // the handler unloaded the game
  if (!client->kept_awards.empty()) {
    // The queue drains one answer at a time, and the reconnected event waits until its last award
    // has been answered.
    send_award(client);
  } else if (client->disconnected) {
    client->disconnected = false;
    rac_log(client, "the kept awards were sent");
    RaEvent event;
    event.type = kRaEventReconnected;
    rac_raise(client, event);
  }
}

void rac_drop_game(RaClient* client) {
  // runtime_live guards the destroy, so dropping twice or without a loaded game does no harm.
  if (client->runtime_live) rc_runtime_destroy(&client->runtime);
  client->runtime_live = false;
  client->have_game = false;
  client->game = RaGame{};
  client->achievements.clear();
  client->triggered.clear();
  client->kept_awards.clear();
  client->award_in_flight = false;
  client->disconnected = false;
  client->retry_delay_ms = 0;
}

void rac_do_frame(RaClient* client) {
  if (client->have_game) {
    g_evaluating = client;
    rc_runtime_do_frame(&client->runtime, on_runtime_event, peek, client, nullptr);
    g_evaluating = nullptr;
    std::vector<u32> triggered;
    // Swapped out because a handler run by unlock may drop the game, which clears
    // client->triggered during the loop.
    triggered.swap(client->triggered);
    u32 generation = client->generation;
    for (u32 id : triggered) {
      // A new generation means that the remaining ids belong to a game no longer loaded.
      if (client->generation != generation) break;
      unlock(client, id);
    }
  }
  rac_idle(client);
}

void rac_idle(RaClient* client) {
  if (!client->have_game) return;
  u64 now = rac_now(client);
  if (now >= client->next_ping_ms) {
    // Counted from now, not from the missed time, so a long pause leads to one ping and not to a
    // burst.
    client->next_ping_ms = now + kRaPingMs;
    send_ping(client);
  }
  if (!client->kept_awards.empty() && !client->award_in_flight && now >= client->retry_at_ms)
    send_award(client);
}

void rac_reset(RaClient* client) {
  if (client->runtime_live) rc_runtime_reset(&client->runtime);
}

// Unofficial achievements are counted but add nothing to the points or the unlocked count. Without
// a game the summary stays at its defaults.
void rac_user_game_summary(RaClient const* client, RaGameSummary* summary) {
  *summary = RaGameSummary{};
  if (!client->have_game) return;
  for (RaAchievement const& a : client->achievements) {
    if (a.category == kRaCategoryUnofficial) ++summary->num_unofficial_achievements;
    if (a.category != kRaCategoryCore) continue;
    ++summary->num_core_achievements;
    summary->points_core += a.points;
    if (a.state == RaAchievementState::kUnlocked) {
      ++summary->num_unlocked_achievements;
      summary->points_unlocked += a.points;
    }
    if (a.state == RaAchievementState::kUnsupported) ++summary->num_unsupported_achievements;
  }
}

// Lists the core achievements by state, in the fixed order locked, unsupported, unlocked; a state
// without entries gets no bucket.
std::vector<RaAchievementBucket> rac_achievement_list(RaClient const* client) {
  std::vector<RaAchievementBucket> buckets;
  if (!client->have_game) return buckets;
  struct Group {
    char const* label;
    RaAchievementState state;
  };
  for (Group g :
       {Group{"Locked", RaAchievementState::kLocked}, Group{"Unsupported", RaAchievementState::kUnsupported},
        Group{"Unlocked", RaAchievementState::kUnlocked}}) {
    RaAchievementBucket bucket;
    bucket.label = g.label;
    for (RaAchievement const& a : client->achievements)
      if (a.category == kRaCategoryCore && a.state == g.state) bucket.achievements.push_back(a);
    if (!bucket.achievements.empty()) buckets.push_back(std::move(bucket));
  }
  return buckets;
}

}  // namespace ryx
