// RetroAchievements: what the game layer calls of the achievements module.
#pragma once

#include <string>
#include <vector>

#include "cpu/arm.h"

namespace ryx {

struct AchievementSettings {
  bool on = true;     // settings.ini "achievements"
  std::string user;   // the stored user name, prefills the sign-in
  std::string token;  // the service's sign-in token (never the password); empty: none
};

// A toast shown over the game.
struct RaToast {
  std::string title;
  std::string body;  // may be empty
};

// The module's own client over rcheevos' runtime and web requests (the
// rcheevos of this platform has no rc_client); ryx_ra_client.h has what
// callers read of it (rac_game_info, rac_user_game_summary,
// rac_achievement_list).
struct RaClient;

AchievementSettings& achievements();
// Once, after settings.ini was read.
void ra_init();
// Per emulated frame, after the rumble and the trigger resistance.
void ra_frame(u64 vblank);
// The status line ("Not signed in" at first).
std::string ra_status();
// Why achievements are paused, or null while they run.
char const* ra_paused_by();
bool ra_signed_in();
// The client, or null before ra_init or under Unlock All.
RaClient* ra_client();
// Stores on, writes settings.ini, unloads the game or signs in again.
void ra_set_on(bool on);
// Signs in with user and password; password is wiped.
void ra_login(std::string const& user, std::string& password);
void ra_logout();
// The toasts still on display, oldest first.
std::vector<RaToast> ra_toasts();

}  // namespace ryx
