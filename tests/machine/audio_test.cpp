// Audio output: the latency setting, WAV recordings (read back by Python's
// wave module, also after a write error, the size limit and a killed
// process) and the rate control on a real SDL device (the disk driver).
#include "machine/audio.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "machine/mmio.h"
#include "machine/sound.h"

namespace {

constexpr unsigned kIo = 0x04000400;

struct WavInfo {
  bool ok = false;
  int rate = 0, channels = 0, width = 0;
  long frames = 0, data_bytes = 0;
  std::string text;
};

// What Python's wave module makes of the file.
WavInfo python_wave(std::string const& path) {
  std::string cmd =
      "python3 -c 'import sys, wave\n"
      "w = wave.open(sys.argv[1], \"rb\")\n"
      "n = w.getnframes()\n"
      "print(w.getframerate(), w.getnchannels(), w.getsampwidth(), n, len(w.readframes(n)))' '" +
      path + "' 2>&1";
  WavInfo info;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return info;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) info.text += buf;
  int rc = pclose(p);
  std::istringstream in(info.text);
  info.ok = rc == 0 && (in >> info.rate >> info.channels >> info.width >> info.frames >> info.data_bytes);
  return info;
}

std::string slurp(std::string const& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

u32 le32(std::string const& s, size_t at) {
  u32 v = 0;
  for (int b = 0; b < 4; ++b) v |= static_cast<u32>(static_cast<u8>(s[at + b])) << (8 * b);
  return v;
}

class Audio : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now = 0;
    mmio_reset();
    io_set16(7, 0x04000304, 1);
    sound_reset();
    dir_ = testing::TempDir() + "audio_test_" + std::to_string(getpid()) + "/";
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    audio_close();
    audio_set_wav_limit(kWavMaxBytes);
    audio_set_latency(3);
    std::filesystem::remove_all(dir_);
  }
  // A rectangular wave on channel 8 and master volume on.
  static void tone() {
    sound_write(kIo + 0x100, 0x807F, 2);
    sound_write(kIo + 16 * 8 + 8, 0xFC00, 2);
    sound_write(kIo + 16 * 8, 0x80000000u | 3u << 29 | 1u << 27 | 3u << 24 | 64u << 16 | 100, 4);
  }
  // Emulated frame f (from 1): the sound unit's samples, then the output.
  static void frame(u64 f, std::vector<i16>* all = nullptr) {
    sound_sync(f * kFrameCycles);
    if (all) all->insert(all->end(), sound_samples().begin(), sound_samples().end());
    audio_frame();
  }
  static u64 samples_until(u64 frames) { return frames * kFrameCycles / kSoundPeriod + 1; }

  std::string dir_;
};

TEST_F(Audio, LatencyIsClampedAndNotANumberGivesTheDefault) {
  struct Case {
    double frames, want;
  } cases[] = {{20, 12}, {0.1, 0.5}, {3, 3}, {4.5, 4.5}, {-2, 0.5}, {NAN, 3}, {INFINITY, 3}, {-INFINITY, 3}};
  for (auto const& c : cases) {
    audio_set_latency(c.frames);
    EXPECT_EQ(audio_latency(), c.want) << c.frames;
  }
  audio_set_latency(20);
  EXPECT_EQ(audio_latency() * kAudioFrameBytes, 26304);
}

TEST_F(Audio, WavRecordingHoldsEverySampleAndParses) {
  std::string path = dir_ + "out.wav";
  ASSERT_TRUE(audio_open(false, path));
  tone();  // as after a boot: the first sample, at time 0, is kept
  EXPECT_TRUE(g_sound_keep);
  EXPECT_EQ(audio_queued_seconds(), 0.0) << "nothing plays in a headless run";
  std::vector<i16> all;
  frame(1, &all);
  std::string first = slurp(path);
  ASSERT_EQ(first.size(), 44u + 2192);
  EXPECT_EQ(first.substr(0, 4), "RIFF");
  EXPECT_EQ(le32(first, 4), 2228u);
  EXPECT_EQ(le32(first, 40), 2192u);
  for (u64 f = 2; f <= 120; ++f) frame(f, &all);
  audio_close();
  EXPECT_FALSE(g_sound_keep);
  WavInfo w = python_wave(path);
  ASSERT_TRUE(w.ok) << w.text;
  EXPECT_EQ(w.rate, 32728);
  EXPECT_EQ(w.channels, 2);
  EXPECT_EQ(w.width, 2);
  EXPECT_EQ(static_cast<u64>(w.frames), samples_until(120));
  EXPECT_EQ(w.data_bytes, w.frames * 4);
  std::string file = slurp(path);
  ASSERT_EQ(file.size(), 44 + all.size() * 2);
  EXPECT_EQ(std::memcmp(file.data() + 44, all.data(), all.size() * 2), 0);
}

TEST_F(Audio, RecordingStopsCleanlyAtTheSizeLimit) {
  std::string path = dir_ + "limit.wav";
  audio_set_wav_limit(3000);
  tone();
  ASSERT_TRUE(audio_open(false, path));
  testing::internal::CaptureStderr();
  for (u64 f = 1; f <= 5; ++f) frame(f);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("size limit"), std::string::npos) << log;
  EXPECT_EQ(log.find("size limit"), log.rfind("size limit")) << "said once";
  audio_close();
  WavInfo w = python_wave(path);
  ASSERT_TRUE(w.ok) << w.text;
  EXPECT_EQ(w.frames, 750);
  EXPECT_EQ(std::filesystem::file_size(path), 3044u);
}

