// Leaderboard identity and files: the start-up from no files, prepared
// file sets for the identity candidates, the url's round trip, the old
// tokens, the bests and the unsent queue.
#include <climits>
#include <filesystem>

#include "lb_fixture.h"

using namespace lb_fixture;

namespace {

// Stands in for the random source and reports failure without touching the buffer, so a caller has
// to go by the return value to notice.
bool no_random(unsigned char*, std::size_t) { return false; }

// Looks for ".tmp" anywhere in a file's own name, not just at its end. With the error code, a
// folder that cannot be opened gives an empty list instead of an exception, so an empty result
// means something when the folder is known to exist.
std::vector<std::string> leftovers(std::string const& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto const& e : std::filesystem::recursive_directory_iterator(folder, ec))
    if (e.path().filename().string().find(".tmp") != std::string::npos) out.push_back(e.path().string());
  return out;
}

}  // namespace

TEST_F(Leaderboard, NoFilesMakesAnIdentityAndTheSettingsFiles) {
  start();  // the default server: nothing queued, no old token, so nothing is sent
  EXPECT_TRUE(lb::token_valid(lb::cfg.token));
  // This has to be an ASSERT: the next line takes substr(60), the last four of 64 characters, and
  // substr throws when the token is shorter than 60.
  ASSERT_EQ(lb::cfg.token.size(), 64u);
  EXPECT_EQ(lb::cfg.name, "Rusher-" + lb::cfg.token.substr(60));
  EXPECT_EQ(lb::cfg.url, lb::default_url());
  EXPECT_TRUE(lb::cfg.shown);
  EXPECT_TRUE(lb::cfg.old.empty());

  // The file is compared whole, so the order of the lines, the comment text and the final line
  // feed are all fixed by this test. Without old tokens the old line is still written, empty.
  EXPECT_EQ(
      slurp(identity()),
      "# Who you are on the leaderboards, in all three games. The token owns your name on the server: keep "
      "it private.\nname=" +
          lb::cfg.name + "\ntoken=" + lb::cfg.token + "\nlinked=0\nold=\n");
  // The url line stays empty although cfg.url holds the default address: an empty value in the
  // file stands for the default, so the address itself is not stored.
  EXPECT_EQ(slurp(data() + "leaderboard.ini"),
            "# Leaderboards (ryx_leaderboard). The token owns your name on the server: keep it private.\n"
            "# (name and token: a copy of Leaderboard/identity.ini's, for older versions)\n"
            "shown=1\nurl=\nname=" +
                lb::cfg.name + "\ntoken=" + lb::cfg.token + "\nsynced=1\n");
  // mode_of gives 0xFFFF when stat fails, so a file that was not made fails here too.
  EXPECT_EQ(mode_of(identity()), 0600u);
  EXPECT_EQ(mode_of(data() + "leaderboard.ini"), 0600u);
  EXPECT_EQ(mode_of(dir + "userdata/Leaderboard"), 0700u);
  EXPECT_TRUE(leftovers(dir).empty());
  EXPECT_FALSE(exists(data("KM1")));  // other games' folders are only read

  // a second start keeps the identity
  std::string const first = lb::cfg.token;
  // The state in memory is reset between the two starts, so the same token can come back just from
  // what the first start saved.
  lb::reset_for_tests();
  start();
  EXPECT_EQ(lb::cfg.token, first);
}

TEST_F(Leaderboard, TokenValidity) {
  // The lengths lie on the limits and one past them: 32 and 64 pass, 31 and 65 do not. The wrong
  // characters (upper case, a letter after f, a space) come in strings of 40 characters, a length
  // that is allowed, so the character alone makes them fail.
  struct Case {
    std::string token;
    bool valid;
  } const cases[] = {
      {std::string(32, 'a'), true},        {std::string(64, '9'), true},
      {std::string(31, 'a'), false},       {std::string(65, 'a'), false},
      {std::string(40, 'A'), false},       {std::string(40, 'g'), false},
      {std::string(39, 'a') + " ", false}, {"", false},
  };
  for (Case const& c : cases) EXPECT_EQ(lb::token_valid(c.token), c.valid) << c.token;
}

