// The high-level BIOS: direct boot, interrupt entry and the SWI functions,
// run on each CPU's guest thread as the games call them.
#include "machine/bios.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cpu/coro.h"
#include "cpu/mem.h"
#include "machine/cart.h"
#include "machine/nds.h"

namespace {

// ---- a small test program on both CPUs ----

constexpr u32 kWorker = 0x02000000;
constexpr u32 kArmHandler = 0x02000100;
// Same halfword as kArmHandler; the two differ in bit 0 alone, which marks Thumb code on ARM. A
// lookup that dropped the bit would run the wrong handler.
constexpr u32 kThumbHandler = 0x02000101;
constexpr u32 kStrayHandler = 0x02000200;   // returns somewhere else
constexpr u32 kSwitchHandler = 0x02000300;  // returns into another thread
constexpr u32 kOtherThread = 0x02000400;
constexpr u32 kVblankHandler = 0x02000500;  // acknowledges like a game

// One slot per CPU, indexed by cpu_index. Bios::run fills a slot, worker empties it, and the
// matching g_job_done turns true once the job has returned.
std::function<void(ArmContext&)> g_job[2];
bool g_job_done[2];
// Optional hook that tick calls with the event's time, so a test can raise an interrupt at a
// chosen moment while a guest thread is halted.
std::function<void(u64)> g_on_tick;

// Thread 0 of each CPU: runs the test's job in guest context, then idles.
void worker(ArmContext& ctx) {
  int k = cpu_index(static_cast<int>(ctx.cpu));
  for (;;) {
    if (g_job[k]) {
      // The job is moved out and its slot cleared before it runs, so one request runs once, and
      // the done flag waits until the job has returned.
      auto job = std::move(g_job[k]);
      g_job[k] = nullptr;
      job(ctx);
      g_job_done[k] = true;
    }
    // Idle passes must still cost cycles: nothing else in this loop moves the CPU's clock on while
    // it waits for a job.
    nds_spend(ctx, 100);
  }
}

// What a handler saw on entry. The tests read it after the interrupt has returned, when the live
// context already holds the restored state again.
struct HandlerSeen {
  int calls = 0;
  u32 mode = 0, r0 = 0, r14 = 0, spsr = 0, i = 0, sp = 0;
  bool thumb = false;
};
HandlerSeen g_seen;

// The snapshot comes first, then r0-r3 and r12 are ruined (r12 becomes 0xDEAD000C). A test that
// later finds its old values there knows that they came back from the stack frame. r14 stays
// intact, because the handlers return through it.
void record(ArmContext& ctx, bool thumb) {
  ++g_seen.calls;
  g_seen.mode = ctx.mode;
  g_seen.r0 = ctx.r[0];
  g_seen.r14 = ctx.r[14];
  g_seen.spsr = arm_get_spsr(ctx);
  g_seen.i = ctx.i;
  g_seen.sp = ctx.r[13];
  g_seen.thumb = thumb;
  // The BIOS restores what it saved.
  for (int r : {0, 1, 2, 3, 12}) ctx.r[r] = 0xDEAD0000u + r;
}

void arm_handler(ArmContext& ctx) {
  record(ctx, false);
  // A guest function returns by setting next_pc. r14 holds an address inside the BIOS here, so
  // this ends the handler and not yet the interrupt.
  ctx.next_pc = arm_norm(ctx.r[14]);
}
void thumb_handler(ArmContext& ctx) {
  record(ctx, true);
  ctx.next_pc = arm_norm(ctx.r[14]);
}
// Ignores r14, so control never gets back to the BIOS return address;
// IrqHandlerReturningElsewhereEndsTheRun expects both addresses in the message.
void stray_handler(ArmContext& ctx) { ctx.next_pc = 0x02000300; }
// Switches threads the way a guest scheduler can: it replaces the return address in the frame that
// the BIOS pushed. r0-r3 and r12 fill sp + 0 to sp + 16, so the address is the sixth word, at sp +
// 20.
void switch_handler(ArmContext& ctx) {
  record(ctx, false);
  u32 sp = ctx.r[13];
  // Stacked r14 is the return address + 4.
  if (ctx.cpu == 9)
    nds9::st32(sp + 20, kOtherThread + 4);
  else
    nds7::st32(sp + 20, kOtherThread + 4);
  // The handler itself still returns to the BIOS. The switch happens when the BIOS pops the
  // changed address, not here.
  ctx.next_pc = arm_norm(ctx.r[14]);
}

int g_other_runs;
// Not reset by SetUp, so it means something only once g_other_runs is above 0.
u32 g_other_mode;
void other_thread(ArmContext& ctx) {
  // Both values are stored before the exception return below, since thread 0 checks them as soon
  // as it continues.
  ++g_other_runs;
  g_other_mode = ctx.mode;
  // Back into the interrupted thread 0 through its marker.
  arm_exception_return(ctx, 0x0F000000u);
}

// The word in which interrupt handlers record the requests they served, and which the waiting SWIs
// test. On ARM9 it is worked out from g_dtcm_base at each call, so it follows a moved DTCM: base
// 0x027E0000 gives 0x027E3FF8. The handler's address is in the word right after it, on both CPUs.
u32 check_word_addr(int cpu) { return cpu == 9 ? g_dtcm_base + 0x3FF8 : 0x0380FFF8u; }

// Reads through the given CPU's own memory map, so the CPU number matters: DTCM addresses need 9
// and ARM7 WRAM addresses need 7.
u32 read32(int cpu, u32 a) {
  u32 v = 0;
  nds_mem_read(cpu, a, &v, 4);
  return v;
}
void write32(int cpu, u32 a, u32 v) { nds_mem_write(cpu, a, &v, 4); }
std::vector<u8> read_bytes(int cpu, u32 a, u32 n) {
  std::vector<u8> v(n);
  nds_mem_read(cpu, a, v.data(), n);
  return v;
}
void write_bytes(int cpu, u32 a, std::vector<u8> const& v) { nds_mem_write(cpu, a, v.data(), v.size()); }

void vblank_handler(ArmContext& ctx) {
  ++g_seen.calls;
  int cpu = static_cast<int>(ctx.cpu);
  // Requests that are both enabled and pending; with bit 0 set in both registers this is 1.
  u32 served = ctx.ie & ctx.iflags;
  // ORed in, so bits recorded earlier that nobody has waited for yet survive: a word of 2 becomes
  // 3 when VBlank, bit 0, is served.
  write32(cpu, check_word_addr(cpu), read32(cpu, check_word_addr(cpu)) | served);
  // Cleared before nds_irq_update, which has to see the new flags. A request left pending would
  // bring the handler in again, and the test counts exactly one call.
  ctx.iflags &= ~served;
  nds_irq_update(cpu);
  ctx.next_pc = arm_norm(ctx.r[14]);
}

ArmSegment const kSegs[] = {{0x02000000, 0x1000, 0, 0}};
ArmFunc const kFuncs9[] = {{kWorker, worker},
                           {kArmHandler, arm_handler},
                           {kThumbHandler, thumb_handler},
                           {kStrayHandler, stray_handler},
                           {kSwitchHandler, switch_handler},
                           {kOtherThread, other_thread},
                           {kVblankHandler, vblank_handler}};
// There is no Thumb entry here: on ARM7 a handler word of 0x02000101 has to reach the ARM function
// at 0x02000100, which the interrupt entry test checks.
ArmFunc const kFuncs7[] = {{kWorker, worker},
                           {kArmHandler, arm_handler},
                           {kStrayHandler, stray_handler},
                           {kSwitchHandler, switch_handler},
                           {kOtherThread, other_thread},
                           {kVblankHandler, vblank_handler}};
// The 7 here and the 6 below are the lengths of kFuncs9 and kFuncs7; change them together with the
// tables.
ArmModule const kModule9{"BIOSTEST9", 9, kSegs, 1, kFuncs9, 7, nullptr, 0, -1, nullptr, nullptr, nullptr, 0};
ArmModule const kModule7{"BIOSTEST7", 7, kSegs, 1, kFuncs7, 6, nullptr, 0, -1, nullptr, nullptr, nullptr, 0};
ArmModule const* const kList[] = {&kModule9, &kModule7};

void tick(u64 when) {
  nds_count_vblank();  // lets nds_run_frame return after each slice
  if (g_on_tick) g_on_tick(when);
  // Each tick books the next one, counted from its own due time and not from the current clock, so
  // the slices do not drift. Without it nds_run_frame would lose the VBlank count that Bios::run
  // relies on.
  nds_schedule(kEvFree, when + kSliceCycles);
}

// Gives each test zeroed memory, fresh CPUs and one worker thread per CPU, with a periodic tick as
// the heartbeat. Tests then hand their work to run or swi and inspect the CPU contexts and guest
// memory afterwards.
class Bios : public ::testing::Test {
 protected:
  void SetUp() override {
    g_stop = nullptr;
    g_cfg = NdsConfig{};
    nds_set_dtcm(0x027E0000, 0x4000);
    g_watch_lo = g_watch_len = 0;
    std::memset(g_main, 0, sizeof g_main);
    std::memset(g_dtcm, 0, sizeof g_dtcm);
    std::memset(g_wram7, 0, sizeof g_wram7);
    std::memset(g_swram, 0, sizeof g_swram);
    // The list has to be in place before its modules are activated, and the modules before the
    // threads that start at kWorker run.
    arm_set_module_list(kList, 2);
    arm_activate(&kModule9);
    arm_activate(&kModule7);
    nds_reset_cpus();
    // Jobs and the hook capture locals of the test that set them, so none may carry over into the
    // next test.
    g_job[0] = g_job[1] = nullptr;
    g_on_tick = nullptr;
    g_seen = HandlerSeen{};
    g_other_runs = 0;
    coro_main();
    // The first thread on each CPU gets id 0, whose return marker is the 0x0F000000 that the
    // interrupt tests expect.
    new_thread(9, kWorker);
    new_thread(7, kWorker);
    nds_event_set(kEvFree, tick);
    nds_schedule(kEvFree, kSliceCycles);
  }
  // Leaves no thread, event or module of ours behind for other tests.
  void TearDown() override {
    threads_reset();
    machine_reset();
    arm_set_module_list(nullptr, 0);
    // IntrWaitReturnsAtOnceForARecordedRequest moves the DTCM base. TearDown also runs after a
    // failed assertion, so the window is put back either way.
    nds_set_dtcm(0x027E0000, 0x4000);
    nds_cpu(9) = ArmContext{};
    nds_cpu(7) = ArmContext{};
  }

