// Stand-in for the launcher link until it is built: no link.
#include "ryx_hbwa.h"

namespace ryx {

void hbwa_init() {}
void hbwa_frame(u64 vblank) {}

}  // namespace ryx