TEST_F(Leaderboard, InvalidIdentityTokensAreReplaced) {
  for (std::string bad : {std::string(40, 'A'), std::string(31, 'a'), std::string(65, 'a')}) {
    lb::reset_for_tests();
    write_text(identity(), "name=Keeper\ntoken=" + bad + "\nlinked=1\nold=\n");
    // Overwrites leaderboard.ini with no token line. A start saves a copy of the token there, and
    // the copy from the pass before would otherwise be a valid candidate and take the place of a
    // new token.
    settings("url=off\n");
    start();
    EXPECT_NE(lb::cfg.token, bad);
    EXPECT_EQ(lb::cfg.token.size(), 64u);
    EXPECT_EQ(lb::cfg.name, "Keeper");  // a name of the file is kept
  }
}

// Candidates: this game's file, then the other games' in the order RYX, KM1, KM2.
TEST_F(Leaderboard, ChosenNameOfAnotherGameWinsOverThisGamesDefaultName) {
  std::string const mine = token('a'), km2 = token('b');
  // A name counts as a default one when it is "Rusher-" and the last four characters of its own
  // token. Here that is Rusher-7777, so this file, though first in order, loses to the name
  // somebody chose in KM2.
  settings("url=off\nname=Rusher-" + mine.substr(60) + "\ntoken=" + mine + "\n");
  settings("name=Velvet Fan\ntoken=" + km2 + "\n", "KM2");
  start();
  EXPECT_EQ(lb::cfg.token, km2);
  EXPECT_EQ(lb::cfg.name, "Velvet Fan");
  EXPECT_EQ(lb::cfg.old, std::vector<std::string>{mine});
  // The token that lost is now an old one which the server has not yet joined to the new one. With
  // url=off nothing is sent, so linked stays 0.
  EXPECT_FALSE(lb::cfg.linked);
  // The old list is written with a comma after each token, the last one included.
  EXPECT_NE(slurp(identity()).find("token=" + km2 + "\nlinked=0\nold=" + mine + ",\n"), std::string::npos);
  EXPECT_NE(slurp(data() + "leaderboard.ini").find("name=Velvet Fan\ntoken=" + km2 + "\n"),
            std::string::npos);
}

TEST_F(Leaderboard, WithOnlyDefaultNamesTheFirstValidCandidateIsAdopted) {
  std::string const km1 = token('c'), km2 = token('d');
  // Forty times X has an allowed length but not allowed characters, so this game's file offers no
  // candidate. KM1 and KM2 both have default names, Rusher-9999 and Rusher-0000, and the order
  // decides for KM1.
  settings("url=off\nname=\ntoken=" + std::string(40, 'X') + "\n");
  settings("name=Rusher-" + km1.substr(60) + "\ntoken=" + km1 + "\n", "KM1");
  settings("name=Rusher-" + km2.substr(60) + "\ntoken=" + km2 + "\n", "KM2");
  start();
  EXPECT_EQ(lb::cfg.token, km1);
  EXPECT_EQ(lb::cfg.name, "Rusher-" + km1.substr(60));
  // The comparison is of the whole list, so it also shows that the invalid token of this game's
  // file was not taken over as an old one.
  EXPECT_EQ(lb::cfg.old, std::vector<std::string>{km2});
}

TEST_F(Leaderboard, AValidIdentityIsKeptAndOtherTokensJoinOldOnce) {
  std::string const id = token('e'), mine = token('f'), other = token('1');
  // The identity already lists KM1's token as old, and KM2 holds the identity's own token. Neither
  // may be added again, so of the three games' files just this game's token is new, and it goes
  // after the one already listed.
  write_text(identity(), "name=Me\ntoken=" + id + "\nlinked=1\nold=" + other + ",\n");
  settings("url=off\nname=Old\ntoken=" + mine + "\n");
  settings("name=Other\ntoken=" + other + "\n", "KM1");
  settings("name=Same\ntoken=" + id + "\n", "KM2");
  start();
  EXPECT_EQ(lb::cfg.token, id);
  EXPECT_EQ(lb::cfg.name, "Me");
  EXPECT_EQ(lb::cfg.old, (std::vector<std::string>{other, mine}));
  EXPECT_FALSE(lb::cfg.linked);  // a new old token is to be joined
}

