/* The clock on the GPIO port, driven bit by bit as the clock library does: the host pins the clock at
   2024-02-29 23:59:58 (a Thursday). The program switches to 24-hour mode, reads the date and time, reads
   the time alone in 12-hour mode, then sets 2031-07-04 13:05:07 and reads it back. */
#include "cart_guest.h"

#define GPIO_DATA (*(volatile u16*)0x080000C4)
#define GPIO_DIRECTION (*(volatile u16*)0x080000C6)
#define GPIO_CONTROL (*(volatile u16*)0x080000C8)

#define SCK 1
#define SIO 2
#define CS 4

/* The clock library's identification text: without it the cartridge has no clock. */
LIBRARY_SIGNATURE(rtc_signature, "SIIRTC_V001");

/* Command bytes as sent, most significant bit first: 0110, register, direction (1 = read). */
#define CMD_WRITE_CONTROL 0x62
#define CMD_READ_CONTROL 0x63
#define CMD_WRITE_DATETIME 0x64
#define CMD_READ_DATETIME 0x65
#define CMD_READ_TIME 0x67

static void begin(u8 command) {
  GPIO_DIRECTION = SCK | SIO | CS;
  GPIO_DATA = SCK;
  GPIO_DATA = SCK | CS;
  for (int i = 7; i >= 0; i--) {
    const u16 sio = ((command >> i) & 1) ? SIO : 0;
    GPIO_DATA = CS | sio;
    GPIO_DATA = CS | sio | SCK;
  }
}

static void end(void) {
  GPIO_DIRECTION = SCK | SIO | CS;
  GPIO_DATA = SCK;
}

/* Data bytes go least significant bit first after a command sent this way round. */
static void send_byte(u8 value) {
  for (int i = 0; i < 8; i++) {
    const u16 sio = ((value >> i) & 1) ? SIO : 0;
    GPIO_DATA = CS | sio;
    GPIO_DATA = CS | sio | SCK;
  }
}

static u8 receive_byte(void) {
  GPIO_DIRECTION = SCK | CS;
  u32 value = 0;
  for (int i = 0; i < 8; i++) {
    GPIO_DATA = CS;
    GPIO_DATA = CS | SCK;
    value |= ((GPIO_DATA & SIO) ? 1u : 0u) << i;
  }
  return (u8)value;
}

static void read_bytes(u8 command, u8* out, int count) {
  begin(command);
  for (int i = 0; i < count; i++) out[i] = receive_byte();
  end();
}

int main(void) {
  GPIO_CONTROL = 1;
  CHECK(0x400, GPIO_CONTROL, 1);

  begin(CMD_WRITE_CONTROL);
  send_byte(0x40);
  end();
  u8 control;
  read_bytes(CMD_READ_CONTROL, &control, 1);
  CHECK(0x401, control, 0x40);

  u8 t[7];
  read_bytes(CMD_READ_DATETIME, t, 7);
  static const u8 pinned[7] = {0x24, 0x02, 0x29, 0x04, 0x23, 0x59, 0x58};
  for (int i = 0; i < 7; i++) CHECK(0x410 + i, t[i], pinned[i]);

  /* 12-hour mode: 23:59 is 11 with the PM bit. */
  begin(CMD_WRITE_CONTROL);
  send_byte(0x00);
  end();
  read_bytes(CMD_READ_TIME, t, 3);
  CHECK(0x420, t[0], 0x91);
  CHECK(0x421, t[1], 0x59);

  /* 12-hour hour byte for 13:05: 1 with the PM bit. */
  static const u8 wanted[7] = {0x31, 0x07, 0x04, 0x05, 0x81, 0x05, 0x07};
  begin(CMD_WRITE_DATETIME);
  for (int i = 0; i < 7; i++) send_byte(wanted[i]);
  end();
  read_bytes(CMD_READ_DATETIME, t, 7);
  for (int i = 0; i < 7; i++) CHECK(0x430 + i, t[i], wanted[i]);
  return 0;
}
