/*
 * Translates between flash addresses and block numbers by walking the block groups in order,
 * taking each group off the remaining index or offset until the right one is reached.
 */
#include "loader/block_map.h"

#include <algorithm>

namespace {
int groupsOf(const FlashLoaderInfo& loader)
{
    // The cap keeps the loops within kMaxBlockGroups, whatever count the description gives.
    return std::min<int>(static_cast<int>(loader.groupCount), FlashLoaderInfo::kMaxBlockGroups);
}
}  // namespace

quint32 blockSize(const FlashLoaderInfo& loader, quint32 block)
{
    for (int g = 0; g < groupsOf(loader); ++g) {
        const auto& group = loader.blocks[g];
        if (block < group.count)
            return group.size;
        block -= group.count;
    }
    return 0;
}

quint32 blockAddress(const FlashLoaderInfo& loader, quint32 block)
{
    quint32 address = loader.flash_base;
    for (int g = 0; g < groupsOf(loader) && block > 0; ++g) {
        const auto& group = loader.blocks[g];
        const quint32 taken = std::min(block, group.count);
        address += taken * group.size;
        block -= taken;
    }
    return address;
}

quint32 blockIndexOf(const FlashLoaderInfo& loader, quint32 address)
{
    // An address below flash_base wraps to a large offset and so falls outside, as it should.
    quint32 offset = address - loader.flash_base;
    quint32 index = 0;
    for (int g = 0; g < groupsOf(loader); ++g) {
        const auto& group = loader.blocks[g];
        // A zero size would divide by zero below, yet the group's blocks still count in the
        // numbering.
        if (group.count == 0 || group.size == 0) {
            index += group.count;
            continue;
        }
        // With 4 blocks of 0x4000 and then one of 0x10000, offset 0x12000 gives 4 here, outside
        // the first group; the remaining 0x2000 falls in the second, so the index is 4.
        const quint32 inGroup = offset / group.size;
        if (inGroup < group.count)
            return index + inGroup;
        offset -= group.count * group.size;
        index += group.count;
    }
    return loader.totalBlocks;
}

quint32 blockSizeAt(const FlashLoaderInfo& loader, quint32 address)
{
    return blockSize(loader, blockIndexOf(loader, address));
}

quint32 largestBlock(const FlashLoaderInfo& loader)
{
    quint32 largest = 0;
    for (int g = 0; g < groupsOf(loader); ++g)
        if (loader.blocks[g].count > 0)
            largest = std::max(largest, loader.blocks[g].size);
    return largest;
}

bool inFlash(const FlashLoaderInfo& loader, quint32 address)
{
    // Subtracting avoids flash_base + totalSize, which could overflow 32 bits.
    return address >= loader.flash_base && address - loader.flash_base < loader.totalSize;
}
