/* The RTT writer: see rtt.h. */
#include "rtt.h"

#ifndef RTT_UP_SIZE
#define RTT_UP_SIZE 64u
#endif
#define RTT_DOWN_SIZE 32u

struct rtt_control_block _SEGGER_RTT;

static char up_buffer[RTT_UP_SIZE];
static char down_buffer[RTT_DOWN_SIZE];
static const char channel_name[] = "Terminal";
static const char rtt_id[] = "SEGGER RTT";

static void compiler_barrier(void) { __asm volatile("" ::: "memory"); }

static uint32_t next_offset(uint32_t offset, uint32_t size) { return offset + 1u == size ? 0u : offset + 1u; }

/* Field by field: a structure copy would call memcpy, which this program does not have. */
static void set_ring(struct rtt_ring* ring, char* buffer, uint32_t size, uint32_t flags)
{
    ring->name = channel_name;
    ring->buffer = buffer;
    ring->size = size;
    ring->write_offset = 0;
    ring->read_offset = 0;
    ring->flags = flags;
}

/* RAM keeps its contents over a reset: the ID of the last run goes first and the new one comes
 * last, written backwards from the constant in flash, so that the host never finds an ID before
 * the rings it describes, and no copy of the ID lies anywhere else in RAM. */
void rtt_init(void)
{
    struct rtt_control_block* cb = &_SEGGER_RTT;
    cb->id[0] = 0;
    compiler_barrier();
    cb->up_count = 1;
    cb->down_count = 1;
    set_ring(&cb->up[0], up_buffer, RTT_UP_SIZE, RTT_MODE_BLOCK_IF_FULL);
    set_ring(&cb->down[0], down_buffer, RTT_DOWN_SIZE, 0);
    for (uint32_t i = RTT_ID_SIZE; i-- > 0;) {
        cb->id[i] = i < sizeof(rtt_id) - 1 ? rtt_id[i] : 0;
        compiler_barrier();
    }
}

void rtt_put(char c)
{
    struct rtt_ring* ring = &_SEGGER_RTT.up[0];
    const uint32_t at = ring->write_offset;
    const uint32_t next = next_offset(at, ring->size);
    while (next == ring->read_offset) {
    }
    ring->buffer[at] = c;
    compiler_barrier();
    ring->write_offset = next;
}

void rtt_puts(const char* s)
{
    while (*s)
        rtt_put(*s++);
}

void rtt_putu(uint32_t n)
{
    char digits[10];
    int count = 0;
    do {
        digits[count++] = (char)('0' + n % 10u);
        n /= 10u;
    } while (n != 0);
    while (count > 0)
        rtt_put(digits[--count]);
}

int rtt_get(void)
{
    struct rtt_ring* ring = &_SEGGER_RTT.down[0];
    const uint32_t at = ring->read_offset;
    if (at == ring->write_offset)
        return -1;
    const char c = ring->buffer[at];
    compiler_barrier();
    ring->read_offset = next_offset(at, ring->size);
    return (unsigned char)c;
}
