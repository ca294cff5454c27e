// Children through posix_spawn: glibc reports a failed exec as the spawn's
// own result, so a missing program is an error here and not a child that
// exits at once.
#include "sdl3_process.h"

#include <SDL.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>

#include "platform_log.h"

extern char** environ;

// The handle of one child. Once ended is true the child has been reaped, code is final and pid
// must no longer be signalled or waited for; until then code means nothing.
struct SDL_Process {
  pid_t pid;
  bool ended;
  int code;
};

namespace {

// Children whose handle went before they were reaped.
std::mutex g_orphans_mu;
std::vector<pid_t> g_orphans;

// Polls each orphan without blocking, so no zombies pile up. ECHILD also drops an entry, since
// there is nothing left to wait for. A removed entry is overwritten by the last one, and i stays
// put so that the moved entry is checked too.
void reap_orphans() {
  std::lock_guard lock(g_orphans_mu);
  for (size_t i = 0; i < g_orphans.size();) {
    pid_t r = waitpid(g_orphans[i], nullptr, WNOHANG);
    if (r == g_orphans[i] || (r < 0 && errno == ECHILD)) {
      g_orphans[i] = g_orphans.back();
      g_orphans.pop_back();
    } else {
      ++i;
    }
  }
}

// Folds a wait status into one number: exit(3) gives 3, death by SIGKILL gives -9.
int exit_code(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return -1;
}

// The file actions every child gets: stdin from /dev/null, stdout and
// stderr to out (or this process's own when out < 0), nothing else open.
struct Spawn {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  int err = 0;
  Spawn(int out, std::string const& dir) {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // An exec passes on blocked and ignored signals, so the mask is emptied and every signal set
    // back to its default; otherwise the child could miss a SIGTERM.
    step(
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    step(posix_spawnattr_setsigmask(&attr, &none));
    step(posix_spawnattr_setsigdefault(&attr, &all));
    step(posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0));
    if (out >= 0) {
      // File actions run in the order they are added: out must be duplicated before everything
      // from descriptor 3 up is closed. The duplicates do not carry close-on-exec, so they survive
      // the exec.
      step(posix_spawn_file_actions_adddup2(&actions, out, 1));
      step(posix_spawn_file_actions_adddup2(&actions, out, 2));
    }
    step(posix_spawn_file_actions_addclosefrom_np(&actions, 3));
    // The change of directory happens in the child alone; this process's working directory, shared
    // by all its threads, is untouched.
    if (!dir.empty()) step(posix_spawn_file_actions_addchdir_np(&actions, dir.c_str()));
  }
  ~Spawn() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  // Keeps the first error only; start() then reports it without spawning anything.
  void step(int r) {
    if (r && !err) err = r;
  }
  // The child's id, or -1 with SDL's error set.
  pid_t start(std::vector<std::string> const& args) {
    if (args.empty() || args[0].empty()) {
      SDL_SetError("cannot start a process without a program");
      return -1;
    }
    std::vector<char*> argv;
    // The pointers borrow the strings of args, which outlive the call; the cast only satisfies the
    // signature of posix_spawnp, which does not write to them.
    for (auto const& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    int r = err ? err : posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
    if (r) {
      // the reason alone: callers name the program in their own words
      SDL_SetError("%s", std::strerror(r));
      return -1;
    }
    return pid;
  }
};

}  // namespace

SDL_Process* SDL_CreateProcessWithProperties(ProcessProperties const& props) {
  reap_orphans();
  int log = -1;
  if (!props.log_path.empty()) {
    // Close-on-exec keeps the log out of programs that other threads start meanwhile.
    log = open(props.log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (log < 0)
      platform_note("process: cannot open the log %s (%s): the child's output is not captured",
                    props.log_path.c_str(), std::strerror(errno));
  }
  pid_t pid = -1;
  struct stat st;
  std::string const& dir = props.working_directory;
  // Checked ahead of the spawn because a failed chdir in the child would come back as a bare error
  // number, no different from that of a missing program.
  if (!dir.empty() && (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
    SDL_SetError("no working directory %s", dir.c_str());
  } else {
    Spawn spawn(log, dir);
    pid = spawn.start(props.args);
  }
  // The child holds its own duplicates by now, so this copy is closed whether or not the start
  // worked.
  if (log >= 0) close(log);
  if (pid < 0) return nullptr;
  return new SDL_Process{pid, false, 0};
}

bool SDL_WaitProcess(SDL_Process* p, bool block, int* exitcode) {
  if (!p) return false;
  if (!p->ended) {
    int status = 0;
    pid_t r;
    do {
      r = waitpid(p->pid, &status, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    // r is 0 when WNOHANG finds the child still running; neither branch applies then, ended stays
    // false and *exitcode is left alone.
    if (r == p->pid) {
      p->ended = true;
      p->code = exit_code(status);
    } else if (r < 0 && errno == ECHILD) {
      // reaped by someone else (SIGCHLD ignored): ended, its status lost
      p->ended = true;
      p->code = -1;
    }
  }
  if (p->ended && exitcode) *exitcode = p->code;
  return p->ended;
}

bool SDL_KillProcess(SDL_Process* p, bool force) {
  if (!p) return false;
  // Polling first reaps a child that has already ended. One that has not been reaped keeps its
  // process id, so the signal below cannot reach an unrelated process that took over the number.
  if (SDL_WaitProcess(p, false, nullptr)) {
    SDL_SetError("the process has ended");
    return false;
  }
  if (kill(p->pid, force ? SIGKILL : SIGTERM) != 0) {
    SDL_SetError("cannot signal process %d: %s", static_cast<int>(p->pid), std::strerror(errno));
    return false;
  }
  return true;
}

void SDL_DestroyProcess(SDL_Process* p) {
  if (!p) return;
  if (!SDL_WaitProcess(p, false, nullptr)) {
    // The lock ends with this block: reap_orphans takes the same mutex, which is not recursive,
    // and would deadlock if called inside.
    std::lock_guard lock(g_orphans_mu);
    g_orphans.push_back(p->pid);
  }
  delete p;
  reap_orphans();
}

long long sdl_process_id(SDL_Process* p) { return p ? static_cast<long long>(p->pid) : 0; }

bool sdl_read_process(std::vector<std::string> const& args, std::string* output, int* exitcode) {
  reap_orphans();
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    SDL_SetError("cannot make a pipe: %s", std::strerror(errno));
    return false;
  }
  pid_t pid;
  {
    // The constructor sends both output streams to the pipe; the action added below runs last and
    // replaces descriptor 2.
    Spawn spawn(fds[1], "");
    // standard error to /dev/null: dialog programs chatter there
    spawn.step(posix_spawn_file_actions_addopen(&spawn.actions, 2, "/dev/null", O_WRONLY, 0));
    pid = spawn.start(args);
  }
  // While this process holds a write end, the read loop would never see the end of the output.
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return false;
  }
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(fds[0]);
  SDL_Process p{pid, false, 0};
  // Waiting comes after the pipe is drained: a child blocked on a full pipe would never end.
  SDL_WaitProcess(&p, true, exitcode);
  if (output) *output = std::move(out);
  return true;
}

std::string program_path() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
  // readlink adds no terminator and cuts long paths silently, so a completely filled buffer is
  // taken as truncated.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return {};
  return std::string(buf, static_cast<size_t>(n));
}
