/*
 * Works out what each touched flash block will hold after programming, compares that with the
 * chip's checks and cuts a flash range into the pieces still to be written. plannedBlocks gives
 * the list whose order the chip's checks must follow in compareBlocks. The set of blocks to skip
 * then goes into runsToWrite with each range. No state is kept between the calls.
 */
#include "loader/block_skip.h"

#include <QMap>
#include <algorithm>

#include "loader/block_map.h"

namespace {
const char kErased = '\xFF';
}  // namespace

QVector<PlannedBlock> plannedBlocks(const FlashLoaderInfo& loader, const ProgramPlan& plan, const ImageSegments& image,
                                    blockChecksum::Seeds seeds)
{
    // Each touched block's bytes after a full program, built up step by step.
    QMap<quint32, QByteArray> contents;
    for (const ProgramStep& step : plan.steps) {
        // An empty step must be left out here, as address + size - 1 below would name the byte
        // before it.
        if (!step.flash || step.size == 0)
            continue;
        const QByteArray data = stepData(step, image);
        const quint32 first = blockIndexOf(loader, step.address);
        const quint32 last = blockIndexOf(loader, step.address + step.size - 1);
        for (quint32 block = first; block <= last && block < loader.totalBlocks; ++block) {
            const quint32 start = blockAddress(loader, block);
            const quint32 size = blockSize(loader, block);
            QByteArray& bytes = contents[block];
            // The first step to touch a block fills it with erased bytes; later steps write over
            // what is there, so the last one wins where they overlap.
            if (bytes.isEmpty())
                bytes = QByteArray(static_cast<int>(size), kErased);
            // For a block of 0x800 bytes at 0x08000800 and a step of 0x1000 bytes at 0x08000C00,
            // the overlap is 0x400 bytes at block offset 0x400.
            const quint32 from = std::max(start, step.address);
            const quint32 to = std::min(start + size, step.address + step.size);
            bytes.replace(static_cast<int>(from - start), static_cast<int>(to - from),
                          data.constData() + (from - step.address), static_cast<int>(to - from));
        }
    }
    QVector<PlannedBlock> blocks;
    for (auto it = contents.cbegin(); it != contents.cend(); ++it) {
        PlannedBlock planned;
        planned.block = it.key();
        planned.address = blockAddress(loader, it.key());
        planned.size = static_cast<quint32>(it.value().size());
        planned.expected = blockChecksum::of(it.value(), planned.address, seeds);
        planned.blank = blockChecksum::of(QByteArray(it.value().size(), kErased), planned.address, seeds);
        blocks.append(planned);
    }
    return blocks;
}

BlockComparison compareBlocks(const QVector<PlannedBlock>& blocks, const QVector<quint64>& actual)
{
    BlockComparison comparison;
    for (int i = 0; i < blocks.size() && i < actual.size(); ++i) {
        // The expected check goes first, so a block planned to stay all 0xFF counts as matching
        // and not as blank.
        if (actual[i] == blocks[i].expected)
            comparison.matching.insert(blocks[i].block);
        else if (actual[i] == blocks[i].blank)
            comparison.blank.insert(blocks[i].block);
    }
    return comparison;
}

QVector<WriteRun> runsToWrite(const FlashLoaderInfo& loader, quint32 address, quint32 size,
                              const QSet<quint32>& skipped)
{
    QVector<WriteRun> runs;
    const quint32 end = address + size;
    quint32 at = address;
    while (at < end) {
        const quint32 block = blockIndexOf(loader, at);
        // Outside the described blocks the rest of the range is taken as one piece, which also
        // ends the loop.
        const quint32 blockEnd =
            block < loader.totalBlocks ? blockAddress(loader, block) + blockSize(loader, block) : end;
        const quint32 pieceEnd = std::min(end, blockEnd);
        if (!skipped.contains(block)) {
            // A skipped block leaves a gap and so starts a new run: with 0x800-byte blocks and the
            // middle one of three skipped, the runs have offsets 0 and 0x1000.
            if (!runs.isEmpty() && runs.last().address + runs.last().size == at) {
                runs.last().size += pieceEnd - at;
                runs.last().lastBlock = block;
            } else {
                runs.append({at, at - address, pieceEnd - at, block, block});
            }
        }
        at = pieceEnd;
    }
    return runs;
}
