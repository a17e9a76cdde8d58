// Semihosting: a BKPT 0xAB the core stopped at is a call of the program to the debugger, served
// here and answered in R0; the core then runs on past it.

#include "app/gdb_packet.h"
#include "app/gdb_session.h"
#include "app/gdb_texts.h"
#include "probe/arm_debug.h"

using namespace gdbrsp;
using namespace gdbtexts;

namespace {

// Semihosting operations (R0) and what they take (R1).
constexpr quint32 kSysWritec = 0x03;        // R1: the character's address
constexpr quint32 kSysWrite0 = 0x04;        // R1: a zero-terminated string
constexpr quint32 kSysWrite = 0x05;         // R1: {handle, buffer, length}; answers the bytes not written
constexpr quint32 kSysExit = 0x18;          // R1: the reason
constexpr quint32 kSysExitExtended = 0x20;  // R1: {reason, code}
constexpr quint32 kApplicationExit = 0x20026;
constexpr quint32 kHandleStderr = 2;
constexpr quint32 kSemihostingFailed = 0xFFFFFFFF;
constexpr quint32 kStringChunk = 64;
constexpr quint32 kStringLimit = 4096;

quint32 wordAt(const QByteArray& bytes, int offset)
{
    quint32 word = 0;
    for (int i = 0; i < 4; ++i)
        word |= static_cast<quint32>(static_cast<quint8>(bytes.at(offset + i))) << (8 * i);
    return word;
}

constexpr quint32 kThumbInstruction = 2;

}  // namespace

bool GdbSession::serveSemihosting(QVector<quint32>& regs, QByteArray& exitReply)
{
    const quint32 operation = regs[kStopR0], argument = regs[kStopR1], pc = regs[kStopPc];
    const QByteArray instruction = targetMemory(pc, kThumbInstruction);
    if (instruction.size() != 2 || (static_cast<quint8>(instruction[0]) | static_cast<quint8>(instruction[1]) << 8) !=
                                       armdbg::kThumbSemihostingBkpt)
        return false;
    quint32 result = 0;
    switch (operation) {
    case kSysWritec: hooks.console(core.readMemory(argument, 1), false); break;
    case kSysWrite0: {
        QByteArray text;
        for (quint32 at = argument; text.size() < static_cast<int>(kStringLimit); at += kStringChunk) {
            const QByteArray chunk = core.readMemory(at, kStringChunk);
            const int end = chunk.indexOf('\0');
            text += end < 0 ? chunk : chunk.left(end);
            if (end >= 0 || chunk.size() < static_cast<int>(kStringChunk))
                break;
        }
        hooks.console(text, false);
        break;
    }
    case kSysWrite: {
        const QByteArray block = core.readMemory(argument, 12);
        if (block.size() != 12) {
            result = kSemihostingFailed;
            break;
        }
        const quint32 length = wordAt(block, 8);
        const QByteArray data = core.readMemory(wordAt(block, 4), length);
        hooks.console(data, wordAt(block, 0) == kHandleStderr);
        result = length - static_cast<quint32>(data.size());
        break;
    }
    case kSysExit:
    case kSysExitExtended: {
        quint32 reason = argument, code = argument == kApplicationExit ? 0 : 1;
        if (operation == kSysExitExtended) {
            const QByteArray block = core.readMemory(argument, 8);
            reason = block.size() == 8 ? wordAt(block, 0) : 0;
            code = block.size() == 8 && reason == kApplicationExit ? wordAt(block, 4) : 1;
        }
        hooks.line(kSemihostingExit.arg(code));
        exitReply = "W" + hexByte(static_cast<int>(code & 0xFF));
        lastStop = exitReply;
        return true;
    }
    default: result = kSemihostingFailed; break;
    }
    regs[kStopR0] = result;
    regs[kStopPc] = pc + kThumbInstruction;
    if (!core.writeRegister(0, result) || !core.writeRegister(armdbg::kCoreRegisterPc, regs[kStopPc]))
        fail(QStringLiteral("semihosting answer"));
    return true;
}
