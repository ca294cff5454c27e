// The leaderboard module's shared state and its parts: files and identity,
// the network side with its threads, the in-song board. Internal to
// game/leaderboard/ and its tests.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "cpu/arm.h"

namespace ryx::lb {

// The leaderboard settings of this game and the player's identity.
struct Config {
  bool shown = true;             // the in-song board is shown
  std::string url;               // server base address without trailing '/'; empty: offline
  std::string name;              // display name on the boards
  std::string token;             // identity token (owns the name on the server)
  std::vector<std::string> old;  // earlier tokens the server is to join to token
  bool linked = false;           // the server has joined old to token
  bool synced = false;           // the local bests were queued once for upload
};

// One score the server has not accepted yet.
struct Unsent {
  std::string key;
  i64 score = 0;
  i32 combo = 0;  // -1: a best of the one-time upload (combo unknown)
  bool operator==(Unsent const&) const = default;
};

struct BoardEntry {
  std::string name;
  i64 score = 0;
  i32 rank = 0;
};

// What is known of one board, by its key.
struct Board {
  std::vector<BoardEntry> entries;
  i32 you_rank = 0;
  i64 you_score = 0;
  bool requested = false;  // a fetch was started; none again while set
  bool answered = false;   // the last answer read as JSON
  std::string error;       // "offline", "the server said N", ...; empty otherwise
};

// g_mu guards cfg's url, name, token, old and linked, g_unsent, g_boards,
// g_refused, g_sending and g_threads. g_local, shown and synced belong to the
// main thread.
extern Config cfg;
extern std::mutex g_mu;
extern std::vector<Unsent> g_unsent;
extern std::map<std::string, i64> g_local;
extern std::map<std::string, Board> g_boards;
extern std::string g_refused;
extern bool g_sending;
extern bool g_loaded_cfg;

constexpr std::size_t kQueueLimit = 500;

// ---- files and identity ----

// The default leaderboard server (an https base address).
char const* default_url();
// 32 to 64 characters, each 0-9 or a-f.
bool token_valid(std::string const& t);
// key=value lines: "#" lines, empty lines and lines without "=" skipped,
// one trailing "\r" dropped, a later key wins. A missing file: empty.
std::map<std::string, std::string> read_ini(std::string const& path);
std::string identity_file();
// "GAME/CHART/d/mode": chart "?" outside the stage list, the letter of
// "enhx" at difficulty & 3, mode "button" or "touch".
std::string key(int stage, int difficulty, bool button);
// The start-up: settings, identity (with the candidates of older files and
// the other games), bests, the queue, the one-time upload, then the sender.
void load();
// Writers, each only in windowed runs. Callers that share their data with a
// thread hold g_mu.
void save_cfg();
void save_identity();
void save_unsent();
void save_bests();
// The text of leaderboard.ini and identity.ini for the values in force.
std::string cfg_text();
std::string identity_text();
// Adds a score to the queue (under g_mu), dropping the oldest past the limit.
void queue_add(Unsent const& u);

// ---- network ----

// The url is http:// or https:// (the only addresses anything is sent to).
bool url_usable(std::string const& url);
// Percent-encoding: letters, digits, '-', '.', '_' kept, every other byte %XX.
std::string enc(std::string const& text);
// "game=..&chart=..&diff=..&mode=.." of a board key.
std::string query(std::string const& key);
// One exchange; status 0 when no status arrived.
std::string http(std::string const& url, std::string const& body, int& status);
// The POST bodies, compact JSON.
std::string score_body(std::string const& key, std::string const& name, std::string const& token, i64 score,
                       i32 combo);
std::string link_body(std::string const& token, std::vector<std::string> const& old);
// The board an answer of the given status makes.
Board board_of(int status, std::string const& answer);
// Starts the download of one board unless one was requested.
void fetch(std::string const& key);
// Starts the sender when there is work and none runs.
void send_unsent();

// ---- the in-song board ----

struct Row {
  i32 rank = 0;
  std::string name;
  i64 score = 0;
  bool live = false;  // the song being played now
  bool me = false;    // the player's own line
};
// The rows of a board around the live score, ranked 1, 2, 3...
std::vector<Row> board_rows(Board const* board, std::string const& name, i64 local_best, i64 live_score);
// Indices of the rows drawn: the first three, then up to five from two
// above the live row.
std::vector<std::size_t> shown_rows(std::vector<Row> const& rows);
// The board's place beside the DS screens, in ImGui coordinates.
struct BoardBox {
  float x = 0, y = 0, width = 0, height = 0;
  bool wide = false;
};
// right: the left edge of the leftmost shown DS screen, or < 0 for none.
BoardBox board_box(float fs, float view_x, float view_y, float view_w, float view_h, float right, int rows);
// The line under the rows (empty: none).
std::string board_status(bool offline, std::string const& refused, Board const* board);
// The settings window's Save: name, url (trailing '/' dropped), files,
// refusal and boards cleared, then the sender.
void apply_settings(std::string const& name, std::string const& url);
// Draws the board for key with the live score; the Tab notice; the window.
void draw_board(int stage, int difficulty, bool button, i64 live_score);
void draw_notice(u64 until_ms);
void draw_settings(bool* open);

// ---- threads ----

// Counts a detached thread in and out (under g_mu).
void thread_started();
void thread_ended();

// ---- tests ----

// Waits until no thread of the module runs; false after timeout_ms.
bool wait_idle_for_tests(int timeout_ms);
// Waits for idle threads, then clears every record as before the start.
void reset_for_tests();
// The source of the new token's bytes (null: getrandom); false: none.
using RandomSource = bool (*)(unsigned char* out, std::size_t n);
void set_random_for_tests(RandomSource source);
bool random_bytes(unsigned char* out, std::size_t n);

}  // namespace ryx::lb
