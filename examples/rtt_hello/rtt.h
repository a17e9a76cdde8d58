/* A minimal RTT writer: the control block the host finds in RAM (by its ID, or through the symbol
 * _SEGGER_RTT), one up-buffer towards the host and one down-buffer from it. The up-buffer blocks
 * when full: the writer waits for the host to read, so no byte is ever dropped. */
#ifndef EXAMPLE_RTT_H
#define EXAMPLE_RTT_H

#include <stdint.h>

#define RTT_ID_SIZE 16u
#define RTT_MODE_BLOCK_IF_FULL 2u

/* One ring: the writer owns write_offset, the reader read_offset; equal offsets mean empty, and
 * the writer leaves one byte free, so a full ring holds size - 1 bytes. */
struct rtt_ring
{
    const char* name;
    char* buffer;
    uint32_t size;
    volatile uint32_t write_offset;
    volatile uint32_t read_offset;
    uint32_t flags;
};

struct rtt_control_block
{
    char id[RTT_ID_SIZE];
    int32_t up_count;
    int32_t down_count;
    struct rtt_ring up[1];
    struct rtt_ring down[1];
};

extern struct rtt_control_block _SEGGER_RTT;

void rtt_init(void);
void rtt_put(char c);
void rtt_puts(const char* s);
void rtt_putu(uint32_t n);
/* The next byte from the host, or -1 when none is waiting. */
int rtt_get(void);

#endif