  // Runs job on cpu's guest thread and waits for it to end.
  static void run(int cpu, std::function<void(ArmContext&)> job) {
    int k = cpu_index(cpu);
    g_job[k] = std::move(job);
    g_job_done[k] = false;
    // The worker makes progress only inside nds_run_frame, and tick makes that return after each
    // slice. The limit turns a job that never ends into a failure instead of a hang.
    for (int n = 0; n < 1000000 && !g_job_done[k]; ++n) nds_run_frame();
    ASSERT_TRUE(g_job_done[k]) << "the job did not end";
  }
  // One SWI on cpu's thread; returns the context afterwards and the time charged.
  static u64 swi(int cpu, u32 n, u32 r0, u32 r1 = 0, u32 r2 = 0) {
    u64 charged = 0;
    run(cpu, [&](ArmContext& ctx) {
      ctx.r[0] = r0, ctx.r[1] = r1, ctx.r[2] = r2;
      // Sampled inside the job, right around the call, so the worker's idle cycles before and
      // after are not counted.
      u64 t0 = ctx.clock;
      bios_swi(ctx, n);
      charged = ctx.clock - t0;
    });
    // Results other than the time are read from nds_cpu(cpu): the worker loop does not write
    // registers, so r0-r3 still hold what the SWI left.
    return charged;
  }
};

using BiosDeath = Bios;

// ---- CRC-16 ----

TEST_F(Bios, Crc16KnownAnswers) {
  u8 const text[] = "123456789";
  // The reflected CRC-16 with polynomial 0xA001: starts of 0 and 0xFFFF are the well-known ARC and
  // MODBUS variants, and these are their standard check values for "123456789".
  EXPECT_EQ(bios_crc16(0, text, 9), 0xBB3D);
  EXPECT_EQ(bios_crc16(0xFFFF, text, 9), 0x4B37);
  // The table's first entries are single-byte CRCs from 0.
  u16 const first[] = {0x0000, 0xC0C1, 0xC181, 0x0140};
  // The values are linked by XOR, which makes them easy to check: 0xC0C1 ^ 0xC181 = 0x0140, just
  // as 1 ^ 2 = 3.
  for (u8 k = 0; k < 4; ++k) EXPECT_EQ(bios_crc16(0, &k, 1), first[k]) << int(k);

  // An odd address on purpose: a read that rounded the source down would take in a wrong first
  // byte and give another CRC.
  write_bytes(9, 0x02100001, std::vector<u8>(text, text + 9));
  struct Case {
    int cpu;
    u32 start, addr, len, want;
  } const cases[] = {
      {9, 0, 0x02100001, 9, 0xBB3D},
      {9, 0xFFFF, 0x02100001, 9, 0x4B37},
      {7, 0x1FFFF, 0x02100001, 9, 0x4B37},  // only the low 16 bits of the start count
      {9, 0x1234, 0x02100001, 0, 0x1234},   // no bytes: the start value
  };
  for (auto const& c : cases) {
    // The return value of swi is the time charged, which is 0 for this function whatever the
    // length; the CRC itself arrives in r0.
    EXPECT_EQ(swi(c.cpu, 0x0E, c.start, c.addr, c.len), 0u);
    EXPECT_EQ(nds_cpu(c.cpu).r[0], c.want) << "start " << std::hex << c.start;
  }
}

// ---- division and square root ----

TEST_F(Bios, DivMatchesWideArithmetic) {
  i32 const cases[][2] = {{7, 2},
                          {-7, 2},
                          {7, -2},
                          {-7, -2},
                          {0, 5},
                          {INT_MIN, -1},
                          {INT_MIN, 1},
                          {INT_MAX, -1},
                          {1, INT_MIN},
                          {INT_MIN, INT_MIN},
                          {123456789, 1000},
                          {-1, 3},
                          {INT_MAX, INT_MAX},
                          {5, 7},
                          {-2000000000, 3}};
  for (auto const& c : cases) {
    u64 charged = swi(9, 0x09, static_cast<u32>(c[0]), static_cast<u32>(c[1]));
    // INT_MIN / -1 overflows 32 bits and is undefined in host int arithmetic. In 128 bits it is
    // 2^31, whose low word 0x80000000 is what r0 and r3 must hold. Division truncates toward zero:
    // -7 / 2 gives q = -3, r = -1 and aq = 3.
    __int128 q = static_cast<__int128>(c[0]) / c[1];
    __int128 r = static_cast<__int128>(c[0]) - q * c[1];
    __int128 aq = q < 0 ? -q : q;
    ArmContext const& ctx = nds_cpu(9);
    EXPECT_EQ(ctx.r[0], static_cast<u32>(q)) << c[0] << " / " << c[1];
    EXPECT_EQ(ctx.r[1], static_cast<u32>(r)) << c[0] << " % " << c[1];
    EXPECT_EQ(ctx.r[3], static_cast<u32>(aq)) << c[0] << " / " << c[1];
    EXPECT_EQ(charged, 80u);
  }
  swi(7, 0x09, static_cast<u32>(-7), 2);
  EXPECT_EQ(nds_cpu(7).r[0], static_cast<u32>(-3));
  EXPECT_EQ(nds_cpu(7).r[1], static_cast<u32>(-1));
  EXPECT_EQ(nds_cpu(7).r[3], 3u);
}

TEST_F(BiosDeath, DivByZeroEndsTheRun) {
  ArmContext& ctx = nds_cpu(9);
  ctx.r[0] = 5, ctx.r[1] = 0, ctx.r[14] = 0x02001234;
  // The statement runs in a child process that inherits the registers set above, so its exit
  // leaves the test program running. The expected text is a regular expression, hence the escaped
  // parentheses.
  EXPECT_EXIT(bios_swi(ctx, 0x09), ::testing::ExitedWithCode(1), "swi Div by zero \\(lr 02001234\\)");
}

TEST_F(Bios, SqrtExactAtSquares) {
  u32 worst = 0;
  run(9, [&](ArmContext& ctx) {
    // Steps by 1 near both ends of the range and by 97 between them. Above 65000 the step is 1
    // again, so the loop does reach 65536.
    for (u64 n = 1; n <= 65536; n += (n < 300 || n > 65000) ? 1 : 97) {
      u64 sq = n * n;
      // 65536 squared is 2^32 and does not fit in r0, so for that n only the value below it is
      // tried: 0xFFFFFFFF must give 65535.
      if (sq <= 0xFFFFFFFFull) {
        ctx.r[0] = static_cast<u32>(sq);
        bios_swi(ctx, 0x0D);
        // Keeps the last failing n. As n starts at 1, a final 0 means that no root was wrong.
        if (ctx.r[0] != n) worst = static_cast<u32>(n);
      }
      // One below a square is where a root that rounds up shows: 15 must give 3, not 4.
      ctx.r[0] = static_cast<u32>(sq - 1);
      bios_swi(ctx, 0x0D);
      if (ctx.r[0] != n - 1) worst = static_cast<u32>(n);
    }
  });
  EXPECT_EQ(worst, 0u) << "wrong root near " << worst << " squared";
  struct {
    u32 x, root;
  } const rows[] = {{0, 0}, {15, 3}, {16, 4}, {0xFFFFFFFF, 65535}, {0xFFFE0001, 65535}, {0xFFFE0000, 65534}};
  for (auto const& r : rows) {
    EXPECT_EQ(swi(9, 0x0D, r.x), 80u);
    EXPECT_EQ(nds_cpu(9).r[0], r.root) << std::hex << r.x;
  }
}

// ---- copies and fills ----

TEST_F(Bios, CpuSetAndCpuFastSet) {
  constexpr u32 kSrc = 0x02100000, kDst = 0x02110000;
  // One call and its result. In r2 the low bits are the count, bit 24 selects a fill from one
  // unit, and bit 26 selects words over halfwords. Addresses are rounded down to the unit: a
  // halfword copy to kDst + 3 starts at kDst + 2. The charge is 8 per unit, so 3 halfwords cost
  // 24.
  struct Case {
    char const* what;
    u32 n, r0, r1, r2;
    u32 dst;                 // first byte written
    std::vector<u8> expect;  // from dst; the byte after it must stay 0xEE
    u64 charge;
  } const cases[] = {
      {"halfword copy, odd addresses rounded down",
       0x0B,
       kSrc + 1,
       kDst + 3,
       3,
       kDst + 2,
       {0x00, 0x01, 0x02, 0x03, 0x04, 0x05},
       24},
      {"halfword fill", 0x0B, kSrc + 2, kDst, (1u << 24) | 3, kDst, {0x02, 0x03, 0x02, 0x03, 0x02, 0x03}, 24},
      {"word copy", 0x0B, kSrc + 3, kDst + 2, (1u << 26) | 2, kDst, {0, 1, 2, 3, 4, 5, 6, 7}, 16},
      {"word fill", 0x0B, kSrc + 4, kDst, (1u << 26) | (1u << 24) | 2, kDst, {4, 5, 6, 7, 4, 5, 6, 7}, 16},
      {"count 0 stores nothing", 0x0B, kSrc, kDst, (1u << 26), kDst, {}, 0},
      {"high control bits outside the count are ignored", 0x0B, kSrc, kDst, 0x00E00001, kDst, {0, 1}, 8},
  };
  for (auto const& c : cases) {
    std::vector<u8> src(64);
    // Each source byte equals its offset, so the expected lists show directly which address was
    // read.
    for (u32 k = 0; k < 64; ++k) src[k] = static_cast<u8>(k);
    write_bytes(9, kSrc, src);
    write_bytes(9, kDst, std::vector<u8>(64, 0xEE));
    EXPECT_EQ(swi(9, c.n, c.r0, c.r1, c.r2), c.charge) << c.what;
    // Reads one byte more than expected. That last byte must still be 0xEE, which also covers the
    // count of 0, where the expected list is empty.
    auto got = read_bytes(9, c.dst, static_cast<u32>(c.expect.size()) + 1);
    EXPECT_EQ(std::vector<u8>(got.begin(), got.end() - 1), c.expect) << c.what;
    EXPECT_EQ(got.back(), 0xEE) << c.what;
    // Here the destination was rounded down to kDst + 2, so the byte at kDst must not have been
    // touched by rounding too far.
    if (c.dst != kDst) {
      EXPECT_EQ(read_bytes(9, kDst, 1)[0], 0xEE) << c.what;
    }
  }

  // CpuFastSet moves whole blocks of 8 words.
  for (u32 count : {1u, 8u, 9u}) {
    std::vector<u8> src(256);
    for (u32 k = 0; k < 256; ++k) src[k] = static_cast<u8>(k + 1);
    write_bytes(7, kSrc, src);
    write_bytes(7, kDst, std::vector<u8>(256, 0xEE));
    // Rounds the count up to whole blocks: 1 and 8 give 8 words, 9 gives 16. The charge follows
    // the rounded number, 8 per word, so a count of 9 costs 128.
    u32 words = (count + 7) / 8 * 8;
    EXPECT_EQ(swi(7, 0x0C, kSrc, kDst, count), 8u * words);
    auto got = read_bytes(7, kDst, words * 4 + 4);
    EXPECT_EQ(std::vector<u8>(got.begin(), got.begin() + words * 4),
              std::vector<u8>(src.begin(), src.begin() + words * 4))
        << count;
    EXPECT_EQ(read32(7, kDst + words * 4), 0xEEEEEEEEu) << count;

    write_bytes(7, kDst, std::vector<u8>(256, 0xEE));
    // The fill reads one word at kSrc + 4, whose bytes are 5, 6, 7, 8, or 0x08070605 in
    // little-endian order.
    swi(7, 0x0C, kSrc + 4, kDst, (1u << 24) | count);
    for (u32 w = 0; w < words; ++w) EXPECT_EQ(read32(7, kDst + 4 * w), 0x08070605u) << count;
    EXPECT_EQ(read32(7, kDst + words * 4), 0xEEEEEEEEu) << count;
  }
}

// ---- decompression ----

struct Stream {
  // One compressed stream with the function that unpacks it. For the halfword functions expect
  // leaves out an odd last byte, because that byte is never stored.
  char const* what;
  int cpu;
  u32 n;  // SWI
  std::vector<u8> data;
  u32 dst;
  std::vector<u8> expect;  // bytes from dst; the byte after them must be untouched
};

// Four header bytes: the type, then the unpacked size as 24 bits, low byte first.
std::vector<u8> header(u8 type, u32 size) {
  return {type, static_cast<u8>(size), static_cast<u8>(size >> 8), static_cast<u8>(size >> 16)};
}
std::vector<u8> cat(std::vector<u8> a, std::vector<u8> const& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
std::vector<u8> text(char const* s) { return std::vector<u8>(s, s + std::strlen(s)); }

TEST_F(Bios, Decompression) {
  // Worked example, the overlapping copy: flags 0x10 make items 1-3 literals and item 4 a copy.
  // Bytes 0x30 0x02 mean length 3 + 3 = 6 and displacement 2, which is 3 bytes back, so abc grows
  // to abcabcabc. In RLE, 0x82 is a run of 2 + 3 = 5 and 0x02 stands for 2 + 1 = 3 literals.
  constexpr u32 kSrc = 0x02100000, kDst9 = 0x02120000, kDst7 = 0x03801000;
  // LZ77 items: flags byte (MSB first), literals, or B1 = (len - 3) << 4 | disp >> 8, B2 = disp.
  Stream const cases[] = {
      {"LZ77 displacement 0 repeats the previous byte", 9, 0x11,
       cat(header(0x10, 8), {0x40, 'A', 0x40, 0x00}), kDst9, text("AAAAAAAA")},
      {"LZ77 overlapping copy repeats a pattern", 9, 0x11,
       cat(header(0x10, 9), {0x10, 'a', 'b', 'c', 0x30, 0x02}), kDst9, text("abcabcabc")},
      {"LZ77 stops inside a copy", 9, 0x11, cat(header(0x10, 5), {0x20, 'a', 'b', 0x30, 0x01, 'z'}), kDst9,
       text("ababa")},
      {"LZ77 stops inside a flag byte's items", 7, 0x11, cat(header(0x10, 2), {0x00, 'p', 'q', 'r'}), kDst7,
       text("pq")},
      {"LZ77 copy from before the output start",
       9,
       0x11,
       cat(header(0x10, 3), {0x80, 0x00, 0x01}),
       kDst9 + 2,
       {0xEE, 0xEE, 0xEE}},
      {"LZ77 halfwords, displacement 0 with the byte held back", 7, 0x12,
       cat(header(0x10, 6), {0x40, 'A', 0x20, 0x00}), kDst7, text("AAAAAA")},
      {"LZ77 halfwords, odd size leaves the last byte", 7, 0x12,
       cat(header(0x10, 5), {0x40, 'x', 0x20, 0x00}), kDst7, text("xxxx")},
      {"LZ77 halfwords, mixed literals and copies", 7, 0x12,
       cat(header(0x10, 8), {0x20, 'a', 'b', 0x20, 0x01, 'c', 'd'}), kDst7, text("abababac")},
      {"LZ77 halfwords, odd destination rounds down", 7, 0x12,
       cat(header(0x10, 4), {0x00, '1', '2', '3', '4'}), kDst7 + 1, text("1234")},
      {"RLE runs and literals", 9, 0x14, cat(header(0x30, 8), {0x82, 'r', 0x02, 'a', 'b', 'c'}), kDst9,
       text("rrrrrabc")},
      {"RLE stops inside a run", 9, 0x14, cat(header(0x30, 4), {0x82, 'r'}), kDst9, text("rrrr")},
      {"RLE stops inside literals", 7, 0x14, cat(header(0x30, 2), {0x04, 'a', 'b', 'c'}), kDst7, text("ab")},
      {"RLE halfwords, odd size leaves the last byte", 7, 0x15, cat(header(0x30, 5), {0x82, 'h'}), kDst7,
       text("hhhh")},
      {"RLE halfwords, literals across pairs", 7, 0x15, cat(header(0x30, 4), {0x00, 'a', 0x81, 'b'}), kDst7,
       text("abbb")},
      {"size 0 writes nothing", 9, 0x11, cat(header(0x10, 0), {0x00, 'x'}), kDst9, {}},
      {"the type byte is not checked", 9, 0x14, cat(header(0x99, 3), {0x80, 'k'}), kDst9, text("kkk")},
  };
  for (auto const& c : cases) {
    u32 dst0 = c.dst & ~1u;
    // Wipes the previous case's stream, so bytes read after a short stream are zeros and not old
    // data.
    write_bytes(c.cpu, kSrc, std::vector<u8>(64, 0));
    write_bytes(c.cpu, kSrc, c.data);
    // Sets guard bytes from 8 below the output. They also serve as input: the copy from before the
    // output start reads them, which is why it expects 0xEE.
    write_bytes(c.cpu, dst0 - 8, std::vector<u8>(64, 0xEE));
    std::vector<u8> const& want = c.expect;
    u32 size = c.data[1] | c.data[2] << 8 | c.data[3] << 16;
    // The charge is 4 per byte of the declared size, not of the stored bytes: a halfword stream of
    // size 5 stores 4 bytes and costs 20.
    EXPECT_EQ(swi(c.cpu, c.n, kSrc, c.dst), 4ull * size) << c.what;
    u32 from = (c.n == 0x12 || c.n == 0x15) ? dst0 : c.dst;  // halfword stores round down
    auto got = read_bytes(c.cpu, from, static_cast<u32>(want.size()) + 1);
    EXPECT_EQ(std::vector<u8>(got.begin(), got.end() - 1), want) << c.what;
    // With an odd size in the halfword functions this is the unstored last byte itself, so it
    // proves that the byte was dropped.
    EXPECT_EQ(got.back(), 0xEE) << c.what << ": wrote past the output";
    EXPECT_EQ(read_bytes(c.cpu, dst0 - 1, 1)[0], 0xEE) << c.what << ": wrote before the output";
  }
}

TEST_F(Bios, CorruptStreamsStayInTheirOutput) {
  // Garbage after a short stream: every item a long copy from far back; the
  // declared size bounds the output, reads wander through guest memory only.
  struct Case {
    int cpu;
    u32 n, src, dst, size;
  } const cases[] = {
      {9, 0x11, 0x02100000, 0x02120000, 300},
      {7, 0x12, 0x02100000, 0x03801000, 301},
      {9, 0x14, 0x02100000, 0x02120000, 300},
      {7, 0x15, 0x02100000, 0x03801000, 301},
      // stream at the very end of main RAM: the data runs off into I/O space
      {9, 0x11, 0x02FFFFF8, 0x02120000, 16},
      {7, 0x14, 0x02FFFFF8, 0x03801000, 16},
      // output crossing the end of ARM7 WRAM wraps inside it
      {7, 0x12, 0x02100000, 0x0380FFF0, 40},
  };
  for (auto const& c : cases) {
    // As LZ77 data, 0xFF flags make all eight items copies, and each 0xFF 0xFF pair copies 15 + 3
    // = 18 bytes from 4096 back. As RLE data, 0xFF starts a run of 127 + 3 = 130. Neither divides
    // the sizes evenly, so the last item has to be cut short.
    std::vector<u8> junk(512, 0xFF);
    write_bytes(c.cpu, 0x02100000, junk);
    // Written after the junk, since most cases place the header over its first four bytes.
    write_bytes(c.cpu, c.src, header(0x10, c.size));
    u32 lo = c.dst - 64;
    std::vector<u8> before = read_bytes(c.cpu, lo, 64 + c.size + 64);
    // Puts 64 marker bytes on each side of the output. Reading and writing the window through the
    // CPU's map makes it wrap at the end of ARM7 WRAM just as the output does.
    for (u32 k = 0; k < 64; ++k) before[k] = before[64 + c.size + k] = 0x5A;
    write_bytes(c.cpu, lo, before);
    // What gets unpacked is not checked, just that the markers on both sides survive.
    swi(c.cpu, c.n, c.src, c.dst);
    auto after = read_bytes(c.cpu, lo, 64 + c.size + 64);
    for (u32 k = 0; k < 64; ++k) {
      EXPECT_EQ(after[k], 0x5A) << std::hex << "swi " << c.n << " wrote below its output";
      EXPECT_EQ(after[64 + c.size + k], 0x5A) << std::hex << "swi " << c.n << " wrote past its output";
    }
  }
}

// ---- sound tables ----

TEST_F(Bios, SoundTables) {
  // One lookup: function, index, expected entry. 0x1A holds a quarter sine wave of 64 rows, so row
  // 32 is 32768 * sin 45° = 23170. 0x1B holds 65536 * (2^(i/768) - 1), so row 384 is 27146. The
  // index just past each table gives 0, and 724 + 482 in 0x1C gives the same 127 as row 482.
  struct Row {
    u32 n, index, value;
  } const rows[] = {
      {0x1A, 0, 0},     {0x1A, 1, 804},         {0x1A, 32, 23170},  {0x1A, 63, 32757},  {0x1A, 64, 0},
      {0x1B, 0, 0},     {0x1B, 1, 59},          {0x1B, 384, 27146}, {0x1B, 767, 65418}, {0x1B, 768, 0},
      {0x1C, 0, 0},     {0x1C, 300, 16},        {0x1C, 481, 126},   {0x1C, 482, 127},   {0x1C, 483, 32},
      {0x1C, 602, 126}, {0x1C, 603, 64},        {0x1C, 663, 64},    {0x1C, 722, 126},   {0x1C, 723, 127},
      {0x1C, 724, 0},   {0x1C, 724 + 482, 127},
  };
  // These calls go straight to bios_swi from the test's own stack; no guest thread or job is
  // involved.
  ArmContext& ctx = nds_cpu(7);
  for (auto const& r : rows) {
    ctx.r[0] = r.index;
    bios_swi(ctx, r.n);
    EXPECT_EQ(ctx.r[0], r.value) << std::hex << "swi " << r.n << " row " << std::dec << r.index;
  }
  int max127 = 0;
  // Walks all 724 rows to catch a mistyped entry: values must fit in 7 bits, and the peak may
  // occur just twice.
  for (u32 i = 0; i < 724; ++i) {
    ctx.r[0] = i;
    bios_swi(ctx, 0x1C);
    EXPECT_LE(ctx.r[0], 127u);
    max127 += ctx.r[0] == 127;
  }
  EXPECT_EQ(max127, 2);  // only at 482 and 723
}

// ---- small functions ----

TEST_F(Bios, WaitByLoopAndIsDebugger) {
  // 8 cycles per loop, so 100 loops cost 800. The counter in r0 ends at 0, and a negative count is
  // no loop at all: no charge, but r0 is still cleared.
  EXPECT_EQ(swi(9, 0x03, 100), 800u);
  EXPECT_EQ(nds_cpu(9).r[0], 0u);
  EXPECT_EQ(swi(7, 0x03, static_cast<u32>(-5)), 0u);
  EXPECT_EQ(nds_cpu(7).r[0], 0u);
  EXPECT_EQ(swi(9, 0x0F, 0x1234, 7, 8), 0u);
  EXPECT_EQ(nds_cpu(9).r[0], 0u);
  EXPECT_EQ(nds_cpu(9).r[1], 7u);  // registers the function does not name stay
}

TEST_F(BiosDeath, UnperformedSwiEndsTheRun) {
  struct Case {
    int cpu;
    u32 n;
  };
  std::vector<Case> cases;
  // Refused on ARM9 alone. Tests above run 0x12, 0x15 and 0x1A to 0x1C on ARM7, where they work.
  for (u32 n : {0x08u, 0x12u, 0x15u, 0x1Au, 0x1Bu, 0x1Cu}) cases.push_back({9, n});
  for (u32 n : {0x00u, 0x01u, 0x02u, 0x07u, 0x0Au, 0x10u, 0x13u, 0x16u, 0x17u, 0x18u, 0x19u, 0x1Du, 0xFFu})
    for (int cpu : {9, 7}) cases.push_back({cpu, n});
  for (auto const& c : cases) {
    ArmContext& ctx = nds_cpu(c.cpu);
    // Four different values, so a message that printed registers in the wrong order would not
    // match.
    ctx.r[0] = 1, ctx.r[1] = 2, ctx.r[2] = 3, ctx.r[14] = 0x02000ABC;
    char want[128];
    std::snprintf(want, sizeof want,
                  "ARM%d: swi %02X not done \\(r0 00000001 r1 00000002 r2 00000003, lr 02000ABC\\)", c.cpu,
                  c.n);
    EXPECT_EXIT(bios_swi(ctx, c.n), ::testing::ExitedWithCode(1), want);
  }
}

// ---- waiting for interrupts ----

TEST_F(Bios, IntrWaitReturnsAtOnceForARecordedRequest) {
  for (int cpu : {9, 7}) {
    // Set directly to an address other than SetUp's, so a check word address fixed in the BIOS
    // code would fail.
    if (cpu == 9) g_dtcm_base = 0x027C0000;  // the check word follows the DTCM
    write32(cpu, check_word_addr(cpu), 0x00000015);
    // r0 = 0 keeps requests that are already recorded. The word 0x15 has bits 0, 2 and 4, the mask
    // 6 has bits 1 and 2; bit 2 is shared, so the call returns without halting and leaves 0x11.
    swi(cpu, 0x04, 0, 0x00000006);
    EXPECT_EQ(read32(cpu, check_word_addr(cpu)), 0x00000011u) << cpu;  // only the shared bit cleared
    // The wait leaves the master interrupt enable on, even when it did not have to halt.
    EXPECT_EQ(nds_cpu(cpu).ime, 1u);
    EXPECT_EQ(g_seen.calls, 0);
  }
}

TEST_F(Bios, VBlankIntrWaitDiscardsAndHaltsUntilTheHandlerServes) {
  for (int cpu : {9, 7}) {
    g_seen = HandlerSeen{};
    u32 handler_word = cpu == 9 ? g_dtcm_base + 0x3FFC : 0x0380FFFCu;
    write32(cpu, handler_word, kVblankHandler);
    write32(cpu, check_word_addr(cpu), 0x00000003);  // stale VBlank request: discarded
    ArmContext& ctx = nds_cpu(cpu);
    ctx.ie = 1;
    // No program was booted here, so the IRQ-mode stack pointer has to be set by hand: interrupt
    // entry pushes six words there.
    ctx.banked[arm_mode_group(0x12)][0] = cpu == 9 ? 0x02200000u : 0x0380FF80u;
    u64 raised_at = 0;
    g_on_tick = [&](u64 when) {
      // raised_at is also the flag that the interrupt has been raised, so later ticks do not raise
      // it again.
      if (!raised_at && when > 20 * kSliceCycles) {
        raised_at = when;
        nds_irq_raise(cpu, 0);
      }
    };
    run(cpu, [&](ArmContext& c) {
      // Interrupts must be unmasked in the CPU, or the handler could not run and record the
      // request that the wait looks for.
      c.i = 0;
      bios_swi(c, 0x05);
      EXPECT_GE(c.clock, raised_at) << "returned before the interrupt";
    });
    EXPECT_NE(raised_at, 0u);
    EXPECT_EQ(g_seen.calls, 1) << cpu;
    // The word goes 3, then 2 when the stale bit 0 is discarded, 3 when the handler records the
    // new VBlank, and 2 again when the wait consumes it. Bit 1 was never asked for and stays.
    EXPECT_EQ(read32(cpu, check_word_addr(cpu)), 0x00000002u) << cpu;
    EXPECT_EQ(ctx.ime, 1u);
    // The hook refers to this pass's raised_at and cpu, so it must be gone before they end.
    g_on_tick = nullptr;
  }
}

// ---- interrupt entry ----

TEST_F(Bios, IrqEntersTheHandlerAndRestoresTheInterruptedState) {
  // The handler word with the state it should run in. Bit 0 selects Thumb on ARM9, while on ARM7
  // the same word must still reach the ARM function.
  struct Case {
    int cpu;
    u32 word;
    bool thumb;
  } const cases[] = {{9, kArmHandler, false}, {9, kThumbHandler, true}, {7, kThumbHandler, false}};
  for (auto const& c : cases) {
    g_seen = HandlerSeen{};
    u32 irq_sp = c.cpu == 9 ? 0x02200000u : 0x0380FF80u;
    write32(c.cpu, c.cpu == 9 ? g_dtcm_base + 0x3FFC : 0x0380FFFCu, c.word);
    ArmContext& ctx = nds_cpu(c.cpu);
    ctx.banked[arm_mode_group(0x12)][0] = irq_sp;
    run(c.cpu, [&](ArmContext& x) {
      x.n = 1, x.c = 1, x.i = 0, x.f = 1;
      // Each register gets its own value, so one restored from the wrong stack slot shows up. r13
      // is then set to a usable stack address.
      for (int r = 0; r < 15; ++r) x.r[r] = 0x100 + r;
      x.r[13] = 0x02300000;
      bios_irq(x);
      EXPECT_EQ(x.next_pc, 0x0F000000u);  // thread 0's marker: the interrupted code continues
    });
    EXPECT_EQ(g_seen.calls, 1);
    EXPECT_EQ(g_seen.thumb, c.thumb);
    EXPECT_EQ(g_seen.mode, 0x12u);
    EXPECT_EQ(g_seen.i, 1u);
    // Handlers can see this leftover base address. On ARM9 it is the end of the DTCM, with the
    // handler word 4 bytes below; on ARM7 it is 0x04000000, below which WRAM is mirrored, so the
    // same offset finds 0x0380FFFC.
    EXPECT_EQ(g_seen.r0, c.cpu == 9 ? g_dtcm_base + 0x4000 : 0x04000000u);
    EXPECT_EQ(g_seen.r14, c.cpu == 9 ? 0xFFFF0290u : 0x00000290u);
    // 0x80000000 (N) + 0x20000000 (C) + 0x40 (F) + 0x1F. Bit 7 is clear, because interrupts were
    // enabled when this one came.
    EXPECT_EQ(g_seen.spsr, 0xA000005Fu);  // N, C, F, system mode
    // Six words of 4 bytes were pushed on the IRQ stack.
    EXPECT_EQ(g_seen.sp, irq_sp - 24);
    // The stack frame: r0-r3, r12, marker + 4.
    u32 const frame[] = {0x100, 0x101, 0x102, 0x103, 0x10C, 0x0F000004};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(read32(c.cpu, irq_sp - 24 + 4 * k), frame[k]) << k;
    EXPECT_EQ(ctx.mode, 0x1Fu);
    EXPECT_EQ(ctx.i, 0u);
    EXPECT_EQ(ctx.f, 1u);
    EXPECT_EQ(ctx.n, 1u);
    EXPECT_EQ(ctx.c, 1u);
    EXPECT_EQ(ctx.z, 0u);
    // r0-r3 and r12 were overwritten by record, so they can only be right if the frame was popped.
    // r14 comes back with the system mode's bank.
    for (int r : {0, 1, 2, 3, 12, 14}) EXPECT_EQ(ctx.r[r], 0x100u + r) << "r" << r;
    EXPECT_EQ(ctx.r[13], 0x02300000u);
    // The IRQ stack pointer is back where it started; a leftover of even one word would add up
    // with each interrupt.
    EXPECT_EQ(ctx.banked[arm_mode_group(0x12)][0], irq_sp);
  }
}

TEST_F(Bios, IrqHandlerThatRedirectsTheReturnContinuesInThatThread) {
  write32(9, g_dtcm_base + 0x3FFC, kSwitchHandler);
  nds_cpu(9).banked[arm_mode_group(0x12)][0] = 0x02200000;
  run(9, [&](ArmContext& x) {
    x.i = 0;
    x.r[13] = 0x02300000;
    // Does not return directly: the changed frame leads to kOtherThread, which runs and then
    // returns into thread 0's marker.
    bios_irq(x);
    // Back here only once the other thread has returned into our marker.
    EXPECT_EQ(g_other_runs, 1);
    EXPECT_EQ(g_other_mode, 0x1Fu);
  });
  EXPECT_EQ(g_seen.calls, 1);
  EXPECT_EQ(g_other_runs, 1);
  // The return to kOtherThread, an address that is no marker, made a second thread. It still
  // exists after control went back to thread 0.
  EXPECT_EQ(nds_thread_count(9), 2);
  EXPECT_EQ(nds_current_thread_id(9), 0);
}

TEST_F(BiosDeath, IrqHandlerReturningElsewhereEndsTheRun) {
  for (int cpu : {9, 7}) {
    write32(cpu, cpu == 9 ? g_dtcm_base + 0x3FFC : 0x0380FFFCu, kStrayHandler);
    nds_cpu(cpu).banked[arm_mode_group(0x12)][0] = cpu == 9 ? 0x02200000u : 0x0380FF80u;
    char want[96];
    std::snprintf(want, sizeof want, "ARM%d: the interrupt handler 02000200 returned to 02000300", cpu);
    // The whole frame loop runs in the child process, with the handler word and IRQ stack that
    // were prepared in the parent.
    EXPECT_EXIT(run(cpu, [](ArmContext& x) { bios_irq(x); }), ::testing::ExitedWithCode(1), want);
  }
}

// ---- direct boot ----

struct Image {
  // A cartridge image filled with a pattern. As 7 is odd, k * 7 + 3 takes 256 different values
  // before it repeats, so a copy shifted by fewer than 256 bytes does not compare equal.
  std::vector<u8> bytes;
  explicit Image(u32 size) : bytes(size) {
    for (u32 k = 0; k < size; ++k) bytes[k] = static_cast<u8>(k * 7 + 3);
  }
  // Copies the bytes with memcpy, so the offset needs no alignment; the caller keeps off + 4
  // within the image.
  void word(u32 off, u32 v) { std::memcpy(&bytes[off], &v, 4); }
  // ARM9 at hdr 0x20, ARM7 at 0x30: offset, entry, load address, size.
  void program(u32 hdr, u32 off, u32 entry, u32 load, u32 size) {
    word(hdr, off), word(hdr + 4, entry), word(hdr + 8, load), word(hdr + 12, size);
  }
};

TEST_F(Bios, DirectBootPlacesHeaderSettingsAndPrograms) {
  Image img(0x400);
  // The odd size 0x31 shows whether the copy rounds up: the marker placed at 0x02004031 must
  // survive.
  img.program(0x20, 0x200, 0x02000800, 0x02004000, 0x31);
  img.program(0x30, 0x300, 0x037F8000, 0x037F8000, 0x100);  // ends exactly at the image's end
  std::vector<u8> settings(0x100);
  for (u32 k = 0; k < settings.size(); ++k) settings[k] = static_cast<u8>(0x80 + k);
  // Markers directly behind the three areas to be written: the 0x170 header bytes, the 0x70
  // settings bytes and the ARM9 program.
  write_bytes(9, 0x027FFF70, {0x5A});
  write_bytes(9, 0x027FFCF0, {0x5A});
  write_bytes(9, 0x02004031, {0x5A});

  ASSERT_TRUE(bios_boot_image(img.bytes.data(), img.bytes.size(), 0x00003FC2, settings.data()));

  EXPECT_EQ(read_bytes(9, 0x027FFE00, 0x170), std::vector<u8>(img.bytes.begin(), img.bytes.begin() + 0x170));
  EXPECT_EQ(read_bytes(9, 0x027FFF70, 1)[0], 0x5A);
  // Two 16-bit checksums from the header, low byte first. The boot stores them as one word, with
  // the one from 0x15E in the low half.
  u32 hcrc = img.bytes[0x15E] | img.bytes[0x15F] << 8, scrc = img.bytes[0x6C] | img.bytes[0x6D] << 8;
  for (u32 block : {0x027FF800u, 0x027FFC00u}) {
    EXPECT_EQ(read32(9, block), 0x3FC2u);
    EXPECT_EQ(read32(9, block + 4), 0x3FC2u);
    EXPECT_EQ(read32(9, block + 8), hcrc | scrc << 16);
  }
  // Just the low halfword is compared here and in the next three lines; the upper one is left
  // open.
  EXPECT_EQ(read32(9, 0x027FF850) & 0xFFFF, 0x5835u);
  EXPECT_EQ(read32(9, 0x027FFC10) & 0xFFFF, 0x5835u);
  EXPECT_EQ(read32(9, 0x027FFC30) & 0xFFFF, 0xFFFFu);
  EXPECT_EQ(read32(9, 0x027FFC40) & 0xFFFF, 0x0001u);
  EXPECT_EQ(read32(9, 0x027FF868), 0x0001FE00u);
  // The boot takes the first 0x70 of the 0x100 settings bytes.
  EXPECT_EQ(read_bytes(9, 0x027FFC80, 0x70), std::vector<u8>(settings.begin(), settings.begin() + 0x70));
  EXPECT_EQ(read_bytes(9, 0x027FFCF0, 1)[0], 0x5A);

  EXPECT_EQ(read_bytes(9, 0x02004000, 0x31),
            std::vector<u8>(img.bytes.begin() + 0x200, img.bytes.begin() + 0x231));
  EXPECT_EQ(read_bytes(9, 0x02004031, 1)[0], 0x5A);
  EXPECT_EQ(read_bytes(7, 0x037F8000, 0x100), std::vector<u8>(img.bytes.begin() + 0x300, img.bytes.end()));

  struct {
    int cpu;
    u32 entry, sys, irq, svc;
  } const regs[] = {{9, 0x02000800, 0x03002F7C, 0x03003F80, 0x03003FC0},
                    {7, 0x037F8000, 0x0380FD80, 0x0380FF80, 0x0380FFC0}};
  for (auto const& r : regs) {
    ArmContext& ctx = nds_cpu(r.cpu);
    EXPECT_EQ(ctx.mode, 0x1Fu);
    EXPECT_EQ(ctx.i, 1u);
    EXPECT_EQ(ctx.f, 1u);
    EXPECT_EQ(ctx.r[12], r.entry);
    EXPECT_EQ(ctx.r[14], r.entry);
    EXPECT_EQ(ctx.r[13], r.sys);
    // r13 is banked by mode, so switching shows the stack that the boot set for IRQ (0x12) and
    // supervisor (0x13). Going back to system mode at the end checks that its own stack pointer
    // was kept.
    arm_set_mode(ctx, 0x12);
    EXPECT_EQ(ctx.r[13], r.irq) << r.cpu;
    arm_set_mode(ctx, 0x13);
    EXPECT_EQ(ctx.r[13], r.svc) << r.cpu;
    arm_set_mode(ctx, 0x1F);
    EXPECT_EQ(ctx.r[13], r.sys) << r.cpu;
  }
}

TEST_F(Bios, DirectBootRefusesProgramsPastTheImage) {
  // Offsets and sizes against an image of 0x400 bytes. Reaching the end exactly is allowed, even
  // with size 0, but offset 0x401 fails with no bytes to copy. 0xFFFFFF00 + 0x200 wraps to 0x100
  // in 32 bits, so a plain sum would wrongly pass.
  struct Case {
    char const* what;
    u32 off9, size9, off7, size7;
    char const* message;  // null: boots
  } const cases[] = {
      {"both end at the image's end", 0x200, 0x200, 0x300, 0x100, nullptr},
      {"size 0 at the very end", 0x400, 0, 0x400, 0, nullptr},
      {"ARM9 one byte too long", 0x200, 0x201, 0x300, 0x100,
       "the ARM9 program lies past the cartridge's end\n"},
      {"ARM7 one byte too long", 0x200, 0x10, 0x300, 0x101,
       "the ARM7 program lies past the cartridge's end\n"},
      {"ARM9 offset plus size wraps", 0xFFFFFF00, 0x200, 0x300, 0x10,
       "the ARM9 program lies past the cartridge's end\n"},
      {"ARM7 offset past the end", 0x200, 0x10, 0x401, 0, "the ARM7 program lies past the cartridge's end\n"},
  };
  for (auto const& c : cases) {
    Image img(0x400);
    img.program(0x20, c.off9, 0x02000800, 0x02004000, c.size9);
    img.program(0x30, c.off7, 0x02380000, 0x02380000, c.size7);
    // Cleared so that the value checked after a successful boot must come from this pass and not
    // from an earlier one.
    nds_cpu(7).r[12] = 0;
    ::testing::internal::CaptureStderr();
    // Settings may be null: the accepted cases boot without them.
    bool ok = bios_boot_image(img.bytes.data(), img.bytes.size(), 0x00C2, nullptr);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(ok, c.message == nullptr) << c.what;
    // A successful boot must print nothing, and a refused one exactly its one line.
    EXPECT_EQ(err, c.message ? c.message : "") << c.what;
    if (ok) {
      EXPECT_EQ(nds_cpu(7).r[12], 0x02380000u) << c.what;  // size 0 still sets the registers
    }
  }
}

TEST_F(Bios, DirectBootFromTheCartridge) {
  Image img(0x600);
  img.program(0x20, 0x200, 0x02000800, 0x02004000, 0x200);
  img.program(0x30, 0x400, 0x02380000, 0x02380000, 0x200);
  std::string path = ::testing::TempDir() + "bios_direct_boot.nds";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(img.bytes.data(), 1, img.bytes.size(), f);
  // Closed before cart_open, so that all bytes are in the file when the cartridge code reads it.
  std::fclose(f);
  NdsConfig cfg;
  cfg.rom = path;
  cfg.save = ::testing::TempDir() + "bios_direct_boot.sav";
  ASSERT_TRUE(cart_open(cfg));
  ASSERT_TRUE(bios_direct_boot());
  EXPECT_EQ(read32(9, 0x027FF800), 0x000000C2u);  // chip id of a dump under 1 MiB
  EXPECT_EQ(read_bytes(9, 0x027FFE00, 0x170), std::vector<u8>(img.bytes.begin(), img.bytes.begin() + 0x170));
  EXPECT_EQ(read_bytes(9, 0x02004000, 0x200),
            std::vector<u8>(img.bytes.begin() + 0x200, img.bytes.begin() + 0x400));
  // Read through the ARM7's map. The second program fills the image to its last byte, so a size
  // check that is off by one would refuse this boot.
  EXPECT_EQ(read_bytes(7, 0x02380000, 0x200), std::vector<u8>(img.bytes.begin() + 0x400, img.bytes.end()));
  EXPECT_EQ(nds_cpu(7).r[14], 0x02380000u);
  std::remove(path.c_str());
}

}  // namespace
