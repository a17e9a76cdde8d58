// The runner's decision and marker tables, the runner's wait driven through Core's own signals,
// and the console stop handler.

#include <QCommandLineParser>
#include <QSignalSpy>
#include <QtTest>
#include <csignal>

#include "app/CliRunner.h"
#include "app/cli_options.h"
#include "app/cli_result.h"
#include "app/logging.h"
#include "app/platform.h"
#include "core/Core.h"
#include "core/core_texts.h"
#include "image/elf_texts.h"
#include "image/image_texts.h"
#include "probe/probe_texts.h"
#include "script/script_texts.h"
#include "target/target_texts.h"
#include "tasks/task_texts.h"

// Lets a CliOutcome be stored in a QVariant, which a test table column needs.
Q_DECLARE_METATYPE(CliOutcome)

namespace {
// Counts the runs of the stop action. It lives outside the class because the action is a plain
// function with no object to reach.
int stopCalls = 0;
void countStop() { ++stopCalls; }
}  // namespace

// The tables check the pure decisions; waitEndsOnCoreSignals and consoleStopActsOnce need a
// running event loop, which the application object made by the main macro at the end provides.
class TestRunner : public QObject
{
    Q_OBJECT
private:
    // The fixture folder beside the test executable. initTestCase fills it and cleanupTestCase
    // removes it, so both must take the path from here.
    QString loaderFolder() const { return QCoreApplication::applicationDirPath() + "/flashloaders_plastic"; }

private slots:
    // Runs once before the first test. The loader is called "Test" after its description file, the
    // name that waitEndsOnCoreSignals passes with -l; the image only has to exist, its content is
    // no real ELF.
    void initTestCase()
    {
        QVERIFY(QDir().mkpath(loaderFolder()));
        QFile image(loaderFolder() + "/test.elf");
        QVERIFY(image.open(QIODevice::WriteOnly));
        image.write("image");
        image.close();
        QFile description(loaderFolder() + "/Test.flash");
        QVERIFY(description.open(QIODevice::WriteOnly));
        // Four blocks of 0x400 bytes make 4 KiB of flash; page size and blocks are given because a
        // description without them is refused.
        description.write("<flash_device><exe>test.elf</exe><page>256</page><block>4 0x400</block></flash_device>");
    }

    void cleanupTestCase() { QDir(loaderFolder()).removeRecursively(); }

