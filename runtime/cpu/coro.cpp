// Coroutines over Boost.Context's fcontext switch: mmap'd stacks with a
// guard area below, and a fault handler on an alternate signal stack that
// turns a guard hit into a clear message instead of a silent crash.
#include "coro.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <boost/context/detail/fcontext.hpp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#define CORO_ASAN 1
#else
#define CORO_ASAN 0
#endif

namespace {

namespace ctx = boost::context::detail;

// Below every stack; larger than one page so that a function with a big
// frame still lands in it rather than in whatever is mapped further down.
constexpr std::size_t kGuardBytes = 64 * 1024;
constexpr std::size_t kMinStack = 64 * 1024;
constexpr u64 kMaxStack = u64{1} << 40;  // keeps the size arithmetic far from wrapping
constexpr std::size_t kAltStackBytes = 256 * 1024;

// What the runtime knows of each coroutine; Coro is its first member.
struct CoroBlock {
  Coro coro;
  void const* stack_lo;  // usable stack: [stack_lo, stack_lo + stack_size)
  std::size_t stack_size;
  std::uintptr_t guard_lo;
  std::size_t guard_size;
  CoroBlock* next;
};

using coro_detail::g_self;

// Every coroutine stack; walked by the fault handler, so a block is linked
// only once it is complete.
std::atomic<CoroBlock*> g_blocks{nullptr};
struct sigaction g_old_segv;
struct sigaction g_old_bus;

CoroBlock* block_of(Coro* c) { return reinterpret_cast<CoroBlock*>(c); }

[[noreturn]] void die(char const* a, char const* b = "") {
  std::fflush(nullptr);
  std::fprintf(stderr, "%s%s\n", a, b);
  _exit(1);
}

void on_fault(int sig, siginfo_t* info, void*) {
  auto addr = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (CoroBlock* b = g_blocks.load(std::memory_order_acquire); b; b = b->next) {
    if (addr - b->guard_lo < b->guard_size) {
      static char const kMsg[] = "zembla: guest thread stack overflow\n";
      ssize_t n = write(STDERR_FILENO, kMsg, sizeof kMsg - 1);
      (void)n;
      _exit(1);
    }
  }
  // Not a guard hit: put the previous disposition back; the faulting
  // instruction runs again and meets it. A signal that was sent rather than
  // caused would not recur, so raise it again.
  sigaction(sig, sig == SIGSEGV ? &g_old_segv : &g_old_bus, nullptr);
  if (info->si_code <= 0) raise(sig);
}

void install_fault_handler() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  // An overflow faults with the stack pointer in the guard, so the handler
  // needs a stack of its own.
  stack_t cur;
  if (sigaltstack(nullptr, &cur) == 0 && ((cur.ss_flags & SS_DISABLE) || cur.ss_size < kAltStackBytes / 4)) {
    void* p = mmap(nullptr, kAltStackBytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p != MAP_FAILED) {
      stack_t ss{};
      ss.ss_sp = p;
      ss.ss_size = kAltStackBytes;
      sigaltstack(&ss, nullptr);
    }
  }
  struct sigaction sa {};
  sa.sa_sigaction = on_fault;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGSEGV, &sa, &g_old_segv);
  sigaction(SIGBUS, &sa, &g_old_bus);
}

// Runs on the side that was switched to: records where the side that left
// stopped, so that switching back resumes it.
inline void arrived(ctx::transfer_t t, [[maybe_unused]] void* fake_stack) {
  CoroBlock* from = block_of(static_cast<Coro*>(t.data));
  from->coro.fiber = t.fctx;
#if CORO_ASAN
  void const* lo;
  std::size_t size;
  __sanitizer_finish_switch_fiber(fake_stack, &lo, &size);
  if (!from->guard_size) {  // the thread's own stack: learn its bounds
    from->stack_lo = lo;
    from->stack_size = size;
  }
#endif
}

[[noreturn]] void coro_entry(ctx::transfer_t t) {
  arrived(t, nullptr);
  Coro* self = g_self;
  // Nothing above this frame could take an exception or a return: end the
  // run here with the reason instead of std::terminate.
  try {
    self->fn(self->arg);
  } catch (std::exception const& e) {
    die("zembla: uncaught exception in a coroutine: ", e.what());
  } catch (...) {
    die("zembla: uncaught exception in a coroutine");
  }
  die("zembla: a coroutine returned");
}

[[noreturn]] void stack_failed() { die("zembla: CreateFiberEx failed"); }

}  // namespace

Coro* coro_main() {
  static CoroBlock main_block;
  if (main_block.coro.fiber) return &main_block.coro;
  install_fault_handler();
  // Any non-null value marks it made; the first switch away stores the
  // thread's real context there.
  main_block.coro.fiber = &main_block;
  g_self = &main_block.coro;
  return &main_block.coro;
}

Coro* coro_new(void (*fn)(void*), void* arg, u64 stack_reserve) {
  install_fault_handler();
  if (stack_reserve > kMaxStack) stack_failed();
  std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  std::size_t guard = (kGuardBytes + page - 1) / page * page;
  std::size_t size = stack_reserve < kMinStack ? kMinStack : static_cast<std::size_t>(stack_reserve);
  size = (size + page - 1) / page * page;
  // Address space only: pages are taken as the stack deepens.
  void* p = mmap(nullptr, guard + size, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (p == MAP_FAILED) stack_failed();
  if (mprotect(p, guard, PROT_NONE) != 0) {
    munmap(p, guard + size);
    stack_failed();
  }
  char* lo = static_cast<char*>(p) + guard;
  auto* b = new CoroBlock{};
  b->coro.fn = fn;
  b->coro.arg = arg;
  b->coro.fiber = ctx::make_fcontext(lo + size, size, coro_entry);
  b->stack_lo = lo;
  b->stack_size = size;
  b->guard_lo = reinterpret_cast<std::uintptr_t>(p);
  b->guard_size = guard;
  b->next = g_blocks.load(std::memory_order_relaxed);
  g_blocks.store(b, std::memory_order_release);
  return &b->coro;
}

namespace coro_detail {

Coro* g_self = nullptr;

void switch_slow(Coro* c) {
  Coro* from = g_self;
  if (!from) from = coro_main();
  if (c == from) return;  // its saved context is stale while it runs
  g_self = c;
#if CORO_ASAN
  void* fake_stack = nullptr;
  __sanitizer_start_switch_fiber(&fake_stack, block_of(c)->stack_lo, block_of(c)->stack_size);
  arrived(ctx::jump_fcontext(c->fiber, from), fake_stack);
#else
  arrived(ctx::jump_fcontext(c->fiber, from), nullptr);
#endif
}

}  // namespace coro_detail
