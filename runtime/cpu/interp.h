// The ARM/Thumb interpreter's activation, shared by its ARM and Thumb
// decoders (interp_arm.cpp, interp_thumb.cpp). Private to the interpreter;
// everything else enters through arm_interpret.
#pragma once

#include "interp_ops.h"

// One activation of the interpreter: the guest's registers live in ctx, the
// program counter and the Thumb state here.
template <int kCpu>
struct Interp {
  using M = GuestMem<kCpu>;

  ArmContext& ctx;
  u32 entry_lr = 0;      // r14 at entry: the return address of the interpreted call
  bool in_code = false;  // entered inside a code region of a main module
  u32 pc = 0;            // current instruction, bit 0 clear
  bool thumb = false;
  int pending = 0;  // 0 next instruction, 1 jump, 2 call, 3 continue at next_pc (exception return)
  u32 target = 0;   // jump or call target, bit 0 = Thumb
  bool indirect = false;
  // Transfer targets already found without a native function (outside the
  // overlay area, so that stays true for the whole activation).
  u32 no_native[8] = {2, 2, 2, 2, 2, 2, 2, 2};
  // Control left the interpreter (a poll or a native call), so the fetch
  // window may be stale; a transfer that stayed inside keeps it.
  bool left = false;

  explicit Interp(ArmContext& c) : ctx(c) {}

  // interp.cpp
  void run();
  bool transfer(u32 to, bool link, bool indirect_jump);
  bool finish();  // acts on pending; false: stop
  ArmFn lookup(u32 to);
  bool in_main_code(u32 addr) const;
  // interp_arm.cpp, interp_thumb.cpp: run until the state changes (true)
  // or a transfer stops the interpreter (false)
  bool run_arm();
  bool run_thumb();
  void arm_uncond(u32 insn);

  // Interpreted code is never taken for a wait (its PC lives here, not in
  // ctx), so its polls count as touching the machine.
  void tick() {
    if (spend()) poll();
  }
  // Takes one tick off the budget: true when it had run out.
  [[gnu::always_inline]] bool spend() {
    i32 b = ctx.budget;
    ctx.budget = b - 1;
    return b <= 0;
  }
  void poll() {
    nds_mem_touched();
    left = true;
    arm_poll(ctx);
  }
  // poll, then `at` with bit 0 set (control left the interpreter)
  [[gnu::noinline]] u32 poll_then(u32 at) {
    poll();
    return at | 1u;
  }

  [[noreturn]] void undefined() { arm_undefined(ctx, thumb ? pc | 1u : pc); }

  // The instruction at `at` (pc := at), through the caller's fetch window,
  // refreshed when `at` leaves it. The run loops keep the PC and the window
  // in locals: guest stores may alias any member as far as the compiler
  // knows.
  template <bool kThumb>
  [[gnu::always_inline]] u32 fetch(FetchWindow& code, u32 at) {
    pc = at;
    if (!code.holds(at)) code = fetch_window<kCpu>(at);
    if (kThumb) return code.holds(at) ? code.half(at) : fetch16(at);
    return code.holds(at) ? code.word(at) : fetch32(at);
  }

  // Fetches outside the fetch window. Code run from outside plain RAM (a
  // guest lost in I/O space) ticks at every instruction, so DS time goes on
  // even without transfers.
  u32 fetch32(u32 at) {
    if (!M::map(at)) tick();
    return M::ld32(at);
  }
  u32 fetch16(u32 at) {
    if (!M::map(at)) tick();
    return M::ldrh(at);
  }

  // A direct jump or a call to `to` (bit 0 = Thumb) within the current
  // state, taken here when the target is already known to have no native
  // function: what transfer does for it, without leaving the run loop.
  // Returns the next instruction's address, with bit 0 set when the loop
  // must look at `pending` and `left` (the slow way was taken, or a tick
  // polled).
  template <bool kThumb, bool kLink>
  [[gnu::always_inline]] u32 direct(u32 to, u32 from) {
    if (no_native[(to >> 1) & 7u] != to) {
      if (kLink)
        call(to);
      else
        jump(to, false);
      return from | 1u;
    }
    u32 at = kThumb ? to & ~1u : to;
    if (kLink || at <= from) {
      if (spend()) return poll_then(at);
      if (left) return at | 1u;
    }
    return at;
  }

  void jump(u32 to, bool from_register) {
    pending = 1;
    target = to;
    indirect = from_register;
  }
  void call(u32 to) {
    pending = 2;
    target = to;
    indirect = true;
  }

  // Target of a value loaded into r15 (LDR, LDM, POP): the ARM9 interworks,
  // the ARM7 stays in the current state.
  u32 loaded_pc(u32 v) const {
    if (kCpu == 9) return arm_norm(v);
    return thumb ? (v | 1u) : (v & ~3u);
  }

  u16 ld16(u32 address) { return static_cast<u16>(M::ldrh(address & ~1u)); }

