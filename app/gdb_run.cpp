#include "app/gdb_run.h"

#include <QCoreApplication>
#include <QHostAddress>

#include "app/cli_options.h"
#include "app/cli_result.h"
#include "app/console_streams.h"
#include "app/gdb_flash.h"
#include "app/gdb_server.h"
#include "app/gdb_session.h"
#include "app/gdb_texts.h"
#include "app/platform.h"
#include "app/probe_choice.h"
#include "base/shown_name.h"
#include "loader/flash_loader_info.h"
#include "loader/loader_session.h"
#include "target/core_control.h"
#include "target/probe_session.h"
#include "target/target_session.h"

using namespace gdbtexts;

namespace {

constexpr quint16 kDefaultPort = 3333;
const QString kLoopback = QStringLiteral("127.0.0.1");

GdbServer* runningServer = nullptr;  // read by the console stop handler

void stopServer()
{
    if (runningServer)
        runningServer->stop();
    QCoreApplication::exit(kExitSuccess);
}

int refuse(const QString& line)
{
    writeLine(errorStream(), line);
    return kExitUsage;
}

struct Options
{
    FlashLoaderInfo loader;
    QHostAddress address;
    quint16 port = kDefaultPort;
};

int readOptions(const QCommandLineParser& parser, Options& options)
{
    if (!parser.isSet(cliopt::kLoader))
        return refuse(kNoLoader);
    if (parser.isSet(cliopt::kCommand))
        return refuse(kWithCommand);
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1)
        return refuse(kExtraArguments.arg(shownName(positional.join(QLatin1Char(' ')))));
    if (!positional.isEmpty()) {
        bool ok = false;
        const uint port = positional.first().toUInt(&ok);
        if (!ok || port > 0xFFFF)
            return refuse(kBadPort.arg(shownName(positional.first())));
        options.port = static_cast<quint16>(port);
    }
    const QString bind = parser.isSet(cliopt::kGdbBind) ? parser.value(cliopt::kGdbBind) : kLoopback;
    if (!options.address.setAddress(bind))
        return refuse(kBadBind.arg(shownName(bind)));
    const QString package = parser.value(cliopt::kPackage);
    if (!isKnownPackage(package))
        return refuse(unknownPackageLine(package));
    const QString folder = loaderFolder(package);
    const QString name = parser.value(cliopt::kLoader);
    QStringList refusals;
    const QList<FlashLoaderInfo> loaders =
        readFlashLoaderDirectory(QCoreApplication::applicationDirPath() + QLatin1Char('/') + folder, refusals);
    for (const QString& refusal : qAsConst(refusals))
        writeLine(errorStream(), QStringLiteral("MESSAGE: ") + refusal);
    for (const FlashLoaderInfo& info : loaders) {
        if (info.name == name) {
            options.loader = info;
            return -1;
        }
    }
    return refuse(kUnknownLoader.arg(shownName(name), folder));
}

// The serial of the one probe to serve (empty: the first one found).
int chooseProbe(const QCommandLineParser& parser, QString& serial)
{
    const QString serialOption = parser.isSet(cliopt::kSerial) ? parser.value(cliopt::kSerial) : QString();
    const ProbeChoice choice = chooseProbes(serialOption, parser.isSet(cliopt::kAll), ProbeSession::attachedSerials());
    if (!choice.refusal.isEmpty())
        return refuse(choice.refusal);
    if (choice.several)
        return refuse(kOneProbe);
    serial = choice.serials.value(0);
    return -1;
}

}  // namespace

int runGdbServer(const QCommandLineParser& parser)
{
    Options options;
    const int refused = readOptions(parser, options);
    if (refused >= 0)
        return refused;
    QString serial;
    const int noProbe = chooseProbe(parser, serial);
    if (noProbe >= 0)
        return noProbe;

    // The connection's messages, as the command line shows them.
    TargetSession target([](const QString& text) {
        if (containsAnyMarker(text, climarkers::kInfo))
            writeLine(outputStream(), QStringLiteral("INFO: ") + text);
        else
            writeLine(errorStream(), QStringLiteral("MESSAGE: ") + text);
    });
    if (!target.open(serial))
        return refuse(kNoProbe);
    LoaderSession loaderSession(target.targetAccess(), target.probeLink(),
                                {[](char, const QString&) {}, [] { return false; }});
    CoreControl core(target.targetAccess(), target.targetConnection());
    GdbFlashLoad flash(options.loader, parser.value(cliopt::kExtra), !parser.isSet(cliopt::kNoSkip));
    GdbSession session(core, loaderSession, options.loader, flash,
                       {[](const QByteArray& text, bool toError) {
                            writeConsoleText(toError ? errorStream() : outputStream(), QString::fromUtf8(text));
                        },
                        [](const QString& line) {
                            writeLine(line.startsWith(QLatin1String("ERROR")) ? errorStream() : outputStream(), line);
                        }});
    GdbServer server(target, session);
    if (!server.listen(options.address, options.port)) {
        target.close();
        return kExitUsage;
    }
    QObject::connect(&server, &GdbServer::ended, QCoreApplication::instance(), &QCoreApplication::exit);
    runningServer = &server;
    platform::installConsoleStopHandler(stopServer);
    const int exitCode = QCoreApplication::exec();
    platform::removeConsoleStopHandler();
    runningServer = nullptr;
    target.close();
    if (exitCode == kExitSuccess)
        writeLine(outputStream(), kStopped);
    return exitCode;
}
