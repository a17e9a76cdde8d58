#pragma once

// The worker object, a facade: the state Core reads, the signals, and the product's names of
// every probe, loader and task operation, forwarded to the layer objects it owns:
//   probe/   the link and its probe commands (DapLink), memory and core access (TargetAccess)
//   target/  the probe's opening and closing (ProbeSession), the connection (TargetConnection),
//            SWO (SwoCapture), probe firmware (ProbeFirmware), UART boot loader link (UartBootLink)
//   loader/  the loader session (LoaderSession): placement, call protocol, flash operations
//   tasks/   construction and the worker slot; the task control (TaskControl), the preparations
//            (TaskPreparation) and the flows (TaskFlow, one type per kind), sharing a TaskContext
//   image/   firmware file loading

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVector>
#include <atomic>
#include <functional>

#include "image/program_image.h"
#include "loader/flash_loader_info.h"
#include "loader/loader_session.h"
#include "probe/dap_link.h"
#include "probe/target_access.h"
#include "target/core_control.h"
#include "target/probe_firmware.h"
#include "target/probe_presence.h"
#include "target/probe_session.h"
#include "target/rtt_session.h"
#include "target/swo_capture.h"
#include "target/target_connection.h"
#include "target/uart_boot_link.h"
#include "tasks/task_context.h"
#include "tasks/task_control.h"
#include "tasks/task_preparation.h"
#include "tasks/task_request.h"

class cmsisdap : public QObject
{
    Q_OBJECT
public:
    // probeSerial names the probe to work with (empty: the first one found), from construction on.
    explicit cmsisdap(const QString& probeSerial = QString(), QObject* parent = nullptr);
    ~cmsisdap() override;

    // ---- State read by Core (owners: the folders named above) ---------------------------
    // The task's kind (Core's "busy"), its run flag and the stop request (tasks/task_control.h).
    TaskControl& tasks() { return control; }
    const TaskControl& tasks() const { return control; }
    std::atomic<bool> probeOpen{false};
    std::atomic<bool> probePresent{false};
    std::atomic<bool> targetConnected{false};
    std::atomic<bool> swoCapable{true};
    std::atomic<bool> needUpdate{false};
    std::atomic<bool> useJtag{false};  // port: SWD unless configured otherwise
    std::atomic<quint32> swjClockHz{1000000};

    // ---- target/: opening and closing the probe (target/probe_session.h) -----------------
    bool _dapOpen() { return probeSession.open(); }
    void _dapClose() { probeSession.close(); }
    // The probe every later open looks for (its serial number); empty: the first one found.
    void chooseProbe(const QString& serial) { probeSession.choose(serial); }
    QString chosenProbe() const { return probeSession.chosen(); }
    // The link itself, for the tests that watch it.
    DapLink& probeLink() { return link; }

    // ---- probe/: probe commands (the others on the link itself: probe/dap_link.h) ----------
    quint8 DAP_TransferBlock(quint16 count, quint8 request, quint32* words)
    {
        return link.DAP_TransferBlock(count, request, words);
    }

    // ---- probe/: debug-port, access-port and memory access (probe/target_access.h) --------
    bool _readMemory(quint32 address, quint32& word) { return access.readMemory(address, word); }
    bool _writeMemory(quint32 address, quint32 word) { return access.writeMemory(address, word); }
    bool _readMemory64(quint32 address, quint64& value) { return access.readPairLocked(address, value); }
    bool _writeMemory64(quint32 address, quint32 low, quint32 high)
    {
        return access.writePairLocked(address, low, high);
    }
    bool _readMemoryLane(quint32 address, quint32& value) { return access.readLaneLocked(address, value); }
    bool _writeMemoryLane(quint32 address, quint32 word) { return access.writeLaneLocked(address, word); }
    bool _modifyMemoryLane(quint32 address, quint32 mask, quint32 bits)
    {
        return access.modifyLaneLocked(address, mask, bits);
    }
    quint32 _readMemoryBlock(quint32 address, quint32 byteCount, quint32* words, bool progress)
    {
        return access.readBlock(address, byteCount, words, progress);
    }
    bool _writeMemoryBlock(quint32 address, quint32 byteCount, const quint32* words, bool progress)
    {
        return access.writeBlock(address, byteCount, words, progress);
    }
    QByteArray _readMemoryArray(quint32 address, quint32 byteCount, bool progress)
    {
        return access.readArray(address, byteCount, progress);
    }
    QByteArray _readMemoryArrayLocked(quint32 address, quint32 byteCount)
    {
        return access.readArrayLocked(address, byteCount);
    }
    bool _writeMemoryArray(quint32 address, const QByteArray& bytes, int fromPercent, int toPercent)
    {
        return access.writeArray(address, bytes, fromPercent, toPercent);
    }
    bool _readDpAp(bool ap, quint32 reg, quint32& value) { return access.readDpAp(ap, reg, value); }
    bool _writeDpAp(bool ap, quint32 reg, quint32 value) { return access.writeDpAp(ap, reg, value); }

