/*
 * Collects GDB's flash erases and writes and turns them into one programming run. Erase and write
 * check their ranges against the loader description and note them; the chip is untouched until
 * finish, which resets the core, has programData run the loader, resets again and puts the RAM
 * sections back. programData works run by run with erase, write and CRC check, leaves matching
 * blocks alone and ends by erasing noted blocks that got no data. The collection is emptied after
 * success and failure alike.
 */
#include "app/gdb_flash.h"

#include "app/gdb_texts.h"
#include "base/debug_line.h"
#include "image/block_checksum.h"
#include "image/crc16.h"
#include "image/image_segments.h"
#include "loader/block_map.h"
#include "loader/block_skip.h"
#include "loader/flash_params.h"
#include "loader/loader_session.h"
#include "loader/program_plan.h"
#include "probe/arm_debug.h"
#include "target/core_control.h"
#include "tasks/erase_plan.h"

using namespace gdbtexts;

namespace {

// The collected writes as segments, bytes that follow each other joined.
ImageSegments segmentsOf(const QMap<quint32, QByteArray>& data)
{
    ImageSegments image;
    for (auto it = data.cbegin(); it != data.cend(); ++it) {
        // The map goes through addresses in ascending order, so a write can only continue the last
        // segment: 0x100 bytes at 0x08000000 and a write at 0x08000100 become one segment.
        if (!image.isEmpty() && image.last().end() == it.key())
            image.last().data += it.value();
        else
            image.append({it.key(), it.value()});
    }
    return image;
}

quint32 imageBytes(const ImageSegments& image)
{
    quint32 bytes = 0;
    for (const ImageSegment& segment : image)
        bytes += static_cast<quint32>(segment.data.size());
    return bytes;
}

}  // namespace

// The description is held by reference and must outlive this object.
GdbFlashLoad::GdbFlashLoad(const FlashLoaderInfo& description, const QString& loaderArguments, bool skipMatchingBlocks)
    : loader(description), arguments(loaderArguments), skipMatching(skipMatchingBlocks)
{}

bool GdbFlashLoad::erase(quint32 address, quint32 length)
{
    // The range must start exactly at a block: with 0x400-byte blocks from 0x08000000 on,
    // 0x08000400 is accepted and 0x08000200 refused.
    if (!inFlash(loader, address) || blockAddress(loader, blockIndexOf(loader, address)) != address)
        return false;
    const std::optional<BlockRange> blocks = blocksCovering(loader, address, length);
    if (!blocks)
        return false;
    for (quint32 block = blocks->first; block <= blocks->last; ++block)
        erasedBlocks.insert(block);
    return true;
}

bool GdbFlashLoad::write(quint32 address, const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return true;
    // The exclusive end needs 64 bits: 0x10 bytes at 0xFFFFFFF0 end at 0x100000000, which would
    // wrap to 0 in 32.
    const quint64 end = quint64(address) + static_cast<quint64>(bytes.size());
    if (!inFlash(loader, address) || !inFlash(loader, static_cast<quint32>(end - 1)))
        return false;
    // The plan takes segments that do not overlap: data written twice are refused.
    const auto next = data.lowerBound(address);
    if (next != data.cend() && next.key() < end)
        return false;
    // The write before may reach into this one: with 0x10 bytes noted at 0x08000000, data at
    // 0x08000008 are refused and data at 0x08000010 accepted.
    if (next != data.cbegin() && quint64(std::prev(next).key()) + std::prev(next).value().size() > address)
        return false;
    data.insert(address, bytes);
    return true;
}

bool GdbFlashLoad::finish(LoaderSession& loaderSession, CoreControl& core, QString& error)
{
    // The loader works on a chip fresh from reset, as the program command's does, with no
    // breakpoint or watchpoint in its way; the program then waits at its reset vector.
    const bool programmed = core.clearAll() && core.reset(true) && programData(loaderSession, error);
    // Reached after a failure too, so that neither an open session nor old data, which would keep
    // pending() true, are left behind.
    loaderSession.close();
    erasedBlocks.clear();
    data.clear();
    const QVector<QPair<quint32, QByteArray>> ram = std::move(ramWrites);
    ramWrites.clear();
    if (!programmed)
        return false;
    if (!core.reset(true)) {
        error = kResetFailed;
        return false;
    }
    // Written in the order they came, so a later write wins where two overlap; each is read back
    // and compared at once.
    for (const auto& write : ram) {
        if (!core.writeMemory(write.first, write.second) ||
            core.readMemory(write.first, static_cast<quint32>(write.second.size())) != write.second) {
            error = kRamRestoreFailed.arg(write.second.size()).arg(armdbg::hexWord(write.first));
            return false;
        }
    }
    return true;
}

