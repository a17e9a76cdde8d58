// Process entry of Vexlo: the Qt environment, the mode decision (window or one command-line
// command), logging and the process exit.
//
// The application object: the window needs QApplication (the file dialogs are widget dialogs),
// but QApplication aborts without a display. The options are therefore parsed once before it is
// created: the command line, help, version and option errors get a QCoreApplication and run on
// machines without any display; only the window mode creates QApplication.

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDebug>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickStyle>
#include <QTextCodec>
#include <QUrl>
#include <cstdio>
#include <memory>

#include "app/CliRunner.h"
#include "app/cli_options.h"
#include "app/cli_result.h"
#include "app/cli_texts.h"
#include "app/console_streams.h"
#include "app/gdb_run.h"
#include "app/logging.h"
#include "app/multi_probe_run.h"
#include "app/platform.h"
#include "app/probe_choice.h"
#include "app/probe_listing.h"
#include "core/Core.h"
#include "target/probe_session.h"

namespace {

const QString kVersion = QStringLiteral(VEXLO_VERSION);
const QString kApplicationName = QStringLiteral("Vexlo");
const QString kOrganizationName = QStringLiteral("Quorvel");
const QString kOrganizationDomain = QStringLiteral("quorvel.example");
const QString kControlsStyle = QStringLiteral("Fusion");
const QUrl kMainScene(QStringLiteral("qrc:/qml/main.qml"));
constexpr int kExitNoWindow = -1;

CliRunner* commandLineRunner = nullptr;  // read by the console stop handler
MultiProbeRun* multiProbeRun = nullptr;

void configureParser(QCommandLineParser& parser)
{
    parser.setApplicationDescription(QStringLiteral("\nVexlo %1").arg(kVersion));
    addCommandLineOptions(parser);
    parser.addHelpOption();
    parser.addVersionOption();
}

bool wantsHelp(const QCommandLineParser& parser)
{
    return parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"));
}

bool wantsWindow(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    QCommandLineParser parser;
    configureParser(parser);
    return parser.parse(arguments) && !parser.isSet(cliopt::kLoader) && !parser.isSet(cliopt::kCommand) &&
           !parser.isSet(cliopt::kGdb) && !parser.isSet(cliopt::kList) && !wantsHelp(parser) &&
           !parser.isSet(QStringLiteral("version"));
}

[[noreturn]] void finish(int exitCode)
{
    outputStream().flush();
    errorStream().flush();
    platform::endProcess(exitCode);
}

// Ctrl+C or a termination signal during a run: the runner stops the task at its next safe
// point, waits for its end and reports the interruption (what the stopped task left behind is
// no success).
void stopCommandLineRun()
{
    if (commandLineRunner)
        commandLineRunner->interrupt();
    if (multiProbeRun)
        multiProbeRun->stop();
}

[[noreturn]] void runOnSeveralProbes(const QCommandLineParser& parser, const QStringList& serials)
{
    const QString refusal = severalProbesRefusal(parser);
    if (!refusal.isEmpty()) {
        writeLine(errorStream(), refusal);
        finish(kExitUsage);
    }
    MultiProbeRun run(parser, serials);
    multiProbeRun = &run;
    platform::installConsoleStopHandler(stopCommandLineRun);
    const int exitCode = run.run();
    platform::removeConsoleStopHandler();
    multiProbeRun = nullptr;
    finish(exitCode);
}

// The main thread did not take the stop (blocked in a call that does not return): the process
// ends from the signal's thread with the line an interrupted run gives. stdio, not the main
// thread's text stream, which that thread may be in the middle of.
[[noreturn]] void abandonCommandLineRun()
{
    CliOutcome stopped;
    stopped.ending = CliEnding::Interrupted;
    const CliResult result = decideResult(stopped);
    std::fputs((result.line + QLatin1Char('\n')).toUtf8().constData(), stderr);
    platform::endProcess(result.exitCode);
}

[[noreturn]] void runCommandLine(const QCommandLineParser& parser)
{
    const QString serialOption = parser.isSet(cliopt::kSerial) ? parser.value(cliopt::kSerial) : QString();
    const ProbeChoice choice = chooseProbes(serialOption, parser.isSet(cliopt::kAll), ProbeSession::attachedSerials());
    if (!choice.refusal.isEmpty()) {
        writeLine(errorStream(), choice.refusal);
        finish(kExitUsage);
    }
    if (choice.several)
        runOnSeveralProbes(parser, choice.serials);
    auto* core = new Core(choice.serials.value(0));  // never destroyed: the process ends without destructors
    CliRunner runner(core);
    commandLineRunner = &runner;
    platform::installConsoleStopHandler(stopCommandLineRun, abandonCommandLineRun);
    const int exitCode = runner.run(parser);
    platform::removeConsoleStopHandler();
    commandLineRunner = nullptr;
    core->shutdown();
    QCoreApplication::processEvents();
    finish(exitCode);
}

int runWindow(bool displayAvailable)
{
    if (!displayAvailable) {
        writeLine(errorStream(), clitexts::kNoDisplay);
        finish(kExitNoWindow);
    }
    if (platform::ownsConsole())
        platform::detachConsole();
    auto engine = std::make_unique<QQmlApplicationEngine>();
    auto core = std::make_unique<Core>();
    engine->rootContext()->setContextProperty(QStringLiteral("core"), core.get());
    QObject::connect(
        engine.get(), &QQmlApplicationEngine::objectCreated, qApp,
        [](QObject* object, const QUrl& url) {
            if (!object && url == kMainScene) {
                qWarning().noquote() << "Main scene cannot be created:" << kMainScene.toString();
                QCoreApplication::exit(kExitNoWindow);
            }
        },
        Qt::QueuedConnection);
    engine->load(kMainScene);
    const int exitCode = QCoreApplication::exec();
    engine.reset();  // the scene goes before the object it calls
    return exitCode;
}

}  // namespace