    // ---- target/: connection (target/target_connection.h) and core control ---------------
    void _setInterface(bool jtag, quint32 clockHz) { connection.setInterface(jtag, clockHz); }
    bool _connectTarget() { return connection.connect(); }
    quint32 _coreId() const { return connection.coreId(); }
    void _resetTarget() { connection.reset(); }
    // The core's registers: probe/target_access.h.
    bool _isHalted() { return access.isHalted(); }
    bool _haltCore() { return access.haltCore(); }
    bool _readCoreRegister(quint32 reg, quint32& value) { return access.readCoreRegisterLocked(reg, value); }
    bool _writeCoreRegister(quint32 reg, quint32 value) { return access.writeCoreRegisterLocked(reg, value); }
    void _setBreakInstruction(quint32 address) { access.setBreakInstruction(address); }
    void _setLoopInstruction(quint32 address) { access.setLoopInstruction(address); }
    // Raw register transfers for a core that is already halted: no lock, no halt, no wait.
    bool _writeHaltedCoreRegister(quint8 reg, quint32 value) { return access.writeHaltedCoreRegister(reg, value); }
    bool _resumeCore() { return access.resumeCore(); }

    // ---- target/: SWO, RTT, probe firmware and version -------------------------------------
    bool _configureSwo(quint32 swoRateHz, quint32 cpuClockHz)
    {
        if (!probeOpen || !swoCapable || useJtag || !swoCapture.start(swoRateHz, cpuClockHz))
            return false;
        control.start(TaskSwo);
        return true;
    }
    // Why the last _configureSwo that reached the target failed.
    const QString& swoRefusal() const { return swoCapture.refusal(); }
    // RTT: the preparation connects without reset or halt; input goes to down-channel 0.
    bool prepareRtt(const rtt::Location& where) { return preparation.prepareRtt(where); }
    void _queueRttInput(const QByteArray& bytes) { rttSession.queueInput(bytes); }
    bool _probePresent() { return presence.check(); }
    void _setFirmwareResource(const QString& resource)
    {
        probeFirmware.setUpdateImage(resource);
        control.start(TaskFirmwareUpdate);
    }
    // The version text last read; the update task's restart writes it on the worker thread.
    QString firmwareVersion() const { return probeFirmware.version(); }

    // ---- loader/: call protocol, placement, flash operations (LoaderSession) -------------
    // Outside a task (tests and checks): the loader named here; a task's flows use its request's.
    bool _loadFlashLoader(const FlashLoaderInfo* loader) { return loaderSession.place(loader); }
    quint8 _flashInit(bool eraseAll, const QString& arguments = QString(), quint32 imageSize = 0)
    {
        return loaderSession.init(eraseAll, arguments, imageSize);
    }
    // whileErasing runs while the last erase call runs, given the bytes of that call's erase list
    // at the start of the buffer.
    bool _flashErase(quint32 firstBlock, quint32 lastBlock, const std::function<void(quint32)>& whileErasing = {})
    {
        return loaderSession.erase(firstBlock, lastBlock, whileErasing);
    }
    bool _flashWrite(quint32 address, const QByteArray& data) { return loaderSession.write(address, data); }
    bool _flashCheckCrc(quint32 paramsAddress, quint32 address, quint32 size, quint16 crc)
    {
        return loaderSession.checkCrc(paramsAddress, address, size, crc);
    }
    // The loader's keyed block check of each block firstBlock..lastBlock, one call per block; false
    // when the image has no FlashBlockCheckEntry or a call fails.
    bool _flashBlockChecksums(quint32 firstBlock, quint32 lastBlock, blockChecksum::Seeds seeds,
                              QVector<quint64>& checksums)
    {
        return loaderSession.blockChecksums(firstBlock, lastBlock, seeds, checksums);
    }
    // The placed loader: its layout and image (tests read the parameter block's address).
    const LoaderSession& placedLoader() const { return loaderSession; }

