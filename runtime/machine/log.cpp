// Log lines stamped with the frame, scan line and running CPU; once-messages,
// fatal stops, the diagnostic rings and the end-of-run report.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <thread>

#include "cart.h"
#include "nds.h"
#include "platform/platform_log.h"

// Writes log lines to standard error, stamped with DS time and the running CPU, and prints the
// state of both CPUs when a run ends. Messages pass through vlog; nds_fatal logs one, then calls
// report and cart_save and ends the process. The report draws on rings and counters indexed by
// CPU, of which arm_trace_enter fills the call ring. Native code addresses are turned back into
// guest addresses through a sorted table for each CPU, built on first use.
char const* g_stop = nullptr;
void const* g_ring[2][kPollRing];
u32 g_ring_pos[2];
CallRecord g_calls[2][kCallRing];
u64 g_calls_pos[2];
u64 g_irq_count[2][32];
constinit i32 g_arm_trace = 0;

namespace {

struct HostFn {
  void const* native;
  u32 guest;
};

std::vector<HostFn>& host_fns(int cpu) {
  static std::vector<HostFn> tables[2];
  static bool made[2];
  int k = cpu_index(cpu);
  if (!made[k]) {
    made[k] = true;
    for (i32 j = 0; j < arm_nmodules(); ++j) {
      ArmModule const* m = arm_modules()[j];
      if (static_cast<int>(m->cpu == 9 ? 9 : 7) != cpu) continue;
      for (u32 e = 0; e < m->nfuncs; ++e)
        tables[k].push_back({reinterpret_cast<void const*>(m->funcs[e].fn), m->funcs[e].addr});
    }
    // guest_of does a binary search by native address, so the table must stay in this order.
    std::sort(tables[k].begin(), tables[k].end(),
              [](HostFn const& a, HostFn const& b) { return a.native < b.native; });
  }
  return tables[k];
}

char const* mode_name(u32 mode) {
  switch (mode) {
    case 0x10:
      return "usr";
    case 0x11:
      return "fiq";
    case 0x12:
      return "irq";
    case 0x13:
      return "svc";
    case 0x17:
      return "abt";
    case 0x1B:
      return "und";
    case 0x1F:
      return "sys";
    default:
      return "?";
  }
}

// Static initialisation runs on the main thread, the one that emulates.
std::thread::id const g_main_thread = std::this_thread::get_id();

// DS time and the running CPU for a line's stamp: exact on the main thread;
// on worker threads the current slice's time, read without a data race.
u64 stamp_time(int* running) {
  if (std::this_thread::get_id() == g_main_thread) {
    *running = nds_running();
    return nds_now();
  }
  return nds_now_relaxed(running);
}

char const* running_label() {
  int r = 0;
  stamp_time(&r);
  return r == 9 ? "9" : r == 7 ? "7" : "-";
}

// The platform layer's lines go out as the runner's own.
void platform_line(char const* line) { nds_note("%s", line); }
// The variable exists for its initialiser, which registers platform_line during static
// initialisation; the comma operator supplies the value true.
[[maybe_unused]] bool const g_platform_lines = (platform_set_note(platform_line), true);

bool in_module_segment(int cpu, u32 addr) {
  for (i32 j = 0; j < arm_nmodules(); ++j) {
    ArmModule const* m = arm_modules()[j];
    if (static_cast<int>(m->cpu == 9 ? 9 : 7) != cpu) continue;
    // Bit 0, the Thumb flag, is dropped. The subtraction is unsigned, so an address below the base
    // wraps to a huge value and one comparison covers both ends.
    for (u32 s = 0; s < m->nsegs; ++s)
      if ((addr & ~1u) - m->segs[s].base < m->segs[s].size) return true;
  }
  return false;
}

void report_cpu(int cpu) {
  ArmContext const& c = nds_cpu(cpu);
  int k = cpu_index(cpu);
  std::fprintf(stderr, "  ARM%d %s%s, thread %d of %zu, sp %08X lr %08X, IME %u IE %08X IF %08X\n", cpu,
               mode_name(c.mode), c.halted ? " halted" : "", nds_current_thread_id(cpu),
               static_cast<size_t>(nds_thread_count(cpu)), c.r[13], c.r[14], c.ime, c.ie, c.iflags);
  std::fprintf(stderr, "    r0-r12:");
  for (int r = 0; r <= 12; ++r) std::fprintf(stderr, " %08X", c.r[r]);
  std::fprintf(stderr, "\n    interrupts:");
  for (int b = 0; b < 32; ++b)
    if (g_irq_count[k][b])
      std::fprintf(stderr, " %d:%llu", b, static_cast<unsigned long long>(g_irq_count[k][b]));
  std::fprintf(stderr, "\n    polling in:");
  std::vector<std::pair<u32, int>> spots;
  u32 nslots = std::min<u32>(g_ring_pos[k], kPollRing);
  for (u32 s = 0; s < nslots; ++s) {
    u32 g = guest_of(cpu, g_ring[k][s]);
    auto it = std::find_if(spots.begin(), spots.end(), [g](auto const& p) { return p.first == g; });
    if (it == spots.end())
      spots.push_back({g, 1});
    else
      ++it->second;
  }
  // The stable sort keeps places with equal counts in the order they were met in the ring; the
  // eight most frequent are printed.
  std::stable_sort(spots.begin(), spots.end(),
                   [](auto const& a, auto const& b) { return a.second > b.second; });
  for (size_t s = 0; s < spots.size() && s < 8; ++s)
    std::fprintf(stderr, " %08X (%d)", spots[s].first, spots[s].second);
  std::fprintf(stderr, "\n");
  if (g_arm_trace) {
    std::fprintf(stderr, "    last calls:\n");
    // The position counts all calls and is reduced only when indexing. In a ring of 4 with
    // position 10, calls 6 to 9 remain, in slots 2, 3, 0 and 1.
    u64 end = g_calls_pos[k];
    u64 begin = end > kCallRing ? end - kCallRing : 0;
    struct Group {
      CallRecord rec;
      u32 count;
    };
    std::vector<Group> groups;
    for (u64 n = begin; n != end; ++n) {
      CallRecord const& r = g_calls[k][n % kCallRing];
      // Consecutive calls with the same address and lr share one line, which shows the VBlank and
      // thread of the first of them.
      if (!groups.empty() && groups.back().rec.addr == r.addr && groups.back().rec.lr == r.lr)
        ++groups.back().count;
      else
        groups.push_back({r, 1});
    }
    size_t want = g_cfg.calls > 0 ? static_cast<size_t>(g_cfg.calls) : 0;
    size_t first = groups.size() > want ? groups.size() - want : 0;
    for (size_t g = first; g < groups.size(); ++g) {
      CallRecord const& r = groups[g].rec;
      std::fprintf(stderr, "      [v%llu t%d] %08X  lr %08X", static_cast<unsigned long long>(r.vblank),
                   r.thread, r.addr, r.lr);
      if (groups[g].count >= 2) std::fprintf(stderr, "  x%u", groups[g].count);
      std::fprintf(stderr, "\n");
    }
  }
  std::fprintf(stderr, "    stack:");
  // The limit leaves room for the 1024 bytes scanned, so sp + off cannot wrap past the top of the
  // address space.
  if (c.r[13] <= 0xFFFFFBFFu) {
    u32 sp = c.r[13] & ~3u;
    int printed = 0;
    for (u32 off = 0; off < 1024 && printed < 20; off += 4) {
      u32 w;
      if (!nds_mem_read(cpu, sp + off, &w, 4)) break;
      // Keeps words that point into a module segment but for which arm_lookup finds nothing. This
      // is a guess at return addresses, so stale stack words can appear too.
      if (in_module_segment(cpu, w) && !arm_lookup(cpu, w)) {
        std::fprintf(stderr, " %08X", w);
        ++printed;
      }
    }
  }
  std::fprintf(stderr, "\n");
}

}  // namespace

