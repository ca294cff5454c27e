// Decode tables of the ARM and Thumb sets, built at compile time from the
// encoding patterns below. A pattern lists the index bits most significant
// first ('0', '1', 'x' for either; spaces only group); the first pattern
// that matches an index gives its class.
#include "arm_decode.h"

namespace {

// Finds the class of an instruction by table lookup, with the tables filled at compile time. fix
// turns the pattern strings into mask and value pairs, classify tries them in order for each
// possible index, and build stores the results in one ARM and one Thumb table per CPU;
// build_uncond does the same for condition 15. At run time arm_decode only picks a table and an
// entry, and the two name functions turn a class into text. The order of the rows is part of their
// meaning: narrow patterns, and undefined holes, have to stand before the broader ones that also
// cover them.
struct Pattern {
  char const* bits;
  u8 op;
  bool v5;  // ARMv5TE only: undefined on the ARM7
};

// The class is kept as a plain byte so that ARM and Thumb rows share one type; build casts it back
// to the right enum.
constexpr Pattern arm(char const* bits, ArmOp op, bool v5 = false) { return {bits, static_cast<u8>(op), v5}; }
constexpr Pattern thumb(char const* bits, ThumbOp op, bool v5 = false) {
  return {bits, static_cast<u8>(op), v5};
}

// ARM index: instruction bits 27-20, then bits 7-4.
constexpr Pattern kArmPatterns[] = {
    // multiplies and swaps: 000x xxxx 1001
    arm("0000 000x 1001", ArmOp::kMul),
    arm("0000 001x 1001", ArmOp::kMla),
    arm("0000 100x 1001", ArmOp::kUmull),
    arm("0000 101x 1001", ArmOp::kUmlal),
    arm("0000 110x 1001", ArmOp::kSmull),
    arm("0000 111x 1001", ArmOp::kSmlal),
    arm("0001 0x00 1001", ArmOp::kSwp),
    arm("000x xxxx 1001", ArmOp::kUndefined),
    // halfword, signed and doubleword transfers; post-indexed with W is not
    // an encoding of them
    arm("0000 xx1x 1xx1", ArmOp::kUndefined),
    arm("000x xxx1 1011", ArmOp::kLdrh),
    arm("000x xxx0 1011", ArmOp::kStrh),
    arm("000x xxx1 1101", ArmOp::kLdrsb),
    arm("000x xxx0 1101", ArmOp::kLdrd, true),
    arm("000x xxx1 1111", ArmOp::kLdrsh),
    arm("000x xxx0 1111", ArmOp::kStrd, true),
    // miscellaneous space: TST/TEQ/CMP/CMN encodings with S clear
    arm("0001 0x00 0000", ArmOp::kMrs),
    arm("0001 0x10 0000", ArmOp::kMsrReg),
    arm("0001 0010 0001", ArmOp::kBx),
    arm("0001 0110 0001", ArmOp::kClz, true),
    arm("0001 0010 0011", ArmOp::kBlxReg, true),
    arm("0001 0xx0 0101", ArmOp::kQarith, true),
    arm("0001 0000 1xx0", ArmOp::kSmlaXY, true),
    arm("0001 0010 1x00", ArmOp::kSmlawY, true),
    arm("0001 0010 1x10", ArmOp::kSmulwY, true),
    arm("0001 0100 1xx0", ArmOp::kSmlalXY, true),
    arm("0001 0110 1xx0", ArmOp::kSmulXY, true),
    arm("0001 0xx0 xxxx", ArmOp::kUndefined),
    arm("0011 0x10 xxxx", ArmOp::kMsrImm),
    arm("0011 0x00 xxxx", ArmOp::kUndefined),
    // data processing
    arm("000x xxxx xxx0", ArmOp::kDpImmShift),
    arm("000x xxxx 0xx1", ArmOp::kDpRegShift),
    arm("001x xxxx xxxx", ArmOp::kDpImm),
    // single transfers; a register offset with bit 4 set is the media space
    arm("011x xxxx xxx1", ArmOp::kUndefined),
    arm("01xx x0x1 xxxx", ArmOp::kLdr),
    arm("01xx x0x0 xxxx", ArmOp::kStr),
    arm("01xx x1x1 xxxx", ArmOp::kLdrb),
    arm("01xx x1x0 xxxx", ArmOp::kStrb),
    arm("100x xxx1 xxxx", ArmOp::kLdm),
    arm("100x xxx0 xxxx", ArmOp::kStm),
    arm("1010 xxxx xxxx", ArmOp::kB),
    arm("1011 xxxx xxxx", ArmOp::kBl),
    // coprocessor space: only register transfers (MRC, MCR)
    arm("1110 xxx1 xxx1", ArmOp::kMrc),
    arm("1110 xxx0 xxx1", ArmOp::kMcr),
    arm("1111 xxxx xxxx", ArmOp::kSwi),
    arm("11xx xxxx xxxx", ArmOp::kUndefined),
};

// Same index for the unconditional space (condition 15), ARM9 only.
constexpr Pattern kUncondPatterns[] = {
    arm("101x xxxx xxxx", ArmOp::kBlxImm, true),
    arm("0111 x101 xxx1", ArmOp::kUndefined),
    arm("01x1 x101 xxxx", ArmOp::kPld, true),
};

// Thumb index: instruction bits 15-6.
constexpr Pattern kThumbPatterns[] = {
    thumb("00011 00 xxx", ThumbOp::kAddReg),
    thumb("00011 01 xxx", ThumbOp::kSubReg),
    thumb("00011 10 xxx", ThumbOp::kAddImm3),
    thumb("00011 11 xxx", ThumbOp::kSubImm3),
    thumb("00000 xxxxx", ThumbOp::kLslImm),
    thumb("00001 xxxxx", ThumbOp::kLsrImm),
    thumb("00010 xxxxx", ThumbOp::kAsrImm),
    thumb("00100 xxxxx", ThumbOp::kMovImm),
    thumb("00101 xxxxx", ThumbOp::kCmpImm),
    thumb("00110 xxxxx", ThumbOp::kAddImm8),
    thumb("00111 xxxxx", ThumbOp::kSubImm8),
    thumb("010000 0000", ThumbOp::kAluAnd),
    thumb("010000 0001", ThumbOp::kAluEor),
    thumb("010000 0010", ThumbOp::kAluLsl),
    thumb("010000 0011", ThumbOp::kAluLsr),
    thumb("010000 0100", ThumbOp::kAluAsr),
    thumb("010000 0101", ThumbOp::kAluAdc),
    thumb("010000 0110", ThumbOp::kAluSbc),
    thumb("010000 0111", ThumbOp::kAluRor),
    thumb("010000 1000", ThumbOp::kAluTst),
    thumb("010000 1001", ThumbOp::kAluNeg),
    thumb("010000 1010", ThumbOp::kAluCmp),
    thumb("010000 1011", ThumbOp::kAluCmn),
    thumb("010000 1100", ThumbOp::kAluOrr),
    thumb("010000 1101", ThumbOp::kAluMul),
    thumb("010000 1110", ThumbOp::kAluBic),
    thumb("010000 1111", ThumbOp::kAluMvn),
    thumb("010001 00xx", ThumbOp::kHiAdd),
    thumb("010001 01xx", ThumbOp::kHiCmp),
    thumb("010001 10xx", ThumbOp::kHiMov),
    thumb("010001 110x", ThumbOp::kBx),
    thumb("010001 111x", ThumbOp::kBlxReg, true),
    thumb("01001 xxxxx", ThumbOp::kLdrPc),
    thumb("0101 000 xxx", ThumbOp::kStrReg),
    thumb("0101 001 xxx", ThumbOp::kStrhReg),
    thumb("0101 010 xxx", ThumbOp::kStrbReg),
    thumb("0101 011 xxx", ThumbOp::kLdrsbReg),
    thumb("0101 100 xxx", ThumbOp::kLdrReg),
    thumb("0101 101 xxx", ThumbOp::kLdrhReg),
    thumb("0101 110 xxx", ThumbOp::kLdrbReg),
    thumb("0101 111 xxx", ThumbOp::kLdrshReg),
    thumb("01100 xxxxx", ThumbOp::kStrImm),
    thumb("01101 xxxxx", ThumbOp::kLdrImm),
    thumb("01110 xxxxx", ThumbOp::kStrbImm),
    thumb("01111 xxxxx", ThumbOp::kLdrbImm),
    thumb("10000 xxxxx", ThumbOp::kStrhImm),
    thumb("10001 xxxxx", ThumbOp::kLdrhImm),
    thumb("10010 xxxxx", ThumbOp::kStrSp),
    thumb("10011 xxxxx", ThumbOp::kLdrSp),
    thumb("10100 xxxxx", ThumbOp::kAddPc),
    thumb("10101 xxxxx", ThumbOp::kAddSp),
    thumb("1011 0000 xx", ThumbOp::kSpAdjust),
    thumb("1011 010x xx", ThumbOp::kPush),
    thumb("1011 110x xx", ThumbOp::kPop),
    thumb("1011 xxxx xx", ThumbOp::kUndefined),  // BKPT and the rest
    thumb("11000 xxxxx", ThumbOp::kStmia),
    thumb("11001 xxxxx", ThumbOp::kLdmia),
    thumb("1101 1111 xx", ThumbOp::kSwi),
    thumb("1101 1110 xx", ThumbOp::kUndefined),  // condition 14
    thumb("1101 xxxx xx", ThumbOp::kBCond),
    thumb("11100 xxxxx", ThumbOp::kB),
    thumb("11101 xxxxx", ThumbOp::kBlxSuffix, true),
    thumb("11110 xxxxx", ThumbOp::kBlPrefix),
    thumb("11111 xxxxx", ThumbOp::kBlSuffix),
};

// Counts index bits only, so the spaces that group a pattern have no effect.
constexpr int width(char const* bits) {
  int n = 0;
  for (char const* p = bits; *p; ++p)
    if (*p != ' ') ++n;
  return n;
}

template <size_t N>
constexpr bool widths_are(Pattern const (&ps)[N], int w) {
  for (Pattern const& p : ps)
    if (width(p.bits) != w) return false;
  return true;
}
// A pattern one character short or long would shift its bits and match the wrong instructions
// without any other sign, so the build stops here. 12 bits give the 4096 entries of an ARM table,
// 10 bits the 1024 of a Thumb table.
static_assert(widths_are(kArmPatterns, 12) && widths_are(kUncondPatterns, 12));
static_assert(widths_are(kThumbPatterns, 10));

// A pattern as the bits it fixes and their values.
struct Fixed {
  // An index matches when (index & mask) == value. Bits marked 'x' are 0 in both, so value never
  // has a bit outside mask.
  u16 mask = 0, value = 0;
  u8 op = 0;
  bool v5 = false;
};

template <size_t N>
struct FixedList {
  // Wrapped in a struct because a function cannot return a bare array.
  Fixed items[N];
};

template <size_t N>
constexpr FixedList<N> fix(Pattern const (&ps)[N]) {
  FixedList<N> out{};
  for (size_t k = 0; k < N; ++k) {
    Fixed f{0, 0, ps[k].op, ps[k].v5};
    for (char const* p = ps[k].bits; *p; ++p) {
      if (*p == ' ') continue;
      // Each character shifts one bit in from the right, so the first ends up highest. "1010 xxxx
      // xxxx" gives mask 0xF00 and value 0xA00.
      f.mask = static_cast<u16>(f.mask << 1 | (*p != 'x'));
      f.value = static_cast<u16>(f.value << 1 | (*p == '1'));
    }
    out.items[k] = f;
  }
  return out;
}

// The string patterns are reduced once here, so that the loops over thousands of indices compare
// integers and do not parse text each time.
constexpr auto kArmFixed = fix(kArmPatterns);
constexpr auto kUncondFixed = fix(kUncondPatterns);
constexpr auto kThumbFixed = fix(kThumbPatterns);

// First matching pattern's class; classes the CPU lacks and indices no
// pattern covers are class 0 (undefined).
template <size_t N>
constexpr u8 classify(FixedList<N> const& ps, unsigned index, bool v5) {
  // Index 0x009 fits both "0000 000x 1001" (kMul) and the later "000x xxxx 1001" (kUndefined), and
  // gets kMul because that row stands first. A match the CPU lacks ends the search as undefined;
  // it does not go on to later rows.
  for (Fixed const& p : ps.items)
    if ((index & p.mask) == p.value) return (p.v5 && !v5) ? 0 : p.op;
  return 0;
}

constexpr bool is_dp(u8 op) {
  // Sees only the three base classes that stand in the patterns, before refine adds an operation
  // to them.
  return op == static_cast<u8>(ArmOp::kDpImmShift) || op == static_cast<u8>(ArmOp::kDpRegShift) ||
         op == static_cast<u8>(ArmOp::kDpImm);
}

// A data-processing class with its operation (index bits 5-8, instruction
// bits 21-24) added.
constexpr u8 refine(u8 op, unsigned index) {
  // Each data-processing class is the start of a run of 16 values, one per operation. The
  // instruction 0xE3A00001 has index 0x3A0, and (0x3A0 >> 5) & 15 = 13, which is "mov" in
  // kDpNames. The S bit, index bit 4, is dropped and has to be read from the instruction itself.
  return is_dp(op) ? static_cast<u8>(op + ((index >> 5) & 15u)) : op;
}

constexpr DecodeTables build() {
  DecodeTables t{};
  for (int k = 0; k < 2; ++k) {
    // Table 0 is for the ARM9 and table 1 for the ARM7; arm_decode picks them by the same rule.
    bool v5 = k == 0;
    for (unsigned i = 0; i < 4096; ++i)
      t.arm[k][i] = static_cast<ArmOp>(refine(classify(kArmFixed, i, v5), i));
    for (unsigned i = 0; i < 1024; ++i) t.thumb[k][i] = static_cast<ThumbOp>(classify(kThumbFixed, i, v5));
  }
  return t;
}

// Being constexpr, this forces the whole build to happen in the compiler, so nothing is computed
// at start.
constexpr DecodeTables kBuilt = build();

constexpr ArmOp uncond_class(unsigned index) {
  // The ARMv5 rows are always allowed because arm_decode uses this table for the ARM9 only. An
  // index that no row covers becomes undefined.
  return static_cast<ArmOp>(classify(kUncondFixed, index, true));
}

// A struct for the same reason as FixedList: build_uncond has to return the array.
struct UncondTable {
  ArmOp op[4096];
};
constexpr UncondTable build_uncond() {
  UncondTable t{};
  for (unsigned i = 0; i < 4096; ++i) t.op[i] = uncond_class(i);
  return t;
}
constexpr UncondTable kUncond = build_uncond();

// In the order of the 4-bit operation field of the instruction, which is the number refine adds.
char const* const kDpNames[16] = {"and", "eor", "sub", "rsb", "add", "adc", "sbc", "rsc",
                                  "tst", "teq", "cmp", "cmn", "orr", "mov", "bic", "mvn"};

// Names of the classes after the data-processing ranges.
char const* const kArmNames[] = {
    "mrs",     "msr-reg", "msr-imm", "bx",   "blx-reg", "clz",   "qarith",  "smlaxy", "smlawy", "smulwy",
    "smlalxy", "smulxy",  "mul",     "mla",  "umull",   "umlal", "smull",   "smlal",  "swp",    "ldrh",
    "strh",    "ldrsb",   "ldrsh",   "ldrd", "strd",    "ldr",   "str",     "ldrb",   "strb",   "ldm",
    "stm",     "b",       "bl",      "mrc",  "mcr",     "swi",   "blx-imm", "pld",
};
// Checks only the count. The names also have to stand in the order of the enum from kMrs on, and a
// swapped pair would pass unnoticed.
static_assert(sizeof kArmNames / sizeof *kArmNames ==
              static_cast<size_t>(ArmOp::kCount) - static_cast<size_t>(ArmOp::kMrs));

char const* const kThumbNames[] = {
    "undefined", "lsl-imm",   "lsr-imm",  "asr-imm",  "add-reg",    "sub-reg",   "add-imm3",  "sub-imm3",
    "mov-imm",   "cmp-imm",   "add-imm8", "sub-imm8", "and",        "eor",       "lsl",       "lsr",
    "asr",       "adc",       "sbc",      "ror",      "tst",        "neg",       "cmp",       "cmn",
    "orr",       "mul",       "bic",      "mvn",      "hi-add",     "hi-cmp",    "hi-mov",    "bx",
    "blx-reg",   "ldr-pc",    "str-reg",  "strh-reg", "strb-reg",   "ldrsb-reg", "ldr-reg",   "ldrh-reg",
    "ldrb-reg",  "ldrsh-reg", "str-imm",  "ldr-imm",  "strb-imm",   "ldrb-imm",  "strh-imm",  "ldrh-imm",
    "str-sp",    "ldr-sp",    "add-pc",   "add-sp",   "sp-adjust",  "push",      "pop",       "stmia",
    "ldmia",     "b-cond",    "swi",      "b",        "blx-suffix", "bl-prefix", "bl-suffix",
};
// As above, a check of the count alone; here the list starts at value 0, so "undefined" is its
// first entry.
static_assert(sizeof kThumbNames / sizeof *kThumbNames == static_cast<size_t>(ThumbOp::kCount));

}  // namespace

