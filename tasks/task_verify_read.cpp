// The verify task (one image segment per turn) and the read-to-file task (one turn).

#include "base/debug_line.h"
#include "base/shown_name.h"
#include "image/crc16.h"
#include "image/hex_writer.h"
#include "image/image_texts.h"
#include "image/program_image.h"
#include "loader/block_map.h"
#include "loader/loader_session.h"
#include "probe/dap_link.h"
#include "probe/target_access.h"
#include "target/core_control.h"
#include "target/probe_session.h"
#include "tasks/data_compare.h"
#include "tasks/task_flows.h"
#include "tasks/run_state.h"
#include "tasks/task_texts.h"

// The loader reads flash only: placing it for a RAM range would overwrite the RAM being read.
bool TaskFlows::readsThroughLoader(const RunState& state, quint32 address) const
{
    return state.task.loaderRead && inFlash(*state.task.loader, address);
}

bool TaskFlows::taskVerifyTurn(RunState& state)
{
    if (abandonUnpreparedTask(state))
        return false;
    // With no image to read, nothing would be compared: that is no match.
    if (!fetchTaskSegment(state, QStringLiteral("Verify data size = "))) {
        report.progress(0, imagetexts::kImageClosed);
        return abandonVerify(state, imagetexts::kImageClosed);
    }

    // Only data read in this turn may be compared: a read that fails leaves nothing to match.
    state.readBackData.clear();
    if (state.task.uartBaud != 0) {
        if (!verifyReadOverUart(state))
            return abandonVerify(state, QString());
    } else if (!readsThroughLoader(state, state.address)) {
        debugLine(QStringLiteral("Read from RAM"));
        state.readBackData = access.readArray(state.address, state.size, true);
    } else {
        if (!state.loaderReady) {
            state.loaderTookRam = true;
            state.loaderReady = placeLoader() && initLoader(false) == RESULT_OK;
        }
        if (state.loaderReady) {
            debugLine(QStringLiteral("Use loader"));
            state.readBackData = loaderSession.read(state.address, state.size, true);
        } else {
            debugLine(QStringLiteral("Loader could not be placed or initialised: segment not read"));
        }
    }

    if (static_cast<quint32>(state.readBackData.size()) > state.size)
        state.readBackData.truncate(static_cast<int>(state.size));
    debugLine("Read size = " + QString::number(state.readBackData.size()));
    state.crcRegister = crc16::feed(state.crcRegister, state.readBackData);
    debugLine("Mem CRC = 0x" + crcText(state.crcRegister));
    if (state.readBackData != state.segmentData)
        state.resultOk = false;
    noteDifference(state);
    if (state.moreSegments)
        return true;

    firmwareImage.close();
    closeLoaderImage();
    const QString crc = crcText(crc16::finish(state.crcRegister));
    if (state.loaderTookRam)
        // The loader has taken the RAM the firmware ran with, so the firmware cannot simply run
        // on: the chip is restarted as after programming.
        core.restartChip();
    runFlag = false;
    probeSession.close();
    state.loaderReady = false;
    if (state.firstDifference)
        report.info(differenceText(state));
    const QString result =
        (state.resultOk ? QStringLiteral("Данные совпадают! CRC=0x") : QStringLiteral("Данные различаются! CRC=0x")) +
        crc;
    report.progress(100, result);
    state.end(state.resultOk ? TaskResult::Success : TaskResult::Mismatch, result);
    reportLostProbe(state.outcome);
    return false;
}

// A verify that cannot go on: what it compared so far counts for nothing.
bool TaskFlows::abandonVerify(RunState& state, const QString& text)
{
    state.end(TaskResult::Failure, text);
    firmwareImage.close();
    closeLoaderImage();
    runFlag = false;
    probeSession.close();
    return false;
}

