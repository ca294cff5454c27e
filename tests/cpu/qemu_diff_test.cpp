// The interpreter against qemu-arm's ARM946 model (user mode, Debian's
// qemu-user): random ARM and Thumb encodings of the data-processing,
// multiply and single load/store classes, drawn through the decode tables
// and kept to registers r0-r12 and aligned accesses in a scratch block of
// their own. qemu runs all of them in one program of ours; the interpreter
// runs them one by one on the ARM9. Skipped where qemu-arm is missing. A
// mismatch found here is kept as a named row of the instruction tables
// (interp_arm_test.cpp, interp_thumb_test.cpp) once understood.
// STAGEHAND_QEMU_SEED draws another set; STAGEHAND_QEMU_KEEP keeps the
// program (for qemu-arm -d in_asm).
#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "cpu/arm_decode.h"
#include "interp_harness.h"

namespace {

constexpr u32 kBase = 0x02100000;  // the program's load address (plain RAM on the DS too)
constexpr u32 kEntry = kBase + 0x100;
constexpr u32 kInputs = 0x02180000;  // per case 16 words: r0-r12, then the flags
constexpr u32 kBlock = 64;
constexpr u32 kRet = interp_test::kRet;

struct Op {
  u32 insn;
  bool thumb;
  u32 regs[13];
  u32 flags;  // N Z C V in bits 28-31
};

struct Layout {
  u32 n;
  u32 outputs() const { return kInputs + n * kBlock; }  // r0-r12, then the CPSR
  u32 scratch() const { return outputs() + n * kBlock; }
  u32 end() const { return scratch() + n * kBlock; }
};

u32 scratch_byte(u32 k, u32 i) { return (k * 37 + i * 11 + 0x5A) & 0xFF; }

u32 reg_value(std::mt19937& rng) {
  static u32 const edges[] = {0, 1, 2, 31, 32, 33, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFE, 0x8000};
  switch (rng() % 4) {
    case 0:
      return edges[rng() % (sizeof edges / sizeof edges[0])];
    case 1:
      return rng() & 0xFF;
    default:
      return static_cast<u32>(rng());
  }
}

// Distinct registers from r0 to max.
std::vector<u32> distinct(std::mt19937& rng, int count, u32 max) {
  std::vector<u32> out;
  while (static_cast<int>(out.size()) < count) {
    u32 r = rng() % (max + 1);
    bool seen = false;
    for (u32 x : out) seen = seen || x == r;
    if (!seen) out.push_back(r);
  }
  return out;
}

bool is_dp(ArmOp op) { return op >= ArmOp::kDpImmShift && op < ArmOp::kMrs; }

// An ARM case for scratch block s (its address), or false to draw again.
bool arm_case(std::mt19937& rng, u32 s, Op& op) {
  u32 w = static_cast<u32>(rng());
  u32 cond = rng() % 3 ? 14 : rng() % 14;
  w = (w & 0x0FFFFFFF) | cond << 28;
  ArmOp c = arm_decode(w, 9);
  for (u32& r : op.regs) r = reg_value(rng);
  auto set = [&w](int at, u32 r) { w = (w & ~(15u << at)) | r << at; };
  // fields the architecture wants zero stay zero (qemu refuses them else)
  if (is_dp(c)) {
    for (int at : {0, 8, 12, 16}) set(at, rng() % 13);
    u32 opcode = (w >> 21) & 15;
    if (opcode >= 8 && opcode <= 11) set(12, 0);   // TST, TEQ, CMP, CMN
    if (opcode == 13 || opcode == 15) set(16, 0);  // MOV, MVN
  } else if (c == ArmOp::kMul || c == ArmOp::kMla || c == ArmOp::kUmull || c == ArmOp::kUmlal ||
             c == ArmOp::kSmull || c == ArmOp::kSmlal) {
    std::vector<u32> r = distinct(rng, 4, 12);
    set(0, r[0]);
    set(8, r[1]);
    set(12, c == ArmOp::kMul ? 0 : r[2]);
    set(16, r[3]);
  } else if (c == ArmOp::kLdr || c == ArmOp::kStr || c == ArmOp::kLdrb || c == ArmOp::kStrb) {
    std::vector<u32> r = distinct(rng, 3, 12);  // base, data, offset register
    set(16, r[0]);
    set(12, r[1]);
    bool bytes = c == ArmOp::kLdrb || c == ArmOp::kStrb;
    u32 off = bytes ? rng() % 28 : (rng() % 7) * 4;
    if (w & (1u << 25)) {
      w &= ~0xFF0u;  // LSL #0
      set(0, r[2]);
      op.regs[r[2]] = off;
    } else {
      w = (w & ~0xFFFu) | off;
    }
    if (!(w & (1u << 24))) w &= ~(1u << 21);  // post-indexed: no T form
    op.regs[r[0]] = s + 32;
  } else if (c == ArmOp::kLdrh || c == ArmOp::kStrh || c == ArmOp::kLdrsb || c == ArmOp::kLdrsh) {
    std::vector<u32> r = distinct(rng, 3, 12);
    set(16, r[0]);
    set(12, r[1]);
    u32 off = c == ArmOp::kLdrsb ? rng() % 28 : (rng() % 14) * 2;
    if (w & (1u << 22)) {
      w = (w & ~0xF0Fu) | (off & 0xF0) << 4 | (off & 0xF);
    } else {
      w &= ~0xF00u;
      set(0, r[2]);
      op.regs[r[2]] = off;
    }
    if (!(w & (1u << 24))) w &= ~(1u << 21);
    op.regs[r[0]] = s + 32;
  } else {
    return false;
  }
  op.insn = w;
  op.thumb = false;
  op.flags = static_cast<u32>(rng()) & 0xF0000000u;
  return arm_decode(w, 9) == c;
}

// A Thumb case (registers r0-r11: r12 carries the call into it under qemu).
bool thumb_case(std::mt19937& rng, u32 s, Op& op) {
  u16 h = static_cast<u16>(rng());
  ThumbOp c = thumb_decode(h, 9);
  for (u32& r : op.regs) r = reg_value(rng);
  int size = 0;  // of a load or store
  switch (c) {
    case ThumbOp::kStrReg:
    case ThumbOp::kLdrReg:
    case ThumbOp::kStrImm:
    case ThumbOp::kLdrImm:
      size = 4;
      break;
    case ThumbOp::kStrhReg:
    case ThumbOp::kLdrhReg:
    case ThumbOp::kLdrshReg:
    case ThumbOp::kStrhImm:
    case ThumbOp::kLdrhImm:
      size = 2;
      break;
    case ThumbOp::kStrbReg:
    case ThumbOp::kLdrbReg:
    case ThumbOp::kLdrsbReg:
    case ThumbOp::kStrbImm:
    case ThumbOp::kLdrbImm:
      size = 1;
      break;
    default:
      break;
  }
  if (size) {
    std::vector<u32> r = distinct(rng, 3, 7);  // base, data, offset register
    h = static_cast<u16>((h & ~0x3Fu) | r[0] << 3 | r[1]);
    bool reg_form = c <= ThumbOp::kLdrshReg;
    if (reg_form) {
      h = static_cast<u16>((h & ~0x1C0u) | r[2] << 6);
      op.regs[r[2]] = (rng() % (60 / size)) * size;
    } else {
      u32 max = size == 4 ? 15 : 31;
      h = static_cast<u16>((h & ~0x7C0u) | (rng() % (max + 1)) << 6);
    }
    op.regs[r[0]] = s;
  } else if (c == ThumbOp::kHiAdd || c == ThumbOp::kHiCmp || c == ThumbOp::kHiMov) {
    u32 rd = (h & 7u) | ((h >> 4) & 8u), rm = (h >> 3) & 15u;
    if (rd > 11 || rm > 11) return false;
  } else if (c == ThumbOp::kAluMul) {
    if ((h & 7u) == ((h >> 3) & 7u)) return false;
  } else if (!(c >= ThumbOp::kLslImm && c <= ThumbOp::kAluMvn)) {
    return false;
  }
  op.insn = h;
  op.thumb = true;
  op.flags = static_cast<u32>(rng()) & 0xF0000000u;
  return true;
}

std::vector<Op> draw(u32 seed, int narm, int nthumb, Layout const& l) {
  std::mt19937 rng(seed);
  std::vector<Op> ops;
  while (static_cast<int>(ops.size()) < narm + nthumb) {
    Op op{};
    u32 s = l.scratch() + static_cast<u32>(ops.size()) * kBlock;
    bool thumb = static_cast<int>(ops.size()) >= narm;
    if (thumb ? thumb_case(rng, s, op) : arm_case(rng, s, op)) ops.push_back(op);
  }
  return ops;
}

// The qemu program: per case, load r0-r12 and the flags from its input
// block, run the instruction (Thumb ones through a BLX to a stub), store
// r0-r12 and the CPSR to its output block; then write the outputs and the
// scratch blocks to standard output and exit.
std::vector<u8> program(std::vector<Op> const& ops, Layout const& l) {
  std::vector<u32> code;
  auto here = [&] { return kEntry + 4 * static_cast<u32>(code.size()); };
  for (size_t k = 0; k < ops.size(); ++k) {
    Op const& op = ops[k];
    size_t lits = code.size() + 2;
    code.push_back(0xE59FE000);  // ldr lr, [pc]     (the input block)
    code.push_back(0xEA000001);  // b past the two literals
    code.push_back(kInputs + static_cast<u32>(k) * kBlock);
    code.push_back(l.outputs() + static_cast<u32>(k) * kBlock);
    code.push_back(0xE59E0034);  // ldr r0, [lr, #52]
    code.push_back(0xE128F000);  // msr cpsr_f, r0
    code.push_back(0xE89E1FFF);  // ldmia lr, {r0-r12}
    if (op.thumb) {
      code.push_back(0xE28FC005);               // add r12, pc, #5  (the stub, Thumb)
      code.push_back(0xE12FFF3C);               // blx r12
      code.push_back(0xEA000000);               // b past the stub
      code.push_back(op.insn | 0x4770u << 16);  // the instruction; bx lr
    } else {
      code.push_back(op.insn);
    }
    u32 back = here() + 8 - (kEntry + 4 * static_cast<u32>(lits + 1));
    code.push_back(0xE51FE000 | back);  // ldr lr, [pc, #-back]  (the output block)
    code.push_back(0xE88E1FFF);         // stmia lr, {r0-r12}
    code.push_back(0xE10F0000);         // mrs r0, cpsr
    code.push_back(0xE58E0034);         // str r0, [lr, #52]
  }
  code.push_back(0xE3A00001);  // mov r0, #1
  code.push_back(0xE59F1014);  // ldr r1, [pc, #20]
  code.push_back(0xE59F2014);  // ldr r2, [pc, #20]
  code.push_back(0xE3A07004);  // mov r7, #4  (write)
  code.push_back(0xEF000000);  // svc 0
  code.push_back(0xE3A00000);  // mov r0, #0
  code.push_back(0xE3A07001);  // mov r7, #1  (exit)
  code.push_back(0xEF000000);  // svc 0
  code.push_back(l.outputs());
  code.push_back(l.end() - l.outputs());

  std::vector<u8> image(l.end() - kBase, 0);
  auto put = [&](u32 addr, u32 v) { std::memcpy(&image[addr - kBase], &v, 4); };
  for (size_t i = 0; i < code.size(); ++i) put(kEntry + 4 * static_cast<u32>(i), code[i]);
  EXPECT_LT(kEntry + 4 * code.size(), kInputs) << "the code runs into the data";
  for (size_t k = 0; k < ops.size(); ++k) {
    u32 in = kInputs + static_cast<u32>(k) * kBlock;
    for (int r = 0; r < 13; ++r) put(in + 4 * r, ops[k].regs[r]);
    put(in + 52, ops[k].flags);
    u32 s = l.scratch() + static_cast<u32>(k) * kBlock;
    for (u32 i = 0; i < kBlock; ++i)
      image[s - kBase + i] = static_cast<u8>(scratch_byte(static_cast<u32>(k), i));
  }
  Elf32_Ehdr eh{};
  std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
  eh.e_ident[EI_CLASS] = ELFCLASS32;
  eh.e_ident[EI_DATA] = ELFDATA2LSB;
  eh.e_ident[EI_VERSION] = EV_CURRENT;
  eh.e_type = ET_EXEC;
  eh.e_machine = EM_ARM;
  eh.e_version = EV_CURRENT;
  eh.e_entry = kEntry;
  eh.e_phoff = sizeof eh;
  eh.e_flags = EF_ARM_EABI_VER5;
  eh.e_ehsize = sizeof eh;
  eh.e_phentsize = sizeof(Elf32_Phdr);
  eh.e_phnum = 1;
  Elf32_Phdr ph{};
  ph.p_type = PT_LOAD;
  ph.p_vaddr = ph.p_paddr = kBase;
  ph.p_filesz = ph.p_memsz = static_cast<u32>(image.size());
  ph.p_flags = PF_R | PF_W | PF_X;
  ph.p_align = 0x1000;
  std::memcpy(image.data(), &eh, sizeof eh);
  std::memcpy(image.data() + sizeof eh, &ph, sizeof ph);
  return image;
}

std::string qemu() {
  for (char const* p : {"/usr/bin/qemu-arm", "/usr/local/bin/qemu-arm"})
    if (access(p, X_OK) == 0) return p;
  return "";
}

// qemu's outputs and scratch blocks; empty when the run failed.
std::vector<u8> run_qemu(std::string const& exe, std::vector<u8> const& image, size_t want) {
  char path[] = "/tmp/stagehand-qemu-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return {};
  bool ok = write(fd, image.data(), image.size()) == static_cast<ssize_t>(image.size());
  close(fd);
  chmod(path, 0700);
  std::vector<u8> out;
  if (ok) {
    std::string cmd = exe + " -cpu arm946 " + path;
    if (FILE* p = popen(cmd.c_str(), "r")) {
      u8 buf[65536];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.insert(out.end(), buf, buf + n);
      if (pclose(p) != 0) out.clear();
    }
  }
  if (std::getenv("STAGEHAND_QEMU_KEEP"))
    std::fprintf(stderr, "program kept: %s\n", path);
  else
    unlink(path);
  if (out.size() != want) out.clear();
  return out;
}

u32 word_at(std::vector<u8> const& v, size_t at) {
  u32 w;
  std::memcpy(&w, v.data() + at, 4);
  return w;
}

std::string describe(Op const& op) {
  char text[256];
  int n = std::snprintf(text, sizeof text, "%s %0*X (%s), flags %X, regs", op.thumb ? "Thumb" : "ARM",
                        op.thumb ? 4 : 8, op.insn,
                        op.thumb ? thumb_op_name(thumb_decode(static_cast<u16>(op.insn), 9))
                                 : arm_op_name(arm_decode(op.insn, 9)),
                        op.flags >> 28);
  std::string s(text, static_cast<size_t>(n));
  for (u32 r : op.regs) {
    std::snprintf(text, sizeof text, " %X", r);
    s += text;
  }
  return s;
}

TEST(QemuDifferential, DataProcessingMultipliesAndLoadsStoresMatchTheArm946) {
  std::string exe = qemu();
  if (exe.empty()) GTEST_SKIP() << "no qemu-arm (Debian's qemu-user)";
  u32 seed = 1;
  if (char const* s = std::getenv("STAGEHAND_QEMU_SEED"))
    seed = static_cast<u32>(std::strtoul(s, nullptr, 0));
  std::printf("seed %u (STAGEHAND_QEMU_SEED)\n", seed);
  int const narm = 2500, nthumb = 2500;
  Layout l{static_cast<u32>(narm + nthumb)};
  std::vector<Op> ops = draw(seed, narm, nthumb, l);
  std::vector<u8> got = run_qemu(exe, program(ops, l), l.end() - l.outputs());
  ASSERT_FALSE(got.empty()) << "qemu-arm did not run the program";

  int failures = 0;
  for (size_t k = 0; k < ops.size() && failures < 20; ++k) {
    Op const& op = ops[k];
    SCOPED_TRACE(describe(op));
    interp_test::reset_machine();
    u32 s = l.scratch() + static_cast<u32>(k) * kBlock;
    for (u32 i = 0; i < kBlock; ++i) {
      u8 b = static_cast<u8>(scratch_byte(static_cast<u32>(k), i));
      nds_mem_write(9, s + i, &b, 1);
    }
    if (op.thumb) {
      u16 code[2] = {static_cast<u16>(op.insn), interp_test::kThumbReturn};
      nds_mem_write(9, interp_test::kCode, code, 4);
    } else {
      u32 code[2] = {op.insn, interp_test::kArmReturn};
      nds_mem_write(9, interp_test::kCode, code, 8);
    }
    ArmContext& c = interp_test::fresh_cpu(9);
    for (int r = 0; r < 13; ++r) c.r[r] = op.regs[r];
    c.n = op.flags >> 31;
    c.z = (op.flags >> 30) & 1;
    c.c = (op.flags >> 29) & 1;
    c.v = (op.flags >> 28) & 1;
    c.r[14] = op.thumb ? kRet | 1 : kRet;
    arm_interpret(c, op.thumb ? interp_test::kCode | 1 : interp_test::kCode);

    bool same = c.next_pc == (op.thumb ? (kRet | 1) : kRet);
    size_t out = static_cast<size_t>(k) * kBlock;
    for (int r = 0; r < (op.thumb ? 12 : 13); ++r) {
      u32 want = word_at(got, out + 4 * r);
      EXPECT_EQ(c.r[r], want) << "r" << r;
      same = same && c.r[r] == want;
    }
    u32 cpsr = word_at(got, out + 52) & 0xF8000000u;
    u32 flags = c.n << 31 | c.z << 30 | c.c << 29 | c.v << 28 | c.q << 27;
    EXPECT_EQ(flags, cpsr) << "flags";
    same = same && flags == cpsr;
    size_t scratch = static_cast<size_t>(l.scratch() - l.outputs()) + static_cast<size_t>(k) * kBlock;
    for (u32 i = 0; i < kBlock; i += 4) {
      u32 want = word_at(got, scratch + i);
      u32 have = interp_test::get_word(9, s + i);
      EXPECT_EQ(have, want) << "scratch word " << i;
      same = same && have == want;
    }
    if (!same) ++failures;
  }
}

}  // namespace
