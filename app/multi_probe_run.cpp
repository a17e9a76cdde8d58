#include "app/multi_probe_run.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>

#include "app/cli_options.h"
#include "app/cli_result.h"
#include "app/cli_text_channel.h"
#include "app/cli_texts.h"
#include "app/console_streams.h"
#include "app/output_lines.h"

namespace {

// The options a probe's run takes over as they were given. --debug is not among them: every
// run would truncate and write the one log file.
const QStringList kPassedOptions = {cliopt::kPackage, cliopt::kLoader, cliopt::kCommand, cliopt::kInput,
                                    cliopt::kExtra,   cliopt::kOutput, cliopt::kAddr,    cliopt::kSize,
                                    cliopt::kTimeout, cliopt::kFormat};
const QStringList kFileOptions = {cliopt::kInput, cliopt::kOutput};
const QStringList kPassedFlags = {cliopt::kNoSkip};
// A run told to stop ends at its next safe point; one that has not ended after this long is
// ended by force, so that Ctrl+C always ends the whole command.
constexpr int kStopGraceMs = 15000;

// Moves the complete lines out of what a stream has given so far; at its end, the rest as well.
QList<QByteArray> takeLines(QByteArray& pending, bool atEnd)
{
    // The last line of a stream may lack its newline; adding one lets the loop below take it too.
    // With "a\nb" pending, a call during the run gives "a" and keeps "b", and the call at the end
    // then gives "b".
    if (atEnd && !pending.isEmpty() && !pending.endsWith('\n'))
        pending += '\n';
    QList<QByteArray> lines;
    int end;
    while ((end = pending.indexOf('\n')) >= 0) {
        lines.append(pending.left(end));
        pending.remove(0, end + 1);
    }
    return lines;
}

}  // namespace

QString fileNameSerial(const QString& serial)
{
    const auto kept = [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
               (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') || c == QLatin1Char('_') ||
               c == QLatin1Char('.');
    };
    const QChar dot = QLatin1Char('.');
    QString name = serial;
    for (int i = 0; i < serial.size(); ++i) {
        const bool nextToDot = (i > 0 && serial[i - 1] == dot) || (i + 1 < serial.size() && serial[i + 1] == dot);
        if (!kept(serial[i]) || (serial[i] == dot && nextToDot))
            name[i] = QLatin1Char('_');
    }
    return name;
}

QStringList probeRunArguments(const QCommandLineParser& parser, const QString& serial)
{
    QStringList arguments;
    for (const QString& option : kPassedOptions) {
        if (!parser.isSet(option))
            continue;
        QString value = parser.value(option);
        if (kFileOptions.contains(option))
            value.replace(kSerialPlaceholder, fileNameSerial(serial));
        arguments << QStringLiteral("--") + option << value;
    }
    for (const QString& flag : kPassedFlags) {
        if (parser.isSet(flag))
            arguments << QStringLiteral("--") + flag;
    }
    arguments << QStringLiteral("--") + cliopt::kSerial << serial << QStringLiteral("--") + cliopt::kJson;
    return arguments;
}

QString severalProbesRefusal(const QCommandLineParser& parser)
{
    if (isTextChannelCommand(parser.value(cliopt::kCommand).toLower()))
        return clitexts::kOneProbeOnly;
    if (parser.isSet(cliopt::kOutput) && !parser.value(cliopt::kOutput).contains(kSerialPlaceholder))
        return clitexts::kOutputPerProbe.arg(kSerialPlaceholder);
    return QString();
}

MultiProbeRun::MultiProbeRun(const QCommandLineParser& parser, const QStringList& serials, QObject* parent)
    : QObject(parent)
{
    probes.reserve(static_cast<size_t>(serials.size()));
    for (const QString& serial : serials) {
        ProbeRun probe;
        probe.serial = serial;
        probe.arguments = probeRunArguments(parser, serial);
        probes.push_back(probe);
    }
}

MultiProbeRun::~MultiProbeRun()
{
    // The processes have no parent, so they are freed here. The pointer is still null if run() was
    // never called, and QProcess kills a child that is still running when it is destroyed.
    for (ProbeRun& probe : probes)
        delete probe.process;
}

int MultiProbeRun::run()
{
    QEventLoop loop;
    connect(this, &MultiProbeRun::allEnded, &loop, &QEventLoop::quit);
    // Set to the full count before the first start: a start that fails at once already lowers it,
    // and counting up one by one could reach zero while probes are still waiting.
    running = static_cast<int>(probes.size());
    for (ProbeRun& probe : probes)
        start(probe);
    // If every start failed inside start(), allEnded has already been emitted and the loop would
    // wait for it forever.
    if (running > 0)
        loop.exec();
    int exitCode = kExitSuccess;
    for (const ProbeRun& probe : probes)
        exitCode = std::max(exitCode, probe.exitCode);
    return exitCode;
}

// Needs the processes that run() creates. It returns at once; the children's last lines and their
// ends still arrive through the loop in run().
void MultiProbeRun::stop()
{
    for (ProbeRun& probe : probes)
        if (!probe.ended)
            probe.process->terminate();
    // The timer belongs to this object, so it does not fire after destruction. `ended` is tested
    // again when it fires, because most of the wait may have passed since a child finished.
    QTimer::singleShot(kStopGraceMs, this, [this] {
        for (ProbeRun& probe : probes)
            if (!probe.ended)
                probe.process->kill();
    });
}

void MultiProbeRun::start(ProbeRun& probe)
{
    probe.process = new QProcess;
    QProcess* process = probe.process;
    connect(process, &QProcess::readyReadStandardOutput, this, [this, &probe] { relayOutput(probe, false); });
    connect(process, &QProcess::readyReadStandardError, this, [this, &probe] { relayErrors(probe, false); });
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this, &probe](int exitCode, QProcess::ExitStatus status) { finish(probe, exitCode, status); });
    connect(process, &QProcess::errorOccurred, this, [this, &probe](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart || probe.ended)
            return;
        writeFor(probe, outputkind::kError, clitexts::kRunNotStarted + probe.process->errorString());
        probe.exitCode = kExitUsage;
        probe.ended = true;
        if (--running == 0)
            emit allEnded();
    });
    process->start(QCoreApplication::applicationFilePath(), probe.arguments);
}

