// Stand-in for the customs module until it is built: never in customs mode.
#include "ryx_customs.h"

namespace ryx {

void customs_init() {}
bool customs_frame(NdsInput& in, u64 vblank) { return false; }
Custom const* custom_playing() { return nullptr; }
void customs_volume_changed() {}
void customs_back_to_campaign() {}
void customs_ui_open() {}
bool customs_ui_escape() { return false; }
void customs_ui_draw() {}

}  // namespace ryx
