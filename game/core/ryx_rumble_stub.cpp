// Stand-in for the rumble and the trigger resistance until they are built.
#include "ryx_rumble.h"

namespace ryx {

RumbleSettings& rumble() {
  static RumbleSettings s;
  return s;
}

void rumble_options() {}
void rumble_judged(u32 note, int grade) {}
void rumble_frame(SongView const& view, u64 vblank) {}
void trigger_resistance(SongView const& view) {}

}  // namespace ryx
