// Stand-in for the skins module until it is built: no skins, nothing to
// apply.
#include "ryx_skins.h"

namespace ryx {

SkinSettings& skin() {
  static SkinSettings s;
  return s;
}

std::vector<std::string> skins_list() { return {}; }
bool hd_rings_available(int n) { return false; }
void skins_apply() {}
void skins_options() {}
void skin_import_dialog() {}
void skin_import_frame() {}

}  // namespace ryx
