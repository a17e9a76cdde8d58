// Core's array save: where the file lands, what it holds and what the status line says.

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "core/Core.h"

class CoreFormattingTest : public QObject
{
    Q_OBJECT

    static QString urlOf(const QString& path) { return QStringLiteral("file://") + path; }

    static QStringList linesOf(const QString& path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
            return {QStringLiteral("<missing>")};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }

private slots:
    // A dialog URL "file:///tmp/…/a.txt" names an absolute path; the file must land there.
    void emptyArrayIsSavedAtTheAbsolutePathChosen()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("array.txt"));
        Core core;
        QSignalSpy messages(&core, &Core::qmlShowMessage);
        QSignalSpy ends(&core, &Core::qmlTaskEnd);

        core.saveDataArrayToFile(urlOf(path), 0x20000000, 0, QStringLiteral("16 bit"), 2);

        QVERIFY(QFileInfo::exists(path));
        QCOMPARE(QFileInfo(path).size(), 0);
        QCOMPARE(messages.count(), 1);
        QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("Данные успешно сохранены"));
        QCOMPARE(ends.count(), 1);
    }

    void unopenableFileIsReported()
    {
        QTemporaryDir dir;
        Core core;
        QSignalSpy messages(&core, &Core::qmlShowMessage);
        QSignalSpy ends(&core, &Core::qmlTaskEnd);

        core.saveDataArrayToFile(urlOf(dir.filePath(QStringLiteral("no/such/dir/a.txt"))), 0x20000000, 4,
                                 QStringLiteral("8 bit"), 1);

        QCOMPARE(messages.count(), 1);
        QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("Не удалось открыть файл"));
        QCOMPARE(ends.count(), 1);
    }

    // With the probe closed nothing can be read: no value may be made up from unread bytes,
    // and the status line must not claim success.
    void readThatFallsShortSavesNoMadeUpValues()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("short.txt"));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("stale\n");
        old.close();
        Core core;
        QSignalSpy messages(&core, &Core::qmlShowMessage);
        QSignalSpy ends(&core, &Core::qmlTaskEnd);

        core.saveDataArrayToFile(urlOf(path), 0x20000000, 3, QStringLiteral("16 bit"), 2);

        QCOMPARE(linesOf(path), QStringList());
        QCOMPARE(messages.count(), 1);
        QCOMPARE(messages.at(0).at(0).toString(),
                 QStringLiteral("Память прочитана не полностью: сохранено элементов 0 из 3"));
        QCOMPARE(ends.count(), 1);
    }

    void formattedReadOnClosedProbeFormatsZero()
    {
        Core core;
        QCOMPARE(core.readFormattedMem(0x20000000, QStringLiteral("8 bit")), QStringLiteral("0x00"));
        QCOMPARE(core.readFormattedMem(0x20000000, QStringLiteral("bin 8")), QStringLiteral("0b00000000"));
        QCOMPARE(core.readFormattedMem(0x20000000, QStringLiteral("Float")), QStringLiteral("Error"));
    }
};

QTEST_GUILESS_MAIN(CoreFormattingTest)
#include "test_core_formatting.moc"
