// The task entry points of Core refuse to start without a selected loader: one message, one
// task end, and the worker stays idle.

#include <QSignalSpy>
#include <QtTest>

#include <functional>

#include "core/Core.h"

// Each row starts one kind of task on a new Core, and a single test body checks that all of them
// refuse alike.
class EntryPointsTest : public QObject
{
    Q_OBJECT
private slots:
    void refusedWithoutALoader_data();
    void refusedWithoutALoader();
};

using Start = std::function<void(Core&)>;
// Lets a Start travel in a QVariant, which the data rows and QFETCH use to pass it.
Q_DECLARE_METATYPE(Start)

void EntryPointsTest::refusedWithoutALoader_data()
{
    QTest::addColumn<Start>("start");
    QTest::newRow("program") << Start([](Core& c) { c.programFirmware(false, QString(), QString()); });
    QTest::newRow("erase") << Start([](Core& c) { c.eraseFlash(false, QString(), QString()); });
    QTest::newRow("verify") << Start([](Core& c) { c.verifyData(false, QString(), QString()); });
    // Address and length are filled in, so that the loader is what this call lacks.
    QTest::newRow("read") << Start([](Core& c) {
        c.saveDataToFile(QStringLiteral("file:////tmp/never-written.hex"), QStringLiteral("0x20000000"),
                         QStringLiteral("4"), false, QString(), QString());
    });
}

void EntryPointsTest::refusedWithoutALoader()
{
    QFETCH(Start, start);
    Core core;
    // The spies must exist before the call. No event loop runs afterwards, so both signals have to
    // arrive before start returns.
    QSignalSpy ended(&core, &Core::qmlTaskEnd);
    QSignalSpy messages(&core, &Core::qmlShowMessage);
    start(core);
    QCOMPARE(ended.count(), 1);
    QCOMPARE(messages.count(), 1);
    // The text is checked because a refusal for another reason would also give one message.
    QVERIFY(messages.at(0).at(0).toString().contains(QStringLiteral("не выбран загрузчик")));
    QVERIFY(!core.isBusy());
    QVERIFY(!core.worker().probeOpen);
}

QTEST_GUILESS_MAIN(EntryPointsTest)
#include "tst_entry_points.moc"
