// Data folders, portable mode and the configuration hook.
#include "ryx_paths.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "machine/config.h"
#include "machine/log.h"
#include "platform/data_folder.h"
#include "platform/file_atomic.h"
#include "ryx_unlock.h"

namespace ryx {

namespace {

std::string g_data;
bool g_unlock_active = false;
bool g_unlock_setting = false;
std::string g_exe_dir_override;

constexpr char kVersionSuffix[] = "  (ryx-native 1.3.5)";
constexpr char kDefaultOut[] = "build/run";

// The unlock_all= line of a settings.ini: the first line of at least 11
// characters that begins with the key decides; none (or no file) is off.
bool read_unlock_setting(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() >= 11 && line.compare(0, 11, "unlock_all=") == 0)
      return std::atoi(line.c_str() + 11) != 0;
  }
  return false;
}

// Port keys of runs that must not use Unlock All: a custom song, and the
// customs-mode runs on the campaign save or that make a start save.
bool unlock_forbidden(NdsConfig const& c) {
  for (char const* key : {"custom", "campaign-save", "customs-first-boot", "customs-make-start-save"})
    if (c.ports.count(key)) return true;
  return false;
}

// A short save grows to the chip's size with 0xFF (what erased backup
// memory reads as); the file is rewritten whole.
void pad_save(std::string const& path, u32 chip) {
  std::error_code ec;
  std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size >= chip) return;
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  std::vector<char> bytes(static_cast<size_t>(size));
  if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) return;
  in.close();
  bytes.resize(chip, static_cast<char>(0xFF));
  if (!file_write_atomic(path, bytes.data(), bytes.size())) {
    nds_note("ryx: cannot pad the save %s", path.c_str());
    return;
  }
  nds_note("ryx: the save %s was %llu bytes, padded to the chip's %u", path.c_str(),
           static_cast<unsigned long long>(size), chip);
}

// The save beside a campaign save path: its stem + "_unlocked.sav".
std::string unlocked_beside(std::string const& campaign) {
  std::filesystem::path p(campaign);
  return (p.parent_path() / (p.stem().string() + "_unlocked.sav")).string();
}

std::string working_folder() {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::current_path(ec);
  return ec ? std::string(".") : p.string();
}

struct Register {
  Register() { nds_set_config_hook(config); }
} g_register;

}  // namespace

std::string exe_dir() { return g_exe_dir_override.empty() ? data_folder_base() : g_exe_dir_override; }

bool portable() { return data_folder_portable(exe_dir()); }

std::string data_dir() { return g_data.empty() ? data_folder_of(exe_dir(), game().id) : g_data; }

std::string shared_dir(char const* name) {
  std::string dir = data_folder_of(exe_dir(), name);
  std::error_code ec;
  if (!dir.empty()) std::filesystem::create_directories(dir, ec);  // later writes report failures
  return dir;
}

bool unlock_all_active() { return g_unlock_active; }

bool& unlock_all_setting() { return g_unlock_setting; }

void set_exe_dir_for_tests(std::string const& dir) { g_exe_dir_override = dir; }

void config(NdsConfig& c) {
  Game const g = game_of(c.rom);
  g_data.clear();
  c.save_size = g.save_size;
  c.title = std::string(g.title) + kVersionSuffix;

  // Unlock All: only in windowed runs, never in custom-song runs or those
  // on the campaign save; the setting itself is kept either way so that a
  // later settings.ini write does not lose it.
  g_unlock_setting = false;
  g_unlock_active = false;
  if (c.window) {
    g_unlock_setting = read_unlock_setting(data_folder_of(exe_dir(), g.id) + "settings.ini");
    if (!unlock_forbidden(c)) g_unlock_active = g_unlock_setting || c.ports.count("unlock-all") != 0;
  }

  if (g_unlock_active) {
    c.title += "  [Unlock All]";
    if (!c.save.empty()) {
      std::string campaign = c.save;
      c.save = unlocked_beside(campaign);
      unlock_save_prepare(c.save, campaign, g);
    }
  }
  if (!c.save.empty()) pad_save(c.save, c.save_size);

  if (!c.window) return;
  c.dump = 0;  // interactive runs write no memory dumps
  if (!c.save.empty()) return;
  g_data = data_folder_of(exe_dir(), g.id);
  std::error_code ec;
  if (!g_data.empty()) std::filesystem::create_directories(g_data, ec);  // later writes report failures
  std::string id = g.id;
  c.save = g_data + id + (g_unlock_active ? "_unlocked.sav" : ".sav");
  if (g_unlock_active) unlock_save_prepare(c.save, g_data + id + ".sav", g);
  pad_save(c.save, c.save_size);
  if (g_data.empty()) {
    // no preference folder: everything goes to the working folder, and the
    // output folder must not become "" (its files would land in "/")
    if (c.out == kDefaultOut) c.out = ".";
    nds_note("ryx: no data folder: the save %s and settings in the working folder %s", c.save.c_str(),
             working_folder().c_str());
    return;
  }
  if (c.out == kDefaultOut) c.out = g_data.substr(0, g_data.size() - 1);
  nds_note("ryx: the save and settings in %s%s", g_data.c_str(), portable() ? " (portable)" : "");
}

}  // namespace ryx
