/*
 * Decodes a CPUID value in three independent ways: as text for the user, as a test for one
 * architecture, and as the address window for memory transfers. The functions keep no state and
 * differ only in the bit fields they look at: implementer in bits 31-24, architecture in 19-16,
 * part number in 15-4.
 */
#include "target/core_names.h"

#include "probe/arm_debug.h"
#include "probe/target_access.h"
#include "target/target_texts.h"

namespace {

struct CoreName
{
    quint32 partNumber;
    QString text;
};

const CoreName kCoreNames[] = {
    {0xC20, QStringLiteral(" Cortex-M0")},  {0xC21, targettexts::kCortexM1OrAlike},
    {0xC23, QStringLiteral(" Cortex-M3")},  {0xC24, QStringLiteral(" Cortex-M4")},
    {0xC27, QStringLiteral(" Cortex-M7")},  {0xC60, QStringLiteral(" Cortex-M0+")},
    {0xD20, QStringLiteral(" Cortex-M23")}, {0xD21, QStringLiteral(" Cortex-M33")},
};

}  // namespace

bool isArmv6m(quint32 cpuid)
{
    constexpr quint32 kArchitectureShift = 16;
    constexpr quint32 kArchitectureMask = 0xF;
    constexpr quint32 kArchitectureArmv6m = 0xC;
    // 0x410CC200 has 0xC in bits 19-16 and passes; 0x410FC241 has 0xF there and does not.
    return cpuid != 0 && ((cpuid >> kArchitectureShift) & kArchitectureMask) == kArchitectureArmv6m;
}

quint32 autoIncrementWindow(quint32 cpuid)
{
    constexpr quint32 kCortexM3 = 0xC23, kCortexM4 = 0xC24;
    constexpr quint32 kWideWindow = 4096;
    const quint32 partNumber = (cpuid >> 4) & 0xFFF;
    const bool arm = (cpuid >> 24) == armdbg::kCpuidImplementerArm;
    return arm && (partNumber == kCortexM3 || partNumber == kCortexM4) ? kWideWindow
                                                                       : TargetAccess::kMinimumIncrementWindow;
}

QString coreDescription(quint32 cpuid)
{
    QString text;
    if ((cpuid >> 24) == armdbg::kCpuidImplementerArm)
        text = targettexts::kArmCore;
    const quint32 partNumber = (cpuid >> 4) & 0xFFF;
    // The part number is matched whatever the implementer, so a listed number from another
    // implementer gives the core name without the prefix. An unlisted number adds nothing.
    for (const CoreName& name : kCoreNames)
        if (name.partNumber == partNumber)
            text += name.text;
    return text;
}
