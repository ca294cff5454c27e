// Differential tests: every native function of the test cartridges' modules
// against the interpreter running the same guest code. Each function runs
// twice from the same seeded registers, flags and memory (its cartridge's
// programs in place, scratch RAM filled from the random seed): once natively
// through its ArmFunc, once in arm_interpret from its entry address with
// r14 at a return address that no module holds. Both runs must end alike:
// the same registers, flags, mode, banks, memory and continuation address.
//
// Each run happens in a child process of its own, inside a coroutine that
// the test resumes at every poll, so that a run that ends the process (a
// fatal condition of the runtime) or never returns is an outcome to compare
// like any other, and no run sees what another one left behind.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "cart_full_arm9.h"
#include "cart_image.h"
#include "cpu/arm.h"
#include "cpu/coro.h"
#include "machine/nds.h"

namespace {

constexpr u32 kSentinel = 0x0FF00000;  // the return address: no module holds it, and not a marker
constexpr int kPollLimit = 300;        // polls a run may take before it counts as endless
constexpr int kSettle = 20;            // further polls that must change nothing for a run to count as settled
constexpr u32 kMaxChanges = 4096;
constexpr u32 kScratch[2] = {0x02280000, 0x022C0000};

// ---- one run ----

struct Region {
  char const* name;
  u8* data;
  u32 size;
};

Region const kRegions[] = {
    {"main", g_main, kMainSize},    {"itcm", g_itcm, kItcmSize},    {"dtcm", g_dtcm, kDtcmSize},
    {"wram7", g_wram7, kWram7Size}, {"swram", g_swram, kSwramSize},
};

struct Change {
  u32 region, offset, was, now;
};

// kEndless: no end within the poll limit, and settled (the registers and
// memory no longer change: an idle loop, a wait); kBusy: still changing.
enum Kind : int { kReturned, kEndless, kBusy, kUnwound, kDied };

// What a child leaves in shared memory.
struct Shared {
  int kind;
  u32 unwind;  // the landing of an ArmUnwind that left the run
  ArmContext ctx;
  u32 nchanges;
  Change changes[kMaxChanges];
};

struct Outcome {
  Kind kind = kDied;
  int status = 0;   // exit status or signal of a child that died
  std::string log;  // its standard error
  u32 unwind = 0;
  ArmContext ctx{};
  std::vector<Change> changes;
};

struct Job {
  int cpu;
  ArmFn fn;  // null: interpret from entry
  u32 entry;
  bool done = false;
  bool unwound = false;
  u32 landing = 0;
};

void job_body(void* arg) {
  auto* j = static_cast<Job*>(arg);
  ArmContext& ctx = nds_cpu(j->cpu);
  try {
    if (j->fn)
      j->fn(ctx);
    else
      arm_interpret(ctx, j->entry);
  } catch (ArmUnwind const& u) {
    j->unwound = true;
    j->landing = u.target;
  }
  j->done = true;
  for (;;) coro_switch(coro_main());
}

// The state a run starts from: guest memory and the CPU record.
struct Seed {
  std::vector<u8> memory[5];
  ArmContext ctx;
  int cpu;
};

Seed take_seed(int cpu) {
  Seed s;
  for (int k = 0; k < 5; ++k) s.memory[k].assign(kRegions[k].data, kRegions[k].data + kRegions[k].size);
  s.ctx = nds_cpu(cpu);
  s.cpu = cpu;
  return s;
}

void restore(Seed const& seed) {
  for (int k = 0; k < 5; ++k) std::memcpy(kRegions[k].data, seed.memory[k].data(), kRegions[k].size);
  nds_cpu(seed.cpu) = seed.ctx;
  g_budget_start[cpu_index(seed.cpu)] = 32;
}

[[noreturn]] void child(Job job, Seed const& seed, Shared* out) {
  alarm(10);
  restore(seed);
  // the run is guest thread 0 of its CPU, so that exception returns and
  // interrupts find the threads they expect; each poll comes back here and
  // the CPU's current thread (the run's, or one it switched to) goes on
  threads_reset();
  GuestThread* thread = new_thread(job.cpu, job.entry);
  thread->coro = coro_new(job_body, &job, 1u << 20);
  int polls = 0;
  while (!job.done && polls < kPollLimit) {
    nds_switch_to_thread(job.cpu);
    ++polls;
  }
  out->kind = !job.done ? kEndless : job.unwound ? kUnwound : kReturned;
  if (!job.done) {
    // settled, or still at work?
    ArmContext before = nds_cpu(job.cpu);
    std::vector<u8> memory[5];
    for (int k = 0; k < 5; ++k) memory[k].assign(kRegions[k].data, kRegions[k].data + kRegions[k].size);
    for (int n = 0; n < kSettle && !job.done; ++n) nds_switch_to_thread(job.cpu);
    ArmContext const& after = nds_cpu(job.cpu);
    bool same = !job.done && std::memcmp(before.r, after.r, sizeof before.r - 4) == 0 &&
                before.n == after.n && before.z == after.z && before.c == after.c && before.v == after.v &&
                before.mode == after.mode;
    for (int k = 0; k < 5 && same; ++k)
      same = std::memcmp(memory[k].data(), kRegions[k].data, kRegions[k].size) == 0;
    if (!same) out->kind = kBusy;
  }
  out->unwind = job.landing;
  out->ctx = nds_cpu(job.cpu);
  u32 n = 0;
  for (u32 k = 0; k < 5; ++k) {
    Region const& r = kRegions[k];
    for (u32 off = 0; off < r.size; off += 4) {
      u32 was, now;
      std::memcpy(&was, seed.memory[k].data() + off, 4);
      std::memcpy(&now, r.data + off, 4);
      if (was != now && n < kMaxChanges) out->changes[n++] = {k, off, was, now};
    }
  }
  out->nchanges = n;
  std::fflush(stderr);
  _exit(0);
}

// A run in a child process: started, then waited for.
struct Pending {
  pid_t pid;
  Shared* shared;
  FILE* log;
};

Shared* shared_slot(int k) {
  static Shared* slots[2 * 8];
  if (!slots[k])
    slots[k] = static_cast<Shared*>(
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  return slots[k];
}

// The child puts the random seed in place itself (so that this process, which
// holds several seeds, writes no page that a child shares).
Pending start(Job const& job, Seed const& seed, int slot) {
  Pending p{0, shared_slot(slot), std::tmpfile()};
  std::memset(p.shared, 0, sizeof(Shared));
  p.shared->kind = kDied;
  std::fflush(stdout);
  std::fflush(stderr);
  p.pid = fork();
  if (p.pid == 0) {
    dup2(fileno(p.log), 1);
    dup2(fileno(p.log), 2);
    child(job, seed, p.shared);
  }
  return p;
}

Outcome finish(Pending& p) {
  int status = 0;
  waitpid(p.pid, &status, 0);
  Outcome o;
  std::rewind(p.log);
  char buf[4096];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, p.log)) > 0) o.log.append(buf, got);
  std::fclose(p.log);
  Shared const* sh = p.shared;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && sh->kind != kDied) {
    o.kind = static_cast<Kind>(sh->kind);
    o.unwind = sh->unwind;
    o.ctx = sh->ctx;
    o.changes.assign(sh->changes, sh->changes + sh->nchanges);
  } else {
    o.kind = kDied;
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  }
  return o;
}