bool GdbFlashLoad::programData(LoaderSession& loaderSession, QString& error)
{
    const ImageSegments image = segmentsOf(data);
    bytesLoaded = imageBytes(image);
    // Planned before the loader is placed, so data that do not fit the flash are refused before
    // the loader runs.
    const ProgramPlan plan = planProgram(loader, false, image);
    if (!plan.ok) {
        error = kOutsideFlash;
        return false;
    }
    if (!loaderSession.place(&loader)) {
        error = kPlacementFailed;
        return false;
    }
    if (loaderSession.init(false, arguments, bytesLoaded) != RESULT_OK) {
        error = kInitFailed;
        return false;
    }

    EraseTracker erase;
    QSet<quint32> skipped;
    // Drawn afresh for each load, as for each program run: no image can be made to match a block
    // it does not hold.
    const blockChecksum::Seeds seeds = blockChecksum::freshSeeds();
    const QVector<PlannedBlock> blocks = plannedBlocks(loader, plan, image, seeds);
    QVector<quint64> checksums;
    // Skipping is only a shortcut: if the checksums cannot be had, the load goes on with no block
    // left out.
    if (skipMatching && loaderSession.plannedChecksums(blocks, seeds, checksums)) {
        const BlockComparison comparison = compareBlocks(blocks, checksums);
        skipped = comparison.matching;
        // Blank blocks count as erased from the start, which spares them an erase.
        for (const quint32 block : comparison.blank)
            erase.markErased(block, block);
    }
    for (const ProgramStep& step : plan.steps) {
        const QByteArray stepBytes = stepData(step, image);
        for (const WriteRun& run : runsToWrite(loader, step.address, step.size, skipped)) {
            const EraseTracker::Decision decision = erase.decide(run.firstBlock, run.lastBlock);
            // The decision carries its own block range; that range, not the run's, is erased and
            // then marked.
            if (decision.kind == EraseTracker::Decision::Erase) {
                if (!loaderSession.erase(decision.first, decision.last, {})) {
                    error = kEraseFailed.arg(decision.first).arg(decision.last);
                    return false;
                }
                erase.markErased(decision.first, decision.last);
            }
            // The offset counts from the start of the step: offset 0x400 with size 0x800 takes the
            // step's bytes 0x400 to 0xBFF.
            const QByteArray bytes = stepBytes.mid(static_cast<int>(run.offset), static_cast<int>(run.size));
            if (!loaderSession.write(run.address, bytes)) {
                error = kWriteFailed.arg(run.size).arg(armdbg::hexWord(run.address));
                return false;
            }
            if (!loaderSession.checkCrc(loaderSession.paramsAddress(), run.address, run.size, crc16::feed(0, bytes))) {
                error = kCheckFailed.arg(run.size).arg(armdbg::hexWord(run.address));
                return false;
            }
        }
    }
    // Blocks GDB had erased that no data reached are erased as asked.
    QSet<quint32> planned;
    // Skipped blocks are in this set as well; without them, a block kept because it already
    // matched would be erased below.
    for (const PlannedBlock& block : blocks)
        planned.insert(block.block);
    for (const quint32 block : qAsConst(erasedBlocks)) {
        if (!planned.contains(block) && !loaderSession.erase(block, block, {})) {
            error = kEraseFailed.arg(block).arg(block);
            return false;
        }
    }
    if (!loaderSession.signoff()) {
        error = kSignoffFailed;
        return false;
    }
    debugLine(QStringLiteral("GDB load: %1 of %2 blocks skipped").arg(skipped.size()).arg(blocks.size()));
    skippedCount = skipped.size();
    plannedCount = blocks.size();
    return true;
}
