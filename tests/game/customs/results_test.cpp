// A custom's song in customs mode: the result kept as its best by the
// better-result rules, and the HD audio on a recording stream: its seeks,
// the bytes queued, the rate nudge, the stream's life and its settings.
#include <gtest/gtest.h>

#include <cmath>

#include "game/core/ryx_timing.h"
#include "game/customs/ryx_customs_inner.h"
#include "machine/audio.h"
#include "mode_fixture.h"

using namespace game_files;
using namespace customs_test;

namespace {

// A stream of the audio layer that records what HD audio does with it.
struct Recorder {
  // The counters come in pairs that a test compares: inits against quits, opens against destroys.
  // Clears count the emptied queue, which here goes with a seek.
  int inits = 0, quits = 0, opens = 0, destroys = 0, clears = 0;
  AudioSpec pcm;
  std::vector<std::pair<int, int>> puts;  // (first sample, bytes)
  // A gain of -1 is one no test expects, so a stream whose volume was never set shows up as a
  // mismatch.
  float ratio = 1, gain = -1;
  int queued = 0;  // the queue it reports
  bool resumed = false;
} rec;
// An opaque handle: the callbacks below ignore it and write to rec, so it needs only to be a
// non-null pointer and is never read as a stream.
AudioStream* const kStream = reinterpret_cast<AudioStream*>(&rec);

// The entries are positional and must keep the order of HdOutput's members. The lambdas capture
// nothing, so their state lives in the global rec.
ryx::HdOutput const kRecording = {
    [] { return ++rec.inits, true; },
    [] { ++rec.quits; },
    [](AudioSpec const& f) {
      ++rec.opens;
      rec.pcm = f;
      return kStream;
    },
    [](AudioStream*) { ++rec.destroys; },
    [](AudioStream*, void const* data, int bytes) {
      // Because sample i of the test WAV holds i, the first sample queued tells its position in
      // the file. This needs at least 2 bytes of data and WAVs of at most 32768 samples, the range
      // of an i16.
      i16 first = 0;
      std::memcpy(&first, data, 2);
      rec.puts.push_back({first, bytes});
      return true;
    },
    [](AudioStream*) { return rec.queued; },
    [](AudioStream*) { return ++rec.clears, true; },
    [](AudioStream*, float r) { return rec.ratio = r, true; },
    [](AudioStream*, float gain) { return rec.gain = gain, true; },
    [](AudioStream*) { return rec.resumed = true; },
    [] { return "no device"; },
};

// A mono 16-bit WAV at 1000 Hz whose sample i holds i.
void write_wav(std::string const& path, int samples) {
  // A 44-byte header, then 2 bytes a sample.
  Bytes b(44 + 2 * static_cast<size_t>(samples));
  // Writes the low n bytes of v, lowest first, as WAV wants: 1000 (0x3E8) in 4 bytes becomes E8 03
  // 00 00.
  auto put = [&](size_t at, u32 v, int n) {
    for (int k = 0; k < n; ++k) b[at + k] = static_cast<u8>(v >> (8 * k));
  };
  std::memcpy(b.data(), "RIFF", 4);
  put(4, static_cast<u32>(b.size() - 8), 4);
  std::memcpy(b.data() + 8, "WAVEfmt ", 8);
  // The fmt chunk: 16 bytes long, PCM, 1 channel, 1000 frames a second, 2000 bytes a second, 2
  // bytes a frame, 16 bits a sample.
  put(16, 16, 4);
  put(20, 1, 2);
  put(22, 1, 2);
  put(24, 1000, 4);
  put(28, 2000, 4);
  put(32, 2, 2);
  put(34, 16, 2);
  std::memcpy(b.data() + 36, "data", 4);
  put(40, 2 * static_cast<u32>(samples), 4);
  for (int i = 0; i < samples; ++i) put(44 + 2 * static_cast<size_t>(i), static_cast<u32>(i), 2);
  write_file(path, b);
}

// The lambda that judged() hands to the judge hook captures nothing, so the grade reaches it
// through this global.
int g_grade = 0;

class Song : public CustomsMode {
 protected:
  std::string log;
  u64 v = 10000;  // past the boot route's end

