/*
 * Drives the launcher from start to exit: reads the command line and launcher.ini, checks the dump
 * of each slot, then loops over events, picked files, the child process and the frame. A slot
 * number indexes kGames and g_slots alike, so it ties a path, its check result, its music and its
 * runner together. New dumps come in through take, which stores the path, has check work out the
 * slot's state, icon and music from the file, and saves launcher.ini. A started game is held in
 * g_proc until follow_child sees it end, and music_step stays silent meanwhile. All of this
 * belongs to the main thread; a file dialog's answer reaches it through the locked g_picked queue.
 */
#include "launcher.h"

#include <rcheevos/rc_consoles.h>
#include <rcheevos/rc_hash.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/audio_stream.h"
#include "platform/cart_view.h"
#include "platform/data_folder.h"
#include "platform/file_atomic.h"
#include "platform/platform_log.h"
#include "platform/sdl3_dialog.h"
#include "platform/sdl3_process.h"

namespace fs = std::filesystem;

// The position of a row is its slot number: it must match the order of kExpectedHash and of
// g_slots. The code is also part of the launcher.ini key, so changing one drops the path
// remembered under it.
GameRow const kGames[kSlots] = {
    {"RYX", "Velvet Rush", "VLVE", "the USA cartridge (VLVE)", kExpectedHash[0], "STRM_MENU_A"},
    {"KM1", "Kazoo March", "KZMJ", "the Japanese cartridge (KZMJ)", kExpectedHash[1], "STRM_MENU_B"},
    {"KM2", "Kazoo March 2", "KZ2J", "the Japanese cartridge (KZ2J)", kExpectedHash[2], "STRM_MENU_B"},
};

std::string g_exe_dir;
bool g_portable = false;
std::string g_data_override;
std::string g_note;
bool g_note_bad = false;
SDL_Process* g_proc = nullptr;
// The slot whose runner g_proc holds, or -1; play and follow_child set the two together.
int32_t g_running = -1;
std::mutex g_pick_mu;
std::vector<std::pair<int32_t, std::string>> g_picked;
int32_t g_shot_frame = 5;
Slot g_slots[kSlots];
MusicPlayer g_music;

