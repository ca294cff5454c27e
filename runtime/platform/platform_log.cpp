/*
 * Formats into a 1,024-byte stack buffer, cutting longer lines, and passes it to the atomically
 * held sink, which may use the pointer only during the call.
 */
#include "platform_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {
std::atomic<PlatformNoteFn> g_note{nullptr};
}  // namespace

void platform_set_note(PlatformNoteFn fn) { g_note.store(fn, std::memory_order_release); }

void platform_note(char const* fmt, ...) {
  char line[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  if (PlatformNoteFn fn = g_note.load(std::memory_order_acquire))
    fn(line);
  else
    std::fprintf(stderr, "%s\n", line);
}
