#pragma once

#include <QByteArray>
#include <QCommandLineParser>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <vector>

// One command on several probes at once. The probe link and the worker are one per process, so
// each probe gets a run of this program of its own (--serial S --json): its own worker thread
// and link, and nothing shared that one probe's failure, loss or timeout could stop or spoil.
// The runs' JSON lines come back here and are written with their probe's serial; the exit code
// is the highest of the runs'.
class MultiProbeRun : public QObject
{
    Q_OBJECT
public:
    MultiProbeRun(const QCommandLineParser& parser, const QStringList& serials, QObject* parent = nullptr);
    ~MultiProbeRun() override;

    int run();
    // Ctrl+C or a termination signal: every run is told to stop at its next safe point.
    void stop();

private:
    struct ProbeRun
    {
        QString serial;
        QStringList arguments;
        QProcess* process = nullptr;
        QByteArray pendingOutput;
        QByteArray pendingErrors;
        bool verdictSeen = false;
        bool ended = false;
        int exitCode = 0;
    };

    void start(ProbeRun& probe);
    void relayOutput(ProbeRun& probe, bool atEnd);
    void relayErrors(ProbeRun& probe, bool atEnd);
    void finish(ProbeRun& probe, int exitCode, QProcess::ExitStatus status);
    void writeFor(const ProbeRun& probe, const QString& kind, const QString& text);

    std::vector<ProbeRun> probes;  // filled once: the connections hold references into it
    int running = 0;

signals:
    void allEnded();
};

// Stands for the probe's serial number in the file names of a run on several probes, so that
// each board gets its own image (-i fw-{serial}.hex) and its own read file (-o dump-{serial}.hex).
const QString kSerialPlaceholder = QStringLiteral("{serial}");

// A probe's serial as it goes into a file name: it comes from the probe, so only letters,
// digits, '-', '_' and '.' are kept (any other character becomes '_'), and no two dots stand
// together, so that the name stays in the folder the user named.
QString fileNameSerial(const QString& serial);

// The arguments of one probe's run: the command's options as given with the placeholder
// replaced in the file names by the file-name serial, the probe's serial, JSON lines.
QStringList probeRunArguments(const QCommandLineParser& parser, const QString& serial);
// The error line when the command cannot run on several probes at once (a read into one file),
// or empty.
QString severalProbesRefusal(const QCommandLineParser& parser);
