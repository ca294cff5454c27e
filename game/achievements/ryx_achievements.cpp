// RetroAchievements: the settings, the sign-in file, the client's set-up and
// the memory it reads, sign-in, sign-out, the switch and the status line.
#include "ryx_achievements.h"

#include <SDL2/SDL_filesystem.h>
#include <SDL2/SDL_stdinc.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "cpu/mem.h"
#include "game/core/games.h"
#include "game/core/ryx_paths.h"
#include "machine/config.h"
#include "machine/log.h"
#include "platform/atomic_file.h"
#include "ryx_ra_module.h"

namespace ryx {

// settings.ini's writer, of the game layer's settings (until it lands, the
// skins' stand-in).
void settings_save();

namespace ra {
// Null until ra_init creates it, and null for the whole run under Unlock All or without a window
// or the ra-spectator port. The functions below test it before they call the client.
RaClient* g_client = nullptr;
std::string g_agent;
bool g_spectator = false;
bool g_paused = true;
char const* g_why = "not signed in";
}  // namespace ra

using namespace ra;

namespace {

// Where read_memory places the data TCM in the client's flat address space; main RAM starts at 0
// there.
constexpr u32 kDtcmAddress = 0x01000000;
std::string g_status = "Not signed in";

std::string login_path() {
  char* pref = SDL_GetPrefPath("ryx-native", "RetroAchievements");
  if (!pref) return {};
  std::string path = std::string(pref) + "login.ini";
  SDL_free(pref);
  return path;
}

// A missing file or folder leaves the settings as they were. Lines with neither key are skipped,
// which covers the "#" heading save_login writes; if a key appears twice, the last one counts.
void read_login() {
  std::string path = login_path();
  FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "r");
  if (!f) return;
  AchievementSettings& s = achievements();
  char line[512];
  while (std::fgets(line, sizeof line, f)) {
    std::size_t n = std::strlen(line);
    while (n && (line[n - 1] == '\r' || line[n - 1] == '\n')) line[--n] = 0;
    if (std::strncmp(line, "user=", 5) == 0) s.user = line + 5;
    if (std::strncmp(line, "token=", 6) == 0) s.token = line + 6;
  }
  // The buffer may still hold the token line, so it is cleared on the stack before return.
  explicit_bzero(line, sizeof line);
  std::fclose(f);
}

// The token is a secret: mode 0600, a missing folder made 0700.
void save_login() {
  // A spectator run without a window writes nothing, so it cannot replace the stored sign-in.
  if (g_spectator && !g_cfg.window) return;
  std::string path = login_path();
  if (path.empty()) return;
  AchievementSettings const& s = achievements();
  // The keys must match those read_login looks for. After a sign-out the file still has "token="
  // with nothing behind it, which reads back as an empty token and so starts no sign-in.
  std::string text =
      "# RetroAchievements sign-in for ryx-native (RYX, Kazoo 1 and 2): RA's token, not the password\n";
  text += "user=" + s.user + "\ntoken=" + s.token + "\n";
  atomic_write(path, text, FileMode::kSecret);
  explicit_bzero(text.data(), text.size());
}

// Byte by byte, each address masked into its region: main RAM, then the
// data TCM while it is on; the count stops at the first other byte.
u32 read_memory(u32 address, u8* buffer, u32 count, RaClient*) {
  // A read that leaves the known regions part-way returns what it got: four bytes of which the
  // third lies outside give 2, with two bytes of buffer filled.
  for (u32 i = 0; i < count; ++i) {
    u32 a = address + i;
    if (a < kMainSize) {
      buffer[i] = g_main[a & (kMainSize - 1)];
    } else if (a - kDtcmAddress < g_dtcm_size && a - kDtcmAddress < kDtcmSize) {
      // The offset is unsigned, so an address below the TCM wraps to a huge value and fails both
      // comparisons above. 0x01000004 reads g_dtcm[4].
      buffer[i] = g_dtcm[(a - kDtcmAddress) & (kDtcmSize - 1)];
    } else {
      return i;
    }
  }
  return count;
}

void log_message(char const* message, RaClient const*) { nds_note("ryx ra: %s", message); }

// Ends each load that reports back, good or bad. A null error_message means the server did not
// know the file's hash.
void game_loaded(int result, char const* error_message, RaClient* client, void*) {
  RaGame const* game = rac_game_info(client);
  if (result == kRaOk && game) {
    RaGameSummary summary;
    rac_user_game_summary(client, &summary);
    std::string counts = std::to_string(summary.num_unlocked_achievements) + " of " +
                         std::to_string(summary.num_core_achievements);
    g_status = game->title + ": " + counts + " earned (casual)";
    toast(game->title, counts + " achievements earned. Casual mode.", 5);
  } else {
    g_status =
        std::string("No achievement set: ") + (error_message ? error_message : "the game is not known");
    toast("RetroAchievements", g_status, 5);
  }
}

// The answer to both kinds of sign-in. On success the token the server returned is stored,
// whichever way the user signed in, and the game load starts from here because it needs a
// signed-in user.
void logged_in(int result, char const* error_message, RaClient* client, void*) {
  RaUser const* user = rac_user_info(client);
  AchievementSettings& s = achievements();
  if (result == kRaOk && user) {
    s.user = user->username;
    s.token = user->token;
    save_login();
    g_status = "Signed in as " + user->display_name;
    rac_begin_identify_and_load_game(client, kRaConsoleNintendoDs, g_cfg.rom.c_str(), nullptr, 0, game_loaded,
                                     nullptr);
    return;
  }
  g_status = std::string("Sign-in failed: ") + (error_message ? error_message : "?");
  toast("RetroAchievements", g_status, 5);
  // Only refused credentials or an expired token discard the stored token. After a network failure
  // it stays, so a later start can try again; the user name stays in both cases.
  if (result == kRaInvalidCredentials || result == kRaExpiredToken) {
    explicit_bzero(s.token.data(), s.token.size());
    s.token.clear();
    save_login();
  }
}

void login_with_token() {
  AchievementSettings const& s = achievements();
  g_status = "Signing in...";
  rac_begin_login_with_token(g_client, s.user.c_str(), s.token.c_str(), logged_in, nullptr);
}

}  // namespace

