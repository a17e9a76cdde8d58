/*
 * Loads firmware files of each supported form through Core and compares the message, the CRC
 * signal and the return value with what the file should give. The inputs are fixtures, renamed
 * copies of them, and files built here in HEX, S-record, ELF and raw binary form. Other tests go
 * below the facade: they ask for the form of a content directly or step through the segments of an
 * image. After a load the reader has to be closed again, whether the file was accepted or refused;
 * only a prepared task keeps it open.
 */
#include <QBuffer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

#include "core/Core.h"
#include "elf_builder.h"
#include "image/crc16.h"
#include "image/program_image.h"
#include "sim_probe.h"
#include "test_files.h"

namespace {

// FIXTURES is joined to the slash at compile time, so it has to be defined as a string literal.
QString fixture(const QString& name) { return QStringLiteral(FIXTURES "/") + name; }

// The file as it stands on disk, record marks and line ends included; it serves as the expected
// data where a HEX file is loaded as raw binary.
QByteArray fixtureBytes(const QString& name)
{
    QFile file(fixture(name));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Data bytes at 0x08000000 in each record form, with their checksums.
QByteArray checksumDigits(quint8 value) { return QByteArray::number(value, 16).rightJustified(2, '0').toUpper(); }

// One data record behind an extended address record that sets the upper half to 0x0800. Offset and
// type are zero and add nothing to the sum, so count and data are enough; the checksum is the
// negated sum. For "ABCD" the sum is 0x04 + 0x10A = 0x10E, cut to 0x0E, which gives F2. The count
// is one byte, so at most 255 data bytes fit.
QByteArray hexOf(const QByteArray& data)
{
    quint8 sum = static_cast<quint8>(data.size());
    for (char byte : data)
        sum += static_cast<quint8>(byte);
    return ":020000040800F2\n:" + checksumDigits(static_cast<quint8>(data.size())) + "000000" + data.toHex().toUpper() +
           checksumDigits(static_cast<quint8>(-sum)) + "\n:00000001FF\n";
}

// One S3 record. Its count covers four address bytes, the data and the checksum byte, hence size +
// 5, which limits the data to 250 bytes. The address 08000000 adds only 0x08 to the sum, and the
// checksum is the inverted sum: for "ABCD" 0x09 + 0x08 + 0x10A = 0x11B, cut to 0x1B, which gives
// E4.
QByteArray srecOf(const QByteArray& data)
{
    const quint8 count = static_cast<quint8>(data.size() + 5);
    quint8 sum = count + 0x08;
    for (char byte : data)
        sum += static_cast<quint8>(byte);
    return "S3" + checksumDigits(count) + "08000000" + data.toHex().toUpper() +
           checksumDigits(static_cast<quint8>(~sum)) + "\nS70508000000F2\n";
}

// One loadable segment with the same bytes, so its CRC equals that of the HEX and S-record forms.
QByteArray elfOf(const QByteArray& data)
{
    elftest::Image elf;
    elf.segments = {{elftest::kPtLoad, 0x08000000, 0x08000000, data, 0}};
    return elf.build();
}

}  // namespace

// Loading a firmware file through the facade: the reader its name selects, the CRC message and
// qmlShowCrc on success, one message and no CRC on failure, and no reader left open.
class TestFirmwareFile : public QObject
{
    Q_OBJECT
private:
    // Shared by all tests of the class and removed with it, so files written under the same name
    // would meet here.
    QTemporaryDir dir;

    // Puts a fixture under another name, to separate what the name decides from what the content
    // decides. An older copy is removed first because QFile::copy does not overwrite.
    QString copyAs(const QString& fixtureName, const QString& name)
    {
        const QString path = dir.filePath(name);
        QFile::remove(path);
        QFile::copy(fixture(fixtureName), path);
        return path;
    }

