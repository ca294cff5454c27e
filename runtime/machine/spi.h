// SPI devices: firmware, touch screen, power management.
#pragma once

#include "nds.h"

// Builds the firmware image and resets the bus, the touch controller and
// the clock (the power-management registers keep their values).
void spi_reset();
// SPICNT (0x040001C0) and SPIDATA (0x040001C2) of the ARM7.
void spi_write(unsigned addr, unsigned value, int len);
u16 spi_read(unsigned addr, int len);
// Pen state in lower-screen pixels; positions are clamped to the screen.
void spi_set_pen(bool down, int x, int y);

// The first copy of the firmware's 256-byte user-settings block (image
// offset 0x1FE00); the direct boot copies its first 0x70 bytes.
u8 const* firmware_user_settings();
