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

// Checks how the end of a command becomes a result line, an exit code and the toOutput flag, and
// how the runner's wait reacts to Core's signals. The decision table passes hand-built CliOutcome
// values straight to decideResult; the metatype declaration lets QTest keep them as table cells.
// The wait test goes through CliRunner::run with a real Core, whose signals are emitted by a zero
// timer. It names the loader "Test", so initTestCase has to create the folder beside the
// executable first. The log format and console stop tests stand apart from both.
Q_DECLARE_METATYPE(CliOutcome)

namespace {
// Counts over the whole process and is not reset, so consoleStopActsOnce can compare it with 1
// only while no other test triggers the action.
int stopCalls = 0;
void countStop() { ++stopCalls; }
}  // namespace

class TestRunner : public QObject
{
    Q_OBJECT
private:
    // cleanupTestCase removes this folder with all it holds, so nothing but fixtures belongs in
    // it.
    QString loaderFolder() const { return QCoreApplication::applicationDirPath() + "/flashloaders_plastic"; }

private slots:
    void initTestCase()
    {
        // mkpath also succeeds when the folder is already there, so one left by a broken run does
        // no harm.
        QVERIFY(QDir().mkpath(loaderFolder()));
        QFile image(loaderFolder() + "/test.elf");
        QVERIFY(image.open(QIODevice::WriteOnly));
        image.write("image");
        image.close();
        // The part of the name before the dot is what "-l Test" selects in waitEndsOnCoreSignals.
        QFile description(loaderFolder() + "/Test.flash");
        QVERIFY(description.open(QIODevice::WriteOnly));
        description.write("<flash_device><exe>test.elf</exe><page>256</page><block>4 0x400</block></flash_device>");
    }

    void cleanupTestCase() { QDir(loaderFolder()).removeRecursively(); }

