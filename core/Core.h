#pragma once

// The facade both faces of Vexlo drive: the window sees it as the context property "core",
// the command-line runner holds it directly. One per process, main thread.

#include <QFile>
#include <QSaveFile>
#include <QJSEngine>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTextDecoder>
#include <QThread>
#include <memory>
#include <optional>

#include "loader/flash_loader_info.h"
#include "tasks/cmsisdap.h"

class scriptFunc;

class Core : public QObject
{
    Q_OBJECT
public:
    // probeSerial names the probe to work with (empty: the first one found) until chooseProbe.
    explicit Core(const QString& probeSerial = QString(), QObject* parent = nullptr);
    ~Core() override;

    void shutdown();
    // Asks a running flash or memory task to stop at its next safe point (a loader call, a read
    // window, an image segment); it then ends as usual, with the probe closed, and qmlTaskEnd.
    void requestTaskStop();
    // A task is running or its thread is still leaving: its last reports may still come.
    bool isTaskRunning();
    bool runScript(QString fileName);
    // A script still running after this long is stopped (its task goes on as after an error).
    static constexpr int kScriptTimeLimitMs = 30000;
    void setScriptTimeLimit(int limitMs);
    static QString formatValue(quint64 value, QString type);

    // RTT capture on the running core: the control block at `address` when given, else at the
    // symbol _SEGGER_RTT of the ELF file `elfPath` when it has one, else searched in the selected
    // loader's RAM; the bytes of up-channel `upChannel` arrive as rttData.
    bool startRttCapture(const QString& elfPath, std::optional<quint32> address, quint32 upChannel);
    // Bytes for the target's down-channel 0 while RTT capture runs.
    void queueRttInput(const QByteArray& bytes);
    // Ends a running SWO or RTT capture and closes the probe; the last text has arrived by then.
    void stopCapture();
    // Why the last start of a capture (startSwo, startRttCapture) failed: its class and cause.
    const TaskOutcome& captureRefusal() const { return refusedCapture; }

