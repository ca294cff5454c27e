// Input scripts (every item kind, malformed items), the per-VBlank input
// with and without a script, the gamepad mapping and what reaches the key
// registers and the touch screen.
#include "machine/input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/mmio.h"
#include "machine/spi.h"

namespace {

// Drives the input path from script text to guest-visible hardware. input_parse turns a script
// into steps, input_vblank folds the steps active at one VBlank into an NdsInput, and the
// installed hook sees that frame. nds_apply_input also adds the gamepad's keys, and its effect is
// read back from the key registers and the touch controller. Script, hook, window setting and SPI
// state are process-wide, so the fixture sets them up before each test and the recording hook
// collects frames in g_seen.
struct Seen {
  u64 vblank;
  NdsInput in;
};
std::vector<Seen> g_seen;
// Stores a copy of the frame as the hook receives it, so the tests can check what a hook is shown,
// with the gamepad keys already merged in.
void record(NdsInput& in, u64 vblank) { g_seen.push_back({vblank, in}); }

class Input : public ::testing::Test {
 protected:
  void SetUp() override {
    input_reset();
    g_seen.clear();
    g_cfg.window = 0;
    nds_set_input_hook(record);
    spi_reset();
  }
  // Takes the recorder out again, so that input applied by later tests in this process no longer
  // lands in g_seen.
  void TearDown() override {
    input_reset();
    nds_set_input_hook(nullptr);
    g_cfg.window = 0;
  }
};

constexpr u64 kMax = ~0ull;

// The end is exclusive: 12:B:2 gives first 12 and end 14, so B is held at VBlanks 12 and 13.
bool same(ScriptStep const& a, ScriptStep const& b) {
  return a.first == b.first && a.end == b.end && a.keys == b.keys && a.pad == b.pad && a.touch == b.touch &&
         a.x == b.x && a.y == b.y;
}

TEST_F(Input, ParsesEveryItemKind) {
  // Without a hold count a step lasts nine VBlanks, so 10:A ends at 19. Button names split into
  // two masks: DS keys go to keys, PAD_ names to pad. The ten names that give 0xFFC fill bits 2 to
  // 11, all key bits but A and B. A start of 2^64-1 plus nine would wrap round to 8, hence the
  // saturated end.
  struct Case {
    char const* script;
    std::vector<ScriptStep> steps;
  } const cases[] = {
      {"10:A", {{10, 19, kKeyA, 0, false, 0, 0}}},
      {"10:A+B:1", {{10, 11, kKeyA | kKeyB, 0, false, 0, 0}}},
      {"30:tap:128:96", {{30, 39, 0, 0, true, 128, 96}}},
      {"30:tap:0:191:2", {{30, 32, 0, 0, true, 0, 191}}},
      {"5:tap:300:-4:1", {{5, 6, 0, 0, true, 255, 0}}},  // pen positions clamped to the screen
      {"1:SELECT+START+RIGHT+LEFT+UP+DOWN+R+L+X+Y", {{1, 10, 0xFFCu, 0, false, 0, 0}}},
      {"2:PAD_SOUTH+START", {{2, 11, kKeyStart, 1u << 0, false, 0, 0}}},
      {"2:PAD_DRIGHT+PAD_LSHOULDER+PAD_START", {{2, 11, 0, 1u << 14 | 1u << 9 | 1u << 6, false, 0, 0}}},
      {",,10:X,,20:Y:3,", {{10, 19, kKeyX, 0, false, 0, 0}, {20, 23, kKeyY, 0, false, 0, 0}}},
      {"7:L:5:extra:fields", {{7, 12, kKeyL, 0, false, 0, 0}}},
      {"0:A:0", {{0, 0, kKeyA, 0, false, 0, 0}}},
      {"18446744073709551615:A", {{kMax, kMax, kKeyA, 0, false, 0, 0}}},  // saturates
      {"10:A:18446744073709551615", {{10, kMax, kKeyA, 0, false, 0, 0}}},
      {"", {}},
  };
  for (auto const& c : cases) {
    // Parsing adds to the script already there, so without this each case would also see the steps
    // of the cases before it.
    input_reset();
    input_parse(c.script);
    std::vector<ScriptStep> const& got = input_script();
    // Must stop the test on a mismatch, since the loop below indexes the expected steps by the
    // parsed count.
    ASSERT_EQ(got.size(), c.steps.size()) << c.script;
    for (size_t k = 0; k < got.size(); ++k)
      EXPECT_TRUE(same(got[k], c.steps[k])) << c.script << " step " << k;
  }
  input_reset();
  input_parse("1:A");
  input_parse("2:B");  // appends
  EXPECT_EQ(input_script().size(), 2u);
}

// A malformed item fails the boot with one line naming it (control bytes
// escaped), before any guest code runs.
TEST_F(Input, MalformedItemsFailNamingThem) {
  // A bad number is reported with the whole item and then the field, which may be empty, as in
  // 10:A: with nothing after the last colon. An unknown button is reported by its name alone.
  // Names are case-sensitive, so a is no button.
  struct Case {
    char const* script;
    char const* message;
  } const cases[] = {
      {"10", "input: 10 is not VBL:WHAT"},
      {"10:A,20", "input: 20 is not VBL:WHAT"},
      {"x:A", "input: x:A: x is not a number"},
      {":A", "input: :A:  is not a number"},
      {" 10:A", "input:  10:A:  10 is not a number"},
      {"-1:A", "input: -1:A: -1 is not a number"},
      {"99999999999999999999:A", "input: 99999999999999999999:A: 99999999999999999999 is not a number"},
      {"10:A:x", "input: 10:A:x: x is not a number"},
      {"10:A:", "input: 10:A::  is not a number"},
      {"10:A:-2", "input: 10:A:-2: -2 is not a number"},
      {"10:tap:1", "input: 10:tap:1: tap:X:Y"},
      {"10:tap", "input: 10:tap: tap:X:Y"},
      {"10:tap:a:5", "input: 10:tap:a:5: a is not a number"},
      {"10:tap:5:0x10", "input: 10:tap:5:0x10: 0x10 is not a number"},
      {"10:tap:+5:5", "input: 10:tap:+5:5: +5 is not a number"},
      {"10:tap:5:5:", "input: 10:tap:5:5::  is not a number"},
      {"10:tap:5:5:1.5", "input: 10:tap:5:5:1.5: 1.5 is not a number"},
      {"10:a", "input: no button a"},
      {"10:A+", "input: no button "},
      {"10:", "input: no button "},
      {"10:PAD_GUIDE", "input: no button PAD_GUIDE"},
      {"10:A\n", "input: no button A\\x0A"},
      {"10:\x1b[2J", "input: no button \\x1B[2J"},
      {"1\x7f:A", "input: 1\\x7F:A: 1\\x7F is not a number"},
  };
  for (auto const& c : cases) {
    input_reset();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(input_parse(c.script)) << c.script;
    // Comparing the whole of stderr also proves that nothing but the one line was printed.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(c.message) + "\n") << c.script;
  }
  input_reset();
}

TEST_F(Input, ScriptedVBlanks) {
  // The first tap covers VBlanks 30 to 38 and the second only 32, so the pen jumps to 10,20 for
  // one frame and then returns. 0:X:1 ends at 1, before the first VBlank checked.
  input_parse("10:A,12:B:2,30:tap:128:96,32:tap:10:20:1,40:PAD_SOUTH:1,0:X:1");
  struct Case {
    u64 v;
    u32 keys;
    bool touch;
    i32 x, y;
    u32 pad;
  } const cases[] = {
      {1, 0, false, 0, 0, 0},  // VBlank 0 never comes: the first is 1
      {9, 0, false, 0, 0, 0},
      {10, kKeyA, false, 0, 0, 0},
      {12, kKeyA | kKeyB, false, 0, 0, 0},  // overlapping steps combine
      {13, kKeyA | kKeyB, false, 0, 0, 0},
      {14, kKeyA, false, 0, 0, 0},
      {18, kKeyA, false, 0, 0, 0},
      {19, 0, false, 0, 0, 0},
      {30, 0, true, 128, 96, 0},
      {32, 0, true, 10, 20, 0},  // the later tap in the script wins
      {33, 0, true, 128, 96, 0},
      {38, 0, true, 128, 96, 0},
      {39, 0, false, 0, 0, 0},
      {40, kKeyB, false, 0, 0, 1},  // the gamepad's south button: DS key B, and the button for the hook
  };
  for (auto const& c : cases) {
    g_seen.clear();
    input_vblank(c.v);
    ASSERT_EQ(g_seen.size(), 1u) << c.v;
    NdsInput const& in = g_seen[0].in;
    EXPECT_EQ(g_seen[0].vblank, c.v);
    EXPECT_EQ(in.keys, c.keys) << c.v;
    EXPECT_EQ(in.touch, c.touch) << c.v;
    // The position is compared only while the pen is down.
    if (c.touch) {
      EXPECT_EQ(in.x, c.x) << c.v;
      EXPECT_EQ(in.y, c.y) << c.v;
    }
    EXPECT_EQ(in.pad, c.pad) << c.v;
    EXPECT_EQ(in.keyboard, nullptr);
  }
  // also in a windowed run
  g_cfg.window = 1;
  g_seen.clear();
  input_vblank(10);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].in.keys, kKeyA);
}

