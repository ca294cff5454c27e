/*
 * Resolves a stub's function under one mutex: opens the library if its handle is still null, looks
 * up the name and publishes the address in the slot. Failure ends the process through _exit, which
 * runs no exit handlers.
 */
#include "platform/lazy_link.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

std::mutex g_mutex;

[[noreturn]] void fail(char const* what, char const* soname, char const* detail) {
  std::fprintf(stderr, "stagehand: %s %s: %s\n", what, soname, detail ? detail : "no such function");
  std::fflush(stderr);
  _exit(127);
}

}  // namespace

extern "C" void* lazy_link_bind(LazyLinkLib const* lib, unsigned index) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!*lib->handle) {
    void* handle = dlopen(lib->soname, RTLD_LAZY | RTLD_GLOBAL);
    if (!handle) fail("cannot load", lib->soname, dlerror());
    *lib->handle = handle;
  }
  if (index >= lib->count) fail("cannot bind into", lib->soname, nullptr);
  // Clears any older error, so that the one reported below belongs to this dlsym.
  dlerror();
  void* fn = dlsym(*lib->handle, lib->names[index]);
  if (!fn) fail("cannot bind into", lib->soname, dlerror());
  // a stub jumps through its slot without the lock: one aligned store
  std::atomic_ref<void*>(lib->slots[index]).store(fn, std::memory_order_release);
  return fn;
}
