// The entries of the options bar's Look menu: the skins, the game's own
// pictures, the import and the HD approach circles.
#include <imgui.h>

#include "game/skins/ryx_skins.h"
#include "game/skins/ryx_skins_pending.h"

namespace ryx {
namespace {

void choose(std::string const& name, int rings) {
  skin().name = name;
  skin().hd_rings = rings;
  skins_apply();
  settings_save();
}

}  // namespace

void skins_look_menu() {
  SkinSettings const current = skin();
  for (std::string const& name : skins_list()) {
    if (ImGui::MenuItem(name.c_str(), nullptr, current.name == name)) choose(name, current.hd_rings);
  }
  if (ImGui::MenuItem("The game's own", nullptr, current.name.empty())) choose("", current.hd_rings);
  if (ImGui::MenuItem("Import osu! skin...")) skin_import_dialog();
  if (!hd_rings_available(1)) return;
  ImGui::Separator();
  ImGui::TextDisabled("HD approach circles");
  char const* const labels[4] = {"Off", "Normal", "Thin", "Thinner"};
  for (int n = 0; n < 4; ++n) {
    if (n > 0 && !hd_rings_available(n)) continue;
    if (ImGui::MenuItem(labels[n], nullptr, current.hd_rings == n)) choose(current.name, n);
  }
}

}  // namespace ryx
