// Coroutines: switching and coro_self on both sides, the thread's own
// coroutine, many coroutines in turn, and the ways a coroutine can end the
// process (a body that returns, an escaping exception, a stack overflow, a
// stack that cannot be made).
#include "cpu/coro.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace {

constexpr u64 kSmallStack = 64 * 1024;

struct PingPong {
  Coro* main;
  Coro* self;
  int turns;
  bool self_seen;  // coro_self() named the coroutine on every turn
  u32 unwound;     // target of an exception thrown and caught on the coroutine's stack
};

[[gnu::noinline]] void throw_unwind(u32 target) { throw ArmUnwind{target}; }

void ping_pong_body(void* arg) {
  auto& p = *static_cast<PingPong*>(arg);
  for (int local = 1;; ++local) {
    p.self_seen = p.self_seen && coro_self() == p.self;
    p.turns = local;  // lives on this coroutine's own stack between turns
    try {
      throw_unwind(0x02000000u + static_cast<u32>(local));
    } catch (ArmUnwind const& u) {
      p.unwound = u.target;
    }
    coro_switch(p.main);
  }
}

TEST(Coro, PingPongKeepsSelfOnBothSides) {
  static PingPong p;
  p = {coro_main(), nullptr, 0, true, 0};
  ASSERT_EQ(coro_self(), p.main);
  p.self = coro_new(ping_pong_body, &p, kSmallStack);
  ASSERT_NE(p.self, nullptr);
  EXPECT_EQ(p.self->fn, ping_pong_body);
  EXPECT_EQ(p.self->arg, &p);
  EXPECT_EQ(coro_self(), p.main) << "creating a coroutine does not run it";
  EXPECT_EQ(p.turns, 0);
  for (int i = 1; i <= 1000; ++i) {
    coro_switch(p.self);
    ASSERT_EQ(coro_self(), p.main);
    ASSERT_EQ(p.turns, i);
    ASSERT_EQ(p.unwound, 0x02000000u + static_cast<u32>(i));
  }
  EXPECT_TRUE(p.self_seen);
}

struct MainProbe {
  Coro* main;
  Coro* self;
  Coro* main_seen;
  Coro* self_after;
};

void main_probe_body(void* arg) {
  auto& p = *static_cast<MainProbe*>(arg);
  for (;;) {
    p.main_seen = coro_main();
    p.self_after = coro_self();
    coro_switch(p.main);
  }
}

TEST(Coro, MainIsMadeOnceAndLeavesSelfAlone) {
  Coro* m = coro_main();
  EXPECT_EQ(coro_main(), m);
  EXPECT_EQ(coro_self(), m);
  EXPECT_EQ(m->fn, nullptr);
  EXPECT_EQ(m->arg, nullptr);
  coro_switch(m);  // to the running coroutine: nothing to do
  EXPECT_EQ(coro_self(), m);

  static MainProbe p;
  p = {m, nullptr, nullptr, nullptr};
  p.self = coro_new(main_probe_body, &p, kSmallStack);
  coro_switch(p.self);
  EXPECT_EQ(p.main_seen, m);
  EXPECT_EQ(p.self_after, p.self) << "coro_main inside a coroutine must not change coro_self";
  EXPECT_EQ(coro_self(), m);
}

struct Ring {
  std::vector<Coro*> coros;
  std::vector<int> order;
  std::vector<int> turns;  // per coroutine, copied from its own stack
  Coro* main;
};

struct RingMember {
  Ring* ring;
  int index;
};

void ring_body(void* arg) {
  auto const& m = *static_cast<RingMember*>(arg);
  Ring& r = *m.ring;
  for (int turn = 1;; ++turn) {
    r.order.push_back(m.index);
    r.turns[m.index] = turn;
    if (coro_self() != r.coros[m.index]) r.order.push_back(-1);
    size_t next = static_cast<size_t>(m.index) + 1;
    coro_switch(next < r.coros.size() ? r.coros[next] : r.main);
  }
}

