/*
 * Carries out the two jobs that go through the chip's UART boot loader: saving a memory range to a
 * file, and loading an image into RAM and starting it. Both enter the boot loader with
 * startUartBootLoader() and finish with endUartTask() in the same turn, even when the link did not
 * come up. The program job takes the image one segment at a time, refuses those that touch flash
 * or the boot loader's own RAM, and compares each written segment with its read-back. The entry
 * address picked up on the way is used only after the last segment has passed.
 */
#include "tasks/task_uart.h"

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
#include "tasks/task_context.h"
#include "tasks/task_control.h"
#include "tasks/task_request.h"
#include "tasks/task_texts.h"
#include "tasks/task_verify_read.h"

namespace {

// The boot loader keeps its own data in the first 512 bytes of RAM.
constexpr quint32 kReservedRamStart = 0x20000000;
constexpr quint64 kReservedRamEnd = 0x20000200;
constexpr int kVectorBytes = 8;  // SP and PC, the first two words of the image

// Both ranges are half-open, so ranges that merely touch do not overlap: with the reserved RAM,
// 0x20 bytes at 0x200001F0 end at 0x20000210 and overlap, while a segment at 0x20000200 does not.
// The sum is taken in 64 bits because a segment reaching the top of the address space would wrap
// to a small end in 32 bits and be missed.
bool overlaps(quint32 address, quint32 size, quint64 start, quint64 end)
{
    return address<end&& static_cast<quint64>(address) + size> start;
}

void endUartTask(TaskContext& context)
{
    context.control.endRun();
    context.probeSession.close();
    debugLine(QStringLiteral("*** UART loader end ***"));
}

}  // namespace

// The order matters: the reset comes first, then synchronisation at the rate from the loader's
// description, and only a synchronised link is switched to the task's rate.
bool startUartBootLoader(TaskContext& context, const TaskRequest& task)
{
    debugLine(QStringLiteral("*** UART loader start ***"));
    context.connection.reset();
    return context.uartLink.sync(task.loader->uart_baud) && context.uartLink.setSpeed(task.uartBaud);
}

bool UartReadFlow::turn()
{
    if (startUartBootLoader(context, task)) {
        report.progress(0, probetexts::kReadingMemory);
        const QByteArray data = uartLink.readMemory(task.address, task.size);
        debugLine(QStringLiteral("Save data size =  %1").arg(data.size()));
        debugLine("Read CRC = " + crcText(crc16::feed(0, data)));
        // The separate test for empty data covers a requested size of 0, where the two sizes would
        // agree.
        if (data.isEmpty() || data.size() != static_cast<int>(task.size)) {
            // Part of the range saved would read as the whole of it.
            debugLine(QStringLiteral("No data to save"));
            report.progress(0, tasktexts::kUartReadIncomplete);
            end(TaskResult::Failure, tasktexts::kUartReadIncomplete);
        } else if (!saveData(task, data)) {
            debugLine(QStringLiteral("Output file could not be written"));
            const QString failure = tasktexts::kSaveFailed + shownName(task.output->fileName());
            report.progress(0, failure);
            report.info(failure);
            end(TaskResult::Failure, failure);
        } else {
            const QString saved = tasktexts::kSaved.arg(data.size());
            report.progress(0, saved);
            end(TaskResult::Success, saved);
        }
    }
    endUartTask(context);
    return false;
}

bool UartProgramFlow::turn()
{
    if (startUartBootLoader(context, task)) {
        // A run the boot loader does not confirm has not started the program.
        if (loadImage() && uartLink.run(imagePc)) {
            const QString loaded = tasktexts::kUartLoaded;
            report.progress(100, loaded);
            report.info(tasktexts::kStartedAt + armdbg::hexWord(imagePc));
            end(TaskResult::Success, loaded);
        } else {
            debugLine(QStringLiteral("Error while load data with UART"));
            report.progress(0, tasktexts::kLoadError);
            end(TaskResult::Failure, tasktexts::kLoadError);
        }
    }
    // Reached on success and on each failure, so the image never stays open after the turn.
    firmwareImage.close();
    endUartTask(context);
    return false;
}

// Segments are checked and written one by one, so a refusal at a later segment leaves the earlier
// ones in RAM; the false result then keeps turn() from starting the core.
bool UartProgramFlow::loadImage()
{
    quint32 imageSp = 0;
    bool moreSegments = true;
    while (moreSegments) {
        quint32 address = 0;
        QByteArray segmentData;
        const ProgramImage::Segment got = firmwareImage.nextSegment(address, segmentData);
        if (got == ProgramImage::Segment::NotOpen)
            return false;
        moreSegments = got == ProgramImage::Segment::More;
        const auto size = static_cast<quint32>(segmentData.size());
        // Taken until one of the two words is nonzero, then left alone; segments under 8 bytes are
        // passed over. For example, the bytes 00 10 00 20 01 04 00 20 give the stack pointer
        // 0x20001000 and the entry 0x20000401.
        if (imageSp == 0 && imagePc == 0 && segmentData.size() >= kVectorBytes) {
            imageSp = qFromLittleEndian<quint32>(segmentData.constData());
            imagePc = qFromLittleEndian<quint32>(segmentData.constData() + 4);
        }
        debugLine(QStringLiteral("Write data size =  %1").arg(size));
        // Ranges, not start addresses: a segment that runs into flash or into the boot
        // loader's RAM would overwrite it just the same.
        const FlashLoaderInfo& loader = *task.loader;
        if (overlaps(address, size, loader.flash_base, static_cast<quint64>(loader.flash_base) + loader.totalSize)) {
            debugLine(QStringLiteral("Can't write to FLASH with UART loader"));
            report.info(tasktexts::kUartNoFlash);
            return false;
        }
        debugLine(QStringLiteral("*** Load to RAM ***"));
        report.progress(0, tasktexts::kLoadingRam);
        if (overlaps(address, size, kReservedRamStart, kReservedRamEnd)) {
            debugLine(QStringLiteral("Can't write to first 512 bytes of RAM, because flashloader uses this memory"));
            report.info(tasktexts::kUartReservedRam);
            return false;
        }
        if (!writeChecked(address, segmentData)) {
            report.progress(0, tasktexts::kBadRam);
            return false;
        }
    }
    return true;
}

// A refused write returns before the read-back. The two CRCs go only to the debug log and have no
// part in the result.
bool UartProgramFlow::writeChecked(quint32 address, const QByteArray& segment)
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
