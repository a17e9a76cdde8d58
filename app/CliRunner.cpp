#include "app/CliRunner.h"

#include <QEventLoop>
#include <QTimer>
#include <limits>

#include "app/cli_options.h"
#include "app/cli_result.h"
#include "app/console_streams.h"
#include "core/Core.h"
#include "core/file_url.h"

namespace {

constexpr int kProceed = -1;  // validation passed
const QString kPlasticFolder = QStringLiteral("flashloaders_plastic");
const QString kCeramicFolder = QStringLiteral("flashloaders_ceramic");

int fail(const QString& line)
{
    writeLine(errorStream(), line);
    return kExitUsage;
}

}  // namespace

CliRunner::CliRunner(Core* core, QObject* parent) : QObject(parent), core(core)
{
    connect(core, SIGNAL(qmlSetProgressBar(int, QString)), this, SLOT(onProgress(int, QString)));
    connect(core, SIGNAL(qmlShowMessage(QString)), this, SLOT(onMessage(QString)));
    connect(core, SIGNAL(qmlTaskEnd()), this, SLOT(onTaskEnd()));
}

int CliRunner::run(const QCommandLineParser& parser)
{
    Request request;
    request.loader = parser.value(cliopt::kLoader);
    request.package = parser.value(cliopt::kPackage);
    request.command = parser.value(cliopt::kCommand).toLower();
    request.input = parser.value(cliopt::kInput);
    request.extra = parser.value(cliopt::kExtra);
    request.output = parser.value(cliopt::kOutput);
    request.addr = parser.value(cliopt::kAddr);
    request.size = parser.value(cliopt::kSize);
    request.timeoutSet = parser.isSet(cliopt::kTimeout);
    request.timeout = parser.value(cliopt::kTimeout);

    taskEnded = false;
    lastProgressText.clear();
    lastMessageText.clear();
    lastFailureText.clear();
    lastInfoText.clear();

    const int invalid = validate(request);
    if (invalid != kProceed)
        return invalid;
    if (request.timeoutSet)
        commandTimeoutMs = *parseTimeoutOption(request.timeout);
    if (request.package.isEmpty())
        request.package = QStringLiteral("plastic");
    const int missing = selectLoader(request);
    if (missing != kProceed)
        return missing;

    if (core->isBusy())
        return fail(QStringLiteral("ERROR: programmer is busy (another command is in progress)"));

    if (request.command == QLatin1String("program") || request.command == QLatin1String("verify")) {
        if (!core->setFirmwareFileName(fileUrlOfPath(request.input)))
            return fail(QStringLiteral("ERROR: ") +
                        (lastMessageText.isEmpty() ? QStringLiteral("invalid input file") : lastMessageText));
    }

    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(core, SIGNAL(qmlTaskEnd()), &loop, SLOT(quit()));
    connect(this, &CliRunner::abortEventLoop, &loop, &QEventLoop::quit);
    QTimer::singleShot(0, this, [this, request] { dispatch(request); });
    timer.start(commandTimeoutMs);
    loop.exec();
    timer.stop();

    const CliResult result = decideResult({taskEnded, lastProgressText, lastMessageText, lastFailureText, commandTimeoutMs, interrupted});
    writeLine(result.toOutput ? outputStream() : errorStream(), result.line);
    return result.exitCode;
}

