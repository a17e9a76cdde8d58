// One operation per probe command: encode, exchange, decode.

#include <algorithm>

#include "core/debug_line.h"
#include "probe/dap_commands.h"
#include "tasks/cmsisdap.h"

// A result of 0 stands both for a data byte that is zero and for a missing, foreign or short
// answer; the caller cannot tell them apart.
quint8 cmsisdap::DAP_Info(quint8 infoId) { return dap::decodeInfo(hidExchange(dap::encodeInfo(infoId))); }

// The answer is dropped, as in the other void operations here, so a failed exchange gives the
// caller no sign.
void cmsisdap::DAP_HostStatus(quint8 type, quint8 status) { hidExchange(dap::encodeHostStatus(type, status)); }

bool cmsisdap::DAP_Connect(quint8 port)
{
    // Only an echo of the requested port counts; anything else sets the flag to false, even if it
    // was true before.
    targetConnected = dap::decodeConnect(hidExchange(dap::encodeConnect(port)), port);
    return targetConnected;
}

void cmsisdap::DAP_Disconnect()
{
    hidExchange(dap::encodeDisconnect());
    // Cleared whatever the probe answered, so a failed exchange also ends in the disconnected
    // state.
    targetConnected = false;
}

void cmsisdap::DAP_TransferConfigure(quint8 idleCycles, quint16 waitRetries, quint16 matchRetries)
{
    hidExchange(dap::encodeTransferConfigure(idleCycles, waitRetries, matchRetries));
}

quint8 cmsisdap::DAP_Transfer(quint8 count, const QVector<quint8>& requests, QVector<quint32>& values)
{
    int executed = 0;
    return transfer(count, requests, values, executed);
}

// `requests` must hold at least `count` entries. `values` is indexed by request, not packed: slot
// i holds the operand of a write before the call and the result of a read after it.
quint8 cmsisdap::transfer(quint8 count, const QVector<quint8>& requests, QVector<quint32>& values, int& executed)
{
    // The decoder stores read results by index, so the slots must exist beforehand. A longer
    // vector keeps its size.
    if (values.size() < count)
        values.resize(count);
    const QByteArray answer = hidExchange(dap::encodeTransfer(count, requests, values));
    const quint8 response = dap::decodeTransfer(answer, count, requests, values);
    // Clamped to the batch: a probe that reports 9 executed out of 4 requests yields 4, and an
    // answer without a count byte yields 0.
    executed = answer.size() > 1 ? std::min<int>(static_cast<quint8>(answer.at(1)), count) : 0;
    // The name is empty for an OK response but also for kNoAnswer, so a missing answer is not
    // logged here.
    const QString failure = dap::ackName(response);
    if (!failure.isEmpty())
        debugLine(QStringLiteral("transfer err = %1").arg(failure));
    return response;
}

quint8 cmsisdap::transferBlock(quint16 count, quint8 request, const quint32* writeWords, quint32* readWords)
{
    // An oversized block is refused before anything is sent, so callers must split their data.
    // With 64-byte packets the limit is 14 words.
    if (count > dap::transferBlockLimit(packetSize))
        return dap::kAckFault;
    return dap::decodeTransferBlock(hidExchange(dap::encodeTransferBlock(count, request, writeWords)), count,
                                    readWords);
}

quint8 cmsisdap::DAP_TransferBlock(quint16 count, quint8 request, quint32* words)
{
    // The direction bit decides which of the two pointers is set. The null one tells the encoder
    // to append no words, or the decoder to expect none.
    const bool read = (request & dap::kReqRead) != 0;
    return transferBlock(count, request, read ? nullptr : words, read ? words : nullptr);
}

quint8 cmsisdap::DAP_TransferBlock(quint8 request, QByteArray& bytes)
{
    // Rounds up to whole words: 10 bytes make 3 words.
    const quint16 count = static_cast<quint16>((bytes.size() + 3) / 4);
    QVector<quint32> words(count, 0);
    const bool read = (request & dap::kReqRead) != 0;
    // The words start as zero, so a partial last word goes out padded with zero bytes.
    if (!read)
        memcpy(words.data(), bytes.constData(), static_cast<size_t>(bytes.size()));
    const quint8 response = transferBlock(count, request, read ? nullptr : words.constData(),
                                          read ? words.data() : nullptr);
    // Copied back whatever the response, with the size of `bytes` unchanged. Words that were not
    // received overwrite their bytes with zeros, so check the response before using the data.
    if (read)
        memcpy(bytes.data(), words.constData(), static_cast<size_t>(bytes.size()));
    return response;
}