    // Every ending of a command: the result line and the exit code. A plain message (a loader
    // script's notice) is not part of the outcome: it never decides the result.
    void decision_data()
    {
        // QTest checks the cell types at run time, so each row streams its cells in this order and
        // with these types; a plain string literal is stored as a QString.
        QTest::addColumn<CliOutcome>("outcome");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("toOutput");
        // The 1000 appears in no expected line, because only the timeout text shows the
        // milliseconds.
        const auto ended = [](const QString& command, const QString& progress, const QString& failure) {
            return CliOutcome{CliEnding::TaskEnded, command, progress, failure, 1000};
        };
        // The failure text stays empty, so the line can come only from the ending and the command.
        // The 300 returns as "(300 ms)" in the timeout rows.
        const auto stopped = [](CliEnding ending, const QString& command, const QString& progress) {
            return CliOutcome{ending, command, progress, "", 300};
        };
        QTest::newRow("program ok") << ended("program", "ПО успешно загружено", "") << "OK: ПО успешно загружено" << 0
                                    << true;
        QTest::newRow("read ok, capital letter") << ended("read", "Сохранено 16 байт данных CRC=0x1234", "")
                                                 << "OK: Сохранено 16 байт данных CRC=0x1234" << 0 << true;
        QTest::newRow("erase ok") << ended("erase", "Flash-память успешно очищена", "")
                                  << "OK: Flash-память успешно очищена" << 0 << true;
        QTest::newRow("verify match") << ended("verify", "Данные совпадают! CRC=0x1D0F", "")
                                      << "OK: Данные совпадают! CRC=0x1D0F" << 0 << true;
        // Differs from the match above only in its wording: the progress text alone turns the
        // result into an error with exit code 1.
        QTest::newRow("verify mismatch") << ended("verify", "Данные различаются! CRC=0x1D0F", "")
                                         << "ERROR: Данные различаются! CRC=0x1D0F" << 1 << false;
        QTest::newRow("read of nothing") << ended("read", "Нет данных для сохранения", "")
                                         << "ERROR: Нет данных для сохранения" << 1 << false;
        QTest::newRow("erase failed") << ended("erase", "Ошибка при стирании Flash-памяти", "")
                                      << "ERROR: Ошибка при стирании Flash-памяти" << 1 << false;
        QTest::newRow("cause beats the error progress")
            << ended("program", "Ошибка в процессе загрузки программы",
                     "Сегмент 0x08000040 (16 байт) записан некорректно")
            << "ERROR: Сегмент 0x08000040 (16 байт) записан некорректно" << 1 << false;
        QTest::newRow("probe missing") << ended("erase", "", "Программатор не найден")
                                       << "ERROR: Программатор не найден" << 2 << false;
        QTest::newRow("probe busy: refused")
            << ended("read", "", "Программатор занят: с ним работает другая программа")
            << "ERROR: Программатор занят: с ним работает другая программа" << 2 << false;
        QTest::newRow("target not answering") << ended("read", "", "Не удалось подключиться к микроконтроллеру")
                                              << "ERROR: Не удалось подключиться к микроконтроллеру" << 2 << false;
        // The progress text alone would give exit code 1, as in "verify mismatch". The failure
        // text replaces the line and raises the code to 2.
        QTest::newRow("probe lost") << ended("verify", "Данные различаются! CRC=0x0000",
                                             "Не удалось выполнить команду: связь с программатором потеряна")
                                    << "ERROR: Не удалось выполнить команду: связь с программатором потеряна" << 2
                                    << false;
        QTest::newRow("probe lost after the write")
            << ended("program", "",
                     "ПО записано и проверено, но не удалось завершить работу загрузчика и перезапустить "
                     "микроконтроллер: связь с программатором потеряна")
            << "ERROR: ПО записано и проверено, но не удалось завершить работу загрузчика и перезапустить "
               "микроконтроллер: "
               "связь с программатором потеряна"
            << 2 << false;
        // The ending outranks the progress text: even after a success message, a timed-out program
        // is an error with exit code 2.
        QTest::newRow("timeout of a program")
            << stopped(CliEnding::TimedOut, "program", "ПО успешно загружено")
            << "ERROR: command timeout (300 ms); the chip may be partly programmed" << 2 << false;
        QTest::newRow("timeout of an erase")
            << stopped(CliEnding::TimedOut, "erase", "")
            << "ERROR: command timeout (300 ms); the flash may be partly erased" << 2 << false;
        // A verify changes nothing on the chip, so its line has no warning after the time, unlike
        // those of program and erase.
        QTest::newRow("timeout of a verify")
            << stopped(CliEnding::TimedOut, "verify", "") << "ERROR: command timeout (300 ms)" << 2 << false;
        QTest::newRow("interrupted read, whatever the task said")
            << stopped(CliEnding::Interrupted, "read", "Сохранено 1024 байт данных")
            << "ERROR: command interrupted; nothing saved" << 2 << false;
        QTest::newRow("interrupted program")
            << stopped(CliEnding::Interrupted, "program", "")
            << "ERROR: command interrupted; the chip may be partly programmed" << 2 << false;
        // With neither progress nor failure text the result is still an error, but with exit code
        // 1, not the 2 of a timeout.
        QTest::newRow("nothing seen") << ended("erase", "", "") << "ERROR: no command result" << 1 << false;
        // A text that matches no marker counts as a failure, so a reworded success message needs
        // its marker updated too.
        QTest::newRow("unrecognized") << ended("read", "Готово", "") << "ERROR: unrecognized result: Готово" << 1
                                      << false;
        // Each failure marker makes a message the cause; a missing or busy probe exits 2.
        const QStringList probeMarkers = {QStringLiteral("Программатор не найден"),
                                          QStringLiteral("Программатор занят")};
        // Rows are built from the table itself, so a new marker is covered at once, expecting exit
        // code 1 unless it is also listed in probeMarkers. The dots around the marker show that it
        // is found inside a longer text.
        for (const QString& marker : climarkers::kFailure)
            QTest::newRow(qPrintable("failure marker " + marker))
                << ended("program", "", "… " + marker + " …") << "ERROR: … " + marker + " …"
                << (probeMarkers.contains(marker) ? 2 : 1) << false;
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
        QCOMPARE(result.toOutput, toOutput);
    }

    void markersIgnoreCase()
    {
        // The text is Cyrillic capitals, so ignoring case has to work beyond ASCII.
        QVERIFY(containsAnyMarker("НЕ УДАЛОСЬ открыть", climarkers::kFailure));
        QVERIFY(containsAnyMarker("ядро arm Cortex-M3", climarkers::kInfo));
        QVERIFY(!containsAnyMarker("Ядро", climarkers::kInfo));
        QVERIFY(!containsAnyMarker("Подключение", climarkers::kInfo));  // the marker ends in a blank
        // The loop in decision_data takes its rows from kFailure and cannot notice a marker that
        // disappears. These fixed sizes do, and they have to be changed along with the tables.
        QCOMPARE(climarkers::kFailure.size(), 12);
        QCOMPARE(climarkers::kInfo.size(), 3);
        QCOMPARE(climarkers::kSuccess.size(), 4);
        QCOMPARE(climarkers::kErrorResult.size(), 5);
    }

