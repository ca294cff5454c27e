// The skin entries of the options bar's Look menu: the game's own pictures,
// the skins, the import and the HD approach circles.
#include <imgui.h>

#include "game/core/ryx_settings.h"
#include "game/skins/ryx_skins.h"

namespace ryx {
namespace {

void choose(std::string const& name, int rings) {
  skin().name = name;
  skin().hd_rings = rings;
  skins_apply();
  settings_save();
}

void tooltip(char const* text) {
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

}  // namespace

void skins_look_menu() {
  SkinSettings const current = skin();
  ImGui::TextDisabled("Skin (pictures only: the game's sounds stay)");
  if (ImGui::MenuItem("The game's own", nullptr, current.name.empty())) choose("", current.hd_rings);
  ImGui::PushID("skins");  // a folder may share a label with the items around
  for (std::string const& name : skins_list()) {
    if (ImGui::MenuItem(name.c_str(), nullptr, current.name == name)) choose(name, current.hd_rings);
  }
  ImGui::PopID();
  if (ImGui::MenuItem("Import osu! skin...")) skin_import_dialog();
  tooltip(
      "An osu!standard skin: its .osk, or skin.ini in its unpacked folder. The circles,\n"
      "numbers, approach circles, slider ball, judgements and spinner; one import\n"
      "serves all three games.");
  if (!hd_rings_available(1)) return;
  ImGui::Separator();
  ImGui::TextDisabled("HD approach circles");
  if (ImGui::MenuItem("Off (the game's own)", nullptr, current.hd_rings == 0)) choose(current.name, 0);
  char const* const labels[4] = {"", "Normal", "Thin", "Thinner"};
  for (int n = 1; n < 4; ++n) {
    if (!hd_rings_available(n)) continue;
    if (ImGui::MenuItem(labels[n], nullptr, current.hd_rings == n)) choose(current.name, n);
    tooltip("The shrinking rings drawn smooth at any resolution (a skin's own come first).");
  }
}

}  // namespace ryx
