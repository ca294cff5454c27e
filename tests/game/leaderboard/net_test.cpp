// The leaderboard's server side against the in-process fake server: the
// request forms, the sender's answers table, the link, the one-time
// upload's check, fetched boards and their errors, and what is logged.
#include <climits>

#include "lb_fixture.h"

using namespace lb_fixture;

namespace {

// The identity's own token and two old ones, valid and different from each other, so that a
// request's body or target shows which one the sender used.
std::string const kT = token('a'), kO1 = token('b'), kO2 = token('c');

// Each test gets a server of its own, made with the fixture before SetUp runs. A test calls
// files() first, as it writes what the start-up reads, then run() or start().
struct Net : Leaderboard {
  FakeHttpServer server;

  void SetUp() override {
    Leaderboard::SetUp();
    // A score that is accepted makes the sender fetch that board again, so an empty board that
    // reads well is ready for tests which are about something else.
    server.answer("/v1/board", FakeAnswer{200, "{\"entries\":[]}"});
  }

  // identity T (old O1, O2 when linked is 0 or there to try), this game's
  // settings pointing at the fake server, and the queue's lines.
  void files(std::string const& queue, bool linked = true, std::string const& old = kO1 + "," + kO2 + ",") {
    write_text(identity(),
               "name=Me\ntoken=" + kT + "\nlinked=" + (linked ? "1" : "0") + "\nold=" + old + "\n");
    // The token here is the identity's own. A different one would join the old tokens and set
    // linked back to 0, and a link request would then mix with the requests a test counts.
    // synced=1 keeps the one-time upload out.
    settings("url=" + server.url("") + "\nname=Me\ntoken=" + kT + "\nsynced=1\n");
    if (!queue.empty()) write_text(data() + "leaderboard_unsent.ini", queue);
  }

  // Starts and returns the log of the start and every thread it started.
  std::string run() {
    // The capture begins before the start and ends after start() has waited for the threads, so
    // their lines are in the log as well. An ASSERT that fails inside start() returns from start()
    // alone, so the capture is still ended here.
    testing::internal::CaptureStderr();
    start();
    return testing::internal::GetCapturedStderr();
  }

  // Compares the path without the query, which is part of target, and keeps the order in which the
  // requests came.
  std::vector<FakeRequest> with_path(char const* path) const {
    std::vector<FakeRequest> out;
    for (FakeRequest const& r : server.requests())
      if (r.path == path) out.push_back(r);
    return out;
  }
};

// The 9 is the length of "token":" with its quotes and colon. It takes 64 characters, the length
// of the fixture's tokens; a shorter token would bring the text after it along. A body without a
// token gives an empty string.
std::string token_of(std::string const& body) {
  std::size_t at = body.find("\"token\":\"");
  return at == std::string::npos ? "" : body.substr(at + 9, 64);
}

}  // namespace

TEST(LeaderboardForms, PercentEncodingAndQuery) {
  // Bytes are encoded one by one, so the two UTF-8 bytes of an accented letter become two escapes.
  // The tilde is encoded too, while dash, dot and underscore stay.
  EXPECT_EQ(lb::enc("a b~/\xC3\xA9"), "a%20b%7E%2F%C3%A9");
  EXPECT_EQ(lb::enc("Az09-._"), "Az09-._");
  EXPECT_EQ(lb::query("KM2/OS01/x/button"), "game=KM2&chart=OS01&diff=x&mode=button");
  // The key is split at its first three slashes and the rest is the mode, which keeps its slash as
  // it is; the space in the chart is encoded. A key with too few parts leaves the later values
  // empty.
  EXPECT_EQ(lb::query("RYX/S S/n/touch/extra"), "game=RYX&chart=S%20S&diff=n&mode=touch/extra");
  EXPECT_EQ(lb::query("odd"), "game=odd&chart=&diff=&mode=");
}

