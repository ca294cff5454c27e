// The runner's entry: command line, configuration hook, boot and the frame
// loop.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "audio.h"
#include "display/display.h"
#include "nds.h"

namespace {

// Turns the command line into a running game. nds_parse_args fills an NdsCommandLine, and its
// helpers number, real and fail print a message and throw when an argument is bad, which ends as
// exit code 2. nds_main then lets the registered hook edit the configuration, boots the machine,
// opens display and audio as needed and loops one frame at a time. Each pass decides whether a
// picture is wanted, runs the frame, then hands on sound, screenshot and window in that order. The
// hook has to be registered before nds_main reads it.
NdsConfigHook g_config_hook = nullptr;

constexpr char kUsage[] = "usage: stagehand GAME.nds [--window] [--out DIR] [--vblanks N] [--shots V,...]\n";

// Carries the exit code from a helper deep in the parsing to the catch in nds_parse_args. The
// helpers that throw it must be called inside that try block, since nothing else here catches it.
struct ParseError {
  int code;
};

// fmt goes to fprintf as the format, so text from the user belongs in arg, where a % in it stays
// harmless. A message without %s leaves arg unused, which printf allows.
[[noreturn]] void fail(char const* fmt, char const* arg = nullptr) {
  std::fprintf(stderr, fmt, arg);
  throw ParseError{2};
}

// An unsigned number in the given base (0: decimal, 0x hex, leading 0 octal).
// Junk or a sign is a usage error rather than a silent 0, and so is a value
// past max.
u64 number(char const* opt, std::string const& text, int base, u64 max) {
  char const* s = text.c_str();
  char* end = nullptr;
  // strtoull sets errno on overflow but does not clear it on success. With max ~0 the test v > max
  // can't be true, so ERANGE alone catches 2^64 and above.
  errno = 0;
  unsigned long long v = std::strtoull(s, &end, base);
  // The sign has to be looked for in the text: strtoull accepts "-1" and returns 2^64 - 1 with no
  // error.
  bool junk = text.empty() || *end != '\0' || text.find_first_of("+- \t") != std::string::npos;
  if (junk) {
    std::fprintf(stderr, "%s is not a number: %s\n", opt, s);
    throw ParseError{2};
  }
  if (errno == ERANGE || v > max) {
    std::fprintf(stderr, "%s is out of range: %s (at most %llu)\n", opt, s,
                 static_cast<unsigned long long>(max));
    throw ParseError{2};
  }
  return v;
}

// A decimal number from lo to hi; an infinity counts as too large.
double real(char const* opt, std::string const& text, double lo, double hi) {
  char const* s = text.c_str();
  char* end = nullptr;
  double v = std::strtod(s, &end);
  // strtod also takes "nan", leading blanks and hex floats such as "0x1p3"; these tests turn them
  // down. "inf" gets through here and fails the range test.
  if (text.empty() || *end != '\0' || std::isnan(v) || text.find_first_of(" \t") != std::string::npos ||
      text.find_first_of("xXpP") != std::string::npos) {
    std::fprintf(stderr, "%s is not a number: %s\n", opt, s);
    throw ParseError{2};
  }
  if (!(v >= lo && v <= hi)) {
    std::fprintf(stderr, "%s is out of range: %s (%g to %g)\n", opt, s, lo, hi);
    throw ParseError{2};
  }
  return v;
}

}  // namespace

void nds_set_config_hook(NdsConfigHook fn) { g_config_hook = fn; }
NdsConfigHook nds_config_hook() { return g_config_hook; }

