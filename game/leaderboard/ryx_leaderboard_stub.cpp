// Stand-in for the leaderboards until they are built: no board.
#include "ryx_leaderboard.h"

namespace ryx {

void leaderboard_frame(u64 vblank) {}
bool leaderboard_key(int scancode) { return false; }

bool* leaderboard_shown() {
  static bool shown = false;
  return &shown;
}

void leaderboard_saved() {}
void leaderboard_settings_open() {}
void leaderboard_draw() {}

}  // namespace ryx
