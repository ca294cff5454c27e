// Customs mode's processes: the runner started again for a custom or for
// the campaign, the start save made by a headless first boot, and what that
// first-boot child does in its own process.
#include <SDL2/SDL_error.h>
#include <SDL2/SDL_events.h>

#include <filesystem>

#include "display/display.h"
#include "game/core/games.h"
#include "game/core/ryx_play.h"
#include "game/core/ryx_ports.h"
#include "machine/cart.h"
#include "machine/config.h"
#include "machine/input.h"
#include "machine/log.h"
#include "platform/atomic_file.h"
#include "platform/sdl3_process.h"
#include "platform/sdl3_time.h"
#include "ryx_customs_inner.h"

namespace fs = std::filesystem;

namespace ryx {

bool g_first_boot = false;

namespace {

SDL_Process* g_prep = nullptr;  // the first-boot child while it runs
std::string g_prep_error;
struct Pending {
  std::string id;
  char difficulty = 'n';
  bool autoplay = false;
} g_pending;
u64 g_prep_since = 0;  // wall clock at its start
bool g_prep_killed = false;
u64 g_done_at = 0;  // first-boot child: the main menu's VBlank + 300

u64 wall_clock() { return SDL_GetTicksNS(); }
u64 (*g_now)() = wall_clock;
constexpr u64 kFirstBootLimitNs = 600ull * 1000000000ull;

// Children write their output here; these names are the same in every build.
constexpr char kCustomsLog[] = "RYX_customs.log";
constexpr char kCampaignLog[] = "RYX.log";
constexpr char kMainMenuLine[] = "first boot: the main menu";

std::string in_folder(char const* name) { return (fs::path(customs_folder()) / name).string(); }
std::string pristine_path() { return in_folder("pristine.sav"); }
std::string session_path() { return in_folder("session.sav"); }
std::string first_boot_dir() { return in_folder("first-boot"); }
std::string first_boot_log() { return (fs::path(first_boot_dir()) / "first-boot.log").string(); }
std::string out_file(char const* name) { return (fs::path(g_cfg.out) / name).string(); }

// Argument 0 of every child: this program, or the test-only stand-in for it.
std::string runner_path() {
  if (std::string const* p = port("customs-test-runner")) return *p;
  return program_path();
}

u64 file_size(std::string const& path) {
  std::error_code ec;
  auto st = fs::status(path, ec);
  if (ec || !fs::is_regular_file(st)) return 0;
  u64 n = fs::file_size(path, ec);
  return ec ? 0 : n;
}

// The save that a further launch or Back to campaign returns to: the one
// this run was given, else a campaign run's own save; none in customs mode
// entered by hand.
std::string campaign_save() {
  std::string const* given = port("campaign-save");
  if (given && !given->empty()) return *given;
  return custom_playing() ? std::string() : g_cfg.save;
}

void forward(std::vector<std::string>& args, std::initializer_list<char const*> except) {
  for (auto const& [name, value] : g_cfg.ports) {
    bool skip = false;
    for (char const* e : except) skip = skip || name == e;
    if (skip) continue;
    args.push_back("--port");
    args.push_back(value.empty() ? name : name + "=" + value);
  }
}

// The cartridge file custom replaces for entry: its files folder holds it
// under the entry with every '/' written as "__".
std::string replacement(Custom const& c, std::string const& entry) {
  std::string name;
  for (char ch : entry) name += ch == '/' ? std::string("__") : std::string(1, ch);
  return (fs::path(c.dir) / "files" / name).string();
}

// A file= entry that --replace-file takes as a cartridge path: no '=' (it
// ends the name), no control byte, not absolute and no ".." part.
bool cartridge_path_ok(std::string const& entry) {
  if (entry.empty() || entry[0] == '/') return false;
  for (unsigned char ch : entry)
    if (ch == '=' || ch < 0x20 || ch == 0x7F) return false;
  size_t at = 0;
  while (at <= entry.size()) {
    size_t end = entry.find('/', at);
    if (end == std::string::npos) end = entry.size();
    if (entry.compare(at, end - at, "..") == 0) return false;
    at = end + 1;
  }
  return true;
}

SDL_Process* spawn(std::vector<std::string> const& args, std::string const& log_path) {
  ProcessProperties props;
  props.args = args;
  props.log_path = log_path;
  SDL_Process* p = SDL_CreateProcessWithProperties(props);
  if (p)
    nds_note("ryx customs: started %s (%s)", base_name(args[0]).c_str(), log_path.c_str());
  else
    nds_note("ryx customs: cannot start %s: %s", args[0].c_str(), SDL_GetError());
  return p;
}

// This run ends through its normal shutdown: a pushed quit request for the
// window to see, and without a window the VBlank limit.
void quit_this_run() {
  if (g_cfg.window) {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    if (SDL_PushEvent(&quit) > 0) return;
  }
  g_cfg.vblanks = 1;
}

// Starts the child and ends this run; the save is written first and not
// again, since the child may run on it.
bool start_and_quit(std::vector<std::string> const& args, std::string const& log_path) {
  SDL_Process* p = spawn(args, log_path);
  if (!p) return false;
  SDL_DestroyProcess(p);
  cart_save_release();
  quit_this_run();
  return true;
}

bool save_now() {
  if (cart_save()) return true;
  nds_note("ryx customs: this run's save could not be written: nothing started");
  return false;
}

bool copy_start_save() {
  std::vector<u8> bytes;
  if (!read_whole(pristine_path(), bytes) || bytes.empty()) return false;
  return static_cast<bool>(atomic_write(session_path(), bytes.data(), bytes.size()));
}

// The start save could not be made in a run that is there to make it.
[[noreturn]] void make_start_save_failed() {
  nds_fatal("ryx customs: the start save was not made: %s", g_prep_error.c_str());
}

}  // namespace

std::vector<std::string> launch_args(Custom const& c, char letter, bool autoplay) {
  std::vector<std::string> a = {runner_path(),
                                g_cfg.rom,
                                "--window",
                                "--save",
                                session_path(),
                                "--out",
                                g_cfg.out,
                                "--port",
                                "customs-dir=" + customs_folder(),
                                "--port",
                                "custom=" + c.id,
                                "--port",
                                std::string("difficulty=") + letter};
  std::string const campaign = campaign_save();
  if (!campaign.empty()) {
    a.push_back("--port");
    a.push_back("campaign-save=" + campaign);
  }
  if (display_settings().fullscreen) a.push_back("--fullscreen");
  if (autoplay) {
    a.push_back("--port");
    a.push_back("autoplay=1");
  }
  for (std::string const& f : c.files) {
    a.push_back("--replace-file");
    a.push_back(f + "=" + replacement(c, f));
  }
  forward(a, {"custom", "replay", "autoplay", "difficulty", "customs-dir", "campaign-save"});
  return a;
}

std::vector<std::string> campaign_args() {
  std::vector<std::string> a = {runner_path(),   g_cfg.rom, "--window", "--save",
                                campaign_save(), "--out",   g_cfg.out};
  if (display_settings().fullscreen) a.push_back("--fullscreen");
  forward(a, {"poke", "custom", "replay", "autoplay", "difficulty", "campaign-save"});
  return a;
}

std::vector<std::string> first_boot_args() {
  return {runner_path(), g_cfg.rom,   "--save", pristine_path(),     "--out", first_boot_dir(), "--vblanks",
          "9000",        "--no-dump", "--port", "customs-first-boot"};
}

std::string launch_problem(Custom const& c) {
  size_t const stages = game().stages.size();
  if (c.stage_index < 0 || static_cast<size_t>(c.stage_index) >= stages)
    return "its stage_index " + std::to_string(c.stage_index) + " is not one of the game's " +
           std::to_string(stages) + " stages";
  for (std::string const& f : c.files) {
    if (!cartridge_path_ok(f)) return "its file entry \"" + nds_printable(f) + "\" is not a cartridge path";
    std::string const host = replacement(c, f);
    std::error_code ec;
    if (!fs::is_regular_file(host, ec)) return "its file " + host + " is missing";
  }
  return "";
}

bool customs_preparing() { return g_prep != nullptr; }
std::string const& customs_prepare_error() { return g_prep_error; }

bool prepare_start_save(std::string const& id, char difficulty, bool autoplay) {
  // while the first boot runs (its save may already be on disk) a launch
  // only replaces the pending one
  if (g_prep) {
    g_pending = Pending{id, difficulty, autoplay};
    return true;
  }
  if (file_size(pristine_path()) != 0) return false;
  g_pending = Pending{id, difficulty, autoplay};
  g_prep_error.clear();
  if (game().give_up_at == 0) {
    g_prep_error = "no first boot known for this game";
    return true;
  }
  std::error_code ec;
  fs::create_directories(first_boot_dir(), ec);
  fs::remove(pristine_path(), ec);
  nds_note("ryx customs: making the start save: the game's first boot, headless, in %s",
           customs_folder().c_str());
  g_prep = spawn(first_boot_args(), first_boot_log());
  g_prep_since = g_now();
  g_prep_killed = false;
  if (!g_prep) g_prep_error = "the first boot could not start";
  return true;
}

void customs_launch(Custom const& c, char difficulty, bool autoplay) {
  char const letter = c.pick(difficulty);
  set_autoplay(autoplay ? 1 : 0);
  Game const& g = game();
  Custom const* playing = custom_playing();
  if (playing && playing->id == c.id && g.map_go_at != 0 && g.scene_map != 0 && scene() == g.scene_map &&
      !g_auto) {
    g_difficulty = letter;
    g_again_asked = true;
    nds_note("ryx customs: %s again (%s%s), from the map", c.title.c_str(), customs_difficulty_name(letter),
             autoplay ? ", autoplay" : "");
    return;
  }
  std::string const problem = launch_problem(c);
  if (!problem.empty()) {
    g_prep_error = c.title + ": " + problem;
    nds_note("ryx customs: Customs could not start: %s", g_prep_error.c_str());
    return;
  }
  if (prepare_start_save(c.id, letter, autoplay)) return;
  g_prep_error.clear();
  // the child may be given this run's own save file: it is written now,
  // before the copy, and not again
  if (!save_now()) return;
  if (!copy_start_save()) {
    nds_note("ryx customs: no pristine.sav in %s", customs_folder().c_str());
    return;
  }
  start_and_quit(launch_args(c, letter, autoplay), out_file(kCustomsLog));
}

void customs_back_to_campaign() {
  if (!custom_playing()) return;
  if (campaign_save().empty()) {
    nds_note("ryx customs: this run names no campaign save (campaign-save) to go back to");
    return;
  }
  if (!save_now()) return;
  start_and_quit(campaign_args(), out_file(kCampaignLog));
}

void first_boot_watch() {
  if (!g_prep) return;
  int code = 0;
  if (!SDL_WaitProcess(g_prep, false, &code)) {
    if (!g_prep_killed && g_now() - g_prep_since >= kFirstBootLimitNs) {
      g_prep_killed = true;
      nds_note("ryx customs: the game's first boot still runs after 10 minutes: stopped");
      SDL_KillProcess(g_prep, true);
    }
    return;
  }
  SDL_DestroyProcess(g_prep);
  g_prep = nullptr;
  std::vector<u8> log;
  read_whole(first_boot_log(), log);
  std::string const text(log.begin(), log.end());
  bool const ok =
      code == 0 && file_size(pristine_path()) != 0 && text.find(kMainMenuLine) != std::string::npos;
  if (ok) {
    nds_note("ryx customs: the start save made: %s", pristine_path().c_str());
    if (port_on("customs-make-start-save")) {
      g_cfg.vblanks = 1;
      return;
    }
    for (Custom const& c : customs())
      if (c.id == g_pending.id) {
        customs_launch(c, g_pending.difficulty, g_pending.autoplay);
        break;
      }
    return;
  }
  std::error_code ec;
  fs::remove(pristine_path(), ec);
  g_prep_error = std::string(g_prep_killed ? "the game's first boot did not end within 10 minutes"
                                           : "the game's first boot did not make a save") +
                 " (its log: " + first_boot_log() + ")";
  nds_note("ryx customs: %s", g_prep_error.c_str());
  if (port_on("customs-make-start-save")) make_start_save_failed();
}

void first_boot_frame(NdsInput& in, u64 v, u32 sc) {
  Game const& g = game();
  in = NdsInput{};
  if (sc != g_scene_prev) scene_log(sc, v);
  g_scene_prev = sc;
  if (g_done_at) return;
  if (g.scene_main_menu != 0 && sc == g.scene_main_menu && v > g.first_tap_at) {
    g_done_at = v + 300;
    g_cfg.vblanks = v + 300;
    nds_note("ryx customs: first boot: the main menu at VBlank %llu", static_cast<unsigned long long>(v));
    return;
  }
  auto const tap = static_cast<u64>(g.tap_frames > 0 ? g.tap_frames : 0);
  if (v >= g.first_tap_at && v < g.first_tap_at + tap) {
    in.touch = true;
    in.x = 128;
    in.y = 150;
  } else if (v >= g.repeat_from && (v - g.repeat_from) % 250 < tap) {
    in.touch = true;
    in.x = static_cast<i32>(g.repeat_x);
    in.y = static_cast<i32>(g.repeat_y);
  }
  if (v > g.give_up_at) {
    nds_note("ryx customs: first boot: no main menu by VBlank %llu (scene %08X): giving up",
             static_cast<unsigned long long>(v), sc);
    g_first_boot = false;
    g_cfg.vblanks = v + 1;
  }
}

// Customs-make-start-save at the start: the first boot may not have started.
void make_start_save_at_start() {
  if (prepare_start_save("", 'n', false) && !g_prep) make_start_save_failed();
}

void mode_reset_for_tests() {
  if (g_prep) {
    SDL_KillProcess(g_prep, true);
    SDL_WaitProcess(g_prep, true, nullptr);
    SDL_DestroyProcess(g_prep);
  }
  g_prep = nullptr;
  g_prep_error.clear();
  g_pending = Pending{};
  g_prep_killed = false;
  g_done_at = 0;
  g_first_boot = false;
}

void set_customs_clock_for_tests(u64 (*now_ns)()) { g_now = now_ns ? now_ns : wall_clock; }

}  // namespace ryx