  // r15 as a stored value: the instruction address + 12 (ARM) or + 4 (Thumb).
  u32 stored(int rd) const { return rd == 15 ? pc + (thumb ? 4u : 12u) : ctx.r[rd]; }

  [[gnu::always_inline]] void set_nz(u32 v) {
    ctx.n = v >> 31;
    ctx.z = v == 0;
  }

  [[gnu::always_inline]] void dp(int opcode, bool set_flags, int rd, u32 a, u32 b, u32 shifter_carry) {
    u32 res, c = shifter_carry, v = ctx.v;
    bool write = true;
    switch (opcode) {
      case 0x0:
        res = a & b;
        break;
      case 0x1:
        res = a ^ b;
        break;
      case 0x2:
        res = a - b;
        c = a >= b;
        v = sub_overflows(a, b);
        break;
      case 0x3:
        res = b - a;
        c = b >= a;
        v = sub_overflows(b, a);
        break;
      case 0x4:
        res = a + b;
        c = res < a;
        v = add_overflows(a, b);
        break;
      case 0x5: {
        u64 t = static_cast<u64>(a) + b + ctx.c;
        res = static_cast<u32>(t);
        c = static_cast<u32>(t >> 32);
        v = (~(a ^ b) & (a ^ res)) >> 31;
        break;
      }
      case 0x6: {
        u64 borrow = 1u - ctx.c;
        res = a - b - static_cast<u32>(borrow);
        c = a >= b + borrow;
        v = ((a ^ b) & (a ^ res)) >> 31;
        break;
      }
      case 0x7: {
        u64 borrow = 1u - ctx.c;
        res = b - a - static_cast<u32>(borrow);
        c = b >= a + borrow;
        v = ((b ^ a) & (b ^ res)) >> 31;
        break;
      }
      case 0x8:
        res = a & b;
        write = false;
        break;
      case 0x9:
        res = a ^ b;
        write = false;
        break;
      case 0xA:
        res = a - b;
        c = a >= b;
        v = sub_overflows(a, b);
        write = false;
        break;
      case 0xB:
        res = a + b;
        c = res < a;
        v = add_overflows(a, b);
        write = false;
        break;
      case 0xC:
        res = a | b;
        break;
      case 0xD:
        res = b;
        break;
      case 0xE:
        res = a & ~b;
        break;
      default:
        res = ~b;
        break;
    }
    if (write && rd == 15) {
      // without S a jump in the current state; with S an exception return
      if (set_flags) {
        arm_exception_return(ctx, res);
        pending = 3;
      } else {
        jump(thumb ? (res | 1u) : (res & ~3u), true);
      }
      return;
    }
    if (write) ctx.r[rd] = res;
    if (set_flags || !write) {
      set_nz(res);
      ctx.c = c;
      ctx.v = v;
    }
  }

  [[gnu::always_inline]] void ldst(int kind, int rd, int rn, u32 base, u32 offset, bool pre, bool up,
                                   bool writeback) {
    u32 moved = up ? base + offset : base - offset;
    u32 addr = pre ? moved : base;
    bool wb = (writeback || !pre) && rn != 15;
    u32* r = ctx.r;
    u32 v;
    switch (kind) {
      case kLdStStr:
        M::st32(addr & ~3u, stored(rd));
        break;
      case kLdStStrb:
        M::st8(addr, stored(rd));
        break;
      case kLdStStrh:
        M::st16(addr & ~1u, stored(rd));
        break;
      case kLdStStrd:
        M::st32(addr & ~3u, stored(rd));
        M::st32((addr & ~3u) + 4, stored(rd + 1));
        break;
      case kLdStLdrd: {
        u32 lo = M::ld32(addr & ~3u), hi = M::ld32((addr & ~3u) + 4);
        if (wb) r[rn] = moved;
        r[rd] = lo;
        if (rd + 1 == 15)
          jump(loaded_pc(hi), true);
        else
          r[rd + 1] = hi;
        return;
      }
      default:
        switch (kind) {
          case kLdStLdr:
            v = M::ldr32(addr);
            break;
          case kLdStLdrb:
            v = M::ld8(addr);
            break;
          case kLdStLdrh:
            v = M::ldrh(addr);
            break;
          case kLdStLdrsb:
            v = static_cast<u32>(static_cast<i32>(static_cast<i8>(M::ld8(addr))));
            break;
          default:
            v = M::ldrsh(addr);
            break;
        }
        if (wb) r[rn] = moved;
        if (rd == 15)
          jump(loaded_pc(v), true);
        else
          r[rd] = v;
        return;
    }
    if (wb) r[rn] = moved;
  }

