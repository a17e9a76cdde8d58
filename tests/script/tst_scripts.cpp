// Event scripts on the real Core against the virtual probe: the event values, globals kept
// between tasks, a throwing script, the debug-port and access-port calls, an unaligned memory
// read and a script that never ends.

#include <QElapsedTimer>
#include <QRegularExpression>
#include <memory>

#include "task_fixture.h"

using namespace taskfixture;

namespace {

// Written as toString(16) prints it in the script: lower case and without 0x.
const QString kAzurinDpidr = QStringLiteral("2ba01477");
// A program task reports this when it looks for its firmware file, which happens after the script.
// Seeing it shows that the task went on past the script.
const QString kNoFile = QStringLiteral("Не выбран файл для загрузки!");

// The debug lines of the program while a test runs.
QStringList logLines;
// Kept so that each line still reaches the usual output, and put back in cleanupTestCase.
QtMessageHandler previousHandler = nullptr;
void keepLogLine(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    logLines << text;
    previousHandler(type, context, text);
}

}  // namespace

// One probe and one Core serve all the tests. Script globals and settings such as the time limit
// therefore carry over from one test to the next, and a test that changes a setting has to put it
// back.
class ScriptsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void eventNamesTheTask();
    void globalsLiveAcrossTasks();
    void throwingScriptLetsTheTaskGoOn_data();
    void throwingScriptLetsTheTaskGoOn();
    void debugPortAndAccessPortRegisters();
    void unalignedReadIsRotated();
    void endlessScriptIsStopped();

private:
    // Runs a program task (it stops at its missing firmware file) with this script.
    QStringList programWith(const QString& script, bool useUart = false);

    // Declared before core so that it is destroyed after it, the same order cleanupTestCase keeps.
    std::unique_ptr<SimProbe> sim;
    std::unique_ptr<Core> core;
};

void ScriptsTest::initTestCase()
{
    previousHandler = qInstallMessageHandler(keepLogLine);
    sim = std::make_unique<SimProbe>(toStd({"--target", "azurin"}));
    QVERIFY2(sim->running(), sim->error().c_str());
    core = std::make_unique<Core>();
}

// Qt Test calls this before each test function and each data row, so the log checks see only lines
// of the current run.
void ScriptsTest::init() { logLines.clear(); }

void ScriptsTest::cleanupTestCase()
{
    // Core goes before the probe it talks to. The message handler is restored last, so lines
    // written during the teardown still pass through keepLogLine.
    core.reset();
    sim.reset();
    qInstallMessageHandler(previousHandler);
}

// Writes the script into a loader folder of its own, selects that folder in Core, runs one program
// task and returns the messages shown up to its end. The empty file name makes the task stop
// early, so the script is the part that matters.
QStringList ScriptsTest::programWith(const QString& script, bool useUart)
{
    LoaderFolder loader(uartLoaderElements(), script);
    loader.selectIn(*core);
    TaskWatch watch(*core);
    core->programFirmware(useUart, QStringLiteral("115200"), QString());
    watch.waitEnd(5000);
    return watch.messageTexts();
}

void ScriptsTest::eventNamesTheTask()
{
    // The script echoes the global event, so each task leaves its own name among the messages.
    LoaderFolder loader(uartLoaderElements(), QStringLiteral("dap.showMessage(event);"));
    loader.selectIn(*core);
    TaskWatch watch(*core);
    core->programFirmware(false, QString(), QString());
    QVERIFY(watch.waitEnd(5000));
    core->eraseFlash(false, QString(), QString());
    QVERIFY(watch.waitEnd(5000));
    // Save and verify have no wait after them: the messages are read straight away, so the save
    // script has to run within the call.
    core->saveDataToFile(fileUrl(loader.path(QStringLiteral("out.hex"))), QStringLiteral("0x20000000"),
                         QStringLiteral("0"), false, QString(), QString());
    core->verifyData(false, QString(), QString());
    const QStringList shown = watch.messageTexts();
    // The pattern matches whole messages only. It includes none, so a script run without a task
    // name would add an entry and break the comparison, and verifyData must add none of the four
    // words.
    QCOMPARE(shown.filter(QRegularExpression(QStringLiteral("^(none|program|erase|save)$"))),
             (QStringList{QStringLiteral("program"), QStringLiteral("erase"), QStringLiteral("save")}));
    QVERIFY(logLines.contains(QStringLiteral("Script message: program")));

    // The UART variants run no script.
    watch.clear();
    core->programFirmware(true, QStringLiteral("115200"), QString());
    core->eraseFlash(true, QString(), QString());
    QVERIFY(!watch.messageTexts().contains(QStringLiteral("program")));
    QVERIFY(!watch.messageTexts().contains(QStringLiteral("erase")));
}