    // The worker object, for the tests and the runner's own checks.
    cmsisdap& worker() { return dap; }

signals:
    void qmlAddFlashLoader(QString name, QString paramsInfo);
    void qmlSetProgressBar(int percent, QString textData);
    void qmlAddSwoData(QString swoText);
    // The bytes of an RTT up-channel exactly as the target wrote them (the window gets them as
    // text through qmlAddSwoData).
    void rttData(quint32 channel, QByteArray bytes);
    void qmlAddPlotVal(QString regVal);
    void qmlTaskEnd();
    // Every task end, just before qmlTaskEnd: how the task ended, as its flow or its preparation
    // knows it.
    void taskEnded(TaskOutcome outcome);
    // A task has started on the worker thread: the pages disable their probe controls.
    void qmlTaskStart();
    void qmlUartPresent(bool uartEnable);
    void qmlShowCrc(QString crc);
    void qmlVersionUpdated(QString version);
    void qmlShowMessage(QString text);
    void qmlClearProgress();

public slots:
    void SetDataProgressBar(char percent, QString textData);
    void ShowMessage(QString message);
    void ShowSwoTextData(QString data);
    void ShowRttData(quint32 channel, QByteArray bytes);
    void ShowPlotTextData(QString data);
    void TaskFinished();
    void ShowProbeVersion();

public:
    Q_INVOKABLE void configureInterface(int port, int speed);
    Q_INVOKABLE void saveSwoDataToFile(QString fileName, QString data);
    Q_INVOKABLE void verifyData(bool useUart, QString uartSpeed, QString params);
    Q_INVOKABLE void saveDataToFile(QString fileName, QString startAdr, QString size, bool useUart, QString uartSpeed,
                                    QString params);
    Q_INVOKABLE void saveDataArrayToFile(QString fileName, uint startAdr, uint size, QString type, uint typeSize);
    Q_INVOKABLE void programFirmware(bool useUart, QString uartSpeed, QString params);
    // Off: the program task erases and writes every block, also those that already hold the image.
    Q_INVOKABLE void setSkipMatchingBlocks(bool on);
    Q_INVOKABLE void eraseFlash(bool useUart, QString uartSpeed, QString params);
    Q_INVOKABLE void findFlashLoaders(QString folder);
    Q_INVOKABLE void setFlashLoader(QString name);
    Q_INVOKABLE QStringList availableFlashLoaders();
    // The selected loader's flash, for the read fields: its base as "0x" and 8 hex digits and
    // its size in bytes; empty texts while no loader is selected.
    Q_INVOKABLE QString selectedFlashBase();
    Q_INVOKABLE QString selectedFlashSize();
    Q_INVOKABLE bool setFirmwareFileName(QString name);
    Q_INVOKABLE void connectMpu();
    Q_INVOKABLE bool startSwo(QString swoSpeedStr, QString cpuClkStr);
    Q_INVOKABLE bool isDebuggerPresent();
    Q_INVOKABLE bool isSwoRun();
    // The window's RTT: starts capture (the program page's firmware file for the symbol,
    // channel 0) or stops it when it runs; true while it runs.
    Q_INVOKABLE bool startRtt();
    Q_INVOKABLE bool isRttRun();
    // The last connection found an Armv6-M core, which has no SWO: the SWO page takes RTT.
    Q_INVOKABLE bool coreWithoutSwo();
    Q_INVOKABLE bool isConnected();
    Q_INVOKABLE bool isBusy();
    Q_INVOKABLE QString readCpuReg(int reg);
    Q_INVOKABLE void writeCpuReg(int reg, QString val);
    Q_INVOKABLE quint64 readMem(quint32 adr, int size);
    Q_INVOKABLE QString readFormattedMem(uint adr, QString type);
    Q_INVOKABLE void writeMem(quint32 adr, quint64 data, int size);
    Q_INVOKABLE void writeFormattedMem(uint adr, QString data, QString type);
    Q_INVOKABLE void resetCpu();
    Q_INVOKABLE bool isNeedFirmwareUpdate();
    Q_INVOKABLE void updateFirmware(QString resource);
    Q_INVOKABLE QString getProgrammerVersion();
    Q_INVOKABLE QString refreshProgrammerVersion();
    Q_INVOKABLE bool isV2Available();
    Q_INVOKABLE bool isStableAvailable();
    // The attached probes by serial number, in enumeration order, and the one the window's
    // tasks use. A choice is refused (false) while a task runs or the link is held.
    Q_INVOKABLE QStringList attachedProbes();
    Q_INVOKABLE bool chooseProbe(QString serial);

    // The command line's file forms and erase by range (the window reads and saves files by their
    // names and erases the whole flash). Neither while a task runs.
    void setFileForm(const FirmwareForm& form);
    void eraseFlashRange(quint32 address, quint32 size, QString params);

private:
    void startWorkerThread();
    void publishScriptGlobals();
    const FlashLoaderInfo* selectedLoader() const;
    // Each says why when it refuses, and ends the task that did not start.
    bool taskMayStart();
    bool firmwareFileThere();
    bool refuseTask(TaskResult result, const QString& message);
    void endTask(const TaskOutcome& outcome);
    void runEventScript(const QString& event);
    // File names from the window's dialogs arrive as file URLs.
    static QString localPathFromUrl(const QString& url);

    QThread workerThread;
    QJSEngine scriptEngine;
    cmsisdap dap;
    scriptFunc* scriptObject = nullptr;
    QFile firmwareFile;
    QSaveFile outputFile;
    QFile scriptFile;
    QList<FlashLoaderInfo> loaderList;
    quint8 selectedLoaderIndex = 0;
    bool firmwareUpdatePending = false;
    int scriptTimeLimitMs = kScriptTimeLimitMs;
    TaskOutcome refusedCapture;
    // Says the cause and keeps it as the capture's refusal; answers false.
    bool refuseCapture(TaskResult result, const QString& cause, bool show = true);
    std::unique_ptr<QTextDecoder> rttDecoder;  // a character split between two polls is completed by the next
};
