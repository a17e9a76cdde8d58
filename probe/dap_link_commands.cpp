// One operation per probe command: encode, exchange, decode.

#include <algorithm>

#include "base/debug_line.h"
#include "probe/dap_commands.h"
#include "probe/dap_link.h"

namespace {

// 56 bits of 1, the SWD-to-JTAG select 0xE73C least significant bit first, 8 bits of 1.
constexpr quint8 kSwdToJtagBits = 80;
// Ten bytes, exactly the 80 bits announced in kSwdToJtagBits. The two must change together, since
// the bit count is sent to the probe apart from the bytes.
const QByteArray kSwdToJtagSequence = QByteArray::fromHex("ffffffffffffff3ce7ff");

}  // namespace

quint8 DapLink::DAP_Info(quint8 infoId) { return dap::decodeInfo(exchange(dap::encodeInfo(infoId))); }

// No link check is needed here or in the other commands: without a handle exchange() answers an
// empty array, which the decoder reads as failure.
bool DapLink::DAP_HostStatus(quint8 type, quint8 status)
{
    return dap::decodeOk(dap::kIdHostStatus, exchange(dap::encodeHostStatus(type, status)));
}

// The port is used twice, once in the request and once to compare with the port the probe reports
// back.
bool DapLink::DAP_Connect(quint8 port) { return dap::decodeConnect(exchange(dap::encodeConnect(port)), port); }

bool DapLink::DAP_Disconnect() { return dap::decodeOk(dap::kIdDisconnect, exchange(dap::encodeDisconnect())); }

bool DapLink::DAP_TransferConfigure(quint8 idleCycles, quint16 waitRetries, quint16 matchRetries)
{
    return dap::decodeOk(dap::kIdTransferConfigure,
                         exchange(dap::encodeTransferConfigure(idleCycles, waitRetries, matchRetries)));
}

quint8 DapLink::DAP_Transfer(quint8 count, const QVector<quint8>& requests, QVector<quint32>& values)
{
    int executed = 0;
    return transfer(count, requests, values, executed);
}

// `values` works both ways: it supplies the words of write requests and receives those of executed
// reads.
quint8 DapLink::transfer(quint8 count, const QVector<quint8>& requests, QVector<quint32>& values, int& executed)
{
    // Missing slots are added as zeros, and a longer vector keeps its size. `requests` is not
    // grown, so the caller must supply `count` entries.
    if (values.size() < count)
        values.resize(count);
    const QByteArray answer = exchange(dap::encodeTransfer(count, requests, values));
    const quint8 response = dap::decodeTransfer(answer, count, requests, values);
    // Byte 1 is the executed count. The cast keeps counts above 127 positive where char is signed,
    // the clamp keeps the result within the request, and an answer without that byte gives 0.
    executed = answer.size() > 1 ? std::min<int>(static_cast<quint8>(answer.at(1)), count) : 0;
    const QString failure = dap::ackName(response);
    if (!failure.isEmpty())
        debugLine(QStringLiteral("transfer err = %1").arg(failure));
    return response;
}

quint8 DapLink::transferBlock(quint16 count, quint8 request, const quint32* writeWords, quint32* readWords)
{
    // packetSize() takes and releases the link lock before exchange() takes it again. The mutex is
    // not recursive, so this must never run with the lock held.
    if (count > dap::transferBlockLimit(packetSize()))
        return dap::kAckFault;
    return dap::decodeTransferBlock(exchange(dap::encodeTransferBlock(count, request, writeWords)), count, readWords);
}

quint8 DapLink::DAP_TransferBlock(quint16 count, quint8 request, quint32* words)
{
    // The request byte decides the direction of `words`: 0x0F (DRW read) has bit 1 set and fills
    // them, 0x0D (DRW write) has it clear and sends them.
    const bool read = (request & dap::kReqRead) != 0;
    return transferBlock(count, request, read ? nullptr : words, read ? words : nullptr);
}

quint8 DapLink::DAP_TransferBlock(quint8 request, QByteArray& bytes)
{
    // Rounds up to whole words: 10 bytes become 3 words, and a write then sends two zero bytes
    // after the data.
    const quint16 count = static_cast<quint16>((bytes.size() + 3) / 4);
    QVector<quint32> words(count, 0);
    const bool read = (request & dap::kReqRead) != 0;
    if (!read)
        memcpy(words.data(), bytes.constData(), static_cast<size_t>(bytes.size()));
    const quint8 response =
        transferBlock(count, request, read ? nullptr : words.constData(), read ? words.data() : nullptr);
    // Copied back whatever the response is. Words the answer did not deliver are still zero, so
    // the bytes mean something only after kAckOk.
    if (read)
        memcpy(bytes.data(), words.constData(), static_cast<size_t>(bytes.size()));
    return response;
}

bool DapLink::DAP_WriteABORT(quint32 value)
{
    return dap::decodeOk(dap::kIdWriteAbort, exchange(dap::encodeWriteAbort(value)));
}

// The longest delay, 65535 us, is about 66 ms and stays far below the 2000 ms limit on an answer.
bool DapLink::DAP_Delay(quint16 us) { return dap::decodeOk(dap::kIdDelay, exchange(dap::encodeDelay(us))); }

