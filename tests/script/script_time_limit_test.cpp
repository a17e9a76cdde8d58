/*
 * Checks that ScriptTimeLimit interrupts a QJSEngine evaluation that runs past its milliseconds
 * and leaves a shorter one alone. The limit holds while the guard object lives, so each evaluation
 * under test sits in a block with its guard, and the time is checked after the block has ended.
 */
#include <QElapsedTimer>
#include <QJSEngine>
#include <QtTest>

#include "script/script_time_limit.h"

class ScriptTimeLimitTest : public QObject
{
    Q_OBJECT
private slots:
    void endlessScriptIsStoppedAndTheEngineStaysUsable()
    {
        QJSEngine engine;
        engine.evaluate(QStringLiteral("var kept = 41;"));
        QElapsedTimer clock;
        clock.start();
        QJSValue result;
        bool reached = false;
        {
            ScriptTimeLimit limit(engine, 200);
            result = engine.evaluate(QStringLiteral("for (;;) { kept = kept; }"), QStringLiteral("endless.js"), 1);
            // Has to be read before the block ends and destroys the guard.
            reached = limit.reached();
        }
        QVERIFY(reached);
        QVERIFY(result.isError());
        // Far above the 200 ms limit, to leave room for a slow machine.
        QVERIFY(clock.elapsed() < 5000);
        QVERIFY(result.toString().contains(QStringLiteral("Interrupted")));
        // The next script runs normally and sees the globals of the earlier ones.
        ScriptTimeLimit next(engine, 5000);
        QCOMPARE(engine.evaluate(QStringLiteral("kept + 1")).toInt(), 42);
        QVERIFY(!next.reached());
    }

    void quickScriptIsNotFlagged()
    {
        QJSEngine engine;
        QElapsedTimer clock;
        clock.start();
        {
            ScriptTimeLimit limit(engine, 10000);
            QCOMPARE(engine.evaluate(QStringLiteral("1 + 2")).toInt(), 3);
            QVERIFY(!limit.reached());
        }
        QVERIFY(clock.elapsed() < 2000);  // the watcher ends with the script, not with its limit
    }
};

QTEST_GUILESS_MAIN(ScriptTimeLimitTest)
#include "script_time_limit_test.moc"