// ---- comparing ----

// The line of a fatal end ("... undefined instruction at ..."): the first
// log line without the frame prefix that is not an interpreter notice.
std::string fatal_line(std::string const& log) {
  size_t at = 0;
  while (at < log.size()) {
    size_t e = log.find('\n', at);
    if (e == std::string::npos) e = log.size();
    std::string line = log.substr(at, e - at);
    at = e + 1;
    size_t p = line.find("] ");
    if (p != std::string::npos) line = line.substr(p + 2);
    if (line.find("interpreted (lr") != std::string::npos || line.empty()) continue;
    return line;
  }
  return "";
}

// The outcome as text, one item a line, so that two of them diff well.
std::vector<std::string> describe(Outcome const& o) {
  std::vector<std::string> out;
  char b[160];
  auto add = [&](char const* fmt, auto... v) {
    if constexpr (sizeof...(v) == 0) {
      out.push_back(fmt);
    } else {
      std::snprintf(b, sizeof b, fmt, v...);
      out.push_back(b);
    }
  };
  switch (o.kind) {
    case kDied:
      add("ended the run: status %d: %s", o.status, fatal_line(o.log).c_str());
      return out;
    case kEndless:
      add("settled without an end (an idle loop or a wait)");
      break;
    case kBusy:
      add("still at work after %d polls", kPollLimit);
      return out;
    case kUnwound:
      add("unwound to %08X", o.unwind);
      break;
    case kReturned:
      add("next_pc %08X", o.ctx.next_pc);
      break;
  }
  ArmContext const& c = o.ctx;
  for (int k = 0; k < 15; ++k) add("r%d %08X", k, c.r[k]);
  add("flags n%u z%u c%u v%u q%u", c.n, c.z, c.c, c.v, c.q);
  add("mode %02X i%u f%u", c.mode, c.i, c.f);
  for (int g = 0; g < 6; ++g) add("banked[%d] %08X %08X", g, c.banked[g][0], c.banked[g][1]);
  for (int k = 0; k < 5; ++k) add("fiq_other[%d] %08X", k, c.fiq_other[k]);
  for (int g = 1; g < 6; ++g) add("spsr[%d] %08X", g, c.spsr[g]);
  add("ime %u ie %08X if %08X", c.ime, c.ie, c.iflags);
  for (Change const& ch : o.changes)
    add("%s+%06X %08X (was %08X)", kRegions[ch.region].name, ch.offset, ch.now, ch.was);
  return out;
}

