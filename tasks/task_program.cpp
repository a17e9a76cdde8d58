// The program task: one step of the image's plan per loop turn, to flash through the loader or
// to RAM.

#include "base/debug_line.h"
#include "image/crc16.h"
#include "loader/block_map.h"
#include "loader/flash_plan.h"
#include "loader/program_plan.h"
#include "probe/arm_debug.h"
#include "image/program_image.h"
#include "loader/loader_session.h"
#include "probe/dap_link.h"
#include "probe/target_access.h"
#include "target/core_control.h"
#include "target/probe_session.h"
#include "target/target_connection.h"
#include "tasks/task_flows.h"
#include "tasks/run_state.h"
#include "tasks/task_texts.h"

using namespace armdbg;
using namespace tasktexts;

namespace {
const QString kBadFlash = QStringLiteral("ПО загрузилось некорректно");
const QString kProgrammed = QStringLiteral("ПО успешно загружено");
const QString kPlacementFailed = QStringLiteral("Не удалось разместить загрузчик Flash-памяти в ОЗУ");
const QString kInitFailed = QStringLiteral("Не удалось инициализировать загрузчик Flash-памяти");
const QString kEraseFailed = QStringLiteral("Не удалось стереть Flash-память: блоки %1–%2");
const QString kWriteFailed = QStringLiteral("Не удалось записать данные во Flash-память: сегмент %1 (%2 байт)");
const QString kSegmentCrc =
    QStringLiteral("Сегмент %1 (%2 байт) записан некорректно: контрольная сумма во Flash-памяти не совпадает с файлом");
const QString kNotSignedOff = QStringLiteral(
    "ПО записано и проверено, но не удалось завершить работу загрузчика и перезапустить микроконтроллер");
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
void takeImageEntry(const ImageSegments& image, RunState& state)
{
    for (const ImageSegment& segment : image) {
        if (state.imageSp != 0 || state.imagePc != 0)
            return;
        state.imageSp = wordAt(segment.data, 0);
        state.imagePc = wordAt(segment.data, 4);
    }
}
}  // namespace

// A flash flow started without a preparation has no loader (and a program task no planned
// image) to work with: it ends at once.
bool TaskFlows::abandonUnpreparedTask(const RunState& state, bool requestComplete)
{
    if (state.task.loader && requestComplete)
        return false;
    debugLine(QStringLiteral("Task started without a prepared request: ended"));
    firmwareImage.close();
    runFlag = false;
    if (probeOpen)
        probeSession.close();
    return true;
}

// The next image segment becomes the task's address and size; false when no image is open.
bool TaskFlows::fetchTaskSegment(RunState& state, const QString& sizeLine)
{
    const ProgramImage::Segment got = firmwareImage.nextSegment(state.address, state.segmentData);
    if (got == ProgramImage::Segment::NotOpen)
        return false;
    state.moreSegments = got == ProgramImage::Segment::More;
    state.size = static_cast<quint32>(state.segmentData.size());
    debugLine(sizeLine + QString::number(state.size));
    debugLine("Start addr = " + hexWord(state.address));
    return true;
}

// The next step of the plan becomes the task's address, size and data.
void TaskFlows::fetchProgramStep(RunState& state)
{
    const ProgramStep& step = state.task.plan.steps[state.nextStep++];
    state.segmentData = stepData(step, state.task.image);
    state.moreSegments = state.nextStep < state.task.plan.steps.size();
    state.address = step.address;
    state.size = step.size;
    debugLine("Write data size = " + QString::number(state.size));
    debugLine("Start addr = " + hexWord(state.address));
}

bool TaskFlows::taskProgramTurn(RunState& state)
{
    if (abandonUnpreparedTask(state, state.nextStep < state.task.plan.steps.size()))
        return false;
    if (state.nextStep == 0)
        takeImageEntry(state.task.image, state);
    const bool flash = state.task.plan.steps[state.nextStep].flash;
    fetchProgramStep(state);
    return flash ? programFlashSegment(state) : loadRamSegment(state);
}

bool TaskFlows::programFlashSegment(RunState& state)
{
    debugLine(QStringLiteral("*** Load to FLASH ***"));
    if (!state.loaderReady) {
        if (!state.task.loaderArguments.trimmed().isEmpty())
            state.flashTouched = true;
        if (!placeLoader())
            return failFlashSegment(state, kPlacementFailed, QStringLiteral("Loader placement failed"));
        if (initLoader(false) != RESULT_OK)
            return failFlashSegment(state, kInitFailed, QStringLiteral("Loader init failed"));
    }

    state.loaderReady = true;
    if (!state.blocksCompared)
        compareBlocksWithImage(state);
    for (const WriteRun& write : runsToWrite(*state.task.loader, state.address, state.size, state.skippedBlocks)) {
        if (!writeFlashRun(state, write))
            return false;
    }
    if (state.moreSegments)
        return true;

    // The data are written and checked; what is left must still be done for the chip to run
    // them (kelmot, for one, keeps its flash unlocked until the sign-off has run).
    const bool signedOff = loaderSession.signoff();
    closeLoaderImage();
    const bool restarted = core.restartAfterLoader();
    const bool probeKept = endProgram(true);
    if (signedOff && restarted && probeKept) {
        report.progress(100, kProgrammed);
        state.end(TaskResult::Success, kProgrammed);
    } else {
        debugLine(QStringLiteral("Sign-off or restart failed after a verified write"));
        const QString cause = kNotSignedOff + (probeKept ? QString() : QStringLiteral(": ") + kProbeLostCause);
        report.info(cause);
        state.end(probeKept ? TaskResult::Failure : TaskResult::Connection, cause);
    }
    return false;
}