int CliRunner::validate(const Request& request) const
{
    static const QStringList kCommands = {"program", "verify", "erase", "read"};
    if (request.loader.isEmpty())
        return fail(QStringLiteral("ERROR: --loader not specified"));
    if (request.command.isEmpty())
        return fail(QStringLiteral("ERROR: --command not specified (program|verify|erase|read)"));
    if (!kCommands.contains(request.command))
        return fail(QStringLiteral("ERROR: unknown command --command=%1 (allowed: program|verify|erase|read)").arg(request.command));
    if ((request.command == QLatin1String("program") || request.command == QLatin1String("verify")) && request.input.isEmpty())
        return fail(QStringLiteral("ERROR: --input is required for program/verify"));
    if (request.command == QLatin1String("read") && (request.output.isEmpty() || request.addr.isEmpty() || request.size.isEmpty()))
        return fail(QStringLiteral("ERROR: --output, --addr, --size are required for read"));
    if (!isKnownPackage(request.package))
        return fail(QStringLiteral("ERROR: unknown package --package=%1 (allowed: plastic|ceramic)").arg(request.package));
    if (request.timeoutSet && !parseTimeoutOption(request.timeout))
        return fail(QStringLiteral("ERROR: invalid --timeout=%1 (whole milliseconds from 1 to %2)")
                        .arg(request.timeout)
                        .arg(std::numeric_limits<int>::max()));
    if (request.command == QLatin1String("read") && !parseAddressOption(request.addr))
        return fail(QStringLiteral("ERROR: invalid --addr=%1 (a 32-bit hexadecimal address, 0x allowed)").arg(request.addr));
    if (request.command == QLatin1String("read") && !parseSizeOption(request.size))
        return fail(QStringLiteral("ERROR: invalid --size=%1 (bytes, decimal or 0x-prefixed hexadecimal, up to 32 bits)")
                        .arg(request.size));
    return kProceed;
}

int CliRunner::selectLoader(const Request& request) const
{
    const QString folder =
        request.package.toLower() == QLatin1String("ceramic") ? kCeramicFolder : kPlasticFolder;
    core->findFlashLoaders(folder);
    const QStringList available = core->availableFlashLoaders();
    if (available.isEmpty())
        return fail(QStringLiteral("ERROR: no .flash descriptions found in loader directory '%1'").arg(folder));
    if (!available.contains(request.loader)) {
        writeLine(errorStream(), QStringLiteral("ERROR: loader '%1' not found.").arg(request.loader));
        writeLine(errorStream(), QStringLiteral("Available loaders (package %1):").arg(request.package));
        for (const QString& name : available)
            writeLine(errorStream(), QStringLiteral("  ") + name);
        return kExitUsage;
    }
    core->setFlashLoader(request.loader);
    return kProceed;
}

void CliRunner::dispatch(const Request& request)
{
    const bool useUart = false;
    const QString uartSpeed;
    if (request.command == QLatin1String("program"))
        core->programFirmware(useUart, uartSpeed, request.extra);
    else if (request.command == QLatin1String("verify"))
        core->verifyData(useUart, uartSpeed, request.extra);
    else if (request.command == QLatin1String("erase"))
        core->eraseFlash(useUart, uartSpeed, request.extra);
    else
        // Core reads the address as hexadecimal and the size as decimal: the checked values go in
        // those forms.
        core->saveDataToFile(fileUrlOfPath(request.output), QString::number(*parseAddressOption(request.addr), 16),
                             QString::number(*parseSizeOption(request.size)), useUart, uartSpeed, request.extra);
}

void CliRunner::onProgress(int percent, QString text)
{
    if (text.isEmpty())
        return;
    lastProgressText = text;
    writeLine(outputStream(), QStringLiteral("PROGRESS: ") + QString::number(percent) + QStringLiteral("% ") + text);
}

void CliRunner::onMessage(QString text)
{
    if (containsAnyMarker(text, climarkers::kFailure)) {
        lastMessageText = text;
        lastFailureText = text;
        taskEnded = true;
        emit abortEventLoop();
    } else if (containsAnyMarker(text, climarkers::kInfo)) {
        lastInfoText = text;
        writeLine(outputStream(), QStringLiteral("INFO: ") + text);
    } else {
        lastMessageText = text;
        writeLine(errorStream(), QStringLiteral("MESSAGE: ") + text);
    }
}

void CliRunner::onTaskEnd() { taskEnded = true; }

void CliRunner::interrupt()
{
    interrupted = true;
    emit abortEventLoop();
}
