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

Q_DECLARE_METATYPE(CliOutcome)

namespace {
int stopCalls = 0;
void countStop() { ++stopCalls; }
}  // namespace

class TestRunner : public QObject
{
    Q_OBJECT
private:
    QString loaderFolder() const { return QCoreApplication::applicationDirPath() + "/flashloaders_plastic"; }

private slots:
    void initTestCase()
    {
        QVERIFY(QDir().mkpath(loaderFolder()));
        QFile image(loaderFolder() + "/test.elf");
        QVERIFY(image.open(QIODevice::WriteOnly));
        image.write("image");
        image.close();
        QFile description(loaderFolder() + "/Test.flash");
        QVERIFY(description.open(QIODevice::WriteOnly));
        description.write("<flash_device><exe>test.elf</exe><page>256</page><block>4 0x400</block></flash_device>");
    }

    void cleanupTestCase() { QDir(loaderFolder()).removeRecursively(); }

    void decision_data()
    {
        QTest::addColumn<CliOutcome>("outcome");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("toOutput");
        QTest::newRow("no end: timeout") << CliOutcome{false, "Запись 50%", "", "", 0} << "ERROR: command timeout (0 ms)" << 2 << false;
        QTest::newRow("program ok") << CliOutcome{true, "ПО успешно загружено", "", "", 1000} << "OK: ПО успешно загружено" << 0 << true;
        QTest::newRow("read ok, capital letter") << CliOutcome{true, "Сохранено 16 байт данных CRC=0x1234", "", "", 1000}
                                                 << "OK: Сохранено 16 байт данных CRC=0x1234" << 0 << true;
        QTest::newRow("success beats a message") << CliOutcome{true, "Память успешно очищена", "Внимание", "", 1000}
                                                 << "OK: Память успешно очищена" << 0 << true;
        QTest::newRow("failure message") << CliOutcome{true, "", "Не удалось подключиться", "Не удалось подключиться", 1000}
                                         << "ERROR: Не удалось подключиться" << 1 << false;
        QTest::newRow("probe busy: refused, exit 2")
            << CliOutcome{true, "", "Программатор занят: с ним работает другая программа",
                          "Программатор занят: с ним работает другая программа", 1000}
            << "ERROR: Программатор занят: с ним работает другая программа" << 2 << false;
        QTest::newRow("nothing seen") << CliOutcome{true, "", "", "", 1000} << "ERROR: no command result" << 1 << false;
        QTest::newRow("verify mismatch") << CliOutcome{true, "Данные различаются по адресу 0x08000010", "", "", 1000}
                                         << "ERROR: Данные различаются по адресу 0x08000010" << 1 << false;
        QTest::newRow("failure message beats an error progress")
            << CliOutcome{true, "Не удалось записать", "Программатор не найден", "Программатор не найден", 1000}
            << "ERROR: Программатор не найден" << 1 << false;
        QTest::newRow("error progress beats a script's notice")
            << CliOutcome{true, "Не удалось сохранить данные в файл /x/out.hex", "Кристалл: CPUID=0x412FC231", "", 1000}
            << "ERROR: Не удалось сохранить данные в файл /x/out.hex" << 1 << false;
        QTest::newRow("notice when the progress names no error")
            << CliOutcome{true, "Ошибка в процессе загрузки программы", "Кристалл: CPUID=0x412FC231", "", 1000}
            << "ERROR: Кристалл: CPUID=0x412FC231" << 1 << false;
        QTest::newRow("interrupted, whatever the task said")
            << CliOutcome{true, "Сохранено 1024 байт данных", "", "", 1000, true} << "ERROR: command interrupted" << 2 << false;
        QTest::newRow("unrecognized") << CliOutcome{true, "Готово", "", "", 1000} << "ERROR: unrecognized result: Готово" << 1 << false;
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
        QVERIFY(containsAnyMarker("НЕ УДАЛОСЬ открыть", climarkers::kFailure));
        QVERIFY(containsAnyMarker("ядро arm Cortex-M3", climarkers::kInfo));
        QVERIFY(!containsAnyMarker("Ядро", climarkers::kInfo));
        QVERIFY(!containsAnyMarker("Подключение", climarkers::kInfo));  // the marker ends in a blank
        QCOMPARE(climarkers::kFailure.size(), 12);
        QCOMPARE(climarkers::kInfo.size(), 3);
        QCOMPARE(climarkers::kSuccess.size(), 4);
        QCOMPARE(climarkers::kErrorResult.size(), 4);
    }

    // What the worker reports reaches the runner through Core's signals while it waits: a failure
    // message ends the wait at once, a final success text gives exit code 0, and an empty progress
    // text keeps the last one.
    void waitEndsOnCoreSignals_data()
    {
        QTest::addColumn<QStringList>("reports");  // "p:" progress, "m:" message, "end" task end
        QTest::addColumn<int>("exitCode");
        QTest::newRow("failure message ends the wait") << QStringList{"p:Стирание", "m:Не удалось стереть блок 3"} << 1;
        QTest::newRow("saved") << QStringList{"p:Чтение", "p:Сохранено 16 байт данных", "p:", "end"} << 0;
        QTest::newRow("mismatch") << QStringList{"p:Данные различаются", "end"} << 1;
        QTest::newRow("plain message, then end") << QStringList{"m:Внимание", "end"} << 1;
    }
    void waitEndsOnCoreSignals()
    {
        QFETCH(QStringList, reports);
        QFETCH(int, exitCode);
        Core core;
        CliRunner runner(&core);
        QCommandLineParser parser;
        addCommandLineOptions(parser);
        QVERIFY(parser.parse({"Vexlo", "-l", "Test", "-c", "erase", "-t", "20000"}));
        QSignalSpy aborted(&runner, &CliRunner::abortEventLoop);

        // Queued before the run, so it is delivered inside the runner's wait, ahead of the command.
        QTimer::singleShot(0, &core, [&] {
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
        if (reports.last() != "end")
            QVERIFY(aborted.size() >= 1);
    }

    void logLineFormat()
    {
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
        platform::installConsoleStopHandler(countStop);
        std::raise(SIGINT);
        QTRY_COMPARE(stopCalls, 1);
        std::raise(SIGTERM);
        QTest::qWait(100);
        QCOMPARE(stopCalls, 1);
        platform::removeConsoleStopHandler();
    }
};

QTEST_GUILESS_MAIN(TestRunner)
#include "test_runner.moc"