// The turn's segment against what was read back; the lowest differing address of the run is
// kept (an ELF file's segments need not come in address order).
void TaskFlows::noteDifference(RunState& state)
{
    const DataDifference difference = compareData(state.segmentData, state.readBackData);
    state.differingBytes += difference.count;
    const quint32 address = state.address + static_cast<quint32>(difference.first);
    if (difference.first < 0 || (state.firstDifference && state.firstDifference->address <= address))
        return;
    RunState::Difference first;
    first.address = address;
    first.fileByte = static_cast<quint8>(state.segmentData[difference.first]);
    if (difference.first < state.readBackData.size())
        first.chipByte = static_cast<quint8>(state.readBackData[difference.first]);
    state.firstDifference = first;
}

QString TaskFlows::differenceText(const RunState& state)
{
    const RunState::Difference& first = *state.firstDifference;
    const auto byteText = [](quint8 byte) { return QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper(); };
    const QString chip = first.chipByte ? QStringLiteral("0x") + byteText(*first.chipByte) : tasktexts::kNoChipByte;
    return tasktexts::kFirstDifference.arg(tasktexts::addressText(first.address), byteText(first.fileByte), chip)
        .arg(state.differingBytes);
}

bool TaskFlows::saveData(const TaskRequest& request, const QByteArray& data) const
{
    HexWriter writer;
    writer.setOutputDevice(request.output);
    return writer.writeData(request.outputFormat, request.address, data);
}

bool TaskFlows::taskReadTurn(RunState& state)
{
    if (abandonUnpreparedTask(state))
        return false;
    const TaskRequest& task = state.task;
    report.progress(0, QStringLiteral("Выполняется чтение данных из памяти"));
    debugLine(QStringLiteral("Read data to file"));
    QByteArray data;
    const bool throughLoader = readsThroughLoader(state, task.address);
    if (!throughLoader) {
        debugLine(QStringLiteral("Read from RAM"));
        data = access.readArray(task.address, task.size, true);
        if (static_cast<quint32>(data.size()) > task.size)
            data.truncate(static_cast<int>(task.size));
    } else if (placeLoader() && initLoader(false) == RESULT_OK) {
        debugLine(QStringLiteral("Use loader"));
        data = loaderSession.read(task.address, task.size, true);
    }
    debugLine("Save data size = " + QString::number(data.size()));
    const QString crc = crcText(crc16::xmodem(data));
    debugLine("Mem CRC = 0x" + crc);

    QString result;
    QString failure;
    TaskResult ending = TaskResult::Failure;
    if (taskStopRequested()) {
        // A stopped read saves nothing, not even a complete range: the run reports a stop.
        debugLine(QStringLiteral("Read stopped: nothing saved"));
        ending = TaskResult::Stopped;
    } else if (data.isEmpty()) {
        result = QStringLiteral("Нет данных для сохранения");
        debugLine(QStringLiteral("No data to save"));
    } else if (static_cast<quint32>(data.size()) < task.size) {
        // A read cut short (the probe gone, a bus fault) must not pass for the whole range.
        result = "Не удалось прочитать данные: прочитано " + QString::number(data.size()) + " из " +
                 QString::number(task.size) + " байт";
        failure = result;
        debugLine(QStringLiteral("Read cut short: nothing saved"));
    } else if (!saveData(task, data)) {
        result = tasktexts::kSaveFailed + (task.output ? shownName(task.output->fileName()) : QString());
        failure = result;
        debugLine(QStringLiteral("Output file could not be written"));
    } else {
        result = "Сохранено " + QString::number(data.size()) + " байт данных CRC=0x" + crc;
        ending = TaskResult::Success;
    }
    state.end(ending, result);

    closeLoaderImage();
    if (throughLoader)
        core.restartChip();
    else
        access.resumeCore();
    runFlag = false;
    probeSession.close();
    report.progress(100, result);
    // A short read or a file that could not be written is a failure of the task, not only its
    // last text.
    if (!failure.isEmpty())
        report.info(failure);
    reportLostProbe(state.outcome);
    return false;
}