void MultiProbeRun::relayOutput(ProbeRun& probe, bool atEnd)
{
    probe.pendingOutput += probe.process->readAllStandardOutput();
    for (const QByteArray& json : takeLines(probe.pendingOutput, atEnd)) {
        OutputLine line;
        // Anything that is not one of our JSON lines is still shown, as a message, but cannot
        // count as the run's verdict.
        if (!outputLineFromJson(json, line)) {
            writeFor(probe, outputkind::kMessage, QString::fromUtf8(json));
            continue;
        }
        line.serial = probe.serial;
        probe.verdictSeen = probe.verdictSeen || line.kind == outputkind::kOk || line.kind == outputkind::kError;
        writeOutputLine(line);
    }
}

void MultiProbeRun::relayErrors(ProbeRun& probe, bool atEnd)
{
    probe.pendingErrors += probe.process->readAllStandardError();
    // Text from standard error never sets verdictSeen, so a run that only complained there still
    // gets an error line from finish().
    for (const QByteArray& text : takeLines(probe.pendingErrors, atEnd))
        if (!text.isEmpty())
            writeFor(probe, outputkind::kMessage, QString::fromUtf8(text));
}

void MultiProbeRun::finish(ProbeRun& probe, int exitCode, QProcess::ExitStatus status)
{
    relayOutput(probe, true);
    relayErrors(probe, true);
    const bool crashed = status == QProcess::CrashExit;
    probe.exitCode = crashed ? kExitUsage : exitCode;
    if (!probe.verdictSeen) {
        // A run that said neither OK nor ERROR did not succeed, whatever its exit code.
        writeFor(probe, outputkind::kError,
                 crashed ? clitexts::kRunCrashed : clitexts::kRunWithoutResult.arg(exitCode));
        probe.exitCode = std::max(probe.exitCode, kExitUsage);
    }
    probe.ended = true;
    if (--running == 0)
        emit allEnded();
}

void MultiProbeRun::writeFor(const ProbeRun& probe, const QString& kind, const QString& text)
{
    writeOutputLine({kind, -1, text, probe.serial});
}