int main(int argc, char* argv[])
{
    platform::keepRunningWhenWritesFail();
    qputenv("QT_AUTO_SCREEN_SCALE_FACTOR", "0");
    qputenv("QT_SCALE_FACTOR", "1");
    QCoreApplication::setLibraryPaths(QCoreApplication::libraryPaths() + platform::programPluginDirectories());

    const bool window = wantsWindow(argc, argv);
    const bool displayAvailable = platform::displayAvailable(argc, argv);
    std::unique_ptr<QCoreApplication> app;
    if (window && displayAvailable)
        app = std::make_unique<QApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);

    QCoreApplication::setOrganizationName(kOrganizationName);
    QCoreApplication::setOrganizationDomain(kOrganizationDomain);
    QCoreApplication::setApplicationName(kApplicationName);
    QCoreApplication::setApplicationVersion(kVersion);
    QQuickStyle::setStyle(kControlsStyle);

    platform::setConsoleUtf8();
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));

    QCommandLineParser parser;
    configureParser(parser);
    if (!parser.parse(QCoreApplication::arguments())) {
        errorStream() << parser.errorText() << "\n\n" << parser.helpText();
        finish(kExitUsage);
    }
    if (wantsHelp(parser)) {
        outputStream() << parser.helpText() << "\n" << examplesText();
        finish(kExitSuccess);
    }
    if (parser.isSet(QStringLiteral("version"))) {
        outputStream() << kApplicationName << " " << kVersion << "\n";
        finish(kExitSuccess);
    }
    if (parser.isSet(cliopt::kDebug))
        logging::startLogFile();
    setJsonLines(parser.isSet(cliopt::kJson));
    if (parser.isSet(cliopt::kList)) {
        if (!parser.isSet(cliopt::kDebug))
            logging::installSilentHandler();
        finish(listAttachedProbes());
    }

    if (parser.isSet(cliopt::kGdb)) {
        if (!parser.isSet(cliopt::kDebug))
            logging::installSilentHandler();
        finish(runGdbServer(parser));
    }

    const bool loader = parser.isSet(cliopt::kLoader);
    const bool command = parser.isSet(cliopt::kCommand);
    if (!loader && !command)
        return runWindow(displayAvailable);
    if (!parser.isSet(cliopt::kDebug))
        logging::installSilentHandler();
    if (!(loader && command)) {
        errorStream() << examplesText();
        finish(kExitUsage);
    }
    runCommandLine(parser);
}