// Erases what the run still needs erased, writes it and checks it with the loader's CRC-16.
bool TaskFlows::writeFlashRun(RunState& state, const WriteRun& write)
{
    state.flashTouched = true;
    // A view of the turn's bytes: they are copied only into the reports.
    const QByteArray data =
        QByteArray::fromRawData(state.segmentData.constData() + write.offset, static_cast<int>(write.size));
    WriteTurns turns = planWriteTurns(*state.task.loader, write.address, data, loaderSession.bufferSize());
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

    const EraseTracker::Decision decision = state.erase.decide(write.firstBlock, write.lastBlock);
    const QString line = decision.logLine(write.firstBlock, write.lastBlock);
    if (!line.isEmpty())
        debugLine(line);
    if (decision.kind == EraseTracker::Decision::Erase) {
        state.outcome.chipTouched = true;
        if (!loaderSession.erase(decision.first, decision.last, sendFirstPiece))
            return failFlashSegment(state, kEraseFailed.arg(decision.first).arg(decision.last),
                                    QStringLiteral("Erase failed"));
        state.erase.markErased(decision.first, decision.last);
    }

    state.outcome.chipTouched = true;
    if (!loaderSession.runWriteTurns(turns))
        return failFlashSegment(state, kWriteFailed.arg(hexWord(state.address)).arg(state.size),
                                QStringLiteral("Write failed"));

    debugLine(QStringLiteral("*** Calc program crc"));
    debugLine("size " + QString::number(write.size));
    if (!loaderSession.checkCrc(loaderSession.paramsAddress(), write.address, write.size, crc16::feed(0, data))) {
        report.progress(0, kBadFlash);
        return failFlashSegment(state, kSegmentCrc.arg(hexWord(state.address)).arg(state.size),
                                QStringLiteral("Segment CRC differs"));
    }
    return true;
}

bool TaskFlows::loadRamSegment(RunState& state)
{
    debugLine(QStringLiteral("*** Load to RAM ***"));
    debugLine("Write memory block size = " + QString::number(state.size) + " start adr = " + hexWord(state.address));
    report.progress(0, kLoadingRam);
    state.outcome.chipTouched = true;
    // Read back as well: nothing runs a segment that is not in RAM as written.
    if (!access.writeArray(state.address, state.segmentData, 0, 100) ||
        access.readArray(state.address, state.size, false) != state.segmentData)
        return failProgram(state, kBadRam, "RAM write failed at " + hexWord(state.address), false);
    state.loaderReady = false;
    if (state.moreSegments)
        return true;

    debugLine(QStringLiteral("CPU halt ") + (access.isHalted() ? "true" : "false") + " SP = " + hexWord(state.imageSp) +
              " PC = " + hexWord(state.imagePc));
    bool started = true;
    for (quint32 reg = 0; reg < kCoreRegisterCount; ++reg)
        started = access.writeHaltedCoreRegister(static_cast<quint8>(reg), 0) && started;
    started = access.writeHaltedCoreRegister(armdbg::kCoreRegisterSp, state.imageSp) && started;
    started = access.writeHaltedCoreRegister(armdbg::kCoreRegisterPc, state.imagePc) && started;
    started = access.writeHaltedCoreRegister(armdbg::kCoreRegisterXpsr, armdbg::kXpsrThumb) && started;
    if (!started || !access.resumeCore())
        return failProgram(state, kBadRam, QStringLiteral("Core registers could not be set"), false);
    report.progress(100, kProgrammed);
    state.end(TaskResult::Success, kProgrammed);
    // No reset pulse here: it would stop the program just started (the reset vector catch is
    // still armed) or boot the flash in its place.
    endProgram(false);
    return false;
}

// False when the probe was lost before the end (the reset pulse included); what fails while it
// is closed no longer matters to the chip.
bool TaskFlows::endProgram(bool pulseReset)
{
    firmwareImage.close();
    runFlag = false;
    if (pulseReset)
        connection.reset();
    const bool probeKept = !link.lost();
    probeSession.close();
    return probeKept;
}

// Every failure of the flash branch is also reported as the shared wrong-loader message, ahead
// of its own cause.
bool TaskFlows::failFlashSegment(RunState& state, const QString& cause, const QString& detail)
{
    return failProgram(state, cause, detail, true);
}

// Everything is closed before the user is told, and the cause comes last: it is what the user
// reads (a lost probe rather than the failures it caused).
bool TaskFlows::failProgram(RunState& state, const QString& cause, const QString& detail, bool wrongLoaderNote)
{
    debugLine("Error while load flash: " + detail);
    closeLoaderImage();
    firmwareImage.close();
    runFlag = false;
    state.erase.clear();
    state.resultOk = false;
    state.loaderReady = false;
    // A chip whose flash was not touched (a loader of another family, say) is left running its
    // own firmware again, as it was found, rather than halted until a power cycle.
    if (!state.flashTouched && !link.lost()) {
        debugLine(QStringLiteral("Flash untouched: the chip is restarted"));
        core.restartChip();
    }
    probeSession.close();
    if (wrongLoaderNote)
        report.info(kWrongLoader);
    report.progress(0, kLoadError);
    state.end(TaskResult::Failure, cause);
    if (!reportLostProbe(state.outcome))
        report.info(cause);
    return false;
}
