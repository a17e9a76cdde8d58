/*
 * Turns raw bytes of target RAM into a checked control block and does the offset arithmetic of its
 * rings, without any access to the target. A search takes a hit from findId, reads the counts with
 * headerCounts to learn how many bytes to fetch, and hands those to parseControlBlock. The span
 * functions then say which parts of a ring to read or write, and advance gives the offset to store
 * afterwards.
 */
#include "target/rtt.h"

#include <QtEndian>

namespace rtt {

namespace {

// Does not check bounds: callers make sure that at + 4 bytes are there.
quint32 wordAt(const QByteArray& bytes, quint32 at)
{
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(bytes.constData()) + at);
}

bool isRing(const Ring& ring)
{
    return ring.size > 0 && ring.size <= kMaxRingSize && ring.write < ring.size && ring.read < ring.size;
}

Ring ringAt(quint32 blockAddress, const QByteArray& bytes, quint32 descriptorOffset)
{
    Ring ring;
    // Kept as a target address, because the host later writes its own offsets back into the
    // descriptor.
    ring.descriptor = blockAddress + descriptorOffset;
    ring.buffer = wordAt(bytes, descriptorOffset + kBufferOffset);
    ring.size = wordAt(bytes, descriptorOffset + kSizeOffset);
    ring.write = wordAt(bytes, descriptorOffset + kWriteOffset);
    ring.read = wordAt(bytes, descriptorOffset + kReadOffset);
    return ring;
}

// The ID with the zero that ends it: what every block starts with, whatever follows the zero.
const QByteArray kIdWithEnd = kId + '\0';

}  // namespace

quint32 controlBlockBytes(quint32 upCount, quint32 downCount)
{
    // One up and one down buffer take 24 + 2 * 24 = 72 bytes. Counts that passed headerCounts give
    // at most 24 + 64 * 24 = 1560, so the sum cannot overflow.
    return kHeaderSize + (upCount + downCount) * kDescriptorSize;
}

std::optional<std::pair<quint32, quint32>> headerCounts(const QByteArray& header)
{
    if (static_cast<quint32>(header.size()) < kHeaderSize || !header.startsWith(kIdWithEnd))
        return std::nullopt;
    const quint32 up = wordAt(header, kUpCountOffset);
    const quint32 down = wordAt(header, kUpCountOffset + 4);
    // A block without down-buffers is accepted, one without up-buffers is not.
    if (up == 0 || up > kMaxBuffers || down > kMaxBuffers)
        return std::nullopt;
    return std::make_pair(up, down);
}

std::optional<ControlBlock> parseControlBlock(quint32 address, const QByteArray& bytes, quint32 upChannel)
{
    const auto counts = headerCounts(bytes);
    if (!counts || static_cast<quint32>(bytes.size()) < controlBlockBytes(counts->first, counts->second) ||
        upChannel >= counts->first)
        return std::nullopt;
    ControlBlock block;
    block.upCount = counts->first;
    block.downCount = counts->second;
    block.up = ringAt(address, bytes, kHeaderSize + upChannel * kDescriptorSize);
    if (!isRing(block.up))
        return std::nullopt;
    if (block.downCount > 0) {
        // Down descriptors follow all the up ones, whichever channel was chosen: with three
        // up-buffers the first is at 24 + 3 * 24 = 96.
        block.down = ringAt(address, bytes, kHeaderSize + block.upCount * kDescriptorSize);
        // An unusable down-ring costs just the input; the block still counts for output.
        block.hasDown = isRing(block.down);
    }
    return block;
}

int findId(const QByteArray& bytes, int from) { return bytes.indexOf(kIdWithEnd, from); }

QVector<Span> unreadSpans(quint32 size, quint32 write, quint32 read)
{
    if (write >= size || read >= size || write == read)
        return {};
    if (write > read)
        return {{read, write - read}};
    // Wrapped: size 16, read 12, write 3 gives {12, 4} and {0, 3}. With write 0 the data ends at
    // the buffer's end and the second span would be empty.
    QVector<Span> spans{{read, size - read}};
    if (write > 0)
        spans.append({0, write});
    return spans;
}

QVector<Span> freeSpans(quint32 size, quint32 write, quint32 read, quint32 wanted)
{
    if (write >= size || read >= size)
        return {};
    const quint32 used = write >= read ? write - read : size - read + write;
    // A completely full ring would have equal offsets and look empty, hence the byte kept free.
    // Size 16, write 14, read 5: 9 used, room 6, spans {14, 2} and {0, 4}, and write stops at 4,
    // just short of read.
    quint32 room = qMin(size - 1 - used, wanted);
    QVector<Span> spans;
    while (room > 0) {
        const quint32 length = qMin(room, size - write);
        spans.append({write, length});
        write = advance(size, write, length);
        room -= length;
    }
    return spans;
}

quint32 advance(quint32 size, quint32 offset, quint32 count)
{
    // Added in 64 bits so that the sum cannot wrap before the modulo; size must not be 0.
    const quint64 moved = static_cast<quint64>(offset) + count;
    return static_cast<quint32>(moved % size);
}

}  // namespace rtt
