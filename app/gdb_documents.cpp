/*
 * Builds the register table and the two XML documents that describe the chip to GDB. The table's
 * order fixes the register numbers, and the target description is generated from the same table,
 * so the two cannot drift apart. Armv6-M and the other cores have separate tables, each built once
 * on first use. The memory map walks the loader's block groups upwards from the flash base and
 * fills the space on both sides with RAM regions.
 */
#include "app/gdb_documents.h"

#include "probe/arm_debug.h"

namespace {

const char* const kProfile = "org.gnu.gdb.arm.m-profile";
const char* const kSystem = "org.gnu.gdb.arm.m-system";
const char* const kSpecial = "org.vexlo.arm.m-special";

QVector<GdbRegister> coreRegisters()
{
    static const char* const names[] = {"r0", "r1", "r2", "r3",  "r4",  "r5", "r6",
                                        "r7", "r8", "r9", "r10", "r11", "r12"};
    QVector<GdbRegister> regs;
    for (quint8 i = 0; i < 13; ++i)
        regs.append({names[i], i, -1, "uint32", kProfile});
    regs.append({"sp", armdbg::kCoreRegisterSp, -1, "data_ptr", kProfile});
    regs.append({"lr", 14, -1, "uint32", kProfile});
    regs.append({"pc", armdbg::kCoreRegisterPc, -1, "code_ptr", kProfile});
    regs.append({"xpsr", armdbg::kCoreRegisterXpsr, -1, "uint32", kProfile});
    regs.append({"msp", armdbg::kCoreRegisterMsp, -1, "data_ptr", kSystem});
    regs.append({"psp", armdbg::kCoreRegisterPsp, -1, "data_ptr", kSystem});
    return regs;
}

// These registers share one core register, a byte each, so the shift tells them apart: basepri is
// bits 8 to 15, control bits 24 to 31. Leaving two out on Armv6-M moves control from number 22 to
// 20.
QVector<GdbRegister> withSpecial(QVector<GdbRegister> regs, bool armv6m)
{
    regs.append({"primask", armdbg::kCoreRegisterSpecial, 0, "uint32", kSpecial});
    if (!armv6m) {
        regs.append({"basepri", armdbg::kCoreRegisterSpecial, 8, "uint32", kSpecial});
        regs.append({"faultmask", armdbg::kCoreRegisterSpecial, 16, "uint32", kSpecial});
    }
    regs.append({"control", armdbg::kCoreRegisterSpecial, 24, "uint32", kSpecial});
    return regs;
}

QByteArray hex(quint64 value) { return "0x" + QByteArray::number(value, 16); }

QByteArray region(const char* type, quint64 start, quint64 length)
{
    return QByteArray("<memory type=\"") + type + "\" start=\"" + hex(start) + "\" length=\"" + hex(length) + "\"";
}

}  // namespace

const QVector<GdbRegister>& gdbRegisters(bool armv6m)
{
    static const QVector<GdbRegister> v6 = withSpecial(coreRegisters(), true);
    static const QVector<GdbRegister> v7 = withSpecial(coreRegisters(), false);
    return armv6m ? v6 : v7;
}

QByteArray gdbTargetDescription(bool armv6m)
{
    QByteArray xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n"
                     "<target version=\"1.0\">\n<architecture>arm</architecture>\n";
    const char* feature = nullptr;
    int regnum = 0;
    for (const GdbRegister& reg : gdbRegisters(armv6m)) {
        // Compares pointers, not text, which works because the entries share the constants above.
        // Registers of one feature must stand together in the table, or its element would be
        // opened twice.
        if (feature != reg.feature) {
            if (feature)
                xml += "</feature>\n";
            feature = reg.feature;
            xml += QByteArray("<feature name=\"") + feature + "\">\n";
        }
        xml += QByteArray("<reg name=\"") + reg.name + "\" bitsize=\"32\" regnum=\"" + QByteArray::number(regnum++) +
               "\" type=\"" + reg.type + "\"/>\n";
    }
    return xml + "</feature>\n</target>\n";
}

QByteArray gdbMemoryMap(const FlashLoaderInfo& loader)
{
    // One past the last 32-bit address, hence the 64-bit arithmetic here.
    constexpr quint64 kAddressSpace = 0x100000000ULL;
    QByteArray xml =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE memory-map PUBLIC \"+//IDN gnu.org//DTD GDB Memory Map V1.0//EN\" "
        "\"http://sourceware.org/gdb/gdb-memory-map.dtd\">\n<memory-map>\n";
    if (loader.flash_base > 0)
        xml += region("ram", 0, loader.flash_base) + "/>\n";
    quint64 address = loader.flash_base;
    for (quint32 group = 0; group < loader.groupCount; ++group) {
        const FlashLoaderInfo::BlockGroup& blocks = loader.blocks[group];
        // An empty group describes no flash and does not move the address on.
        if (blocks.count == 0 || blocks.size == 0)
            continue;
        // The groups lie end to end: 4 blocks of 0x400 bytes give a region of 0x1000, and the next
        // group starts right behind it.
        const quint64 length = static_cast<quint64>(blocks.count) * blocks.size;
        xml += region("flash", address, length) + ">\n<property name=\"blocksize\">" + hex(blocks.size) +
               "</property>\n</memory>\n";
        address += length;
    }
    if (address < kAddressSpace)
        xml += region("ram", address, kAddressSpace - address) + "/>\n";
    return xml + "</memory-map>\n";
}
