// The real-time clock on its bit-banged serial register (0x04000138). The
// date is fixed and the time advances with DS time, so headless runs are
// reproducible; windowed runs start at the host's time of day.
#include "rtc.h"

#include <cstring>
#include <ctime>

namespace {

u16 g_rtc_io;  // the register as the CPU reads it
u8 g_in;       // byte being received, LSB first
int g_in_bit;
int g_in_pos;  // bytes received since select
u8 g_out[8];   // bytes prepared by a read command
int g_out_bit;
int g_out_pos;
u8 g_out_last;  // the bit last shifted out
u8 g_rcmd;      // bit 7 read, bits 0-2 register

u8 g_stat1 = 0x02;  // 24-hour mode
u8 g_stat2;
u8 g_alarm1[3];
u8 g_alarm2[3];
u8 g_adjust;
u8 g_free;

u64 g_day_start;  // seconds after midnight at DS time 0

u8 bcd(u64 v) { return static_cast<u8>((v / 10) << 4 | v % 10); }

u8 reversed(u8 b) {
  u8 r = 0;
  for (int k = 0; k < 8; ++k) r |= ((b >> k) & 1) << (7 - k);
  return r;
}

// 2009-04-20, a Monday, whatever the time.
void datetime(u8 out[7]) {
  u64 s = g_day_start + nds_now() / kDsHz;
  u64 hour = s / 3600 % 24, minute = s / 60 % 60, second = s % 60;
  out[0] = 0x09;
  out[1] = 0x04;
  out[2] = 0x20;
  out[3] = 0x01;
  out[4] = static_cast<u8>(bcd(hour) | (hour >= 12 ? 0x40 : 0));
  out[5] = bcd(minute);
  out[6] = bcd(second);
}

void prepare_read() {
  u8 dt[7];
  switch (g_rcmd & 7) {
    case 0:
      g_out[0] = g_stat1;
      break;
    case 1:
      std::memcpy(g_out, g_alarm1, 3);
      break;
    case 2:
      datetime(g_out);
      break;
    case 3:
      g_out[0] = g_adjust;
      break;
    case 4:
      g_out[0] = g_stat2;
      break;
    case 5:
      std::memcpy(g_out, g_alarm2, 3);
      break;
    case 6:
      datetime(dt);
      std::memcpy(g_out, dt + 4, 3);
      break;
    case 7:
      g_out[0] = g_free;
      break;
  }
}

void data_written(int i, u8 b) {
  switch (g_rcmd & 7) {
    case 0:
      if (i == 0) g_stat1 = (g_stat1 & 0x71) | (b & 0x0E);
      break;
    case 1:
      if (i < 3) g_alarm1[i] = b;
      break;
    case 5:
      if (i < 3) g_alarm2[i] = b;
      break;
    case 3:
      if (i == 0) g_adjust = b;
      break;
    case 4:
      if (i == 0) g_stat2 = b;
      break;
    case 7:
      if (i == 0) g_free = b;
      break;
    default:  // the clock itself cannot be set
      break;
  }
}

void byte_received() {
  u8 b = g_in;
  if (g_in_pos == 0) {
    // games send the command either way round; the fixed code 6 in the low
    // nibble tells which
    if ((b & 0x0F) != 6) b = reversed(b);
    g_rcmd = (b & 0x80) | ((b >> 4) & 7);
    std::memset(g_out, 0, sizeof g_out);
    if (g_rcmd & 0x80) prepare_read();
  } else if (!(g_rcmd & 0x80)) {
    data_written(g_in_pos - 1, b);
  }
  g_in = 0;
  g_in_bit = 0;
  ++g_in_pos;
}

}  // namespace

void rtc_reset() {
  g_rtc_io = 0;
  g_in = 0;
  g_in_bit = g_in_pos = 0;
  std::memset(g_out, 0, sizeof g_out);
  g_out_bit = g_out_pos = 0;
  g_out_last = 0;
  g_rcmd = 0;
  g_stat1 = 0x02;
  g_stat2 = 0;
  std::memset(g_alarm1, 0, sizeof g_alarm1);
  std::memset(g_alarm2, 0, sizeof g_alarm2);
  g_adjust = g_free = 0;
  g_day_start = 12 * 3600;
  if (g_cfg.window) {
    std::time_t now = std::time(nullptr);
    std::tm local;
    if (localtime_r(&now, &local))
      g_day_start = static_cast<u64>(local.tm_hour) * 3600 + static_cast<u64>(local.tm_min) * 60 +
                    static_cast<u64>(local.tm_sec % 60);
  }
}

void rtc_write(u16 value) {
  if (value & 0x04) {
    if (!(g_rtc_io & 0x04)) {
      g_in = 0;
      g_in_bit = g_in_pos = 0;
      g_out_bit = g_out_pos = 0;
    }
    // bits move on writes with the clock low
    if (!(value & 0x02)) {
      if (value & 0x10) {
        g_in |= (value & 1) << g_in_bit;
        if (++g_in_bit == 8) byte_received();
      } else {
        g_out_last = (g_out[g_out_pos] >> g_out_bit) & 1;
        if (++g_out_bit == 8) {
          g_out_bit = 0;
          if (g_out_pos < 7) ++g_out_pos;
        }
      }
    }
  }
  g_rtc_io = (value & 0x10) ? value : static_cast<u16>((value & ~0x11u) | g_out_last);
}

u16 rtc_read() { return g_rtc_io; }