TEST(Coro, ManyCoroutinesInTurn) {
  constexpr int kCount = 200;
  constexpr int kRounds = 50;
  static Ring r;
  static RingMember members[kCount];
  r = {};
  r.main = coro_main();
  r.turns.assign(kCount, 0);
  for (int i = 0; i < kCount; ++i) {
    members[i] = {&r, i};
    r.coros.push_back(coro_new(ring_body, &members[i], kSmallStack));
  }
  std::vector<int> want;
  for (int round = 1; round <= kRounds; ++round) {
    coro_switch(r.coros[0]);
    ASSERT_EQ(coro_self(), r.main);
    for (int i = 0; i < kCount; ++i) want.push_back(i);
    ASSERT_EQ(r.order, want) << "round " << round;
    ASSERT_EQ(r.turns, std::vector<int>(kCount, round));
  }
}

// ---- ends of the process ----

void returning_body(void*) {}
void throwing_body(void*) { throw std::runtime_error("the body failed"); }
void throwing_other_body(void*) { throw ArmUnwind{0x02001234}; }

[[gnu::noinline]] int deep(int n) {
  volatile char frame[512];
  frame[0] = static_cast<char>(n);
  if (n == 1 << 30) return 0;  // never reached on any stack we make
  return deep(n + 1) + frame[0];
}
void overflowing_body(void*) {
  deep(0);
  coro_switch(coro_main());
}

void wild_store_body(void*) {
  int* volatile unmapped = reinterpret_cast<int*>(std::uintptr_t{16});
  *unmapped = 1;
  coro_switch(coro_main());
}

void run_coroutine(void (*body)(void*)) {
  coro_main();
  coro_switch(coro_new(body, nullptr, kSmallStack));
  _exit(0);  // never: the body ends the process
}

struct ProcessEnd {
  char const* name;
  void (*body)(void*);
  char const* message;
};

TEST(CoroDeathTest, BodyThatEndsItsCoroutineEndsTheRun) {
  ProcessEnd const cases[] = {
      {"return", returning_body, "^zembla: a coroutine returned\n$"},
      {"std::exception", throwing_body, "zembla: .*the body failed\n$"},
      {"other exception", throwing_other_body, "^zembla: uncaught exception in a coroutine\n$"},
      {"stack overflow", overflowing_body, "^zembla: guest thread stack overflow\n$"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(run_coroutine(c.body), testing::ExitedWithCode(1), c.message);
  }
}

TEST(CoroDeathTest, OtherFaultsKeepTheirOwnEnd) {
  // A fault outside every guard is not called an overflow.
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_EXIT(run_coroutine(wild_store_body), testing::ExitedWithCode(1), "AddressSanitizer: SEGV");
#else
  EXPECT_EXIT(run_coroutine(wild_store_body), testing::KilledBySignal(SIGSEGV), "^$");
#endif
}

// Asks for a stack after capping the address space just above what the
// process already uses, so that the mapping itself fails.
void new_coroutine_without_address_space() {
  long pages = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  if (pages <= 0) _exit(2);
  rlim_t used = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
  rlimit cap{used + (1u << 20), used + (1u << 20)};
  if (setrlimit(RLIMIT_AS, &cap) != 0) _exit(2);
  coro_new(returning_body, nullptr, 16u << 20);
}

TEST(CoroDeathTest, StackThatCannotBeMadeEndsTheRun) {
  char const* const message = "^zembla: CreateFiberEx failed\n$";
  for (u64 reserve : {u64{1} << 62, ~u64{0}}) {
    SCOPED_TRACE(reserve);
    EXPECT_EXIT(coro_new(returning_body, nullptr, reserve), testing::ExitedWithCode(1), message);
  }
  EXPECT_EXIT(new_coroutine_without_address_space(), testing::ExitedWithCode(1), message);
}

}  // namespace
