// RetroAchievements: the request queue and its one HTTP worker, the frame
// step with the pause decision, the client's events and the toasts.
#include <SDL2/SDL_timer.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "cpu/mem.h"
#include "game/core/games.h"
#include "game/core/ryx_play.h"
#include "game/customs/ryx_customs.h"
#include "machine/config.h"
#include "machine/log.h"
#include "platform/http.h"
#include "ryx_achievements.h"
#include "ryx_ra_module.h"

namespace ryx {

namespace ra {

u64 (*g_ticks_for_tests)() = nullptr;
void (*g_facts_for_tests)(PauseFacts& f) = nullptr;

namespace {

struct Request {
  std::string url;
  std::string post_data;
  std::string content_type;
  RaResponseCallback callback = nullptr;
  void* callback_data = nullptr;
};

struct Answer {
  std::string body;
  i32 status = kRaHttpNoResponse;
  RaResponseCallback callback = nullptr;
  void* callback_data = nullptr;
};

struct Toast {
  std::string title;
  std::string body;
  u64 until = 0;
};

// What the worker shares with the main thread. mu guards the two queues and
// the worker's counters, nothing else; it is never held during HTTP or a
// callback. Never destroyed: the detached worker may still wait on cv when
// the process ends.
struct Shared {
  std::mutex mu;
  std::condition_variable cv;
  std::condition_variable idle_cv;  // tests wait on it for the worker
  std::deque<Request> requests;
  std::deque<Answer> answers;
  bool busy = false;
  unsigned long performed = 0;
};
Shared& g_shared = *new Shared;
std::mutex& g_mu = g_shared.mu;
std::condition_variable& g_cv = g_shared.cv;
std::condition_variable& g_idle_cv = g_shared.idle_cv;
std::deque<Request>& g_requests = g_shared.requests;
std::deque<Answer>& g_answers = g_shared.answers;
bool& g_busy = g_shared.busy;
unsigned long& g_performed = g_shared.performed;

u64 g_frame = 0;
std::vector<Toast> g_toasts;

// The server is given a bounded time: a hung one must not hold the worker,
// and every later request, for good.
constexpr HttpTimeouts kTimeouts{8000, 10000, 60000};

char const* const kTestOptions[] = {"buttons-auto", "poke", "autoplay", "replay", "stick-auto", "fx-debug"};

void wipe(std::string& s) {
  if (!s.empty()) explicit_bzero(s.data(), s.size());
  s.clear();
}

u64 ticks() { return g_ticks_for_tests ? g_ticks_for_tests() : SDL_GetTicks64(); }

[[noreturn]] void network() {
  HttpSession session;
  std::string const agent = g_agent;
  for (;;) {
    Request r;
    {
      std::unique_lock lock(g_mu);
      g_cv.wait(lock, [] { return !g_requests.empty(); });
      r = std::move(g_requests.front());
      g_requests.pop_front();
      g_busy = true;
    }
    HttpRequest h;
    h.url = std::move(r.url);
    h.body = std::move(r.post_data);
    h.content_type = h.body.empty()           ? ""
                     : r.content_type.empty() ? "application/x-www-form-urlencoded"
                                              : r.content_type;
    h.user_agent = agent;
    h.timeouts = kTimeouts;
    HttpAnswer got = session.request(h);
    // The form carries the password or the token.
    wipe(h.body);
    wipe(h.url);
    Answer a;
    a.body = std::move(got.body);
    a.status = got.status > 0 ? got.status : kRaHttpNoResponse;
    a.callback = r.callback;
    a.callback_data = r.callback_data;
    {
      std::lock_guard lock(g_mu);
      g_answers.push_back(std::move(a));
      g_busy = false;
      ++g_performed;
    }
    g_idle_cv.notify_all();
  }
}

}  // namespace

void server_call(RaRequest const& request, RaResponseCallback callback, void* callback_data, RaClient*) {
  static bool started = false;
  if (!started) {
    started = true;
    http_init();
    std::thread(network).detach();
  }
  Request r;
  r.url = request.url ? request.url : "";
  r.post_data = request.post_data ? request.post_data : "";
  r.content_type = request.content_type ? request.content_type : "";
  r.callback = callback;
  r.callback_data = callback_data;
  {
    std::lock_guard lock(g_mu);
    g_requests.push_back(std::move(r));
  }
  g_cv.notify_one();
}

char const* pause_reason(PauseFacts const& f) {
  if (!f.game_loaded) return "no achievement set loaded";
  if (f.custom) return "Customs";
  if (f.approach_assist) return "the approach assist";
  if (f.hit_assist) return "the hit circle assist";
  if (f.no_fail) return "No-Fail";
  if (f.autoplay) return "autoplay";
  if (f.replay) return "a replay";
  if (f.test_option) return "a test option";
  return nullptr;
}

PauseFacts pause_facts() {
  PauseFacts f;
  f.game_loaded = rac_game_info(g_client) != nullptr;
  f.custom = custom_playing() != nullptr;
  Game const& g = game();
  AssistSettings const& a = assists();
  f.approach_assist = g.approach_var && a.approach_pct > 0 && a.approach_pct != 100;
  f.hit_assist = g.radius_var && a.hit_extra > 0;
  f.no_fail = g.life_drain_var && a.no_fail;
  f.autoplay = autoplay() != 0;
  f.replay = replay_playing();
  for (char const* key : kTestOptions) f.test_option = f.test_option || g_cfg.ports.count(key);
  if (g_facts_for_tests) g_facts_for_tests(f);
  return f;
}

void event(RaEvent const& e, RaClient*) {
  switch (e.type) {
    case kRaEventAchievementTriggered: {
      RaAchievement const& a = *e.achievement;
      toast(g_spectator ? "Achievement unlocked (spectating: not sent)" : "Achievement unlocked",
            a.title + " (" + std::to_string(a.points) + ")  " + a.description, 7);
      break;
    }
    case kRaEventGameCompleted:
      toast("Set mastered (casual)", "Every achievement of this game earned.", 8);
      break;
    case kRaEventServerError:
      toast("RetroAchievements error",
            e.server_error && e.server_error->error_message ? e.server_error->error_message : "", 5);
      break;
    case kRaEventDisconnected:
      toast("RetroAchievements offline", "Unlocks are kept and sent when it is back.", 5);
      break;
    case kRaEventReconnected:
      toast("RetroAchievements back online", "The kept unlocks were sent.", 5);
      break;
    default:
      break;
  }
}

void toast(std::string const& title, std::string const& body, int seconds) {
  g_toasts.push_back({title, body, ticks() + static_cast<u64>(seconds) * 1000});
  nds_note("ryx ra: %s%s%s", title.c_str(), body.empty() ? "" : ": ", body.c_str());
}

void reset_for_tests() {
  // An answer still on its way finds no request of the destroyed client.
  {
    std::lock_guard lock(g_mu);
    for (Request& r : g_requests) wipe(r.post_data);
    g_requests.clear();
    g_answers.clear();
  }
  rac_destroy(g_client);
  g_client = nullptr;
  g_spectator = false;
  g_paused = true;
  g_why = "not signed in";
  g_frame = 0;
  g_toasts.clear();
  reset_status_for_tests();
}

bool wait_worker_for_tests(int timeout_ms) {
  std::unique_lock lock(g_mu);
  return g_idle_cv.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                            [] { return g_requests.empty() && !g_busy; });
}

unsigned long worker_requests_for_tests() {
  std::lock_guard lock(g_mu);
  return g_performed;
}

}  // namespace ra

