#include "tasks/task_verify_read.h"

#include "base/debug_line.h"
#include "base/shown_name.h"
#include "image/crc16.h"
#include "image/hex_writer.h"
#include "image/image_texts.h"
#include "image/program_image.h"
#include "loader/block_map.h"
#include "loader/loader_session.h"
#include "probe/arm_debug.h"
#include "probe/dap_link.h"
#include "probe/target_access.h"
#include "target/core_control.h"
#include "target/probe_session.h"
#include "target/target_connection.h"
#include "target/uart_boot_link.h"
#include "tasks/data_compare.h"
#include "tasks/task_context.h"
#include "tasks/task_control.h"
#include "tasks/task_request.h"
#include "tasks/task_texts.h"
#include "tasks/task_uart.h"

using namespace tasktexts;

bool readsThroughLoader(const TaskRequest& task, quint32 address)
{
    return task.loaderRead && inFlash(*task.loader, address);
}

// The next image segment becomes the turn's address and size; false when no image is open.
bool VerifyFlow::fetchSegment()
{
    const ProgramImage::Segment got = firmwareImage.nextSegment(address, segmentData);
    if (got == ProgramImage::Segment::NotOpen)
        return false;
    moreSegments = got == ProgramImage::Segment::More;
    size = static_cast<quint32>(segmentData.size());
    debugLine("Verify data size = " + QString::number(size));
    debugLine("Start addr = " + armdbg::hexWord(address));
    return true;
}

bool VerifyFlow::turn()
{
    if (context.abandonUnpreparedTask(task))
        return false;
    // With no image to read, nothing would be compared: that is no match.
    if (!fetchSegment()) {
        report.progress(0, imagetexts::kImageClosed);
        return abandon(imagetexts::kImageClosed);
    }

    // Only data read in this turn may be compared: a read that fails leaves nothing to match.
    readBackData.clear();
    if (task.uartBaud != 0) {
        if (!readOverUart())
            return abandon(QString());
    } else if (!readsThroughLoader(task, address)) {
        debugLine(QStringLiteral("Read from RAM"));
        readBackData = access.readArray(address, size, true);
    } else {
        if (!loaderReady) {
            loaderTookRam = true;
            loaderReady = context.placeLoader(task) && context.initLoader(task, false) == RESULT_OK;
        }
        if (loaderReady) {
            debugLine(QStringLiteral("Use loader"));
            readBackData = loaderSession.read(address, size, true);
        } else {
            debugLine(QStringLiteral("Loader could not be placed or initialised: segment not read"));
        }
    }

    if (static_cast<quint32>(readBackData.size()) > size)
        readBackData.truncate(static_cast<int>(size));
    debugLine("Read size = " + QString::number(readBackData.size()));
    crcRegister = crc16::feed(crcRegister, readBackData);
    debugLine("Mem CRC = 0x" + crcText(crcRegister));
    if (readBackData != segmentData)
        resultOk = false;
    noteDifference();
    if (moreSegments)
        return true;

    firmwareImage.close();
    context.closeLoaderImage();
    const QString crc = crcText(crc16::finish(crcRegister));
    if (loaderTookRam)
        core.restartChip();
    context.control.endRun();
    probeSession.close();
    if (firstDifference)
        report.info(differenceText());
    const QString result = (resultOk ? kDataMatch : kDataDiffer) + crc;
    report.progress(100, result);
    end(resultOk ? TaskResult::Success : TaskResult::Mismatch, result);
    context.reportLostProbe(ending);
    return false;
}

// A verify that cannot go on: what it compared so far counts for nothing.
bool VerifyFlow::abandon(const QString& text)
{
    end(TaskResult::Failure, text);
    firmwareImage.close();
    context.closeLoaderImage();
    context.control.endRun();
    probeSession.close();
    return false;
}

bool VerifyFlow::readOverUart()
{
    if (!uartStarted) {
        if (!startUartBootLoader(context, task))
            return false;
    }
    readBackData = uartLink.readMemory(address, size);
    uartStarted = true;
    return true;
}

// The turn's segment against what was read back; the lowest differing address of the run is
// kept (an ELF file's segments need not come in address order).
void VerifyFlow::noteDifference()
{
    const DataDifference difference = compareData(segmentData, readBackData);
    differingBytes += difference.count;
    const quint32 at = address + static_cast<quint32>(difference.first);
    if (difference.first < 0 || (firstDifference && firstDifference->address <= at))
        return;
    Difference first;
    first.address = at;
    first.fileByte = static_cast<quint8>(segmentData[difference.first]);
    if (difference.first < readBackData.size())
        first.chipByte = static_cast<quint8>(readBackData[difference.first]);
    firstDifference = first;
}

QString VerifyFlow::differenceText() const
{
    const Difference& first = *firstDifference;
    const auto byteText = [](quint8 byte) { return QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper(); };
    const QString chip = first.chipByte ? QStringLiteral("0x") + byteText(*first.chipByte) : kNoChipByte;
    return kFirstDifference.arg(addressText(first.address), byteText(first.fileByte), chip).arg(differingBytes);
}

bool saveData(const TaskRequest& request, const QByteArray& data)
{
    HexWriter writer;
    writer.setOutputDevice(request.output);
    return writer.writeData(request.outputFormat, request.address, data);
}

bool ReadFlow::turn()
{
    if (context.abandonUnpreparedTask(task))
        return false;
    report.progress(0, kReading);
    debugLine(QStringLiteral("Read data to file"));
    QByteArray data;
    const bool throughLoader = readsThroughLoader(task, task.address);
    if (!throughLoader) {
        debugLine(QStringLiteral("Read from RAM"));
        data = access.readArray(task.address, task.size, true);
        if (static_cast<quint32>(data.size()) > task.size)
            data.truncate(static_cast<int>(task.size));
    } else if (context.placeLoader(task) && context.initLoader(task, false) == RESULT_OK) {
        debugLine(QStringLiteral("Use loader"));
        data = loaderSession.read(task.address, task.size, true);
    }
    debugLine("Save data size = " + QString::number(data.size()));
    const QString crc = crcText(crc16::xmodem(data));
    debugLine("Mem CRC = 0x" + crc);

    QString result;
    QString failure;
    TaskResult resultClass = TaskResult::Failure;
    if (context.stopRequested()) {
        // A stopped read saves nothing, not even a complete range: the run reports a stop.
        debugLine(QStringLiteral("Read stopped: nothing saved"));
        resultClass = TaskResult::Stopped;
    } else if (data.isEmpty()) {
        result = kNothingToSave;
        debugLine(QStringLiteral("No data to save"));
    } else if (static_cast<quint32>(data.size()) < task.size) {
        // A read cut short (the probe gone, a bus fault) must not pass for the whole range.
        result = kReadCutShort.arg(data.size()).arg(task.size);
        failure = result;
        debugLine(QStringLiteral("Read cut short: nothing saved"));
    } else if (!saveData(task, data)) {
        result = kSaveFailed + (task.output ? shownName(task.output->fileName()) : QString());
        failure = result;
        debugLine(QStringLiteral("Output file could not be written"));
    } else {
        result = kSavedWithCrc.arg(QString::number(data.size()), crc);
        resultClass = TaskResult::Success;
    }
    end(resultClass, result);

    context.closeLoaderImage();
    if (throughLoader)
        core.restartChip();
    else
        access.resumeCore();
    context.control.endRun();
    probeSession.close();
    report.progress(100, result);
    // A short read or a file that could not be written is a failure of the task, not only its
    // last text.
    if (!failure.isEmpty())
        report.info(failure);
    context.reportLostProbe(ending);
    return false;
}