void ra::reset_status_for_tests() { g_status = "Not signed in"; }

AchievementSettings& achievements() {
  static AchievementSettings s;
  return s;
}

void ra_init() {
  // Returning before rac_create leaves g_client null, which turns the other entry points into
  // no-ops for the client.
  if (unlock_all_active()) {
    g_status = "Off: Unlock All is on (it has a save of its own)";
    return;
  }
  init_test_hooks();
  g_spectator = g_cfg.ports.count("ra-spectator") != 0;
  if (!g_cfg.window && !g_spectator) return;
  read_login();
  AchievementSettings& s = achievements();
  // A run without a window gets here only as a spectator, and it signs in whatever settings.ini
  // says.
  if (!g_cfg.window) s.on = true;
  g_client = rac_create(read_memory, server_call);
  std::string id = game().id;
  // tolower is undefined for negative values, hence the cast through unsigned char.
  for (char& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  char clause[128];
  rac_user_agent_clause(clause, sizeof clause);
  g_agent = "ryx-native/1.3.5 (Windows NT 10.0) " + id + "/1.3.5 " + clause;
  if (g_cfg.ports.count("ra-log")) rac_enable_logging(g_client, log_message);
  rac_set_event_handler(g_client, event);
  rac_set_spectator_mode(g_client, g_spectator);
  if (s.on && !s.user.empty() && !s.token.empty()) login_with_token();
}

std::string ra_status() { return g_status; }

char const* ra_paused_by() { return g_paused ? g_why : nullptr; }

bool ra_signed_in() { return g_client && rac_user_info(g_client); }

RaClient* ra_client() { return g_client; }

void ra_login(std::string const& user, std::string& password) {
  if (!g_client) return;
  g_status = "Signing in...";
  rac_begin_login_with_password(g_client, user.c_str(), password.c_str(), logged_in, nullptr);
  // The login request was built inside the call above, so the password is no longer needed. It is
  // overwritten before clear(), which only resets the length.
  explicit_bzero(password.data(), password.size());
  password.clear();
}

void ra_logout() {
  if (!g_client) return;
  // The user name stays in the settings to prefill the next sign-in; only the token goes, from
  // memory and then from the file.
  rac_unload_game(g_client);
  rac_logout(g_client);
  AchievementSettings& s = achievements();
  explicit_bzero(s.token.data(), s.token.size());
  s.token.clear();
  save_login();
  g_status = "Not signed in";
}

void ra_set_on(bool on) {
  AchievementSettings& s = achievements();
  s.on = on;
  settings_save();
  if (!g_client) return;
  if (!on) {
    // The user stays signed in, but the unload also makes the client drop the answer to a sign-in
    // still on its way.
    rac_unload_game(g_client);
    g_status = "Achievements off";
  } else if (!s.token.empty()) {
    // Goes through a full sign-in even if the user is still signed in, since the load is started
    // by logged_in. Without a token nothing starts.
    login_with_token();
  }
}

}  // namespace ryx
