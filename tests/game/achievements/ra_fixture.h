// The achievements tests' fixture: a fake achievements server with the
// answers of a small set (two core achievements, one already earned), a
// cartridge to hash, the sign-in folder in a fresh folder, and frame steps
// that wait for the worker between them.
#pragma once

#include <gtest/gtest.h>
#include <rcheevos/rc_api_request.h>
#include <rcheevos/rc_hash.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cpu/mem.h"
#include "fake_http.h"
#include "game/achievements/ryx_achievements.h"
#include "game/achievements/ryx_ra_client_state.h"
#include "game/achievements/ryx_ra_module.h"
#include "machine/config.h"
#include "platform/temp_files.h"

namespace ra_fixture {

constexpr char kLogin[] =
    R"({"Success":true,"User":"Bob","Token":"tok-123","Score":5,"Messages":0,"DisplayName":"Bobby"})";
constexpr char kGameId[] = R"({"Success":true,"GameID":7})";
// Achievement 101 fires when main RAM byte 0x1000 is 1; 102 is earned.
constexpr char kPatch[] =
    R"({"Success":true,"PatchData":{"ID":7,"Title":"Stand-in","ConsoleID":18,"ImageIcon":"/Images/1.png",)"
    R"("RichPresencePatch":"","Leaderboards":[],"Achievements":[)"
    R"({"ID":101,"Title":"First tap","Description":"Tap once","Points":5,"Flags":3,"MemAddr":"0xH001000=1",)"
    R"("Author":"a","BadgeName":"1","Created":1,"Modified":1},)"
    R"({"ID":102,"Title":"Old one","Description":"Earned before","Points":10,"Flags":3,"MemAddr":"0xH001001=1",)"
    R"("Author":"a","BadgeName":"2","Created":1,"Modified":1},)"
    R"({"ID":103,"Title":"Draft","Description":"Unofficial","Points":1,"Flags":5,"MemAddr":"0xH001002=1",)"
    R"("Author":"a","BadgeName":"3","Created":1,"Modified":1}]}})";
constexpr char kOk[] = R"({"Success":true})";
constexpr char kUnlocks[] = R"({"Success":true,"UserUnlocks":[102],"GameID":7,"HardcoreMode":false})";
constexpr char kAward[] = R"({"Success":true,"Score":15,"AchievementID":101,"AchievementsRemaining":0})";

inline FakeAnswer json(std::string const& body, int status = 200) {
  FakeAnswer a;
  a.status = status;
  a.body = body;
  return a;
}

// A cartridge image that rcheevos can hash as a DS game.
inline std::vector<unsigned char> cartridge() {
  std::vector<unsigned char> rom(0x8000, 0);
  std::memcpy(&rom[0], "STANDIN", 7);
  std::memcpy(&rom[12], "AXXJ", 4);
  auto word = [&](int at, unsigned v) { std::memcpy(&rom[at], &v, 4); };
  word(0x20, 0x4000);
  word(0x2C, 0x1000);
  word(0x30, 0x5000);
  word(0x3C, 0x800);
  word(0x68, 0x6000);
  for (int i = 0x4000; i < 0x6000; ++i) rom[i] = static_cast<unsigned char>(i * 7);
  return rom;
}

class Ra : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_http_unset_proxies();
    setenv("XDG_DATA_HOME", (folder.path / "share").c_str(), 1);
    rc_api_set_host(server.url("").c_str());
    rom_path = (folder.path / "game.nds").string();
    std::vector<unsigned char> rom = cartridge();
    std::ofstream(rom_path, std::ios::binary).write(reinterpret_cast<char const*>(rom.data()), rom.size());
    char h[33] = {};
    rc_hash_generate_from_file(h, 18, rom_path.c_str());
    hash = h;
    g_cfg.rom = rom_path;
    g_cfg.window = 1;
    g_cfg.ports.clear();
    std::memset(g_main, 0, 0x2000);
    g_dtcm_size = 0;
    ryx::achievements() = ryx::AchievementSettings{};
    answer("login", json(kLogin));
    answer("gameid", json(kGameId));
    answer("patch", json(kPatch));
    answer("postactivity", json(kOk));
    answer("unlocks", json(kUnlocks));
    answer("awardachievement", json(kAward));
    answer("ping", json(kOk));
  }
  void TearDown() override {
    ryx::ra::reset_for_tests();
    ryx::ra::g_facts_for_tests = nullptr;
    ryx::ra::g_ticks_for_tests = nullptr;
    g_cfg.ports.clear();
  }

  void answer(std::string const& r, FakeAnswer const& a) { server.answer("/dorequest.php?r=" + r, a); }

  std::string login_path() const {
    return (folder.path / "share/ryx-native/RetroAchievements/login.ini").string();
  }
  void write_login(std::string const& text) {
    std::filesystem::create_directories(folder.path / "share/ryx-native/RetroAchievements");
    std::ofstream(login_path(), std::ios::binary) << text;
  }
  std::string read_login() const { return temp_files::slurp(login_path()); }

  // One frame step after the worker has finished what was queued.
  void step() {
    ASSERT_TRUE(ryx::ra::wait_worker_for_tests(20000));
    ryx::ra_frame(vblank++);
  }
  // Frame steps until done() holds (at most n); done()'s last value.
  bool steps_until(std::function<bool()> const& done, int n = 20) {
    for (int i = 0; i < n && !done(); ++i) step();
    return done();
  }
  bool loaded() { return ryx::ra_client() && ryx::rac_game_info(ryx::ra_client()); }
  // Signs in with the stored token and loads the set.
  void sign_in_and_load() {
    write_login("user=Bob\ntoken=tok-123\n");
    ryx::ra_init();
    ASSERT_TRUE(steps_until([&] { return loaded(); })) << ryx::ra_status();
  }

  // The requests with the form field r=name, in order.
  std::vector<FakeRequest> requests(std::string const& name) const {
    std::vector<FakeRequest> out;
    for (FakeRequest const& q : server.requests())
      if (q.body.rfind("r=" + name + "&", 0) == 0) out.push_back(q);
    return out;
  }
  std::vector<std::string> toast_titles() {
    std::vector<std::string> out;
    for (ryx::RaToast const& t : ryx::ra_toasts()) out.push_back(t.title);
    return out;
  }

  temp_files::Folder folder{"ra_test"};
  FakeHttpServer server;
  std::string rom_path;
  std::string hash;
  u64 vblank = 1;
};

}  // namespace ra_fixture
