// The program task: one step of the image's plan per loop turn, to flash through the loader or
// to RAM.

#include "tasks/task_program.h"

#include "base/debug_line.h"
#include "image/crc16.h"
#include "image/program_image.h"
#include "loader/block_map.h"
#include "loader/flash_plan.h"
#include "loader/loader_session.h"
#include "loader/program_plan.h"
#include "probe/arm_debug.h"
#include "probe/dap_link.h"
#include "probe/target_access.h"
#include "target/core_control.h"
#include "target/probe_session.h"
#include "target/target_connection.h"
#include "tasks/task_context.h"
#include "tasks/task_control.h"
#include "tasks/task_request.h"
#include "tasks/task_texts.h"

using namespace armdbg;
using namespace tasktexts;

namespace {
constexpr quint32 kCoreRegisterCount = 13;  // R0..R12

quint32 wordAt(const QByteArray& bytes, int offset)
{
    quint32 word = 0;
    for (int i = 0; i < 4 && offset + i < bytes.size(); ++i)
        word |= static_cast<quint32>(static_cast<quint8>(bytes[offset + i])) << (8 * i);
    return word;
}

// The stack pointer and entry of a RAM image: the first two words of the first segment that does
// not have them both 0; a segment shorter than 8 bytes gives what it has.
void takeImageEntry(const ImageSegments& image, quint32& sp, quint32& pc)
{
    for (const ImageSegment& segment : image) {
        if (sp != 0 || pc != 0)
            return;
        sp = wordAt(segment.data, 0);
        pc = wordAt(segment.data, 4);
    }
}
}  // namespace

// The next step of the plan becomes the task's address, size and data.
void ProgramFlow::fetchStep()
{
    const ProgramStep& step = task.plan.steps[nextStep++];
    segmentData = stepData(step, task.image);
    moreSegments = nextStep < task.plan.steps.size();
    address = step.address;
    size = step.size;
    debugLine("Write data size = " + QString::number(size));
    debugLine("Start addr = " + hexWord(address));
}

bool ProgramFlow::turn()
{
    if (context.abandonUnpreparedTask(task, nextStep < task.plan.steps.size()))
        return false;
    if (nextStep == 0)
        takeImageEntry(task.image, imageSp, imagePc);
    const bool flash = task.plan.steps[nextStep].flash;
    fetchStep();
    return flash ? programFlashSegment() : loadRamSegment();
}

bool ProgramFlow::programFlashSegment()
{
    debugLine(QStringLiteral("*** Load to FLASH ***"));
    if (!loaderReady) {
        if (!task.loaderArguments.trimmed().isEmpty())
            flashTouched = true;
        if (!context.placeLoader(task))
            return failFlashSegment(kPlacementFailed, QStringLiteral("Loader placement failed"));
        if (context.initLoader(task, false) != RESULT_OK)
            return failFlashSegment(kProgramInitFailed, QStringLiteral("Loader init failed"));
    }

    loaderReady = true;
    if (!blocksCompared)
        compareBlocksWithImage();
    for (const WriteRun& write : runsToWrite(*task.loader, address, size, skippedBlocks)) {
        if (!writeFlashRun(write))
            return false;
    }
    if (moreSegments)
        return true;

    // The data are written and checked; what is left must still be done for the chip to run
    // them (kelmot, for one, keeps its flash unlocked until the sign-off has run).
    const bool signedOff = loaderSession.signoff();
    context.closeLoaderImage();
    const bool restarted = core.restartAfterLoader();
    const bool probeKept = endProgram(true);
    if (signedOff && restarted && probeKept) {
        report.progress(100, kProgrammed);
        end(TaskResult::Success, kProgrammed);
    } else {
        debugLine(QStringLiteral("Sign-off or restart failed after a verified write"));
        const QString cause = kNotSignedOff + (probeKept ? QString() : QStringLiteral(": ") + kProbeLostCause);
        report.info(cause);
        end(probeKept ? TaskResult::Failure : TaskResult::Connection, cause);
    }
    return false;
}

