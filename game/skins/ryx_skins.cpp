// The skins folder, its skin folders and HD approach ring folders, the
// skin choice and its texture-pack folders.
#include "game/skins/ryx_skins.h"

#include <algorithm>
#include <system_error>

#include "display/display.h"
#include "game/core/games.h"
#include "game/core/ryx_paths.h"
#include "game/skins/ryx_skin_osu.h"
#include "machine/config.h"
#include "machine/log.h"

namespace fs = std::filesystem;

namespace ryx {
namespace {

// skins_options copies the command options into the shared settings and calls skins_apply, which
// turns them into a list of texture-pack folders for the sink or the display. The folder lookups
// all start from skins_folder, which may name a folder that does not exist. This table is indexed
// by the hd_rings setting, where 0 means off.
char const* const kHdRings[4] = {"", "_hd-rings", "_hd-rings-thin", "_hd-rings-thinner"};

// While this is null, skins_apply hands the folders to the display directly.
PackSink g_sink = nullptr;

bool is_dir(fs::path const& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

}  // namespace

SkinSettings& skin() {
  static SkinSettings s;
  return s;
}

// A folder beside the program wins over one beside the dump. If neither exists, the path beside
// the program is returned anyway; an empty result means the game names no skins folder.
std::string skins_folder() {
  std::string const name = game().skins_folder;
  if (name.empty()) return "";
  fs::path const beside_program = path_of(exe_dir()) / path_of(name);
  fs::path const beside_dump = path_of(g_cfg.rom).parent_path() / path_of(name);
  std::error_code ec;
  if (fs::exists(beside_program, ec)) return text_of(beside_program);
  if (fs::exists(beside_dump, ec)) return text_of(beside_dump);
  return text_of(beside_program);
}

std::vector<std::string> skins_list() {
  std::vector<std::string> names;
  std::string const folder = skins_folder();
  if (folder.empty()) return names;
  std::error_code ec;
  fs::directory_iterator it(path_of(folder), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    // A separate error code, so an entry whose type cannot be read is skipped without ending the
    // loop.
    std::error_code type_ec;
    if (!it->is_directory(type_ec)) continue;
    std::string const name = text_of(it->path().filename());
    // a line break in a name would break the settings.ini line it goes to
    if (!name.empty() && name[0] != '_' && name.find_first_of("\r\n") == std::string::npos)
      names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool hd_rings_available(int n) {
  // Guards the table index as well; 0, for off, counts as not available.
  if (n < 1 || n > 3) return false;
  std::string const folder = skins_folder();
  return !folder.empty() && is_dir(path_of(folder) / kHdRings[n]);
}

void skins_set_pack_sink(PackSink sink) { g_sink = sink; }

void skins_apply() {
  // Set once a list has been sent. From then on an empty list is sent too, which clears the
  // earlier folders; before that, an empty one changes nothing.
  static bool applied = false;
  // An explicit tex-pack option takes precedence, and the skin choice is then not applied.
  if (g_cfg.ports.count("tex-pack")) return;
  std::vector<std::string> folders;
  std::string const folder = skins_folder();
  SkinSettings const& s = skin();
  if (!folder.empty() && !s.name.empty()) {
    fs::path const dir = path_of(folder) / path_of(s.name);
    if (is_dir(dir)) {
      folders.push_back(text_of(dir));
    } else {
      nds_note("ryx skins: no skin %s in %s", s.name.c_str(), folder.c_str());
    }
  }
  if (hd_rings_available(s.hd_rings)) folders.push_back(text_of(path_of(folder) / kHdRings[s.hd_rings]));
  if (folders.empty() && !applied) return;
  applied = true;
  if (g_sink) {
    g_sink(folders);
  } else {
    display_set_texture_packs(folders);
  }
}

void skins_options() {
  auto const& ports = g_cfg.ports;
  if (auto it = ports.find("skin-import"); it != ports.end()) skin_import_now(it->second);
  if (auto it = ports.find("skin"); it != ports.end()) skin().name = it->second;
  if (auto it = ports.find("hd-rings"); it != ports.end()) {
    std::string const& v = it->second;
    // Values other than "off", "thin" and "thinner", including an empty one, select the normal
    // rings, 1.
    skin().hd_rings = v == "off" ? 0 : v == "thin" ? 2 : v == "thinner" ? 3 : 1;
  }
  skins_apply();
}

}  // namespace ryx
