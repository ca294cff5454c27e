// The leaderboard server's API over HTTP: board queries, score posts and the
// joining of old tokens, on detached threads that copy what they need under
// g_mu and talk to the server with it released. URLs (the board query
// carries the token) and bodies are never logged.
#include <cJSON.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <system_error>
#include <thread>

#include "machine/log.h"
#include "platform/http.h"
#include "ryx_leaderboard_state.h"

namespace ryx::lb {

namespace {

// Paired with g_mu: thread_ended signals it after each decrement, and wait_idle_for_tests sleeps
// on it until g_threads is 0.
std::condition_variable g_idle;
int g_threads = 0;  // detached threads running (under g_mu)

constexpr char kNotUsable[] = "the server address is not http or https";

// Starts fn on a detached thread, counted; false when none could start.
bool spawn(std::function<void()> fn) {
  http_init();
  // Counted before the thread exists, so wait_idle_for_tests cannot see 0 while one is about to
  // run. The count takes g_mu, which is not recursive, so spawn must be called with g_mu released.
  thread_started();
  try {
    std::thread([fn = std::move(fn)] {
      fn();
      thread_ended();
    }).detach();
    return true;
  } catch (std::system_error const&) {
    // std::thread throws when the system gives no thread; the count taken above is undone here
    // because the lambda that would do it never runs.
    thread_ended();
    return false;
  }
}

// Only s is folded to lower case, so p must be given in lower case. A string shorter than p does
// not match.
bool prefix_nocase(std::string const& s, char const* p) {
  for (std::size_t i = 0; p[i]; ++i)
    if (i >= s.size() || std::tolower(static_cast<unsigned char>(s[i])) != p[i]) return false;
  return true;
}

bool contains(std::string const& s, char const* what) { return s.find(what) != std::string::npos; }

// The four parts of a key, split at its first three '/'.
void key_parts(std::string const& key, std::string parts[4]) {
  // at is where the next part begins. Key "A/b" gives "A", then "b" with at moved to 4, one past
  // the length of 3, so the last two parts come out empty. The size checks matter because substr
  // throws for a start beyond the end, while a start equal to the size is a valid empty part.
  std::size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    std::size_t slash = key.find('/', at);
    if (slash == std::string::npos) {
      parts[i] = at <= key.size() ? key.substr(at) : std::string();
      at = key.size() + 1;
      continue;
    }
    parts[i] = key.substr(at, slash - at);
    at = slash + 1;
  }
  parts[3] = at <= key.size() ? key.substr(at) : std::string();
}

// JSON numbers in range: NaN 0, beyond the ends the end.
i64 to_i64(double d) {
  if (std::isnan(d)) return 0;
  // The literal rounds to 2^63, the first double too large for an i64. The ends are tested before
  // the cast because converting an out-of-range double to an integer is undefined.
  if (d >= 9223372036854775807.0) return INT64_MAX;
  if (d <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<i64>(d);
}

i32 to_i32(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 2147483647.0) return INT32_MAX;
  if (d <= -2147483648.0) return INT32_MIN;
  return static_cast<i32>(d);
}

// Takes ownership of o: the whole tree is freed here and the caller must not touch it again. A
// failed print gives an empty string.
std::string printed(cJSON* o) {
  char* text = cJSON_PrintUnformatted(o);
  std::string out = text ? text : "";
  cJSON_free(text);
  cJSON_Delete(o);
  return out;
}

void add_integer(cJSON* o, char const* name, i64 v) {
  cJSON_AddRawToObject(o, name, std::to_string(v).c_str());  // exact beyond a double's 53 bits
}

// Only the key passes through query; limit and token go into the address exactly as given.
std::string board_address(std::string const& url, std::string const& key, char const* limit,
                          std::string const& token) {
  return url + "/v1/board?" + query(key) + "&limit=" + limit + "&token=" + token;
}

// One pass's snapshot of cfg, taken under g_mu so the requests can run without the lock. Settings
// saved during a pass are seen by the next one.
struct Copy {
  std::string url, name, token;
  std::vector<std::string> old;
  bool linked = false;
};

// kPost sends the entry, kDone drops it from the queue unsent, kStop leaves it queued and ends the
// sender.
enum class Check { kPost, kDone, kStop };

// A best of the one-time upload goes up only when no token's board holds
// it already; any answer that does not read stops the sender.
Check check_upload(Copy const& c, Unsent const& e, std::vector<std::string> const& tokens) {
  for (std::string const& t : tokens) {
    int status = 0;
    std::string answer = http(board_address(c.url, e.key, "1", t), "", status);
    if (status != 200) return Check::kStop;
    cJSON* root = cJSON_ParseWithLength(answer.data(), answer.size());
    if (!root) return Check::kStop;
    cJSON* you = cJSON_GetObjectItemCaseSensitive(root, "you");
    cJSON* score = cJSON_IsObject(you) ? cJSON_GetObjectItemCaseSensitive(you, "score") : nullptr;
    i64 have = cJSON_IsNumber(score) ? to_i64(score->valuedouble) : 0;
    // Frees you and score along with root, so have is read out before this.
    cJSON_Delete(root);
    if (have >= e.score) return Check::kDone;
  }
  return Check::kPost;
}

// Posts e under each token in turn while the name is someone else's; true
// when the entry is done (accepted, or refused for good).
bool post(Copy const& c, Unsent const& e, std::vector<std::string> const& tokens) {
  for (std::string const& t : tokens) {
    int status = 0;
    std::string answer = http(c.url + "/v1/score", score_body(e.key, c.name, t, e.score, e.combo), status);
    nds_note("ryx leaderboard: %s sent: %d", e.key.c_str(), status);
    bool const taken = status == 409 && contains(answer, "name taken");
    // Taken only once the answer is in, and released at the end of each round, so no request runs
    // under g_mu while g_refused and cfg are still changed under it.
    std::lock_guard lock(g_mu);
    if (taken) {
      // Stays set while the next token is tried; a later 200 clears it, otherwise the overlay goes
      // on showing it.
      g_refused = "the name " + c.name + " is someone else's: pick another (Game > Leaderboard settings)";
      continue;
    }
    if (status == 200) {
      g_refused.clear();
      // The name is compared again because apply_settings may have changed it during the request.
      // With token A and old [B], a success under B leaves token B and old [A]. t refers to the
      // sender's own list, so erasing from cfg.old does not invalidate it.
      if (t != cfg.token && cfg.name == c.name) {
        // the old token that owns the name becomes the identity
        std::erase(cfg.old, t);
        cfg.old.push_back(cfg.token);
        cfg.token = t;
        save_identity();
        save_cfg();
      }
      return true;
    }
    // Tested ahead of the 400 below, so an entry refused only for the name stays queued until the
    // player picks another.
    if (contains(answer, "bad name")) {
      g_refused = "the server takes names of 2 to 20 letters and digits (Game > Leaderboard settings)";
      return false;
    }
    // A 400 refuses the entry itself, and sending it again would not help, so it counts as done.
    // Other statuses, such as 0 without a connection or a 500, keep it queued.
    return status == 400;
  }
  return false;
}

// Each pass copies the state, then either joins the old tokens or handles the front entry. It runs
// until nothing is left to do or an entry cannot be finished.
void sender() {
  bool first = true;
  for (;;) {
    Copy c;
    Unsent e;
    bool have = false;
    {
      std::lock_guard lock(g_mu);
      c = Copy{cfg.url, cfg.name, cfg.token, cfg.old, cfg.linked};
      have = !g_unsent.empty();
      if (have) e = g_unsent.front();
      bool const link = first && !c.linked && !c.old.empty();
      if ((!have && !link) || !url_usable(c.url) || !token_valid(c.token)) {
        // Cleared under the same lock that saw the queue empty. An entry queued afterwards
        // therefore finds g_sending false and send_unsent can start a new sender.
        g_sending = false;
        return;
      }
    }
    if (first && !c.linked && !c.old.empty()) {
      int status = 0;
      http(c.url + "/v1/link", link_body(c.token, c.old), status);
      nds_note("ryx leaderboard: the games' accounts joined: %d", status);
      if (status == 200) {
        std::lock_guard lock(g_mu);
        cfg.linked = true;
        save_identity();
      }
      // Set after a failure too, so a run tries the joining once at most and goes on to the
      // scores; linked stays false and a later run tries again.
      first = false;
      continue;
    }

    // The current token goes first, so an old one is tried only when the name is refused under it.
    std::vector<std::string> tokens{c.token};
    tokens.insert(tokens.end(), c.old.begin(), c.old.end());
    bool done = false;
    // A negative combo marks a best of the one-time upload, the only kind that is checked against
    // the server before posting.
    Check check = e.combo < 0 ? check_upload(c, e, tokens) : Check::kPost;
    if (check == Check::kDone) done = true;
    if (check == Check::kPost) done = post(c, e, tokens);

    {
      std::lock_guard lock(g_mu);
      if (!done) {
        g_sending = false;  // the entry stays queued for a later start
        return;
      }
      // the main thread may have trimmed the queue meanwhile: drop this entry
      auto it = std::find(g_unsent.begin(), g_unsent.end(), e);
      // Found by value rather than taken from the front, since the queue may have changed during
      // the request. Of equal entries only one goes.
      if (it != g_unsent.end()) g_unsent.erase(it);
      save_unsent();
      auto b = g_boards.find(e.key);
      // Without this, fetch would take the board as already requested and the new score would not
      // show.
      if (b != g_boards.end()) b->second.requested = false;
    }
    // Called after the lock above is released, because fetch locks g_mu itself.
    fetch(e.key);
  }
}

}  // namespace