void ScriptsTest::globalsLiveAcrossTasks()
{
    // typeof gives 'undefined' for an undeclared name where a plain read would throw. Assigning
    // without var makes runs a global, so it counts 1, 2, 3 although each pass selects a new
    // loader folder.
    const QString counter = QStringLiteral("if (typeof runs === 'undefined') runs = 1; else runs += 1;"
                                           "dap.showMessage('run ' + runs);");
    QStringList shown;
    for (int task = 0; task < 3; ++task)
        shown += programWith(counter);
    QCOMPARE(shown.filter(QStringLiteral("run ")),
             (QStringList{QStringLiteral("run 1"), QStringLiteral("run 2"), QStringLiteral("run 3")}));
}

// A script that fails is shown to the user with its file and line, and the task still runs.
void ScriptsTest::throwingScriptLetsTheTaskGoOn_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("error");
    QTest::newRow("throw") << "dap.showMessage('before');\nthrow new Error('boom');" << 2 << "Error: boom";
    QTest::newRow("syntax error") << "dap.showMessage('before');\n\nvar x = ;" << 3 << "SyntaxError: ";
    // The error column is compared as a prefix, so the text may stop in the middle of the engine's
    // message.
    QTest::newRow("unknown function") << "dap.showMessage('before');\ndap.readMemory64(0);" << 2
                                      << "TypeError: Property 'readMemory64' of object scriptFunc";
}

void ScriptsTest::throwingScriptLetsTheTaskGoOn()
{
    QFETCH(QString, script);
    QFETCH(int, line);
    QFETCH(QString, error);
    LoaderFolder loader(uartLoaderElements(), script);
    loader.selectIn(*core);
    TaskWatch watch(*core);
    core->programFirmware(false, QString(), QString());
    QVERIFY(watch.waitEnd(5000));
    const QStringList shown = watch.messageTexts();
    const QString where = QStringLiteral("Ошибка в скрипте %1, строка %2: ")
                              .arg(QFileInfo(loader.path(QStringLiteral("test.js"))).absoluteFilePath())
                              .arg(line);
    const QStringList reported = shown.filter(where);
    // Exactly one message may carry the file and line, and the error text has to follow directly.
    // On failure all the messages are printed.
    QVERIFY2(reported.size() == 1 && reported.first().startsWith(where + error), qPrintable(shown.join('\n')));
    if (!script.contains(QStringLiteral("var x = ;")))
        QVERIFY(shown.contains(QStringLiteral("before")));
    // Five characters are enough to tell the rows apart in the log: "Error", "Synta" and "TypeE".
    QVERIFY(logLines.filter(QStringLiteral(">>> Stop script, result = ")).first().contains(error.left(5)));
    // The preparation ran after the script: it found no firmware file.
    QVERIFY(shown.contains(kNoFile));
    QVERIFY(!core->worker().probeOpen);
}

