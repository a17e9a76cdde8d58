#pragma once

#include <QString>

// The core description appended to the connect message, from the CPUID register:
// "Ядро ARM" for an Arm implementer, then the core name by part number (empty when unknown).
QString coreDescription(quint32 cpuid);
// An Armv6-M core (architecture 0xC in CPUID): no ITM, no TPIU, so no SWO; RTT works.
bool isArmv6m(quint32 cpuid);
// Bytes within which the core's access port carries TAR on by itself: 4 KB on Arm's Cortex-M3
// and M4, 1 KB (the least any access port offers) on every other core or an unknown one.
quint32 autoIncrementWindow(quint32 cpuid);
