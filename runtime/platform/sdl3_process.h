// Child processes as SDL3's process API has them (SDL2 has none), on
// posix_spawn. Every child gets an argument vector (no shell between), an
// optional working directory, standard input from /dev/null, standard
// output and error either into a log file (created or truncated) or shared
// with this process, no other descriptor of this process, and a session of
// its own, so that it outlives this process and its terminal. The exit code
// is read without blocking.
//
// SDL3 knows a "background" flag; here every child is detached that way,
// and its exit code is still the real one.
#pragma once

#include <string>
#include <vector>

struct SDL_Process;

// The SDL.process.create.* properties the product uses.
struct ProcessProperties {
  // "args": argument 0 names the program; a name without '/' is searched on
  // PATH. Must not be empty.
  std::vector<std::string> args;
  // "working_directory": empty keeps this process's.
  std::string working_directory;
  // "stdout_option" redirect with "stderr_to_stdout": the child's standard
  // output and error go to this file, created (mode 0666 less the umask) or
  // truncated. Empty: they are this process's own.
  std::string log_path;
};

// SDL_CreateProcessWithProperties. Null when the child could not be started
// (no arguments, a program that is missing or not executable, a working
// directory that cannot be entered, no memory); SDL_GetError then says why
// ("No such file or directory"; the caller names the program in its own
// line). A log file that cannot be opened does not stop the start: the
// child keeps this process's output, and one platform_note line says so.
SDL_Process* SDL_CreateProcessWithProperties(ProcessProperties const& props);

// SDL_WaitProcess: true once the child has ended, with *exitcode (may be
// null) its exit status, or minus the number of the signal that ended it.
// With block false it never waits. After the first true answer every
// later call answers the same.
bool SDL_WaitProcess(SDL_Process* process, bool block, int* exitcode);

// SDL_KillProcess: SIGKILL with force, else SIGTERM, to the child alone.
// False once the child has been seen to end (its id may belong to another
// process by then) or when the signal could not be sent.
bool SDL_KillProcess(SDL_Process* process, bool force);

// SDL_DestroyProcess: frees the handle (null is allowed); the child runs on.
// A child that has not been waited for is reaped once it ends, the next
// time this process starts, waits for or destroys a child.
void SDL_DestroyProcess(SDL_Process* process);

// SDL_PROP_PROCESS_PID_NUMBER: the child's process id.
long long sdl_process_id(SDL_Process* process);

// Runs a program to its end with its standard output captured (SDL3's
// SDL_PROCESS_STDIO_APP and a blocking SDL_ReadProcess); its standard error
// goes to /dev/null. True when it ran, with *output and *exitcode (as in
// SDL_WaitProcess) set; false when it could not start (SDL_GetError says
// why). Blocks the calling thread: for worker threads.
bool sdl_read_process(std::vector<std::string> const& args, std::string* output, int* exitcode);

// The running program's own file (what GetModuleFileName gives on Windows),
// as an absolute UTF-8 path; empty when the system does not say.
std::string program_path();
