#pragma once

// The link to one probe: its HID handle, the one packet size every report is framed to, and one
// operation per probe command (encode, exchange, decode; each decoder checks the echoed command
// ID, so a missing or foreign answer reads as failure).
//
// Every command report goes out at full length (report ID 0, request, zero padding) and one
// answer report comes back. The link lock keeps each write-and-read pair indivisible between
// threads; it is taken inside every member and is always the last lock taken (the target-access
// lock of probe/target_access.h comes before it). A probe that fails a write or leaves a command
// unanswered is out of step, so its handle is dropped and every later exchange fails at once
// until the link is opened again.

#include <QByteArray>
#include <QString>
#include <QVector>
#include <mutex>

#include "probe/probe_claim.h"

struct hid_device_;

class DapLink
{
public:
    DapLink() = default;
    ~DapLink();
    DapLink(const DapLink&) = delete;
    DapLink& operator=(const DapLink&) = delete;

    // ---- the HID link ----------------------------------------------------------------------
    // Find the probe by its product and manufacturer strings and, unless it is empty, its
    // serial number (exact match), claim it for this process, open it and measure its packet
    // size. A probe another process has claimed is skipped untouched. Answers the result of the
    // open the link then works with. The whole open holds the link lock: another thread's
    // command waits for it.
    bool open(const QString& product, const QString& manufacturer, const QString& serial);
    void close();
    // The last open failed only because every matching probe was claimed by another process.
    bool busy() const;
    // Payload bytes of one report (the report ID not counted), as measured by the last open.
    quint16 packetSize() const;
    // Whether a probe handle is held (it is dropped when the probe stops answering).
    bool linked() const;
    // Whether the probe stopped answering since it was last opened (unplugged, hung): a closed
    // probe was not lost.
    bool lost() const;
    // One command report out, one answer report in; empty when there is no link or no answer.
    QByteArray exchange(const QByteArray& request);
    // One report out only; bytes written (report ID included) or -1.
    int writeReport(const QByteArray& request);
    // One report in only, at most packet size bytes; empty on failure.
    QByteArray readReport();
    // The size search of platforms where an over-long report write fails: 1024, 512 ... 8 zero
    // bytes until one is taken, then the answer is read and dropped. Answers 4 when every write
    // fails. Linux never uses it (hidraw splits an over-long write instead of failing it).
    quint16 measureByOversizeWrites();

    // ---- probe commands --------------------------------------------------------------------
    // A command whose answer is only its status answers true when the probe answered it with
    // DAP_OK (DAP_SWO_Baudrate: with a rate it set); false for an error, a foreign or short
    // answer, or none. The callers decide where a refusal matters.
    quint8 DAP_Info(quint8 infoId);
    bool DAP_HostStatus(quint8 type, quint8 status);
    // True when the probe connected on that port.
    bool DAP_Connect(quint8 port);
    bool DAP_Disconnect();
    bool DAP_TransferConfigure(quint8 idleCycles, quint16 waitRetries, quint16 matchRetries);
    quint8 DAP_Transfer(quint8 count, const QVector<quint8>& requests, QVector<quint32>& values);
    quint8 DAP_TransferBlock(quint16 count, quint8 request, quint32* words);
    quint8 DAP_TransferBlock(quint8 request, QByteArray& bytes);
    bool DAP_WriteABORT(quint32 value);
    // The probe's own wait, timed by its clock rather than by the exchanges around it.
    bool DAP_Delay(quint16 us);
    quint8 DAP_SWJ_Pins(quint8 output, quint8 select, quint32 waitUs);
    bool DAP_SWJ_Clock(quint32 hz);
    bool DAP_SWJ_Sequence(quint8 bitCount, const QByteArray& bits);
    bool DAP_SWD_Configure(quint8 configuration);
    bool DAP_JTAG_Sequence(quint8 sequenceCount, const QByteArray& sequences);
    bool DAP_JTAG_Configure(quint8 deviceCount, quint8 irLength);
    bool DAP_JTAG_IDCODE(quint8 index, quint32& idcode);
    bool DAP_SWO_Transport(quint8 transport);
    bool DAP_SWO_Mode(quint8 mode);
    bool DAP_SWO_Baudrate(quint32 baud);
    bool DAP_SWO_Control(quint8 control);
    // The trace bytes the probe held (none is an answer too); false when the probe gave no
    // answer to the read.
    bool DAP_SWO_Data(QByteArray& trace);
    QString DAP_GetFirmwareVersion();
    bool DAP_UartSetup(quint8 enable, quint32 baud);
    QByteArray DAP_UartRead();
    quint8 DAP_UartWrite(const QByteArray& bytes);
    quint8 DAP_FirmwareUpdateData(const QByteArray& chunk);
    quint8 DAP_UartState();

    // DAP_Transfer that also answers how many transfers the probe executed.
    quint8 transfer(quint8 count, const QVector<quint8>& requests, QVector<quint32>& values, int& executed);
    // DAP_TransferBlock of `count` words from writeWords or into readWords; a count the packet
    // cannot carry fails without an exchange.
    quint8 transferBlock(quint16 count, quint8 request, const quint32* writeWords, quint32* readWords);
    // The 80-bit SWD-to-JTAG sequence.
    bool leaveTargetInJtag();

private:
    static constexpr quint16 kInitialPacketSize = 1024;

    // Caller holds the link lock.
    void dropHandle(const char* why);
    int writeFramed(const QByteArray& request);
    QByteArray readAnswer(int capacity);
    QByteArray exchangeHeld(const QByteArray& request);
    void closeHeld();
    // The measurement of a freshly opened handle, inside the open.
    quint16 measurePacketSize(const char* path);
    quint16 packetSizeFromProbe();
    quint16 measureBySizeSearch();

    hid_device_* handle = nullptr;
    bool wasLost = false;
    quint16 packetBytes = kInitialPacketSize;
    ProbeClaim claim;  // held from the open to the close of the handle
    bool lastOpenBusy = false;
    mutable std::mutex lock;  // not a QMutex: ThreadSanitizer cannot see a contended QMutex hand over
};
