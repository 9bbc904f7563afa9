// Guest memory entry points of translated code, and the access and multiply cycle functions.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern uint32_t g_last_io_addr;
extern uint32_t g_last_io_width;
extern uint32_t g_last_io_pc;

uint32_t bus_read_u8(uint32_t address);
uint32_t bus_read_u16(uint32_t address);
uint32_t bus_read_u32(uint32_t address);
void bus_write_u8(uint32_t address, uint32_t value);
void bus_write_u16(uint32_t address, uint32_t value);
void bus_write_u32(uint32_t address, uint32_t value);

uint32_t runtime_mem_cycles(uint32_t address, uint32_t width, uint32_t sequential);
uint32_t runtime_mul_cycles(uint32_t operand, uint32_t signed_rule, uint32_t extra);

#ifdef __cplusplus
}
#endif
