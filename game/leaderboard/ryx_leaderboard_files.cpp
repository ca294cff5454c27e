// Leaderboard settings, the identity shared by the three games, the local
// bests and the unsent queue: their files and the one-time start-up.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "game/core/games.h"
#include "game/core/ryx_buttons.h"
#include "game/core/ryx_paths.h"
#include "machine/config.h"
#include "machine/log.h"
#include "platform/atomic_file.h"
#include "ryx_leaderboard_state.h"

#ifndef RYX_LEADERBOARD_URL
// A build can set its own. Give it no trailing slash: load_files strips those from cfg.url, and
// cfg_text would then no longer recognise the default.
#define RYX_LEADERBOARD_URL "https://boards.ryx-native.net"
#endif

namespace ryx::lb {

Config cfg;
// Held by callers around the queue and around writing leaderboard.ini, which the sender may do as
// well. The save functions here don't take it themselves, so calling them with it held cannot
// deadlock.
std::mutex g_mu;
// Oldest first; queue_add drops from the front.
std::vector<Unsent> g_unsent;
// Best score by the string key() builds, button and touch play kept apart.
std::map<std::string, i64> g_local;
std::map<std::string, Board> g_boards;
std::string g_refused;
bool g_sending = false;
bool g_loaded_cfg = false;

namespace {

// Null means the system's random source.
RandomSource g_random = nullptr;

// Compared with game().id and also used as the names of the games' data folders.
constexpr char kGameIds[3][4] = {"RYX", "KM1", "KM2"};

// A name and token as found in some game's leaderboard.ini; either can be empty or malformed, so
// token_valid comes before any use.
struct Candidate {
  std::string name;
  std::string token;
};

std::string value_or_empty(std::map<std::string, std::string> const& m, char const* k) {
  auto it = m.find(k);
  return it == m.end() ? std::string() : it->second;
}

std::string default_name(std::string const& token) {
  // A token ending in 9f3c gives Rusher-9f3c. load_files compares against this to tell a chosen
  // name from a generated one.
  return "Rusher-" + token.substr(token.size() >= 4 ? token.size() - 4 : 0);
}

// A whole decimal integer (sign allowed), clamped to the i64 range.
bool parse_i64(std::string const& s, i64& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(s.c_str(), &end, 10);
  // The whole text must be used up: "12x" stops at the x and is refused.
  if (end != s.c_str() + s.size()) return false;
  out = v;  // strtoll saturates at the range's ends
  return true;
}

i32 clamp_i32(i64 v) { return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<i32>(v); }

std::string data_file(char const* name) {
  std::string dir = data_dir();
  // The name is appended as is, so data_dir has to end in a slash. An empty result means no data
  // folder, and readers and writers then do nothing.
  return dir.empty() ? std::string() : dir + name;
}

// The shared folder, kept private to the user: it holds the token.
std::string leaderboard_folder() {
  std::string dir = shared_dir("Leaderboard");
  if (!dir.empty()) {
    struct stat st;
    if (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 0777) != 0700)
      chmod(dir.c_str(), 0700);
  }
  return dir;
}

// The data folder of another game, named beside the shared folder but not
// made: reading a missing file there gives nothing either way, and a game
// not installed gets no folder.
std::string beside_leaderboard(char const* id) {
  std::string dir = shared_dir("Leaderboard");
  if (dir.size() < 2) return {};
  // From ".../Leaderboard/" the last slash is removed, then the text is cut after the slash before
  // it and the id added: ".../KM1/".
  dir.pop_back();
  std::size_t slash = dir.rfind('/');
  return slash == std::string::npos ? std::string() : dir.substr(0, slash + 1) + id + "/";
}

// Holds the shared folder's lock while the identity is read, completed and
// written, so that games starting together settle on one token.
struct IdentityLock {
  // Stays -1 when the folder is missing or cannot be opened; the start-up then goes on without a
  // lock.
  int fd = -1;
  explicit IdentityLock(std::string const& dir) {
    if (dir.empty()) return;
    // Close-on-exec matters for the lock: a child process that inherited the descriptor would keep
    // it held after this one closes it.
    fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    // Waits for another game to finish; a signal only restarts the wait, any other error goes on
    // unlocked.
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~IdentityLock() {
    if (fd >= 0) close(fd);  // releases the lock
  }
  // A copy would close the same descriptor twice.
  IdentityLock(IdentityLock const&) = delete;
  IdentityLock& operator=(IdentityLock const&) = delete;
};

bool system_random(unsigned char* out, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
    // continues from what has arrived.
    ssize_t r = getrandom(out + got, n - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += static_cast<std::size_t>(r);
  }
  return true;
}

std::string new_token() {
  // 32 bytes become 64 hex digits, the longest form token_valid accepts. If the random source
  // fails the result is empty, which load_files takes as no token for this run.
  unsigned char bytes[32];
  if (!random_bytes(bytes, sizeof bytes)) return {};
  static char const kHex[] = "0123456789abcdef";
  std::string t;
  for (unsigned char b : bytes) {
    t += kHex[b >> 4];
    t += kHex[b & 15];
  }
  return t;
}

void read_bests() {
  for (auto const& [k, v] : read_ini(data_file("leaderboard_bests.ini"))) {
    // A value that is not a number reads as 0.
    i64 score = std::strtoll(v.c_str(), nullptr, 10);  // as atoll, saturating
    g_local[k] = score;
  }
}

// One "key score combo" a line; a line that does not read is skipped (with
// a log line) so that the scores after it are kept.
void read_unsent() {
  std::string path = data_file("leaderboard_unsent.ini");
  if (path.empty()) return;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::istringstream fields(line);
    std::string k, score_text, combo_text, extra;
    fields >> k >> score_text >> combo_text;
    if (k.empty()) continue;  // an empty line
    i64 score = 0, combo = 0;
    // Exactly three fields are accepted: a fourth makes the line invalid, as does a score or combo
    // that isn't a whole number. A combo of -1 is fine; load_files queues bests with it.
    if (!(fields >> extra) && parse_i64(score_text, score) && parse_i64(combo_text, combo)) {
      g_unsent.push_back(Unsent{k, score, clamp_i32(combo)});
      continue;
    }
    nds_note("ryx leaderboard: leaderboard_unsent.ini line %d does not read: skipped", number);
  }
}

}  // namespace