    // Every ending of a command: the result line and the exit code come from the task's
    // outcome, its class and its text; no word in the text decides, whatever it holds.
    void decision_data()
    {
        // One outcome in, three answers out: the printed line, the exit code and whether the line
        // belongs to the normal output.
        QTest::addColumn<CliOutcome>("outcome");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("toOutput");
        // Builds the outcome of a task that ran to its end. The chip counts as touched in all
        // these rows, yet no expected line mentions a partly written chip: that remark belongs to
        // stopped commands.
        const auto ended = [](const QString& command, TaskResult result, const QString& text) {
            return CliOutcome{CliEnding::TaskEnded, command, {result, text, true}, 1000};
        };
        // Builds a command that was stopped. The task's own outcome is a success on purpose: the
        // ending must win over it, so these rows expect an ERROR line and exit code 2.
        const auto stopped = [](CliEnding ending, const QString& command, bool touched) {
            return CliOutcome{ending, command, {TaskResult::Success, "Сохранено 1024 байт данных", touched}, 300};
        };
        QTest::newRow("program ok") << ended("program", TaskResult::Success, "ПО успешно загружено")
                                    << "OK: ПО успешно загружено" << 0 << true;
        QTest::newRow("verify match") << ended("verify", TaskResult::Success, "Данные совпадают! CRC=0x1D0F")
                                      << "OK: Данные совпадают! CRC=0x1D0F" << 0 << true;
        // A mismatch ends with 1 like a plain failure; 2 is kept for a lost or missing probe and
        // for stopped commands.
        QTest::newRow("verify mismatch") << ended("verify", TaskResult::Mismatch, "Данные различаются! CRC=0x1D0F")
                                         << "ERROR: Данные различаются! CRC=0x1D0F" << 1 << false;
        QTest::newRow("save failed into a folder named Сохранено")
            << ended("read", TaskResult::Failure, "Не удалось сохранить данные в файл /tmp/Сохранено/dump.hex")
            << "ERROR: Не удалось сохранить данные в файл /tmp/Сохранено/dump.hex" << 1 << false;
        QTest::newRow("failure with every success word")
            << ended("read", TaskResult::Failure, "/x/УСПЕШНО ЗАГРУЖЕНО/успешно очищена/Совпадают/сохранено")
            << "ERROR: /x/УСПЕШНО ЗАГРУЖЕНО/успешно очищена/Совпадают/сохранено" << 1 << false;
        QTest::newRow("success with failure words")
            << ended("read", TaskResult::Success, "Сохранено 16 байт данных CRC=0x1234 (Не удалось)")
            << "OK: Сохранено 16 байт данных CRC=0x1234 (Не удалось)" << 0 << true;
        QTest::newRow("probe missing") << ended("erase", TaskResult::Connection, "Программатор не найден")
                                       << "ERROR: Программатор не найден" << 2 << false;
        QTest::newRow("probe lost") << ended("verify", TaskResult::Connection,
                                             "Не удалось выполнить команду: связь с программатором потеряна")
                                    << "ERROR: Не удалось выполнить команду: связь с программатором потеряна" << 2
                                    << false;
        // An empty text is replaced, so the ERROR line still says something.
        QTest::newRow("nothing said") << ended("erase", TaskResult::Failure, "") << "ERROR: no command result" << 1
                                      << false;
        // The 300 in the line is the time limit carried by the outcome. The remark about the chip
        // needs both a program command and the touched flag; the next row clears the flag and
        // loses the remark.
        QTest::newRow("timeout of a program that wrote")
            << stopped(CliEnding::TimedOut, "program", true)
            << "ERROR: command timeout (300 ms); the chip may be partly programmed" << 2 << false;
        QTest::newRow("timeout of a program that wrote nothing")
            << stopped(CliEnding::TimedOut, "program", false) << "ERROR: command timeout (300 ms)" << 2 << false;
        QTest::newRow("timeout of an erase")
            << stopped(CliEnding::TimedOut, "erase", true)
            << "ERROR: command timeout (300 ms); the flash may be partly erased" << 2 << false;
        // The flag is set here too, but a verify gets no remark: the command decides as well as
        // the flag.
        QTest::newRow("timeout of a verify")
            << stopped(CliEnding::TimedOut, "verify", true) << "ERROR: command timeout (300 ms)" << 2 << false;
        // The task text claims 1024 bytes were saved; the line for an interrupted read says the
        // opposite and must not repeat it.
        QTest::newRow("interrupted read, whatever the task said")
            << stopped(CliEnding::Interrupted, "read", false) << "ERROR: command interrupted; nothing saved" << 2
            << false;
        QTest::newRow("interrupted program that wrote")
            << stopped(CliEnding::Interrupted, "program", true)
            << "ERROR: command interrupted; the chip may be partly programmed" << 2 << false;
        QTest::newRow("interrupted program before writing")
            << stopped(CliEnding::Interrupted, "program", false) << "ERROR: command interrupted" << 2 << false;
    }
    void decision()
    {
        QFETCH(CliOutcome, outcome);
        QFETCH(QString, line);
        QFETCH(int, exitCode);
        QFETCH(bool, toOutput);
        const CliResult result = decideResult(outcome);
        QCOMPARE(result.line, line);
        QCOMPARE(result.exitCode, exitCode);
        // Expected true just in the rows with exit code 0: OK lines go to the normal output, ERROR
        // lines do not.
        QCOMPARE(result.toOutput, toOutput);
    }

