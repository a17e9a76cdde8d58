// Members whose subsystem has not landed yet. Each answers as a missing probe or a refused
// operation would, never with success. Whoever implements a member removes its line here.

#include "core/Core.h"
#include "tasks/cmsisdap.h"

// ---- probe/ (probe link)
bool cmsisdap::hidOpenProbe(const QString&, const QString&) { return false; }
quint16 cmsisdap::hidPacketSize() const { return packetSize; }
QByteArray cmsisdap::hidExchange(const QByteArray&) { return {}; }
int cmsisdap::hidWriteReport(const QByteArray&) { return -1; }
QByteArray cmsisdap::hidReadReport() { return {}; }
void cmsisdap::hidCloseProbe() {}
bool cmsisdap::_dapOpen() { emit ShowInfoMessage(QStringLiteral("Программатор не найден")); return false; }
void cmsisdap::_dapClose() { probeOpen = false; }
quint8 cmsisdap::DAP_Info(quint8) { return 0; }
void cmsisdap::DAP_HostStatus(quint8, quint8) {}
bool cmsisdap::DAP_Connect(quint8) { return false; }
void cmsisdap::DAP_Disconnect() {}
void cmsisdap::DAP_TransferConfigure(quint8, quint16, quint16) {}
quint8 cmsisdap::DAP_Transfer(quint8, const QVector<quint8>&, QVector<quint32>&) { return 0; }
quint8 cmsisdap::DAP_TransferBlock(quint16, quint8, quint32*) { return 0; }
quint8 cmsisdap::DAP_TransferBlock(quint8, QByteArray&) { return 0; }
void cmsisdap::DAP_WriteABORT(quint32) {}
quint8 cmsisdap::DAP_SWJ_Pins(quint8, quint8, quint32) { return 0; }
void cmsisdap::DAP_SWJ_Clock(quint32) {}
void cmsisdap::DAP_SWJ_Sequence(quint8, const QByteArray&) {}
void cmsisdap::DAP_SWD_Configure(quint8) {}
void cmsisdap::DAP_JTAG_Sequence(quint8, const QByteArray&) {}
void cmsisdap::DAP_JTAG_Configure(quint8, quint8) {}
bool cmsisdap::DAP_JTAG_IDCODE(quint8, quint32&) { return false; }
void cmsisdap::DAP_SWO_Transport(quint8) {}
void cmsisdap::DAP_SWO_Mode(quint8) {}
void cmsisdap::DAP_SWO_Baudrate(quint32) {}
void cmsisdap::DAP_SWO_Control(quint8) {}
QByteArray cmsisdap::DAP_SWO_Data() { return {}; }
QString cmsisdap::DAP_GetFirmwareVersion() { return {}; }
void cmsisdap::DAP_UartSetup(quint8, quint32) {}
QByteArray cmsisdap::DAP_UartRead() { return {}; }
quint8 cmsisdap::DAP_UartWrite(const QByteArray&) { return 0; }
quint8 cmsisdap::DAP_FirmwareUpdateData(const QByteArray&) { return 0; }
quint8 cmsisdap::DAP_UartState() { return 0; }
bool cmsisdap::_readMemory(quint32, quint32& word) { word = 0; return false; }
bool cmsisdap::_writeMemory(quint32, quint32) { return false; }
quint64 cmsisdap::_readMemory64(quint32) { return 0; }
bool cmsisdap::_writeMemory64(quint32, quint32, quint32) { return false; }
quint32 cmsisdap::_readMemoryLane(quint32) { return 0; }
bool cmsisdap::_writeMemoryLane(quint32, quint32) { return false; }
quint32 cmsisdap::_readMemoryBlock(quint32, quint32, quint32*, bool) { return 0; }
bool cmsisdap::_writeMemoryBlock(quint32, quint32, const quint32*, bool) { return false; }
QByteArray cmsisdap::_readMemoryArray(quint32, quint32, bool) { return {}; }
QByteArray cmsisdap::_readMemoryArrayLocked(quint32, quint32) { return {}; }
bool cmsisdap::_writeMemoryArray(quint32, const QByteArray&, int, int) { return false; }
quint32 cmsisdap::_readDpAp(bool, quint32) { return 0; }
bool cmsisdap::_writeDpAp(bool, quint32, quint32) { return false; }