TEST(LeaderboardForms, BodiesAreCompactJsonInOrderWithEscapedNames) {
  EXPECT_EQ(lb::score_body("RYX/SS01/n/touch", "Me", "t0", 1234, 56),
            "{\"game\":\"RYX\",\"chart\":\"SS01\",\"diff\":\"n\",\"mode\":\"touch\",\"name\":\"Me\","
            "\"token\":\"t0\","
            "\"provider\":\"local\",\"score\":1234,\"combo\":56,\"version\":\"1.3.5\"}");
  std::string const b = lb::score_body("K/C/x/button", "a\"b\\c\n\x01", "t", INT64_MAX, -1);
  EXPECT_NE(b.find("\"name\":\"a\\\"b\\\\c\\n\\u0001\""), std::string::npos) << b;
  // The score is written with its exact digits; through a double, INT64_MAX would round to
  // 9223372036854775808. The combo of -1, the mark of an uploaded best, goes out as 0.
  EXPECT_NE(b.find("\"score\":9223372036854775807,\"combo\":0,"), std::string::npos) << b;
  EXPECT_EQ(lb::link_body("t", {"o1", "o2"}), "{\"token\":\"t\",\"old\":[\"o1\",\"o2\"]}");
}

TEST(LeaderboardForms, AnswersMakeBoards) {
  // Status 0 stands for no answer at all. The board still counts as requested, which keeps it from
  // being downloaded again and again.
  lb::Board b = lb::board_of(0, "");
  EXPECT_EQ(b.error, "offline");
  EXPECT_TRUE(b.requested);
  EXPECT_EQ(lb::board_of(404, "{}").error, "the server said 404");
  EXPECT_EQ(lb::board_of(200, "{\"entries\":[").error, "the server's answer did not read");

  // Wrong types and missing fields do not spoil the board: a name that is a number reads as empty
  // and a score that is text as 0. The second and third entries bring no rank and get 1 and 2,
  // while the first keeps its own 4.
  b = lb::board_of(200,
                   "{\"entries\":[{\"name\":\"A\",\"score\":900,\"rank\":4},{\"name\":7,\"score\":\"x\"},"
                   "{\"name\":\"C\",\"score\":1e300},{\"score\":-1e300,\"rank\":1e20}],"
                   "\"you\":{\"rank\":9,\"score\":800}}");
  EXPECT_TRUE(b.answered);
  EXPECT_TRUE(b.error.empty());
  ASSERT_EQ(b.entries.size(), 4u);
  EXPECT_EQ(b.entries[0].name, "A");
  EXPECT_EQ(b.entries[0].rank, 4);
  EXPECT_EQ(b.entries[1].name, "");
  EXPECT_EQ(b.entries[1].score, 0);
  EXPECT_EQ(b.entries[1].rank, 1);  // the first without a rank
  EXPECT_EQ(b.entries[2].rank, 2);
  EXPECT_EQ(b.entries[2].score, INT64_MAX);  // clamped, not undefined
  EXPECT_EQ(b.entries[3].score, INT64_MIN);
  EXPECT_EQ(b.entries[3].rank, INT32_MAX);
  EXPECT_EQ(b.you_rank, 9);
  EXPECT_EQ(b.you_score, 800);
}

TEST_F(Net, LinkOnly) {
  // With an empty queue, linked=0 and old tokens to join are the sole reason for a request. The
  // count of one below shows that joining alone brings no post of a score and no board.
  files("", false);
  server.answer("/v1/link", FakeAnswer{200, "{}"});
  std::string const log = run();
  auto const reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].target, "/v1/link");
  EXPECT_EQ(reqs[0].headers.at("content-type"), "application/json");
  EXPECT_EQ(reqs[0].body, "{\"token\":\"" + kT + "\",\"old\":[\"" + kO1 + "\",\"" + kO2 + "\"]}");
  EXPECT_NE(log.find("ryx leaderboard: the games' accounts joined: 200"), std::string::npos);
  EXPECT_TRUE(lb::cfg.linked);
  // The result is saved, so the next start need not join the accounts again.
  EXPECT_NE(slurp(identity()).find("\nlinked=1\n"), std::string::npos);
}

