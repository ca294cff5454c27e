// Defaults for services the skins module uses before their modules are
// linked; weak, so that the real definitions win wherever they are.
#include "game/skins/ryx_skins_pending.h"

#include "machine/log.h"

[[gnu::weak]] void display_set_texture_packs(std::vector<std::string> const& folders) {
  nds_note("ryx skins: %zu texture-pack folders, and no texture packs in this build", folders.size());
}
