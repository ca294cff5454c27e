// Coroutines with stacks of their own, switched explicitly on the main
// thread: the scheduler's (the thread itself) and one per guest thread.
#pragma once

#include "arm.h"

struct Coro {
  void* fiber;         // saved machine context while the coroutine is suspended
  void (*fn)(void*);   // body, run once on first entry (null for the thread's own)
  void* arg;
};

// The calling thread's coroutine, made (and made current) on the first call.
Coro* coro_main();

// A coroutine that runs fn(arg) when first switched to, on a stack of
// stack_reserve bytes of address space (filled as it deepens) with a guard
// below it, so that an overflow ends the process with a message at once.
Coro* coro_new(void (*fn)(void*), void* arg, u64 stack_reserve);

// Makes c current and runs it; returns when something switches back.
void coro_switch(Coro* c);

// The running coroutine; null before coro_main.
Coro* coro_self();