TEST_F(Input, WithoutAScript) {
  // headless: the hook runs once per VBlank on empty input
  input_vblank(1);
  input_vblank(2);
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[1].vblank, 2u);
  EXPECT_EQ(g_seen[1].in.keys, 0u);
  EXPECT_FALSE(g_seen[1].in.touch);
  EXPECT_EQ(g_seen[1].in.pad, 0u);
  EXPECT_EQ(g_seen[1].in.keyboard, nullptr);
  // windowed: the window applies host input itself
  g_cfg.window = 1;
  // With a window and no script input_vblank leaves the hook alone, so the count stays at the two
  // headless calls. With a script it runs the hook even when windowed, as the test above shows.
  input_vblank(3);
  EXPECT_EQ(g_seen.size(), 2u);
}

TEST_F(Input, GamepadButtonsBecomeDsKeys) {
  // The button is a bit number in the pad mask; a key of 0 marks a button that has no DS key.
  struct Case {
    u32 button;
    u32 key;
  } const cases[] = {
      {0, kKeyB},     {1, kKeyA},     {2, kKeyY},      {3, kKeyX}, {4, kKeySelect}, {5, 0},
      {6, kKeyStart}, {7, 0},         {8, 0},          {9, kKeyL}, {10, kKeyR},     {11, kKeyUp},
      {12, kKeyDown}, {13, kKeyLeft}, {14, kKeyRight}, {15, 0},
  };
  for (auto const& c : cases) {
    NdsInput in;
    in.pad = 1u << c.button;
    in.keys = kKeyStart;  // keys from elsewhere stay
    nds_apply_input(in, 1);
    // For button 6 the key is START, which is already held, so only pad_keys shows that the
    // mapping took place.
    EXPECT_EQ(in.pad_keys, c.key) << c.button;
    EXPECT_EQ(in.keys, kKeyStart | c.key) << c.button;
    EXPECT_EQ(in.pad, 1u << c.button);
  }
}

