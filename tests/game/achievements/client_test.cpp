// Sign-in, game load, unlocks and awards against the fake achievements
// server, through the module's worker and frame step.
#include "ra_fixture.h"

namespace {

using ra_fixture::json;
using ra_fixture::Ra;

// sign_in_and_load() leaves 102 earned and 101 open, so earning 101 completes the two core
// achievements. That is why one byte in main RAM brings both the unlock toast and the mastery
// toast here.
TEST_F(Ra, TriggerByteSendsOneAwardWithTheHashAndToasts) {
  sign_in_and_load();
  EXPECT_EQ(ryx::ra_status(), "Stand-in: 1 of 2 earned (casual)");
  std::vector<std::string> order;
  // A form body starts with its r field, so cutting at the first '&' turns
  // "r=login&u=Bob&t=tok-123" into "r=login". The comparison below then pins the requests and
  // their order.
  for (FakeRequest const& q : server.requests()) order.push_back(q.body.substr(0, q.body.find('&')));
  EXPECT_EQ(order,
            (std::vector<std::string>{"r=login", "r=gameid", "r=patch", "r=postactivity", "r=unlocks"}));
  EXPECT_EQ(requests("login")[0].body, "r=login&u=Bob&t=tok-123");
  EXPECT_EQ(requests("gameid")[0].body, "r=gameid&m=" + hash);
  FakeRequest const first = server.requests()[0];
  EXPECT_EQ(first.method, "POST");
  EXPECT_EQ(first.headers.at("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(first.headers.at("user-agent"), "ryx-native/1.3.5 (Windows NT 10.0) ryx/1.3.5 rcheevos/10.6");

  for (int i = 0; i < 3; ++i) step();  // the trigger is seen false first
  EXPECT_TRUE(requests("awardachievement").empty());
  // kPatch gives 101 the condition "0xH001000=1", so this byte takes it from false to true at the
  // next frame step.
  g_main[0x1000] = 1;
  // The extra steps let the worker send the award and a later frame take its answer. The byte
  // stays 1 throughout, and still there must be a single request.
  for (int i = 0; i < 5; ++i) step();
  std::vector<FakeRequest> awards = requests("awardachievement");
  ASSERT_EQ(awards.size(), 1u);
  EXPECT_NE(awards[0].body.find("&a=101&h=0&m=" + hash + "&"), std::string::npos) << awards[0].body;
  std::vector<ryx::RaToast> toasts = ryx::ra_toasts();
  // The indexes below depend on this count, so it is an ASSERT: with fewer toasts they would read
  // past the end.
  ASSERT_EQ(toasts.size(), 4u);
  EXPECT_EQ(toasts[0].title, "Stand-in");
  EXPECT_EQ(toasts[0].body, "1 of 2 achievements earned. Casual mode.");
  EXPECT_EQ(toasts[1].title, "Achievements on");  // the first frame with the set loaded
  EXPECT_EQ(toasts[2].title, "Achievement unlocked");
  EXPECT_EQ(toasts[2].body, "First tap (5)  Tap once");
  EXPECT_EQ(toasts[3].title, "Set mastered (casual)");
  EXPECT_EQ(toasts[3].body, "Every achievement of this game earned.");
  ryx::RaGameSummary summary;
  ryx::rac_user_game_summary(ryx::ra_client(), &summary);
  // Flags 3 makes 101 and 102 core, while 103 has Flags 5 and counts as unofficial. The two
  // unlocked are 102, from the unlocks answer, and 101, earned above.
  EXPECT_EQ(summary.num_core_achievements, 2u);
  EXPECT_EQ(summary.num_unofficial_achievements, 1u);
  EXPECT_EQ(summary.num_unlocked_achievements, 2u);
}

TEST_F(Ra, AchievementListGroupsCoreAchievementsByProgress) {
  sign_in_and_load();
  // One core achievement is open and one is earned, which gives two buckets. The unofficial 103
  // must not appear under Locked, so that bucket holds 101 alone.
  std::vector<ryx::RaAchievementBucket> list = ryx::rac_achievement_list(ryx::ra_client());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].label, "Locked");
  ASSERT_EQ(list[0].achievements.size(), 1u);
  EXPECT_EQ(list[0].achievements[0].title, "First tap");
  EXPECT_EQ(list[1].label, "Unlocked");
  EXPECT_EQ(list[1].achievements[0].id, 102u);
}

// What each refused or failed sign-in leaves of the stored token.
TEST_F(Ra, LoginTable) {
  struct Case {
    char const* name;
    FakeAnswer answer;
    char const* status;
    bool token_kept;
  };
  FakeAnswer closed;
  closed.close = true;
  // The rows that lose the token carry the codes invalid_credentials and expired_token. A closed
  // connection, an empty HTTP 500 and a refusal without a code keep it. The %s%n of the last row
  // must come out as plain text, so the message cannot serve as a format string.
  Case const cases[] = {
      {"invalid",
       json(R"({"Success":false,"Error":"Invalid user/password.","Code":"invalid_credentials"})", 401),
       "Sign-in failed: Invalid user/password.", false},
      {"expired", json(R"({"Success":false,"Error":"The token has expired.","Code":"expired_token"})", 401),
       "Sign-in failed: The token has expired.", false},
      {"network", closed, "Sign-in failed: the server did not answer", true},
      {"server", json("", 500), "Sign-in failed: the server's answer was not understood (HTTP 500)", true},
      {"other refusal", json(R"({"Success":false,"Error":"Banned %s%n"})"), "Sign-in failed: Banned %s%n",
       true},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    answer("login", c.answer);
    write_login("# comment\nuser=Bob\ntoken=tok-123\n");
    ryx::ra_init();
    // An answer reaches the status through a frame step, so right after ra_init() the sign-in is
    // still open in all rows.
    EXPECT_EQ(ryx::ra_status(), "Signing in...");
    ASSERT_TRUE(steps_until([&] { return ryx::ra_status() != "Signing in..."; }));
    EXPECT_EQ(ryx::ra_status(), c.status);
    EXPECT_FALSE(ryx::ra_signed_in());
    std::vector<ryx::RaToast> toasts = ryx::ra_toasts();
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].title, "RetroAchievements");
    EXPECT_EQ(toasts[0].body, c.status);
    EXPECT_EQ(ryx::achievements().token, c.token_kept ? "tok-123" : "");
    // A kept token leaves the file byte for byte as it was, its comment included. A dropped token
    // means a rewrite: the user stays, the token line is empty and the module's own header
    // replaces "# comment".
    EXPECT_EQ(read_login(), c.token_kept ? "# comment\nuser=Bob\ntoken=tok-123\n"
                                         : "# RetroAchievements sign-in for ryx-native (RYX, Kazoo 1 and 2): "
                                           "RA's token, not the password\nuser=Bob\ntoken=\n");
    // The module's state and the settings are separate globals, and SetUp runs once for all rows.
    // Both are reset so that the next ra_init() does not start from this row's toasts and token.
    ryx::ra::reset_for_tests();
    ryx::achievements() = ryx::AchievementSettings{};
  }
}