namespace {
void format_prefix(char* buf, size_t size, u64 t, char const* label) {
  u64 frame = t / kFrameCycles;
  // (t mod frame) / 4260 by multiply and shift; exact for every remainder
  u64 line = ((t % kFrameCycles) * 2016417ull) >> 33;
  std::snprintf(buf, size, "[%5llu:%03llu %s] ", static_cast<unsigned long long>(frame),
                static_cast<unsigned long long>(line), label);
}
}  // namespace

std::string nds_log_prefix(u64 t, int running) {
  char buf[64];
  format_prefix(buf, sizeof buf, t, running == 9 ? "9" : running == 7 ? "7" : "-");
  return buf;
}

// The caller keeps ownership of args and must call va_end. Text beyond 2047 bytes is cut. Prefix
// and message go out in one fprintf, so lines from different threads do not mix.
void vlog(char const* label, char const* fmt, va_list args) {
  char prefix[64];
  int running = 0;
  format_prefix(prefix, sizeof prefix, stamp_time(&running), label);
  char msg[2048];
  std::vsnprintf(msg, sizeof msg, fmt, args);
  std::fprintf(stderr, "%s%s\n", prefix, msg);
}

void nds_note(char const* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vlog(running_label(), fmt, ap);
  va_end(ap);
}

void nds_trace(char const* fmt, ...) {
  if (!g_cfg.trace) return;
  va_list ap;
  va_start(ap, fmt);
  vlog(running_label(), fmt, ap);
  va_end(ap);
}

