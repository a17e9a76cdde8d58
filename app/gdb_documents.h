#pragma once

// What the debug server tells GDB about the chip: the core's registers in GDB's numbering (the
// target description's order) and where each comes from, the target description and the memory
// map with the loader's flash blocks. Pure functions of the core kind and the loader description.

#include <QByteArray>
#include <QVector>

#include "loader/flash_loader_info.h"

struct GdbRegister
{
    const char* name;
    quint8 coreRegister;  // the DCRSR number that holds it
    int shift;            // a byte field of that register from this bit on; -1: the whole word
    const char* type;
    const char* feature;
};

// R0..R12, SP, LR, PC, xPSR, MSP, PSP and the special registers (Armv6-M has no BASEPRI and no
// FAULTMASK). No floating-point registers: no core of these chips has an FPU.
const QVector<GdbRegister>& gdbRegisters(bool armv6m);

QByteArray gdbTargetDescription(bool armv6m);

// The described flash blocks as flash with their block size (GDB's load erases and writes them
// through the vFlash packets), everything else as RAM.
QByteArray gdbMemoryMap(const FlashLoaderInfo& loader);