TEST_F(Ra, LoadFailuresGiveTheirStatus) {
  struct Case {
    char const* name;
    char const* r;
    FakeAnswer answer;
    char const* status;
  };
  // Each row breaks a later stage of the load. The requests before it keep their good answers, so
  // the load gets exactly as far as the broken one.
  Case const cases[] = {
      {"unknown game", "gameid", json(R"({"Success":true,"GameID":0})"),
       "No achievement set: the game is not known"},
      {"refused patch", "patch", json(R"({"Success":false,"Error":"Not allowed"})"),
       "No achievement set: Not allowed"},
      {"no session", "postactivity", json("", 502),
       "No achievement set: the server's answer was not understood (HTTP 502)"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    answer(c.r, c.answer);
    write_login("user=Bob\ntoken=tok-123\n");
    ryx::ra_init();
    ASSERT_TRUE(steps_until([&] { return ryx::ra_status().rfind("No achievement set", 0) == 0; }))
        << ryx::ra_status();
    EXPECT_EQ(ryx::ra_status(), c.status);
    EXPECT_TRUE(ryx::ra_signed_in());
    EXPECT_FALSE(loaded());
    std::vector<std::string> titles = toast_titles();
    EXPECT_EQ(titles, std::vector<std::string>{"RetroAchievements"});
    ryx::ra::reset_for_tests();
    ryx::achievements() = ryx::AchievementSettings{};
    // The server lives through all rows, so the answer replaced above has to be put back or the
    // next row would stop at this stage again. The std::string makes == compare text, as c.r is a
    // plain char pointer.
    answer(c.r, json(c.r == std::string("gameid") ? ra_fixture::kGameId : ra_fixture::kPatch));
  }
}

TEST_F(Ra, PasswordSignInWipesThePasswordAndStoresOnlyTheToken) {
  ryx::ra_init();
  EXPECT_EQ(ryx::ra_status(), "Not signed in");
  EXPECT_TRUE(server.requests().empty());
  std::string password = "a rather long password, past any small-string buffer";
  // Size and address are taken before the call, since ra_login() empties the string and size() is
  // then 0. The later read through bytes relies on the emptied string keeping its heap buffer.
  std::size_t n = password.size();
  char const* bytes = password.data();
  ryx::ra_login("Bob", password);
  EXPECT_TRUE(password.empty());
  // An empty string alone would not show that the characters are gone, so the old n bytes must all
  // be zero.
  EXPECT_EQ(std::string(bytes, n), std::string(n, '\0'));
  ASSERT_TRUE(steps_until([&] { return loaded(); }));
  EXPECT_EQ(requests("login")[0].body.rfind("r=login&u=Bob&p=a+rather", 0), 0u) << requests("login")[0].body;
  std::string file = read_login();
  EXPECT_NE(file.find("user=Bob\ntoken=tok-123\n"), std::string::npos);
  EXPECT_EQ(file.find("rather"), std::string::npos);
  struct stat st;
  ASSERT_EQ(stat(login_path().c_str(), &st), 0);
  // The mask drops the file type bits in st_mode. This test does not call write_login(), so the
  // module itself made the file and its folder, and the owner-only modes come from it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((folder.path / "share/ryx-native/RetroAchievements").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Answers that arrive after the sign-in changed or the game was switched
// off are dropped.
TEST_F(Ra, StaleAnswersAreDropped) {
  write_login("user=Bob\ntoken=tok-123\n");
  ryx::ra_init();
  // Waits for the worker without a frame step, so the answer has arrived but is not yet taken up
  // when the sign-out comes.
  ASSERT_TRUE(ryx::ra::wait_worker_for_tests(20000));
  ryx::ra_logout();  // the sign-in's answer is waiting
  step();
  step();
  EXPECT_EQ(ryx::ra_status(), "Not signed in");
  EXPECT_FALSE(ryx::ra_signed_in());
  EXPECT_TRUE(requests("gameid").empty());

  // A second sign-in while the first is on its way: only the second counts.
  ryx::achievements().token = "old";
  ryx::ra_set_on(true);
  std::string password = "pw";
  ryx::ra_login("Bob", password);
  ASSERT_TRUE(steps_until([&] { return loaded(); }));
  // The three logins are the one dropped by the sign-out, the one with "old" and the one with the
  // password. The single gameid shows that just one of them led to a load.
  EXPECT_EQ(requests("login").size(), 3u);
  EXPECT_EQ(requests("gameid").size(), 1u);

  // Switched off while loading: the load's answers change nothing.
  ryx::ra_set_on(false);
  ryx::ra_set_on(true);
  ASSERT_TRUE(ryx::ra::wait_worker_for_tests(20000));
  ryx::ra_frame(vblank++);  // the sign-in's answer: the load starts
  ryx::ra_set_on(false);
  EXPECT_EQ(ryx::ra_status(), "Achievements off");
  // Gives late answers time to come in; a load that carried on would show as a loaded set or a
  // changed status.
  for (int i = 0; i < 6; ++i) step();
  EXPECT_FALSE(loaded());
  EXPECT_EQ(ryx::ra_status(), "Achievements off");
  EXPECT_TRUE(ryx::ra_signed_in());
}

// A clock moved by hand, in milliseconds. The fixture does not reset it, so a test that installs
// now() sets g_now itself.
u64 g_now = 0;
u64 now() { return g_now; }

// With the first try at 1000, the second is due at 2000 and the third at 4000. Each wait is
// checked one millisecond before its end and again at its end.
TEST_F(Ra, DroppedAwardIsKeptAndRetriedUntilTheServerIsBack) {
  sign_in_and_load();
  ryx::rac_set_clock_for_tests(ryx::ra_client(), now);
  g_now = 1000;
  FakeAnswer closed;
  closed.close = true;
  answer("awardachievement", closed);
  step();
  g_main[0x1000] = 1;
  for (int i = 0; i < 4; ++i) step();
  // The server records the request even though it closes the connection, so failed tries are
  // counted too.
  EXPECT_EQ(requests("awardachievement").size(), 1u);
  std::vector<std::string> titles = toast_titles();
  ASSERT_FALSE(titles.empty());
  EXPECT_EQ(titles.back(), "RetroAchievements offline");
  g_now += 999;  // the first retry waits a second
  for (int i = 0; i < 3; ++i) step();
  EXPECT_EQ(requests("awardachievement").size(), 1u);
  g_now += 1;
  for (int i = 0; i < 3; ++i) step();
  EXPECT_EQ(requests("awardachievement").size(), 2u);
  g_now += 1999;  // then two
  for (int i = 0; i < 3; ++i) step();
  EXPECT_EQ(requests("awardachievement").size(), 2u);
  answer("awardachievement", json(ra_fixture::kAward));
  g_now += 1;
  for (int i = 0; i < 3; ++i) step();
  EXPECT_EQ(requests("awardachievement").size(), 3u);
  titles = toast_titles();
  EXPECT_EQ(titles.back(), "RetroAchievements back online");
  // Two tries failed but the toast came once: it marks the change to offline, not each failure.
  EXPECT_EQ(std::count(titles.begin(), titles.end(), "RetroAchievements offline"), 1);
  g_now += 600000;
  for (int i = 0; i < 3; ++i) step();
  EXPECT_EQ(requests("awardachievement").size(), 3u);
}

TEST_F(Ra, AwardRefusalIsAServerError) {
  sign_in_and_load();
  answer("awardachievement", json(R"({"Success":false,"Error":"Achievement %n not found"})"));
  step();
  g_main[0x1000] = 1;
  for (int i = 0; i < 4; ++i) step();
  std::vector<ryx::RaToast> toasts = ryx::ra_toasts();
  // Toasts of the load and the unlock may come first, so the error is found by title and not by
  // position.
  auto it = std::find_if(toasts.begin(), toasts.end(),
                         [](ryx::RaToast const& t) { return t.title == "RetroAchievements error"; });
  ASSERT_NE(it, toasts.end());
  EXPECT_EQ(it->body, "Achievement %n not found");
  EXPECT_EQ(requests("awardachievement").size(), 1u);
}

TEST_F(Ra, PingKeepsTheSessionAliveEvenWhilePaused) {
  sign_in_and_load();
  // Starting from the client's own time keeps the change of clock from looking like a jump, so the
  // addition below alone makes the ping due.
  g_now = ryx::rac_now(ryx::ra_client());
  ryx::rac_set_clock_for_tests(ryx::ra_client(), now);
  step();
  g_cfg.ports["poke"] = "";
  step();
  EXPECT_STREQ(ryx::ra_paused_by(), "a test option");
  g_now += ryx::kRaPingMs + 10;
  for (int i = 0; i < 3; ++i) step();
  std::vector<FakeRequest> pings = requests("ping");
  // The clock stands still after its jump, so three steps give one ping. Its g=7 is the GameID
  // from kGameId.
  ASSERT_EQ(pings.size(), 1u);
  EXPECT_EQ(pings[0].body, "r=ping&u=Bob&t=tok-123&g=7");
}

// A hung server holds the worker, never the frame step.
TEST_F(Ra, HungServerNeverHoldsTheFrameStep) {
  FakeAnswer silent;
  silent.silent = true;
  answer("login", silent);
  write_login("user=Bob\ntoken=tok-123\n");
  ryx::ra_init();
  // The login must have reached the server before the count below is taken, so that the worker is
  // known to be held by it.
  ASSERT_TRUE(server.wait_requests(1, 20000));
  unsigned long performed = ryx::ra::worker_requests_for_tests();
  // Calls ra_frame() directly because step() first waits for the worker, which is stuck here.
  for (int i = 0; i < 600; ++i) ryx::ra_frame(vblank++);
  EXPECT_EQ(ryx::ra_status(), "Signing in...");
  EXPECT_EQ(ryx::ra::worker_requests_for_tests(), performed);  // still on the login
  EXPECT_STREQ(ryx::ra_paused_by(), "no achievement set loaded");
}

}  // namespace