void nds_once(char const* key, u32 n, char const* fmt, ...) {
  // a guest lost in unmapped space meets a new address at every step: each
  // kind logs (and remembers) at most kOnceLinesPerKind numbers
  struct Kind {
    std::set<u32> seen;
    bool full = false;
  };
  // Allocated once and never freed, so messages logged while static objects are being destroyed
  // can still use it.
  static auto* kinds = new std::map<std::string, Kind>;
  Kind& kind = (*kinds)[key];
  if (kind.full || !kind.seen.insert(n).second) return;
  // With a limit of 3, the first three different numbers are logged and the fourth prints the
  // closing line instead of its own message. From then on the full flag returns early, so the set
  // can be emptied.
  if (kind.seen.size() > kOnceLinesPerKind) {
    kind.full = true;
    kind.seen.clear();
    nds_note("further %s messages are not logged", key);
    return;
  }
  va_list ap;
  va_start(ap, fmt);
  vlog(running_label(), fmt, ap);
  va_end(ap);
}

void nds_fatal(char const* fmt, ...) {
  static bool in_fatal = false;
  if (in_fatal) {
    // a fault inside the report or the save: end at once
    std::fflush(stderr);
    _exit(1);
  }
  // Set before anything else runs, so that a fatal stop raised by the report or the save takes the
  // short way out above.
  in_fatal = true;
  va_list ap;
  va_start(ap, fmt);
  vlog(running_label(), fmt, ap);
  va_end(ap);
  // The report comes before the save, so it is already written out if saving fails.
  report();
  cart_save();
  std::fflush(stdout);
  std::fflush(stderr);
  // _exit skips exit handlers, static destructors and the flushing of stdio, hence the explicit
  // flushes before it.
  _exit(1);
}

// Keeps a message on one line whatever a path contains: a newline becomes \x0A. Bytes from 0x80 up
// pass through, so UTF-8 names stay readable.
std::string nds_printable(std::string const& text) {
  std::string out;
  for (char ch : text) {
    auto b = static_cast<unsigned char>(ch);
    if (b < 0x20 || b == 0x7F) {
      char esc[5];
      std::snprintf(esc, sizeof esc, "\\x%02X", b);
      out += esc;
    } else {
      out += ch;
    }
  }
  return out;
}

// The first reason wins. Only the pointer is kept, so the string must live on, as a literal does.
void nds_stop(char const* reason) {
  if (!g_stop) g_stop = reason;
}

void report() {
  static bool done = false;
  if (done) return;
  // Set before printing, so a call made from within the report returns at once.
  done = true;
  std::fprintf(stderr, "  %llu VBlanks, %.3f s of DS time\n", static_cast<unsigned long long>(nds_vblanks()),
               static_cast<double>(nds_now()) / static_cast<double>(kDsHz));
  report_cpu(9);
  report_cpu(7);
  std::fflush(stderr);
}

void arm_trace_enter(ArmContext& ctx, u32 addr) {
  int k = cpu_index(static_cast<int>(ctx.cpu));
  // Recorded before the breakpoint test, so the call that hits the breakpoint is in the ring when
  // nds_fatal prints it. A break_addr of 0 means no breakpoint.
  g_calls[k][g_calls_pos[k]++ % kCallRing] = {
      addr, ctx.r[14], nds_current_thread_id(static_cast<int>(ctx.cpu)), nds_vblanks()};
  if (g_cfg.break_addr && addr == g_cfg.break_addr && static_cast<i32>(ctx.cpu) == g_cfg.break_cpu)
    nds_fatal("break at %08X (lr %08X)", addr, ctx.r[14]);
}

// Must not be inlined: the return address has to lie in the code that made the store for guest_of
// to name the right function.
[[gnu::noinline]] void nds_watch_hit(int cpu, u32 addr, u32 value, int size) {
  void const* from = __builtin_return_address(0);
  ArmContext const& c = nds_cpu(cpu);
  nds_note("watch: ARM%d %d-byte store of %08X to %08X in %08X (thread %d, lr %08X, sp %08X)", cpu, size,
           value, addr, guest_of(cpu, from), nds_current_thread_id(cpu), c.r[14], c.r[13]);
}

u32 guest_of(int cpu, void const* native) {
  std::vector<HostFn> const& t = host_fns(cpu);
  // Finds the first function that starts after the address; the one before it is the answer. With
  // starts 0x1000 and 0x1400, address 0x1234 belongs to the first. An address below all starts
  // gives 0.
  auto it = std::upper_bound(t.begin(), t.end(), native,
                             [](void const* a, HostFn const& f) { return a < f.native; });
  if (it == t.begin()) return 0;
  return std::prev(it)->guest;
}
