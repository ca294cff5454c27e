// The SPI bus: the generated firmware (fields, CRCs, user settings), the
// flash commands, the touch-screen controller and power management.
#include "machine/spi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Bitwise CRC-16/ARC, independent of the system's table.
u16 crc16(u16 crc, u8 const* p, size_t n) {
  for (size_t k = 0; k < n; ++k) {
    crc ^= p[k];
    for (int b = 0; b < 8; ++b) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc;
}

// One transfer on device dev: chip select held over every byte but the last.
std::vector<u8> transfer(int dev, std::vector<u8> const& bytes) {
  std::vector<u8> out;
  for (size_t k = 0; k < bytes.size(); ++k) {
    u16 cnt = static_cast<u16>(0x8000 | dev << 8 | (k + 1 < bytes.size() ? 0x0800 : 0));
    spi_write(0x040001C0, cnt, 2);
    spi_write(0x040001C2, bytes[k], 2);
    out.push_back(static_cast<u8>(spi_read(0x040001C2, 2)));
  }
  return out;
}

std::vector<u8> fw_read(u32 addr, size_t n) {
  std::vector<u8> t = {0x03, static_cast<u8>(addr >> 16), static_cast<u8>(addr >> 8), static_cast<u8>(addr)};
  t.resize(4 + n, 0);
  std::vector<u8> out = transfer(1, t);
  return std::vector<u8>(out.begin() + 4, out.end());
}

u32 le16(std::vector<u8> const& v, size_t at) { return v[at] | v[at + 1] << 8; }

class Spi : public ::testing::Test {
 protected:
  void SetUp() override {
    spi_reset();
    nds_cpu(7).iflags = 0;
  }
};

TEST_F(Spi, CrcReference) {
  u8 const text[] = "123456789";
  EXPECT_EQ(crc16(0, text, 9), 0xBB3D);
  EXPECT_EQ(crc16(0xFFFF, text, 9), 0x4B37);
}

TEST_F(Spi, FirmwareHeader) {
  std::vector<u8> h = fw_read(0, 0x200);
  EXPECT_EQ(h[0x1D], 0xFF);
  EXPECT_EQ(le16(h, 0x20) * 8, 0x1FE00u);
  EXPECT_EQ(le16(h, 0x2C), 0x138u);
  EXPECT_EQ(le16(h, 0x2A), crc16(0, h.data() + 0x2C, 0x138));
  EXPECT_EQ(std::vector<u8>(h.begin() + 0x36, h.begin() + 0x3C),
            (std::vector<u8>{0x00, 0x09, 0xBF, 0x11, 0x22, 0x33}));
  EXPECT_EQ(le16(h, 0x3C), 0x3FFEu);
  EXPECT_EQ(h[0x00], 0);
  EXPECT_EQ(h[0x1FF], 0);
  std::vector<u8> rest = fw_read(0x200, 0x100);
  EXPECT_EQ(rest, std::vector<u8>(0x100, 0xFF));
  EXPECT_EQ(fw_read(0x1FDFF, 1)[0], 0xFF);
}

TEST_F(Spi, UserSettingsTwiceWithTheirCrc) {
  std::vector<u8> a = fw_read(0x1FE00, 0x100), b = fw_read(0x1FF00, 0x100);
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::vector<u8>(firmware_user_settings(), firmware_user_settings() + 0x100), a);
  EXPECT_EQ(le16(a, 0x72), crc16(0xFFFF, a.data(), 0x70));
  EXPECT_EQ(le16(a, 0x00), 5u);
  EXPECT_EQ(a[0x03], 1);
  EXPECT_EQ(a[0x04], 1);
  std::string nick;
  for (u32 k = 0; k < le16(a, 0x1A); ++k) nick += static_cast<char>(le16(a, 0x06 + 2 * k));
  EXPECT_EQ(nick, "Kestrel");
  EXPECT_EQ(le16(a, 0x06 + 14), 0u);
  EXPECT_EQ(le16(a, 0x50), 0u);
  // calibration: ADC = screen pixel x 16, as the touch controller answers
  EXPECT_EQ(le16(a, 0x5E), a[0x62] * 16u);
  EXPECT_EQ(le16(a, 0x60), a[0x63] * 16u);
  EXPECT_EQ(a[0x62], 255);
  EXPECT_EQ(a[0x63], 191);
  EXPECT_EQ(le16(a, 0x64), 0x31u);
  for (size_t k = 0x74; k < 0x100; ++k) EXPECT_EQ(a[k], 0) << k;
}

TEST_F(Spi, FlashCommands) {
  // identification, status and the latch
  EXPECT_EQ(transfer(1, {0x9F, 0, 0, 0, 0}), (std::vector<u8>{0, 0x20, 0x40, 0x12, 0xFF}));
  EXPECT_EQ(transfer(1, {0x05, 0}), (std::vector<u8>{0, 0x00}));
  transfer(1, {0x06});
  EXPECT_EQ(transfer(1, {0x05, 0}), (std::vector<u8>{0, 0x02}));
  // page write stores, page program only clears bits; the latch stays
  transfer(1, {0x0A, 0x01, 0x00, 0x00, 0x12, 0x34});
  EXPECT_EQ(fw_read(0x10000, 2), (std::vector<u8>{0x12, 0x34}));
  transfer(1, {0x02, 0x01, 0x00, 0x00, 0xFF, 0x30});
  EXPECT_EQ(fw_read(0x10000, 2), (std::vector<u8>{0x12, 0x30}));
  transfer(1, {0x0A, 0x01, 0x00, 0x00, 0xFF});
  EXPECT_EQ(fw_read(0x10000, 1)[0], 0xFF);
  transfer(1, {0x04});
  transfer(1, {0x0A, 0x01, 0x00, 0x00, 0x55});
  EXPECT_EQ(fw_read(0x10000, 1)[0], 0xFF);
  // fast read has a dummy byte; addresses wrap at 128 KiB
  std::vector<u8> fast = transfer(1, {0x0B, 0x01, 0xFE, 0x00, 0, 0, 0});
  EXPECT_EQ(std::vector<u8>(fast.begin() + 5, fast.end()), fw_read(0x1FE00, 2));
  EXPECT_EQ(fw_read(0x3FE00, 16), fw_read(0x1FE00, 16));
  EXPECT_EQ(transfer(1, {0x42, 0, 0}), (std::vector<u8>{0, 0xFF, 0xFF}));
  // the image is rebuilt at every boot
  spi_reset();
  EXPECT_EQ(fw_read(0x10000, 1)[0], 0xFF);
}

