// The program task: one image segment per loop turn, to flash through the loader or to RAM.

#include <QDebug>

#include "loader/arm_debug.h"
#include "loader/block_map.h"
#include "loader/crc16_register.h"
#include "loader/hex_text.h"
#include "loader/loader_call.h"
#include "tasks/cmsisdap.h"
#include "tasks/run_state.h"

using namespace armdebug;

namespace {
const QString kLoadError = QStringLiteral("Ошибка в процессе загрузки программы");
const QString kWrongLoader = QStringLiteral("Выбран неверный загрузчик!");
const QString kBadFlash = QStringLiteral("ПО загрузилось некорректно");
const QString kBadRam = QStringLiteral("Программа загрузилась некорректно");
const QString kProgrammed = QStringLiteral("ПО успешно загружено");
constexpr quint32 kCoreRegisterCount = 13;   // R0..R12

void debugLine(const QString& text) { qDebug().noquote() << text; }

quint32 wordAt(const QByteArray& bytes, int offset)
{
    quint32 word = 0;
    for (int i = 0; i < 4 && offset + i < bytes.size(); ++i)
        word |= static_cast<quint32>(static_cast<quint8>(bytes[offset + i])) << (8 * i);
    return word;
}
}  // namespace

void cmsisdap::taskProgram(RunState& state)
{
    quint32 address = 0;
    state.moreSegments = nextImageSegment(address, state.segmentData);
    taskAddress = address;
    taskSize = static_cast<quint32>(state.segmentData.size());
    debugLine("Write data size = " + QString::number(taskSize));
    debugLine("Start addr = 0x" + hex8(taskAddress));

    // The stack pointer and entry of a RAM image; a segment shorter than 8 bytes gives what it has.
    if (state.imageSp == 0 && state.imagePc == 0) {
        state.imageSp = wordAt(state.segmentData, 0);
        state.imagePc = wordAt(state.segmentData, 4);
    }

    if (inFlash(*taskLoader, taskAddress))
        programFlashSegment(state);
    else
        loadRamSegment(state);
}

void cmsisdap::programFlashSegment(RunState& state)
{
    debugLine(QStringLiteral("*** Load to FLASH ***"));
    if (!state.loaderReady) {
        if (!_loadFlashLoader()) {
            failProgram(state, kWrongLoader, QStringLiteral("Loader placement failed"));
            return;
        }
        if (_flashInit(false) != RESULT_OK) {
            failProgram(state, kWrongLoader, QStringLiteral("Loader init failed"));
            return;
        }
    }

    if (taskSize > 0) {
        const quint32 first = blockIndexOf(*taskLoader, taskAddress);
        const quint32 last = blockIndexOf(*taskLoader, taskAddress + taskSize - 1);
        const EraseTracker::Decision decision = state.erase.decide(first, last);
        const QString line = decision.logLine(first, last);
        if (!line.isEmpty())
            debugLine(line);
        if (decision.kind == EraseTracker::Decision::Erase) {
            if (!_flashErase(decision.first, decision.last)) {
                failProgram(state, kWrongLoader, QStringLiteral("Erase failed"));
                return;
            }
            state.erase.markErased(decision.first, decision.last);
        }
    }

    const bool written = _flashWrite(taskAddress, state.segmentData);
    state.loaderReady = true;
    if (!written) {
        failProgram(state, kWrongLoader, QStringLiteral("Write failed"));
        return;
    }

    debugLine(QStringLiteral("*** Calc program crc"));
    debugLine("size " + QString::number(taskSize));
    Crc16Register crc;
    crc.feed(state.segmentData);
    if (!_flashCheckCrc(paramsAddress, taskAddress, taskSize, crc.raw())) {
        emit ShowProgress(0, kBadFlash);
        failProgram(state, kWrongLoader, QStringLiteral("Segment CRC differs"));
        return;
    }
    if (state.moreSegments)
        return;

    _flashSignoff();
    closeLoaderImage();
    restartCoreAfterProgram();
    emit ShowProgress(100, kProgrammed);
    endProgram(true);
}

// Lets the core run the signoff routine and the new program: reset request, bounded wait for
// the reset to be taken, then debug off.
void cmsisdap::restartCoreAfterProgram()
{
    _writeMemory(DHCSR, DHCSR_RUN);
    _writeMemory(AIRCR, AIRCR_SYSRESETREQ);
    if (!waitResetReleased())
        debugLine(QStringLiteral("SYSRESETREQ still set after 4000 ms; the reset line restarts the core"));
    _writeMemory(DHCSR, DHCSR_DEBUG_OFF);
}

void cmsisdap::loadRamSegment(RunState& state)
{
    debugLine(QStringLiteral("*** Load to RAM ***"));
    debugLine("Write memory block size = " + QString::number(taskSize) + " start adr = 0x" + hex8(taskAddress));
    emit ShowProgress(0, QStringLiteral("Загрузка программы в RAM"));
    _writeMemoryArray(taskAddress, state.segmentData, 0, 100);
    // Block writes do not report their responses: read the segment back before anything runs it.
    if (_readMemoryArray(taskAddress, taskSize, false) != state.segmentData) {
        failProgram(state, kBadRam, "RAM write failed at 0x" + hex8(taskAddress));
        return;
    }
    state.loaderReady = false;
    if (state.moreSegments)
        return;

    debugLine(QStringLiteral("CPU halt ") + (_isHalted() ? "true" : "false") + " SP = 0x" + hex8(state.imageSp)
              + " PC = 0x" + hex8(state.imagePc));
    bool started = true;
    for (quint32 reg = 0; reg < kCoreRegisterCount; ++reg)
        started = writeHaltedRegister(reg, 0) && started;
    started = writeHaltedRegister(loadercall::kCoreRegisterSp, state.imageSp) && started;
    started = writeHaltedRegister(loadercall::kCoreRegisterPc, state.imagePc) && started;
    if (!started || !_writeMemory(DHCSR, DHCSR_RUN)) {
        failProgram(state, kBadRam, QStringLiteral("Core registers could not be set"));
        return;
    }
    emit ShowProgress(100, kProgrammed);
    // No reset pulse here: it would stop the program just started (the reset vector catch is
    // still armed) or boot the flash in its place.
    endProgram(false);
}

void cmsisdap::endProgram(bool pulseReset)
{
    closeFirmwareImage();
    runFlag = false;
    if (pulseReset)
        _resetTarget();
    _dapClose();
}

// Everything is closed before the user is told: a failure message ends a command-line run at
// once, and the probe must not be closed from two threads.
void cmsisdap::failProgram(RunState& state, const QString& message, const QString& detail)
{
    debugLine("Error while load flash: " + detail);
    closeLoaderImage();
    closeFirmwareImage();
    runFlag = false;
    state.erase.clear();
    state.resultOk = false;
    state.loaderReady = false;
    _dapClose();
    emit ShowInfoMessage(message);
    emit ShowProgress(0, kLoadError);
}