char const* default_url() { return RYX_LEADERBOARD_URL; }

bool token_valid(std::string const& t) {
  // Only lowercase hex digits, 32 to 64 of them. That also keeps commas and line ends out, on
  // which the old= list and the ini files rely.
  if (t.size() < 32 || t.size() > 64) return false;
  for (char c : t)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::map<std::string, std::string> read_ini(std::string const& path) {
  std::map<std::string, std::string> out;
  if (path.empty()) return out;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    // Drops the carriage return of files saved with Windows line ends, which would otherwise stay
    // part of the value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // Splits at the first =, so a value may contain more of them; spaces are kept, and of two
    // lines with the same key the later wins.
    out[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}

std::string identity_file() {
  std::string dir = shared_dir("Leaderboard");
  return dir.empty() ? std::string() : dir + "identity.ini";
}

std::string key(int stage, int difficulty, bool button) {
  Game const& g = game();
  // A chart at difficulty 2 in touch play gives "KM1/<chart>/h/touch". The bests file splits at =
  // and the queue file at spaces, so chart ids must contain neither.
  std::string chart = stage >= 0 && static_cast<std::size_t>(stage) < g.stages.size() ? g.stages[stage] : "?";
  std::string k = std::string(g.id) + "/" + chart + "/";
  // The mask keeps the index within the four letters: 6 becomes 2, an h.
  k += "enhx"[difficulty & 3];
  k += button ? "/button" : "/touch";
  return k;
}

bool random_bytes(unsigned char* out, std::size_t n) {
  return g_random ? g_random(out, n) : system_random(out, n);
}

void set_random_for_tests(RandomSource source) { g_random = source; }

std::string cfg_text() {
  // The reverse of what load_files reads: an empty address is written as "off" and the default as
  // nothing, so a file that never chose a server follows the default of whichever build reads it.
  std::string url = cfg.url.empty() ? "off" : cfg.url == default_url() ? "" : cfg.url;
  std::string t =
      "# Leaderboards (ryx_leaderboard). The token owns your name on the server: keep it private.\n"
      "# (name and token: a copy of Leaderboard/identity.ini's, for older versions)\n";
  t += "shown=" + std::to_string(cfg.shown ? 1 : 0) + "\n";
  t += "url=" + url + "\n";
  t += "name=" + cfg.name + "\n";
  t += "token=" + cfg.token + "\n";
  t += "synced=" + std::to_string(cfg.synced ? 1 : 0) + "\n";
  return t;
}

std::string identity_text() {
  std::string t =
      "# Who you are on the leaderboards, in all three games. The token owns your name on the server: keep "
      "it "
      "private.\n";
  t += "name=" + cfg.name + "\n";
  t += "token=" + cfg.token + "\n";
  t += "linked=" + std::to_string(cfg.linked ? 1 : 0) + "\n";
  t += "old=";
  // Each token is followed by a comma, the last one too; the empty piece this leaves is dropped on
  // reading because it is no valid token.
  for (std::string const& o : cfg.old) t += o + ",";
  t += "\n";
  return t;
}

void save_cfg() {
  if (!g_cfg.window) return;
  std::string path = data_file("leaderboard.ini");
  if (path.empty()) return;
  // Written as a secret file because it carries a copy of the token.
  atomic_write(path, cfg_text(), FileMode::kSecret);  // a failure keeps the old file; no message
}

void save_identity() {
  if (!g_cfg.window) return;
  std::string dir = leaderboard_folder();
  // Without a shared folder nothing is written, and this relative path serves only the log line.
  std::string path = dir.empty() ? std::string("Leaderboard/identity.ini") : dir + "identity.ini";
  AtomicWriteResult r;
  if (!dir.empty()) r = atomic_write(path, identity_text(), FileMode::kSecret);
  if (!r.created)
    nds_note("ryx leaderboard: cannot write %s", path.c_str());
  else if (!r.ok)
    nds_note("ryx leaderboard: cannot save %s", path.c_str());
}

void save_unsent() {
  if (!g_cfg.window) return;
  std::string path = data_file("leaderboard_unsent.ini");
  if (path.empty()) return;
  // An empty queue is stored as no file at all, so sent scores don't come back at the next start.
  if (g_unsent.empty()) {
    unlink(path.c_str());  // a failure is ignored
    return;
  }
  std::string t;
  for (Unsent const& u : g_unsent)
    t += u.key + " " + std::to_string(u.score) + " " + std::to_string(u.combo) + "\n";
  atomic_write(path, t, FileMode::kSecret);
}

void save_bests() {
  if (!g_cfg.window) return;
  std::string path = data_file("leaderboard_bests.ini");
  if (path.empty()) return;
  std::string t;
  for (auto const& [k, v] : g_local) t += k + "=" + std::to_string(v) + "\n";
  atomic_write(path, t);
}

// Changes the queue in memory only; the caller holds g_mu and calls save_unsent afterwards. At the
// limit the oldest entry gives way to the new one.
void queue_add(Unsent const& u) {
  g_unsent.push_back(u);
  while (g_unsent.size() > kQueueLimit) g_unsent.erase(g_unsent.begin());
}

namespace {

// load's steps up to the sender, with g_mu held (no thread runs yet, but the
// writers expect it).
void load_files() {
  // this game's settings; its name and token are the first candidate
  auto own = read_ini(data_file("leaderboard.ini"));
  auto shown = own.find("shown");
  // Shown unless the file says 0, so a first start has the board on.
  cfg.shown = shown == own.end() || shown->second != "0";
  auto url = own.find("url");
  // A missing or empty url means the default server, "off" means none and is kept as an empty
  // string, anything else is taken literally.
  cfg.url = url == own.end() || url->second.empty() ? std::string(default_url())
            : url->second == "off"                  ? std::string()
                                                    : url->second;
  cfg.synced = value_or_empty(own, "synced") == "1";
  std::vector<Candidate> candidates{{value_or_empty(own, "name"), value_or_empty(own, "token")}};

  {
    // Held until the end of this block, past save_identity: let go earlier, two games starting
    // together could each make a token. Without a window nothing is locked, as nothing will be
    // written.
    IdentityLock identity_lock(g_cfg.window ? leaderboard_folder() : std::string());
    auto id = read_ini(identity_file());
    cfg.name = value_or_empty(id, "name");
    cfg.token = value_or_empty(id, "token");
    cfg.linked = value_or_empty(id, "linked") == "1";
    cfg.old.clear();
    std::string old = value_or_empty(id, "old");
    std::size_t at = 0;
    // Takes "a,b," apart into a, b and an empty last piece; without a final comma the end of the
    // text closes the last one. Pieces that are not tokens are left out.
    while (at <= old.size()) {
      std::size_t comma = old.find(',', at);
      if (comma == std::string::npos) comma = old.size();
      std::string piece = old.substr(at, comma - at);
      if (token_valid(piece)) cfg.old.push_back(piece);
      at = comma + 1;
    }

    // older versions kept a name and token in each game's own file
    for (char const* gid : kGameIds) {
      // The running game is skipped because its file is already the first candidate.
      std::string other_dir = std::string(gid) == game().id ? std::string() : beside_leaderboard(gid);
      if (other_dir.empty()) continue;
      auto other = read_ini(other_dir + "leaderboard.ini");
      candidates.push_back({value_or_empty(other, "name"), value_or_empty(other, "token")});
    }
    if (!token_valid(cfg.token)) {
      Candidate const* pick = nullptr;
      // Used only when the identity file has no valid token. The first pass wants a name that was
      // chosen: if this game has Rusher-9f3c and KM1 has Ace, KM1's pair wins although it comes
      // later.
      for (Candidate const& c : candidates)
        if (token_valid(c.token) && !c.name.empty() && c.name != default_name(c.token)) {
          pick = &c;
          break;
        }
      // No chosen name anywhere: the first valid token will do, this game's own before the others.
      if (!pick)
        for (Candidate const& c : candidates)
          if (token_valid(c.token)) {
            pick = &c;
            break;
          }
      if (pick) {
        cfg.name = pick->name;
        cfg.token = pick->token;
      }
    }
    // Valid tokens that were not picked are remembered in cfg.old, each once, and linked falls
    // back to false whenever the list grows.
    for (Candidate const& c : candidates) {
      if (!token_valid(c.token) || c.token == cfg.token) continue;
      bool known = false;
      for (std::string const& o : cfg.old) known = known || o == c.token;
      if (known) continue;
      cfg.old.push_back(c.token);
      cfg.linked = false;
    }
    while (!cfg.url.empty() && cfg.url.back() == '/') cfg.url.pop_back();

    // Comes after the search through all candidates, so a new token is made only if no game has
    // one.
    if (!token_valid(cfg.token)) {
      cfg.token = new_token();
      if (cfg.token.empty())
        nds_note("ryx leaderboard: no random source: no token this run, nothing is sent");
    }
    if (cfg.name.empty() && !cfg.token.empty()) cfg.name = default_name(cfg.token);
    if (token_valid(cfg.token)) save_identity();  // a run without a token leaves the file alone
  }

  read_bests();
  read_unsent();
  // Done once per game: with a server set, each local best joins the queue with combo -1, as the
  // bests file keeps no combo. The queue is saved before synced=1 is, so a stop in between queues
  // the bests again instead of losing them.
  if (!cfg.synced && !cfg.url.empty()) {
    for (auto const& [k, v] : g_local) g_unsent.push_back(Unsent{k, v, -1});
    cfg.synced = true;
    save_unsent();
  }
  if (!cfg.url.empty() && !url_usable(cfg.url))
    nds_note("ryx leaderboard: the server address is not http or https: nothing is sent");
  // Also refreshes this game's copy of the name and token after the identity is settled.
  save_cfg();
}

}  // namespace

void load() {
  if (g_loaded_cfg) return;
  // Set before the work, so a later call returns at once whatever the files held. Most entry
  // points call load first and rely on this being cheap.
  g_loaded_cfg = true;
  {
    std::lock_guard lock(g_mu);
    load_files();
  }
  // Runs after g_mu is released, as in counted_clear, and picks up scores left over from earlier
  // runs.
  send_unsent();
}

}  // namespace ryx::lb