// Returns 0 or the exit code to use. Options apply from left to right, so a later one overrides an
// earlier one, while --replace-file, --port and --shots add to what is there. On an error cl keeps
// what was set before the bad argument.
int nds_parse_args(int argc, char** argv, NdsCommandLine& cl) {
  NdsConfig& c = cl.cfg;
  try {
    for (int i = 1; i < argc; ++i) {
      std::string a = argv[i];
      // Takes the next argument, whatever it looks like, and moves i past it. The bound is checked
      // before i moves, so the message still names the option; a is a copy and keeps that name
      // afterwards.
      auto value = [&]() -> std::string {
        if (i + 1 >= argc) fail("%s needs a value\n", argv[i]);
        return argv[++i];
      };
      if (a == "--window") {
        c.window = 1;
      } else if (a == "--out") {
        c.out = value();
      } else if (a == "--save") {
        c.save = value();
      } else if (a == "--save-size") {
        c.save_size = static_cast<u32>(number("--save-size", value(), 0, 0xFFFFFFFFull));
        c.save_size_given = 1;
      } else if (a == "--vblanks") {
        c.vblanks = number("--vblanks", value(), 0, ~0ull);
      } else if (a == "--trace") {
        c.trace = 1;
      } else if (a == "--no-dump") {
        c.dump = 0;
      } else if (a == "--calls") {
        c.calls = static_cast<i32>(number("--calls", value(), 10, 0x7FFFFFFF));
      } else if (a == "--ticks9" || a == "--ticks7") {
        // 0 would never advance the clock and a negative value would wrap
        u64 t = number(a.c_str(), value(), 10, 0x7FFFFFFF);
        if (t < 1) fail("%s must be 1 or more\n", a.c_str());
        (a == "--ticks9" ? c.ticks9 : c.ticks7) = static_cast<i32>(t);
      } else if (a == "--input") {
        c.input = value();
      } else if (a == "--scale") {
        // The limit is left open here so that a large number gets the message with the valid
        // scales. The comparison comes before the cast, so 4294967297 becomes 0 and is refused
        // instead of wrapping to 1.
        u64 s = number("--scale", value(), 10, ~0ull);
        c.scale = s <= 6 ? static_cast<i32>(s) : 0;
        if (c.scale < 1) {
          std::fprintf(stderr, "--scale is 1 to %d (%d: %dx%d)\n", 6, 6, 1536, 2304);
          throw ParseError{2};
        }
      } else if (a == "--fullscreen") {
        c.fullscreen = 1;
      } else if (a == "--layout") {
        std::string v = value();
        c.layout = -1;
        if (v == "stacked") c.layout = kLayoutStacked;
        if (v == "side") c.layout = kLayoutSide;
        if (v == "top") c.layout = kLayoutTop;
        if (v == "bottom") c.layout = kLayoutBottom;
        if (c.layout < 0) fail("--layout is stacked, side, top or bottom\n");
      } else if (a == "--low-latency") {
        c.low_latency = 1;
      } else if (a == "--vsync") {
        std::string v = value();
        c.vsync = v == "auto" ? 0 : v == "on" ? 1 : v == "off" ? 2 : -1;
        if (c.vsync < 0) fail("--vsync is auto, on or off\n");
      } else if (a == "--filter") {
        std::string v = value();
        c.filter = -1;
        if (v == "sharp") c.filter = 0;
        if (v == "bilinear") c.filter = 1;
        if (v == "bicubic") c.filter = 2;
        if (v == "soft") c.filter = 3;
        if (c.filter < 0) fail("--filter is sharp, bilinear, bicubic or soft\n");
      } else if (a == "--audio-latency") {
        // what the audio queue takes (frames)
        c.audio_latency = real("--audio-latency", value(), 0.5, 12.0);
      } else if (a == "--fps") {
        std::string v = value();
        if (v == "ds")
          c.fps = 0;
        else if (v == "uncapped")
          c.fps = -1;
        else if (v == "60" || v == "120" || v == "240")
          c.fps = std::atoi(v.c_str());
        else
          fail("--fps is ds, 60, 120, 240 or uncapped\n");
      } else if (a == "--replace-file") {
        std::string v = value();
        size_t eq = v.find('=');
        if (eq == std::string::npos || eq + 1 == v.size()) fail("--replace-file is NAME=PATH\n");
        c.replace_files.emplace_back(v.substr(0, eq), v.substr(eq + 1));
      } else if (a == "--port") {
        std::string v = value();
        size_t eq = v.find('=');
        if (eq == 0 || v.empty()) fail("--port is NAME[=VALUE]\n");
        if (eq == std::string::npos)
          c.ports[v] = "";
        else
          c.ports[v.substr(0, eq)] = v.substr(eq + 1);
      } else if (a == "--mute") {
        cl.mute = true;
      } else if (a == "--wav") {
        cl.wav = value();
      } else if (a == "--shot-every") {
        c.shot_every = number("--shot-every", value(), 0, ~0ull);
      } else if (a == "--shots") {
        std::string v = value();
        size_t from = 0, before = c.shots.size();
        // Empty items are skipped: "60,,120," adds 60 and 120. from may equal the size after a
        // trailing comma, which gives one last empty item and ends the loop.
        while (from <= v.size()) {
          size_t comma = v.find(',', from);
          if (comma == std::string::npos) comma = v.size();
          std::string item = v.substr(from, comma - from);
          if (!item.empty()) c.shots.push_back(number("--shots", item, 0, ~0ull));
          from = comma + 1;
        }
        if (c.shots.size() == before) fail("--shots names no VBlank: %s\n", v.c_str());
      } else if (a == "--watch") {
        std::string v = value();
        size_t colon = v.find(':');
        // Both parts are hex with or without 0x: "2000000:10" watches 16 bytes at 0x02000000.
        // Without a colon substr takes the whole text and the length is 4.
        c.watch_addr = static_cast<u32>(number("--watch", v.substr(0, colon), 16, 0xFFFFFFFFull));
        c.watch_len = colon == std::string::npos
                          ? 4
                          : static_cast<u32>(number("--watch", v.substr(colon + 1), 16, 0xFFFFFFFFull));
      } else if (a == "--break" || a == "--break7") {
        c.break_cpu = a == "--break" ? 9 : 7;
        c.break_addr = static_cast<u32>(number(a.c_str(), value(), 16, 0xFFFFFFFFull));
        // A count given by an earlier --calls is kept; a later one replaces this default.
        if (c.calls == 0) c.calls = 64;
      } else if (!a.empty() && a[0] != '-' && c.rom.empty()) {
        c.rom = a;
      } else {
        fail("unknown argument %s\n", a.c_str());
      }
    }
    if (c.rom.empty()) fail(kUsage);
  } catch (ParseError const& e) {
    return e.code;
  }
  return 0;
}

