// The services the product layer is written against, reached through a
// library of their own (probe/): that they link, and what they mean.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "cpu/mem.h"
#include "display/display.h"
#include "machine/input.h"
#include "machine/nds.h"
#include "services/probe/services_probe.h"

namespace {

namespace fs = std::filesystem;

TEST(Services, EveryOneLinks) {
  // For the member functions the address is that of a constant and cannot be null; there the check
  // is that the program linked at all.
  for (void const* p : probe_services()) EXPECT_NE(p, nullptr);
}

TEST(Services, GuestMainRamAndTheDataTcm) {
  // An address that is not a multiple of four, with four different bytes, shows both the byte
  // order and that the low address bits are kept.
  probe_write_main32(0x02123456, 0xA1B2C3D4);
  EXPECT_EQ(g_main[0x123456], 0xD4);
  EXPECT_EQ(g_main[0x123459], 0xA1);
  EXPECT_EQ(probe_read_main32(0x02123456), 0xA1B2C3D4u);
  EXPECT_EQ(probe_read_main32(0x023FFFFC), probe_read_main32(0x023FFFFC));
  // Chosen around the edges: one below the start, a word whose last byte would spill past the end,
  // the first address after it, then two far away.
  for (u32 outside : {0x01FFFFFFu, 0x023FFFFDu, 0x02400000u, 0x027E0000u, 0u}) {
    EXPECT_EQ(probe_read_main32(outside), 0u) << std::hex << outside;
    probe_write_main32(outside, 0xFFFFFFFF);  // no effect, no fault
  }

  ArmContext& arm9 = nds_cpu(9);
  // The context is shared by the whole test program, so it is copied here and put back as the last
  // step.
  ArmContext before = arm9;
  arm9.cpu = arm9.machine_cpu = 9;
  // Both registers are saved separately because g_dtcm_size lives outside the context: copying the
  // context back would not reset it, but writing the registers does.
  u32 control = arm_cp15_read(arm9, 0, 1, 0, 0);
  u32 region = arm_cp15_read(arm9, 0, 9, 1, 0);
  // a 32 KiB virtual size: the TCM itself stays 16 KiB, and no index past
  // the array may be read
  arm_cp15_write(arm9, 0, 9, 1, 0, 0x027C0000u | 6u << 1);
  // Bit 16 of the control register switches the data TCM on; the size is expected to be non-zero
  // only from here.
  arm_cp15_write(arm9, 0, 1, 0, 0, control | 1u << 16);
  EXPECT_GT(g_dtcm_size, 0u);
  EXPECT_LE(g_dtcm_size, sizeof g_dtcm);
  // The last byte of the array. Reading it back through 0x1003FFF needs a size of at least 0x4000,
  // and the check above allows no more, so the size must be exactly 16 KiB.
  g_dtcm[0x3FFF] = 0x5A;
  u8 b = 0;
  EXPECT_TRUE(probe_read_dtcm(0x1003FFF, &b));
  EXPECT_EQ(b, 0x5A);
  EXPECT_FALSE(probe_read_dtcm(0x1000000 + g_dtcm_size, &b));
  arm_cp15_write(arm9, 0, 1, 0, 0, control & ~(1u << 16));
  EXPECT_EQ(g_dtcm_size, 0u) << "a disabled TCM has no byte to read";
  EXPECT_FALSE(probe_read_dtcm(0x1000000, &b));
  arm_cp15_write(arm9, 0, 9, 1, 0, region);
  arm_cp15_write(arm9, 0, 1, 0, 0, control);
  arm9 = before;
}

// Standard error of this process, caught into a file while f runs.
template <typename F>
std::string stderr_of(F f) {
  fs::path p = fs::temp_directory_path() / ("services_stderr_" + std::to_string(getpid()));
  // Text buffered earlier goes out to the real standard error first, not into the file.
  std::fflush(stderr);
  int saved = dup(2);
  FILE* file = std::fopen(p.c_str(), "w+");
  // Replacing descriptor 2 itself catches output from any thread, whichever way it is written. f
  // must join its threads before it returns, or their later lines miss the file.
  dup2(fileno(file), 2);
  f();
  // Flushed again before the old descriptor returns, so nothing from f slips past the file.
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::fclose(file);
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  fs::remove(p);
  return s.str();
}

TEST(Services, NoteHasTheFrameLinePrefixAlsoFromWorkerThreads) {
  u64 saved = g_now;
  g_now = 12 * kFrameCycles + 191 * kLineCycles + 7;
  std::string main_line = stderr_of([] { probe_note("on the main thread"); });
  std::string worker_line =
      stderr_of([] { std::thread([] { probe_note("%s %n and 100% outside"); }).join(); });
  g_now = saved;
  EXPECT_EQ(main_line, "[   12:191 -] ryx probe: on the main thread\n");
  EXPECT_EQ(worker_line, "[   12:191 -] ryx probe: %s %n and 100% outside\n");
}

// Worker threads log while the main thread moves the machine's time on;
// a build with -fsanitize=thread checks that no read races a write.
TEST(Services, NoteFromWorkersWhileTheMachineMovesOn) {
  std::string lines = stderr_of([] {
    std::thread worker([] {
      for (int i = 0; i < 200; ++i) probe_note("worker");
    });
    // Each reset sets the time anew while the worker reads it; the lines must show 0:000
    // throughout.
    for (int i = 0; i < 2000; ++i) machine_reset();
    // Joined inside the lambda, while standard error is still redirected, so the last lines are
    // caught too.
    worker.join();
  });
  std::istringstream in(lines);
  int n = 0;
  for (std::string line; std::getline(in, line); ++n) EXPECT_EQ(line, "[    0:000 -] ryx probe: worker");
  // Exactly 200 whole lines: none lost, split or merged.
  EXPECT_EQ(n, 200);
}

TEST(Services, PortOptionsAreOrderedByBytesAndABareNameIsEmpty) {
  NdsCommandLine cl;
  std::vector<std::string> words = {
      "stagehand", "g.nds", "--window", "--port", "z=1",   "--port", "\xC3\xA9t\xC3\xA9=2", "--port", "a",
      "--port",    "B=x=y", "--save",   "s.sav",  "--out", "o"};
  std::vector<char*> argv;
  // The pointers refer into the strings of words, which must not be changed or moved while argv is
  // in use.
  for (auto& w : words) argv.push_back(w.data());
  ASSERT_EQ(nds_parse_args(static_cast<int>(argv.size()), argv.data(), cl), 0);
  // g_cfg is global, so the test puts the saved copy back at its end.
  NdsConfig saved = g_cfg;
  g_cfg = cl.cfg;
  EXPECT_EQ(probe_config_line(), "g.nds|o|s.sav|1");
  // 'B' (0x42) < 'a' (0x61) < 'z' (0x7A) < 0xC3
  EXPECT_EQ(probe_forwarded_ports(), (std::vector<std::string>{"--port", "B=x=y", "--port", "a", "--port",
                                                               "z=1", "--port", "\xC3\xA9t\xC3\xA9=2"}));
  std::string v = "unset";
  EXPECT_TRUE(probe_port("a", &v));
  EXPECT_EQ(v, "");
  // Names are matched by case, and the next check shows that the whole "NAME=VALUE" text is not a
  // name.
  EXPECT_FALSE(probe_port("A", &v));
  EXPECT_FALSE(probe_port("z=1", &v));
  probe_end_run_at(9000);
  EXPECT_EQ(g_cfg.vblanks, 9000u);
  g_cfg = saved;
}

TEST(Services, FrameInputIsClearedWhole) {
  // Serves only to give the keyboard field a non-null pointer, so that its clearing can be seen.
  bool keys[4] = {};
  NdsInput in;
  in.keys = 0x3FF;
  in.pad = 7;
  in.pad_keys = 1;
  in.keyboard = keys;
  probe_touch(in, 128, 150);
  EXPECT_EQ(in.keys, 0u);
  EXPECT_EQ(in.pad, 0u);
  EXPECT_EQ(in.pad_keys, 0u);
  EXPECT_EQ(in.keyboard, nullptr);
  EXPECT_TRUE(in.touch);
  EXPECT_EQ(in.x, 128);
  EXPECT_EQ(in.y, 150);
}

TEST(Services, AudioAndDisplayOfARunWithoutWindowOrSound) {
  // Neither -1 is a valid result, so the queued check below notices a value that was never
  // written.
  double ratio = -1, queued = -1;
  float volume = probe_audio(&ratio, &queued);
  EXPECT_GE(volume, 0.0f);
  EXPECT_LE(volume, 1.0f);
  EXPECT_EQ(queued, 0.0) << "nothing is queued without an audio stream";
  probe_mute(0xFFFF);
  probe_mute(0);

  EXPECT_EQ(probe_window(), nullptr);
  EXPECT_FALSE(probe_fullscreen());
  // Four distinct values make it visible if a failed query writes to the array.
  float rect[4] = {1, 2, 3, 4};
  EXPECT_FALSE(probe_screen(0, rect));
  EXPECT_FALSE(probe_screen(1, rect));
  EXPECT_EQ(rect[0], 1);  // untouched
  EXPECT_EQ(rect[3], 4);

  // turbo draws one picture in 20 frames
  probe_turbo(true);
  EXPECT_TRUE(display_turbo());
  EXPECT_FALSE(pace_picture_due());
  probe_turbo(true);  // the same value changes nothing
  EXPECT_TRUE(display_turbo());
  // Also puts the global turbo state back for later tests. The next picture is due at once,
  // without waiting out the turbo interval.
  probe_turbo(false);
  EXPECT_FALSE(display_turbo());
  EXPECT_TRUE(pace_picture_due());
}

}  // namespace
