#include "app/CliRunner.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <limits>

#include "app/cli_texts.h"
#include "app/cli_options.h"
#include "app/cli_result.h"
#include "app/cli_text_channel.h"
#include "app/console_streams.h"
#include "core/Core.h"
#include "base/file_url.h"
#include "base/shown_name.h"
#include "loader/loader_call.h"

namespace {

constexpr int kProceed = -1;  // validation passed
// The longest step of a task between two safe points: one loader call with its recovery.
constexpr int kStopBoundMs = static_cast<int>(loadercall::kCallTimeoutMs) + 4000;

int fail(const QString& line)
{
    writeLine(errorStream(), line);
    return kExitUsage;
}

}  // namespace

CliRunner::CliRunner(Core* appCore, QObject* parent) : QObject(parent), core(appCore)
{
    connect(core, SIGNAL(qmlSetProgressBar(int, QString)), this, SLOT(onProgress(int, QString)));
    connect(core, SIGNAL(qmlShowMessage(QString)), this, SLOT(onMessage(QString)));
    connect(core, &Core::taskEnded, this, &CliRunner::onTaskEnd);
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
    request.noSkip = parser.isSet(cliopt::kNoSkip);
    request.formatSet = parser.isSet(cliopt::kFormat);
    request.format = parser.value(cliopt::kFormat);

    taskEnded = false;
    dispatched = false;
    lastMessageText.clear();
    heldMessage.clear();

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
        return fail(clitexts::kBusy);
    setFileForm(request);

    // The text channels: a capture with lines of their own, no task result.
    if (isTextChannelCommand(request.command)) {
        disconnect(core, nullptr, this, nullptr);
        return runTextChannel(*core, parser, request.command, *this);
    }

    if (request.command == QLatin1String("program") || request.command == QLatin1String("verify")) {
        if (!core->setFirmwareFileName(fileUrlOfPath(request.input)))
            return finish(
                {false, clitexts::kErrorTag + (lastMessageText.isEmpty() ? clitexts::kInvalidInput : lastMessageText),
                 kExitUsage});
    }

    waitForTask(request);
    const bool stopped = interrupted || !taskEnded;
    settleTask(stopped);
    const CliEnding ending =
        interrupted ? CliEnding::Interrupted : (stopped ? CliEnding::TimedOut : CliEnding::TaskEnded);
    TaskOutcome task = taskOutcome;
    // A task whose end never came may have changed the chip, once it was sent.
    if (!taskEnded)
        task.chipTouched = dispatched;
    return finish(decideResult({ending, request.command, task, commandTimeoutMs}));
}

int CliRunner::finish(const CliResult& result)
{
    // The result line is the last line of the run: nothing the task might still send follows it.
    disconnect(core, nullptr, this, nullptr);
    if (result.line != clitexts::kErrorTag + heldMessage)
        showHeldMessage();
    writeLine(result.toOutput ? outputStream() : errorStream(), result.line);
    return result.exitCode;
}

void CliRunner::showHeldMessage()
{
    if (!heldMessage.isEmpty())
        writeLine(errorStream(), clitexts::kMessageTag + heldMessage);
    heldMessage.clear();
}

// Until the task ends, the command timeout passes or the user stops.
void CliRunner::waitForTask(const Request& request)
{
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, [this, &loop] {
        waitEnded = true;
        loop.quit();
    });
    connect(core, &Core::taskEnded, &loop, &QEventLoop::quit);
    connect(this, &CliRunner::abortEventLoop, &loop, &QEventLoop::quit);
    // A wait that ended before the command went out (the user stopped, the time is up) sends
    // nothing any more.
    QTimer::singleShot(0, this, [this, request] {
        if (!interrupted && !taskEnded && !waitEnded) {
            dispatched = true;
            dispatch(request);
        }
    });
    timer.start(commandTimeoutMs);
    loop.exec();
    timer.stop();
    waitEnded = true;
}

// A task still running is stopped at its next safe point, and its end awaited: the probe is
// closed and every report it sent before its end has been seen before the result is decided.
// What a stopped task still reports is not shown. A task that reaches no safe point within
// one loader call and its recovery is stopped the hard way.
void CliRunner::settleTask(bool stopped)
{
    if (stopped)
        showHeldMessage();
    muted = stopped;
    core->requestTaskStop();
    if (!taskEnded && core->isTaskRunning()) {
        QEventLoop loop;
        QTimer bound;
        bound.setSingleShot(true);
        connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
        connect(core, &Core::taskEnded, &loop, &QEventLoop::quit);
        bound.start(kStopBoundMs);
        loop.exec();
    }
    QCoreApplication::processEvents();
    if (core->isBusy())
        core->shutdown();
}