namespace {

// shot_every is tested first because n % 0 is undefined.
bool is_shot_frame(NdsConfig const& c, u64 n) {
  if (c.shot_every && n % c.shot_every == 0) return true;
  for (u64 s : c.shots)
    if (s == n) return true;
  return false;
}

}  // namespace

int nds_main(int argc, char** argv) {
  NdsCommandLine cl;
  if (int code = nds_parse_args(argc, argv, cl)) return code;
  NdsConfig& c = cl.cfg;
  // c refers to cl.cfg, so what the hook changes counts for everything below, including the output
  // directory, the window and the shots.
  if (g_config_hook) g_config_hook(c);
  std::error_code ec;
  std::filesystem::create_directories(c.out, ec);  // writers report their own failures
  if (!nds_boot(c)) return 2;
  bool shots = !c.shots.empty() || c.shot_every != 0;
  bool window = c.window != 0;
  // Screenshots need the display even without a window, so it is opened with window false for
  // them.
  if ((window || shots) && !display_open(window)) return 2;
  audio_set_latency(c.audio_latency);
  if (!audio_open(window && !cl.mute, cl.wav)) return 2;
  for (;;) {
    // Set before the frame runs, hence the look ahead to the next VBlank: with --shot-every 60 and
    // a count of 59, 60 matches and the 2D picture is on for the frame that is saved as v60.png
    // below.
    g_2d_on = (window && display_picture_due()) || (shots && is_shot_frame(g_cfg, nds_vblanks() + 1));
    if (!nds_run_frame()) break;
    u64 v = nds_vblanks();
    audio_frame();
    if (shots && is_shot_frame(g_cfg, v)) display_shot(g_cfg.out + "/v" + std::to_string(v) + ".png");
    if (window && !display_frame()) break;
  }
  if (window) display_close();
  audio_close();
  nds_finish();
}
