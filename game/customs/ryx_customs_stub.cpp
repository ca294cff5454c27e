// Stand-in for the customs-mode processes, the autopilot, HD audio and the
// Customs screens until they are built: never in customs mode.
#include "ryx_customs_inner.h"

namespace ryx {

void customs_mode_start() {}
bool customs_frame(NdsInput& in, u64 vblank) { return false; }
void customs_volume_changed() {}
void customs_back_to_campaign() {}
void customs_ui_open() {}
bool customs_ui_escape() { return false; }
void customs_ui_draw() {}

}  // namespace ryx