TEST_F(Leaderboard, OldTokensKeepOnlyValidPiecesInOrder) {
  std::string const id = token('a'), v1 = token('b'), v2 = token('c');
  // The list has a piece that is too short, an empty piece between two commas, and a last token
  // without a comma after it. The two valid tokens were listed before, so nothing new is to be
  // joined and linked stays 1.
  write_text(identity(), "name=Me\ntoken=" + id + "\nlinked=1\nold=abcd," + v1 + ",," + v2 + "\n");
  settings("url=off\n");
  start();
  EXPECT_EQ(lb::cfg.old, (std::vector<std::string>{v1, v2}));
  EXPECT_TRUE(lb::cfg.linked);
  EXPECT_NE(slurp(identity()).find("\nold=" + v1 + "," + v2 + ",\n"), std::string::npos);
}

TEST_F(Leaderboard, ServerAddressRoundTrips) {
  struct Case {
    char const* line;     // the url line of leaderboard.ini (null: none)
    std::string url;      // what it reads as
    char const* written;  // the url line written back
  } const cases[] = {
      {"url=off\n", "", "url=off\n"},
      {"url=\n", lb::default_url(), "url=\n"},
      {nullptr, lb::default_url(), "url=\n"},
      {"url=http://127.0.0.1:9//\n", "http://127.0.0.1:9", "url=http://127.0.0.1:9\n"},
      {"url=https://example.org/boards\n", "https://example.org/boards", "url=https://example.org/boards\n"},
  };
  for (Case const& c : cases) {
    lb::reset_for_tests();
    // The url line stands between two others, and the null case leaves it out altogether, which
    // has to read the same as an empty one.
    std::string const text = std::string("shown=0\n") + (c.line ? c.line : "") + "synced=1\n";
    settings(text);
    lb::load();
    // an address of ours would be tried by the sender; nothing is queued, so none starts
    ASSERT_TRUE(lb::wait_idle_for_tests(20000));
    EXPECT_EQ(lb::cfg.url, c.url) << text;
    EXPECT_FALSE(lb::cfg.shown);
    // Searching for the shown line and the url line as one text also fixes their order. "off" and
    // an empty value must be written back differently: the first reads as no server, the second as
    // the default one.
    EXPECT_NE(slurp(data() + "leaderboard.ini").find(std::string("\nshown=0\n") + c.written),
              std::string::npos)
        << slurp(data() + "leaderboard.ini");
  }
}

TEST_F(Leaderboard, ReadIniRules) {
  // Comments, empty lines and lines without "=" give no key. The first "=" splits a line: a split
  // at the last one would make "k=v" a third key. Spaces stay in both key and value, and for a
  // repeated key the last line wins.
  write_text(dir + "x.ini", "# a=1\n\nplain\nk=v=w\r\nsp = 2 \nk=later\r\r\n");
  auto m = lb::read_ini(dir + "x.ini");
  EXPECT_EQ(m.size(), 2u);
  EXPECT_EQ(m["k"], "later\r");  // one trailing \r removed
  EXPECT_EQ(m["sp "], " 2 ");
  EXPECT_TRUE(lb::read_ini(dir + "missing.ini").empty());
}

