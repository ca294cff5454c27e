// Stand-in for the Customs screens until they are built: never open.
#include "ryx_customs_inner.h"

namespace ryx {

void customs_ui_open() {}
bool customs_ui_escape() { return false; }
void customs_ui_draw() {}

}  // namespace ryx
