// Helpers of the customs-mode tests: a run of the first game with its own
// customs folder, scenes and words in main RAM, frames of customs_frame,
// and the fake runner started in place of the runner.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cpu/mem.h"
#include "customs_fixture.h"
#include "game/core/games.h"
#include "game/core/ryx_play.h"
#include "machine/config.h"
#include "machine/input.h"

namespace customs_test {

inline constexpr char kFakeRunner[] = STAGEHAND_BIN_DIR "/fake_runner";

inline void put32(u32 addr, u32 v) { std::memcpy(g_main + (addr & 0x3FFFFF), &v, 4); }
inline u32 get32(u32 addr) {
  u32 v;
  std::memcpy(&v, g_main + (addr & 0x3FFFFF), 4);
  return v;
}
inline u8 get8(u32 addr) { return g_main[addr & 0x3FFFFF]; }
inline void put8(u32 addr, u8 v) { g_main[addr & 0x3FFFFF] = v; }

// Lines of text that contain what.
inline int count_of(std::string const& text, std::string const& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class CustomsMode : public CustomsFolder {
 protected:
  ryx::Game g;
  std::string record;
  static constexpr u32 kPlayState = 0x02390000;

  void SetUp() override {
    CustomsFolder::SetUp();
    ryx::customs_reset_for_tests();
    g = ryx::game_of(game_files::rom_with_code(root, "VLVE"));
    ryx::set_game_for_tests(&g);
    std::memset(g_main, 0, kMainSize);
    put32(g.play_state, kPlayState);
    g_cfg.rom = root + "VLVE.nds";
    g_cfg.out = root + "out";
    std::filesystem::create_directories(g_cfg.out);
    g_cfg.save = root + "RYX.sav";
    g_cfg.window = 0;
    g_cfg.vblanks = 0;
    g_cfg.ports["customs-test-runner"] = kFakeRunner;
    record = root + "record.txt";
    setenv("FAKE_RUNNER_RECORD", record.c_str(), 1);
  }
  void TearDown() override {
    ryx::customs_reset_for_tests();
    ryx::set_game_for_tests(nullptr);
    ryx::set_autoplay(0);
    for (char const* v : {"FAKE_RUNNER_RECORD", "FAKE_RUNNER_SAVE", "FAKE_RUNNER_LINE", "FAKE_RUNNER_SLEEP",
                          "FAKE_RUNNER_EXIT", "FAKE_RUNNER_WAIT_FILE"})
      unsetenv(v);
    g_cfg = NdsConfig{};
    CustomsFolder::TearDown();
  }

  // A custom's folder with its custom.ini; the catalogue is loaded again.
  void add(std::string const& id, std::string const& ini) {
    game_files::write_text(folder + "/" + id + "/custom.ini", ini);
    ryx::reload_catalog();
  }
  ryx::Custom const* find(std::string const& id) {
    for (ryx::Custom const& c : ryx::customs())
      if (c.id == id) return &c;
    return nullptr;
  }
  void pristine(std::string const& bytes) { game_files::write_text(folder + "/pristine.sav", bytes); }

  // The current scene, through the game's chain.
  void scene(u32 id) { game_files::put_scene(g, id); }

  // One frame of customs mode; in gets what it supplied.
  bool frame(u64 v, NdsInput* in = nullptr) {
    NdsInput local;
    local.keys = 0x3FF;  // what the host pressed: cleared whenever customs supplies the frame
    local.touch = true;
    bool took = ryx::customs_frame(local, v);
    if (in) *in = local;
    return took;
  }

  // Frames until the first-boot child has ended (at most 20 s).
  void until_prepared(u64& v) {
    for (int k = 0; k < 2000 && ryx::customs_preparing(); ++k) {
      frame(v++);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(ryx::customs_preparing());
  }

  // The argument vectors the fake runner recorded, one per start, each
  // once its run said "done" (waits up to 20 s for count of them).
  std::vector<std::vector<std::string>> runs(size_t count) {
    std::vector<std::vector<std::string>> out;
    for (int k = 0; k < 2000; ++k) {
      out.clear();
      size_t done = 0;
      std::ifstream in(record);
      for (std::string line; std::getline(in, line);) {
        if (line == "run") out.emplace_back();
        if (line == "done") ++done;
        if (line.rfind("arg ", 0) == 0 && !out.empty())
          out.back().push_back(line.substr(line.find(": ") + 2));
      }
      if (done >= count) return out;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the fake runner did not end " << count << " times";
    return out;
  }
};

}  // namespace customs_test