  void SetUp() override {
    CustomsMode::SetUp();
    // rec outlives each test, so it is emptied before the recording output is installed.
    rec = Recorder{};
    ryx::set_hd_output_for_tests(&kRecording);
    ryx::timing_reset();
  }
  void TearDown() override {
    CustomsMode::TearDown();
    ryx::set_hd_output_for_tests(nullptr);
    ryx::assists() = ryx::AssistSettings{};
    // The volume is global too: left at 0.25 by one test, it would scale the gains another expects
    // at full volume.
    audio_set_volume(1.0f);
  }

  // The ini lines given are appended to a minimal custom named c. The ports are set before
  // customs_init, and what it prints goes to the log.
  void start(std::string const& ini, char const* difficulty = "h") {
    add("c", "title=C\nstage=SS05\nstage_index=4\n" + ini);
    g_cfg.ports["custom"] = "c";
    g_cfg.ports["difficulty"] = difficulty;
    testing::internal::CaptureStderr();
    ryx::customs_init();
    log += testing::internal::GetCapturedStderr();
  }
  // Runs one frame in a scene. Scene and clock are written first so that the frame sees them, and
  // v moves on with each call, whatever the song clock does.
  void at(u32 id, u32 clock = 0) {
    scene(id);
    put32(g.song_clock, clock);
    testing::internal::CaptureStderr();
    frame(v++);
    log += testing::internal::GetCapturedStderr();
  }
  // n judgements of a grade through the judge hook
  void judged(int grade, int n) {
    u32 const note = 0x023A0000;
    g_grade = grade;
    for (int k = 0; k < n; ++k) {
      // A new context for each judgement, since r[0] carries the note in and is overwritten with
      // the grade.
      ArmContext ctx{};
      ctx.r[0] = note;
      ryx::judge(ctx, [](ArmContext& c) { c.r[0] = static_cast<u32>(g_grade); });
    }
  }
  // One song played: its counts and score, then the end scene.
  void play(u32 score, int c300, int c100, int c50, int miss, bool cleared) {
    // Passing through the map makes every play enter the song scene anew, also right after another
    // play's end scene.
    at(g.scene_map);
    at(g.scene_song);
    judged(0, c300);
    judged(1, c100);
    judged(2, c50);
    judged(3, miss);
    put32(kPlayState + g.score_offset, score);
    at(cleared ? g.scene_cleared : g.scene_failed);
  }
};

// The rows build on each other: each is played against the best the rows before it left, so their
// order matters. For example, 500 cleared replaces 1000 not cleared, and 400 cleared then fails
// against that 500.
TEST_F(Song, TheBestIsKeptByTheBetterResultRules) {
  start("difficulties=eh\n", "n");  // n is not charted: e is played
  struct Case {
    char const* name;
    u32 score;
    int c300, c100, c50, miss;
    bool cleared;
    int autoplay;
    int hit_extra;
    char const* kept;  // the scores.ini line after it
  };
  Case const cases[] = {
      {"the first result", 1000, 3, 1, 0, 0, false, 0, 0, "c.e=1000 3 1 0 0 0"},
      {"a lower score", 900, 9, 0, 0, 0, false, 0, 0, "c.e=1000 3 1 0 0 0"},
      {"the same score, more 300s", 1000, 4, 0, 0, 0, false, 0, 0, "c.e=1000 4 0 0 0 0"},
      {"the same score, the same weight", 1000, 4, 0, 0, 0, false, 0, 0, "c.e=1000 4 0 0 0 0"},
      {"a lower score, cleared over a best not cleared", 500, 1, 0, 0, 3, true, 0, 0, "c.e=500 1 0 0 3 1"},
      {"a lower score, cleared over a cleared best", 400, 1, 0, 0, 0, true, 0, 0, "c.e=500 1 0 0 3 1"},
      {"autoplay", 9000, 9, 0, 0, 0, true, 1, 0, "c.e=500 1 0 0 3 1"},
      {"a wider hit circle", 9000, 9, 0, 0, 0, true, 0, 5, "c.e=500 1 0 0 3 1"},
      {"no judged note", 9000, 0, 0, 0, 0, true, 0, 0, "c.e=500 1 0 0 3 1"},
      {"a higher score", 9000, 9, 0, 0, 0, true, 0, 0, "c.e=9000 9 0 0 0 1"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    // Both settings are written for every row, so the autoplay or wider circle of one row does not
    // carry into the next.
    ryx::set_autoplay(c.autoplay);
    ryx::assists().hit_extra = c.hit_extra;
    play(c.score, c.c300, c.c100, c.c50, c.miss, c.cleared);
    char line[160];
    std::snprintf(line, sizeof line, "ryx customs: C Easy: score %u (300 x%d, 100 x%d, 50 x%d, miss x%d)%s",
                  c.score, c.c300, c.c100, c.c50, c.miss, c.cleared ? ", cleared" : "");
    EXPECT_EQ(count_of(log, line), 1) << log;
    if (c.autoplay) {
      EXPECT_EQ(count_of(log, "ryx customs: played with autoplay: the score is not kept"), 1) << log;
    }
    if (c.hit_extra) {
      EXPECT_EQ(count_of(log, "ryx customs: played with a wider hit circle: the score is not kept"), 1)
          << log;
    }
    // The whole file is compared, so a second line for the same custom and difficulty would fail
    // as well.
    std::vector<u8> text = read_file(folder + "/scores.ini");
    std::string const s(text.begin(), text.end());
    EXPECT_EQ(
        s,
        "# Customs (RYX): the best score of each custom and difficulty (score 300 100 50 miss cleared).\n"
        "# Its own file: the campaign's save is never touched by Customs.\n" +
            std::string(c.kept) + "\n");
  }
}

TEST_F(Song, HdAudioFollowsTheSongClock) {
  write_wav(folder + "/c/song.wav", 3000);  // 3 s
  g_cfg.window = 1;
  // The stream's gain is the volume times hd_gain: 0.5 x 0.8 = 0.4 here, and 0.25 x 0.8 = 0.2
  // after the later change.
  audio_set_volume(0.5f);
  start("hd=song.wav\nhd_gain=0.8\n");
  EXPECT_EQ(count_of(log, "ryx customs: HD audio song.wav, 1000 Hz, 3.0 s"), 1) << log;
  at(g.scene_map);
  EXPECT_EQ(rec.opens, 0) << "only songs have a stream";
  at(g.scene_song, 0);
  ASSERT_EQ(rec.opens, 1);
  EXPECT_EQ(rec.pcm.freq, 1000);
  EXPECT_FLOAT_EQ(rec.gain, 0.4f);
  EXPECT_TRUE(rec.resumed);
  EXPECT_EQ(rec.puts.size(), 0u) << "the first frame seeks to the song and queues nothing";
  EXPECT_EQ(rec.clears, 0);
  at(g.scene_song, 1);
  at(g.scene_song, 2);
  // The clock runs at 60 a second, so clock 1 is sample 16 (16.67 cut down) and clock 2 is sample
  // 33. The frames queue 16 and then 17 samples, 32 and 34 bytes: no fraction is lost over time.
  EXPECT_EQ(rec.puts, (std::vector<std::pair<int, int>>{{0, 32}, {16, 34}}))
      << "the song time since the last frame";
  at(g.scene_song, 12);  // 1/6 s ahead: a seek
  EXPECT_EQ(rec.clears, 1);
  EXPECT_EQ(rec.puts.size(), 2u);
  at(g.scene_song, 9);  // 1/20 s back: nothing queued, the position stays
  EXPECT_EQ(rec.puts.size(), 2u);
  at(g.scene_song, 13);
  // The seek to clock 12 put the position at sample 200 and the step back to 9 left it there.
  // Clock 13 is sample 216, so 16 samples follow from 200.
  EXPECT_EQ(rec.puts.back(), (std::pair<int, int>{200, 32}));
  // Steps of 4 are 1/15 s, short enough to be queued rather than sought. Clock 182 would be sample
  // 3033, past the 3000 in the file, so that chunk is cut short.
  for (u32 clock = 14; clock <= 186; clock += 4) at(g.scene_song, clock);
  EXPECT_EQ(rec.puts.back().first + rec.puts.back().second / 2, 3000)
      << "the last bytes stop at the WAV's end";
  size_t const n = rec.puts.size();
  at(g.scene_song, 190);
  EXPECT_EQ(rec.puts.size(), n) << "nothing past the end";
  EXPECT_EQ(rec.clears, 1);
  // a queue longer than the game's plays faster, at most 1 % (the game's ratio is 1)
  rec.queued = 20000;
  for (u32 clock = 191; clock < 230; ++clock) at(g.scene_song, clock);
  EXPECT_FLOAT_EQ(rec.ratio, 1.01f);
  audio_set_volume(0.25f);
  // No frame runs before the check: the call itself must reach the open stream.
  ryx::customs_volume_changed();
  EXPECT_FLOAT_EQ(rec.gain, 0.2f);
  at(g.scene_cleared);
  EXPECT_EQ(rec.destroys, 1);
  EXPECT_EQ(rec.inits, rec.quits);
  // Placing the stream at the song's first frame does not count as a seek; the jump from clock 2
  // to 12 is the one counted.
  EXPECT_EQ(count_of(log, "ryx customs: HD audio stopped (1 seeks)"), 1) << log;
  // 229 is the last song clock the loop above set, not the frame number in v.
  EXPECT_EQ(count_of(log, "ryx customs: song over at frame 229"), 1) << log;
  ryx::customs_volume_changed();  // no stream: nothing
  EXPECT_FLOAT_EQ(rec.gain, 0.2f);
}

TEST_F(Song, NoStreamWithoutAWindowOrWithHdOff) {
  write_wav(folder + "/c/song.wav", 1000);
  // The first pass has no window and leaves hd unset, the second has a window and hd=off, so each
  // reason is tested by itself.
  for (bool window : {false, true}) {
    SCOPED_TRACE(window);
    ryx::customs_reset_for_tests();
    g_cfg.window = window;
    if (window) g_cfg.ports["hd"] = "off";
    start("hd=song.wav\n");
    at(g.scene_song, 0);
    at(g.scene_song, 5);
    at(g.scene_cleared);
    EXPECT_EQ(rec.opens, 0);
  }
}

// At clock 1 the default rate of 60 queues 16 samples, 32 bytes; a rate of 120 gives 8, 16 bytes.
// An hd_offset of 2 starts at 2 s, sample 2000, and a clock0 of -60 makes clock 0 one second in,
// sample 1000.
TEST_F(Song, HdValuesThatBreakTheClockTakeTheirDefaults) {
  write_wav(folder + "/c/song.wav", 4000);
  g_cfg.window = 1;
  struct Case {
    char const* ini;
    float gain;
    std::pair<int, int> first;  // the first bytes queued: clock 0 to 1
  };
  Case const cases[] = {
      {"", 1.0f, {0, 32}},
      {"clock_rate=0\n", 1.0f, {0, 32}},
      {"clock_rate=inf\n", 1.0f, {0, 32}},
      {"clock_rate=nan\n", 1.0f, {0, 32}},
      {"clock_rate=x\n", 1.0f, {0, 32}},
      {"clock_rate=120\n", 1.0f, {0, 16}},
      {"hd_offset=2\n", 1.0f, {2000, 32}},
      {"hd_offset=-inf\n", 1.0f, {0, 32}},
      {"clock0=nan\n", 1.0f, {0, 32}},
      {"clock0=-60\n", 1.0f, {1000, 32}},
      {"hd_gain=0\n", 1.0f, {0, 32}},
      {"hd_gain=inf\n", 1.0f, {0, 32}},
      {"hd_gain=0.5\n", 0.5f, {0, 32}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.ini);
    ryx::customs_reset_for_tests();
    rec = Recorder{};
    start(std::string("hd=song.wav\n") + c.ini);
    at(g.scene_song, 0);
    at(g.scene_song, 1);
    EXPECT_FLOAT_EQ(rec.gain, c.gain);
    // Fatal on purpose: with an empty list, puts[0] below would read out of bounds.
    ASSERT_EQ(rec.puts.size(), 1u);
    EXPECT_EQ(rec.puts[0], c.first);
    // Ends the song, so that the next row starts from a finished one.
    at(g.scene_cleared);
  }
}

TEST_F(Song, AMissingWavPlaysTheGamesMusic) {
  // With a window and hd not turned off, the missing file is what keeps the stream from opening.
  g_cfg.window = 1;
  start("hd=gone.wav\n");
  EXPECT_EQ(count_of(log, "ryx customs: no HD audio (" + folder + "/c/gone.wav): "), 1) << log;
  at(g.scene_song, 0);
  EXPECT_EQ(rec.opens, 0);
}

}  // namespace
