// The ARM7's SPI bus and its three devices: power management, the firmware
// flash (an image generated at every boot with fixed user settings) and the
// touch-screen controller. Every byte completes at once.
#include "spi.h"

#include <algorithm>
#include <cstring>

#include "bios.h"
#include "rtc.h"

namespace {

constexpr u32 kFwSize = 0x20000;
constexpr u32 kUserSettings = 0x1FE00;

u8 g_fw[kFwSize];

// bus
u16 g_spicnt;
bool g_sel;
int g_dev;
u32 g_n;
u8 g_spidata;

// power management: control register with the sound amplifier and both
// backlights on; the registers only store what is written
u8 g_pm[8] = {0x0D, 0x00, 0x01, 0x00, 0x40, 0x00, 0x00, 0x00};
u8 g_pm_index;

// firmware flash
u8 g_cmd;
u32 g_addr;
u8 g_fw_status;

// touch-screen controller (12-bit ADC values: pixel x 16)
bool g_pen;
u16 g_pen_x, g_pen_y;
u16 g_tsc_val;
int g_tsc_left;

void put16(u8* p, u32 v) {
  p[0] = static_cast<u8>(v);
  p[1] = static_cast<u8>(v >> 8);
}

void build_user_settings(u8* u) {
  std::memset(u, 0, 0x100);
  put16(u + 0x00, 5);  // version
  u[0x02] = 0;         // favourite colour
  u[0x03] = 1;         // birthday: 1 January
  u[0x04] = 1;
  char const* nick = "Kestrel";
  for (int k = 0; nick[k]; ++k) put16(u + 0x06 + 2 * k, static_cast<u8>(nick[k]));
  put16(u + 0x1A, 7);
  put16(u + 0x50, 0);  // empty message
  // calibration points agree with the touch controller: ADC = pixel x 16
  put16(u + 0x58, 0);
  put16(u + 0x5A, 0);
  u[0x5C] = 0;
  u[0x5D] = 0;
  put16(u + 0x5E, 0x0FF0);
  put16(u + 0x60, 0x0BF0);
  u[0x62] = 0xFF;
  u[0x63] = 0xBF;
  put16(u + 0x64, 0x0031);  // English, backlight level 3
  put16(u + 0x70, 0);       // update counter
  put16(u + 0x72, bios_crc16(0xFFFF, u, 0x70));
}

void build_firmware() {
  std::memset(g_fw, 0, 0x200);
  std::memset(g_fw + 0x200, 0xFF, kFwSize - 0x200);
  g_fw[0x1D] = 0xFF;  // console type: Nintendo DS
  put16(g_fw + 0x20, kUserSettings / 8);
  put16(g_fw + 0x2C, 0x138);
  static u8 const kMac[6] = {0x00, 0x09, 0xBF, 0x11, 0x22, 0x33};
  std::memcpy(g_fw + 0x36, kMac, 6);
  put16(g_fw + 0x3C, 0x3FFE);  // enabled wireless channels
  put16(g_fw + 0x2A, bios_crc16(0, g_fw + 0x2C, 0x138));
  build_user_settings(g_fw + kUserSettings);
  std::memcpy(g_fw + kUserSettings + 0x100, g_fw + kUserSettings, 0x100);
}

u8 power_byte(u32 n, u8 b) {
  if (n == 0) {
    g_pm_index = b;
    return 0;
  }
  u8& reg = g_pm[g_pm_index & 7];
  if (g_pm_index & 0x80) return reg;
  reg = b;
  return 0;
}

u8 firmware_byte(u32 n, u8 b) {
  if (n == 0) {
    g_cmd = b;
    g_addr = 0;
    switch (b) {
      case 0x03:
      case 0x0B:
      case 0x02:
      case 0x0A:
      case 0x05:
      case 0x9F:
        break;
      // the latch commands are single-byte transfers: they act at once
      case 0x04:
        g_fw_status &= 0x7D;
        break;
      case 0x06:
        g_fw_status |= 0x02;
        break;
      default:
        nds_once("firmware cmd", b, "firmware: command %02X not done", b);
        break;
    }
    return 0;
  }
  switch (g_cmd) {
    case 0x03:
    case 0x0B:
    case 0x02:
    case 0x0A:
      if (n <= 3) {
        g_addr = (g_addr << 8 | b) & 0xFFFFFF;
        if (n == 3 && (g_cmd == 0x03 || g_cmd == 0x0B)) nds_trace("firmware: read from %06X", g_addr);
        return 0;
      }
      if (g_cmd == 0x0B && n == 4) return 0;  // dummy byte of FAST READ
      if (g_cmd == 0x03 || g_cmd == 0x0B) return g_fw[g_addr++ & (kFwSize - 1)];
      if (g_fw_status & 0x02) {
        u8& cell = g_fw[g_addr & (kFwSize - 1)];
        cell = g_cmd == 0x02 ? cell & b : b;  // page program only clears bits
      }
      ++g_addr;
      return 0;
    case 0x04:
      g_fw_status &= 0x7D;
      return 0;
    case 0x06:
      g_fw_status |= 0x02;
      return 0;
    case 0x05:
      return g_fw_status;
    case 0x9F:
      return n == 1 ? 0x20 : n == 2 ? 0x40 : n == 3 ? 0x12 : 0xFF;
    default:
      return 0xFF;
  }
}

u16 conversion(int channel) {
  switch (channel) {
    case 0:
      return 0x2D4;
    case 1:
      return g_pen ? g_pen_y : 0xFFF;
    case 3:
      return g_pen ? 0x200 : 0;
    case 4:
      return g_pen ? 0xE00 : 0xFFF;
    case 5:
      return g_pen ? g_pen_x : 0;
    case 7:
      return 0x358;
    default:  // battery, auxiliary
      return 0;
  }
}

u8 touch_byte(u8 b) {
  u8 out = 0;
  if (g_tsc_left == 2)
    out = static_cast<u8>(g_tsc_val >> 5);
  else if (g_tsc_left == 1)
    out = static_cast<u8>((g_tsc_val << 3) & 0xFF);
  if (g_tsc_left > 0) --g_tsc_left;
  if (b & 0x80) {
    u16 v = conversion((b >> 4) & 7);
    if (b & 0x08) v &= 0xFF0;  // 8-bit mode
    g_tsc_val = v;
    g_tsc_left = 2;
  }
  return out;
}

void data_write(u8 b) {
  if (!(g_spicnt & 0x8000)) return;
  int dev = (g_spicnt >> 8) & 3;
  if (!g_sel || dev != g_dev) {
    g_sel = true;
    g_dev = dev;
    g_n = 0;
  }
  u8 out = 0;
  switch (dev) {
    case 0:
      out = power_byte(g_n, b);
      break;
    case 1:
      out = firmware_byte(g_n, b);
      break;
    case 2:
      out = touch_byte(b);
      break;
    default:
      break;
  }
  g_spidata = out;
  ++g_n;
  if (!(g_spicnt & 0x0800)) g_sel = false;
  if (g_spicnt & 0x4000) nds_irq_raise(7, 23);
}

void cnt_write(u16 value) {
  g_spicnt = value & 0xCF03;
  if (!(g_spicnt & 0x8000)) g_sel = false;
}

}  // namespace

void spi_reset() {
  build_firmware();
  g_spicnt = 0;
  g_sel = false;
  g_dev = 0;
  g_n = 0;
  g_spidata = 0;
  g_pm_index = 0;
  g_cmd = 0;
  g_addr = 0;
  g_fw_status = 0;
  g_pen = false;
  g_pen_x = g_pen_y = 0;
  g_tsc_val = 0;
  g_tsc_left = 0;
  rtc_reset();
}

u8 const* firmware_user_settings() { return g_fw + kUserSettings; }

void spi_write(unsigned addr, unsigned value, int len) {
  if ((addr & 0xFF) == 0xC0) {
    cnt_write(static_cast<u16>(value));
    if (len == 4) data_write(static_cast<u8>(value >> 16));
  } else {
    data_write(static_cast<u8>(value));
  }
}

u16 spi_read(unsigned addr, int len) {
  if ((addr & 0xFF) == 0xC0) return g_spicnt;
  return g_spidata;
}

void spi_set_pen(bool down, int x, int y) {
  g_pen = down;
  g_pen_x = static_cast<u16>(std::clamp(x, 0, 255) * 16);
  g_pen_y = static_cast<u16>(std::clamp(y, 0, 191) * 16);
}