    // Each text a message can carry, and how the command line shows it: the connection's and
    // the core's messages and the file's CRC are INFO lines, every other one (a cause, a
    // script's notice) a MESSAGE line.
    void messageClasses_data()
    {
        // `info` tells whether one of the markers in climarkers::kInfo occurs in the text.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("info");
        // The rows use the same text constants as the modules that own them, so rewording a
        // message without adapting the markers fails here.
        QTest::newRow("SWD connection") << targettexts::kConnectedSwd << true;
        QTest::newRow("JTAG connection") << targettexts::kConnectedJtag << true;
        QTest::newRow("core name") << targettexts::kArmCore + " Cortex-M3" << true;
        QTest::newRow("file CRC") << coretexts::kFileCrc + "9DD6" << true;
        QTest::newRow("no target") << targettexts::kConnectFailed << false;
        QTest::newRow("no probe") << probetexts::kProbeNotFound << false;
        QTest::newRow("probe busy") << probetexts::kProbeBusy << false;
        QTest::newRow("probe lost") << tasktexts::kProbeLost << false;
        QTest::newRow("wrong loader") << tasktexts::kWrongLoader << false;
        QTest::newRow("save failed") << tasktexts::kSaveFailed + "/tmp/Сохранено/x.hex" << false;
        // Chip details alone do not make an INFO line: a script's notice stays a MESSAGE.
        QTest::newRow("script notice") << QStringLiteral("Кристалл: CPUID=0x412FC231") << false;
        QTest::newRow("Cortex-M1 core") << targettexts::kArmCore + targettexts::kCortexM1OrAlike << true;
        QTest::newRow("UART read cut short") << targettexts::kUartNotAllRead << false;
        QTest::newRow("UART write cut short") << targettexts::kUartWriteIncomplete << false;
        // Placeholders are filled in first, so the marker search sees a path and an error name as
        // a real message would hold them.
        QTest::newRow("script error") << scripttexts::kScriptError.arg("/x/chip_id.js").arg(3).arg("ReferenceError")
                                      << false;
        QTest::newRow("script timed out") << scripttexts::kScriptTimedOut << false;
        QTest::newRow("HEX refused") << imagetexts::kHexRefused + imagetexts::kRecordNoData << false;
        QTest::newRow("S-records refused") << imagetexts::kSrecRefused + imagetexts::kRecordEmpty << false;
        QTest::newRow("ELF refused") << elftexts::kOverlap.arg("8000040") << false;
    }
    void messageClasses()
    {
        QFETCH(QString, text);
        QFETCH(bool, info);
        QCOMPARE(containsAnyMarker(text, climarkers::kInfo), info);
        // The search must ignore case: the upper-cased text has to fall into the same class.
        QCOMPARE(containsAnyMarker(text.toUpper(), climarkers::kInfo), info);
    }

