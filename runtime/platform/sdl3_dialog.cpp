// Dialogs through zenity or kdialog run on a detached thread, which reads
// the program's answer and calls the callback; or a queued request for the
// in-app path field.
#include "sdl3_dialog.h"

#include <SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform_log.h"
#include "sdl3_process.h"

namespace {

struct Filter {
  std::string name;
  std::vector<std::string> extensions;  // empty: all files
};

// Holds copies of the filters and the location, since the answer comes after the caller's function
// has returned. callback and userdata are kept as given and must stay valid until the callback has
// run.
struct Request {
  SDL_DialogFileCallback callback;
  void* userdata;
  bool folder;
  bool many;
  std::vector<Filter> filters;
  std::string location;
};

// Keeps empty parts: "a\n" split at the line feed gives "a" and "", and an empty string gives one
// empty part. Callers decide what an empty part means.
std::vector<std::string> split(std::string const& s, char sep) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (;;) {
    size_t at = s.find(sep, from);
    parts.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return parts;
    from = at + 1;
  }
}

std::vector<Filter> copy_filters(SDL_DialogFileFilter const* filters, int n) {
  std::vector<Filter> out;
  for (int i = 0; filters && i < n; ++i) {
    Filter f;
    f.name = filters[i].name ? filters[i].name : "";
    std::string pattern = filters[i].pattern ? filters[i].pattern : "";
    // "osk;ini" becomes two extensions. "*" leaves the list empty, which the rest of the code
    // reads as all files; so does a null or empty pattern.
    if (pattern != "*")
      for (auto& e : split(pattern, ';'))
        if (!e.empty()) f.extensions.push_back(e);
    out.push_back(std::move(f));
  }
  return out;
}

// "*.osk *.ini *.png", or "*" for all files.
std::string globs(Filter const& f) {
  if (f.extensions.empty()) return "*";
  std::string g;
  for (auto const& e : f.extensions) g += (g.empty() ? "*." : " *.") + e;
  return g;
}

// Whether name is an executable file in one of PATH's folders.
bool on_path(char const* name) {
  char const* path = std::getenv("PATH");
  if (!path) return false;
  for (auto const& dir : split(path, ':')) {
    // An empty entry in PATH stands for the current directory.
    std::string file = (dir.empty() ? std::string(".") : dir) + "/" + name;
    struct stat st;
    if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0) return true;
  }
  return false;
}

std::vector<std::string> zenity_args(Request const& r) {
  std::vector<std::string> a = {"zenity", "--file-selection"};
  if (r.folder) a.push_back("--directory");
  if (r.many) {
    a.push_back("--multiple");
    // One path per line, because run_program splits the output at line feeds; kdialog's
    // --separate-output gives the same form.
    a.push_back("--separator=\n");
  }
  if (!r.location.empty()) a.push_back("--filename=" + r.location);
  for (auto const& f : r.filters) a.push_back("--file-filter=" + f.name + " | " + globs(f));
  return a;
}

std::vector<std::string> kdialog_args(Request const& r) {
  std::vector<std::string> a = {"kdialog", r.folder ? "--getexistingdirectory" : "--getopenfilename"};
  if (r.many) {
    a.push_back("--multiple");
    a.push_back("--separate-output");
  }
  // the start folder comes first, then the filter
  a.push_back(r.location.empty() ? "." : r.location);
  if (!r.folder && !r.filters.empty()) {
    std::string filter;
    for (auto const& f : r.filters) {
      if (!filter.empty()) filter += "\n";
      // Here the patterns come before the name, the reverse of zenity's order, and the filters are
      // joined by line feeds into a single argument.
      filter += globs(f) + "|" + f.name;
    }
    a.push_back(filter);
  }
  return a;
}

// The callback sees three cases: a null list is an error, a list with only the closing null is a
// cancel, and otherwise the paths come before that null. The list and its strings last only for
// the call, so the callback must copy what it keeps. The -1 says that the chosen filter is not
// known.
void call(Request const& r, std::vector<std::string> const* paths) {
  if (!paths) {
    r.callback(r.userdata, nullptr, -1);
    return;
  }
  std::vector<char const*> list;
  for (auto const& p : *paths) list.push_back(p.c_str());
  list.push_back(nullptr);
  r.callback(r.userdata, list.data(), -1);
}

