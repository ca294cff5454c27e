// The real-time clock driven bit by bit as the games do: date and time in
// BCD from DS time, both command bit orders, the writable registers, and
// the host's time of day in windowed runs.
#include "machine/rtc.h"

#include <gtest/gtest.h>

#include <ctime>
#include <vector>

#include "machine/spi.h"

namespace {

constexpr u16 kData = 0x01, kClock = 0x02, kSelect = 0x04, kOut = 0x10;

void send(u8 b) {
  for (int k = 0; k < 8; ++k) {
    u16 bit = (b >> k) & 1;
    rtc_write(kSelect | kOut | bit);
    rtc_write(kSelect | kOut | kClock | bit);
  }
}

u8 receive() {
  u8 b = 0;
  for (int k = 0; k < 8; ++k) {
    rtc_write(kSelect);
    b |= (rtc_read() & kData) << k;
    rtc_write(kSelect | kClock);
  }
  return b;
}

// One transfer: select, the command, bytes written, bytes read, deselect.
std::vector<u8> command(u8 cmd, std::vector<u8> const& data, size_t reads) {
  rtc_write(kClock);
  rtc_write(kSelect | kClock);
  send(cmd);
  for (u8 b : data) send(b);
  std::vector<u8> out;
  for (size_t k = 0; k < reads; ++k) out.push_back(receive());
  rtc_write(kClock);
  return out;
}

// Commands in the clock's own order: fixed code 6, register, read bit.
u8 cmd(int reg, bool read) { return static_cast<u8>((read ? 0x80 : 0) | reg << 4 | 6); }
u8 reversed(u8 b) {
  u8 r = 0;
  for (int k = 0; k < 8; ++k) r |= ((b >> k) & 1) << (7 - k);
  return r;
}

class Rtc : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now = 0;
    g_cfg.window = 0;
    spi_reset();
  }
  void TearDown() override {
    g_now = 0;
    g_cfg.window = 0;
  }
};

TEST_F(Rtc, DateAndTimeAtDsTimeZero) {
  std::vector<u8> const expect = {0x09, 0x04, 0x20, 0x01, 0x52, 0x00, 0x00};  // 2009-04-20 Mon 12:00:00
  EXPECT_EQ(command(cmd(2, true), {}, 7), expect);
  EXPECT_EQ(command(reversed(cmd(2, true)), {}, 7), expect);  // 0x65 as some games send it
  EXPECT_EQ(command(cmd(6, true), {}, 3), (std::vector<u8>{0x52, 0x00, 0x00}));
}

TEST_F(Rtc, TimeAdvancesWithDsTime) {
  struct Case {
    u64 seconds;
    u8 hour, minute, second;
  } const cases[] = {
      {1, 0x52, 0x00, 0x01},
      {59, 0x52, 0x00, 0x59},
      {60, 0x52, 0x01, 0x00},
      {3600 + 61, 0x53, 0x01, 0x01},
      {10 * 3600 + 59 * 60 + 59, 0x62, 0x59, 0x59},   // 22:59:59
      {12 * 3600, 0x00, 0x00, 0x00},                  // midnight, no PM bit
      {12 * 3600 + 11 * 3600 + 7, 0x11, 0x00, 0x07},  // 11:00:07
      {24 * 3600, 0x52, 0x00, 0x00},                  // wraps after a day, same date
  };
  for (auto const& c : cases) {
    g_now = c.seconds * kDsHz;
    EXPECT_EQ(command(cmd(2, true), {}, 7),
              (std::vector<u8>{0x09, 0x04, 0x20, 0x01, c.hour, c.minute, c.second}))
        << c.seconds;
    g_now = c.seconds * kDsHz - 1;  // just before: the previous second
    std::vector<u8> before = command(cmd(6, true), {}, 3);
    EXPECT_NE(before[2], c.second) << c.seconds;
  }
}

TEST_F(Rtc, Registers) {
  EXPECT_EQ(command(cmd(0, true), {}, 1)[0], 0x02);  // 24-hour mode
  command(cmd(0, false), {0xFF}, 0);
  EXPECT_EQ(command(cmd(0, true), {}, 1)[0], 0x0E);  // only bits 1-3 are written
  command(cmd(0, false), {0x00}, 0);
  EXPECT_EQ(command(cmd(0, true), {}, 1)[0], 0x00);
  // the clock cannot be set
  command(cmd(2, false), {0x99, 0x12, 0x31, 0x05, 0x23, 0x59, 0x59}, 0);
  command(cmd(6, false), {0x23, 0x59, 0x59}, 0);
  EXPECT_EQ(command(cmd(2, true), {}, 7), (std::vector<u8>{0x09, 0x04, 0x20, 0x01, 0x52, 0x00, 0x00}));
  // alarms, status 2, adjustment and the free register store what is written
  command(cmd(1, false), {0x81, 0x82, 0x83}, 0);
  command(cmd(5, false), {0x91, 0x92, 0x93}, 0);
  command(cmd(4, false), {0x44}, 0);
  command(cmd(3, false), {0x33}, 0);
  command(cmd(7, false), {0x77}, 0);
  EXPECT_EQ(command(cmd(1, true), {}, 3), (std::vector<u8>{0x81, 0x82, 0x83}));
  EXPECT_EQ(command(cmd(5, true), {}, 3), (std::vector<u8>{0x91, 0x92, 0x93}));
  EXPECT_EQ(command(cmd(4, true), {}, 1)[0], 0x44);
  EXPECT_EQ(command(cmd(3, true), {}, 1)[0], 0x33);
  EXPECT_EQ(command(cmd(7, true), {}, 1)[0], 0x77);
  // reading past the prepared bytes gives zeros
  EXPECT_EQ(command(cmd(4, true), {}, 3), (std::vector<u8>{0x44, 0x00, 0x00}));
}

TEST_F(Rtc, RegisterReadBack) {
  rtc_write(0x0017);
  EXPECT_EQ(rtc_read(), 0x0017);  // the CPU drives the data line: as written
  rtc_write(0x0006);
  EXPECT_EQ(rtc_read() & kOut, 0);
  spi_reset();
  EXPECT_EQ(rtc_read(), 0);
}

TEST_F(Rtc, WindowedRunsShowTheHostsTimeOfDay) {
  g_cfg.window = 1;
  spi_reset();
  std::time_t now = std::time(nullptr);
  std::tm local;
  ASSERT_TRUE(localtime_r(&now, &local));
  std::vector<u8> t = command(cmd(6, true), {}, 3);
  auto from_bcd = [](u8 b) { return (b >> 4) * 10 + (b & 15); };
  int hour = from_bcd(t[0] & 0x3F), minute = from_bcd(t[1]), second = from_bcd(t[2]);
  EXPECT_EQ((t[0] & 0x40) != 0, hour >= 12);
  int clock = hour * 3600 + minute * 60 + second;
  int host = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec % 60;
  int diff = (host - clock + 86400) % 86400;
  EXPECT_LE(std::min(diff, 86400 - diff), 2) << hour << ":" << minute << ":" << second;
  // and runs on with DS time
  g_now = 60 * kDsHz;
  std::vector<u8> later = command(cmd(6, true), {}, 3);
  int clock2 = from_bcd(later[0] & 0x3F) * 3600 + from_bcd(later[1]) * 60 + from_bcd(later[2]);
  EXPECT_EQ((clock2 - clock + 86400) % 86400, 60);
  // the date stays the clock's own
  EXPECT_EQ(std::vector<u8>(command(cmd(2, true), {}, 7)).at(0), 0x09);
}

}  // namespace
