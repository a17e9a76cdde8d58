#pragma once

#include <QCommandLineParser>
#include <QString>

// The options of the command line, in the order the help text lists them.
namespace cliopt {
const QString kPackage = QStringLiteral("package");
const QString kLoader = QStringLiteral("loader");
const QString kCommand = QStringLiteral("command");
const QString kInput = QStringLiteral("input");
const QString kExtra = QStringLiteral("extra");
const QString kOutput = QStringLiteral("output");
const QString kAddr = QStringLiteral("addr");
const QString kSize = QStringLiteral("size");
const QString kTimeout = QStringLiteral("timeout");
const QString kDebug = QStringLiteral("debug");
const QString kList = QStringLiteral("list");
const QString kSerial = QStringLiteral("serial");
const QString kAll = QStringLiteral("all");
const QString kJson = QStringLiteral("json");
}  // namespace cliopt

void addCommandLineOptions(QCommandLineParser& parser);

// Printed after the help text, and alone when only one of "loader" and "command" is given.
QString examplesText();
