#include "probe/dap_commands.h"

namespace dap {
namespace {

void putU16(QByteArray& out, quint16 v)
{
    out.append(static_cast<char>(v & 0xFF));
    out.append(static_cast<char>(v >> 8));
}

void putU32(QByteArray& out, quint32 v)
{
    // Shifting fixes the byte order whatever the host's own: 0x12345678 goes out as 78 56 34 12.
    for (int shift = 0; shift < 32; shift += 8)
        out.append(static_cast<char>((v >> shift) & 0xFF));
}

// Reads a little-endian number of up to 4 bytes. The caller must have checked that offset + bytes
// lies within the answer.
quint32 getU(const QByteArray& in, int offset, int bytes)
{
    quint32 v = 0;
    // The cast to quint8 comes first because char may be signed: a byte of 0x80 would otherwise
    // widen to 0xFFFFFF80 and spoil the upper bits.
    for (int k = 0; k < bytes; ++k)
        v |= static_cast<quint32>(static_cast<quint8>(in.at(offset + k))) << (8 * k);
    return v;
}

quint8 byteAt(const QByteArray& in, int offset) { return static_cast<quint8>(in.at(offset)); }

// The answer belongs to this command and holds at least `size` bytes.
bool holds(const QByteArray& answer, quint8 id, int size) { return answer.size() >= size && byteAt(answer, 0) == id; }

QByteArray command(quint8 id) { return QByteArray(1, static_cast<char>(id)); }

QByteArray commandU8(quint8 id, quint8 value)
{
    QByteArray out = command(id);
    out.append(static_cast<char>(value));
    return out;
}

QByteArray commandU16(quint8 id, quint16 value)
{
    QByteArray out = command(id);
    putU16(out, value);
    return out;
}

QByteArray commandU32(quint8 id, quint32 value)
{
    QByteArray out = command(id);
    putU32(out, value);
    return out;
}

// The bytes after a header that holds their 16-bit count at `countAt`, no more than arrived.
QByteArray countedPayload(const QByteArray& answer, quint8 id, int header, int countAt)
{
    if (!holds(answer, id, header))
        return {};
    // If the probe announces 60 bytes but only 20 arrived behind and including a 4-byte header, 16
    // are returned. Bytes beyond the announced count are left out.
    const int count = qMin<int>(getU(answer, countAt, 2), answer.size() - header);
    return answer.mid(header, count);
}

}  // namespace

// A write carries its operand, and a read carries one only when it has a value to match: 0x0D
// gives true, 0x0F false, 0x12 true.
bool transferHasValue(quint8 request) { return (request & kReqRead) == 0 || (request & kReqMatchValue) != 0; }

quint16 transferBlockLimit(quint16 packetSize)
{
    // Whole words only: a 64-byte packet leaves 59 bytes after the header, hence 14 words. The
    // test keeps small sizes from going negative.
    return packetSize > kTransferBlockRequestHeader ? (packetSize - kTransferBlockRequestHeader) / 4 : 0;
}

// The 4 bytes kept back cover the SWO answer header; the UART header is one byte shorter, so the
// same limit fits both.
quint16 readCountLimit(quint16 packetSize) { return packetSize > 4 ? packetSize - 4 : 0; }

QString ackName(quint8 response)
{
    switch (response) {
    case kAckWait: return QStringLiteral("WAIT");
    case kAckFault: return QStringLiteral("FAULT");
    case kAckNone: return QStringLiteral("NO_ACK");
    default: return {};
    }
}

bool decodeOk(quint8 id, const QByteArray& answer) { return holds(answer, id, 2) && byteAt(answer, 1) == kStatusOk; }

QByteArray encodeInfo(quint8 infoId) { return commandU8(kIdInfo, infoId); }

quint8 decodeInfo(const QByteArray& answer) { return holds(answer, kIdInfo, 3) ? byteAt(answer, 2) : 0; }

quint16 decodeInfoU16(const QByteArray& answer)
{
    // The answer's own length byte must also announce two bytes, since the buffer may be longer
    // than the data. For example, 00 02 40 00 gives 64.
    if (!holds(answer, kIdInfo, 4) || byteAt(answer, 1) < 2)
        return 0;
    return static_cast<quint16>(getU(answer, 2, 2));
}

QByteArray encodeHostStatus(quint8 type, quint8 status)
{
    QByteArray out = commandU8(kIdHostStatus, type);
    out.append(static_cast<char>(status));
    return out;
}

QByteArray encodeConnect(quint8 port) { return commandU8(kIdConnect, port); }

bool decodeConnect(const QByteArray& answer, quint8 port)
{
    return holds(answer, kIdConnect, 2) && byteAt(answer, 1) == port;
}

QByteArray encodeDisconnect() { return command(kIdDisconnect); }

QByteArray encodeTransferConfigure(quint8 idleCycles, quint16 waitRetries, quint16 matchRetries)
{
    QByteArray out = commandU8(kIdTransferConfigure, idleCycles);
    putU16(out, waitRetries);
    putU16(out, matchRetries);
    return out;
}

QByteArray encodeTransfer(quint8 count, const QVector<quint8>& requests, const QVector<quint32>& values)
{
    QByteArray out = commandU8(kIdTransfer, 0);
    out.append(static_cast<char>(count));
    for (int i = 0; i < count; ++i) {
        out.append(static_cast<char>(requests.at(i)));
        // A read without a match value sends nothing from its slot, but the slot still counts, so
        // later operands keep their index. A slot past the end of `values` is sent as 0.
        if (transferHasValue(requests.at(i)))
            putU32(out, values.value(i));
    }
    return out;
}

quint8 decodeTransfer(const QByteArray& answer, quint8 count, const QVector<quint8>& requests, QVector<quint32>& values)
{
    if (!holds(answer, kIdTransfer, 3))
        return kNoAnswer;
    // Data follow only for executed requests, so decoding stops there. The clamp also keeps the
    // index within `requests` and `values`.
    const int executed = qMin<int>(byteAt(answer, 1), count);
    int offset = 3;
    for (int i = 0; i < executed; ++i) {
        const quint8 request = requests.at(i);
        // A timestamp precedes the value and is skipped, for writes too. A first read with one
        // therefore has its value at offset 7 instead of 3.
        if (request & kReqTimestamp)
            offset += 4;
        if (request & kReqRead) {
            // Reads decoded before the shortage stay stored in `values`, although the result is
            // kNoAnswer.
            if (answer.size() < offset + 4)
                return kNoAnswer;
            values[i] = getU(answer, offset, 4);
            offset += 4;
        }
    }
    return byteAt(answer, 2);
}

QByteArray encodeTransferBlock(quint16 count, quint8 request, const quint32* writeWords)
{
    QByteArray out = commandU8(kIdTransferBlock, 0);
    putU16(out, count);
    out.append(static_cast<char>(request));
    // Null marks a read: the request then ends after the request byte. Otherwise the pointer must
    // supply `count` words.
    if (writeWords != nullptr)
        for (int i = 0; i < count; ++i)
            putU32(out, writeWords[i]);
    return out;
}

quint8 decodeTransferBlock(const QByteArray& answer, quint16 count, quint32* readWords)
{
    if (!holds(answer, kIdTransferBlock, kTransferBlockAnswerHeader))
        return kNoAnswer;
    const quint8 response = byteAt(answer, 3);
    if (readWords != nullptr) {
        // After a failure partway the probe may deliver fewer words than asked. Those are still
        // copied, and the slots after them stay untouched.
        const int executed = qMin<int>(getU(answer, 1, 2), count);
        if (answer.size() < kTransferBlockAnswerHeader + 4 * executed)
            return kNoAnswer;
        for (int i = 0; i < executed; ++i)
            readWords[i] = getU(answer, kTransferBlockAnswerHeader + 4 * i, 4);
        // An OK with words missing contradicts itself. Passing it on would let the caller take
        // unfilled slots for data read from the target.
        if (executed < count && response == kAckOk)
            return kNoAnswer;
    }
    return response;
}

QByteArray encodeWriteAbort(quint32 value)
{
    QByteArray out = commandU8(kIdWriteAbort, 0);
    putU32(out, value);
    return out;
}

QByteArray encodeDelay(quint16 us) { return commandU16(kIdDelay, us); }

QByteArray encodeSwjPins(quint8 output, quint8 select, quint32 waitUs)
{
    QByteArray out = commandU8(kIdSwjPins, output);
    out.append(static_cast<char>(select));
    putU32(out, waitUs);
    return out;
}

quint8 decodeSwjPins(const QByteArray& answer) { return holds(answer, kIdSwjPins, 2) ? byteAt(answer, 1) : 0; }

QByteArray encodeSwjClock(quint32 hz) { return commandU32(kIdSwjClock, hz); }

// `bits` is appended as given, so it must hold enough bytes for `bitCount`: 136 bits need 17
// bytes, which makes a request of 19.
QByteArray encodeSwjSequence(quint8 bitCount, const QByteArray& bits)
{
    return commandU8(kIdSwjSequence, bitCount) + bits;
}

QByteArray encodeSwdConfigure(quint8 configuration) { return commandU8(kIdSwdConfigure, configuration); }

QByteArray encodeJtagSequence(quint8 sequenceCount, const QByteArray& sequences)
{
    return commandU8(kIdJtagSequence, sequenceCount) + sequences;
}

QByteArray encodeJtagConfigure(quint8 deviceCount, quint8 irLength)
{
    QByteArray out = commandU8(kIdJtagConfigure, deviceCount);
    out.append(static_cast<char>(irLength));
    return out;
}

QByteArray encodeJtagIdcode(quint8 index) { return commandU8(kIdJtagIdcode, index); }

bool decodeJtagIdcode(const QByteArray& answer, quint32& idcode)
{
    // On failure `idcode` keeps its former value, so callers must look at the result first.
    if (!holds(answer, kIdJtagIdcode, 6) || byteAt(answer, 1) == kJtagIdcodeFailed)
        return false;
    idcode = getU(answer, 2, 4);
    return true;
}

QByteArray encodeSwoTransport(quint8 transport) { return commandU8(kIdSwoTransport, transport); }
QByteArray encodeSwoMode(quint8 mode) { return commandU8(kIdSwoMode, mode); }
QByteArray encodeSwoBaudrate(quint32 baud) { return commandU32(kIdSwoBaudrate, baud); }
QByteArray encodeSwoControl(quint8 control) { return commandU8(kIdSwoControl, control); }

QByteArray encodeSwoData(quint16 maxCount) { return commandU16(kIdSwoData, maxCount); }

bool decodeSwoBaudrate(const QByteArray& answer) { return holds(answer, kIdSwoBaudrate, 5) && getU(answer, 1, 4) != 0; }

bool decodeSwoData(const QByteArray& answer, QByteArray& trace)
{
    trace = countedPayload(answer, kIdSwoData, kSwoDataHeader, 2);
    return holds(answer, kIdSwoData, kSwoDataHeader);
}

QByteArray encodeGetFirmwareVersion() { return command(kIdGetFirmwareVersion); }

QString decodeGetFirmwareVersion(const QByteArray& answer)
{
    if (!holds(answer, kIdGetFirmwareVersion, 1))
        return {};
    const QByteArray text = answer.mid(1);
    // The text ends at the first zero byte, so report padding after it is cut off; without a zero
    // the whole rest is text.
    const int end = text.indexOf('\0');
    return QString::fromLocal8Bit(end < 0 ? text : text.left(end));
}

QByteArray encodeUartSetup(quint8 enable, quint32 baud)
{
    constexpr char kDataBits = 8;
    QByteArray out = commandU8(kIdUartSetup, enable);
    putU32(out, baud);
    out.append(kDataBits);
    out.append('\0');
    out.append('\0');
    return out;
}

QByteArray encodeUartRead(quint16 maxCount) { return commandU16(kIdUartRead, maxCount); }

// This answer has no status byte, so the count follows the ID directly at offset 1.
QByteArray decodeUartRead(const QByteArray& answer) { return countedPayload(answer, kIdUartRead, kUartReadHeader, 1); }

QByteArray encodeUartWrite(const QByteArray& chunk)
{
    QByteArray out = command(kIdUartWrite);
    // The count field has 16 bits; the caller keeps chunks small enough for it and for one report.
    putU16(out, static_cast<quint16>(chunk.size()));
    return out + chunk;
}

// Shared by the commands that answer with ID and one byte. A missing answer reads as 0, the same
// as a reported 0.
quint8 decodeStatus(quint8 id, const QByteArray& answer) { return holds(answer, id, 2) ? byteAt(answer, 1) : 0; }

QByteArray encodeFirmwareUpdateStart(quint32 imageSize, quint16 crc)
{
    QByteArray out = commandU8(kIdFirmwareUpdate, kFirmwareUpdateStart);
    putU32(out, imageSize);
    putU16(out, crc);
    return out;
}

QByteArray encodeFirmwareUpdateData(const QByteArray& chunk)
{
    QByteArray out = commandU8(kIdFirmwareUpdate, kFirmwareUpdateData);
    // The count is a single byte here, so a chunk may hold at most kFirmwareDataMaxChunk (255)
    // bytes; 256 would be announced as 0.
    out.append(static_cast<char>(chunk.size()));
    return out + chunk;
}

QByteArray encodeUartState() { return command(kIdUartState); }

}  // namespace dap