// Empty when both outcomes are the same; otherwise both states in full and
// the lines that differ.
std::string compare(Outcome const& native, Outcome const& interp) {
  std::vector<std::string> a = describe(native), b = describe(interp);
  if (a == b) return "";
  std::string text = "--- native\n";
  for (auto const& l : a) text += "  " + l + "\n";
  text += "+++ interpreter\n";
  for (auto const& l : b) text += "  " + l + "\n";
  text += "differing:\n";
  for (auto const& l : a)
    if (std::find(b.begin(), b.end(), l) == b.end()) text += "- " + l + "\n";
  for (auto const& l : b)
    if (std::find(a.begin(), a.end(), l) == a.end()) text += "+ " + l + "\n";
  return text;
}

// ---- seeding ----

// A CPU as the direct boot leaves it (system mode, interrupts masked, the
// boot stacks), with r0 to r12 and the flags from the random seed and r14 the
// sentinel return address in the entry's state.
void seed_cpu(int cpu, u32 entry, std::mt19937& rng, bool plain) {
  ArmContext& c = nds_cpu(cpu);
  c = ArmContext{};
  c.cpu = c.machine_cpu = static_cast<u32>(cpu);
  c.mode = 0x1F;
  c.i = c.f = 1;
  c.budget = 32;
  g_budget_start[cpu_index(cpu)] = 32;
  c.banked[2][0] = cpu == 9 ? 0x03003F80 : 0x0380FF80;
  c.banked[3][0] = cpu == 9 ? 0x03003FC0 : 0x0380FFC0;
  u32 s = kScratch[cpu_index(cpu)];
  // arguments: small counts, pointers into scratch RAM (one odd), edge values
  u32 const pool[] = {0, 1,         2,         3,         5,           7,           10,         12,
                      s, s + 0x100, s + 0x204, s + 0x401, 0x80000000u, 0x7FFFFFFFu, 0xFFFFFFFFu};
  u32 npool = plain ? 12 : 15;
  for (int k = 0; k < 4; ++k) c.r[k] = pool[rng() % npool];
  for (int k = 4; k < 13; ++k) c.r[k] = static_cast<u32>(rng());
  c.r[13] = cpu == 9 ? 0x03002F7C : 0x0380FD80;
  c.r[14] = kSentinel | (entry & 1u);
  u32 f = static_cast<u32>(rng());
  c.n = f & 1;
  c.z = f >> 1 & 1;
  c.c = f >> 2 & 1;
  c.v = f >> 3 & 1;
  c.q = cpu == 9 ? f >> 4 & 1 : 0;
}

// Scratch RAM of both CPUs with small words from the random seed (small, so that a
// word read as a count keeps a loop short).
void seed_memory(std::mt19937& rng) {
  for (u32 base : kScratch)
    for (u32 a = base; a < base + 0x1000; a += 4) {
      u32 v = static_cast<u32>(rng() % 64);
      nds_mem_write(9, a, &v, 4);
    }
}

// ---- the cartridges and their modules ----

struct Cart {
  std::string name;
  cart_test::Image img;
  ArmModule const* main[2] = {nullptr, nullptr};  // ARM9, ARM7
  std::vector<ArmModule const*> overlays;
};

bool matches(ArmModule const* m) {
  for (u32 s = 0; s < m->nsegs; ++s) {
    ArmSegment const& g = m->segs[s];
    if (s != 0 && g.kind != 3) continue;
    u32 crc;
    if (arm_guest_crc(m->cpu == 9 ? 9 : 7, g.base, g.size, crc) && crc == g.crc32) return true;
  }
  return false;
}