void ScriptsTest::debugPortAndAccessPortRegisters()
{
    // SELECT (0x8) chooses the bank for the access-port calls: with 0xF0, register 0xC means 0xFC,
    // the identification register. The bank has to return to 0 before TAR is used, or 0x4 would
    // mean 0xF4.
    const QStringList shown =
        programWith(QStringLiteral("dap.showMessage('dpidr ' + dap.readDpReg(0x0).toString(16));"
                                   "dap.showMessage('select ' + dap.writeDpReg(0x8, 0xF0));"  // access port 0, bank 0xF
                                   "dap.showMessage('idr ' + dap.readApReg(0xC).toString(16));"
                                   "dap.showMessage('back ' + dap.writeDpReg(0x8, 0));"
                                   "dap.showMessage('tar ' + dap.writeApReg(0x4, 0x20000010));"
                                   "dap.showMessage('tar read ' + dap.readApReg(0x4).toString(16));"));
    QVERIFY2(shown.contains(QStringLiteral("dpidr ") + kAzurinDpidr), qPrintable(shown.join('|')));
    QVERIFY(shown.contains(QStringLiteral("select true")));
    QVERIFY(shown.contains(QStringLiteral("back true")));
    QVERIFY(shown.contains(QStringLiteral("tar true")));
    QVERIFY2(shown.contains(QStringLiteral("tar read 20000010")), qPrintable(shown.join('|')));
    // A MEM-AP identification register: designer Arm (0x23B in bits 27:17), class MEM-AP.
    const QStringList idr = shown.filter(QRegularExpression(QStringLiteral("^idr ")));
    QCOMPARE(idr.size(), 1);
    // mid(4) drops the "idr " prefix and leaves the hex digits.
    const quint32 value = idr.first().mid(4).toUInt(nullptr, 16);
    QCOMPARE((value >> 17) & 0x7FF, 0x23Bu);
    // The class field is bits 16:13, and 8 stands for a MEM-AP.
    QCOMPARE((value >> 13) & 0xF, 0x8u);
}

void ScriptsTest::unalignedReadIsRotated()
{
    // The word lies in memory as the bytes 11 22 33 44, so each byte tells its own address.
    const QStringList shown =
        programWith(QStringLiteral("dap.showMessage('w ' + dap.writeMemory32(0x20001000, 0x44332211));"
                                   "dap.showMessage('r ' + dap.readMemory32(0x20001000).toString(16));"
                                   "dap.showMessage('u ' + dap.readMemory32(0x20001001).toString(16));"
                                   "dap.showMessage('h ' + dap.readMemory32(0x20001002).toString(16));"));
    QVERIFY(shown.contains(QStringLiteral("w true")));
    QVERIFY(shown.contains(QStringLiteral("r 44332211")));
    // The word read there rotated right by 8 bits: its low byte is the byte at the address.
    QVERIFY2(shown.contains(QStringLiteral("u 11443322")), qPrintable(shown.join('|')));
    // Two bytes further the rotation is 16 bits: 0x44332211 becomes 0x22114433, with the low byte
    // 0x33 from 0x20001002.
    QVERIFY(shown.contains(QStringLiteral("h 22114433")));
}

void ScriptsTest::endlessScriptIsStopped()
{
    core->setScriptTimeLimit(500);
    QElapsedTimer clock;
    clock.start();
    const QStringList shown = programWith(QStringLiteral("dap.showMessage('looping'); for (;;) {}"));
    // Shorter than the 5000 ms that programWith waits, so the task really ended and the wait did
    // not just time out.
    QVERIFY(clock.elapsed() < 5000);
    QVERIFY(shown.contains(QStringLiteral("looping")));
    QVERIFY(shown.contains(QStringLiteral("Скрипт остановлен: превышено время выполнения")));
    QVERIFY(shown.contains(kNoFile));  // the task went on as after a script error
    QVERIFY(!core->worker().probeOpen);
    // The engine runs the next script normally.
    QVERIFY(programWith(QStringLiteral("dap.showMessage('next');")).contains(QStringLiteral("next")));
    // Core is shared, so the short limit must not stay for later scripts.
    core->setScriptTimeLimit(Core::kScriptTimeLimitMs);
}

QTEST_GUILESS_MAIN(ScriptsTest)
#include "tst_scripts.moc"