void cmsisdap::DAP_WriteABORT(quint32 value) { hidExchange(dap::encodeWriteAbort(value)); }

quint8 cmsisdap::DAP_SWJ_Pins(quint8 output, quint8 select, quint32 waitUs)
{
    return dap::decodeSwjPins(hidExchange(dap::encodeSwjPins(output, select, waitUs)));
}

void cmsisdap::DAP_SWJ_Clock(quint32 hz) { hidExchange(dap::encodeSwjClock(hz)); }

void cmsisdap::DAP_SWJ_Sequence(quint8 bitCount, const QByteArray& bits)
{
    hidExchange(dap::encodeSwjSequence(bitCount, bits));
}

void cmsisdap::DAP_SWD_Configure(quint8 configuration) { hidExchange(dap::encodeSwdConfigure(configuration)); }

void cmsisdap::DAP_JTAG_Sequence(quint8 sequenceCount, const QByteArray& sequences)
{
    hidExchange(dap::encodeJtagSequence(sequenceCount, sequences));
}

void cmsisdap::DAP_JTAG_Configure(quint8 deviceCount, quint8 irLength)
{
    hidExchange(dap::encodeJtagConfigure(deviceCount, irLength));
}

bool cmsisdap::DAP_JTAG_IDCODE(quint8 index, quint32& idcode)
{
    return dap::decodeJtagIdcode(hidExchange(dap::encodeJtagIdcode(index)), idcode);
}

void cmsisdap::DAP_SWO_Transport(quint8 transport) { hidExchange(dap::encodeSwoTransport(transport)); }

void cmsisdap::DAP_SWO_Mode(quint8 mode) { hidExchange(dap::encodeSwoMode(mode)); }

void cmsisdap::DAP_SWO_Baudrate(quint32 baud) { hidExchange(dap::encodeSwoBaudrate(baud)); }

void cmsisdap::DAP_SWO_Control(quint8 control) { hidExchange(dap::encodeSwoControl(control)); }

QByteArray cmsisdap::DAP_SWO_Data()
{
    // Asks for no more than one report can return: 60 trace bytes for a 64-byte packet.
    return dap::decodeSwoData(hidExchange(dap::encodeSwoData(dap::readCountLimit(packetSize))));
}

QString cmsisdap::DAP_GetFirmwareVersion()
{
    return dap::decodeGetFirmwareVersion(hidExchange(dap::encodeGetFirmwareVersion()));
}

void cmsisdap::DAP_UartSetup(quint8 enable, quint32 baud) { hidExchange(dap::encodeUartSetup(enable, baud)); }

QByteArray cmsisdap::DAP_UartRead()
{
    QByteArray received;
    // Keeps asking until a piece comes back empty. A failed exchange also decodes as empty, so it
    // ends the loop and returns what was collected so far.
    for (;;) {
        const QByteArray piece =
            dap::decodeUartRead(hidExchange(dap::encodeUartRead(dap::readCountLimit(packetSize))));
        if (piece.isEmpty())
            return received;
        received += piece;
    }
}

quint8 cmsisdap::DAP_UartWrite(const QByteArray& bytes)
{
    constexpr quint8 kStatusStop = 1;
    // With 64-byte packets a chunk is 61 bytes, so 150 bytes go out as 61, 61 and 28. A packet
    // with no room for payload sends nothing and gives status 0.
    const int chunkBytes = packetSize > dap::kUartWriteHeader ? packetSize - dap::kUartWriteHeader : 0;
    quint8 status = 0;
    if (chunkBytes == 0)
        return status;
    for (int sent = 0; sent < bytes.size();) {
        const QByteArray chunk = bytes.mid(sent, chunkBytes);
        status = dap::decodeStatus(dap::kIdUartWrite, hidExchange(dap::encodeUartWrite(chunk)));
        sent += chunk.size();
        // Status 1 abandons the remaining chunks; otherwise the returned status is that of the
        // last chunk, and earlier ones are lost.
        if (status == kStatusStop)
            break;
    }
    return status;
}

quint8 cmsisdap::DAP_FirmwareUpdateData(const QByteArray& chunk)
{
    return dap::decodeStatus(dap::kIdFirmwareUpdate, hidExchange(dap::encodeFirmwareUpdateData(chunk)));
}

quint8 cmsisdap::DAP_UartState()
{
    return dap::decodeStatus(dap::kIdUartState, hidExchange(dap::encodeUartState()));
}