// Every cartridge image with the main modules that the boot would choose
// for it (and the overlays named after its ARM9 module).
std::vector<Cart> carts() {
  std::vector<Cart> out;
  std::vector<std::string> names;
  for (auto const& e : std::filesystem::directory_iterator(STAGEHAND_CART_DIR))
    if (e.path().extension() == ".nds") names.push_back(e.path().stem().string());
  std::sort(names.begin(), names.end());
  for (auto const& name : names) {
    Cart c;
    c.name = name;
    c.img = cart_test::load_image(name);
    cart_test::install(c.img);
    for (i32 j = 0; j < arm_nmodules(); ++j) {
      ArmModule const* m = arm_modules()[j];
      int k = m->cpu == 9 ? 0 : 1;
      if (m->overlay < 0 && m->nsegs && !c.main[k] && matches(m)) c.main[k] = m;
    }
    if (c.main[0]) {
      std::string prefix = std::string(c.main[0]->name) + "_OV";
      for (i32 j = 0; j < arm_nmodules(); ++j) {
        ArmModule const* m = arm_modules()[j];
        if (m->overlay >= 0 && std::string(m->name).rfind(prefix, 0) == 0) c.overlays.push_back(m);
      }
    }
    out.push_back(std::move(c));
  }
  return out;
}

// An overlay's bytes, found in its cartridge's ARM9 image by their CRC, put
// in its region.
bool place_overlay(Cart const& c, ArmModule const* m) {
  ArmSegment const& g = m->segs[0];
  u8 const* p = c.img.program(9);
  u32 size = c.img.size(9);
  for (u32 off = 0; off + g.size <= size; off += 4)
    if (nds_crc32(p + off, g.size, 0) == g.crc32) return nds_mem_write(9, g.base, p + off, g.size);
  return false;
}

// Entries where the two executions differ by design, each with the reason.
struct Known {
  char const* module;
  u32 addr;
  char const* why;
};
Known const kKnown[] = {
    {"BADRET_ARM9", 0x02000060,
     "main calls a routine that returns past its return address: native code ends the run there, the "
     "interpreter goes on at that address"},
};

char const* known_difference(ArmModule const* m, u32 addr) {
  for (Known const& k : kKnown)
    if (addr == k.addr && std::strcmp(m->name, k.module) == 0) return k.why;
  return nullptr;
}

struct Tally {
  int functions = 0, compared = 0, endless = 0, busy = 0, died = 0, left = 0, known = 0;
};

constexpr int kSeeds = 4;

// Runs one entry of module m natively and interpreted from kSeeds seeds
// (the runs of all seeds at once).
void check_entry(Cart const& c, ArmModule const* m, ArmFunc const& f, Tally& t,
                 std::vector<std::string>& failures) {
  int cpu = m->cpu == 9 ? 9 : 7;
  char label[96];
  std::snprintf(label, sizeof label, "%s %s %08X", c.name.c_str(), m->name, f.addr);
  ++t.functions;
  if (std::getenv("DIFFERENTIAL_LOG")) std::printf("%s\n", label);
  std::vector<Seed> seeds(kSeeds);
  for (int s = 0; s < kSeeds; ++s) {
    cart_test::install(c.img);
    for (ArmModule const* o : c.overlays) {
      if (o == m) {
        ASSERT_TRUE(place_overlay(c, o)) << label << ": no bytes for " << o->name;
      }
    }
    std::mt19937 rng(f.addr * 2654435761u + static_cast<u32>(s));
    seed_memory(rng);
    seed_cpu(cpu, f.addr, rng, s == 0);
    seeds[s] = take_seed(cpu);
  }
  arm_set_module_list(nullptr, 0);
  for (ArmModule const* mm : c.main)
    if (mm) arm_activate(mm);
  std::vector<Pending> runs;
  for (int s = 0; s < kSeeds; ++s) runs.push_back(start({cpu, f.fn, f.addr}, seeds[s], s));
  std::vector<Outcome> native, interp(kSeeds);
  for (Pending& p : runs) native.push_back(finish(p));
  runs.clear();
  std::vector<int> which;
  for (int s = 0; s < kSeeds; ++s) {
    if (native[s].kind == kReturned && native[s].ctx.next_pc != seeds[s].ctx.r[14]) {
      // it left for another address (a jump through a table with a seeded
      // index, say): its caller's return check would decide, while the
      // interpreter goes on there; nothing to compare
      ++t.left;
      continue;
    }
    runs.push_back(start({cpu, nullptr, f.addr}, seeds[s], kSeeds + s));
    which.push_back(s);
  }
  for (size_t k = 0; k < runs.size(); ++k) interp[which[k]] = finish(runs[k]);
  for (int s : which) {
    if (native[s].kind == kBusy || interp[s].kind == kBusy) {
      // a long loop (a seeded count), caught at different points: the
      // interpreter ticks the budget at other places than native code
      ++t.busy;
      continue;
    }
    std::string diff = compare(native[s], interp[s]);
    if (!diff.empty()) {
      if (char const* why = known_difference(m, f.addr)) {
        ++t.known;
        std::printf("%s seed %d differs as known: %s\n", label, s, why);
        continue;
      }
      failures.push_back(std::string(label) + " seed " + std::to_string(s) +
                         ": the native function and the interpreter differ\n" + diff);
      continue;
    }
    if (native[s].kind == kEndless) {
      ++t.endless;
    } else if (native[s].kind == kDied) {
      ++t.died;
      if (std::getenv("DIFFERENTIAL_LOG"))
        std::printf("%s seed %d: %s\n", label, s, fatal_line(native[s].log).c_str());
    } else {
      ++t.compared;
    }
  }
}