// Erases what the run still needs erased, writes it and checks it with the loader's CRC-16.
bool ProgramFlow::writeFlashRun(const WriteRun& write)
{
    flashTouched = true;
    // A view of the turn's bytes: they are copied only into the reports.
    const QByteArray data =
        QByteArray::fromRawData(segmentData.constData() + write.offset, static_cast<int>(write.size));
    WriteTurns turns = planWriteTurns(*task.loader, write.address, data, loaderSession.bufferSize());
    // The first piece goes into the buffer's second half while the erase runs, when the erase
    // list leaves that half free. A piece that did not arrive is sent again before its own
    // call, so that a failure there is the write's, not the erase's.
    auto sendFirstPiece = [this, &turns](quint32 listBytes) {
        if (turns.half == 0 || listBytes > turns.half || turns.plan.pieces.isEmpty())
            return;
        turns.firstSlot = 1;
        if (!loaderSession.sendWritePiece(turns, 0))
            turns.sent = 0;
    };

    const EraseTracker::Decision decision = erase.decide(write.firstBlock, write.lastBlock);
    const QString line = decision.logLine(write.firstBlock, write.lastBlock);
    if (!line.isEmpty())
        debugLine(line);
    if (decision.kind == EraseTracker::Decision::Erase) {
        ending.chipTouched = true;
        if (!loaderSession.erase(decision.first, decision.last, sendFirstPiece))
            return failFlashSegment(kProgramEraseFailed.arg(decision.first).arg(decision.last),
                                    QStringLiteral("Erase failed"));
        erase.markErased(decision.first, decision.last);
    }

    ending.chipTouched = true;
    if (!loaderSession.runWriteTurns(turns))
        return failFlashSegment(kWriteFailed.arg(hexWord(address)).arg(size), QStringLiteral("Write failed"));

    debugLine(QStringLiteral("*** Calc program crc"));
    debugLine("size " + QString::number(write.size));
    if (!loaderSession.checkCrc(loaderSession.paramsAddress(), write.address, write.size, crc16::feed(0, data))) {
        report.progress(0, kBadFlash);
        return failFlashSegment(kSegmentCrc.arg(hexWord(address)).arg(size), QStringLiteral("Segment CRC differs"));
    }
    return true;
}

bool ProgramFlow::loadRamSegment()
{
    debugLine(QStringLiteral("*** Load to RAM ***"));
    debugLine("Write memory block size = " + QString::number(size) + " start adr = " + hexWord(address));
    report.progress(0, kLoadingRam);
    ending.chipTouched = true;
    // Read back as well: nothing runs a segment that is not in RAM as written.
    if (!access.writeArray(address, segmentData, 0, 100) || access.readArray(address, size, false) != segmentData)
        return fail(kBadRam, "RAM write failed at " + hexWord(address), false);
    loaderReady = false;
    if (moreSegments)
        return true;

    debugLine(QStringLiteral("CPU halt ") + (access.isHalted() ? "true" : "false") + " SP = " + hexWord(imageSp) +
              " PC = " + hexWord(imagePc));
    bool started = true;
    for (quint32 reg = 0; reg < kCoreRegisterCount; ++reg)
        started = access.writeHaltedCoreRegister(static_cast<quint8>(reg), 0) && started;
    started = access.writeHaltedCoreRegister(armdbg::kCoreRegisterSp, imageSp) && started;
    started = access.writeHaltedCoreRegister(armdbg::kCoreRegisterPc, imagePc) && started;
    started = access.writeHaltedCoreRegister(armdbg::kCoreRegisterXpsr, armdbg::kXpsrThumb) && started;
    if (!started || !access.resumeCore())
        return fail(kBadRam, QStringLiteral("Core registers could not be set"), false);
    report.progress(100, kProgrammed);
    end(TaskResult::Success, kProgrammed);
    // No reset pulse here: it would stop the program just started (the reset vector catch is
    // still armed) or boot the flash in its place.
    endProgram(false);
    return false;
}

// False when the probe was lost before the end (the reset pulse included); what fails while it
// is closed no longer matters to the chip.
bool ProgramFlow::endProgram(bool pulseReset)
{
    firmwareImage.close();
    context.control.endRun();
    if (pulseReset)
        connection.reset();
    const bool probeKept = !link.lost();
    probeSession.close();
    return probeKept;
}

// Every failure of the flash branch is also reported as the shared wrong-loader message, ahead
// of its own cause.
bool ProgramFlow::failFlashSegment(const QString& cause, const QString& detail) { return fail(cause, detail, true); }

// Everything is closed before the user is told, and the cause comes last: it is what the user
// reads (a lost probe rather than the failures it caused).
bool ProgramFlow::fail(const QString& cause, const QString& detail, bool wrongLoaderNote)
{
    debugLine("Error while load flash: " + detail);
    context.closeLoaderImage();
    firmwareImage.close();
    context.control.endRun();
    // A chip whose flash was not touched (a loader of another family, say) is left running its
    // own firmware again, as it was found, rather than halted until a power cycle.
    if (!flashTouched && !link.lost()) {
        debugLine(QStringLiteral("Flash untouched: the chip is restarted"));
        core.restartChip();
    }
    probeSession.close();
    if (wrongLoaderNote)
        report.info(kWrongLoader);
    report.progress(0, kLoadError);
    end(TaskResult::Failure, cause);
    if (!context.reportLostProbe(ending))
        report.info(cause);
    return false;
}
