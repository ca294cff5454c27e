// SDL3's file and folder dialogs, which SDL2 lacks, through the desktop's
// own dialog programs: zenity when it is on PATH, else kdialog. With
// neither, the request waits for an in-app path field that the program's
// user interface draws (dialog_field_imgui.h) and answers.
//
// Every show call returns at once. The callback is called exactly once per
// request: from a thread of its own for zenity and kdialog, from the thread
// that calls dialog_field_answer for the in-app field. Its list is null
// when the dialog failed (SDL_GetError, on that thread, says why), empty
// (a list whose first entry is null) when the user cancelled, and
// otherwise holds the chosen paths (UTF-8), ending with a null entry. The
// list lives until the callback returns.
#pragma once

#include <cstdint>
#include <string>

struct SDL_Window;

// A filter of an open-file dialog: a name shown to the user and a pattern
// of extensions separated by ';' (no dots, "osk;ini;png"), or "*" for all
// files.
struct SDL_DialogFileFilter {
  char const* name;
  char const* pattern;
};

// filter is the index of the filter the user chose, -1 when the dialog
// does not say (zenity, kdialog and the in-app field never do).
using SDL_DialogFileCallback = void (*)(void* userdata, char const* const* filelist, int filter);

// SDL_ShowOpenFileDialog. window may be null; the dialog programs show it
// on their own. filters (nfilters of them; may be null when 0) and
// default_location (a folder or file to start in; null for none) are
// copied before the call returns.
void SDL_ShowOpenFileDialog(SDL_DialogFileCallback callback, void* userdata, SDL_Window* window,
                            SDL_DialogFileFilter const* filters, int nfilters, char const* default_location,
                            bool allow_many);
// SDL_ShowOpenFolderDialog.
void SDL_ShowOpenFolderDialog(SDL_DialogFileCallback callback, void* userdata, SDL_Window* window,
                              char const* default_location, bool allow_many);

// ---- the in-app path field ----

// The oldest request that waits for the in-app field.
struct DialogFieldRequest {
  std::uint64_t id = 0;  // changes with every new request
  bool folder = false;   // a folder, not a file, is asked for
  std::string title;     // "Open a file" or "Open a folder"
  std::string hint;      // the filters as the user reads them, e.g. "osu! skin (*.osk, *.ini, *.png)"
  std::string initial;   // the default location, or empty
};

// The oldest waiting request; false when none waits. Any thread.
bool dialog_field_pending(DialogFieldRequest* out);
// Answers the oldest waiting request: a path (UTF-8) is the one chosen
// entry, null or an empty text cancels. The callback runs on this thread
// before this returns. Nothing happens when no request waits.
void dialog_field_answer(char const* path);