bool url_usable(std::string const& url) {
  return prefix_nocase(url, "http://") || prefix_nocase(url, "https://");
}

std::string enc(std::string const& text) {
  static char const kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    // The 0x80 test keeps isalnum from accepting high bytes under some locales. Each byte of a
    // UTF-8 character is escaped by itself: C3 A9 becomes "%C3%A9".
    if ((c < 0x80 && std::isalnum(c)) || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Only the game and chart parts are escaped, so chart "?" becomes "%3F"; difficulty and mode are
// put in unchanged.
std::string query(std::string const& key) {
  std::string p[4];
  key_parts(key, p);
  return "game=" + enc(p[0]) + "&chart=" + enc(p[1]) + "&diff=" + p[2] + "&mode=" + p[3];
}

std::string http(std::string const& url, std::string const& body, int& status) {
  HttpRequest r;
  r.url = url;
  r.body = body;
  // resolve and connect 4 s each, then 8 s at most without progress; the
  // whole exchange bounded
  r.timeouts.connect_ms = 8000;
  r.timeouts.idle_ms = 8000;
  r.timeouts.total_ms = 30000;
  HttpAnswer a = http_request(r);
  status = a.status;
  // A member of a local is not moved implicitly on return; without std::move the body would be
  // copied.
  return std::move(a.body);
}

std::string score_body(std::string const& key, std::string const& name, std::string const& token, i64 score,
                       i32 combo) {
  std::string p[4];
  key_parts(key, p);
  cJSON* o = cJSON_CreateObject();
  cJSON_AddStringToObject(o, "game", p[0].c_str());
  cJSON_AddStringToObject(o, "chart", p[1].c_str());
  cJSON_AddStringToObject(o, "diff", p[2].c_str());
  cJSON_AddStringToObject(o, "mode", p[3].c_str());
  cJSON_AddStringToObject(o, "name", name.c_str());
  cJSON_AddStringToObject(o, "token", token.c_str());
  cJSON_AddStringToObject(o, "provider", "local");
  add_integer(o, "score", score);
  // The -1 of an unknown combo is sent as 0.
  add_integer(o, "combo", combo < 1 ? 0 : combo);
  cJSON_AddStringToObject(o, "version", "1.3.5");
  return printed(o);
}

std::string link_body(std::string const& token, std::vector<std::string> const& old) {
  cJSON* o = cJSON_CreateObject();
  cJSON_AddStringToObject(o, "token", token.c_str());
  // The array belongs to o from here on, so printed frees it with the rest. An empty old gives
  // "[]".
  cJSON* list = cJSON_AddArrayToObject(o, "old");
  for (std::string const& t : old) cJSON_AddItemToArray(list, cJSON_CreateString(t.c_str()));
  return printed(o);
}

Board board_of(int status, std::string const& answer) {
  Board b;
  // fetch replaces the whole stored Board with this one, so the flag has to be set here as well.
  // Otherwise a failed download would start again on the next drawn frame.
  b.requested = true;
  if (status == 0) {
    b.error = "offline";
    return b;
  }
  if (status != 200) {
    b.error = "the server said " + std::to_string(status);
    return b;
  }
  cJSON* root = cJSON_ParseWithLength(answer.data(), answer.size());
  if (!root) {
    b.error = "the server's answer did not read";
    return b;
  }
  cJSON* entries = cJSON_GetObjectItemCaseSensitive(root, "entries");
  i32 unranked = 0;
  cJSON* item = nullptr;
  if (cJSON_IsArray(entries)) {
    cJSON_ArrayForEach(item, entries) {
      BoardEntry e;
      cJSON* name = cJSON_GetObjectItemCaseSensitive(item, "name");
      cJSON* score = cJSON_GetObjectItemCaseSensitive(item, "score");
      cJSON* rank = cJSON_GetObjectItemCaseSensitive(item, "rank");
      if (cJSON_IsString(name) && name->valuestring) e.name = name->valuestring;
      if (cJSON_IsNumber(score)) e.score = to_i64(score->valuedouble);
      // Entries without a rank are numbered among themselves: ranks 5, none, none become 5, 1, 2.
      e.rank = cJSON_IsNumber(rank) ? to_i32(rank->valuedouble) : ++unranked;
      b.entries.push_back(std::move(e));
    }
  }
  cJSON* you = cJSON_GetObjectItemCaseSensitive(root, "you");
  if (cJSON_IsObject(you)) {
    cJSON* rank = cJSON_GetObjectItemCaseSensitive(you, "rank");
    cJSON* score = cJSON_GetObjectItemCaseSensitive(you, "score");
    if (cJSON_IsNumber(rank)) b.you_rank = to_i32(rank->valuedouble);
    if (cJSON_IsNumber(score)) b.you_score = to_i64(score->valuedouble);
  }
  // Set for any answer that parses, even without entries; board_status then shows no line for it.
  b.answered = true;
  cJSON_Delete(root);
  return b;
}

void fetch(std::string const& key) {
  std::string address;
  {
    std::lock_guard lock(g_mu);
    if (cfg.url.empty()) return;
    Board& b = g_boards[key];
    if (b.requested) return;
    // Set before the address and token checks, so a failure is recorded once and not repeated each
    // frame. It is lifted when the sender finishes a score for this board or apply_settings clears
    // the boards.
    b.requested = true;
    if (!url_usable(cfg.url) || !token_valid(cfg.token)) {
      b.error = url_usable(cfg.url) ? "offline" : kNotUsable;
      return;
    }
    address = board_address(cfg.url, key, "50", cfg.token);
  }
  // key and address are captured by value because the detached thread outlives this call. The
  // block above has ended by now, as spawn needs g_mu free.
  spawn([key, address] {
    int status = 0;
    std::string answer = http(address, "", status);
    Board b = board_of(status, answer);
    std::lock_guard lock(g_mu);
    g_boards[key] = std::move(b);
  });
}

void send_unsent() {
  {
    std::lock_guard lock(g_mu);
    if (cfg.url.empty() || !url_usable(cfg.url) || !token_valid(cfg.token) || g_sending) return;
    // An empty queue is still work while old tokens wait to be joined.
    if (g_unsent.empty() && (cfg.linked || cfg.old.empty())) return;
    // Claimed under the lock before the thread exists, so two callers cannot start two senders;
    // undone below when no thread starts.
    g_sending = true;
  }
  if (!spawn(sender)) {
    std::lock_guard lock(g_mu);
    g_sending = false;
  }
}

void thread_started() {
  std::lock_guard lock(g_mu);
  ++g_threads;
}

void thread_ended() {
  std::lock_guard lock(g_mu);
  --g_threads;
  g_idle.notify_all();
}

// The wait releases g_mu, so running threads can finish and count themselves out. It returns at
// once when none runs.
bool wait_idle_for_tests(int timeout_ms) {
  std::unique_lock lock(g_mu);
  return g_idle.wait_for(lock, std::chrono::milliseconds(timeout_ms), [] { return g_threads == 0; });
}

}  // namespace ryx::lb