TEST_F(Spi, TouchController) {
  struct Case {
    char const* what;
    bool pen;
    int x, y;
    std::vector<u8> bytes, out;
  } const cases[] = {
      {"X at 100", true, 100, 50, {0xD0, 0, 0}, {0, 0x32, 0x00}},  // 1600 = 0x640
      {"Y at 50", true, 100, 50, {0x90, 0, 0}, {0, 0x19, 0x00}},   // 800 = 0x320
      {"chained X then Y", true, 100, 50, {0xD0, 0, 0x90, 0, 0}, {0, 0x32, 0x00, 0x19, 0x00}},
      {"pen up Y", false, 0, 0, {0x90, 0, 0}, {0, 0x7F, 0xF8}},  // 0xFFF
      {"pen up X", false, 0, 0, {0xD0, 0, 0}, {0, 0, 0}},
      {"pen up Z1", false, 0, 0, {0xB0, 0, 0}, {0, 0, 0}},
      {"pen down Z1", true, 1, 1, {0xB0, 0, 0}, {0, 0x10, 0x00}},     // 0x200
      {"pen down Z2", true, 1, 1, {0xC0, 0, 0}, {0, 0x70, 0x00}},     // 0xE00
      {"temperature 0", false, 0, 0, {0x80, 0, 0}, {0, 0x16, 0xA0}},  // 0x2D4
      {"temperature 1", true, 9, 9, {0xF0, 0, 0}, {0, 0x1A, 0xC0}},   // 0x358
      {"battery", true, 9, 9, {0xA0, 0, 0}, {0, 0, 0}},
      {"8-bit mode", true, 100, 50, {0xD8, 0, 0}, {0, 0x32, 0x00}},
      {"8-bit mode drops the low bits", false, 0, 0, {0x98, 0, 0}, {0, 0x7F, 0x80}},  // 0xFF0
      {"x clamped to the screen", true, 400, 50, {0xD0, 0, 0}, {0, 0x7F, 0x80}},      // 255 x 16
      {"y clamped to the screen", true, 0, 999, {0x90, 0, 0}, {0, 0x5F, 0x80}},       // 191 x 16
      {"negative clamped to 0", true, -5, -5, {0xD0, 0, 0}, {0, 0, 0}},
  };
  for (auto const& c : cases) {
    spi_reset();
    spi_set_pen(c.pen, c.x, c.y);
    EXPECT_EQ(transfer(2, c.bytes), c.out) << c.what;
  }
}

TEST_F(Spi, PowerManagementStores) {
  EXPECT_EQ(transfer(0, {0x80, 0}), (std::vector<u8>{0, 0x0D}));
  EXPECT_EQ(transfer(0, {0x84, 0}), (std::vector<u8>{0, 0x40}));
  transfer(0, {0x04, 0x55});
  EXPECT_EQ(transfer(0, {0x84, 0}), (std::vector<u8>{0, 0x55}));
  spi_reset();  // kept across a reset
  EXPECT_EQ(transfer(0, {0x84, 0}), (std::vector<u8>{0, 0x55}));
  transfer(0, {0x04, 0x40});
}

TEST_F(Spi, Bus) {
  spi_write(0x040001C0, 0xFFFF, 2);
  EXPECT_EQ(spi_read(0x040001C0, 2), 0xCF03);
  // disabled: bytes are ignored
  spi_write(0x040001C0, 0x0100, 2);
  spi_write(0x040001C2, 0x9F, 2);
  EXPECT_EQ(spi_read(0x040001C2, 2), 0);
  // a change of device begins a new transfer
  spi_write(0x040001C0, 0x8900, 2);
  spi_write(0x040001C2, 0x9F, 2);
  spi_write(0x040001C2, 0, 2);
  EXPECT_EQ(spi_read(0x040001C2, 2), 0x20);
  spi_write(0x040001C0, 0x8800, 2);  // power management, held
  spi_write(0x040001C2, 0x80, 2);
  spi_write(0x040001C0, 0x8000, 2);
  spi_write(0x040001C2, 0, 2);
  EXPECT_EQ(spi_read(0x040001C2, 2), 0x0D);
  // a disabling SPICNT write ends a held transfer
  spi_write(0x040001C0, 0x8900, 2);
  spi_write(0x040001C2, 0x9F, 2);
  spi_write(0x040001C0, 0x0900, 2);
  spi_write(0x040001C0, 0x8100, 2);
  spi_write(0x040001C2, 0x05, 2);  // a new command, not an id byte
  EXPECT_EQ(spi_read(0x040001C2, 2), 0);
  // the interrupt after each byte
  EXPECT_EQ(nds_cpu(7).iflags & (1u << 23), 0u);
  spi_write(0x040001C0, 0xC200, 2);
  spi_write(0x040001C2, 0x80, 2);
  EXPECT_NE(nds_cpu(7).iflags & (1u << 23), 0u);
}

}  // namespace