// ---- target/ (probe link: connection and core control)
void cmsisdap::_setInterface(bool jtag, quint32 clockHz) { useJtag = jtag; swjClockHz = clockHz; }
bool cmsisdap::_connectTarget() { return false; }
void cmsisdap::_resetTarget() {}
bool cmsisdap::_isHalted() { return false; }
bool cmsisdap::_haltCore() { return false; }
bool cmsisdap::_readCoreRegister(quint32, quint32& value) { value = 0; return false; }
bool cmsisdap::_writeCoreRegister(quint32, quint32) { return false; }
void cmsisdap::_setBreakInstruction(quint32) {}
void cmsisdap::_setLoopInstruction(quint32) {}
void Core::configureInterface(int port, int speed) { dap._setInterface(port != 0, static_cast<quint32>(speed)); }
void Core::connectMpu() {}
void Core::resetCpu() {}
QString Core::readCpuReg(int) { return {}; }
void Core::writeCpuReg(int, QString) {}
quint64 Core::readMem(quint32, int) { return 0; }
void Core::writeMem(quint32, quint64, int) {}

// ---- tasks/ (probe link: construction and the task loop)
cmsisdap::cmsisdap(QObject* parent) : QObject(parent) {}
cmsisdap::~cmsisdap() = default;
void cmsisdap::Worker() { runFlag = false; currentTaskKind = TaskNone; emit TaskFinished(); }

// ---- target/ (SWO, probe firmware, UART link) and script/
bool cmsisdap::_configureSwo(quint32, quint32) { return false; }
bool cmsisdap::_probePresent() { return false; }
void cmsisdap::_restartProbe() {}
void cmsisdap::_setFirmwareResource(const QString&) {}
QString cmsisdap::firmwareVersion() const { return {}; }
bool cmsisdap::_uartSync(quint32) { return false; }
bool cmsisdap::_uartSetSpeed(quint32) { return false; }
QByteArray cmsisdap::_uartReadMemory(quint32, quint32) { return {}; }
bool cmsisdap::_uartWriteMemory(quint32, const QByteArray&) { return false; }
bool cmsisdap::_uartRun(quint32) { return false; }
bool Core::startSwo(QString, QString) { return false; }
void Core::saveSwoDataToFile(QString, QString) {}
void Core::updateFirmware(QString) {}
QString Core::getProgrammerVersion() { return QStringLiteral("Not connected"); }
QString Core::refreshProgrammerVersion() { return getProgrammerVersion(); }
bool Core::isV2Available() { return false; }
bool Core::isStableAvailable() { return false; }
bool Core::runScript(QString) { return false; }
void Core::publishScriptGlobals() {}

// ---- loader/ and tasks/ (flash work)
bool cmsisdap::_loadFlashLoader() { return false; }
bool cmsisdap::_setLoaderArgs(const QString&) { return false; }
quint8 cmsisdap::_flashInit(bool) { return 1; }
bool cmsisdap::_flashErase(quint32, quint32) { return false; }
bool cmsisdap::_flashWrite(quint32, const QByteArray&) { return false; }
QByteArray cmsisdap::_flashRead(quint32, quint32, bool) { return {}; }
bool cmsisdap::_flashCheckCrc(quint32, quint32, quint32, quint16) { return false; }
void cmsisdap::_flashSignoff() {}
bool cmsisdap::prepareProgram(QFile*, const FlashLoaderInfo*, const QString&, bool, const QString&) { return false; }
bool cmsisdap::prepareErase(const FlashLoaderInfo*, const QString&, bool) { return false; }
bool cmsisdap::prepareRead(QFile*, quint32, quint32, const FlashLoaderInfo*, bool, const QString&, const QString&) { return false; }
bool cmsisdap::prepareVerify(QFile*, const FlashLoaderInfo*, bool, const QString&, const QString&) { return false; }
void Core::programFirmware(bool, QString, QString) { emit qmlTaskEnd(); }
void Core::eraseFlash(bool, QString, QString) { emit qmlTaskEnd(); }
void Core::verifyData(bool, QString, QString) { emit qmlTaskEnd(); }
void Core::saveDataToFile(QString, QString, QString, bool, QString, QString) { emit qmlTaskEnd(); }