quint8 DapLink::DAP_SWJ_Pins(quint8 output, quint8 select, quint32 waitUs)
{
    return dap::decodeSwjPins(exchange(dap::encodeSwjPins(output, select, waitUs)));
}

bool DapLink::DAP_SWJ_Clock(quint32 hz) { return dap::decodeOk(dap::kIdSwjClock, exchange(dap::encodeSwjClock(hz))); }

bool DapLink::DAP_SWJ_Sequence(quint8 bitCount, const QByteArray& bits)
{
    return dap::decodeOk(dap::kIdSwjSequence, exchange(dap::encodeSwjSequence(bitCount, bits)));
}

bool DapLink::DAP_SWD_Configure(quint8 configuration)
{
    return dap::decodeOk(dap::kIdSwdConfigure, exchange(dap::encodeSwdConfigure(configuration)));
}

bool DapLink::DAP_JTAG_Sequence(quint8 sequenceCount, const QByteArray& sequences)
{
    return dap::decodeOk(dap::kIdJtagSequence, exchange(dap::encodeJtagSequence(sequenceCount, sequences)));
}

bool DapLink::DAP_JTAG_Configure(quint8 deviceCount, quint8 irLength)
{
    return dap::decodeOk(dap::kIdJtagConfigure, exchange(dap::encodeJtagConfigure(deviceCount, irLength)));
}

bool DapLink::DAP_JTAG_IDCODE(quint8 index, quint32& idcode)
{
    return dap::decodeJtagIdcode(exchange(dap::encodeJtagIdcode(index)), idcode);
}

bool DapLink::DAP_SWO_Transport(quint8 transport)
{
    return dap::decodeOk(dap::kIdSwoTransport, exchange(dap::encodeSwoTransport(transport)));
}

bool DapLink::DAP_SWO_Mode(quint8 mode) { return dap::decodeOk(dap::kIdSwoMode, exchange(dap::encodeSwoMode(mode))); }

// decodeOk would not fit, because byte 1 is the low byte of the rate: 2000000 is 0x001E8480, and
// its 0x80 would read as an error.
bool DapLink::DAP_SWO_Baudrate(quint32 baud) { return dap::decodeSwoBaudrate(exchange(dap::encodeSwoBaudrate(baud))); }

bool DapLink::DAP_SWO_Control(quint8 control)
{
    return dap::decodeOk(dap::kIdSwoControl, exchange(dap::encodeSwoControl(control)));
}

bool DapLink::DAP_SWO_Data(QByteArray& trace)
{
    return dap::decodeSwoData(exchange(dap::encodeSwoData(dap::readCountLimit(packetSize()))), trace);
}

QString DapLink::DAP_GetFirmwareVersion()
{
    return dap::decodeGetFirmwareVersion(exchange(dap::encodeGetFirmwareVersion()));
}

bool DapLink::DAP_UartSetup(quint8 enable, quint32 baud)
{
    return dap::decodeOk(dap::kIdUartSetup, exchange(dap::encodeUartSetup(enable, baud)));
}

QByteArray DapLink::DAP_UartRead()
{
    QByteArray received;
    // Reads until a piece comes back empty. A lost link also gives an empty piece, so the loop
    // ends and the bytes received so far are kept.
    for (;;) {
        const QByteArray piece = dap::decodeUartRead(exchange(dap::encodeUartRead(dap::readCountLimit(packetSize()))));
        if (piece.isEmpty())
            return received;
        received += piece;
    }
}

quint8 DapLink::DAP_UartWrite(const QByteArray& bytes)
{
    constexpr quint8 kStatusStop = 1;
    const quint16 size = packetSize();
    // With 64-byte packets a chunk is 61 bytes, so 150 bytes go out as 61, 61 and 28.
    const int chunkBytes = size > dap::kUartWriteHeader ? size - dap::kUartWriteHeader : 0;
    quint8 status = 0;
    // A chunk size of 0 would never advance `sent`, and the loop below would not end.
    if (chunkBytes == 0)
        return status;
    for (int sent = 0; sent < bytes.size();) {
        const QByteArray chunk = bytes.mid(sent, chunkBytes);
        status = dap::decodeStatus(dap::kIdUartWrite, exchange(dap::encodeUartWrite(chunk)));
        sent += chunk.size();
        if (status == kStatusStop)
            break;
    }
    return status;
}

// The chunk travels in one report behind three header bytes with a one-byte count, so the caller
// has to split the image to fit.
quint8 DapLink::DAP_FirmwareUpdateData(const QByteArray& chunk)
{
    return dap::decodeStatus(dap::kIdFirmwareUpdate, exchange(dap::encodeFirmwareUpdateData(chunk)));
}

quint8 DapLink::DAP_UartState() { return dap::decodeStatus(dap::kIdUartState, exchange(dap::encodeUartState())); }

// True means the probe accepted the sequence; nothing is read back from the target.
bool DapLink::leaveTargetInJtag() { return DAP_SWJ_Sequence(kSwdToJtagBits, kSwdToJtagSequence); }