TEST_F(Leaderboard, QueueFileReadWholeAndMalformedLinesSkipped) {
  std::string lines;
  // Line i has score i + 1 and combo i, so an entry's place can be told from its numbers. 700
  // lines are more than the 500 that queue_add keeps, which shows that reading the file does not
  // apply that limit.
  for (int i = 0; i < 700; ++i)
    lines += "RYX/SS01/n/touch " + std::to_string(i + 1) + " " + std::to_string(i) + "\n";
  lines.insert(lines.find("RYX/SS01/n/touch 3 "), "RYX/SS01/n/touch twelve 4\n\nRYX/SS01 5\nk 1 2 3\n");
  lines += "RYX/SS02/x/button 99999999999999999999 -99999999999\n";
  settings("url=off\nsynced=1\n");
  write_text(data() + "leaderboard_unsent.ini", lines);
  testing::internal::CaptureStderr();
  start();
  std::string const log = testing::internal::GetCapturedStderr();
  ASSERT_EQ(lb::g_unsent.size(), 701u);
  EXPECT_EQ(lb::g_unsent[2].score, 3);
  EXPECT_EQ(lb::g_unsent[699].combo, 699);
  // Numbers too large for their type are clamped to its limits and the entry is kept, rather than
  // skipped as malformed.
  EXPECT_EQ(lb::g_unsent[700].score, INT64_MAX);
  EXPECT_EQ(lb::g_unsent[700].combo, INT32_MIN);
  EXPECT_NE(log.find("ryx leaderboard: leaderboard_unsent.ini line 3 does not read: skipped"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("line 5 does not read"), std::string::npos);
  EXPECT_NE(log.find("line 6 does not read"), std::string::npos);
  EXPECT_EQ(log.find("line 4 does not read"), std::string::npos);  // an empty line
}

TEST_F(Leaderboard, QueueLimitAndEmptyQueue) {
  settings("url=off\nsynced=1\n");
  start();
  // The scores run from 0 to 500. The 501st entry pushes out the oldest, score 0, so score 1 is
  // then at the front.
  for (int i = 0; i < 501; ++i) lb::queue_add({"RYX/SS01/e/touch", i, 1});
  EXPECT_EQ(lb::g_unsent.size(), 500u);
  EXPECT_EQ(lb::g_unsent.front().score, 1);
  lb::save_unsent();
  std::string const file = slurp(data() + "leaderboard_unsent.ini");
  EXPECT_EQ(file.substr(0, 21), "RYX/SS01/e/touch 1 1\n");
  EXPECT_EQ(mode_of(data() + "leaderboard_unsent.ini"), 0600u);
  lb::g_unsent.clear();
  // Saving an empty queue removes the file instead of leaving an empty one.
  lb::save_unsent();
  EXPECT_FALSE(exists(data() + "leaderboard_unsent.ini"));
}

TEST_F(Leaderboard, BestsReadClampedAndWrittenInKeyOrder) {
  // synced=1 marks the one-time upload as done; without it the bests below would be put in the
  // queue at the start.
  settings("url=off\nsynced=1\n");
  write_text(data() + "leaderboard_bests.ini",
             "RYX/SS02/n/touch=20\nRYX/SS01/x/touch=99999999999999999999\n");
  start();
  EXPECT_EQ(lb::g_local["RYX/SS01/x/touch"], INT64_MAX);
  lb::g_local["RYX/SS01/x/touch"] = 5;
  lb::g_local["RYX/SS01/e/button"] = 7;
  lb::save_bests();
  // The order is that of the keys, not of the file read or of the changes: SS02 came first in the
  // file, and SS01/e was added last.
  EXPECT_EQ(slurp(data() + "leaderboard_bests.ini"),
            "RYX/SS01/e/button=7\nRYX/SS01/x/touch=5\nRYX/SS02/n/touch=20\n");
}

TEST_F(Leaderboard, OneTimeUploadQueuesEveryBestOnce) {
  // There is no synced line, which is what makes the start queue the bests. As nothing can be
  // delivered, the entries are still there to be looked at.
  settings("url=http://127.0.0.1:1\ntoken=\n");  // nothing listens there: the sender stops at once
  write_text(data() + "leaderboard_bests.ini", "RYX/SS02/n/touch=20\nRYX/SS01/x/touch=10\n");
  start();
  ASSERT_EQ(lb::g_unsent.size(), 2u);
  // A combo of -1 marks an entry that comes from the bests, for which no combo is known. The
  // sender asks the server about such an entry before posting it.
  EXPECT_EQ(lb::g_unsent[0], (lb::Unsent{"RYX/SS01/x/touch", 10, -1}));
  EXPECT_EQ(lb::g_unsent[1], (lb::Unsent{"RYX/SS02/n/touch", 20, -1}));
  EXPECT_TRUE(lb::cfg.synced);
  EXPECT_EQ(slurp(data() + "leaderboard_unsent.ini"), "RYX/SS01/x/touch 10 -1\nRYX/SS02/n/touch 20 -1\n");
  // Saved at the same start that fills the queue, so that a later start does not queue the bests a
  // second time.
  EXPECT_NE(slurp(data() + "leaderboard.ini").find("synced=1\n"), std::string::npos);
}

TEST_F(Leaderboard, NoRandomSourceMeansNoTokenThisRun) {
  lb::set_random_for_tests(no_random);
  settings("url=http://127.0.0.1:1\nsynced=1\n");
  // An entry and a server address give the sender a reason to run, so the missing token is what
  // holds it back. The entry must stay in the queue for a later run.
  write_text(data() + "leaderboard_unsent.ini", "RYX/SS01/e/touch 5 1\n");
  testing::internal::CaptureStderr();
  start();
  std::string const log = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(lb::cfg.token.empty());
  EXPECT_NE(log.find("ryx leaderboard: no random source: no token this run, nothing is sent"),
            std::string::npos);
  EXPECT_FALSE(exists(identity()));
  EXPECT_FALSE(lb::g_sending);
  EXPECT_EQ(lb::g_unsent.size(), 1u);
}

TEST_F(Leaderboard, HeadlessRunsWriteNothing) {
  g_cfg.window = 0;
  lb::load();
  ASSERT_TRUE(lb::wait_idle_for_tests(20000));
  lb::save_cfg();
  lb::save_bests();
  // An empty queue leaves no file in a windowed run either, so an entry is added before
  // save_unsent is called.
  lb::queue_add({"k", 1, 1});
  lb::save_unsent();
  EXPECT_FALSE(exists(identity()));
  EXPECT_FALSE(exists(data()));
  EXPECT_FALSE(ryx::leaderboard_key(43));
}

TEST_F(Leaderboard, BoardKeys) {
  EXPECT_EQ(lb::key(0, 1, false), "RYX/SS01/n/touch");
  // The stage number is looked up, not counted on: stage 2 is SS06. Difficulty 7 & 3 is 3, which
  // is x. Stages outside the table, such as -1 and 19 below, give "?" instead of a chart.
  EXPECT_EQ(lb::key(2, 7, true), "RYX/SS06/x/button");  // difficulty & 3
  EXPECT_EQ(lb::key(-1, 0, false), "RYX/?/e/touch");
  EXPECT_EQ(lb::key(19, 2, false), "RYX/?/h/touch");
}

TEST_F(Leaderboard, IdentityWriteFailuresAreLoggedAndTheIdentityKept) {
  settings("url=off\n");
  // identity.ini is a folder: the new file is made but cannot replace it
  std::filesystem::create_directories(identity());
  testing::internal::CaptureStderr();
  start();
  std::string log = testing::internal::GetCapturedStderr();
  // "cannot save" belongs to the step that replaces the old file, "cannot write" further down to
  // making the new one. After the first the new file exists already and has to be removed, which
  // the leftovers check looks at.
  EXPECT_NE(log.find("ryx leaderboard: cannot save " + identity()), std::string::npos) << log;
  EXPECT_TRUE(lb::token_valid(lb::cfg.token));
  EXPECT_TRUE(leftovers(dir).empty());

  // the shared folder is a file: no new file at all
  lb::reset_for_tests();
  // The folder holds the identity.ini folder made above, so it has to go with its contents before
  // a plain file can take its name.
  std::filesystem::remove_all(dir + "userdata/Leaderboard");
  write_text(dir + "userdata/Leaderboard", "");
  testing::internal::CaptureStderr();
  start();
  log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("ryx leaderboard: cannot write " + identity()), std::string::npos) << log;
  EXPECT_TRUE(lb::token_valid(lb::cfg.token));
}
