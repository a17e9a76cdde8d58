#include "app/gdb_monitor.h"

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
        const quint32 value = QLatin1String(bit.reg) == QLatin1String("CFSR") ? status.cfsr : status.hfsr;
        if (value & (1u << bit.bit)) {
            text += QLatin1String(bit.text) + QLatin1Char('\n');
            any = true;
        }
    }
    if (status.cfsr & (1u << kCfsrMmarValid))
        text += kFaultAddressMm.arg(hexWord(status.mmfar));
    if (status.cfsr & (1u << kCfsrBfarValid))
        text += kFaultAddressBus.arg(hexWord(status.bfar));
    return any ? text : text + kNoFault;
}
