// Members whose subsystem has not landed yet. Each answers as a missing probe or a refused
// operation would, never with success. Whoever implements a member removes its line here.

#include "core/Core.h"
#include "tasks/cmsisdap.h"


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
bool cmsisdap::verifyReadOverUart(RunState&) { return false; }
bool Core::startSwo(QString, QString) { return false; }
void Core::saveSwoDataToFile(QString, QString) {}
void Core::updateFirmware(QString) {}
QString Core::getProgrammerVersion() { return QStringLiteral("Not connected"); }
QString Core::refreshProgrammerVersion() { return getProgrammerVersion(); }
bool Core::isV2Available() { return false; }
bool Core::isStableAvailable() { return false; }
void cmsisdap::_readProbeVersion() {}
bool cmsisdap::taskSwoTurn(RunState&) { return false; }
bool cmsisdap::taskFirmwareUpdateTurn(RunState&) { hidCloseProbe(); probeOpen = false; return false; }
bool cmsisdap::taskUartReadTurn(RunState&) { _dapClose(); return false; }
bool cmsisdap::taskUartProgramTurn(RunState&) { _dapClose(); return false; }
bool Core::runScript(QString) { return false; }
void Core::publishScriptGlobals() {}

// ---- core/ (window: memory value formatting)
QString Core::formatValue(quint64, QString) { return {}; }
QString Core::readFormattedMem(uint, QString) { return {}; }
void Core::writeFormattedMem(uint, QString, QString) {}
void Core::saveDataArrayToFile(QString, uint, uint, QString, uint) { emit qmlTaskEnd(); }
