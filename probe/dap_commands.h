#pragma once

// The probe's command bytes as pure functions: encodeX builds the request (command ID first,
// little-endian fields, the HID layer pads the report), decodeX reads the answer. Every decoder
// first checks that the answer echoes its command ID; a missing or foreign answer, or one too
// short for a field, reads as failure (status not OK, count 0, text empty).

#include <QByteArray>
#include <QString>
#include <QVector>

namespace dap {

enum CommandId : quint8 {
    kIdInfo = 0x00,
    kIdHostStatus = 0x01,
    kIdConnect = 0x02,
    kIdDisconnect = 0x03,
    kIdTransferConfigure = 0x04,
    kIdTransfer = 0x05,
    kIdTransferBlock = 0x06,
    kIdWriteAbort = 0x08,
    kIdDelay = 0x09,
    kIdSwjPins = 0x10,
    kIdSwjClock = 0x11,
    kIdSwjSequence = 0x12,
    kIdSwdConfigure = 0x13,
    kIdJtagSequence = 0x14,
    kIdJtagConfigure = 0x15,
    kIdJtagIdcode = 0x16,
    kIdSwoTransport = 0x17,
    kIdSwoMode = 0x18,
    kIdSwoBaudrate = 0x19,
    kIdSwoControl = 0x1A,
    kIdSwoData = 0x1C,
    kIdGetFirmwareVersion = 0x80,
    kIdUartSetup = 0x81,
    kIdUartRead = 0x82,
    kIdUartWrite = 0x83,
    kIdFirmwareUpdate = 0x84,
    kIdUartState = 0x85,
};

constexpr quint8 kInfoCapabilities = 0xF0;
constexpr quint8 kInfoPacketSize = 0xFF;
constexpr quint8 kCapabilitySwoUart = 0x04;
constexpr quint8 kCapabilitySwoManchester = 0x08;

constexpr quint8 kLedConnected = 0;
constexpr quint8 kLedRunning = 1;
constexpr quint8 kLedOn = 1;
constexpr quint8 kLedOff = 0;
constexpr quint8 kSwoStop = 0;

constexpr quint8 kPortSwd = 1;
constexpr quint8 kPortJtag = 2;

// The SWJ switch from JTAG to SWD with line resets around it: seven bytes of 1, the select
// pattern 0xE79E, seven bytes of 1, eight idle bits.
constexpr quint8 kJtagToSwdBits = 136;
inline QByteArray jtagToSwdSequence() { return QByteArray::fromHex("ffffffffffffff9ee7ffffffffffffff00"); }

// Transfer acknowledges; only kAckOk counts as success.
constexpr quint8 kAckOk = 1;
constexpr quint8 kAckWait = 2;
constexpr quint8 kAckFault = 4;
constexpr quint8 kAckNone = 7;
constexpr quint8 kNoAnswer = 0;

// The status byte of the commands that answer only a status.
constexpr quint8 kStatusOk = 0x00;

// Transfer request byte: APnDP (bit 0), RnW (bit 1), A3:A2 (bits 3:2), match read (bit 4),
// match mask write (bit 5), timestamp (bit 7).
constexpr quint8 kReqAp = 0x01;
constexpr quint8 kReqRead = 0x02;
constexpr quint8 kReqMatchValue = 0x10;
constexpr quint8 kReqTimestamp = 0x80;
constexpr quint8 kReqCswWrite = 0x01;
constexpr quint8 kReqTarWrite = 0x05;
constexpr quint8 kReqDrwWrite = 0x0D;
constexpr quint8 kReqDrwRead = 0x0F;
constexpr quint8 kReqDpidrRead = 0x02;
constexpr quint8 kReqCtrlStatWrite = 0x04;
constexpr quint8 kReqCtrlStatRead = 0x06;
constexpr quint8 kReqSelectWrite = 0x08;

// Clears STKCMP, STKERR, WDERR and ORUNERR: every sticky error of the debug port.
constexpr quint32 kAbortClearAll = 0x0000001E;
constexpr quint8 kJtagIdcodeFailed = 0xFF;

constexpr quint8 kFirmwareUpdateStart = 1;
constexpr quint8 kFirmwareUpdateData = 2;

// Bytes of the request and answer headers around the payload.
constexpr int kTransferBlockRequestHeader = 5;  // ID, index, count (u16), request byte
constexpr int kTransferBlockAnswerHeader = 4;   // ID, count (u16), response
constexpr int kSwoDataHeader = 4;               // ID, status, count (u16)
constexpr int kUartReadHeader = 3;              // ID, count (u16)
constexpr int kUartWriteHeader = 3;             // ID, count (u16)
constexpr int kFirmwareDataMaxChunk = 255;

// Whether a transfer of this request byte carries a 32-bit value in the request.
bool transferHasValue(quint8 request);
// Words one DAP_TransferBlock may carry in a report of packetSize payload bytes.
quint16 transferBlockLimit(quint16 packetSize);
// Largest trace or UART read count to ask for in a report of packetSize bytes.
quint16 readCountLimit(quint16 packetSize);
// Log name of a failed acknowledge ("WAIT", "FAULT", "NO_ACK"), or empty when none is logged.
QString ackName(quint8 response);

// A status-only answer (ID | status) of command `id` that says DAP_OK.
bool decodeOk(quint8 id, const QByteArray& answer);

// ID(0x00) | info ID            ->  ID | length | data...
QByteArray encodeInfo(quint8 infoId);
quint8 decodeInfo(const QByteArray& answer);      // first data byte, 0 when short
quint16 decodeInfoU16(const QByteArray& answer);  // two data bytes, 0 when short

// ID(0x01) | type | status
QByteArray encodeHostStatus(quint8 type, quint8 status);

// ID(0x02) | port               ->  ID | port
QByteArray encodeConnect(quint8 port);
bool decodeConnect(const QByteArray& answer, quint8 port);
QByteArray encodeDisconnect();

// ID(0x04) | idle | WAIT retries (u16) | match retries (u16)
QByteArray encodeTransferConfigure(quint8 idleCycles, quint16 waitRetries, quint16 matchRetries);

// ID(0x05) | index 0 | count | {request [| value u32]}...
//   -> ID | executed | response | {[timestamp u32] [value u32 for a read]}...
QByteArray encodeTransfer(quint8 count, const QVector<quint8>& requests, const QVector<quint32>& values);
// Fills the slots of the executed reads; returns the response byte (kNoAnswer when short).
quint8 decodeTransfer(const QByteArray& answer, quint8 count, const QVector<quint8>& requests,
                      QVector<quint32>& values);

// ID(0x06) | index 0 | count (u16) | request | [words u32 for a write]
//   -> ID | executed (u16) | response | [words u32 of a read]
QByteArray encodeTransferBlock(quint16 count, quint8 request, const quint32* writeWords);
// Copies the read words the answer holds into `readWords` (when given); returns the response.
quint8 decodeTransferBlock(const QByteArray& answer, quint16 count, quint32* readWords);

// ID(0x08) | index 0 | abort (u32)
QByteArray encodeWriteAbort(quint32 value);
// ID(0x09) | delay us (u16): the probe waits before it answers
QByteArray encodeDelay(quint16 us);
// ID(0x10) | output | select | wait us (u32)  ->  ID | pin input
QByteArray encodeSwjPins(quint8 output, quint8 select, quint32 waitUs);
quint8 decodeSwjPins(const QByteArray& answer);
// ID(0x11) | clock Hz (u32)
QByteArray encodeSwjClock(quint32 hz);
// ID(0x12) | bit count | bits, least significant bit first
QByteArray encodeSwjSequence(quint8 bitCount, const QByteArray& bits);
// ID(0x13) | configuration
QByteArray encodeSwdConfigure(quint8 configuration);
// ID(0x14) | sequence count | {info | TDI bytes}...
QByteArray encodeJtagSequence(quint8 sequenceCount, const QByteArray& sequences);
// ID(0x15) | device count | IR length
QByteArray encodeJtagConfigure(quint8 deviceCount, quint8 irLength);
// ID(0x16) | device index       ->  ID | status | IDCODE (u32)
QByteArray encodeJtagIdcode(quint8 index);
bool decodeJtagIdcode(const QByteArray& answer, quint32& idcode);
// ID(0x17) | transport; ID(0x18) | mode; ID(0x19) | baud (u32); ID(0x1A) | control
QByteArray encodeSwoTransport(quint8 transport);
QByteArray encodeSwoMode(quint8 mode);
QByteArray encodeSwoBaudrate(quint32 baud);
QByteArray encodeSwoControl(quint8 control);
// ID(0x19) -> ID | rate set (u32): true when the probe set a rate (0 means it set none).
bool decodeSwoBaudrate(const QByteArray& answer);
// ID(0x1C) | max count (u16)    ->  ID | status | count (u16) | trace bytes
QByteArray encodeSwoData(quint16 maxCount);
// The trace bytes into `trace` (none when the probe held none); false, with none, when the
// answer is not one of this command.
bool decodeSwoData(const QByteArray& answer, QByteArray& trace);

// ID(0x80)                      ->  ID | text bytes | 0
QByteArray encodeGetFirmwareVersion();
QString decodeGetFirmwareVersion(const QByteArray& answer);
// ID(0x81) | enable | baud (u32) | 8 data bits | 0 | 0
QByteArray encodeUartSetup(quint8 enable, quint32 baud);
// ID(0x82) | max count (u16)    ->  ID | count (u16) | bytes
QByteArray encodeUartRead(quint16 maxCount);
QByteArray decodeUartRead(const QByteArray& answer);
// ID(0x83) | count (u16) | bytes  ->  ID | status
QByteArray encodeUartWrite(const QByteArray& chunk);
quint8 decodeStatus(quint8 id, const QByteArray& answer);  // answer byte 1, 0 when short
// ID(0x84) | 1 | image size (u32) | CRC-16 (u16)   (no answer: the probe enters its boot loader)
QByteArray encodeFirmwareUpdateStart(quint32 imageSize, quint16 crc);
// ID(0x84) | 2 | count | image bytes  ->  ID | status
QByteArray encodeFirmwareUpdateData(const QByteArray& chunk);
// ID(0x85)                      ->  ID | state
QByteArray encodeUartState();

}  // namespace dap