int CliRunner::validate(const Request& request) const
{
    static const QStringList kCommands = {"program", "verify", "erase", "read", "rtt", "swo"};
    if (request.loader.isEmpty())
        return fail(clitexts::kNoLoader);
    if (request.command.isEmpty())
        return fail(clitexts::kNoCommand);
    if (!kCommands.contains(request.command))
        return fail(clitexts::kUnknownCommand.arg(shownName(request.command)));
    if ((request.command == QLatin1String("program") || request.command == QLatin1String("verify")) &&
        request.input.isEmpty())
        return fail(clitexts::kNoInput);
    if (request.command == QLatin1String("read") && request.output.isEmpty())
        return fail(clitexts::kNoOutput);
    if (!isKnownPackage(request.package))
        return fail(unknownPackageLine(request.package));
    if (request.timeoutSet && !parseTimeoutOption(request.timeout))
        return fail(clitexts::kBadTimeout.arg(shownName(request.timeout)).arg(std::numeric_limits<int>::max()));
    if (!request.addr.isEmpty() && !parseAddressOption(request.addr))
        return fail(clitexts::kBadAddress.arg(shownName(request.addr)));
    if (!request.size.isEmpty() && !parseSizeOption(request.size))
        return fail(clitexts::kBadSize.arg(shownName(request.size)));
    return validateFileForms(request);
}

int CliRunner::validateFileForms(const Request& request) const
{
    const bool read = request.command == QLatin1String("read");
    const bool erase = request.command == QLatin1String("erase");
    const std::optional<FileFormat> format = parseFormatOption(request.format);
    if (request.formatSet && !format)
        return fail(clitexts::kUnknownFormat.arg(shownName(request.format)));
    if (read && format == FileFormat::Elf)
        return fail(clitexts::kElfNotWritten);
    if ((read || erase) && request.addr.isEmpty() != request.size.isEmpty())
        return fail(clitexts::kRangeHalf.arg(request.command, read ? clitexts::kWholeMainFlash : clitexts::kWholeChip));
    const bool binaryInput = format.value_or(formatOfName(request.input)) == FileFormat::Bin;
    if (!read && !erase && binaryInput && request.addr.isEmpty())
        return fail(clitexts::kBinaryWithoutAddress);
    return kProceed;
}

// The form the input is read in (with a raw binary's load address) and the form a read saves in.
void CliRunner::setFileForm(const Request& request)
{
    FirmwareForm form;
    form.format = parseFormatOption(request.format).value_or(FileFormat::ByName);
    if (!request.addr.isEmpty())
        form.loadAddress = *parseAddressOption(request.addr);
    core->setFileForm(form);
}

int CliRunner::selectLoader(const Request& request)
{
    const QString folder = loaderFolder(request.package);
    core->findFlashLoaders(folder);
    // The descriptions refused while scanning are not the run's result.
    showHeldMessage();
    lastMessageText.clear();
    const QStringList available = core->availableFlashLoaders();
    if (available.isEmpty())
        return fail(clitexts::kNoDescriptions.arg(folder));
    if (!available.contains(request.loader)) {
        // The result line comes last, after the list of what there is.
        writeLine(errorStream(), clitexts::kAvailableLoaders.arg(shownName(request.package)));
        for (const QString& name : available)
            writeLine(errorStream(), QStringLiteral("  ") + shownName(name));
        return fail(clitexts::kLoaderNotFound.arg(shownName(request.loader)));
    }
    core->setFlashLoader(request.loader);
    return kProceed;
}

void CliRunner::dispatch(const Request& request)
{
    const bool useUart = false;
    const QString uartSpeed;
    core->setSkipMatchingBlocks(!request.noSkip);
    if (request.command == QLatin1String("program"))
        core->programFirmware(useUart, uartSpeed, request.extra);
    else if (request.command == QLatin1String("verify"))
        core->verifyData(useUart, uartSpeed, request.extra);
    else if (request.command == QLatin1String("erase") && !request.addr.isEmpty())
        core->eraseFlashRange(*parseAddressOption(request.addr), *parseSizeOption(request.size), request.extra);
    else if (request.command == QLatin1String("erase"))
        core->eraseFlash(useUart, uartSpeed, request.extra);
    else if (request.addr.isEmpty())
        // Without a range: the loader's whole main flash, as the window's read fields show it.
        core->saveDataToFile(fileUrlOfPath(request.output), core->selectedFlashBase(), core->selectedFlashSize(),
                             useUart, uartSpeed, request.extra);
    else
        // Core reads the address as hexadecimal and the size as decimal: the checked values go in
        // those forms.
        core->saveDataToFile(fileUrlOfPath(request.output), QString::number(*parseAddressOption(request.addr), 16),
                             QString::number(*parseSizeOption(request.size)), useUart, uartSpeed, request.extra);
}

void CliRunner::onProgress(int percent, QString text)
{
    if (text.isEmpty() || muted)
        return;
    showHeldMessage();
    writeLine(outputStream(), clitexts::kProgressTag + QString::number(percent) + QStringLiteral("% ") + text);
}

void CliRunner::onMessage(QString text)
{
    if (muted)
        return;
    showHeldMessage();
    lastMessageText = text;
    if (containsAnyMarker(text, climarkers::kInfo))
        writeLine(outputStream(), clitexts::kInfoTag + text);
    else
        heldMessage = text;
}

void CliRunner::onTaskEnd(TaskOutcome outcome)
{
    taskEnded = true;
    taskOutcome = std::move(outcome);
}

void CliRunner::interrupt()
{
    interrupted = true;
    showHeldMessage();
    muted = true;
    core->requestTaskStop();
    emit abortEventLoop();
}
