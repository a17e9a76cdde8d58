#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "core/Core.h"
#include "elf_builder.h"
#include "image/crc16.h"

namespace {

QString fileUrl(const QString& path) { return QStringLiteral("file:///") + QFileInfo(path).absoluteFilePath(); }

QString fixture(const QString& name) { return QStringLiteral(FIXTURES "/") + name; }

}  // namespace

// Loading a firmware file through the facade: the reader its name selects, the CRC message and
// qmlShowCrc on success, one message and no CRC on failure, and no reader left open.
class TestFirmwareFile : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir dir;

    QString copyAs(const QString& fixtureName, const QString& name)
    {
        const QString path = dir.filePath(name);
        QFile::remove(path);
        QFile::copy(fixture(fixtureName), path);
        return path;
    }

    QString writeElf(const QString& name, const elftest::Image& image)
    {
        QFile file(dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(image.build());
        file.close();
        return file.fileName();
    }

private slots:
    void accepted_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("crc");
        QTest::newRow("abc") << fixture("abc.hex") << "9DD6";
        QTest::newRow("digits") << fixture("digits.hex") << "31C3";
        QTest::newRow("leading zero kept") << fixture("crc_0a5f.hex") << "0A5F";
        QByteArray twoSegments;
        for (int i = 0; i < 32; ++i)
            twoSegments.append(static_cast<char>(i));
        twoSegments.append("\xAA\xBB");
        QTest::newRow("gap ignored") << fixture("in_order.hex")
                                     << QString::number(crc16::xmodem(twoSegments), 16).toUpper().rightJustified(4, '0');
        QTest::newRow("upper-case HEX suffix") << copyAs("abc.hex", "abc.HEX") << "9DD6";
        QTest::newRow("hex without a dot") << copyAs("abc.hex", "firmwarehex") << "9DD6";

        elftest::Image elf;
        elf.segments = {{elftest::kPtLoad, 0x08000000, 0x08000000, QByteArray("123"), 0},
                        {elftest::kPtNote, 0, 0, QByteArray("xx"), 0},
                        {elftest::kPtLoad, 0x08000100, 0x20000000, QByteArray("456789"), 0}};
        QTest::newRow("ELF segments in order") << writeElf("firmware.elf", elf) << "31C3";
        elftest::Image empty;
        empty.segments = {{elftest::kPtLoad, 0x20000000, 0x20000000, QByteArray(), 0x100}};
        QTest::newRow("ELF with empty segments") << writeElf("bss.elf", empty) << "0000";
    }
    void accepted()
    {
        QFETCH(QString, path);
        QFETCH(QString, crc);
        Core core;
        QSignalSpy messages(&core, &Core::qmlShowMessage);
        QSignalSpy crcs(&core, &Core::qmlShowCrc);
        QVERIFY(core.setFirmwareFileName(fileUrl(path)));
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0][0].toString(), QStringLiteral("CRC файла=0x") + crc);
        QCOMPARE(crcs.size(), 1);
        QCOMPARE(crcs[0][0].toString(), crc);
        QCOMPARE(core.worker().fileKind, 0);
    }

    void refused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing HEX") << dir.filePath("missing.hex") << "Не удалось открыть файл!";
        QTest::newRow("missing ELF") << dir.filePath("missing.elf") << "Не удалось открыть файл!";
        QTest::newRow("HEX under a .Hex name is read as ELF") << copyAs("abc.hex", "abc.Hex") << "Не удалось открыть файл!";
        QTest::newRow("checksum") << fixture("bad_checksum.hex") << "Ошибка контрольной суммы в файле";
        QTest::newRow("segment address record") << fixture("type02.hex") << "Ошибка контрольной суммы в файле";
        QTest::newRow("no data") << fixture("only_eof.hex") << "Ошибка контрольной суммы в файле";
        QTest::newRow("overlap") << fixture("duplicate.hex") << "Ошибка в hex-файле: пересечение данных по адресу 0x8000040";
    }
    void refused()
    {
        QFETCH(QString, path);
        QFETCH(QString, message);
        Core core;
        QSignalSpy messages(&core, &Core::qmlShowMessage);
        QSignalSpy crcs(&core, &Core::qmlShowCrc);
        QVERIFY(!core.setFirmwareFileName(fileUrl(path)));
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0][0].toString(), message);
        QCOMPARE(crcs.size(), 0);
        QCOMPARE(core.worker().fileKind, 0);
    }
};

QTEST_GUILESS_MAIN(TestFirmwareFile)
#include "test_firmware_file.moc"
