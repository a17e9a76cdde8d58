// The tasks that reach the target through its UART boot loader: read a range to a HEX file,
// load a RAM image and start it, and the read-back of a verify over UART.

#include <QtEndian>

#include "base/debug_line.h"
#include "base/shown_name.h"
#include "image/crc16.h"
#include "image/program_image.h"
#include "probe/arm_debug.h"
#include "probe/probe_texts.h"
#include "target/probe_session.h"
#include "target/target_connection.h"
#include "target/uart_boot_link.h"
#include "tasks/run_state.h"
#include "tasks/task_flows.h"
#include "tasks/task_texts.h"

namespace {

// The boot loader keeps its own data in the first 512 bytes of RAM.
constexpr quint32 kReservedRamStart = 0x20000000;
constexpr quint64 kReservedRamEnd = 0x20000200;
constexpr int kVectorBytes = 8;  // SP and PC, the first two words of the image

bool overlaps(quint32 address, quint32 size, quint64 start, quint64 end)
{
    return address<end&& static_cast<quint64>(address) + size> start;
}

}  // namespace

bool TaskFlows::uartLoaderStart(const RunState& run)
{
    debugLine(QStringLiteral("*** UART loader start ***"));
    connection.reset();
    return uartLink.sync(run.task.loader->uart_baud) && uartLink.setSpeed(run.task.uartBaud);
}

void TaskFlows::uartTaskEnd()
{
    runFlag = false;
    probeSession.close();
    debugLine(QStringLiteral("*** UART loader end ***"));
}

bool TaskFlows::taskUartReadTurn(RunState& run)
{
    if (uartLoaderStart(run)) {
        report.progress(0, probetexts::kReadingMemory);
        const QByteArray data = uartLink.readMemory(run.task.address, run.task.size);
        debugLine(QStringLiteral("Save data size =  %1").arg(data.size()));
        debugLine("Read CRC = " + crcText(crc16::feed(0, data)));
        if (data.isEmpty() || data.size() != static_cast<int>(run.task.size)) {
            // Part of the range saved would read as the whole of it.
            debugLine(QStringLiteral("No data to save"));
            report.progress(0, tasktexts::kUartReadIncomplete);
            run.end(TaskResult::Failure, tasktexts::kUartReadIncomplete);
        } else if (!saveData(run.task, data)) {
            debugLine(QStringLiteral("Output file could not be written"));
            const QString failure = tasktexts::kSaveFailed + shownName(run.task.output->fileName());
            report.progress(0, failure);
            report.info(failure);
            run.end(TaskResult::Failure, failure);
        } else {
            const QString saved = QStringLiteral("Сохранено %1 байт данных").arg(data.size());
            report.progress(0, saved);
            run.end(TaskResult::Success, saved);
        }
    }
    uartTaskEnd();
    return false;
}

bool TaskFlows::taskUartProgramTurn(RunState& run)
{
    if (uartLoaderStart(run)) {
        // A run the boot loader does not confirm has not started the program.
        if (uartLoadImage(run) && uartLink.run(run.imagePc)) {
            const QString loaded = QStringLiteral("Программа успешно загружена");
            report.progress(100, loaded);
            report.info(QStringLiteral("Запущена с адреса ") + armdbg::hexWord(run.imagePc));
            run.end(TaskResult::Success, loaded);
        } else {
            debugLine(QStringLiteral("Error while load data with UART"));
            report.progress(0, tasktexts::kLoadError);
            run.end(TaskResult::Failure, tasktexts::kLoadError);
        }
    }
    firmwareImage.close();
    uartTaskEnd();
    return false;
}

bool TaskFlows::uartLoadImage(RunState& run)
{
    run.moreSegments = true;
    while (run.moreSegments) {
        const ProgramImage::Segment got = firmwareImage.nextSegment(run.address, run.segmentData);
        if (got == ProgramImage::Segment::NotOpen)
            return false;
        run.moreSegments = got == ProgramImage::Segment::More;
        run.size = static_cast<quint32>(run.segmentData.size());
        if (run.imageSp == 0 && run.imagePc == 0 && run.segmentData.size() >= kVectorBytes) {
            run.imageSp = qFromLittleEndian<quint32>(run.segmentData.constData());
            run.imagePc = qFromLittleEndian<quint32>(run.segmentData.constData() + 4);
        }
        debugLine(QStringLiteral("Write data size =  %1").arg(run.size));
        // Ranges, not start addresses: a segment that runs into flash or into the boot
        // loader's RAM would overwrite it just the same.
        const FlashLoaderInfo& loader = *run.task.loader;
        if (overlaps(run.address, run.size, loader.flash_base,
                     static_cast<quint64>(loader.flash_base) + loader.totalSize)) {
            debugLine(QStringLiteral("Can't write to FLASH with UART loader"));
            report.info(QStringLiteral("Работа с Flash-памятью через UART-загрузчик пока недоступна"));
            return false;
        }
        debugLine(QStringLiteral("*** Load to RAM ***"));
        report.progress(0, tasktexts::kLoadingRam);
        if (overlaps(run.address, run.size, kReservedRamStart, kReservedRamEnd)) {
            debugLine(QStringLiteral("Can't write to first 512 bytes of RAM, because flashloader uses this memory"));
            report.info(QStringLiteral("Первые 512 байт используются загрузчиком!"));
            return false;
        }
        if (!uartWriteChecked(run.address, run.segmentData)) {
            report.progress(0, tasktexts::kBadRam);
            return false;
        }
    }
    return true;
}

bool TaskFlows::uartWriteChecked(quint32 address, const QByteArray& segment)
{
    if (!uartLink.writeMemory(address, segment))
        return false;
    const QByteArray readBack = uartLink.readMemory(address, static_cast<quint32>(segment.size()));
    debugLine("Program CRC = " + crcText(crc16::feed(0, segment)));
    debugLine("Read CRC = " + crcText(crc16::feed(0, readBack)));
    // Equal CRC registers are not enough: a failed read-back of a zero-filled segment leaves
    // both at 0. The bytes themselves decide.
    return readBack == segment;
}

bool TaskFlows::verifyReadOverUart(RunState& run)
{
    if (!run.uartStarted) {
        if (!uartLoaderStart(run))
            return false;
    }
    run.readBackData = uartLink.readMemory(run.address, run.size);
    run.uartStarted = true;
    return true;
}