  // ldst for LDR, STR, LDRB, STRB or STRH with rd other than r15, in plain
  // RAM and with no store watched: the same without a call. False (nothing
  // done) otherwise, for ldst to do it.
  template <int kKind>
  [[gnu::always_inline]] bool ldst_ram(int rd, int rn, u32 base, u32 offset, bool pre, bool up,
                                       bool writeback) {
    static_assert(kKind == kLdStLdr || kKind == kLdStStr || kKind == kLdStLdrb || kKind == kLdStStrb ||
                  kKind == kLdStStrh);
    constexpr bool kStore = kKind == kLdStStr || kKind == kLdStStrb || kKind == kLdStStrh;
    u32 moved = up ? base + offset : base - offset;
    u32 addr = pre ? moved : base;
    bool wb = (writeback || !pre) && rn != 15;
    u32 a = kKind == kLdStLdr || kKind == kLdStStr ? addr & ~3u : kKind == kLdStStrh ? addr & ~1u : addr;
    if (kStore && g_watch_len != 0) return false;
    u8* p = M::map(a);
    if (!p) return false;
    u32* r = ctx.r;
    if (kStore) {
      u32 v = r[rd];
      nds_mem_touched();
      M::mark(a);
      if (kKind == kLdStStr)
        std::memcpy(p, &v, 4);
      else if (kKind == kLdStStrh)
        std::memcpy(p, &v, 2);
      else
        *p = static_cast<u8>(v);
      if (wb) r[rn] = moved;
      return true;
    }
    u32 v;
    if (kKind == kLdStLdr) {
      std::memcpy(&v, p, 4);
      v = ror(v, 8 * (addr & 3u));
    } else {
      v = *p;
    }
    if (wb) r[rn] = moved;
    r[rd] = v;
    return true;
  }

  // mode: the P and U bits (0 DA, 1 IA, 2 DB, 3 IB).
  void block(bool load, int rn, u32 list, int mode, bool writeback, bool s_bit, bool thumb_form) {
    u32* r = ctx.r;
    // an empty list moves the base by 16 words; the ARMv4 transfers r15
    // alone (at the span's first address), the ARMv5 nothing
    u32 span = list ? 4u * static_cast<u32>(__builtin_popcount(list)) : 0x40u;
    if (list == 0) list = kCpu == 7 ? 0x8000u : 0;
    u32 base = r[rn];
    u32 start;
    switch (mode) {
      case 0:
        start = base - span + 4;
        break;
      case 1:
        start = base;
        break;
      case 2:
        start = base - span;
        break;
      default:
        start = base + 4;
        break;
    }
    start &= ~3u;
    u32 moved = (mode & 1) ? base + span : base - span;
    bool base_listed = (list >> rn) & 1u;
    if (!load) {
      // the ARM7 stores the written-back base unless it is the lowest listed
      bool new_base = kCpu == 7 && writeback && base_listed && (list & ((1u << rn) - 1u));
      u32 a = start;
      for (int k = 0; k < 16; ++k) {
        if (!((list >> k) & 1u)) continue;
        u32 v;
        if (k == 15)
          v = stored(15);
        else if (s_bit)
          v = arm_user_reg(ctx, k);
        else if (k == rn && new_base)
          v = moved;
        else
          v = r[k];
        M::st32(a, v);
        a += 4;
      }
      if (writeback) r[rn] = moved;
      return;
    }
    u32 vals[16];
    u32 a = start;
    for (int k = 0; k < 16; ++k)
      if ((list >> k) & 1u) {
        vals[k] = M::ld32(a);
        a += 4;
      }
    bool with_pc = list & 0x8000u;
    bool write_base = writeback;
    bool base_last = false;  // the written-back base replaces the loaded value
    if (writeback && base_listed) {
      if (thumb_form || kCpu == 7) {
        write_base = false;
      } else {
        // ARM9: the base wins when it is the only listed register or not the highest
        write_base = false;
        base_last = list == (1u << rn) || (list >> rn) != 1u;
      }
    }
    if (write_base) r[rn] = moved;
    bool user = s_bit && !with_pc;
    for (int k = 0; k < 15; ++k) {
      if (!((list >> k) & 1u)) continue;
      if (user)
        arm_set_user_reg(ctx, k, vals[k]);
      else
        r[k] = vals[k];
    }
    if (base_last) r[rn] = moved;
    if (with_pc) {
      if (s_bit) {
        arm_exception_return(ctx, vals[15]);
        pending = 3;
      } else {
        jump(loaded_pc(vals[15]), true);
      }
    }
  }

  void msr(bool spsr, u32 field_mask, u32 value) {
    if (spsr) {
      arm_set_spsr(ctx, value, field_mask);
      return;
    }
    if (field_mask & 8u) {
      ctx.n = value >> 31;
      ctx.z = (value >> 30) & 1u;
      ctx.c = (value >> 29) & 1u;
      ctx.v = (value >> 28) & 1u;
      if (kCpu == 9) ctx.q = (value >> 27) & 1u;
    }
    if (field_mask & 1u) {
      if (ctx.mode != 0x10) {
        ctx.i = (value >> 7) & 1u;
        ctx.f = (value >> 6) & 1u;
        arm_set_mode(ctx, (value & 0x0Fu) | 0x10u);
        if (ctx.irq_line && !ctx.i) ctx.budget = 0;
      }
      // an interrupt unmasked here is taken before the next instruction
      tick();
    }
  }
};
