#include "app/cli_text_channel.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextCodec>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <thread>

#include "app/CliRunner.h"
#include "app/cli_options.h"
#include "app/cli_result.h"
#include "app/cli_texts.h"
#include "app/console_streams.h"
#include "app/platform.h"
#include "core/Core.h"
#include "target/rtt.h"

namespace {

const QString kRtt = QStringLiteral("rtt");
const QString kSwo = QStringLiteral("swo");
const QString kDefaultSwoClock = QStringLiteral("1000000");
const QString kDefaultCpuClock = QStringLiteral("8000000");
constexpr int kInputLineBytes = 256;
// Vexlo's own lines wait this long before they are shown: a capture that ends by itself says
// its cause just before its end, and the cause is then shown once, as the result line.
constexpr int kMessageHoldMs = 500;

// Standard input, line by line, for down-channel 0: a thread of its own, since a read of a
// terminal or a pipe blocks; it lives until the process ends.
void forwardStandardInput(Core& core)
{
    std::thread([&core] {
        char line[kInputLineBytes];
        while (std::fgets(line, sizeof line, stdin)) {
            const QByteArray bytes(line);
            QMetaObject::invokeMethod(
                &core, [&core, bytes] { core.queueRttInput(bytes); }, Qt::QueuedConnection);
        }
    }).detach();
}

class TextChannelRun : public QObject
{
public:
    TextChannelRun(Core& appCore, const QCommandLineParser& options, const QString& channelCommand)
        : core(appCore), parser(options), command(channelCommand), json(options.isSet(cliopt::kJson))
    {}

    int run(const CliRunner& runner);

private:
    int refuse(const QString& line)
    {
        writeLine(errorStream(), line);
        return kExitUsage;
    }
    bool start(quint32 upChannel);
    void onMessage(const QString& text);
    void showHeldMessage();
    void onText(quint32 channel, const QByteArray& bytes);
    void readerGone();
    int finish(const CliResult& result);
    int failed(const TaskOutcome& outcome);

    Core& core;
    const QCommandLineParser& parser;
    const QString command;
    const bool json;
    QString heldMessage;
    QTimer messageHold;
    quint64 bytesShown = 0;
    bool endedByItself = false;
    QEventLoop* runLoop = nullptr;
    TaskOutcome ending;
    std::unique_ptr<QTextDecoder> decoder{QTextCodec::codecForName("UTF-8")->makeDecoder()};
};

int TextChannelRun::run(const CliRunner& runner)
{
    bool channelOk = true;
    const quint32 upChannel =
        parser.isSet(cliopt::kRttChannel) ? parser.value(cliopt::kRttChannel).toUInt(&channelOk, 10) : 0;
    if (!channelOk || upChannel >= rtt::kMaxBuffers)
        return refuse(clitexts::kBadRttChannel.arg(parser.value(cliopt::kRttChannel)).arg(rtt::kMaxBuffers - 1));
    const QString input = parser.value(cliopt::kInput);
    if (command == kRtt && !input.isEmpty() && !QFileInfo(input).isFile())
        return refuse(clitexts::kNoRttInput.arg(input));

    messageHold.setSingleShot(true);
    connect(&messageHold, &QTimer::timeout, this, &TextChannelRun::showHeldMessage);
    connect(&core, &Core::qmlShowMessage, this, &TextChannelRun::onMessage);
    if (command == kRtt)
        connect(&core, &Core::rttData, this, &TextChannelRun::onText);
    else
        connect(&core, &Core::qmlAddSwoData, this, [this](const QString& text) { onText(0, text.toUtf8()); });
    if (!json)
        platform::setStdoutBinary();
    if (!start(upChannel))
        return failed(core.captureRefusal());

    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(&runner, &CliRunner::abortEventLoop, &loop, &QEventLoop::quit);
    const QMetaObject::Connection ended = connect(&core, &Core::taskEnded, &loop, [this, &loop](TaskOutcome outcome) {
        endedByItself = true;
        ending = std::move(outcome);
        loop.quit();
    });
    if (parser.isSet(cliopt::kTimeout))
        timer.start(*parseTimeoutOption(parser.value(cliopt::kTimeout)));
    runLoop = &loop;
    loop.exec();
    runLoop = nullptr;
    disconnect(ended);
    if (!endedByItself)
        core.stopCapture();
    // The text read before the stop is still on its way from the worker.
    QCoreApplication::processEvents();
    if (endedByItself)
        return failed(ending);
    return finish({false,
                   clitexts::kOkTag + (command == kRtt ? clitexts::kRttStopped : clitexts::kSwoStopped).arg(bytesShown),
                   kExitSuccess});
}

bool TextChannelRun::start(quint32 upChannel)
{
    if (command == kSwo)
        return core.startSwo(parser.isSet(cliopt::kSwoClock) ? parser.value(cliopt::kSwoClock) : kDefaultSwoClock,
                             parser.isSet(cliopt::kCpuClock) ? parser.value(cliopt::kCpuClock) : kDefaultCpuClock);
    std::optional<quint32> address;
    if (parser.isSet(cliopt::kAddr))
        address = parseAddressOption(parser.value(cliopt::kAddr));
    if (!core.startRttCapture(parser.value(cliopt::kInput), address, upChannel))
        return false;
    forwardStandardInput(core);
    return true;
}

// Every line of Vexlo's own is information for the user, on standard error.
void TextChannelRun::onMessage(const QString& text)
{
    showHeldMessage();
    heldMessage = text;
    messageHold.start(kMessageHoldMs);
}

void TextChannelRun::showHeldMessage()
{
    messageHold.stop();
    if (!heldMessage.isEmpty())
        writeLine(errorStream(), clitexts::kInfoTag + heldMessage);
    heldMessage.clear();
}

// A reader that has gone (`| head`) ends the capture as a stop does: its text is what it was for.
void TextChannelRun::onText(quint32 channel, const QByteArray& bytes)
{
    bytesShown += static_cast<quint64>(bytes.size());
    if (!json) {
        if (!writeRaw(bytes))
            readerGone();
        return;
    }
    const QString text = decoder->toUnicode(bytes);
    if (text.isEmpty())
        return;
    const QJsonObject line{{QStringLiteral("kind"), QStringLiteral("text")},
                           {QStringLiteral("channel"), static_cast<int>(channel)},
                           {QStringLiteral("text"), text}};
    outputStream() << QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact)) << '\n';
    outputStream().flush();
    if (outputStream().status() != QTextStream::Ok)
        readerGone();
}

void TextChannelRun::readerGone()
{
    if (runLoop)
        runLoop->quit();
}

// The result line is the last line: nothing the capture might still send follows it, and a held
// message that is its cause is not said twice.
int TextChannelRun::finish(const CliResult& result)
{
    disconnect(&core, nullptr, this, nullptr);
    if (result.line != clitexts::kErrorTag + heldMessage)
        showHeldMessage();
    writeLine(errorStream(), result.line);
    return result.exitCode;
}

int TextChannelRun::failed(const TaskOutcome& outcome)
{
    return finish(decideResult({CliEnding::TaskEnded, command, outcome, 0}));
}

}  // namespace

bool isTextChannelCommand(const QString& command) { return command == kRtt || command == kSwo; }

int runTextChannel(Core& core, const QCommandLineParser& parser, const QString& command, const CliRunner& runner)
{
    TextChannelRun channel(core, parser, command);
    return channel.run(runner);
}
