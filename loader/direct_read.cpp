/*
 * Decides from one register bit whether main flash is read on the bus or through the loader, and
 * logs the choice.
 */
#include "loader/direct_read.h"

#include "base/debug_line.h"
#include "probe/arm_debug.h"
#include "probe/target_access.h"

bool mainFlashReadsOnBus(const FlashLoaderInfo& loader, TargetAccess& access)
{
    const FlashLoaderInfo::DirectReadFlag& flag = loader.directRead;
    if (!flag.named)
        return true;
    quint32 word = 0;
    // The flag is checked before the read, so an unaligned address is never accessed and the shift
    // below stays under 32.
    const bool read = flag.usable() && access.readMemory(flag.address, word);
    const bool onBus = read && (word >> flag.bit & 1u) != 0;
    debugLine("Direct read flag at " + armdbg::hexWord(flag.address) + " bit " + QString::number(flag.bit) + ": " +
              (!read   ? QStringLiteral("not read, main flash read through the loader")
               : onBus ? QStringLiteral("set, main flash read on the bus")
                       : QStringLiteral("clear, main flash read through the loader")));
    return onBus;
}
