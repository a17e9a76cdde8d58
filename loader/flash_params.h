#pragma once

#include <QtGlobal>

// Host copy of the loader's parameter block theFlashParams (five little-endian words, 20 bytes):
//   +0  base_ptr            flash address the call works on
//   +4  count               bytes / list entries / init flags in; result code or CRC out
//   +8  offset_into_block   added to base_ptr by write and read (the host sends 0); the block
//                           check's seed A in, its lane B out
//   +12 buffer              data buffer or erase list in target RAM; the block check's seed B
//   +16 block_size          0 selects the erase-list form; image size for init
struct FlashParams
{
    static constexpr int kWords = 5;
    static constexpr quint32 kBytes = kWords * 4;
    static constexpr quint32 kCountOffset = 4;

    quint32 base_ptr = 0;
    quint32 count = 0;
    quint32 offset_into_block = 0;
    quint32 buffer = 0;
    quint32 block_size = 0;

    void toWords(quint32 (&words)[kWords]) const
    {
        words[0] = base_ptr;
        words[1] = count;
        words[2] = offset_into_block;
        words[3] = buffer;
        words[4] = block_size;
    }
    void fromWords(const quint32 (&words)[kWords])
    {
        base_ptr = words[0];
        count = words[1];
        offset_into_block = words[2];
        buffer = words[3];
        block_size = words[4];
    }

    // The block each kind of call sends, built in one place. The host always sends 0 in
    // offset_into_block (but for the block check's seed); block_size 0 selects the erase-list form and carries the image size
    // for init; the checksum calls set only base_ptr and count and keep the rest as the call
    // before left it.
    static constexpr quint32 kEraseAllFlag = 1;
    static FlashParams forInit(quint32 flashBase, bool eraseAll, quint32 imageSize)
    {
        return {flashBase, eraseAll ? kEraseAllFlag : 0, 0, 0, imageSize};
    }
    static FlashParams forEraseList(quint32 flashBase, quint32 entries, quint32 list)
    {
        return {flashBase, entries, 0, list, 0};
    }
    // The keyed block check: the seeds go in offset_into_block (lane A) and buffer (lane B); the
    // lanes come back in count and offset_into_block.
    static FlashParams forBlockCheck(quint32 address, quint32 size, quint32 seedA, quint32 seedB)
    {
        return {address, size, seedA, seedB, 0};
    }
    // A write or a read: `count` bytes at `address` through the buffer at `buffer`.
    static FlashParams forData(quint32 address, quint32 count, quint32 buffer)
    {
        return {address, count, 0, buffer, 0};
    }
    FlashParams forChecksum(quint32 address, quint32 size) const
    {
        return {address, size, offset_into_block, buffer, block_size};
    }
};

// Result codes the loader answers in count.
enum LoaderResult : quint8 { RESULT_OK = 0, RESULT_ERROR = 1, RESULT_ERASE_DONE = 3 };
