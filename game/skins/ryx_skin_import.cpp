// Importing an osu!standard skin into the skins folder, and the import flow:
// the file dialog, one detached worker at a time, the result taken back on
// the main thread, and the status line.
#include <SDL2/SDL_timer.h>
#include <imgui.h>

#include <mutex>
#include <system_error>
#include <thread>

#include "display/display.h"
#include "game/core/ryx_settings.h"
#include "game/skins/ryx_skin_osu.h"
#include "game/skins/ryx_skins.h"
#include "machine/log.h"
#include "platform/sdl3_dialog.h"

namespace fs = std::filesystem;

namespace ryx {
namespace {

constexpr std::uint64_t kShowMs = 6000;
constexpr std::uint64_t kForever = ~std::uint64_t(0);
SDL_DialogFileFilter const kSkin = {"osu! skin (.osk, or skin.ini in its folder)", "osk;ini;png"};

// The hand-over between the dialog, the worker and the main thread. Made
// once and never destroyed, so a worker still running at exit finds it.
struct Flow {
  std::mutex mu;
  std::string picked;    // chosen and not yet started
  bool busy = false;     // a worker runs (set and cleared by the main thread only)
  std::string done;      // the worker's skin name, "" on failure
  std::string done_msg;  // the worker's outcome, shown once the main thread takes it
  std::string msg;
  bool finished = false;  // done and done_msg posted, not yet taken
  std::uint64_t msg_until = 0;
};

Flow& flow() {
  static Flow* f = new Flow;
  return *f;
}

void worker(std::string path) {
  std::string message;
  std::string name = import_skin(path, message);
  Flow& f = flow();
  std::lock_guard lock(f.mu);
  f.done = std::move(name);
  f.done_msg = std::move(message);
  f.finished = true;
}

bool same_object(fs::path const& a, fs::path const& b) {
  std::error_code ec;
  return fs::exists(a, ec) && fs::exists(b, ec) && fs::equivalent(a, b, ec);
}

}  // namespace

std::string skin_folder_name(fs::path const& given) {
  // a folder given with a trailing separator is named by its last component
  fs::path const source = given.has_filename() || !given.has_relative_path() ? given : given.parent_path();
  std::string const ext = folded_extension(source);
  std::string name = text_of(ext == ".osk" || ext == ".zip" ? source.stem() : source.filename());
  for (char& c : name) {
    if (static_cast<unsigned char>(c) < 0x20 ||
        std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) {
      c = '-';
    }
  }
  size_t const first = name.find_first_not_of(" ._");
  name.erase(0, first == std::string::npos ? name.size() : first);
  size_t const last = name.find_last_not_of(". ");
  name.erase(last == std::string::npos ? 0 : last + 1);
  return name.empty() ? "skin" : name;
}

std::string import_skin(std::string const& path, std::string& message) {
  try {
    OsuSkin skin;
    fs::path source;
    if (!read_skin(path, skin, source)) {
      message = "That .osk could not be read.";
      return "";
    }
    std::string const name = skin_folder_name(source);
    fs::path const dest = path_of(skins_folder()) / path_of(name);
    if (same_object(dest, source)) {
      message = "That is already an imported skin.";
      return "";
    }
    std::error_code ec;
    fs::create_directories(dest, ec);
    if (ec || !fs::is_directory(dest, ec)) {
      message = "Cannot write to " + text_of(dest);
      return "";
    }
    int const count = make_pack(skin, dest);
    if (count == 0) {
      if (fs::is_empty(dest, ec) && !ec) fs::remove(dest, ec);
      message = "No osu!standard pictures found in that skin (hitcircle, approachcircle, ...).";
      return "";
    }
    message = "Imported " + name + " (" + std::to_string(count) + " pictures).";
    nds_note("ryx skins: %s -> %s: %d pictures", path.c_str(), text_of(dest).c_str(), count);
    return name;
  } catch (std::exception const& e) {
    message = std::string("The skin could not be imported: ") + e.what();
    return "";
  }
}

void skin_import_picked(void*, char const* const* filelist, int) {
  if (!filelist || !filelist[0]) return;
  Flow& f = flow();
  std::lock_guard lock(f.mu);
  f.picked = filelist[0];
}

void skin_import_dialog() {
  SDL_ShowOpenFileDialog(skin_import_picked, nullptr, display_window(), &kSkin, 1, nullptr, false);
}

std::string skin_import_status() {
  Flow& f = flow();
  std::lock_guard lock(f.mu);
  return !f.msg.empty() && SDL_GetTicks64() < f.msg_until ? f.msg : std::string();
}

void skin_import_frame() {
  Flow& f = flow();
  std::string start;
  std::string taken;
  bool took = false;
  {
    std::lock_guard lock(f.mu);
    if (!f.busy && !f.picked.empty()) {
      start = std::move(f.picked);
      f.picked.clear();
      f.busy = true;
      f.msg = "Importing the skin...";
      f.msg_until = kForever;
    }
    if (f.finished) {
      taken = std::move(f.done);
      f.done.clear();
      took = true;
      f.busy = false;
      f.finished = false;
      f.msg = std::move(f.done_msg);
      f.msg_until = SDL_GetTicks64() + kShowMs;
    }
  }
  if (!start.empty()) {
    try {
      std::thread(worker, start).detach();
    } catch (std::exception const& e) {
      std::lock_guard lock(f.mu);
      f.busy = false;
      f.msg = std::string("The skin could not be imported: ") + e.what();
      f.msg_until = SDL_GetTicks64() + kShowMs;
    }
  }
  if (took && !taken.empty()) {
    skin().name = "";
    skins_apply();
    skin().name = taken;
    skins_apply();
    settings_save();
  }
  std::string const text = skin_import_status();
  if (text.empty()) return;
  ImGuiIO const& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y - 24), ImGuiCond_Always,
                          ImVec2(0.5f, 1.0f));
  ImGuiWindowFlags const flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                 ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoInputs |
                                 ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_AlwaysAutoResize;
  if (ImGui::Begin("##skinmsg", nullptr, flags)) ImGui::TextUnformatted(text.c_str());
  ImGui::End();
}

void skin_import_now(std::string const& path) {
  std::string message;
  std::string const name = import_skin(path, message);
  nds_note("ryx skins: %s", message.c_str());
  if (name.empty()) return;
  skin().name = name;
  skins_apply();
}

}  // namespace ryx