    // The file is closed before its name is returned, so the bytes are on disk when a row loads
    // it.
    QString writeElf(const QString& name, const elftest::Image& image)
    {
        QFile file(dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(image.build());
        file.close();
        return file.fileName();
    }

private slots:
    // crc empty: the file is refused with `message`; otherwise the message is the CRC text.
    void load_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("crc");
        QTest::addColumn<QString>("message");
        // An accepted row gives the CRC once, and the expected message is built from it.
        auto accepted = [](const char* tag, const QString& path, const QString& crc) {
            QTest::newRow(tag) << path << crc << QStringLiteral("CRC файла=0x") + crc;
        };
        // The empty CRC marks the row as refused.
        auto refused = [](const char* tag, const QString& path, const QString& message) {
            QTest::newRow(tag) << path << QString() << message;
        };
        accepted("abc", fixture("abc.hex"), "9DD6");
        accepted("digits", fixture("digits.hex"), "31C3");
        accepted("leading zero kept", fixture("crc_0a5f.hex"), "0A5F");
        // The data of in_order.hex: 32 bytes at 0x08000000 and two at 0x08000021. The byte between
        // them belongs to no segment and does not enter the CRC, so the expected value comes from
        // the 34 bytes set side by side.
        QByteArray twoSegments;
        for (int i = 0; i < 32; ++i)
            twoSegments.append(static_cast<char>(i));
        twoSegments.append("\xAA\xBB");
        accepted("gap ignored", fixture("in_order.hex"),
                 QString::number(crc16::xmodem(twoSegments), 16).toUpper().rightJustified(4, '0'));
        accepted("upper-case HEX suffix", copyAs("abc.hex", "abc.HEX"), "9DD6");
        accepted("hex without a dot", copyAs("abc.hex", "firmwarehex"), "9DD6");

        // "123" and "456789" together are the digits whose CRC is 31C3. The note segment between
        // them carries "xx", which would change the CRC if it were loaded.
        elftest::Image elf;
        elf.segments = {{elftest::kPtLoad, 0x08000000, 0x08000000, QByteArray("123"), 0},
                        {elftest::kPtNote, 0, 0, QByteArray("xx"), 0},
                        {elftest::kPtLoad, 0x08000100, 0x20000000, QByteArray("456789"), 0}};
        accepted("ELF segments in order", writeElf("firmware.elf", elf), "31C3");
        // The added segment has a size in memory but no bytes in the file, so the CRC must stay
        // the same even though it comes last.
        elftest::Image withBss = elf;
        withBss.segments.append({elftest::kPtLoad, 0x20000100, 0x20000100, QByteArray(), 0x100});
        accepted("ELF with an empty segment last", writeElf("bss_last.elf", withBss), "31C3");

        // An ELF file without bytes to load is refused as a HEX file without data is.
        const QString nothingToLoad = QStringLiteral("Не удалось загрузить файл: в нём нет данных для загрузки");
        // Its only segment takes up memory and brings no bytes.
        elftest::Image empty;
        empty.segments = {{elftest::kPtLoad, 0x20000000, 0x20000000, QByteArray(), 0x100}};
        refused("ELF with empty segments only", writeElf("bss.elf", empty), nothingToLoad);
        refused("ELF without program headers", writeElf("none.elf", elftest::Image()), nothingToLoad);
        // The first segment covers 0x08000100 to 0x0800011F, and the third begins on that last
        // byte, the address the message has to name. The second lies lower, so the segments are
        // not in address order.
        elftest::Image overlapping;
        overlapping.segments = {{elftest::kPtLoad, 0x08000100, 0x08000100, QByteArray(0x20, 'a'), 0},
                                {elftest::kPtLoad, 0x08000000, 0x08000000, QByteArray(0x10, 'b'), 0},
                                {elftest::kPtLoad, 0x0800011F, 0x0800011F, QByteArray(2, 'c'), 0}};
        refused("overlapping ELF segments", writeElf("overlap.elf", overlapping),
                "Ошибка в ELF-файле: пересечение данных по адресу 0x800011F");

        // Missing files get the same message whichever reader the name selects.
        refused("missing HEX", dir.filePath("missing.hex"), "Не удалось открыть файл!");
        refused("missing ELF", dir.filePath("missing.elf"), "Не удалось открыть файл!");
        // A name the ELF reader would get, with a content that is plainly records: read as what it is.
        accepted("HEX under a .Hex name", copyAs("abc.hex", "abc.Hex"), "9DD6");
        accepted("HEX under a .txt name", copyAs("abc.hex", "abc-hex.txt"), "9DD6");
        accepted("S-records under a .txt name", copyAs("abc.s37", "abc-srec.txt"), "9DD6");
        accepted("S-records, .s37", fixture("abc.s37"), "9DD6");
        accepted("S1 records, .S19 in capitals", copyAs("in_order.s19", "in_order.S19"),
                 QString::number(crc16::xmodem(twoSegments), 16).toUpper().rightJustified(4, '0'));
        // Content that is not records leaves the name's choice in force, and the ELF reader then
        // turns the text down.
        refused("text that is neither, under a .txt name", copyAs("README.md", "notes.txt"),
                "Не удалось открыть файл!");
        refused("checksum", fixture("bad_checksum.hex"), "Ошибка контрольной суммы в файле, строка 2");
        refused("segment address record", fixture("type02.hex"),
                "Ошибка в hex-файле: неподдерживаемый тип записи 02 в строке 1");
        refused("no data", fixture("only_eof.hex"), "Ошибка в hex-файле: нет данных");
        // Opening a FIFO for reading waits until a writer appears, so the kind of file has to be
        // checked before the open, or this row would hang.
        const QString fifo = dir.filePath("firmware.hex");
        // mkfifo fails if the path already exists.
        QFile::remove(fifo);
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        refused("a FIFO is not opened", fifo, "Не удалось открыть файл: " + fifo + " не является обычным файлом");
        // The path goes in with a trailing slash and must appear in the message without it.
        refused("nor a folder", dir.path() + "/",
                "Не удалось открыть файл: " + dir.path() + " не является обычным файлом");
        refused("overlap", fixture("duplicate.hex"), "Ошибка в hex-файле: пересечение данных по адресу 0x8000040");
    }
    // Each row gets a new Core with no form set, so name and content alone select the reader.
    void load()
    {
        QFETCH(QString, path);
        QFETCH(QString, crc);
        QFETCH(QString, message);
        Core core;
        QSignalSpy messages(&core, &Core::qmlShowMessage);
        QSignalSpy crcs(&core, &Core::qmlShowCrc);
        // The return value has to agree with the signals: true exactly where a CRC is expected.
        QCOMPARE(core.setFirmwareFileName(fileUrl(path)), !crc.isEmpty());
        // Exactly one message either way; a second one would show a fault reported twice.
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0][0].toString(), message);
        QCOMPARE(crcs.size(), crc.isEmpty() ? 0 : 1);
        if (!crc.isEmpty())
            QCOMPARE(crcs[0][0].toString(), crc);
        // Holds for refused files too, whatever point the reader had reached.
        QVERIFY(!core.worker().firmwareFileOpen());
    }

    // What the look at the content of an ELF-bound name answers: a record in form on the first
    // line that is not blank, whatever its checksum says (the reader names that fault).
    void contentPicksTheReader_data()
    {
        // Elf is also the answer for anything that is not plainly records, so several rows
        // expecting it hold no ELF file at all.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("format");
        // The format is stored as an int, so the column needs no metatype for the enum.
        auto row = [](const char* tag, const QByteArray& text, FileFormat format) {
            QTest::newRow(tag) << text << static_cast<int>(format);
        };
        row("HEX", ":03000000616263D7\n", FileFormat::Hex);
        // The same record as above, where the right checksum is D7.
        row("HEX with a wrong checksum", ":0300000061626300\n", FileFormat::Hex);
        row("HEX after a byte order mark, blank lines and spaces", "\xEF\xBB\xBF\r\n\n  :00000001FF \n",
            FileFormat::Hex);
        row("S-records", "S00600004844521B\r\n", FileFormat::Srec);
        row("S4 is still plainly an S-record", "S4030000FC\n", FileFormat::Srec);
        // The literal is split because the E of ELF would otherwise be read as a further digit of
        // the \x7F escape. The length 6 counts the four magic bytes and the two after them.
        row("ELF",
            QByteArray("\x7F"
                       "ELF\x01\x01",
                       6),
            FileFormat::Elf);
        row("a colon and text", ":hello\n", FileFormat::Elf);
        row("an S and a word", "Setup notes\n", FileFormat::Elf);
        // Only the first line that is not blank counts, so the good record below it changes
        // nothing.
        row("a record after another line", "# notes\n:00000001FF\n", FileFormat::Elf);
        row("nothing", "", FileFormat::Elf);
        // There is no line end to find in 100000 bytes, and an answer must come all the same.
        row("a binary file without line ends", QByteArray(100000, '\x01'), FileFormat::Elf);
    }
    void contentPicksTheReader()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, format);
        // The buffer reads from text in place, so text has to live as long as the buffer does.
        QBuffer buffer(&text);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        QCOMPARE(static_cast<int>(formatOfContent(buffer)), format);
    }

    // The form the user names wins over the name, with no look at the content; a raw binary
    // loads at the address given, and without one it is refused.
    void loadByForm_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("format");
        // Signed and wider than an address, so that -1 can stand for none while 0 remains a usable
        // address.
        QTest::addColumn<qint64>("loadAddress");  // -1: none given
        QTest::addColumn<QString>("message");
        const QString crcOfAbc = QStringLiteral("CRC файла=0x9DD6");
        // Both binary files are written and closed here, before a row uses them.
        QFile bin(dir.filePath("abc.bin"));
        bin.open(QIODevice::WriteOnly);
        bin.write("abc");
        bin.close();
        QFile empty(dir.filePath("empty.bin"));
        empty.open(QIODevice::WriteOnly);
        empty.close();
        auto row = [](const char* tag, const QString& path, FileFormat format, qint64 address, const QString& message) {
            QTest::newRow(tag) << path << static_cast<int>(format) << address << message;
        };
        row("raw binary at its address", bin.fileName(), FileFormat::ByName, 0x08000000, crcOfAbc);
        row("raw binary without an address", bin.fileName(), FileFormat::ByName, -1,
            "Не удалось загрузить двоичный файл: не задан адрес загрузки его первого байта");
        // An address is given here, so the refusal comes from the missing data alone.
        row("empty raw binary", empty.fileName(), FileFormat::ByName, 0,
            "Не удалось загрузить файл: в нём нет данных для загрузки");
        // Taken as raw binary, the HEX text itself is the data: the CRC runs over its characters,
        // not over the "abc" they encode.
        row("raw binary named .hex", copyAs("abc.hex", "text.hex"), FileFormat::Bin, 0,
            QStringLiteral("CRC файла=0x") + crcText(crc16::xmodem(fixtureBytes("abc.hex"))));
        row("HEX named .elf", copyAs("abc.hex", "abc.elf"), FileFormat::Hex, -1, crcOfAbc);
        row("S-records named .hex", copyAs("abc.s37", "srec.hex"), FileFormat::Srec, -1, crcOfAbc);
        // In the load rows the same content under a .txt name is accepted as HEX. With ELF named
        // outright the content is not consulted, and the ELF reader refuses it.
        row("ELF named: no look at the content", copyAs("abc.hex", "named.txt"), FileFormat::Elf, -1,
            "Не удалось открыть файл!");
    }
    void loadByForm()
    {
        QFETCH(QString, path);
        QFETCH(int, format);
        QFETCH(qint64, loadAddress);
        QFETCH(QString, message);
        Core core;
        FirmwareForm form;
        form.format = static_cast<FileFormat>(format);
        // Otherwise loadAddress stays unset, which differs from an address of 0.
        if (loadAddress >= 0)
            form.loadAddress = static_cast<quint32>(loadAddress);
        // The form has to be set before the file name, because setFirmwareFileName loads the file
        // at once.
        core.setFileForm(form);
        QSignalSpy messages(&core, &Core::qmlShowMessage);
        // Success is read from the expected message: only the text of an accepted file begins with
        // CRC.
        QCOMPARE(core.setFirmwareFileName(fileUrl(path)), message.startsWith("CRC"));
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0][0].toString(), message);
        QVERIFY(!core.worker().firmwareFileOpen());
    }

    // A segment read tells the last segment from an image that is not open: the first comes
    // with its data, the second with none.
    void segmentsTellTheLastFromNotOpen()
    {
        ProgramImage image;
        quint32 address = 0;
        // Filled beforehand to show that a read from an image that is not open clears it rather
        // than leaving old bytes to the caller.
        QByteArray data("left over");
        QCOMPARE(image.nextSegment(address, data), ProgramImage::Segment::NotOpen);
        QVERIFY(data.isEmpty());
        QFile firmware(fixture("in_order.hex"));
        QString refusal;
        QCOMPARE(image.open(&firmware, refusal), ProgramImage::Opened::Ok);
        QCOMPARE(image.nextSegment(address, data), ProgramImage::Segment::More);
        QCOMPARE(address, 0x08000000u);
        QCOMPARE(data.size(), 32);
        // Last arrives together with data, so a loop must handle the segment before it stops. The
        // 32 bytes before it end at 0x08000020, and the gap of one byte makes this segment start
        // at 0x08000021.
        QCOMPARE(image.nextSegment(address, data), ProgramImage::Segment::Last);
        QCOMPARE(address, 0x08000021u);
        QCOMPARE(data, QByteArray("\xAA\xBB"));
        image.close();
        // After close the image answers as it did before it was opened.
        QCOMPARE(image.nextSegment(address, data), ProgramImage::Segment::NotOpen);
        QVERIFY(data.isEmpty());
    }

    // A later load of the file takes over what the first read unless the file changed since; a
    // change is seen whatever it keeps: the size, or the modification time a tool sets back. The
    // file times count to the millisecond: each write comes in a millisecond of its own.
    void changedFileReadAfresh_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("format");
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<QByteArray>("longer");
        // The first two contents have the same length, so the size cannot give the change away.
        // The third starts with the first, so a reader that kept the old data would show the CRC
        // of "ABCD".
        const QByteArray a("ABCD");
        const QByteArray b("WXYZ");
        const QByteArray c("ABCDABCD");
        QTest::newRow("HEX") << "f.hex" << int(FileFormat::ByName) << hexOf(a) << hexOf(b) << hexOf(c);
        QTest::newRow("S-records") << "f.srec" << int(FileFormat::ByName) << srecOf(a) << srecOf(b) << srecOf(c);
        QTest::newRow("ELF") << "f.elf" << int(FileFormat::ByName) << elfOf(a) << elfOf(b) << elfOf(c);
        QTest::newRow("raw binary") << "f.bin" << int(FileFormat::Bin) << a << b << c;
    }
    void changedFileReadAfresh()
    {
        QFETCH(QString, name);
        QFETCH(int, format);
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QFETCH(QByteArray, longer);
        const QString path = dir.filePath(name);
        // One fixed time, a minute back, is set after every write, so the modification time never
        // differs between versions.
        const QDateTime then = QDateTime::currentDateTime().addSecs(-60);
        auto write = [&path, &then](const QByteArray& bytes) {
            // Puts each write into a millisecond of its own, the resolution of the file times.
            QTest::qSleep(2);
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(bytes);
            // The bytes must reach the file before its time is set; written later, they would move
            // the modification time again.
            file.flush();
            QVERIFY(file.setFileTime(then, QFileDevice::FileModificationTime));
        };
        write(first);
        Core core;
        FirmwareForm form;
        form.format = static_cast<FileFormat>(format);
        // The raw binary row cannot load without an address.
        form.loadAddress = 0x08000000;
        core.setFileForm(form);
        QSignalSpy crcs(&core, &Core::qmlShowCrc);

        QVERIFY(core.setFirmwareFileName(fileUrl(path)));
        // The file is unchanged here, and the load must still succeed and announce the CRC again.
        QVERIFY(core.setFirmwareFileName(fileUrl(path)));
        write(second);
        QVERIFY(core.setFirmwareFileName(fileUrl(path)));
        write(longer);
        QVERIFY(core.setFirmwareFileName(fileUrl(path)));
        // One CRC for each of the four loads. It covers the data bytes and not the text of the
        // records, so the same list holds for every form.
        const QStringList expected = {
            crcText(crc16::xmodem(QByteArray("ABCD"))), crcText(crc16::xmodem(QByteArray("ABCD"))),
            crcText(crc16::xmodem(QByteArray("WXYZ"))), crcText(crc16::xmodem(QByteArray("ABCDABCD")))};
        QStringList shown;
        for (const QList<QVariant>& signal : crcs)
            shown << signal[0].toString();
        QCOMPARE(shown, expected);
    }

    // While a prepared task has the reader open, the file object is not touched; the task's end
    // closes the reader.
    void notWhileATaskHasTheFileOpen()
    {
        SimProbe sim;
        QVERIFY2(sim.running(), sim.error().c_str());
        Core core;
        QFile firmware(fixture("abc.hex"));
        // The loader image does not exist. Preparing still succeeds and leaves the firmware reader
        // open, which is the state this test needs; no flash work has to follow.
        FlashLoaderInfo noLoaderImage;
        noLoaderImage.exe = dir.filePath("absent.elf");
        QVERIFY(core.worker().prepareVerify(&firmware, &noLoaderImage, false, QString(), QString()));
        QVERIFY(core.worker().firmwareFileOpen());
        QSignalSpy messages(&core, &Core::qmlShowMessage);
        QVERIFY(!core.setFirmwareFileName(fileUrl(fixture("digits.hex"))));
        // The refusal is silent: setFirmwareFileName returns false and shows nothing.
        QCOMPARE(messages.size(), 0);
        QVERIFY(core.worker().firmwareFileOpen());
        // Runs the prepared task to its end on this thread, so the reader can be checked right
        // after it returns.
        core.worker().Worker();
        QVERIFY(!core.worker().firmwareFileOpen());
        QVERIFY(core.setFirmwareFileName(fileUrl(fixture("digits.hex"))));
    }
};

// No window system is needed, so the test also runs where there is no display.
QTEST_GUILESS_MAIN(TestFirmwareFile)
#include "test_firmware_file.moc"
