#pragma once

#include <QString>
#include <QtGlobal>

// The log of the option "debug": one line per message in "logFile.txt" in the working directory,
// "yyyy-MM-dd hh:mm:ss.zzz " + level tag + ": " + message.
namespace logging {

const QString kLogFileName = QStringLiteral("logFile.txt");

// Creates the log file (previous content discarded; a failed open leaves the writes going
// nowhere) and installs logMessageHandler.
void startLogFile();

// Without "debug" the command line logs nothing anywhere.
void installSilentHandler();

void logMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);
void silentMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);

// One log line without its line end.
QString formatLine(QtMsgType type, const QString& timeStamp, const QString& message);

}  // namespace logging
