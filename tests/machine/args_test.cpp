// The runner's command line: argument lists to the configuration they set,
// and the messages and exit codes of bad ones.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "machine/nds.h"

namespace {

// Runs argument lists through nds_parse_args and checks its return code, the fields it fills in
// and the text it prints. The helper puts a program name in front, because the parser gets its
// list in the form of main's argv, and captures stderr around the call so that messages can be
// compared whole. Good lists must return 0 and then go to a check of their own; bad ones must
// return 2 with one exact message. Each case parses into a fresh NdsCommandLine, so no setting
// carries over from one list to the next.
int parse(std::vector<std::string> args, NdsCommandLine& cl, std::string* err = nullptr) {
  args.insert(args.begin(), "stagehand");
  std::vector<char*> argv;
  // The pointers go straight into the strings of args, so the program name has to be inserted
  // first: inserting later could move the strings and leave argv dangling.
  for (auto& a : args) argv.push_back(a.data());
  testing::internal::CaptureStderr();
  int code = nds_parse_args(static_cast<int>(argv.size()), argv.data(), cl);
  // The text is fetched even when the caller does not want it, because GoogleTest allows one
  // stderr capture at a time and this call ends it.
  std::string e = testing::internal::GetCapturedStderr();
  if (err) *err = e;
  return code;
}

TEST(Args, DefaultsMatchTheGlobalBeforeBoot) {
  NdsConfig c;
  // g_cfg is read as it stands, so this holds only while nothing run earlier in the same process
  // has written to it.
  EXPECT_EQ(g_cfg.out, "build/run");
  EXPECT_EQ(g_cfg.save_size, 8192u);
  EXPECT_EQ(g_cfg.ticks9, 16);
  EXPECT_EQ(g_cfg.ticks7, 24);
  EXPECT_EQ(g_cfg.dump, 1);
  EXPECT_EQ(g_cfg.break_cpu, 9);
  EXPECT_DOUBLE_EQ(g_cfg.audio_latency, 3.0);
  EXPECT_EQ(c.out, g_cfg.out);
  EXPECT_TRUE(g_2d_on);
}

TEST(Args, ArgumentListsSetFields) {
  struct Case {
    std::vector<std::string> args;
    // The checks take auto&, which becomes NdsCommandLine const& here, so they can read the result
    // but not change it.
    std::function<void(NdsCommandLine const&)> check;
  };
  std::vector<Case> cases = {
      {{"g.nds", "--window", "--out", "o", "--save", "s.sav", "--trace", "--no-dump"},
       [](auto& cl) {
         EXPECT_EQ(cl.cfg.rom, "g.nds");
         EXPECT_EQ(cl.cfg.window, 1);
         EXPECT_EQ(cl.cfg.out, "o");
         EXPECT_EQ(cl.cfg.save, "s.sav");
         EXPECT_EQ(cl.cfg.trace, 1);
         EXPECT_EQ(cl.cfg.dump, 0);
       }},
      {{"--save-size", "0x40000", "g.nds", "--vblanks", "010"},
       [](auto& cl) {
         // The 0x prefix picks base 16, giving 262144. The options stand before the game name
         // here, so the name need not come first.
         EXPECT_EQ(cl.cfg.save_size, 0x40000u);
         // A flag of its own tells a size that was asked for from the default; the next case,
         // without the option, leaves it 0.
         EXPECT_EQ(cl.cfg.save_size_given, 1);
         EXPECT_EQ(cl.cfg.vblanks, 8u);  // base 0: leading 0 is octal
       }},
      {{"g.nds"}, [](auto& cl) { EXPECT_EQ(cl.cfg.save_size_given, 0); }},
      // the ends of the audio queue's range, and an infinity-free large calls count
      {{"g.nds", "--audio-latency", "12", "--calls", "2147483647"},
       [](auto& cl) {
         // 12 itself is accepted; 12.5 is refused in the list of bad arguments.
         EXPECT_DOUBLE_EQ(cl.cfg.audio_latency, 12.0);
         EXPECT_EQ(cl.cfg.calls, 2147483647);
       }},
      {{"g.nds", "--audio-latency", "0.5", "--shots", "5", "--shots", ",7,"},
       [](auto& cl) {
         EXPECT_DOUBLE_EQ(cl.cfg.audio_latency, 0.5);
         // Empty items are skipped, so ",7," adds just 7, and a second --shots adds to the first
         // instead of replacing it.
         EXPECT_EQ(cl.cfg.shots, (std::vector<u64>{5, 7}));
       }},
      {{"g.nds", "--port", "a=b=c", "--port", "word", "--port", "k=1", "--port", "k=2"},
       [](auto& cl) {
         // The name ends at the first '=', and the rest, with any further '=', is the value. A
         // name without '=' gets an empty value.
         EXPECT_EQ(cl.cfg.ports.at("a"), "b=c");
         EXPECT_EQ(cl.cfg.ports.at("word"), "");
         // A repeated name keeps its last value, so four options leave three entries.
         EXPECT_EQ(cl.cfg.ports.at("k"), "2");
         EXPECT_EQ(cl.cfg.ports.size(), 3u);
       }},
      {{"g.nds", "--watch", "2000000"},
       [](auto& cl) {
         // Watch addresses are hexadecimal without a prefix, and the length is 4 when none is
         // given. A length after the colon is hexadecimal too: 10 means 16 in the next case.
         EXPECT_EQ(cl.cfg.watch_addr, 0x02000000u);
         EXPECT_EQ(cl.cfg.watch_len, 4u);
       }},
      {{"g.nds", "--watch", "2000000:10"}, [](auto& cl) { EXPECT_EQ(cl.cfg.watch_len, 16u); }},
      {{"g.nds", "--shots", "0x10,,20", "--shots", "5", "--shot-every", "0x20"},
       [](auto& cl) {
         // The numbers stay in the order given, not sorted. Unlike the watch address, a plain 20
         // is decimal here and only 0x10 is hexadecimal.
         EXPECT_EQ(cl.cfg.shots, (std::vector<u64>{16, 20, 5}));
         EXPECT_EQ(cl.cfg.shot_every, 32u);
       }},
      {{"g.nds", "--break", "200031D"},
       [](auto& cl) {
         // The odd address is kept as given, with its low bit.
         EXPECT_EQ(cl.cfg.break_addr, 0x0200031Du);
         EXPECT_EQ(cl.cfg.break_cpu, 9);
         // No --calls was given, so this is the count that a break gets by itself.
         EXPECT_EQ(cl.cfg.calls, 64);
       }},
      {{"g.nds", "--calls", "5", "--break7", "2380000"},
       [](auto& cl) {
         // --calls comes before the break option here and after it in the next case; the count
         // given wins both times.
         EXPECT_EQ(cl.cfg.calls, 5);
         EXPECT_EQ(cl.cfg.break_cpu, 7);
       }},
      {{"g.nds", "--break", "2000000", "--calls", "3"}, [](auto& cl) { EXPECT_EQ(cl.cfg.calls, 3); }},
      {{"g.nds", "--ticks9", "8", "--ticks7", "12", "--input", "in.txt"},
       [](auto& cl) {
         EXPECT_EQ(cl.cfg.ticks9, 8);
         EXPECT_EQ(cl.cfg.ticks7, 12);
         EXPECT_EQ(cl.cfg.input, "in.txt");
       }},
      {{"g.nds", "--scale", "3", "--fullscreen", "--layout", "bottom", "--low-latency", "--vsync", "off",
        "--filter", "soft", "--fps", "uncapped", "--audio-latency", "1.5"},
       [](auto& cl) {
         EXPECT_EQ(cl.cfg.scale, 3);
         EXPECT_EQ(cl.cfg.fullscreen, 1);
         EXPECT_EQ(cl.cfg.layout, kLayoutBottom);
         EXPECT_EQ(cl.cfg.low_latency, 1);
         // Words are stored as numbers: off is 2 here, soft is 3 and uncapped is -1.
         EXPECT_EQ(cl.cfg.vsync, 2);
         EXPECT_EQ(cl.cfg.filter, 3);
         EXPECT_EQ(cl.cfg.fps, -1);
         EXPECT_DOUBLE_EQ(cl.cfg.audio_latency, 1.5);
       }},
      {{"g.nds", "--fps", "120", "--fps", "ds", "--layout", "side", "--layout", "top"},
       [](auto& cl) {
         // The last of a repeated option wins, and ds is stored as 0, so nothing is left of the
         // 120.
         EXPECT_EQ(cl.cfg.fps, 0);
         EXPECT_EQ(cl.cfg.layout, kLayoutTop);
       }},
      {{"g.nds", "--replace-file", "a/b.bin=x=y", "--replace-file", "c=d", "--mute", "--wav", "w.wav"},
       [](auto& cl) {
         // A failed ASSERT leaves only this lambda, but that is enough to keep the indexing below
         // from running past a short list.
         ASSERT_EQ(cl.cfg.replace_files.size(), 2u);
         EXPECT_EQ(cl.cfg.replace_files[0].first, "a/b.bin");
         // As with --port, only the first '=' splits, so a path may contain '='.
         EXPECT_EQ(cl.cfg.replace_files[0].second, "x=y");
         EXPECT_TRUE(cl.mute);
         EXPECT_EQ(cl.wav, "w.wav");
       }},
  };
  for (size_t k = 0; k < cases.size(); ++k) {
    NdsCommandLine cl;
    std::string err;
    // A list that fails to parse ends the whole test here, before its check could read fields that
    // were never set. The index and the parser's own message tell which case it was.
    ASSERT_EQ(parse(cases[k].args, cl, &err), 0) << "case " << k << ": " << err;
    cases[k].check(cl);
  }
}

// Unsigned options refuse a sign as text: -3 is "not a number" for --ticks7, while 0 for --ticks9
// is read and then fails the minimum. --audio-latency does read signs, so -1 and inf are out of
// range, but nan and hexadecimal are not numbers.
TEST(Args, BadArgumentsAreUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    // The limits are tried from just above or far beyond: 0x100000000 is one more than the largest
    // save size, 4294967295. An oversized --scale gets the option's own 1 to 6 message instead of
    // the general range message.
    char const* message;
  } cases[] = {
      {{}, "usage: stagehand GAME.nds [--window] [--out DIR] [--vblanks N] [--shots V,...]\n"},
      {{"--window"}, "usage: stagehand GAME.nds [--window] [--out DIR] [--vblanks N] [--shots V,...]\n"},
      {{"a.nds", "b.nds"}, "unknown argument b.nds\n"},
      {{"a.nds", ""}, "unknown argument \n"},
      {{"a.nds", "--bogus"}, "unknown argument --bogus\n"},
      {{"a.nds", "--vblanks"}, "--vblanks needs a value\n"},
      {{"--scale", "7", "a.nds"}, "--scale is 1 to 6 (6: 1536x2304)\n"},
      {{"--scale", "0", "a.nds"}, "--scale is 1 to 6 (6: 1536x2304)\n"},
      {{"a.nds", "--layout", "diagonal"}, "--layout is stacked, side, top or bottom\n"},
      {{"a.nds", "--fps", "30"}, "--fps is ds, 60, 120, 240 or uncapped\n"},
      {{"a.nds", "--vsync", "maybe"}, "--vsync is auto, on or off\n"},
      {{"a.nds", "--filter", "crisp"}, "--filter is sharp, bilinear, bicubic or soft\n"},
      {{"a.nds", "--replace-file", "x"}, "--replace-file is NAME=PATH\n"},
      {{"a.nds", "--replace-file", "x="}, "--replace-file is NAME=PATH\n"},
      {{"a.nds", "--ticks9", "0"}, "--ticks9 must be 1 or more\n"},
      {{"a.nds", "--ticks7", "-3"}, "--ticks7 is not a number: -3\n"},
      {{"a.nds", "--vblanks", "ten"}, "--vblanks is not a number: ten\n"},
      {{"a.nds", "--save-size", "0x100000000"},
       "--save-size is out of range: 0x100000000 (at most 4294967295)\n"},
      {{"a.nds", "--vblanks", "99999999999999999999"},
       "--vblanks is out of range: 99999999999999999999 (at most 18446744073709551615)\n"},
      {{"a.nds", "--scale", "3x"}, "--scale is not a number: 3x\n"},
      {{"a.nds", "--scale", "2.5"}, "--scale is not a number: 2.5\n"},
      {{"a.nds", "--scale", "99999999999"}, "--scale is 1 to 6 (6: 1536x2304)\n"},
      {{"a.nds", "--calls", "x"}, "--calls is not a number: x\n"},
      {{"a.nds", "--calls", "-5"}, "--calls is not a number: -5\n"},
      {{"a.nds", "--calls", "99999999999"}, "--calls is out of range: 99999999999 (at most 2147483647)\n"},
      {{"a.nds", "--audio-latency", "x"}, "--audio-latency is not a number: x\n"},
      {{"a.nds", "--audio-latency", "nan"}, "--audio-latency is not a number: nan\n"},
      {{"a.nds", "--audio-latency", "0x10"}, "--audio-latency is not a number: 0x10\n"},
      {{"a.nds", "--audio-latency", "-1"}, "--audio-latency is out of range: -1 (0.5 to 12)\n"},
      {{"a.nds", "--audio-latency", "inf"}, "--audio-latency is out of range: inf (0.5 to 12)\n"},
      {{"a.nds", "--audio-latency", "1e99"}, "--audio-latency is out of range: 1e99 (0.5 to 12)\n"},
      {{"a.nds", "--audio-latency", "12.5"}, "--audio-latency is out of range: 12.5 (0.5 to 12)\n"},
      {{"a.nds", "--port", "=x"}, "--port is NAME[=VALUE]\n"},
      {{"a.nds", "--port", ""}, "--port is NAME[=VALUE]\n"},
      {{"a.nds", "--shots", ",,,"}, "--shots names no VBlank: ,,,\n"},
      {{"a.nds", "--shots", "1,x"}, "--shots is not a number: x\n"},
      {{"a.nds", "--watch", "zz"}, "--watch is not a number: zz\n"},
  };
  for (auto const& k : cases) {
    NdsCommandLine cl;
    std::string err;
    // EXPECT lets the remaining cases run after a failure. The fields of cl are not checked, so
    // nothing is promised about them after an error.
    EXPECT_EQ(parse(k.args, cl, &err), 2);
    EXPECT_EQ(err, k.message);
  }
}

}  // namespace
