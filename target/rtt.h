#pragma once

// RTT, the text channel that works on every core: the firmware keeps a control block in its RAM
// and the host reads and writes its rings over the debug port while the core runs. The block's
// layout as firmware libraries lay it out (little-endian words):
//
//   +0   ID, 16 bytes: "SEGGER RTT" and zeros
//   +16  number of up-buffers U (target to host)
//   +20  number of down-buffers D (host to target)
//   +24  U up-buffer descriptors, then D down-buffer descriptors, 24 bytes each:
//        +0 name pointer, +4 buffer pointer, +8 size, +12 write offset, +16 read offset, +20 flags
//
// The writer of a ring owns its write offset, the reader its read offset; equal offsets mean
// empty. Here: the layout, the search of RAM for the ID, and the ring arithmetic, pure.

#include <QByteArray>
#include <QString>
#include <QVector>
#include <QtGlobal>
#include <optional>

namespace rtt {

inline const QByteArray kId = QByteArrayLiteral("SEGGER RTT");
constexpr quint32 kIdSize = 16;
constexpr quint32 kUpCountOffset = 16;
constexpr quint32 kHeaderSize = 24;
constexpr quint32 kDescriptorSize = 24;
constexpr quint32 kBufferOffset = 4;
constexpr quint32 kSizeOffset = 8;
constexpr quint32 kWriteOffset = 12;
constexpr quint32 kReadOffset = 16;
// More buffers than any firmware keeps: a count above it is no control block.
constexpr quint32 kMaxBuffers = 32;
// A ring larger than this is no ring of a microcontroller's RAM.
constexpr quint32 kMaxRingSize = 16 * 1024 * 1024;

struct RamRange
{
    quint32 start = 0;
    quint32 size = 0;
    bool operator==(const RamRange& o) const { return start == o.start && size == o.size; }
};

// Where the host looks for the block: at an address (the ELF's symbol, or given), or in RAM.
struct Location
{
    std::optional<quint32> address;
    QVector<RamRange> ram;  // searched in order when no address is given
    quint32 upChannel = 0;
};

// One ring as the host tracks it.
struct Ring
{
    quint32 descriptor = 0;  // address of its descriptor
    quint32 buffer = 0;
    quint32 size = 0;
    quint32 write = 0;
    quint32 read = 0;
    bool operator==(const Ring& o) const
    {
        return descriptor == o.descriptor && buffer == o.buffer && size == o.size && write == o.write && read == o.read;
    }
};

// A control block read at `address`: its header and every descriptor (headerAndDescriptors holds
// at least kHeaderSize bytes, and the descriptors when the counts ask for them).
struct ControlBlock
{
    quint32 upCount = 0;
    quint32 downCount = 0;
    Ring up;  // the chosen up-channel
    bool hasDown = false;
    Ring down;  // down-channel 0
};

// The bytes of the header and descriptors a block of these counts takes.
quint32 controlBlockBytes(quint32 upCount, quint32 downCount);
// The counts from a header; nothing when it does not start with the ID or the counts are no
// firmware's.
std::optional<std::pair<quint32, quint32>> headerCounts(const QByteArray& header);
// The block from its bytes; nothing when the chosen channel does not exist or a ring is no ring
// (size 0 or too large, an offset outside it).
std::optional<ControlBlock> parseControlBlock(quint32 address, const QByteArray& bytes, quint32 upChannel);
// The offset of the first ID in `bytes` at or after `from`, or -1.
int findId(const QByteArray& bytes, int from = 0);

// A contiguous piece of a ring: offset into its buffer and length.
struct Span
{
    quint32 offset = 0;
    quint32 length = 0;
    bool operator==(const Span& o) const { return offset == o.offset && length == o.length; }
};
// The bytes a reader has to take, from its read offset to the write offset: one span, or two
// when they wrap; none when the ring is empty or the offsets are no offsets of it.
QVector<Span> unreadSpans(quint32 size, quint32 write, quint32 read);
// The room a writer has, up to `wanted` bytes, from its write offset: the ring keeps one byte free.
QVector<Span> freeSpans(quint32 size, quint32 write, quint32 read, quint32 wanted);
// An offset moved on by `count` bytes.
quint32 advance(quint32 size, quint32 offset, quint32 count);

}  // namespace rtt
