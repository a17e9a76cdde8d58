// Every answer decoder of the probe command layer, fed answers of any length and content.
// Input: selector byte, then the decoder's own parameters, then the answer bytes. The buffers
// the decoders fill are exactly as large as the request asked for, so ASan sees any write past
// what was asked.
#include <QVector>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "probe/dap_commands.h"

namespace {

// Takes bytes from the front of the input; missing bytes read as 0.
struct Input
{
    const uint8_t* bytes;
    size_t size;

    quint8 takeByte()
    {
        if (size == 0)
            return 0;
        --size;
        return *bytes++;
    }
    quint16 takeU16()
    {
        const quint16 low = takeByte();
        return static_cast<quint16>(low | (takeByte() << 8));
    }
    QByteArray rest() const { return QByteArray(reinterpret_cast<const char*>(bytes), static_cast<int>(size)); }
};

enum Decoder : quint8 {
    kInfo,
    kInfoU16,
    kConnect,
    kTransfer,
    kTransferBlockRead,
    kTransferBlockWrite,
    kSwjPins,
    kJtagIdcode,
    kSwoData,
    kFirmwareVersion,
    kUartRead,
    kStatus,
    kDecoderCount
};

void decodeTransferAnswer(Input& in)
{
    const quint8 count = in.takeByte();
    QVector<quint8> requests(count);
    for (quint8& request : requests)
        request = in.takeByte();
    QVector<quint32> values(count);
    const QByteArray answer = in.rest();
    (void)dap::decodeTransfer(answer, count, requests, values);
    FUZZ_CHECK(values.size() == count);
}

void decodeTransferBlockAnswer(Input& in, bool read)
{
    const quint16 count = in.takeU16();
    std::vector<quint32> words(count);
    const QByteArray answer = in.rest();
    const quint8 response = dap::decodeTransferBlock(answer, count, read ? words.data() : nullptr);
    if (answer.isEmpty() || static_cast<quint8>(answer.at(0)) != dap::kIdTransferBlock)
        FUZZ_CHECK(response == dap::kNoAnswer);
}

void decode(Input& in)
{
    switch (in.takeByte() % kDecoderCount) {
    case kInfo: (void)dap::decodeInfo(in.rest()); break;
    case kInfoU16: (void)dap::decodeInfoU16(in.rest()); break;
    case kConnect: {
        const quint8 port = in.takeByte();
        (void)dap::decodeConnect(in.rest(), port);
        break;
    }
    case kTransfer: decodeTransferAnswer(in); break;
    case kTransferBlockRead: decodeTransferBlockAnswer(in, true); break;
    case kTransferBlockWrite: decodeTransferBlockAnswer(in, false); break;
    case kSwjPins: (void)dap::decodeSwjPins(in.rest()); break;
    case kJtagIdcode: {
        quint32 idcode = 0;
        (void)dap::decodeJtagIdcode(in.rest(), idcode);
        break;
    }
    case kSwoData: {
        const QByteArray answer = in.rest();
        QByteArray trace;
        const bool answered = dap::decodeSwoData(answer, trace);
        FUZZ_CHECK(trace.size() <= qMax(0, answer.size() - dap::kSwoDataHeader));
        FUZZ_CHECK(answered || trace.isEmpty());
        break;
    }
    case kFirmwareVersion: (void)dap::decodeGetFirmwareVersion(in.rest()); break;
    case kUartRead: {
        const QByteArray answer = in.rest();
        FUZZ_CHECK(dap::decodeUartRead(answer).size() <= qMax(0, answer.size() - dap::kUartReadHeader));
        break;
    }
    case kStatus: {
        const quint8 id = in.takeByte();
        (void)dap::decodeStatus(id, in.rest());
        break;
    }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    Input in{bytes, size};
    decode(in);
    return 0;
}