    // What the worker reports reaches the runner through Core's signals while it waits: a failure
    // message ends the wait at once, a final success text gives exit code 0, an empty progress
    // text keeps the last one, a plain message never decides, and the last failure is the cause.
    void waitEndsOnCoreSignals_data()
    {
        QTest::addColumn<QStringList>("reports");  // "p:" progress, "m:" message, "end" task end
        QTest::addColumn<int>("exitCode");
        // No "end" follows, so the failure message alone has to finish the wait.
        QTest::newRow("failure message ends the wait") << QStringList{"p:Стирание", "m:Не удалось стереть блок 3"} << 1;
        // If the empty "p:" replaced the saved text, the outcome would hold no text at all and
        // give exit code 1, as in "nothing seen".
        QTest::newRow("saved") << QStringList{"p:Чтение", "p:Сохранено 16 байт данных", "p:", "end"} << 0;
        QTest::newRow("mismatch") << QStringList{"p:Данные различаются", "end"} << 1;
        QTest::newRow("plain message, then end") << QStringList{"m:Внимание", "end"} << 1;
        QTest::newRow("script notice, then success")
            << QStringList{"m:Кристалл: CPUID=0x412FC231", "p:Сохранено 16 байт данных", "end"} << 0;
        QTest::newRow("script notice, then no data")
            << QStringList{"m:Кристалл: CPUID=0x412FC231", "p:Нет данных для сохранения", "end"} << 1;
        // One timer callback emits all the reports, so the later ones arrive even if an earlier
        // one has asked the wait to end. The error progress alone would give 1; the 2 comes from
        // the lost probe.
        QTest::newRow("wrong loader, then the lost probe")
            << QStringList{"m:Выбран неверный загрузчик!", "p:Ошибка в процессе загрузки программы",
                           "m:Не удалось выполнить команду: связь с программатором потеряна", "end"}
            << 2;
    }
    void waitEndsOnCoreSignals()
    {
        QFETCH(QStringList, reports);
        QFETCH(int, exitCode);
        // Declared before the runner, so it is destroyed after the runner that holds its address.
        Core core;
        CliRunner runner(&core);
        QCommandLineParser parser;
        addCommandLineOptions(parser);
        // The first entry stands for the program name and is skipped by the parser. The 20000 lies
        // well above the 10000 ms bound checked below, so a run that lasts until its time limit
        // fails there.
        QVERIFY(parser.parse({"Vexlo", "-l", "Test", "-c", "erase", "-t", "20000"}));
        QSignalSpy aborted(&runner, &CliRunner::abortEventLoop);

        // Queued before the run, so it is delivered inside the runner's wait, ahead of the command.
        QTimer::singleShot(0, &core, [&] {
            // The text after the two-character tag is passed on, so "p:" alone gives an empty
            // string. The percentage is 50 in every report and cannot tell the cases apart.
            for (const QString& report : reports) {
                if (report == "end")
                    emit core.qmlTaskEnd();
                else if (report.startsWith("p:"))
                    emit core.qmlSetProgressBar(50, report.mid(2));
                else
                    emit core.qmlShowMessage(report.mid(2));
            }
        });
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(runner.run(parser), exitCode);
        QVERIFY(clock.elapsed() < 10000);
        // Without an "end" the runner has to emit abortEventLoop itself; for the other scripts the
        // signal is not checked.
        if (reports.last() != "end")
            QVERIFY(aborted.size() >= 1);
    }

    void logLineFormat()
    {
        // The stamp is passed in, which keeps the expected text fixed. It brings its own trailing
        // blank, and formatLine puts no separator between it and the level.
        const QString stamp = QStringLiteral("2026-01-02 03:04:05.678 ");
        QCOMPARE(logging::formatLine(QtWarningMsg, stamp, "disk full"), stamp + "WRN : disk full");
        QCOMPARE(logging::formatLine(QtDebugMsg, stamp, "x"), stamp + "DBG : x");
        QCOMPARE(logging::formatLine(QtInfoMsg, stamp, "x"), stamp + "INF : x");
        QCOMPARE(logging::formatLine(QtCriticalMsg, stamp, "x"), stamp + "CRT : x");
        QCOMPARE(logging::formatLine(QtFatalMsg, stamp, "x"), stamp + "FTL : x");
    }

    // The first stop request runs the stop action once on the main thread; the second is swallowed.
    void consoleStopActsOnce()
    {
        // Has to come before the first raise, since the default action of SIGINT would end the
        // test process.
        platform::installConsoleStopHandler(countStop);
        std::raise(SIGINT);
        // QTRY_COMPARE runs the event loop while it waits, so the action may arrive after raise
        // has returned.
        QTRY_COMPARE(stopCalls, 1);
        // A different signal on purpose: both share one "already stopped" state.
        std::raise(SIGTERM);
        // Gives a wrongly queued second call time to run; without this wait the comparison could
        // pass too early.
        QTest::qWait(100);
        QCOMPARE(stopCalls, 1);
        platform::removeConsoleStopHandler();
    }
};

QTEST_GUILESS_MAIN(TestRunner)
#include "test_runner.moc"