TEST_F(Net, NameTakenTriesTheOldTokensAndAdoptsTheOneAccepted) {
  files("RYX/SS01/n/touch 1234 56\n");
  FakeAnswer taken{409, "{\"error\":\"name taken\"}"};
  // The answers are given in the order of the posts: the identity's token is refused, then the
  // first old one, and the second old one is accepted.
  server.answer_sequence("/v1/score", {taken, taken, FakeAnswer{200, "{}"}});
  std::string const log = run();
  auto const posts = with_path("/v1/score");
  ASSERT_EQ(posts.size(), 3u);
  EXPECT_EQ(token_of(posts[0].body), kT);
  EXPECT_EQ(token_of(posts[1].body), kO1);
  EXPECT_EQ(token_of(posts[2].body), kO2);
  EXPECT_EQ(posts[2].body, lb::score_body("RYX/SS01/n/touch", "Me", kO2, 1234, 56));
  EXPECT_EQ(lb::cfg.token, kO2);
  // The accepted token leaves the old list and the one it replaces goes to its end: O1, O2 with T
  // in use becomes O1, T with O2 in use. No token is lost, and linked stays 1.
  EXPECT_EQ(lb::cfg.old, (std::vector<std::string>{kO1, kT}));
  EXPECT_TRUE(lb::g_refused.empty());
  EXPECT_NE(slurp(identity()).find("token=" + kO2 + "\nlinked=1\nold=" + kO1 + "," + kT + ",\n"),
            std::string::npos);
  EXPECT_NE(slurp(data() + "leaderboard.ini").find("token=" + kO2 + "\n"), std::string::npos);
  EXPECT_FALSE(exists(data() + "leaderboard_unsent.ini"));
  // the board is fetched again, under the new token
  auto const gets = with_path("/v1/board");
  ASSERT_EQ(gets.size(), 1u);
  // The board for display asks for 50 entries; the check before an uploaded best asks for 1.
  EXPECT_EQ(gets[0].target, "/v1/board?game=RYX&chart=SS01&diff=n&mode=touch&limit=50&token=" + kO2);
  EXPECT_NE(log.find("ryx leaderboard: RYX/SS01/n/touch sent: 409"), std::string::npos);
  EXPECT_NE(log.find("ryx leaderboard: RYX/SS01/n/touch sent: 200"), std::string::npos);
  // neither a token nor an address nor a body reaches the log
  for (std::string const& secret : {kT, kO1, kO2, std::string("127.0.0.1"), std::string("\"score\"")})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

TEST_F(Net, AnswersTable) {
  // Each row starts with two queued scores and three tokens. Two posts mean the sender went on to
  // the second score, one post that it stopped at the first. Three posts are the first score tried
  // with T, O1 and O2; the second is then not tried.
  struct Case {
    char const* what;
    std::vector<FakeAnswer> score;  // answers of /v1/score
    std::size_t posts;              // POSTs made
    std::size_t kept;               // queue entries left of two
    char const* refused;            // the refusal text after
  } const cases[] = {
      {"accepted", {{200, "{}"}}, 2, 0, ""},
      {"bad name keeps the score",
       {{400, "{\"error\":\"bad name\"}"}},
       1,
       2,
       "the server takes names of 2 to 20 letters and digits (Game > Leaderboard settings)"},
      {"bad name with another status", {{422, "bad name"}}, 1, 2, "the server takes names"},
      {"another 400 drops the score", {{400, "{\"error\":\"too high\"}"}}, 2, 0, ""},
      {"503 stops and keeps the queue", {{503, ""}}, 1, 2, ""},
      {"409 without name taken stops", {{409, "{}"}}, 1, 2, ""},
      {"every token's name taken",
       {{409, "name taken"}},
       3,
       2,
       "the name Me is someone else's: pick another (Game > Leaderboard settings)"},
  };
  for (Case const& c : cases) {
    lb::reset_for_tests();
    // A new server for each row, so the requests of the row before are not counted. It may go at
    // the end of the pass because start() has waited for the threads that talk to it.
    FakeHttpServer s;
    s.answer("/v1/board", FakeAnswer{200, "{\"entries\":[]}"});
    s.answer_sequence("/v1/score", c.score);
    write_text(identity(), "name=Me\ntoken=" + kT + "\nlinked=1\nold=" + kO1 + "," + kO2 + ",\n");
    settings("url=" + s.url("") + "\nsynced=1\n");
    std::string const queue = "RYX/SS01/n/touch 100 3\nRYX/SS02/h/button 200 4\n";
    write_text(data() + "leaderboard_unsent.ini", queue);
    start();
    std::size_t posts = 0;
    for (FakeRequest const& r : s.requests()) posts += r.path == "/v1/score";
    EXPECT_EQ(posts, c.posts) << c.what;
    EXPECT_EQ(lb::g_unsent.size(), c.kept) << c.what;
    if (c.kept == 2) {
      // The same text as before: a sender that stops leaves the order and the numbers of the queue
      // alone.
      EXPECT_EQ(slurp(data() + "leaderboard_unsent.ini"), queue) << c.what;
    } else {
      EXPECT_FALSE(exists(data() + "leaderboard_unsent.ini")) << c.what;
    }
    // Compares as much of the message as the row gives, so a row may hold just its beginning.
    EXPECT_EQ(lb::g_refused.substr(0, std::strlen(c.refused)), c.refused) << c.what;
    // Holds for the last row too: when no token is accepted, the identity keeps the one it had.
    EXPECT_EQ(lb::cfg.token, kT) << c.what;
    EXPECT_FALSE(lb::g_sending) << c.what;
  }
}

TEST_F(Net, UploadedBestIsCheckedFirst) {
  // the first token's board already has it: dropped without a post
  files("RYX/SS01/n/touch 500 -1\n");
  // The server's 500 equals the queued 500, which is enough to drop the entry. The first token's
  // answer settles it, so the boards of the two old tokens are not asked for.
  server.answer("/v1/board", FakeAnswer{200, "{\"entries\":[],\"you\":{\"score\":500}}"});
  run();
  EXPECT_TRUE(with_path("/v1/score").empty());
  EXPECT_TRUE(lb::g_unsent.empty());
  auto gets = with_path("/v1/board");
  ASSERT_EQ(gets.size(), 2u);  // the check, then the board shown again
  EXPECT_EQ(gets[0].target, "/v1/board?game=RYX&chart=SS01&diff=n&mode=touch&limit=1&token=" + kT);

  // a check that fails stops the sender with nothing posted
  lb::reset_for_tests();
  FakeHttpServer s;
  // The first token's score of 1 is lower than 500, so the old token is asked next, and that check
  // fails. Posting now could send a best that the server already has under the old token, so the
  // entry stays queued.
  s.answer_sequence("/v1/board", {FakeAnswer{200, "{\"you\":{\"score\":1}}"}, FakeAnswer{503, ""}});
  write_text(identity(), "name=Me\ntoken=" + kT + "\nlinked=1\nold=" + kO1 + ",\n");
  settings("url=" + s.url("") + "\nsynced=1\n");
  write_text(data() + "leaderboard_unsent.ini", "RYX/SS01/n/touch 500 -1\n");
  start();
  EXPECT_EQ(s.requests().size(), 2u);
  for (FakeRequest const& r : s.requests()) EXPECT_EQ(r.path, "/v1/board");
  EXPECT_EQ(lb::g_unsent.size(), 1u);

  // every token checked and lower: posted with combo 0
  lb::reset_for_tests();
  FakeHttpServer p;
  // 499 is just below the queued 500, and there are no old tokens to ask about, so one check is
  // followed by the post.
  p.answer("/v1/board", FakeAnswer{200, "{\"you\":{\"score\":499}}"});
  p.answer("/v1/score", FakeAnswer{200, "{}"});
  write_text(identity(), "name=Me\ntoken=" + kT + "\nlinked=1\nold=\n");
  settings("url=" + p.url("") + "\nsynced=1\n");
  write_text(data() + "leaderboard_unsent.ini", "RYX/SS01/n/touch 500 -1\n");
  start();
  std::vector<std::string> bodies;
  for (FakeRequest const& r : p.requests())
    if (r.path == "/v1/score") bodies.push_back(r.body);
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_NE(bodies[0].find("\"score\":500,\"combo\":0,"), std::string::npos);
}

TEST_F(Net, FetchedBoardAndItsErrors) {
  // Nothing is queued and the accounts are linked, so the start itself makes no request. The count
  // of two board requests further down relies on this.
  files("");
  start();
  server.answer("/v1/board", FakeAnswer{200, "{\"entries\":[{\"name\":\"A\",\"score\":10}]}"});
  lb::fetch("RYX/SS01/n/touch");
  // The download runs on another thread. The wait has to come before the board is read and before
  // the server is given its next answer.
  ASSERT_TRUE(lb::wait_idle_for_tests(20000));
  EXPECT_EQ(lb::g_boards["RYX/SS01/n/touch"].entries.size(), 1u);

  server.answer("/v1/board", FakeAnswer{404, ""});
  lb::fetch("RYX/SS02/n/touch");
  ASSERT_TRUE(lb::wait_idle_for_tests(20000));
  lb::fetch("RYX/SS02/n/touch");  // requested stays set: no second download
  ASSERT_TRUE(lb::wait_idle_for_tests(20000));
  EXPECT_EQ(lb::g_boards["RYX/SS02/n/touch"].error, "the server said 404");
  EXPECT_TRUE(lb::g_boards["RYX/SS02/n/touch"].requested);
  EXPECT_EQ(with_path("/v1/board").size(), 2u);

  // an answer past the cap is cut and then does not read
  FakeAnswer big{200, ""};
  big.oversize = 1200000;
  server.answer("/v1/board", big);
  // A chart not used before: a board that was requested once is not downloaded again, so each kind
  // of failure here needs a key of its own.
  lb::fetch("RYX/SS03/n/touch");
  ASSERT_TRUE(lb::wait_idle_for_tests(20000));
  EXPECT_EQ(lb::g_boards["RYX/SS03/n/touch"].error, "the server's answer did not read");

  // nobody listening
  {
    // The braces release g_mu before the fetch. Were it held during the wait below, a thread that
    // needs it could not finish.
    std::lock_guard lock(lb::g_mu);
    lb::cfg.url = "http://127.0.0.1:1";
  }
  lb::fetch("RYX/SS04/n/touch");
  ASSERT_TRUE(lb::wait_idle_for_tests(20000));
  EXPECT_EQ(lb::g_boards["RYX/SS04/n/touch"].error, "offline");
}

TEST_F(Net, OnlyHttpAddressesAreUsed) {
  // Both kinds of work are waiting, accounts to join and a score to send, so an idle sender here
  // is due to the address.
  write_text(identity(), "name=Me\ntoken=" + kT + "\nlinked=0\nold=" + kO1 + ",\n");
  settings("url=file:///x\nsynced=1\n");
  write_text(data() + "leaderboard_unsent.ini", "RYX/SS01/n/touch 100 3\n");
  std::string const log = run();
  EXPECT_NE(log.find("ryx leaderboard: the server address is not http or https: nothing is sent"),
            std::string::npos);
  EXPECT_EQ(log.find("file:"), std::string::npos);
  EXPECT_FALSE(lb::g_sending);
  lb::fetch("RYX/SS01/n/touch");
  EXPECT_TRUE(lb::wait_idle_for_tests(1000));
  // The reason is put on the board itself, in place of "offline", so a player can tell a wrong
  // address from a server that is away.
  EXPECT_EQ(lb::g_boards["RYX/SS01/n/touch"].error, "the server address is not http or https");
  EXPECT_EQ(lb::g_unsent.size(), 1u);  // kept for a usable address
  // The address is written back as it was read, not replaced by the default.
  EXPECT_NE(slurp(data() + "leaderboard.ini").find("\nurl=file:///x\n"), std::string::npos);
  // The scheme is compared without regard to case and has to be complete: httpx begins with http
  // but is refused. The empty address, which url=off reads as, is not usable either.
  for (char const* u : {"http://h", "HTTPS://h", "https://h"}) EXPECT_TRUE(lb::url_usable(u)) << u;
  for (char const* u : {"ftp://h", "file:///x", "h/path", "httpx://h", ""})
    EXPECT_FALSE(lb::url_usable(u)) << u;
}