// A failing write (here the file-size limit of the process) ends the
// recording with one message and leaves the whole frames before it.
TEST_F(Audio, WriteErrorStopsRecordingAndLeavesAFileThatParses) {
  std::string path = dir_ + "full.wav", log = dir_ + "child.log";
  constexpr rlim_t kLimit = 10000;
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim{kLimit, kLimit};
    setrlimit(RLIMIT_FSIZE, &lim);
    if (!std::freopen(log.c_str(), "w", stderr)) _exit(3);
    tone();
    if (!audio_open(false, path)) _exit(4);
    for (u64 f = 1; f <= 20; ++f) frame(f);
    audio_close();
    std::fflush(stderr);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::string text = slurp(log);
  EXPECT_NE(text.find("audio: cannot write " + path), std::string::npos) << text;
  EXPECT_EQ(text.find("cannot write"), text.rfind("cannot write")) << "said once:\n" << text;
  WavInfo w = python_wave(path);
  ASSERT_TRUE(w.ok) << w.text;
  EXPECT_EQ(w.rate, 32728);
  EXPECT_GT(w.frames, 0);
  EXPECT_LE(44 + w.frames * 4, static_cast<long>(kLimit));
  EXPECT_GT(44 + w.frames * 4, static_cast<long>(kLimit) - 2192) << "only the failing frame is lost";
}

TEST_F(Audio, KilledRecorderLeavesAWavUpToItsLastWholeFrame) {
  std::string path = dir_ + "killed.wav";
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    tone();
    if (!audio_open(false, path)) _exit(4);
    for (u64 f = 1;; ++f) {
      frame(f);
      usleep(500);
    }
  }
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::error_code ec;
  auto size_now = [&] {
    auto n = std::filesystem::file_size(path, ec);
    return ec ? 0 : n;
  };
  while (size_now() < 200000 && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  long size = static_cast<long>(std::filesystem::file_size(path));
  WavInfo w = python_wave(path);
  ASSERT_TRUE(w.ok) << w.text;
  EXPECT_EQ(w.rate, 32728);
  EXPECT_EQ(w.channels, 2);
  EXPECT_EQ(w.data_bytes, w.frames * 4);
  EXPECT_LE(44 + w.frames * 4, size);
  EXPECT_LT(size - (44 + w.frames * 4), 2192 + 4) << "at most the frame being written is left out";
  EXPECT_GT(w.frames, 200000 / 4 - 2 * 548);
}

TEST_F(Audio, AnUnknownDriverFailsWithAClearMessage) {
  setenv("SDL_AUDIODRIVER", "nosuchdriver", 1);
  testing::internal::CaptureStderr();
  bool opened = audio_open(true, "");
  std::string log = testing::internal::GetCapturedStderr();
  unsetenv("SDL_AUDIODRIVER");
  EXPECT_FALSE(opened);
  EXPECT_NE(log.find("audio: SDL: "), std::string::npos) << log;
  EXPECT_NE(log.find("nosuchdriver"), std::string::npos) << log;
  EXPECT_EQ(audio_queued_seconds(), 0.0);
}

// A device that takes samples in real time (SDL's disk driver sleeps per
// buffer) against frames made at the DS's pace: the ratio keeps the queue
// near its target, without cuts and, after the first second, not dry.
TEST_F(Audio, RateControlHoldsTheQueueNearItsTarget) {
  std::string raw = dir_ + "device.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
  // Whole milliseconds per buffer keep the disk driver within the ratio's reach.
  setenv("SDL_AUDIO_DEVICE_SAMPLE_FRAMES", "4096", 1);
  audio_set_latency(8);
  double target = 8.0 * kAudioFrameBytes / kAudioSecondBytes;
  testing::internal::CaptureStderr();
  bool opened = audio_open(true, "");
  tone();
  std::vector<double> queued;
  double lo = 2, hi = 0;
  auto t0 = std::chrono::steady_clock::now();
  std::chrono::duration<double> period(static_cast<double>(kFrameCycles) / kDsHz);
  constexpr u64 kFrames = 270;  // 4.5 s
  for (u64 f = 1; opened && f <= kFrames; ++f) {
    std::this_thread::sleep_until(
        t0 + std::chrono::duration_cast<std::chrono::steady_clock::duration>(period * f));
    frame(f);
    lo = std::min(lo, audio_ratio());
    hi = std::max(hi, audio_ratio());
    if (f > 60) queued.push_back(audio_queued_seconds());
  }
  audio_close();
  std::string log = testing::internal::GetCapturedStderr();
  unsetenv("SDL_AUDIODRIVER");
  unsetenv("SDL_DISKAUDIOFILE");
  unsetenv("SDL_AUDIO_DEVICE_SAMPLE_FRAMES");
  ASSERT_TRUE(opened) << log;
  EXPECT_NE(log.find("audio: "), std::string::npos);
  EXPECT_NE(log.find("and was cut 0;"), std::string::npos) << log;
  double sum = 0;
  int empty = 0;
  for (double q : queued) {
    ASSERT_LT(q, 0.5) << log;
    empty += q == 0;
    sum += q;
  }
  // a test thread that oversleeps on a loaded machine may let it run dry once
  EXPECT_LE(empty, 3) << log;
  double mean = sum / static_cast<double>(queued.size());
  // The ratio moves 1% per 100% of queue error: a device clock 0.3% fast
  // settles the queue at 70% of the target.
  EXPECT_GT(mean, 0.4 * target) << log;
  EXPECT_LT(mean, 1.6 * target) << log;
  EXPECT_GE(lo, 0.995 - 1e-9);
  EXPECT_LE(hi, 1.005 + 1e-9);
  std::printf("%squeue %.1f ms on average (target %.1f ms), ratio %.4f-%.4f\n", log.c_str(), mean * 1000,
              target * 1000, lo, hi);
}

}  // namespace
