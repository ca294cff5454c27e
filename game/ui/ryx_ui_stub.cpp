// Stand-in for the options bar until it is built: it never has the mouse.
#include "ryx_ui.h"

namespace ryx {

bool ui_wants_mouse() { return false; }

}  // namespace ryx
