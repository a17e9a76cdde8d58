#pragma once

#include "loader/flash_loader_info.h"

// Block numbering of a loader description: blocks are counted from 0 in group order, group j
// holding count_j blocks of size_j bytes, laid out one after the other from flash_base.
// An index at or beyond the total block count has size 0 and adds nothing to an address.

quint32 blockSize(const FlashLoaderInfo& loader, quint32 block);
quint32 blockAddress(const FlashLoaderInfo& loader, quint32 block);

// Index of the block that holds the address; the total block count when the address lies
// outside the described blocks.
quint32 blockIndexOf(const FlashLoaderInfo& loader, quint32 address);

// Size of the block that holds the address; 0 outside the described blocks.
quint32 blockSizeAt(const FlashLoaderInfo& loader, quint32 address);

// The largest block of the description.
quint32 largestBlock(const FlashLoaderInfo& loader);

bool inFlash(const FlashLoaderInfo& loader, quint32 address);