// Both key registers are active low: a held key reads as 0. The extended one is read through the
// ARM7 and holds X in bit 0, Y in bit 1 and the pen in bit 6.
u16 keyinput() { return static_cast<u16>(nds_mmio_read(9, 0x04000130, 2)); }
u16 extkeyin() { return static_cast<u16>(nds_mmio_read(7, 0x04000136, 2)); }

// Reads the touch controller's X and Y conversions.
std::pair<u32, u32> pen_adc() {
  // One conversion takes three SPI bytes: the control byte, then two that clock out the 12-bit
  // result. The first of these carries the upper seven bits and the second the lower five in its
  // top bits, so 0x7F and 0xF8 give 0xFE0 | 0x1F = 0xFFF.
  auto conv = [](u8 control) {
    u32 v = 0;
    for (int k = 0; k < 3; ++k) {
      // Chip select is held through the first two bytes and released with the third, so the next
      // conversion starts with a fresh control byte.
      spi_write(0x040001C0, static_cast<u16>(0x8200 | (k < 2 ? 0x800 : 0)), 2);
      spi_write(0x040001C2, k == 0 ? control : 0, 2);
      u8 out = static_cast<u8>(spi_read(0x040001C2, 2));
      if (k == 1) v = out << 5;
      if (k == 2) v |= out >> 3;
    }
    return v;
  };
  return {conv(0xD0), conv(0x90)};
}

TEST_F(Input, KeyRegistersAndTouchScreen) {
  NdsInput in;
  in.keys = kKeyX;
  in.touch = true;
  in.x = 100;
  in.y = 50;
  nds_apply_input(in, 1);
  // 0x7F is the idle value; X held clears bit 0 and the pen down clears bit 6, which leaves 0x3E.
  EXPECT_EQ(extkeyin(), 0x3E);
  EXPECT_EQ(keyinput(), 0x3FF);  // X is not among the ten KEYINPUT keys
  // The controller reads 16 units per pixel: 100 * 16 = 1600 and 50 * 16 = 800.
  EXPECT_EQ(pen_adc(), (std::pair<u32, u32>{1600, 800}));

  in = NdsInput{};
  in.keys = kKeyA | kKeyL | kKeyY;
  nds_apply_input(in, 2);
  EXPECT_EQ(keyinput(), 0x3FF & ~(kKeyA | kKeyL));
  // Only Y, bit 1, is low; bit 6 is high again because the new frame has no touch.
  EXPECT_EQ(extkeyin(), 0x7D);
  EXPECT_EQ(pen_adc(), (std::pair<u32, u32>{0, 0xFFF}));  // pen up

  // out-of-screen positions from the host are clamped
  in = NdsInput{};
  in.touch = true;
  in.x = 1000;
  in.y = -20;
  nds_apply_input(in, 3);
  EXPECT_EQ(pen_adc(), (std::pair<u32, u32>{255 * 16, 0}));
}

TEST_F(Input, TheHookMayRewriteTheFrame) {
  // The hook runs before the registers are written, so its changes reach the guest: A is replaced
  // by START and the pen goes down at 20 * 16 = 320 and 30 * 16 = 480.
  nds_set_input_hook([](NdsInput& in, u64 vblank) {
    in.keys = kKeyStart;
    in.touch = true;
    in.x = 20;
    in.y = 30;
  });
  NdsInput in;
  in.keys = kKeyA;
  nds_apply_input(in, 5);
  EXPECT_EQ(keyinput(), 0x3FF & ~kKeyStart);
  EXPECT_EQ(extkeyin(), 0x3F);
  EXPECT_EQ(pen_adc(), (std::pair<u32, u32>{320, 480}));
}

}  // namespace
