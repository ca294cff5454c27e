// The game layer's start, in its fixed order: port options override what
// settings.ini set, so the readers run after it.
#include "ryx_settings.h"

#include "game/achievements/ryx_achievements.h"
#include "game/customs/ryx_customs.h"
#include "game/hbwa/ryx_hbwa.h"
#include "game/skins/ryx_skins.h"
#include "ryx_buttons.h"
#include "ryx_fx.h"
#include "ryx_play.h"
#include "ryx_rumble.h"
#include "ryx_timing.h"

namespace ryx {

void init() {
  // settings.ini is read here first (windowed runs) once it exists
  buttons_options();
  timing_options();
  play_options();
  fx_options();
  skins_options();
  rumble_options();
  customs_init();
  ra_init();
  hbwa_init();
}

}  // namespace ryx
