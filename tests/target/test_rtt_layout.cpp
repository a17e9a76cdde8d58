// The RTT control block read from its bytes, the ID search and the ring arithmetic.

#include <gtest/gtest.h>

#include <QtEndian>

#include "target/rtt.h"

namespace {

void putWord(QByteArray& bytes, int at, quint32 value)
{
    qToLittleEndian(value, reinterpret_cast<uchar*>(bytes.data()) + at);
}

// A block of one up- and one down-ring, as a firmware lays it out.
QByteArray block(quint32 upCount, quint32 downCount, quint32 upSize, quint32 upWrite, quint32 upRead)
{
    // The zero fill matters: the loop leaves the words at offsets 0 and 20 of a descriptor unset,
    // and parsing sees them as 0.
    QByteArray bytes(static_cast<int>(rtt::controlBlockBytes(upCount, downCount)), '\0');
    bytes.replace(0, rtt::kId.size(), rtt::kId);
    putWord(bytes, 16, upCount);
    putWord(bytes, 20, downCount);
    for (quint32 i = 0; i < upCount + downCount; ++i) {
        // Up-rings come first, then down-rings. With two up and one down, the down-ring is i = 2:
        // its descriptor starts at 24 + 2 * 24 = 72 and its buffer at 0x20001200.
        const int d = static_cast<int>(rtt::kHeaderSize + i * rtt::kDescriptorSize);
        putWord(bytes, d + 4, 0x20001000 + 0x100 * i);
        putWord(bytes, d + 8, i < upCount ? upSize : 16);
        // The given offsets go to the first ring alone; the others are empty, with both offsets 0.
        putWord(bytes, d + 12, i == 0 ? upWrite : 0);
        putWord(bytes, d + 16, i == 0 ? upRead : 0);
    }
    return bytes;
}

}  // namespace

TEST(RttLayout, ControlBlockFromItsBytes)
{
    const auto parsed = rtt::parseControlBlock(0x20000100, block(2, 1, 64, 10, 3), 0);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->upCount, 2u);
    EXPECT_EQ(parsed->downCount, 1u);
    EXPECT_EQ(parsed->up, (rtt::Ring{0x20000100 + 24, 0x20001000, 64, 10, 3}));
    EXPECT_TRUE(parsed->hasDown);
    EXPECT_EQ(parsed->down, (rtt::Ring{0x20000100 + 24 + 2 * 24, 0x20001200, 16, 0, 0}));
    // Channel 1 picks the second up-ring, whose descriptor lies one descriptor size further on, at
    // 24 + 24 = 48.
    const auto second = rtt::parseControlBlock(0x20000100, block(2, 1, 64, 10, 3), 1);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->up.descriptor, 0x20000100u + 48);
}

TEST(RttLayout, WhatIsNoControlBlock)
{
    QByteArray noId = block(1, 1, 64, 0, 0);
    noId[3] = 'X';
    QByteArray idWithoutEnd = block(1, 1, 64, 0, 0);
    idWithoutEnd[10] = 'Z';
    // Offsets in a ring of 64 run from 0 to 63, so a write offset of 64 is the first one outside.
    // The block cut short needs 24 + 4 * 24 = 120 bytes and keeps 60, which ends inside its second
    // descriptor.
    const struct
    {
        const char* what;
        QByteArray bytes;
        quint32 channel;
    } cases[] = {
        {"no ID", noId, 0},
        {"the ID runs on", idWithoutEnd, 0},
        {"no up-buffer", block(0, 1, 64, 0, 0), 0},
        {"too many buffers", block(1, rtt::kMaxBuffers + 1, 64, 0, 0), 0},
        {"a channel it does not have", block(1, 1, 64, 0, 0), 1},
        {"a ring of size 0", block(1, 1, 0, 0, 0), 0},
        {"a write offset outside the ring", block(1, 1, 64, 64, 0), 0},
        {"a read offset outside the ring", block(1, 1, 64, 0, 70), 0},
        {"cut short", block(2, 2, 64, 0, 0).left(60), 0},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(rtt::parseControlBlock(0x20000000, c.bytes, c.channel)) << c.what;
}

TEST(RttLayout, FindsTheIdAnywhere)
{
    QByteArray ram(200, 'S');
    // 77 is not a multiple of four, so a search by whole words would miss it. The zero is written
    // with the ID because the fill around it has none.
    ram.replace(77, rtt::kId.size() + 1, rtt::kId + '\0');
    EXPECT_EQ(rtt::findId(ram), 77);
    EXPECT_EQ(rtt::findId(ram, 78), -1);
    ram[77 + rtt::kId.size()] = 'x';
    EXPECT_EQ(rtt::findId(ram), -1) << "an ID not ended by a zero is text that starts alike";
}

TEST(RttLayout, UnreadAndFreeSpans)
{
    using S = QVector<rtt::Span>;
    EXPECT_EQ(rtt::unreadSpans(64, 5, 5), S{});
    EXPECT_EQ(rtt::unreadSpans(64, 20, 5), (S{{5, 15}}));
    // The writer has wrapped: 60 to 63 are read first, then 0 to 2, which keeps the bytes in the
    // order they were written.
    EXPECT_EQ(rtt::unreadSpans(64, 3, 60), (S{{60, 4}, {0, 3}}));
    EXPECT_EQ(rtt::unreadSpans(64, 0, 60), (S{{60, 4}}));
    EXPECT_EQ(rtt::unreadSpans(64, 64, 0), S{}) << "an offset outside the ring";

    EXPECT_EQ(rtt::freeSpans(16, 0, 0, 100), (S{{0, 15}})) << "one byte stays free";
    // Eight of the 16 bytes are unread, so 16 - 8 - 1 = 7 can be written: four up to the end and
    // three from the start. A limit of 5 shortens the second span to one.
    EXPECT_EQ(rtt::freeSpans(16, 12, 4, 100), (S{{12, 4}, {0, 3}}));
    EXPECT_EQ(rtt::freeSpans(16, 12, 4, 5), (S{{12, 4}, {0, 1}}));
    EXPECT_EQ(rtt::freeSpans(16, 3, 4, 10), S{}) << "full";
    // Write 2 and read 9 leave 9 - 2 - 1 = 6 bytes, with no wrap.
    EXPECT_EQ(rtt::freeSpans(16, 2, 9, 10), (S{{2, 6}}));
    // 60 + 7 = 67, which wraps to 3.
    EXPECT_EQ(rtt::advance(64, 60, 7), 3u);
}
