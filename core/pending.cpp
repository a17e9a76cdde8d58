// Members whose subsystem has not landed yet. Each answers as a missing probe or a refused
// operation would, never with success. Whoever implements a member removes its line here.

#include "core/Core.h"
#include "tasks/cmsisdap.h"

// ---- image/ (foundation)

// ---- probe/ (probe link)

// ---- target/ (probe link: connection and core control)

// ---- tasks/ (probe link: construction and the task loop)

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

// ---- tasks/ (flows not landed yet)
void cmsisdap::_readProbeVersion() {}
bool cmsisdap::taskSwoTurn(RunState&) { return false; }
bool cmsisdap::taskFirmwareUpdateTurn(RunState&) { hidCloseProbe(); probeOpen = false; return false; }
bool cmsisdap::taskUartReadTurn(RunState&) { _dapClose(); return false; }
bool cmsisdap::taskUartProgramTurn(RunState&) { _dapClose(); return false; }
bool cmsisdap::taskProgramTurn(RunState&) { _dapClose(); return false; }
bool cmsisdap::taskEraseTurn(RunState&) { _dapClose(); return false; }
bool cmsisdap::taskReadTurn(RunState&) { _dapClose(); return false; }
bool cmsisdap::taskVerifyTurn(RunState&) { _dapClose(); return false; }
