#pragma once

#include <QString>

// The core description appended to the connect message, from the CPUID register:
// "Ядро ARM" for an Arm implementer, then the core name by part number (empty when unknown).
QString coreDescription(quint32 cpuid);
// An Armv6-M core (architecture 0xC in CPUID): no ITM, no TPIU, so no SWO; RTT works.
bool isArmv6m(quint32 cpuid);
