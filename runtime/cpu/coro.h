// Coroutines with stacks of their own, switched explicitly on the main
// thread: the scheduler's (the thread itself) and one per guest thread.
#pragma once

#include <boost/context/detail/fcontext.hpp>

#include "arm.h"

struct Coro {
  void* fiber;        // saved machine context while the coroutine is suspended
  void (*fn)(void*);  // body, run once on first entry (null for the thread's own)
  void* arg;
};

// The calling thread's coroutine, made (and made current) on the first call.
Coro* coro_main();

// A coroutine that runs fn(arg) when first switched to, on a stack of
// stack_reserve bytes of address space (filled as it deepens) with a guard
// below it, so that an overflow ends the process with a message at once.
Coro* coro_new(void (*fn)(void*), void* arg, u64 stack_reserve);

// Makes c current and runs it; returns when something switches back.
inline void coro_switch(Coro* c);

namespace coro_detail {

// The running coroutine. Visible here only so that the switch can be
// inlined: a switch made from inside a function of its own pays a
// mispredicted return on every switch.
extern Coro* g_self;

// The rare cases: no coroutine made yet, a switch to the running one, and
// every switch of a sanitizer build (which tells the sanitizer of each
// change of stack).
void switch_slow(Coro* c);

}  // namespace coro_detail

// The running coroutine; null before coro_main.
inline Coro* coro_self() { return coro_detail::g_self; }

inline void coro_switch(Coro* c) {
#if !defined(__SANITIZE_ADDRESS__)
  Coro* from = coro_detail::g_self;
  if (from && from != c) [[likely]] {
    // Set by the side that leaves, so that it names the running coroutine.
    coro_detail::g_self = c;
    boost::context::detail::transfer_t t = boost::context::detail::jump_fcontext(c->fiber, from);
    // Back here: record where the side that switched to us stopped.
    static_cast<Coro*>(t.data)->fiber = t.fctx;
    return;
  }
#endif
  coro_detail::switch_slow(c);
}