struct Differential : ::testing::Test {
  void SetUp() override {
    arm_set_module_list(nullptr, 0);
    machine_reset();
    threads_reset();
    coro_main();
    g_arm_trace = 0;
  }
};

TEST_F(Differential, EveryNativeFunctionEndsAsTheInterpreterDoes) {
  Tally t;
  std::vector<std::string> failures;
  std::vector<Cart> all = carts();
  ASSERT_FALSE(all.empty());
  std::vector<ArmModule const*> done;  // a module that two images share is checked once
  for (Cart const& c : all) {
    std::vector<ArmModule const*> mods;
    for (ArmModule const* m : c.main)
      if (m) mods.push_back(m);
    mods.insert(mods.end(), c.overlays.begin(), c.overlays.end());
    for (ArmModule const* m : mods) {
      if (std::find(done.begin(), done.end(), m) != done.end()) continue;
      done.push_back(m);
      // the translated body, not a hook the tests installed
      std::vector<std::pair<ArmHookFn*, ArmHookFn>> hooks;
      for (u32 h = 0; h < m->nhooks; ++h) {
        hooks.push_back({m->hooks[h].slot, *m->hooks[h].slot});
        *m->hooks[h].slot = nullptr;
      }
      for (u32 e = 0; e < m->nfuncs; ++e) check_entry(c, m, m->funcs[e], t, failures);
      for (auto [slot, fn] : hooks) *slot = fn;
    }
  }
  std::printf(
      "%d native functions: %d runs compared in full, %d ended the run alike, %d compared at the poll limit, "
      "%d left for another address, %d still at work, %d known\n",
      t.functions, t.compared, t.died, t.endless, t.left, t.busy, t.known);
  for (auto const& f : failures) ADD_FAILURE() << f;
  EXPECT_GT(t.compared, t.functions);
}

// The comparison itself: a native add3 that forgets its third argument is
// caught, with both states printed.
void add3_without_r2(ArmContext& ctx) {
  ctx.r[0] += ctx.r[1];
  ctx.next_pc = arm_norm(ctx.r[14]);
}

TEST_F(Differential, ANativeFunctionThatDisagreesWithItsCodeIsCaught) {
  Cart full;
  full.name = "full";
  full.img = cart_test::load_image("full");
  ASSERT_FALSE(full.img.rom.empty());
  ArmModule const* real = arm_module("FULL_ARM9");
  ASSERT_NE(real, nullptr);
  static ArmFunc const funcs[] = {{cart_full_arm9::add3, add3_without_r2}};
  static ArmModule fake;
  fake = *real;
  fake.name = "FAKE_ARM9";
  fake.funcs = funcs;
  fake.nfuncs = 1;
  full.main[0] = &fake;
  full.main[1] = arm_module("FULL_ARM7");
  Tally t;
  std::vector<std::string> failures;
  check_entry(full, &fake, funcs[0], t, failures);
  ASSERT_FALSE(failures.empty());
  EXPECT_NE(failures[0].find("\n- r0 "), std::string::npos) << failures[0];
  EXPECT_NE(failures[0].find("\n+ r0 "), std::string::npos) << failures[0];
}

}  // namespace