// constinit makes sure the table is ready before any code runs, also for initialisers in other
// source files.
constinit DecodeTables const kDecode = kBuilt;

// Any cpu other than 9 is decoded as the ARM7.
ArmOp arm_decode(u32 insn, int cpu) {
  // Condition 15 is split off first because its bits mean other instructions. 0xFA000000 has index
  // 0xA00, which is kB in the ordinary table but kBlxImm here on the ARM9, and undefined on the
  // ARM7. The other conditions do not affect the class.
  if (insn >> 28 != 15) return kDecode.arm[cpu == 9 ? 0 : 1][arm_op_index(insn)];
  return cpu == 9 ? kUncond.op[arm_op_index(insn)] : ArmOp::kUndefined;
}

char const* arm_op_name(ArmOp op) {
  int k = static_cast<int>(op);
  // Has to come before the range test: undefined is class 0, below kMrs, and would otherwise be
  // taken for a data-processing class.
  if (op == ArmOp::kUndefined) return "undefined";
  // The three runs of 16 follow one another, so the remainder is the operation whichever run it
  // is: an offset of 29 gives 13, "mov". The name does not tell the three operand forms apart.
  if (op < ArmOp::kMrs) return kDpNames[(k - static_cast<int>(ArmOp::kDpImmShift)) % 16];
  return op < ArmOp::kCount ? kArmNames[k - static_cast<int>(ArmOp::kMrs)] : "?";
}
char const* thumb_op_name(ThumbOp op) {
  // Undefined needs no case of its own here, since it is entry 0 of the list; values from kCount
  // on give "?".
  return op < ThumbOp::kCount ? kThumbNames[static_cast<int>(op)] : "?";
}