// Runs the dialog program and answers: exit 0 with paths, 1 a cancel,
// anything else an error.
void run_program(Request r, std::vector<std::string> args) {
  std::string out;
  int code = 0;
  if (!sdl_read_process(args, &out, &code)) {
    // The old message is copied first, because SDL_GetError points into the buffer that
    // SDL_SetError is about to rewrite.
    SDL_SetError("cannot start %s: %s", args[0].c_str(), std::string(SDL_GetError()).c_str());
    call(r, nullptr);
    return;
  }
  if (code == 1) {
    std::vector<std::string> none;
    call(r, &none);
    return;
  }
  if (code != 0) {
    // SDL keeps its error text per thread; the callback runs on this same thread, so it can read
    // the text with SDL_GetError.
    SDL_SetError("%s ended with code %d", args[0].c_str(), code);
    call(r, nullptr);
    return;
  }
  std::vector<std::string> paths;
  // The output's closing line feed leaves an empty last part, which is not a path.
  for (auto& line : split(out, '\n'))
    if (!line.empty()) paths.push_back(line);
  if (!r.many && paths.size() > 1) paths.resize(1);
  call(r, &paths);
}

// ---- the in-app field ----

struct Waiting {
  std::uint64_t id;
  Request request;
};

// Guards the queue, the id counter and the told flag in show. It is not recursive, so no callback
// may run while it is held.
std::mutex g_field_mu;
std::deque<Waiting> g_field;
// Incremented before use, so ids start at 1 and the field's initial "shown" value of 0 matches no
// request.
std::uint64_t g_field_ids = 0;

// Filters "A" with osk and ini and "B" with no extensions give "A (*.osk, *.ini); B (*)".
std::string hint(std::vector<Filter> const& filters) {
  std::string h;
  for (auto const& f : filters) {
    std::string item = f.name + " (";
    if (f.extensions.empty()) item += "*";
    for (size_t i = 0; i < f.extensions.size(); ++i) item += (i ? ", *." : "*.") + f.extensions[i];
    h += (h.empty() ? "" : "; ") + item + ")";
  }
  return h;
}

// Prefers zenity, then kdialog, and queues the request for the in-app field if neither is on PATH.
// PATH is searched again for each dialog.
void show(Request r) {
  std::vector<std::string> args;
  if (on_path("zenity"))
    args = zenity_args(r);
  else if (on_path("kdialog"))
    args = kdialog_args(r);
  if (!args.empty()) {
    try {
      // r is passed as a copy, so that the handler below can still answer the request when no
      // thread can be started. The callback then runs on the caller's thread, before show returns.
      std::thread(run_program, r, std::move(args)).detach();
    } catch (std::system_error const& e) {
      SDL_SetError("cannot start the dialog's thread: %s", e.what());
      call(r, nullptr);
    }
    return;
  }
  static bool told = false;
  std::lock_guard lock(g_field_mu);
  if (!told) {
    told = true;
    // Runs with the lock held, so the log sink must not call back into the dialog functions.
    platform_note("dialog: neither zenity nor kdialog is installed: the path is asked for in the window");
  }
  g_field.push_back({++g_field_ids, std::move(r)});
}

}  // namespace

void SDL_ShowOpenFileDialog(SDL_DialogFileCallback callback, void* userdata, SDL_Window*,
                            SDL_DialogFileFilter const* filters, int nfilters, char const* default_location,
                            bool allow_many) {
  // Without a callback nobody could receive the answer, so no dialog is shown.
  if (!callback) return;
  show({callback, userdata, false, allow_many, copy_filters(filters, nfilters),
        default_location ? default_location : ""});
}

void SDL_ShowOpenFolderDialog(SDL_DialogFileCallback callback, void* userdata, SDL_Window*,
                              char const* default_location, bool allow_many) {
  if (!callback) return;
  show({callback, userdata, true, allow_many, {}, default_location ? default_location : ""});
}

// Copies out the oldest request but leaves it queued, so calls in later frames give the same id
// until dialog_field_answer removes it. A null out just asks whether one waits.
bool dialog_field_pending(DialogFieldRequest* out) {
  std::lock_guard lock(g_field_mu);
  if (g_field.empty()) return false;
  Waiting const& w = g_field.front();
  if (out) {
    out->id = w.id;
    out->folder = w.request.folder;
    out->title = w.request.folder ? "Open a folder" : "Open a file";
    out->hint = hint(w.request.filters);
    out->initial = w.request.location;
  }
  return true;
}

// Answers the oldest request, the one dialog_field_pending reports; a null or empty path is a
// cancel. The callback runs on the calling thread.
void dialog_field_answer(char const* path) {
  Request r;
  {
    // The lock ends with this block, before the callback: a callback that opens another dialog may
    // take the same mutex in show.
    std::lock_guard lock(g_field_mu);
    if (g_field.empty()) return;
    r = std::move(g_field.front().request);
    g_field.pop_front();
  }
  std::vector<std::string> paths;
  if (path && *path) paths.push_back(path);
  call(r, &paths);
}
