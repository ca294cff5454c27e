// Stand-in for the achievements module until it is built: no client.
#include "ryx_achievements.h"

namespace ryx {

AchievementSettings& achievements() {
  static AchievementSettings s;
  return s;
}

void ra_init() {}
void ra_frame(u64 vblank) {}
std::string ra_status() { return "Not signed in"; }
char const* ra_paused_by() { return nullptr; }
bool ra_signed_in() { return false; }
RaClient* ra_client() { return nullptr; }
void ra_set_on(bool on) { achievements().on = on; }
void ra_login(std::string const& user, std::string& password) {}
void ra_logout() {}
std::vector<RaToast> ra_toasts() { return {}; }

}  // namespace ryx
