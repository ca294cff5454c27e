// Cost of one switch between two coroutines: coro_switch, a bare
// Boost.Context fcontext switch and swapcontext, measured in the same run
// (rounds interleaved, median of the rounds, per one-way switch).
#include "cpu/coro.h"

#include <sys/mman.h>
#include <ucontext.h>

#include <algorithm>
#include <boost/context/detail/fcontext.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

namespace fctx = boost::context::detail;

constexpr int kRoundTrips = 1'000'000;
constexpr int kRounds = 7;
constexpr std::size_t kStack = 256 * 1024;

// ---- coro_switch ----

Coro* g_home;
Coro* g_peer;

// Never returns: on each resume it switches straight back, so one pass of coro_round's loop is two
// switches.
void coro_peer(void*) {
  for (;;) coro_switch(g_home);
}

void coro_round(int n) {
  for (int i = 0; i < n; ++i) coro_switch(g_peer);
}

// ---- bare fcontext ----

fctx::fcontext_t g_fpeer;

void fcontext_peer(fctx::transfer_t t) {
  // A context is good for one jump only, so the caller's context must be taken afresh from each
  // transfer.
  for (;;) t = fctx::jump_fcontext(t.fctx, nullptr);
}

void fcontext_round(int n) {
  // Stores the peer's new context for the next jump; it also carries over from one round to the
  // next.
  for (int i = 0; i < n; ++i) g_fpeer = fctx::jump_fcontext(g_fpeer, nullptr).fctx;
}

// ---- swapcontext ----

ucontext_t g_umain;
ucontext_t g_upeer;

// Saves itself in g_upeer on each pass, so the next swap resumes inside this loop. In glibc
// swapcontext also changes the signal mask, which takes a system call.
void ucontext_peer() {
  for (;;) swapcontext(&g_upeer, &g_umain);
}

void ucontext_round(int n) {
  for (int i = 0; i < n; ++i) swapcontext(&g_umain, &g_upeer);
}

char* new_stack() {
  void* p = mmap(nullptr, kStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) {
    std::perror("bench_coro: mmap");
    std::exit(1);
  }
  return static_cast<char*>(p);
}

// ns per one-way switch of one round of n round trips
double timed(void (*round)(int), int n) {
  auto t0 = std::chrono::steady_clock::now();
  round(n);
  auto t1 = std::chrono::steady_clock::now();
  // Each round trip is two switches: 10 ms for 1,000,000 round trips is 5 ns.
  return std::chrono::duration<double, std::nano>(t1 - t0).count() / (2.0 * n);
}

// Takes a copy, so sorting leaves the caller's samples in order. The list must not be empty; seven
// rounds give v[3].
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t k = v.size() / 2;
  return v.size() % 2 ? v[k] : (v[k - 1] + v[k]) / 2;
}

}  // namespace

int main() {
  // Has to be set before the first switch, since coro_peer returns control through g_home.
  g_home = coro_main();
  g_peer = coro_new(coro_peer, nullptr, kStack);

  char* fstack = new_stack();
  // make_fcontext wants the top of the stack, which grows down, whereas uc_stack below takes its
  // lowest address.
  g_fpeer = fctx::make_fcontext(fstack + kStack, kStack, fcontext_peer);

  char* ustack = new_stack();
  // makecontext only alters a context that getcontext has already filled in.
  getcontext(&g_upeer);
  g_upeer.uc_stack.ss_sp = ustack;
  g_upeer.uc_stack.ss_size = kStack;
  // No successor context is needed, as ucontext_peer never returns.
  g_upeer.uc_link = nullptr;
  makecontext(&g_upeer, ucontext_peer, 0);

  struct Method {
    char const* name;
    void (*round)(int);
    std::vector<double> ns;
  } methods[] = {
      {"coro_switch_ns", coro_round, {}},
      {"boost_switch_ns", fcontext_round, {}},
      {"swapcontext_ns", ucontext_round, {}},
  };
  for (auto& m : methods) timed(m.round, kRoundTrips / 10);  // warm up
  for (int r = 0; r < kRounds; ++r)
    for (auto& m : methods) m.ns.push_back(timed(m.round, kRoundTrips));
  for (auto& m : methods) std::printf("%s: %.2f ns\n", m.name, median(m.ns));
  return 0;
}
