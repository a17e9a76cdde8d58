#pragma once

#include <QCommandLineParser>
#include <QString>
#include <optional>

#include "image/file_format.h"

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
const QString kNoSkip = QStringLiteral("no-skip");
const QString kDebug = QStringLiteral("debug");
const QString kList = QStringLiteral("list");
const QString kSerial = QStringLiteral("serial");
const QString kAll = QStringLiteral("all");
const QString kJson = QStringLiteral("json");
// File forms.
const QString kFormat = QStringLiteral("format");
// The text channels (-c rtt, -c swo).
const QString kRttChannel = QStringLiteral("rtt-channel");
const QString kSwoClock = QStringLiteral("swo-clock");
const QString kCpuClock = QStringLiteral("cpu-clock");
}  // namespace cliopt

// The debug server's options.
namespace cliopt {
const QString kGdb = QStringLiteral("gdb");
const QString kGdbBind = QStringLiteral("gdb-bind");
}  // namespace cliopt

void addCommandLineOptions(QCommandLineParser& parser);
void addGdbServerOptions(QCommandLineParser& parser);

// The option values, checked; nothing when the text is not what the option takes.
// Package: "plastic" or "ceramic" in any letter case (an empty value means plastic).
bool isKnownPackage(const QString& text);
// The loader directory of a package: "flashloaders_ceramic" for ceramic, else the plastic one.
QString loaderFolder(const QString& package);
// The refusal of a package that is not one.
QString unknownPackageLine(const QString& package);
// Address: a whole 32-bit hexadecimal number, "0x" allowed.
std::optional<quint32> parseAddressOption(const QString& text);
// Size: a whole 32-bit number, decimal or hexadecimal after "0x"; a decimal number may end in K
// or M (any letter case) for KB or MB.
std::optional<quint32> parseSizeOption(const QString& text);
// Timeout: whole milliseconds, at least 1 and at most what a timer takes.
std::optional<int> parseTimeoutOption(const QString& text);

// Format: hex, elf, bin or srec, in any letter case.
std::optional<FileFormat> parseFormatOption(const QString& text);

// Printed after the help text, and alone when only one of "loader" and "command" is given.
QString examplesText();
