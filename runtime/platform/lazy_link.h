// Libraries loaded on first use. The build links some shared libraries
// through generated stubs (cmake/lazy_stubs.py) instead of directly, so a
// run that never calls into them (a headless run never opens a window,
// plays sound or speaks HTTP) starts without mapping them and everything
// they need. The first call of any of a library's functions loads it.
#pragma once

#include <cstddef>

extern "C" {

// What the stubs of one library hand to lazy_link_bind.
struct LazyLinkLib {
  char const* soname;
  void** slots;  // one per function, filled in as each is first called
  char const* const* names;
  std::size_t count;
  void** handle;  // the loaded library, null until then
};

// Loads the library (once, from any thread), looks up function `index`,
// stores it in its slot and returns it. A library or function that cannot
// be found ends the process with exit code 127, as the dynamic loader does
// for a program whose library is missing.
void* lazy_link_bind(LazyLinkLib const* lib, unsigned index);
}