    // What the worker reports reaches the runner through Core's signals while it waits: the
    // outcome at the task's end decides; a failure message no longer ends the wait.
    void waitEndsOnCoreSignals_data()
    {
        QTest::addColumn<QStringList>("reports");  // "p:" progress, "m:" message
        QTest::addColumn<TaskOutcome>("outcome");
        QTest::addColumn<int>("exitCode");
        // The last progress report is empty; it must not wipe out the success that the outcome
        // carries.
        QTest::newRow("saved") << QStringList{"p:Чтение", "p:Сохранено 16 байт данных", "p:"}
                               << TaskOutcome{TaskResult::Success, "Сохранено 16 байт данных", false} << 0;
        QTest::newRow("a failure message does not end the task")
            << QStringList{"m:Не удалось стереть блок 3", "p:Стирание", "p:Flash-память успешно очищена"}
            << TaskOutcome{TaskResult::Success, "Flash-память успешно очищена", true} << 0;
        QTest::newRow("script notice, then no data")
            << QStringList{"m:Кристалл: CPUID=0x412FC231", "p:Нет данных для сохранения"}
            << TaskOutcome{TaskResult::Failure, "Нет данных для сохранения", false} << 1;
        // Three failure texts arrive, but the code comes from the outcome's class alone:
        // Connection gives 2, where a Failure would give 1.
        QTest::newRow("wrong loader, then the lost probe")
            << QStringList{"m:Выбран неверный загрузчик!", "p:Ошибка в процессе загрузки программы",
                           "m:Не удалось выполнить команду: связь с программатором потеряна"}
            << TaskOutcome{TaskResult::Connection, "Не удалось выполнить команду: связь с программатором потеряна",
                           true}
            << 2;
    }
    void waitEndsOnCoreSignals()
    {
        QFETCH(QStringList, reports);
        QFETCH(TaskOutcome, outcome);
        QFETCH(int, exitCode);
        // The core is declared before the runner that keeps a pointer to it, so it is destroyed
        // after the runner.
        Core core;
        CliRunner runner(&core);
        QCommandLineParser parser;
        addCommandLineOptions(parser);
        // The parser takes the first entry as the program's name, not as an argument. The value of
        // -t is twice the limit checked at the end, so a wait that ran until the timeout would be
        // noticed.
        QVERIFY(parser.parse({"Vexlo", "-l", "Test", "-c", "erase", "-t", "20000"}));

        // Queued before the run, so it is delivered inside the runner's wait, ahead of the command.
        QTimer::singleShot(0, &core, [&] {
            for (const QString& report : reports) {
                // The two-character prefix chooses the signal and is cut off. The percentage is a
                // fixed 50 because only the texts matter here.
                if (report.startsWith("p:"))
                    emit core.qmlSetProgressBar(50, report.mid(2));
                else
                    emit core.qmlShowMessage(report.mid(2));
            }
            // The outcome goes out before the end of the task. The other way round, the end would
            // arrive with no outcome to decide by.
            emit core.taskEnded(outcome);
            emit core.qmlTaskEnd();
        });
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(runner.run(parser), exitCode);
        QVERIFY(clock.elapsed() < 10000);
    }

    void logLineFormat()
    {
        // The time stamp is passed in ready-made, with its trailing space, so the format can be
        // compared exactly without a clock.
        const QString stamp = QStringLiteral("2026-01-02 03:04:05.678 ");
        QCOMPARE(logging::formatLine(QtWarningMsg, stamp, "disk full"), stamp + "WRN : disk full");
        QCOMPARE(logging::formatLine(QtDebugMsg, stamp, "x"), stamp + "DBG : x");
        QCOMPARE(logging::formatLine(QtInfoMsg, stamp, "x"), stamp + "INF : x");
        QCOMPARE(logging::formatLine(QtCriticalMsg, stamp, "x"), stamp + "CRT : x");
        // Only the text is formatted; no fatal message is issued, so the test process goes on.
        QCOMPARE(logging::formatLine(QtFatalMsg, stamp, "x"), stamp + "FTL : x");
    }

    // The first stop request runs the stop action once on the main thread; the second is swallowed.
    void consoleStopActsOnce()
    {
        platform::installConsoleStopHandler(countStop);
        std::raise(SIGINT);
        // The action runs from the event loop and not inside the signal handler, so the count is
        // still 0 just after the signal. QTRY_COMPARE keeps processing events until it becomes 1.
        QTRY_COMPARE(stopCalls, 1);
        // A different signal counts as the second request all the same. Without the handler it
        // would end the test process.
        std::raise(SIGTERM);
        // A fixed wait gives a wrong second call time to show up; QTRY_COMPARE would pass at once,
        // since the count is already 1.
        QTest::qWait(100);
        QCOMPARE(stopCalls, 1);
        platform::removeConsoleStopHandler();
    }
};

// Creates a QCoreApplication without a GUI: loaderFolder() needs its path, the waiting tests its
// event loop.
QTEST_GUILESS_MAIN(TestRunner)
#include "test_runner.moc"
