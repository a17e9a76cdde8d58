/*
 * Answers GDB's monitor commands and puts the fault registers into words. A command is decoded
 * from hexadecimal, matched as a whole and by exact case against a fixed set, carried out through
 * the core control, and its text sent back in hexadecimal. On Armv6-M the faults command gives a
 * fixed text and reads no registers.
 */
#include "app/gdb_monitor.h"

#include "app/gdb_session.h"

#include "app/gdb_texts.h"
#include "probe/arm_debug.h"

using namespace gdbtexts;

QString describeFaults(const CoreControl::FaultStatus& status)
{
    using armdbg::hexWord;
    QString text =
        kFaultRegisters.arg(hexWord(status.cfsr), hexWord(status.hfsr), hexWord(status.mmfar), hexWord(status.bfar));
    bool any = false;
    for (const FaultBit& bit : kFaultBits) {
        // A table entry that does not name CFSR is tested against HFSR.
        const quint32 value = QLatin1String(bit.reg) == QLatin1String("CFSR") ? status.cfsr : status.hfsr;
        if (value & (1u << bit.bit)) {
            text += QLatin1String(bit.text) + QLatin1Char('\n');
            any = true;
        }
    }
    // The address register means something only while its valid bit is set, so otherwise no
    // address line is added.
    if (status.cfsr & (1u << kCfsrMmarValid))
        text += kFaultAddressMm.arg(hexWord(status.mmfar));
    if (status.cfsr & (1u << kCfsrBfarValid))
        text += kFaultAddressBus.arg(hexWord(status.bfar));
    return any ? text : text + kNoFault;
}

// qRcmd: the monitor command in hexadecimal; the answer is console text in hexadecimal.
QByteArray GdbSession::monitor(const QByteArray& hexCommand)
{
    // Runs of spaces shrink to one: 7265736574202068616c74 holds two between the words and still
    // matches "reset halt".
    const QString command = QString::fromUtf8(QByteArray::fromHex(hexCommand)).simplified();
    forgetFlashCopies();
    QString answer;
    if (command == QLatin1String("reset") || command == QLatin1String("reset halt")) {
        isRunning = false;
        answer = core.reset(true) ? kMonitorResetHalt : kMonitorFailed;
        lastStop = "T05";
    } else if (command == QLatin1String("reset run")) {
        answer = core.reset(false) ? kMonitorResetRun : kMonitorFailed;
    } else if (command == QLatin1String("halt")) {
        answer = core.halt() ? kMonitorHalted : kMonitorFailed;
    } else if (command == QLatin1String("faults")) {
        CoreControl::FaultStatus status;
        if (core.armv6m())
            answer = kFaultsArmv6m;
        else
            answer = core.readFaults(status) ? describeFaults(status) : kMonitorFailed;
    } else if (command.isEmpty() || command == QLatin1String("help")) {
        answer = kMonitorHelp;
    } else {
        answer = kMonitorUnknown.arg(command);
    }
    return answer.toUtf8().toHex();
}