using namespace ra;

void ra_frame(u64 vblank) {
  test_frame(vblank);
  if (!g_client) return;
  std::deque<Answer> answers;
  {
    std::lock_guard lock(g_mu);
    answers.swap(g_answers);
  }
  for (Answer& a : answers) {
    RaResponse r;
    r.body = a.body.data();
    r.body_length = a.body.size();
    r.http_status = a.status;
    a.callback(r, a.callback_data);
  }
  char const* why = pause_reason(pause_facts());
  bool paused = why != nullptr;
  if (paused != g_paused || (paused && why != g_why)) {
    if (paused) {
      if (rac_game_info(g_client))
        toast("Achievements paused", std::string("Off while playing with ") + why + ".", 5);
    } else {
      rac_reset(g_client);
      if (g_frame) toast("Achievements on", "The game as made: they count again (casual).", 5);
    }
    g_paused = paused;
    g_why = why;
  }
  ++g_frame;
  if (paused)
    rac_idle(g_client);
  else
    rac_do_frame(g_client);
}

std::vector<RaToast> ra_toasts() {
  u64 now = ticks();
  std::erase_if(g_toasts, [now](Toast const& t) { return t.until < now; });
  std::vector<RaToast> out;
  out.reserve(g_toasts.size());
  for (Toast const& t : g_toasts) out.push_back({t.title, t.body});
  return out;
}

}  // namespace ryx