    // ---- tasks/: preparations (main thread; tasks/task_preparation.h) ---------------------
    bool programImageFits(QFile* firmware, const FlashLoaderInfo* loader, const QString& params)
    {
        return preparation.programImageFits(firmware, loader, params);
    }
    bool prepareProgram(QFile* firmware, const FlashLoaderInfo* loader, const QString& params, bool useUart,
                        const QString& uartSpeed)
    {
        return preparation.prepareProgram(firmware, loader, params, useUart, uartSpeed);
    }
    bool prepareErase(const FlashLoaderInfo* loader, const QString& params, bool useUart)
    {
        return preparation.prepareErase(loader, params, useUart);
    }
    bool prepareEraseRange(const FlashLoaderInfo* loader, const QString& params, quint32 address, quint32 size)
    {
        return preparation.prepareEraseRange(loader, params, address, size);
    }
    bool prepareRead(QSaveFile* output, quint32 startAddress, quint32 size, const FlashLoaderInfo* loader, bool useUart,
                     const QString& uartSpeed, const QString& params)
    {
        return preparation.prepareRead(output, startAddress, size, loader, useUart, uartSpeed, params);
    }
    bool prepareVerify(QFile* firmware, const FlashLoaderInfo* loader, bool useUart, const QString& uartSpeed,
                       const QString& params)
    {
        return preparation.prepareVerify(firmware, loader, useUart, uartSpeed, params);
    }
    // Why the last preparation answered false.
    const TaskOutcome& preparationRefusal() const { return preparation.preparationRefusal(); }

    // ---- image/: firmware file loading ----------------------------------------------------
    bool _loadFirmwareFile(QFile& file, quint16& crc) { return preparation.loadFirmwareFile(file, crc); }
    // A load or a task has the firmware file open (through the readers): it must not be renamed.
    bool firmwareFileOpen() const { return firmwareImage.isOpen(); }

public slots:
    void Worker();

signals:
    void ShowProgress(char percent, QString text);
    void ShowInfoMessage(QString message);
    void ShowSwoData(QString message);
    void ShowRttData(quint32 channel, QByteArray bytes);
    void ShowPlotData(QString redVal);
    // The run has ended; how: tasks().takeOutcome().
    void TaskFinished();
    // The version text changed: read at a check, after a restart, or forgotten with the probe.
    void ProbeVersionChanged();

public:
    // ---- tasks/: settings a preparation copies into its request (main thread) ---------------
    // Blocks that already hold the image are left as they are (on unless turned off).
    void setSkipMatchingBlocks(bool on) { preparation.setSkipMatchingBlocks(on); }
    bool skipsMatchingBlocks() const { return preparation.skipsMatchingBlocks(); }
    // How firmware files are read and in which form a read saves; only while no task runs.
    void setFileForm(const FirmwareForm& form) { preparation.setFileForm(form); }

private:
    // Each folder adds the private state it needs in its own block below.

    // probe/
    DapLink link;
    TargetAccess access;  // on link; its lock policy is stated in its header

    // target/
    TargetConnection connection;                  // on link and access, working on the connection state above
    CoreControl coreControl{access, connection};  // the tasks' reset, halt and restart
    // The worker's signals, as the types below report to them.
    TaskReport taskReport{[this](char percent, const QString& text) { emit ShowProgress(percent, text); },
                          [this](const QString& message) { emit ShowInfoMessage(message); }};
    ProbeFirmware probeFirmware{link, [this] { emit ProbeVersionChanged(); }};
    SwoCapture swoCapture{link, access, taskReport};
    RttSession rttSession{access};
    UartBootLink uartLink{link, taskReport};
    // The probe opened for a piece of work and closed at its end.
    ProbeSession probeSession{link,
                              connection,
                              probeOpen,
                              {[this](const QString& message) { emit ShowInfoMessage(message); },
                               [this] { probePresent = true; }, [this] { forgetProbe(); }}};
    // Whether a probe is attached and its version; also at construction.
    ProbePresence presence{link, probeSession, probeFirmware, {probeOpen, targetConnected, needUpdate, probePresent}};
    // The probe is gone (not found, or it stopped answering): nothing is known of its version.
    void forgetProbe() { presence.forget(); }

    // loader/
    // The task's loader image, its layout and its calls; it reports through ShowProgress and
    // stops at the task's safe points.
    LoaderSession loaderSession{access,
                                link,
                                {[this](char percent, const QString& text) { emit ShowProgress(percent, text); },
                                 [this] { return taskContext.stopRequested(); }}};

    // image/
    ProgramImage firmwareImage;  // the firmware file, open from a preparation to its task's end

    // tasks/: the task control, the context the preparations and flows share (the objects
    // above; they report through the worker's signals), and the preparations.
    TaskControl control;
    TaskContext taskContext{{probeSession, link, access, connection, coreControl, loaderSession, swoCapture, uartLink,
                             probeFirmware, firmwareImage, rttSession},
                            control,
                            probeOpen,
                            needUpdate,
                            {taskReport, [this](const QString& text) { emit ShowSwoData(text); },
                             [this] { return QThread::currentThread() == thread(); },
                             [this](quint32 channel, const QByteArray& bytes) { emit ShowRttData(channel, bytes); }}};
    TaskPreparation preparation{taskContext};
};
