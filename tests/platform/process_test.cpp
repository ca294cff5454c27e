// Child processes: redirection into the log, exit codes and signals read
// without blocking, the working directory, descriptors, a session of the
// child's own, failures.
#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/platform_log.h"
#include "platform/sdl3_process.h"
#include "temp_files.h"

namespace {

namespace fs = std::filesystem;

// The macro has to be a string literal, since it joins the file name by literal concatenation. The
// tests read what this program prints: "out arg N: ..." on standard output, "err arg N: ..." on
// standard error.
std::string const kChild = STAGEHAND_BIN_DIR "/fake_child";

using temp_files::slurp;

// Polls without blocking until the child ends (bounded, so a broken wait
// fails the test instead of hanging it).
bool poll_end(SDL_Process* p, int* code) {
  // 1000 tries with a pause of 5 ms give a child at least five seconds before the poll gives up.
  for (int i = 0; i < 1000; ++i) {
    if (SDL_WaitProcess(p, false, code)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

class Process : public testing::Test {
 protected:
  temp_files::Folder folder{"process_test"};
  // Members initialise in declaration order, so this has to stay below folder, whose path it
  // copies.
  fs::path const dir = folder.path;
};

TEST_F(Process, ExitCodesReadWithoutBlockingAndBothStreamsInTheLog) {
  for (int want : {0, 1, 3}) {
    fs::path log = dir / ("child" + std::to_string(want) + ".log");
    {
      // The inner scope closes the stream before the child starts. Text still in its buffer would
      // otherwise reach the log only later, after the truncation being tested.
      std::ofstream old(log);
      old << "an old log that the start truncates\n";
    }
    SDL_Process* p =
        SDL_CreateProcessWithProperties({{kChild, "exit", std::to_string(want)}, "", log.string()});
    ASSERT_NE(p, nullptr) << SDL_GetError();
    // No expected code equals -100, so a wait that returns true without storing a code fails the
    // comparison.
    int code = -100;
    ASSERT_TRUE(poll_end(p, &code));
    EXPECT_EQ(code, want);
    // The system hands out an exit status only once, so the handle itself must keep the code for a
    // second wait.
    int again = -100;
    EXPECT_TRUE(SDL_WaitProcess(p, false, &again));
    EXPECT_EQ(again, want);
    SDL_DestroyProcess(p);
    std::string text = slurp(log);
    EXPECT_EQ(text.find("an old log"), std::string::npos);
    // The argument list is program, "exit", number: for 3 the log must hold "out arg 2: 3". This
    // line comes from standard output and the next two from standard error, all in one file.
    EXPECT_NE(text.find("out arg 2: " + std::to_string(want) + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("err arg 0: " + kChild + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("err arg 1: exit\n"), std::string::npos) << text;
  }
}

TEST_F(Process, ArgumentsPassUnchangedWithoutAShell) {
  fs::path log = dir / "args.log";
  // A shell would alter each of these: split "a b", expand $HOME, strip the quotes, run a second
  // command after the semicolon and drop the bare empty word.
  std::vector<std::string> args = {kChild, "a b", "$HOME", "'q'\"", "; echo no", ""};
  SDL_Process* p = SDL_CreateProcessWithProperties({args, dir.string(), log.string()});
  ASSERT_NE(p, nullptr) << SDL_GetError();
  int code = -1;
  ASSERT_TRUE(SDL_WaitProcess(p, true, &code));
  SDL_DestroyProcess(p);
  EXPECT_EQ(code, 0);
  std::string text = slurp(log);
  // Starts at 1 because args[0] is the program itself.
  for (size_t i = 1; i < args.size(); ++i)
    EXPECT_NE(text.find("out arg " + std::to_string(i) + ": " + args[i] + "\n"), std::string::npos) << text;
  // The temporary folder may be reached through a symbolic link, while a process reads its working
  // directory back with links resolved, hence canonical.
  EXPECT_NE(text.find("out cwd: " + fs::canonical(dir).string() + "\n"), std::string::npos) << text;
}

TEST_F(Process, KilledChildReportsItsSignalAndCannotBeKilledAgain) {
  SDL_Process* p = SDL_CreateProcessWithProperties({{kChild, "sleep", "30"}, "", (dir / "k.log").string()});
  ASSERT_NE(p, nullptr);
  // An arbitrary value that must survive the next wait: a wait that finds the child still running
  // returns false and leaves the code alone.
  int code = 12345;
  EXPECT_FALSE(SDL_WaitProcess(p, false, &code));  // returns at once while it sleeps
  EXPECT_EQ(code, 12345);
  EXPECT_TRUE(SDL_KillProcess(p, true));
  ASSERT_TRUE(poll_end(p, &code));
  // Death by signal is reported as the negated signal number, which keeps it apart from ordinary
  // exit codes of 0 and up.
  EXPECT_EQ(code, -SIGKILL);
  EXPECT_FALSE(SDL_KillProcess(p, false));  // its id may be another process's by now
  SDL_DestroyProcess(p);

  p = SDL_CreateProcessWithProperties({{kChild, "sleep", "30"}, "", (dir / "t.log").string()});
  ASSERT_NE(p, nullptr);
  // Without force the child gets SIGTERM instead of SIGKILL. The code variable still holds
  // -SIGKILL, so the value expected below can only come from the new wait.
  EXPECT_TRUE(SDL_KillProcess(p, false));
  ASSERT_TRUE(SDL_WaitProcess(p, true, &code));
  EXPECT_EQ(code, -SIGTERM);
  SDL_DestroyProcess(p);
}

TEST_F(Process, ChildSeesOnlyDescriptorsZeroToTwo) {
  // descriptors of this process that a careless spawn would hand on
  int leak = open("/dev/null", O_RDONLY);
  int pipe_fds[2];
  // Neither open nor pipe sets close-on-exec here, so a plain fork and exec would pass all three
  // descriptors to the child.
  ASSERT_EQ(pipe(pipe_fds), 0);
  fs::path log = dir / "fds.log";
  SDL_Process* p = SDL_CreateProcessWithProperties({{kChild, "fds"}, "", log.string()});
  ASSERT_NE(p, nullptr);
  int code = -1;
  ASSERT_TRUE(SDL_WaitProcess(p, true, &code));
  SDL_DestroyProcess(p);
  // Closed only after the child has ended, so they were surely open while it started.
  close(leak);
  close(pipe_fds[0]);
  close(pipe_fds[1]);
  EXPECT_EQ(code, 0);
  std::string text = slurp(log);
  EXPECT_NE(text.find("fds: 0 1 2\n"), std::string::npos) << text;
}

TEST_F(Process, StandardInputIsTheNullDevice) {
  fs::path log = dir / "stdin.log";
  // cat copies its standard input: from /dev/null that is nothing at once
  SDL_Process* p = SDL_CreateProcessWithProperties({{"cat"}, "", log.string()});
  ASSERT_NE(p, nullptr);
  int code = -1;
  // Polled rather than waited for: with a terminal or an open pipe as its input, cat would never
  // end and a blocking wait would hang the test.
  ASSERT_TRUE(poll_end(p, &code));
  SDL_DestroyProcess(p);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(slurp(log), "");
}

TEST_F(Process, ChildOutlivesItsParentInASessionOfItsOwn) {
  // Three processes take part: this test, a forked parent and the child that parent starts. The
  // pipe brings the child's id back here, because the handle exists only in the forked parent.
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  pid_t parent = fork();
  ASSERT_GE(parent, 0);
  if (parent == 0) {
    // the parent: starts the child, says its id and dies at once
    SDL_Process* p = SDL_CreateProcessWithProperties({{kChild, "sleep", "30"}, "", "/dev/null"});
    // A failed start sends 0, which the check for a positive id below turns into a test failure.
    long long id = p ? sdl_process_id(p) : 0;
    // _exit skips the exit handlers and the buffered output that the fork copied from the test
    // program.
    if (write(report[1], &id, sizeof id) != sizeof id) _exit(3);
    // SIGKILL allows no cleanup, so the child's survival depends only on how it was started.
    raise(SIGKILL);
    _exit(4);
  }
  // With this copy of the write end closed, the read below sees end of file instead of blocking if
  // the parent dies before writing.
  close(report[1]);
  long long child = 0;
  ASSERT_EQ(read(report[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
  close(report[0]);
  int status = 0;
  ASSERT_EQ(waitpid(parent, &status, 0), parent);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_GT(child, 0);
  // Leaves time for a death tied to the parent's to take effect before the child is looked for.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto pid = static_cast<pid_t>(child);
  // Signal 0 delivers nothing and only tests that the process exists. waitpid cannot be used, as
  // this is a grandchild.
  EXPECT_EQ(kill(pid, 0), 0) << "the child died with its parent";
  // A session's id is the process id of its leader, so equality proves that the child started the
  // session.
  EXPECT_EQ(getsid(pid), pid) << "the child leads no session of its own";
  EXPECT_NE(getpgid(pid), getpgid(0));
  // Nothing else ends the child before its 30 seconds are up.
  kill(pid, SIGKILL);
}

TEST_F(Process, FailedStartsGiveNoHandleAndSayWhy) {
  struct Case {
    char const* what;
    ProcessProperties props;
    std::string reason;
  };
  std::vector<Case> const cases = {
      {"missing program", {{(dir / "no-such-program").string()}, "", ""}, "No such file or directory"},
      {"not executable", {{(dir / "plain").string()}, "", ""}, "Permission denied"},
      {"missing working directory",
       {{kChild}, (dir / "gone").string(), ""},
       "no working directory " + (dir / "gone").string()},
      {"working directory is a file",
       {{kChild}, (dir / "plain").string(), ""},
       "no working directory " + (dir / "plain").string()},
      {"no arguments", {{}, "", ""}, "cannot start a process without a program"},
  };
  // The temporary stream closes at the end of the statement. A file made this way has no execute
  // permission, which gives the "not executable" case its reason.
  std::ofstream(dir / "plain") << "not a program\n";
  fs::path log = dir / "never.log";
  for (auto const& c : cases) {
    // Clears the reason left by the previous case, so each case must set its own.
    SDL_ClearError();
    ProcessProperties props = c.props;
    props.log_path = log.string();
    SDL_Process* p = SDL_CreateProcessWithProperties(props);
    EXPECT_EQ(p, nullptr) << c.what;
    // In the expected case the handle is null, so this also covers destroying a null handle.
    SDL_DestroyProcess(p);
    EXPECT_EQ(SDL_GetError(), c.reason) << c.what;
  }
}

// The sink is a plain function pointer that cannot carry state, so the lines go to a global that
// the test has to clear first.
std::vector<std::string> g_lines;
void keep_line(char const* line) { g_lines.push_back(line); }

TEST_F(Process, LogThatCannotBeOpenedLeavesTheChildUnredirectedWithOneLine) {
  g_lines.clear();
  platform_set_note(keep_line);
  std::string log = (dir / "missing-folder" / "child.log").string();
  SDL_Process* p = SDL_CreateProcessWithProperties({{kChild, "exit", "0"}, "", log});
  // Removed before the first assertion, since a failing ASSERT returns early and would leave the
  // sink installed for later tests.
  platform_set_note(nullptr);
  ASSERT_NE(p, nullptr) << "a log that cannot be opened must not stop the start";
  int code = -1;
  EXPECT_TRUE(SDL_WaitProcess(p, true, &code));
  SDL_DestroyProcess(p);
  EXPECT_EQ(code, 0);
  ASSERT_EQ(g_lines.size(), 1u);
  EXPECT_NE(g_lines[0].find(log), std::string::npos) << g_lines[0];
  EXPECT_NE(g_lines[0].find("not captured"), std::string::npos) << g_lines[0];
}

TEST_F(Process, DestroyedChildIsReapedOnceItEnds) {
  SDL_Process* p = SDL_CreateProcessWithProperties({{kChild, "exit", "0"}, "", "/dev/null"});
  ASSERT_NE(p, nullptr);
  // Read before the destroy, after which the handle may no longer be used.
  auto pid = static_cast<pid_t>(sdl_process_id(p));
  SDL_DestroyProcess(p);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Destroying the first handle did not wait for its child. A later start and destroy give the
  // process layer the occasion to collect it.
  SDL_DestroyProcess(SDL_CreateProcessWithProperties({{kChild}, "", "/dev/null"}));
  // the first child has been reaped: waiting for it finds no child
  errno = 0;
  // A child still running would give 0 and an uncollected one its own id; only a child already
  // reaped gives -1 with ECHILD.
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(ReadProcess, CapturesStandardOutputAndTheExitCode) {
  std::string out;
  int code = -1;
  ASSERT_TRUE(sdl_read_process({kChild, "exit", "3"}, &out, &code));
  EXPECT_EQ(code, 3);
  EXPECT_NE(out.find("out arg 2: 3\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("err "), std::string::npos) << "standard error goes elsewhere";
  // A program that cannot start is told by the false result, not by an exit code.
  EXPECT_FALSE(sdl_read_process({"/no/such/program"}, &out, &code));
}

TEST(ProgramPath, IsThisTestProgram) {
  std::string p = program_path();
  ASSERT_FALSE(p.empty());
  EXPECT_EQ(p[0], '/');
  EXPECT_EQ(fs::path(p).filename(), "test_platform");
  // Compares the files themselves rather than their names, following the link that Linux keeps to
  // the running program.
  EXPECT_TRUE(fs::equivalent(p, "/proc/self/exe"));
}

}  // namespace
