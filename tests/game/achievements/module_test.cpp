// The module's set-up, the sign-in file, the memory it reads, the pause
// table and the toasts.
#include "game/core/ryx_paths.h"
#include "game/core/ryx_play.h"
#include "ra_fixture.h"

namespace {

using ra_fixture::Ra;

TEST_F(Ra, SignInFileForms) {
  struct Case {
    char const* text;
    char const* user;
    char const* token;
    bool signs_in;
  };
  // Keys must match exactly: a leading space, capitals or a space before '=' make the line count
  // for nothing, as the last row shows. Line ends may be LF or CRLF, and the last line may lack
  // one. A sign-in starts when both user and token are there.
  Case const cases[] = {
      {"user=Bob\ntoken=tok-123\n", "Bob", "tok-123", true},
      {"user=Bob\r\ntoken=tok-123\r\n", "Bob", "tok-123", true},
      {"# c\r\nuser=Bob\r\ntoken=tok-123\r\n\r\n", "Bob", "tok-123", true},
      {"user=Al\nuser=Bob\ntoken=x\ntoken=tok-123", "Bob", "tok-123", true},  // the last line of a key counts
      {"user=Bob\n", "Bob", "", false},
      {"token=tok-123\n", "", "tok-123", false},
      {" user=Bob\nUSER=x\ntoken =y\n", "", "", false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.text);
    write_login(c.text);
    ryx::ra_init();
    EXPECT_EQ(ryx::achievements().user, c.user);
    EXPECT_EQ(ryx::achievements().token, c.token);
    // No frame step has run yet, so this status shows what ra_init() decided from the file alone.
    EXPECT_EQ(ryx::ra_status(), c.signs_in ? "Signing in..." : "Not signed in");
    ryx::ra::reset_for_tests();
    ryx::achievements() = ryx::AchievementSettings{};
  }
}

TEST_F(Ra, OffInSettingsReadsTheFileButWaitsForTheSwitch) {
  write_login("user=Bob\ntoken=tok-123\n");
  // Set before ra_init(), which still reads the file but sends nothing. The token is then at hand
  // when ra_set_on(true) starts the sign-in without reading the file again.
  ryx::achievements().on = false;
  ryx::ra_init();
  EXPECT_EQ(ryx::achievements().token, "tok-123");
  EXPECT_EQ(ryx::ra_status(), "Not signed in");
  step();
  EXPECT_TRUE(server.requests().empty());
  ryx::ra_set_on(true);
  EXPECT_TRUE(ryx::achievements().on);
  EXPECT_EQ(ryx::ra_status(), "Signing in...");
  ASSERT_TRUE(steps_until([&] { return loaded(); }));
  ryx::ra_set_on(false);
  EXPECT_EQ(ryx::ra_status(), "Achievements off");
  EXPECT_FALSE(loaded());
  // Switching off unloads the set but keeps the sign-in; it takes ra_logout() to end that.
  EXPECT_TRUE(ryx::ra_signed_in());
  ryx::ra_logout();
  EXPECT_EQ(ryx::ra_status(), "Not signed in");
  EXPECT_FALSE(ryx::ra_signed_in());
  // The sign-out empties the token and keeps the user name. The leading newline in the search text
  // requires a line above user=, which is where the module's header stands.
  EXPECT_NE(read_login().find("\nuser=Bob\ntoken=\n"), std::string::npos);
}

TEST_F(Ra, NoClientUnderUnlockAllOrWindowlessWithoutSpectator) {
  write_login("user=Bob\ntoken=tok-123\n");
  g_cfg.window = 0;
  ryx::ra_init();
  // Without a window and without the ra-spectator port no client is made. The calls below must
  // then cope with a null client, send nothing and leave the status alone.
  EXPECT_EQ(ryx::ra_client(), nullptr);
  EXPECT_EQ(ryx::achievements().user, "");  // the file was not read
  EXPECT_EQ(ryx::ra_status(), "Not signed in");
  std::string password = "pw";
  ryx::ra_login("Bob", password);
  ryx::ra_logout();
  ryx::ra_frame(1);
  EXPECT_EQ(ryx::ra_status(), "Not signed in");
  EXPECT_STREQ(ryx::ra_paused_by(), "not signed in");
  EXPECT_TRUE(server.requests().empty());

  // Unlock All is taken from the config given to ryx::config(), not from g_cfg, so this part needs
  // an NdsConfig of its own.
  NdsConfig c;
  c.rom = rom_path;
  c.window = 1;
  c.ports["unlock-all"] = "";
  ryx::set_exe_dir_for_tests(folder.path.string() + "/");
  ryx::config(c);
  ASSERT_TRUE(ryx::unlock_all_active());
  // With the window back, Unlock All is the one reason left for having no client.
  g_cfg.window = 1;
  ryx::ra_init();
  EXPECT_EQ(ryx::ra_status(), "Off: Unlock All is on (it has a save of its own)");
  EXPECT_EQ(ryx::ra_client(), nullptr);
  ryx::ra_set_on(true);
  EXPECT_EQ(ryx::ra_status(), "Off: Unlock All is on (it has a save of its own)");
  // TearDown resets neither ryx::config() nor the exe folder, so both are put back here; otherwise
  // Unlock All would stay on for later tests in this process.
  c.ports.clear();
  ryx::config(c);
  ryx::set_exe_dir_for_tests("");
}

// A windowless spectator: on is forced, the token is used, the file is never
// written, and unlocks are shown but not sent.
TEST_F(Ra, SpectatorSendsNoAwardAndNeverWritesTheFile) {
  write_login("user=Bob\ntoken=tok-123\n");
  g_cfg.window = 0;
  g_cfg.ports["ra-spectator"] = "";
  // The spectator port has to win over this setting, as the check after the load shows.
  ryx::achievements().on = false;
  sign_in_and_load();
  EXPECT_TRUE(ryx::achievements().on);
  step();
  g_main[0x1000] = 1;
  for (int i = 0; i < 4; ++i) step();
  EXPECT_TRUE(requests("awardachievement").empty());
  std::vector<ryx::RaToast> toasts = ryx::ra_toasts();
  // Matches the start of the title, so the search finds the unlock with or without the spectating
  // note, and the exact wording is checked after it.
  auto it = std::find_if(toasts.begin(), toasts.end(),
                         [](ryx::RaToast const& t) { return t.title.rfind("Achievement unlocked", 0) == 0; });
  ASSERT_NE(it, toasts.end());
  EXPECT_EQ(it->title, "Achievement unlocked (spectating: not sent)");
  EXPECT_EQ(it->body, "First tap (5)  Tap once");
  ryx::ra_logout();
  // With a normal sign-in, ra_logout() empties the token line; here the file must stay byte for
  // byte the same.
  EXPECT_EQ(read_login(), "user=Bob\ntoken=tok-123\n");
}

TEST_F(Ra, MemoryReadsStopAtTheEndOfMainRamAndTheDataTcm) {
  ryx::ra_init();
  // A client exists even though no sign-in file was written, so memory reads can be tested without
  // a server answer.
  ryx::RaClient* client = ryx::ra_client();
  ASSERT_NE(client, nullptr);
  g_main[kMainSize - 2] = 0x11;
  g_main[kMainSize - 1] = 0x22;
  g_dtcm[0] = 0x33;
  g_dtcm[kDtcmSize - 1] = 0x44;
  struct Case {
    u32 address;
    u32 count;
    u32 dtcm_size;
    u32 copied;
    std::vector<u8> bytes;
  };
  // Main RAM is read from address 0 and the data TCM from 0x01000000. A read stops at the first
  // byte outside them and returns the count so far: 4 bytes from 0x3FFFFE give 0x11 and 0x22, then
  // RAM ends, so 2. The TCM's end follows g_dtcm_size: at 0x1000, address 0x01001000 is already
  // outside.
  Case const cases[] = {
      {0x3FFFFE, 4, 0, 2, {0x11, 0x22, 0xEE, 0xEE}},
      {0x01000000, 4, 0, 0, {0xEE, 0xEE, 0xEE, 0xEE}},
      {0x02000000, 4, kDtcmSize, 0, {0xEE, 0xEE, 0xEE, 0xEE}},
      {0x01000000, 2, kDtcmSize, 2, {0x33, 0, 0xEE, 0xEE}},
      {0x01003FFF, 4, kDtcmSize, 1, {0x44, 0xEE, 0xEE, 0xEE}},
      {0x01000000, 4, 0x1000, 4, {0x33, 0, 0, 0}},
      {0x01001000, 4, 0x1000, 0, {0xEE, 0xEE, 0xEE, 0xEE}},
      {0xFFFFFFFF, 4, kDtcmSize, 0, {0xEE, 0xEE, 0xEE, 0xEE}},  // wraps to 0 past the top: stops at once
      {0x3FFFFE, 0, 0, 0, {0xEE, 0xEE, 0xEE, 0xEE}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.address);
    g_dtcm_size = c.dtcm_size;
    // 0xEE marks bytes the read did not touch, so the comparison also catches writes beyond the
    // returned count.
    std::vector<u8> buffer(4, 0xEE);
    EXPECT_EQ(client->read_memory(c.address, buffer.data(), c.count, client), c.copied);
    EXPECT_EQ(buffer, c.bytes);
  }
  g_dtcm_size = 0;
  // SetUp clears just the first 0x2000 bytes of main RAM, so the two at its top have to be cleared
  // here.
  std::memset(g_main + kMainSize - 2, 0, 2);
}

TEST(RaPause, FirstConditionThatHoldsGivesTheReason) {
  using ryx::ra::PauseFacts;
  struct Case {
    PauseFacts facts;
    char const* reason;
  };
  PauseFacts all;
  all.game_loaded = all.custom = all.approach_assist = all.hit_assist = all.no_fail = all.autoplay =
      all.replay = all.test_option = true;
  // Clears the conditions in their order of precedence, up to and including the given one. For
  // example, without(all, &PauseFacts::hit_assist) clears custom, approach_assist and hit_assist,
  // which leaves no_fail as the first that holds.
  auto without = [](PauseFacts f, bool PauseFacts::*first) {
    for (bool PauseFacts::*m : {&PauseFacts::custom, &PauseFacts::approach_assist, &PauseFacts::hit_assist,
                                &PauseFacts::no_fail, &PauseFacts::autoplay, &PauseFacts::replay}) {
      f.*m = false;
      if (m == first) break;
    }
    return f;
  };
  // game_loaded has to be true here, as a missing set is itself a reason and would hide the null
  // result.
  PauseFacts none;
  none.game_loaded = true;
  PauseFacts unloaded = all;
  unloaded.game_loaded = false;
  // In the rows made from all, the conditions after the expected one still hold, so a wrong order
  // would give another text.
  Case const cases[] = {
      {unloaded, "no achievement set loaded"},
      {all, "Customs"},
      {without(all, &PauseFacts::custom), "the approach assist"},
      {without(all, &PauseFacts::approach_assist), "the hit circle assist"},
      {without(all, &PauseFacts::hit_assist), "No-Fail"},
      {without(all, &PauseFacts::no_fail), "autoplay"},
      {without(all, &PauseFacts::autoplay), "a replay"},
      {without(all, &PauseFacts::replay), "a test option"},
      {none, nullptr},
  };
  for (Case const& c : cases) {
    char const* got = ryx::ra::pause_reason(c.facts);
    if (c.reason)
      EXPECT_STREQ(got, c.reason);
    else
      EXPECT_EQ(got, nullptr);
  }
}

TEST_F(Ra, PauseFromTheLiveState) {
  sign_in_and_load();
  step();
  ASSERT_EQ(ryx::ra_paused_by(), nullptr);
  for (char const* key : {"buttons-auto", "poke", "autoplay", "replay", "stick-auto", "fx-debug"}) {
    // The key's presence counts, not its value: an empty string pauses just as "1" does.
    for (char const* value : {"", "1"}) {
      SCOPED_TRACE(std::string(key) + "=" + value);
      g_cfg.ports = {{key, value}};
      EXPECT_STREQ(ryx::ra::pause_reason(ryx::ra::pause_facts()), "a test option");
    }
  }
  // "pokes" differs from "poke" by one letter, so this shows that keys are compared whole and not
  // by prefix.
  g_cfg.ports = {{"ra-log", ""}, {"pokes", ""}};
  EXPECT_EQ(ryx::ra::pause_reason(ryx::ra::pause_facts()), nullptr);
  g_cfg.ports.clear();
  // 100 is the normal rate, and 0 or less counts as not set, so these three do not pause. Values
  // on either side of 100, such as 80 and 130, do.
  for (int pct : {0, -5, 100, 80, 130, 165}) {
    SCOPED_TRACE(pct);
    ryx::assists().approach_pct = pct;
    char const* why = ryx::ra::pause_reason(ryx::ra::pause_facts());
    if (pct == 0 || pct == -5 || pct == 100)
      EXPECT_EQ(why, nullptr);
    else
      EXPECT_STREQ(why, "the approach assist");
  }
  // The approach assist ranks before the others, so it has to be back at its default or it would
  // hide the next reason. The last reset below matters too, since SetUp does not touch the
  // assists.
  ryx::assists() = ryx::AssistSettings{};
  ryx::assists().hit_extra = 3;
  EXPECT_STREQ(ryx::ra::pause_reason(ryx::ra::pause_facts()), "the hit circle assist");
  ryx::assists() = ryx::AssistSettings{};
  ryx::assists().no_fail = true;
  EXPECT_STREQ(ryx::ra::pause_reason(ryx::ra::pause_facts()), "No-Fail");
  ryx::assists() = ryx::AssistSettings{};
}

bool g_autoplay = false;
bool g_replay = false;
// Installed as g_facts_for_tests, this sets two facts and leaves the others as they are. TearDown
// removes the hook, but the two flags outlive the test.
void facts(ryx::ra::PauseFacts& f) {
  f.autoplay = g_autoplay;
  f.replay = g_replay;
}

// Each change of the reason toasts once; running again resets rcheevos,
// so a condition held through the pause has to be seen false again.
TEST_F(Ra, PauseChangesToastAndResumingStartsOver) {
  sign_in_and_load();
  ryx::ra::g_facts_for_tests = facts;
  // These steps get the "Achievements on" toast out before the count is taken, so before + 2
  // covers the pause toasts alone.
  step();
  step();
  std::size_t before = ryx::ra_toasts().size();
  g_autoplay = true;
  step();
  EXPECT_STREQ(ryx::ra_paused_by(), "autoplay");
  g_replay = true;
  // Both flags change between two steps, so the reason goes straight from autoplay to a replay
  // without running in between. The second step with the same reason adds no toast.
  g_autoplay = false;
  step();
  step();
  EXPECT_STREQ(ryx::ra_paused_by(), "a replay");
  std::vector<ryx::RaToast> toasts = ryx::ra_toasts();
  ASSERT_EQ(toasts.size(), before + 2);
  EXPECT_EQ(toasts[before].title, "Achievements paused");
  EXPECT_EQ(toasts[before].body, "Off while playing with autoplay.");
  EXPECT_EQ(toasts[before + 1].body, "Off while playing with a replay.");
  g_main[0x1000] = 1;  // set while paused: nothing is evaluated
  step();
  EXPECT_TRUE(requests("awardachievement").empty());
  g_replay = false;
  step();
  EXPECT_EQ(ryx::ra_paused_by(), nullptr);
  EXPECT_EQ(ryx::ra_toasts().back().title, "Achievements on");
  for (int i = 0; i < 3; ++i) step();
  EXPECT_TRUE(requests("awardachievement").empty());  // true since the reset: waits to see it false
  // One step with the byte at 0 shows the condition false, and after that the return to 1 counts
  // as an unlock.
  g_main[0x1000] = 0;
  step();
  g_main[0x1000] = 1;
  for (int i = 0; i < 3; ++i) step();
  EXPECT_EQ(requests("awardachievement").size(), 1u);
  g_autoplay = g_replay = false;
}

u64 g_ticks = 0;
u64 ticks() { return g_ticks; }

TEST_F(Ra, ToastLivesUntilItsTimeHasPassed) {
  ryx::ra::g_ticks_for_tests = ticks;
  // The time is set before the toasts are made, as their life runs from then. Ticks are
  // milliseconds and lives are seconds: A lasts to 1000 + 5 * 1000 = 6000 and B to 8000. Each
  // still shows at its last tick and is gone one tick later.
  g_ticks = 1000;
  ryx::ra::toast("A", "", 5);
  ryx::ra::toast("B", "b", 7);
  g_ticks = 6000;
  EXPECT_EQ(toast_titles(), (std::vector<std::string>{"A", "B"}));
  g_ticks = 6001;
  std::vector<ryx::RaToast> toasts = ryx::ra_toasts();
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_EQ(toasts[0].title, "B");
  EXPECT_EQ(toasts[0].body, "b");
  g_ticks = 8001;
  EXPECT_TRUE(ryx::ra_toasts().empty());
}

}  // namespace
