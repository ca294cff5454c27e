// The audio-stream layer: the mixer's resampling, gain, pause and several
// streams without a device, then the streams on SDL's disk driver.
#include "platform/audio_stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/audio_mix.h"

namespace {

// Checks the mixer by itself first, calling mix by hand so that samples and queue counts can be
// worked out, and then streams on an SDL device that runs in real time. A mixer test adds a
// stream, which starts paused, puts data in its queue, unpauses it and compares the floats that
// come out with the input. Queue sizes are in bytes while mix counts frames; a frame of this
// format is 4 bytes. The device test takes the same steps through the audio_stream functions, but
// can mostly check only that a queue shrinks or stands still.
AudioSpec const kS16Stereo48{kAudioS16, 2, 48000};

// The right channel is the negative of the left, so swapped or merged channels show up. Values
// must fit 16 bits: the longest ramp used, 2000 frames by 10, ends at 19990.
std::vector<int16_t> ramp(int frames, int from = 0, int by = 100) {
  std::vector<int16_t> v;
  for (int f = 0; f < frames; ++f) {
    v.push_back(static_cast<int16_t>(from + f * by));
    v.push_back(static_cast<int16_t>(-(from + f * by)));
  }
  return v;
}

std::vector<float> mix(AudioMixer& m, int frames) {
  // 99 lies outside the clamped output range, so a sample that mix leaves unwritten, or adds to
  // instead of setting, fails the comparison.
  std::vector<float> out(2 * frames, 99.0f);
  m.mix(out.data(), frames);
  return out;
}

// Dividing by a power of two is exact in a float, which is why the tests can compare with ==.
float f(int s) { return static_cast<float>(s) / 32768.0f; }

TEST(AudioMix, RatioOnePlaysTheQueueUnchangedAndCountsItsBytes) {
  AudioMixer m(48000);
  AudioMixStream* s = m.add(kS16Stereo48);
  auto data = ramp(100);
  ASSERT_TRUE(m.put(s, data.data(), 400));
  EXPECT_EQ(m.queued(s), 400);
  EXPECT_EQ(mix(m, 10), std::vector<float>(20, 0.0f)) << "a new stream is paused";
  m.set_paused(s, false);
  auto out = mix(m, 60);
  for (int i = 0; i < 120; ++i) ASSERT_EQ(out[i], f(data[i])) << i;
  // 60 of the 100 frames are out, and the last of them is counted until mix moves past it: 41
  // frames, 164 bytes.
  EXPECT_EQ(m.queued(s), 40 * 4 + 4) << "the frame being played still counts";
  out = mix(m, 50);
  // Two samples a frame, so the 61st frame starts at data[120]. The 40 frames left fill 80 samples
  // of the 100 asked for.
  for (int i = 0; i < 80; ++i) ASSERT_EQ(out[i], f(data[120 + i])) << i;
  for (int i = 80; i < 100; ++i) ASSERT_EQ(out[i], 0.0f) << "dry: silence";
  EXPECT_EQ(m.queued(s), 0);
  auto more = ramp(4, 5000);
  m.put(s, more.data(), 16);
  out = mix(m, 4);
  for (int i = 0; i < 8; ++i) ASSERT_EQ(out[i], f(more[i])) << "resumes after running dry " << i;
}

TEST(AudioMix, RatiosResampleByLinearInterpolation) {
  struct Case {
    AudioSpec format;
    float ratio;
    int out_frames;
    double consumed;  // input frames per output frame
  } cases[] = {
      {kS16Stereo48, 2.0f, 100, 2.0},
      {kS16Stereo48, 0.5f, 100, 0.5},
      {{kAudioS16, 2, 32728}, 1.0f, 480, 32728.0 / 48000},
      {{kAudioS16, 2, 32728}, 1.005f, 480, 32728.0 * 1.005 / 48000},
      {{kAudioS16, 2, 96000}, 0.995f, 300, 2 * 0.995},
  };
  for (auto const& c : cases) {
    AudioMixer m(48000);
    AudioMixStream* s = m.add(c.format);
    auto data = ramp(2000, 0, 10);  // a straight line: interpolation stays on it
    // 4000 samples make 8000 bytes. The case that reads furthest reaches input frame 299 * 1.99,
    // about 595, so no case runs dry.
    m.put(s, data.data(), static_cast<int>(data.size() * 2));
    ASSERT_TRUE(m.set_ratio(s, c.ratio));
    m.set_paused(s, false);
    auto out = mix(m, c.out_frames);
    for (int k = 0; k < c.out_frames; ++k) {
      double pos = k * c.consumed;  // input frame position of output frame k
      // This leaves room for float rounding only; one 16-bit step is about 3.1e-5.
      ASSERT_NEAR(out[2 * k], pos * 10 / 32768.0, 2e-6) << "ratio " << c.ratio << " frame " << k;
      ASSERT_NEAR(out[2 * k + 1], -pos * 10 / 32768.0, 2e-6);
    }
    // the frame that the last output moved towards is still queued
    double left = 2000 - (c.out_frames - 1) * c.consumed;
    // The position may fall between two frames while the queue holds whole ones, hence the
    // tolerance of one frame.
    EXPECT_NEAR(m.queued(s) / 4.0, left, 1.0) << c.ratio;
  }
}

TEST(AudioMix, RatioChangesWhilePlaying) {
  AudioMixer m(48000);
  AudioMixStream* s = m.add(kS16Stereo48);
  auto data = ramp(1000, 0, 10);
  m.put(s, data.data(), 4000);
  m.set_paused(s, false);
  mix(m, 100);
  // The last output was input frame 99, which still counts: 1000 - 99 = 901.
  EXPECT_EQ(m.queued(s), 901 * 4);
  m.set_ratio(s, 3.0f);
  auto out = mix(m, 100);
  EXPECT_FLOAT_EQ(out[0], f(1000)) << "continues where it was";
  // The first output after the change is still frame 100; the new ratio acts from the next one,
  // which is frame 103.
  EXPECT_FLOAT_EQ(out[2], f(1030));
  // The last output is at frame 100 + 99 * 3 = 397, so 603 frames are left.
  EXPECT_EQ(m.queued(s), (1000 - 100 - 99 * 3) * 4);
  for (float bad : {0.0f, -1.0f, 1000.0f, NAN}) EXPECT_FALSE(m.set_ratio(s, bad)) << bad;
  // A refused ratio leaves the earlier one in force.
  EXPECT_EQ(m.ratio(s), 3.0f);
}

TEST(AudioMix, GainPauseAndSeveralStreamsAddUp) {
  AudioMixer m(48000);
  AudioMixStream* a = m.add(kS16Stereo48);
  AudioMixStream* b = m.add({kAudioF32, 1, 24000});  // mono float at half the rate
  AudioMixStream* c = m.add(kS16Stereo48);
  std::vector<int16_t> da(200, 8192);
  std::vector<float> db(100, 0.25f);
  std::vector<int16_t> dc(200, 16384);
  m.put(a, da.data(), 400);
  // A mono float frame is also 4 bytes, so 400 bytes are 100 frames in each of the three streams.
  m.put(b, db.data(), 400);
  m.put(c, dc.data(), 400);
  m.set_gain(a, 0.5f);
  m.set_paused(a, false);
  m.set_paused(b, false);  // c stays paused
  auto out = mix(m, 50);
  // Stream a gives 8192 / 32768 * 0.5 = 0.125. The mono stream adds its 0.25 to both channels.
  for (float v : out) ASSERT_FLOAT_EQ(v, 0.125f + 0.25f);
  EXPECT_EQ(m.queued(c), 400) << "a paused stream keeps its queue";
  // The last output is at 49 * 0.5 = 24.5, between frames 24 and 25. The count starts at the one
  // it moves towards, so 75 remain.
  EXPECT_EQ(m.queued(b), 75 * 4) << "half the rate: half the frames";
  m.set_gain(a, 4.0f);
  m.set_paused(c, false);
  out = mix(m, 10);
  // The sum before the clamp is 0.25 * 4 + 0.25 + 0.5 = 1.75.
  for (float v : out) ASSERT_EQ(v, 1.0f) << "the sum is clamped";
  EXPECT_FALSE(m.set_gain(a, -1.0f));
  EXPECT_FALSE(m.set_gain(a, NAN));
  m.remove(b);
  EXPECT_EQ(m.count(), 2);
  m.clear(a);
  EXPECT_EQ(m.queued(a), 0);
}

TEST(AudioMix, PartialFramesWaitForTheirRest) {
  AudioMixer m(48000);
  AudioMixStream* s = m.add(kS16Stereo48);
  int16_t frame[4] = {1000, -1000, 2000, -2000};
  auto const* bytes = reinterpret_cast<unsigned char const*>(frame);
  // Three bytes end in the middle of the right sample, so the mixer has to join samples as well as
  // frames across calls.
  m.put(s, bytes, 3);
  EXPECT_EQ(m.queued(s), 3);
  // This completes the first frame and leaves 3 bytes of the second, which the last put finishes.
  m.put(s, bytes + 3, 4);
  m.put(s, bytes + 7, 1);
  EXPECT_EQ(m.queued(s), 8);
  m.set_paused(s, false);
  auto out = mix(m, 2);
  EXPECT_EQ(out, (std::vector<float>{f(1000), f(-1000), f(2000), f(-2000)}));
  EXPECT_EQ(m.add({kAudioS16, 3, 48000}), nullptr);
  EXPECT_EQ(m.add({kAudioS16, 2, 0}), nullptr);
}

// Two streams on one real device (SDL's disk driver, writing to a file).
TEST(AudioStreamDevice, TwoStreamsPlayOnTheDiskDriver) {
  std::string file = testing::TempDir() + "audio_stream_disk.raw";
  // SDL reads the driver name when its audio starts, so the variables have to be set before
  // audio_stream_init.
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  ASSERT_TRUE(audio_stream_init()) << audio_stream_error();
  AudioStream* a = audio_stream_open({kAudioS16, 2, 32728});
  AudioStream* b = audio_stream_open({kAudioF32, 2, 44100});
  ASSERT_NE(a, nullptr) << audio_stream_error();
  ASSERT_NE(b, nullptr) << audio_stream_error();
  AudioSpec format;
  int frames = 0;
  // The format is the device's own and may differ from what stream a was opened with, so only the
  // channel count is checked exactly.
  ASSERT_TRUE(audio_stream_device_format(a, &format, &frames));
  EXPECT_GT(format.freq, 0);
  EXPECT_EQ(format.channels, 2);
  EXPECT_GT(frames, 0);
  EXPECT_NE(audio_stream_device_name(a), nullptr);
  std::vector<int16_t> sa(2 * 32728 / 4, 1000);  // a quarter second
  std::vector<float> sb(2 * 44100 / 4, 0.1f);
  ASSERT_TRUE(audio_stream_put(a, sa.data(), static_cast<int>(sa.size() * 2)));
  ASSERT_TRUE(audio_stream_put(b, sb.data(), static_cast<int>(sb.size() * 4)));
  EXPECT_TRUE(audio_stream_paused(a));
  ASSERT_TRUE(audio_stream_resume(a));
  // At 1.5 times the speed, the quarter second in stream a lasts about 167 ms.
  ASSERT_TRUE(audio_stream_set_frequency_ratio(a, 1.5f));
  ASSERT_TRUE(audio_stream_set_gain(b, 0.5f));
  EXPECT_FALSE(audio_stream_set_frequency_ratio(a, 0.0f));
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  // Both queues are read before b is resumed; qb is then the mark that b must fall below.
  int qa = audio_stream_queued(a), qb = audio_stream_queued(b);
  EXPECT_LT(qa, static_cast<int>(sa.size() * 2)) << "the resumed stream drains";
  EXPECT_EQ(qb, static_cast<int>(sb.size() * 4)) << "the paused one waits";
  ASSERT_TRUE(audio_stream_resume(b));
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  EXPECT_LT(audio_stream_queued(b), qb);
  EXPECT_TRUE(audio_stream_clear(a));
  EXPECT_EQ(audio_stream_queued(a), 0);
  audio_stream_destroy(a);
  audio_stream_destroy(b);
  audio_stream_quit();
  // The variables belong to the whole process, so they are removed to keep later tests off the
  // disk driver.
  unsetenv("SDL_AUDIODRIVER");
  unsetenv("SDL_DISKAUDIOFILE");
}

}  // namespace
