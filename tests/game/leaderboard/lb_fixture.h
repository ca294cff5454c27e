// The leaderboard tests' world: a portable program folder of its own (so
// every data folder lies under it), a windowed run, the running game's
// record, a play state and scene chain in main RAM, and file helpers.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "cpu/mem.h"
#include "fake_http.h"
#include "game/core/games.h"
#include "game/core/ryx_paths.h"
#include "game/leaderboard/ryx_leaderboard.h"
#include "game/leaderboard/ryx_leaderboard_state.h"
#include "machine/config.h"

namespace lb_fixture {

namespace lb = ryx::lb;

constexpr u32 kChain = 0x02380000;  // scene chain links, free in every game
constexpr u32 kPlay = 0x02370000;   // the play-state record

inline void put8(u32 addr, u8 v) { g_main[addr & 0x3FFFFF] = v; }
inline void put16(u32 addr, u16 v) { std::memcpy(g_main + (addr & 0x3FFFFF), &v, 2); }
inline void put32(u32 addr, u32 v) { std::memcpy(g_main + (addr & 0x3FFFFF), &v, 4); }

inline std::string slurp(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_text(std::string const& path, std::string const& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline bool exists(std::string const& path) { return std::filesystem::exists(path); }

inline unsigned mode_of(std::string const& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0xFFFF;
}

// Valid tokens of 64 characters that differ by their first letters.
inline std::string token(char c) { return std::string(1, c) + std::string(63, '0' + (c % 10)); }

struct Leaderboard : ::testing::Test {
  std::string dir;  // the program folder, ending with '/'
  ryx::Game g;

  void SetUp() override { use_game("VLVE"); }

  void use_game(char const* code) {
    lb::reset_for_tests();
    if (dir.empty()) {
      char tmpl[] = "/tmp/stagehand-lb-XXXXXX";
      char* d = mkdtemp(tmpl);
      ASSERT_NE(d, nullptr);
      dir = std::string(d) + "/";
      write_text(dir + "portable.txt", "");
    }
    std::string rom = dir + code + ".nds";
    std::string head(512, '\0');
    std::memcpy(head.data() + 12, code, 4);
    write_text(rom, head);
    g = ryx::game_of(rom);
    ryx::set_game_for_tests(&g);
    ryx::set_exe_dir_for_tests(dir);
    g_cfg = NdsConfig{};
    g_cfg.window = 1;
    fake_http_unset_proxies();
    std::memset(g_main, 0, kMainSize);
  }

  void TearDown() override {
    lb::reset_for_tests();
    lb::set_random_for_tests(nullptr);
    ryx::set_game_for_tests(nullptr);
    ryx::set_exe_dir_for_tests("");
    g_cfg = NdsConfig{};
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }

  // The data folder of a game id, and the shared identity file.
  std::string data(char const* id = nullptr) const { return dir + "userdata/" + (id ? id : g.id) + "/"; }
  std::string identity() const { return dir + "userdata/Leaderboard/identity.ini"; }

  // leaderboard.ini of a game with the given lines (after its two comments).
  void settings(std::string const& lines, char const* id = nullptr) {
    write_text(data(id) + "leaderboard.ini", "# a\n# b\n" + lines);
  }

  // Runs the start-up and waits for the threads it started.
  void start() {
    lb::load();
    ASSERT_TRUE(lb::wait_idle_for_tests(20000));
  }

  // The scene chain of the running game, ending at scene id.
  void scene(u32 id) {
    u32 a = g.scene_root;
    for (i32 k = 1; k < g.scene_depth; ++k) {
      put32(a, kChain + 16 * static_cast<u32>(k));
      a = kChain + 16 * static_cast<u32>(k);
    }
    put32(a, id);
  }

  // A play state for a stage and difficulty, with a score and combo.
  void play(u8 stage, u32 difficulty, i32 score = 0, i16 combo = 0) {
    put32(g.play_state, kPlay);
    put32(kPlay, difficulty);
    put8(kPlay + g.stage_offset, stage);
    put32(kPlay + g.score_offset, static_cast<u32>(score));
    put16(kPlay + g.combo_offset, static_cast<u16>(combo));
  }
  void score(i32 s, i16 combo) {
    put32(kPlay + g.score_offset, static_cast<u32>(s));
    put16(kPlay + g.combo_offset, static_cast<u16>(combo));
  }

  // n frames of tracking.
  void frames(int n = 1) {
    for (int i = 0; i < n; ++i) ryx::leaderboard_frame(0);
  }
};

}  // namespace lb_fixture
