// Members whose subsystem has not landed yet. Each answers as a missing probe or a refused
// operation would, never with success. Whoever implements a member removes its line here.

#include "core/Core.h"
#include "tasks/cmsisdap.h"

// ---- core/ (window: memory value formatting)
QString Core::formatValue(quint64, QString) { return {}; }
QString Core::readFormattedMem(uint, QString) { return {}; }
void Core::writeFormattedMem(uint, QString, QString) {}
void Core::saveDataArrayToFile(QString, uint, uint, QString, uint) { emit qmlTaskEnd(); }
