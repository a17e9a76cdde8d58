#pragma once

#include <QString>

// The core description appended to the connect message, from the CPUID register:
// "Ядро ARM" for an Arm implementer, then the core name by part number (empty when unknown).
QString coreDescription(quint32 cpuid);
