// Stand-in for the assists, autoplay and replays until they are built.
#include "ryx_play.h"

namespace ryx {

AssistSettings& assists() {
  static AssistSettings s;
  return s;
}

void play_options() {}
void play_frame(u64 vblank) {}

}  // namespace ryx