namespace {

// The last component of a path.
std::string file_name(std::string const& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool holds_line_break(std::string const& s) { return s.find_first_of("\r\n") != std::string::npos; }

// The dump as the runner is given it: absolute, so that it reads as a
// path whatever its name and whatever the child's working directory.
std::string absolute_path(std::string const& path) {
  std::error_code ec;
  fs::path p = fs::absolute(path, ec);
  return ec ? path : p.string();
}

// A path that cannot be examined counts as missing, as the error_code form does not throw.
bool file_exists(std::string const& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

std::string runner_exe(int slot) { return g_exe_dir + kGames[slot].code; }

// The child being followed: a code other than 0 marks its card.
void follow_child() {
  // Polled once per frame: with false the wait returns at once while the child is still running.
  // Clearing g_proc afterwards lets the music play again and lets screenshot mode end. A code of
  // -11 is logged as signal 11 and kept in exit_code as -11.
  if (!g_proc) return;
  int code = 0;
  if (!SDL_WaitProcess(g_proc, false, &code)) return;
  SDL_DestroyProcess(g_proc);
  g_proc = nullptr;
  if (g_running >= 0) {
    if (code < 0)
      platform_note("launcher: %s ended by signal %d", kGames[g_running].code, -code);
    else
      platform_note("launcher: %s ended with code %d", kGames[g_running].code, code);
    if (code != 0) {
      g_slots[g_running].failed = true;
      g_slots[g_running].exit_code = code;
    }
  }
  g_running = -1;
}

// The lock is held through each take, hashing included, so a picked call on another thread waits
// that long. Nothing that take calls may lock g_pick_mu, because a std::mutex cannot be locked
// twice by one thread.
void drain_picked() {
  std::lock_guard<std::mutex> lock(g_pick_mu);
  for (auto const& [slot, path] : g_picked) take(slot, path);
  g_picked.clear();
}

// Low byte first, as WAV wants it: 0x1234 becomes 34 12. Higher bits of v are dropped.
void put_u16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

void put_u32(std::vector<uint8_t>& b, uint32_t v) {
  put_u16(b, v & 0xFFFF);
  put_u16(b, v >> 16);
}

void put_tag(std::vector<uint8_t>& b, char const* tag) { b.insert(b.end(), tag, tag + 4); }

// --music-wav: 0 when the WAV was written, else 2 with a message.
int music_export(std::string const& dump, std::string const& stream, std::string const& out_path) {
  RomMusic music;
  std::string error;
  if (!rom_music_load(dump, stream.c_str(), music, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  // Samples are interleaved left and right, 2 bytes apiece, hence 4 bytes a frame. The limit comes
  // from a mono stream, which holds two frames a byte: 64 MiB x 2 x 4 = 512 MiB, so the 32-bit
  // size fields suffice.
  uint64_t frames = music.samples.size() / 2;
  uint64_t data_size = frames * 4;  // at most 512 MiB from a stream of at most 64 MiB
  std::vector<uint8_t> wav;
  wav.reserve(44 + data_size);
  put_tag(wav, "RIFF");
  // The RIFF size leaves out its own 8 bytes: 44 header bytes - 8 = 36. With 100 frames, data_size
  // is 400, this field 436 and the file 444 bytes.
  put_u32(wav, static_cast<uint32_t>(data_size + 36));
  put_tag(wav, "WAVE");
  put_tag(wav, "fmt ");
  // The format chunk has 16 bytes: PCM (1), two channels, the rate, bytes a second, bytes a frame,
  // bits a sample.
  put_u32(wav, 16);
  put_u16(wav, 1);
  put_u16(wav, 2);
  put_u32(wav, static_cast<uint32_t>(music.rate));
  put_u32(wav, static_cast<uint32_t>(music.rate) * 4);
  put_u16(wav, 4);
  put_u16(wav, 16);
  put_tag(wav, "data");
  put_u32(wav, static_cast<uint32_t>(data_size));
  for (int16_t s : music.samples) put_u16(wav, static_cast<uint16_t>(s));
  if (!file_write_atomic(out_path, wav.data(), wav.size())) {
    std::fprintf(stderr, "cannot write %s: %s\n", out_path.c_str(), std::strerror(errno));
    return 2;
  }
  std::printf("%s: %zu frames at %d Hz, loop %s at %zu\n", stream.c_str(), static_cast<size_t>(frames),
              music.rate, music.loop ? "yes" : "no", static_cast<size_t>(music.loop_start));
  return 0;
}

// Without a file the paths stay empty and the music stays on. Just the paths are set here; the
// slot states follow from check.
void ini_load() {
  std::string paths[kSlots];
  bool music = true;
  std::ifstream in(ini_path(), std::ios::binary);
  if (in) {
    std::stringstream text;
    text << in.rdbuf();
    ini_parse(text.str(), paths, music);
  }
  for (int i = 0; i < kSlots; ++i) g_slots[i].path = paths[i];
  g_music.enabled = music;
}

// Takes -1 as well, so callers can pass "no card". A true result means at least one whole frame,
// which music_step relies on when it computes frames - 1.
bool has_music(int slot) {
  return slot >= 0 && slot < kSlots && g_slots[slot].music_ok && !g_slots[slot].music.samples.empty();
}

}  // namespace

Options parse_args(int argc, char** argv) {
  Options o;
  // Options come as a name and a value, so fewer than three arguments hold no complete pair.
  if (argc < 3) return o;
  int i = 1;
  // An unknown name is skipped along with its value, and a lone last argument is ignored. Repeated
  // --rom options add up; for the others the last one counts.
  while (i + 1 < argc) {
    std::string name = argv[i], value = argv[i + 1];
    int used = 2;
    if (name == "--rom") {
      o.roms.push_back(value);
    } else if (name == "--play") {
      o.play = value;
    } else if (name == "--shot") {
      o.shot = value;
    } else if (name == "--shot-frame") {
      long n = std::strtol(value.c_str(), nullptr, 10);
      // Text that is no number reads as 0 and so becomes frame 1, the first frame there is. The
      // upper bound keeps the value within an int.
      o.shot_frame = n < 2 ? 1 : static_cast<int>(std::min(n, 1L << 30));
    } else if (name == "--data") {
      o.data = value;
    } else if (name == "--music-wav") {
      if (i + 2 >= argc) break;  // its second value is missing: an odd end
      o.music_stream = value;
      o.music_out = argv[i + 2];
      used = 3;
    }
    i += used;
  }
  return o;
}

// Writes what ini_parse reads, such as "rom_KM1=/dumps/a.nds". A path must not contain a line
// break, which take ensures before it stores one.
std::string ini_text(std::string const (&paths)[kSlots], bool music) {
  std::string t = std::string("# ") + kProduct + ", the launcher: the cartridge dumps chosen\n";
  for (int i = 0; i < kSlots; ++i) t += std::string("rom_") + kGames[i].code + "=" + paths[i] + "\n";
  t += music ? "music=1\n" : "music=0\n";
  return t;
}

void ini_parse(std::string const& text, std::string (&paths)[kSlots], bool& music) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();  // a file written with CR LF line ends
    // Splits at the first '=', so a path may contain more of them: "rom_KM1=/d/a=b.nds" gives the
    // value "/d/a=b.nds". Lines without one, such as the heading, are skipped, and slots without a
    // line keep what the caller put in paths.
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    for (int i = 0; i < kSlots; ++i)
      if (key == std::string("rom_") + kGames[i].code) paths[i] = value;
    if (key == "music") music = value != "0";
  }
}

std::string dump_hash(std::string const& path) {
  // Room for 32 hex digits and the closing zero.
  char hash[33] = {};
  if (!rc_hash_generate_from_file(hash, RC_CONSOLE_NINTENDO_DS, path.c_str())) return "";
  return hash;
}

Banner read_banner(std::string const& path) {
  Banner b;
  CartView cart;
  if (!cart.open(path) || !cart.has_header()) return b;
  CartHeader const header = cart.header();
  b.code = cart_game_code(header);
  b.ok = cart_game_code_ok(header);
  if (!b.ok) return b;
  CartBanner banner;
  // A dump without a readable banner is still a DS dump: ok and code are already set, so identify
  // can place it by its code, just without icon and title.
  if (header.banner_offset == 0 || !cart.banner(&banner)) return b;
  std::memcpy(b.icon, banner.icon.data(), sizeof b.icon);
  b.has_icon = true;
  b.title = cart_title_line(banner.title_en);
  return b;
}

int identify(std::string const& hash, Banner const& banner) {
  int row = -1;
  for (int i = 0; i < kSlots; ++i) {
    // The hash is "" when it could not be made, and a row's expected hash is "" when it is not
    // known. The length test keeps those two from counting as a match.
    bool by_hash = hash.size() == 32 && hash == kGames[i].hash;
    bool by_code = banner.ok && banner.code == kGames[i].game_code;
    if (by_hash || by_code) row = i;
  }
  return row;
}

std::string not_ours_note(std::string const& name, Banner const& banner) {
  if (!banner.ok) return name + " is not a Nintendo DS cartridge dump.";
  std::string note = name + " is a DS dump (" + banner.code;
  if (!banner.title.empty()) note += ", " + banner.title;
  return note + "), but not one of these three games.";
}

// An empty text clears the note and logs nothing.
void set_note(bool bad, std::string text) {
  g_note_bad = bad;
  g_note = std::move(text);
  if (!g_note.empty()) platform_note("launcher: %s", g_note.c_str());
}

std::string data_dir(char const* name) {
  std::string dir;
  // The override moves the launcher's own folder alone; a game's folder, where play puts its log,
  // still comes from data_folder_of. Callers append a file name directly, hence the slash.
  if (!g_data_override.empty() && std::strcmp(name, "Launcher") == 0)
    dir = g_data_override + "/";
  else
    dir = data_folder_of(g_exe_dir, name);
  if (!dir.empty()) {
    std::error_code ec;
    fs::create_directories(dir, ec);
  }
  return dir;
}

std::string ini_path() { return data_dir("Launcher") + "launcher.ini"; }

// Rewrites the whole file from memory, so ini_load must have run before, or the paths remembered
// for the other slots would be lost.
void save() {
  std::string paths[kSlots];
  for (int i = 0; i < kSlots; ++i) paths[i] = g_slots[i].path;
  std::string text = ini_text(paths, g_music.enabled);
  // a folder that refuses the file keeps nothing, and nothing is said
  file_write_atomic(ini_path(), text.data(), text.size());
}

// Works everything out afresh from s.path, so it can be called again whenever the path or the file
// changes. The result tells whether the menu music was loaded, not whether the dump was verified;
// that is in s.state.
bool check(int slot) {
  Slot& s = g_slots[slot];
  GameRow const& row = kGames[slot];
  s.banner = Banner{};
  s.hash.clear();
  s.unchecked = false;
  if (s.path.empty()) {
    s.state = none;
  } else if (!file_exists(s.path)) {
    s.state = gone;
  } else {
    s.hash = dump_hash(s.path);
    s.banner = read_banner(s.path);
    // A known hash decides alone. A dump altered from the expected one but still carrying the game
    // code VLVE is placed in slot 0 by identify and then ends up as mismatch here.
    if (row.hash[0] != '\0') {
      s.state = s.hash == row.hash ? verified : mismatch;
    } else {
      // this package does not know the dump: its game code has to do
      s.unchecked = true;
      s.state = !s.hash.empty() && s.banner.ok && s.banner.code == row.game_code ? verified : mismatch;
    }
  }
  // The old texture has to go before the pointer is reused, even if the new state has no icon.
  if (s.icon) {
    SDL_DestroyTexture(s.icon);
    s.icon = nullptr;
  }
  // Needs the renderer, so launcher_main opens the window before its first check. A row of the
  // icon is 32 x 4 = 128 bytes.
  if (g_ren && s.state == verified && s.banner.has_icon) {
    s.icon = SDL_CreateTexture(g_ren, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, 32, 32);
    if (s.icon) {
      SDL_UpdateTexture(s.icon, nullptr, s.banner.icon, 32 * 4);
      SDL_SetTextureScaleMode(s.icon, SDL_ScaleModeNearest);
      SDL_SetTextureBlendMode(s.icon, SDL_BLENDMODE_BLEND);
    }
  }
  s.music = RomMusic{};
  // Music is read from verified dumps alone. A failure to load it leaves the slot verified and
  // playable, just silent.
  s.music_ok = s.state == verified && rom_music_load(s.path, row.stream, s.music, nullptr);
  return s.music_ok;
}

void take(int slot, std::string const& given) {
  std::string name = file_name(given);
  // Refused before anything is stored, so the slot keeps its earlier dump.
  if (holds_line_break(given)) {
    // launcher.ini keeps one path a line
    set_note(true, name + ": a path with a line break in it cannot be kept; rename the file or its folder.");
    return;
  }
  std::string path = absolute_path(given);
  // Dropped files and --rom name no slot, so the dump itself has to tell. A file picked for a
  // given card goes to that card even if it is another game's, and check then reports a mismatch.
  if (slot < 0) {
    Banner banner = read_banner(path);
    slot = identify(dump_hash(path), banner);
    if (slot < 0) {
      set_note(true, not_ours_note(name, banner));
      return;
    }
  }
  Slot& s = g_slots[slot];
  s.path = path;
  check(slot);
  // The path is remembered whatever check found, so a mismatch shows again at the next start.
  save();
  if (s.state == verified) {
    s.added = SDL_GetTicks64();
    // Asks for one run of the new game's tune without anyone pointing at its card. If that slot is
    // already playing, it starts over; otherwise music_step fades out the current tune first.
    g_music.wanted = slot;
    g_music.once = true;
    if (g_music.now == slot) g_music.position = 0;
    if (s.unchecked)
      set_note(false, std::string(kGames[slot].title) +
                          ": ready to play (this package cannot check that the dump is unmodified).");
    else
      set_note(false, std::string(kGames[slot].title) + ": ready to play.");
  } else {
    set_note(true, "");
  }
}

bool exe_present(int slot) { return file_exists(runner_exe(slot)); }

// Tests nothing itself: launcher_main first makes sure that the dump is verified, the runner is
// there and no child is being followed, because g_proc is overwritten here.
void play(int slot) {
  GameRow const& row = kGames[slot];
  std::string exe = runner_exe(slot);
  ProcessProperties props;
  // The path may come from a hand-edited launcher.ini and be relative, while the child runs in
  // g_exe_dir, so it is made absolute again.
  props.args = {exe, absolute_path(g_slots[slot].path), "--window"};
  props.working_directory = g_exe_dir;
  std::string dir = data_dir(row.code);
  if (!dir.empty()) props.log_path = dir + row.code + ".log";
  g_proc = SDL_CreateProcessWithProperties(props);
  g_slots[slot].failed = false;
  if (g_proc) {
    g_running = slot;
    set_note(false, "");
    platform_note("launcher: %s started", row.code);
  } else {
    set_note(true, "Could not start " + exe + ": " + SDL_GetError());
  }
}

std::string chartsmith_exe() { return g_exe_dir + "Chartsmith/Chartsmith"; }

void chartsmith_start() {
  ProcessProperties props;
  props.args = {chartsmith_exe()};
  SDL_Process* p = SDL_CreateProcessWithProperties(props);
  if (p) {
    // Lets go of the handle at once, so this program is not followed: its end goes unnoticed, and
    // neither the music nor the games wait for it.
    SDL_DestroyProcess(p);
    set_note(false, "Chartsmith is starting: its first start takes a little longer.");
  } else {
    set_note(true, std::string("Could not start Chartsmith: ") + SDL_GetError());
  }
}

// Called by the dialog, possibly on another thread, so it just queues the file; slots and textures
// are left to drain_picked on the main thread. A null list means an error and an empty one a
// cancelled dialog.
void picked(void* userdata, char const* const* files, int filter) {
  if (!files || !files[0]) return;
  std::lock_guard<std::mutex> lock(g_pick_mu);
  g_picked.emplace_back(static_cast<int32_t>(reinterpret_cast<intptr_t>(userdata)), files[0]);
}

void choose_dump(int slot) {
  // Static because the dialog is still open when this function returns and may go on using the
  // filter. The slot number travels inside the userdata pointer itself, so there is nothing to
  // free.
  static SDL_DialogFileFilter const kFilter[] = {{"Nintendo DS cartridge dump", "nds"}};
  SDL_ShowOpenFileDialog(picked, reinterpret_cast<void*>(static_cast<intptr_t>(slot)), g_window, kFilter, 1,
                         nullptr, false);
}

// Moves from now, the slot being heard, towards wanted, the slot that should be. They are not
// swapped directly: when they differ, the current tune fades to silence, now becomes -1, and a
// later call starts wanted.
void music_step(int pointed) {
  MusicPlayer& m = g_music;
  // a new check of the slot that plays may have taken its music away
  if (m.now >= 0 && !has_music(m.now)) {
    m.now = -1;
    m.gain = 0;
  }
  // Pointing at another card with music cancels a single run. Pointing at the card already wanted
  // lands in the second branch and leaves once alone. With no card, or one without music, wanted
  // survives only for a single run.
  if (pointed >= 0 && pointed != m.wanted && has_music(pointed)) {
    m.once = false;
    m.wanted = pointed;
  } else if (pointed >= 0 && has_music(pointed)) {
    m.wanted = pointed;
  } else if (!(m.once && has_music(m.wanted))) {
    m.wanted = -1;
  }
  bool blocked = !m.enabled || g_proc;
  if (m.now < 0) {
    if (blocked || m.wanted < 0) return;
    m.now = m.wanted;
    m.position = 0;
    m.gain = 0;
  }
  RomMusic const& music = g_slots[m.now].music;
  uint64_t frames = music.samples.size() / 2;
  // A new check may have put a shorter tune into the slot that plays, leaving position past its
  // end.
  if (m.position >= frames) m.position = frames - 1;
  // Opened at the first tune and then kept. A stream that is not null stands for one outstanding
  // audio_stream_init, so each failure path, and the end of launcher_main, pairs destroy with
  // quit.
  if (!m.stream) {
    if (audio_stream_init()) {
      m.stream = audio_stream_open(AudioSpec{kAudioS16, 2, music.rate});
      if (!m.stream) audio_stream_quit();
    }
    if (!m.stream || !audio_stream_resume(m.stream)) {
      platform_note("launcher: no music: %s", audio_stream_error());
      if (m.stream) {
        audio_stream_destroy(m.stream);
        audio_stream_quit();
        m.stream = nullptr;
      }
      m.now = m.wanted = -1;
      // Without this, a missing audio device would be tried again and logged on every frame.
      m.enabled = false;
      return;
    }
    // With a stream opened at 32000 Hz, a tune of 16000 Hz gets the ratio 0.5.
    m.stream_rate = music.rate;
  }
  // the stream keeps the rate it was opened with; another game's rate plays
  // through the frequency ratio
  audio_stream_set_frequency_ratio(m.stream,
                                   static_cast<float>(music.rate) / static_cast<float>(m.stream_rate));

  bool keep = m.wanted == m.now && !blocked;
  // A full fade takes a quarter of a second: at 32000 Hz, 8000 frames of 1/8000 each.
  float const step = 1.0f / (static_cast<float>(music.rate) * 0.25f);
  // Bytes for 0.15 seconds, about 19200 at 32000 Hz. This has to outlast the gap between two
  // calls, or the sound breaks up. From an empty queue, that takes ten chunks of 2048 bytes.
  int const enough = static_cast<int>(music.rate * 4 * 0.15);
  bool ended = false;
  while (!ended && audio_stream_queued(m.stream) < enough) {
    int16_t chunk[512 * 2];
    int n = 0;
    while (n < 512) {
      m.gain = keep ? std::min(m.gain + step, 1.0f) : std::max(m.gain - step, 0.0f);
      float g = m.gain * 0.55f;
      chunk[2 * n] = static_cast<int16_t>(music.samples[2 * m.position] * g);
      chunk[2 * n + 1] = static_cast<int16_t>(music.samples[2 * m.position + 1] * g);
      ++n;
      if (++m.position >= frames) {
        // The tune is over, so gain drops to 0 without a fade and the test below ends the loop.
        // Position stays on the last frame to remain a valid index. The loop start needs no test,
        // since rom_music_load keeps it below frames.
        if (m.once || !music.loop) {
          m.position = frames - 1;
          m.gain = 0;
          keep = false;
        } else {
          m.position = music.loop_start;
        }
      }
      if (!keep && m.gain <= 0) {
        ended = true;
        break;
      }
    }
    // The last chunk may be shorter than 512 frames, hence n.
    audio_stream_put(m.stream, chunk, n * 4);
  }
  if (ended) {
    // A single run is used up here, also when a starting game faded it out. If wanted has changed
    // meanwhile, it is left for the next call to start.
    if (m.once && m.wanted == m.now) {
      m.once = false;
      m.wanted = -1;
    }
    m.now = -1;
  }
}

int launcher_main(int argc, char** argv) {
  if (SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) return 1;
  g_exe_dir = data_folder_base();
  g_portable = data_folder_portable(g_exe_dir);
  Options opt = parse_args(argc, argv);
  g_shot_frame = opt.shot_frame;
  g_data_override = opt.data;
  // Export mode uses the first --rom and leaves before launcher.ini is read or a window opened.
  if (!opt.music_stream.empty() && !opt.roms.empty()) {
    int code = music_export(opt.roms.front(), opt.music_stream, opt.music_out);
    SDL_Quit();
    return code;
  }
  ini_load();
  if (!window_open()) {
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, kProduct, SDL_GetError(), nullptr);
    SDL_Quit();
    return 1;
  }
  for (int i = 0; i < kSlots; ++i) check(i);
  // Comes after ini_load and the checks, so a dump from the command line replaces the remembered
  // one and is saved.
  for (std::string const& rom : opt.roms) take(-1, rom);
  if (!opt.play.empty()) {
    for (int i = 0; i < kSlots; ++i)
      if (opt.play == kGames[i].code && g_slots[i].state == verified && exe_present(i) && !g_proc) play(i);
  }
  ui_setup();

  bool quit = false;
  for (uint64_t frame = 1; !quit; ++frame) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      window_event(e);
      if (e.type == SDL_QUIT) quit = true;
      if (e.type == SDL_DROPFILE && e.drop.file) {
        // The text belongs to the event and must be freed with SDL_free, so it is copied first.
        std::string path = e.drop.file;
        SDL_free(e.drop.file);
        take(-1, path);
      }
    }
    // Picked files and an ended child are dealt with before drawing, so this frame already shows
    // them.
    drain_picked();
    follow_child();
    window_frame(frame, opt.shot);
    // screenshot mode: ends with the shot's frame, or once the child it
    // started has ended
    if (!opt.shot.empty() && frame >= static_cast<uint64_t>(g_shot_frame) && !g_proc) quit = true;
  }
  if (g_music.stream) {
    audio_stream_destroy(g_music.stream);
    audio_stream_quit();
  }
  window_close();
  SDL_Quit();
  return 0;
}
