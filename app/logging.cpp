/*
 * Routes Qt's messages to a log file or drops them, depending on which handler is installed.
 * startLogFile opens the file and then installs logMessageHandler, which stamps, tags and appends
 * a line under a lock.
 */
#include "app/logging.h"

#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QTextStream>

namespace logging {
namespace {

const QString kTimeStampFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz ");

QFile* logDevice = nullptr;  // lives until the process ends; never closed
QMutex logLock;              // the worker and main threads log through one file object

QString levelTag(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return QStringLiteral("DBG ");
    case QtWarningMsg: return QStringLiteral("WRN ");
    case QtCriticalMsg: return QStringLiteral("CRT ");
    case QtFatalMsg: return QStringLiteral("FTL ");
    case QtInfoMsg: return QStringLiteral("INF ");
    }
    return {};
}

}  // namespace

QString formatLine(QtMsgType type, const QString& timeStamp, const QString& message)
{
    return timeStamp + levelTag(type) + QStringLiteral(": ") + message;
}

void startLogFile()
{
    // On a first call the pointer is null and delete does nothing; a later call closes the old
    // file before opening it anew.
    delete logDevice;
    logDevice = new QFile(kLogFileName);
    logDevice->open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate);
    qInstallMessageHandler(logMessageHandler);
}

void installSilentHandler() { qInstallMessageHandler(silentMessageHandler); }

void logMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    QMutexLocker lock(&logLock);
    if (!logDevice || !logDevice->isOpen())
        return;
    // A stream per message, flushed at once, leaves no text waiting in a buffer, which matters as
    // the file is never closed.
    QTextStream stream(logDevice);
    stream << formatLine(type, QDateTime::currentDateTime().toString(kTimeStampFormat), message) << '\n';
    stream.flush();
}

void silentMessageHandler(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace logging
