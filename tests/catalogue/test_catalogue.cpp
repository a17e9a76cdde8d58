/*
 * Writes small loader descriptions to disk, has them scanned and checks what becomes of them: the
 * geometry, flags and paths that are read, the defaults for absent elements, and the cause given
 * when a description is refused. Most tests build their XML with description() and pass it to
 * scanWith(), which puts it beside a shared loader image as the only description in a temporary
 * folder. The refusals of the last scan stay in a member, so they must be read before the next
 * one. The final test goes through Core with a folder of several files and watches its signals.
 */
#include <QCoreApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "core/Core.h"
#include "loader/flash_loader_info.h"
#include "loader/loader_texts.h"
#include "test_files.h"

namespace {

// A description around `body`, with a loader image that exists (and a block group unless the
// body has its own).
QByteArray description(const QByteArray& body, const QByteArray& exe = "<exe>loader.elf</exe>")
{
    // A body with its own block element gets no default group; otherwise the default would be
    // added to the tested one and change the totals.
    const QByteArray blocks = body.contains("<block>") ? QByteArray() : QByteArray("<block>4 0x400</block>");
    // The default page stands before the body. As the last page element wins, a body can override
    // it with its own.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<flash_device>" + exe + "<page>256</page>" + blocks + body +
           "</flash_device>\n";
}

}  // namespace

// The fixture folder and the list of refusals are shared by the tests. Each slot puts in its own
// description through scanWith(), so the slots do not depend on their order.
class TestCatalogue : public QObject
{
    Q_OBJECT
private:
    // Holds loader.elf for the whole run and one.flash during a scan; the folder is deleted with
    // the test object.
    QTemporaryDir dir;

    // The scan reports absolute paths, so expected paths are built from the absolute form as well.
    QString loaderDir() const { return QDir(dir.path()).absolutePath(); }

    QStringList refusals;  // those of the last scan

    // Scans the folder with `content` as its single description. The list has one entry if the
    // description is accepted and none if it is refused, in which case `refusals` holds the
    // reason.
    QList<FlashLoaderInfo> scanWith(const QByteArray& content)
    {
        writeFile(dir.filePath("one.flash"), content);
        // The list is handed to the scan by reference; without clearing it, messages of an earlier
        // scan could be taken for those of this one.
        refusals.clear();
        QList<FlashLoaderInfo> list = readFlashLoaderDirectory(dir.path(), refusals);
        // Removed at once, so no description is left behind for a later test; the result is
        // already in memory.
        QFile::remove(dir.filePath("one.flash"));
        return list;
    }

private slots:
    // The scan needs an image it can open, not a valid ELF, so any content will do.
    void initTestCase() { writeFile(dir.filePath("loader.elf"), "image"); }

    void geometry()
    {
        // Sizes are hexadecimal even without a prefix: "4 4000" means four blocks of 0x4000. With
        // 8 * 0x1000 = 0x8000 before them the flash totals 0x18000 bytes in 12 blocks.
        const QList<FlashLoaderInfo> list = scanWith(description(
            "<block>8 0x1000</block><block>4 4000</block><flash_base>0x08000000</flash_base><page>1024</page>"));
        QCOMPARE(list.size(), 1);
        const FlashLoaderInfo& info = list[0];
        QCOMPARE(info.name, QStringLiteral("one"));
        QCOMPARE(info.groupCount, 2u);
        QCOMPARE(info.totalBlocks, 12u);
        QCOMPARE(info.totalSize, 0x18000u);
        QCOMPARE(info.page, 1024u);  // the last page element wins
        // Blocks are numbered from 0 across the groups. The first eight take 0x8000 bytes, so
        // block 8, the first of the second group, starts at 0x08008000, and block 9 starts 0x4000
        // further on.
        QCOMPARE(info.blockStart(9), 0x0800C000u);
        QCOMPARE(info.blockStart(8), 0x08008000u);
        QCOMPARE(info.exe, loaderDir() + "/loader.elf");
        // The description names neither a baud rate nor a UART, so these are the defaults.
        QCOMPARE(info.uart_baud, 9600u);
        QVERIFY(!info.uart);
    }

    // The write unit and the information block: defaults, values, and units the flash does not
    // divide into (such a description is no loader).
    void writeUnitAndInformationBlock()
    {
        // value(0) gives a default-built entry when the list is empty, where an index would reach
        // outside it.
        FlashLoaderInfo plain = scanWith(description("<block>4 0x1000</block>")).value(0);
        QCOMPARE(plain.writeUnit, 8u);
        QCOMPARE(plain.info.count, 0u);
        // The argument alone is not enough: with no information block described there is nothing
        // to select.
        QVERIFY(!plain.selectsInfoBlock({"--info_memory"}));

        // The three fields of info_block are count, size and stride. The write unit of 32 is
        // accepted because it divides both the block size and the base address 0.
        const FlashLoaderInfo info = scanWith(description("<block>4 0x8000</block><write_unit>32</write_unit>"
                                                          "<info_block>2 0x800 0x8000</info_block>"))
                                         .value(0);
        QCOMPARE(info.writeUnit, 32u);
        QCOMPARE(info.info.count, 2u);
        QCOMPARE(info.info.size, 0x800u);
        QCOMPARE(info.info.stride, 0x8000u);
        // An argument extended by "_boot" still selects the information block while one extended
        // by "x" does not, so a plain prefix comparison would be wrong.
        QVERIFY(info.selectsInfoBlock({"--erase_all", "--info_memory_boot"}));
        QVERIFY(!info.selectsInfoBlock({"--erase_all", "--info_memoryx"}));
        // A stride that is left out equals the block size, which places the blocks end to end.
        QCOMPARE(scanWith(description("<info_block>1 0x1000</info_block>")).value(0).info.stride, 0x1000u);

        // The units fail in turn because 0x1000 is no multiple of 24, because 0 divides nothing,
        // because 0x1010 / 32 leaves a remainder of 16, and because the base 0x10 is not aligned
        // to 32. The last body names no blocks and gets the default group.
        for (const QByteArray& body : {QByteArray("<block>4 0x1000</block><write_unit>24</write_unit>"),
                                       QByteArray("<block>4 0x1000</block><write_unit>0</write_unit>"),
                                       QByteArray("<block>4 0x1010</block><write_unit>32</write_unit>"),
                                       QByteArray("<flash_base>0x10</flash_base><write_unit>32</write_unit>")})
            QVERIFY2(scanWith(description(body)).isEmpty(), body.constData());
    }

    // The RAM map: none when the description names none, every area in order, and areas that
    // hold nothing or leave the address space make no loader.
    void ramAreas()
    {
        QVERIFY(scanWith(description("<block>4 0x1000</block>")).value(0).ramAreas().isEmpty());
        // The second area has extra blanks around and between its fields; they must not matter.
        const FlashLoaderInfo info =
            scanWith(description("<block>4 0x1000</block><ram>0x02000000 0x20000</ram><ram> 0x20000000  0x4000 </ram>"))
                .value(0);
        QCOMPARE(info.ramAreas().size(), 2);
        // The end is the first address after the area: 0x02000000 + 0x20000 = 0x02020000. Both
        // bounds are 64 bits wide, so an area reaching the top of the 32-bit space can still have
        // an end.
        QCOMPARE(info.ramAreas()[0].start, quint64(0x02000000));
        QCOMPARE(info.ramAreas()[0].end, quint64(0x02020000));
        QCOMPARE(info.ramAreas()[1].start, quint64(0x20000000));
        QCOMPARE(info.ramAreas()[1].end, quint64(0x20004000));
        // A size of 0, a missing size, and an area ending at 0xFFFFF000 + 0x2000 = 0x100001000,
        // beyond 32 bits.
        for (const QByteArray& body : {QByteArray("<block>4 0x1000</block><ram>0x20000000 0</ram>"),
                                       QByteArray("<block>4 0x1000</block><ram>0x20000000</ram>"),
                                       QByteArray("<block>4 0x1000</block><ram>0xFFFFF000 0x2000</ram>")})
            QVERIFY2(scanWith(description(body)).isEmpty(), body.constData());
    }

    // The direct-read flag: none named lets the bus read; a named one is kept as written; one
    // that names no aligned register or no bit 0 to 31 is named but never usable, so the
    // loader reads.
    void directReadFlag_data()
    {
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<bool>("named");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<quint32>("address");
        QTest::addColumn<quint32>("bit");
        // 32 marks a bit that was not read: it lies just outside 0 to 31. For an absent element
        // the test does not compare address and bit.
        QTest::newRow("absent") << QByteArray() << false << false << 0u << 32u;
        QTest::newRow("boot-area") << QByteArray("<direct_read>0x40060038 11</direct_read>") << true << true
                                   << 0x40060038u << 11u;
        // The address is hexadecimal with or without a prefix, while the bit is decimal: 11 in the
        // row above means bit 11, not 17.
        QTest::newRow("spaces, no prefix")
            << QByteArray("<direct_read> 400D8038  0 </direct_read>") << true << true << 0x400D8038u << 0u;
        QTest::newRow("bit 32") << QByteArray("<direct_read>0x40060038 32</direct_read>") << true << false
                                << 0x40060038u << 32u;
        QTest::newRow("no bit") << QByteArray("<direct_read>0x40060038</direct_read>") << true << false << 0x40060038u
                                << 32u;
        // An unreadable bit falls back to 32 and not to 0, since 0 would be a valid bit and make
        // the flag usable.
        QTest::newRow("bit not a number")
            << QByteArray("<direct_read>0x40060038 b11</direct_read>") << true << false << 0x40060038u << 32u;
        // 0x40060039 is no multiple of 4. The values are kept as written, so only usable() tells
        // that the flag is of no use.
        QTest::newRow("unaligned") << QByteArray("<direct_read>0x40060039 11</direct_read>") << true << false
                                   << 0x40060039u << 11u;
        // A surplus field spoils the bit but not the address.
        QTest::newRow("three fields") << QByteArray("<direct_read>0x40060038 11 1</direct_read>") << true << false
                                      << 0x40060038u << 32u;
    }

    void directReadFlag()
    {
        QFETCH(QByteArray, element);
        QFETCH(bool, named);
        QFETCH(bool, usable);
        QFETCH(quint32, address);
        QFETCH(quint32, bit);
        const QList<FlashLoaderInfo> list = scanWith(description("<block>4 0x1000</block>" + element));
        // An unusable flag does not refuse the description: the loader is listed in every row.
        QCOMPARE(list.size(), 1);
        const FlashLoaderInfo::DirectReadFlag& flag = list[0].directRead;
        QCOMPARE(flag.named, named);
        QCOMPARE(flag.usable(), usable);
        if (named) {
            QCOMPARE(flag.address, address);
            QCOMPARE(flag.bit, bit);
        }
    }

    void eleventhBlockChangesNothing()
    {
        // Eleven groups of one block, one more than an entry can hold. The eleventh is left out of
        // the totals too: 10 * 0x100 = 0xA00. The loader itself stays in the list.
        QByteArray blocks;
        for (int i = 0; i < 11; ++i)
            blocks += "<block>1 0x100</block>";
        const QList<FlashLoaderInfo> list = scanWith(description(blocks));
        QCOMPARE(list[0].groupCount, 10u);
        QCOMPARE(list[0].totalBlocks, 10u);
        QCOMPARE(list[0].totalSize, 0xA00u);
    }

    void elementValues_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("uart");
        QTest::addColumn<quint32>("baud");
        QTest::addColumn<quint32>("flashBase");
        QTest::newRow("uart 1") << QByteArray("<uart>1</uart><uart_baud>115200</uart_baud>") << true << 115200u << 0u;
        // Only the value 1 switches the UART on; the baud rate keeps its default of 9600.
        QTest::newRow("uart 2 is not uart") << QByteArray("<uart>2</uart>") << false << 9600u << 0u;
        // A number that is present but unreadable becomes 0, which differs from an absent baud
        // rate with its default of 9600. The description is still accepted.
        QTest::newRow("numbers that do not parse are 0")
            << QByteArray("<uart_baud>fast</uart_baud><flash_base>zz</flash_base>") << false << 0u << 0u;
        // Elements are found at any depth, whatever the names of those around them.
        QTest::newRow("nested anywhere") << QByteArray(
                                                "<target><memory><flash_base>1FFF0000</flash_base></memory></target>")
                                         << false << 9600u << 0x1FFF0000u;
    }
    void elementValues()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, uart);
        QFETCH(quint32, baud);
        QFETCH(quint32, flashBase);
        const QList<FlashLoaderInfo> list = scanWith(description(body));
        QCOMPARE(list.size(), 1);
        QCOMPARE(list[0].uart, uart);
        QCOMPARE(list[0].uart_baud, baud);
        QCOMPARE(list[0].flash_base, flashBase);
    }

    // Paths name a file in the loader directory: only the part after the last separator counts.
    void pathsStayInTheLoaderDirectory_data()
    {
        // `exe` is the whole element, so a row can also leave it out; `listed` tells whether a
        // loader comes of it.
        QTest::addColumn<QByteArray>("exe");
        QTest::addColumn<bool>("listed");
        QTest::newRow("windows path") << QByteArray("<exe>C:\\Tools\\Vexlo\\loader.elf</exe>") << true;
        QTest::newRow("posix path") << QByteArray("<exe>/opt/other/loader.elf</exe>") << true;
        // The climbing part is cut off with the rest of the path, so this names the loader.elf
        // inside the folder and is listed.
        QTest::newRow("climbing out") << QByteArray("<exe>..\\..\\loader.elf</exe>") << true;
        // After the cut ".." remains, which names a folder and no image.
        QTest::newRow("dot dot") << QByteArray("<exe>sub/..</exe>") << false;
        QTest::newRow("dot") << QByteArray("<exe>.</exe>") << false;
        // Nothing follows the last separator, so no file name is left.
        QTest::newRow("separator at the end") << QByteArray("<exe>loader\\</exe>") << false;
        QTest::newRow("missing image") << QByteArray("<exe>absent.elf</exe>") << false;
        QTest::newRow("no exe") << QByteArray() << false;
    }
    void pathsStayInTheLoaderDirectory()
    {
        QFETCH(QByteArray, exe);
        QFETCH(bool, listed);
        const QList<FlashLoaderInfo> list = scanWith(description("", exe));
        QCOMPARE(list.size(), listed ? 1 : 0);
        // However the path was written, a listed loader must point to the one image in the scanned
        // folder.
        if (listed)
            QCOMPARE(list[0].exe, loaderDir() + "/loader.elf");
    }

    void scriptThatDoesNotOpenIsDropped()
    {
        writeFile(dir.filePath("events.js"), "// events");
        // The script's path is cut to its last part just like the image's, so the folder "scripts"
        // need not exist.
        QList<FlashLoaderInfo> list = scanWith(description("<js>scripts\\events.js</js>"));
        QCOMPARE(list[0].js, loaderDir() + "/events.js");
        // Must be set before the scan that prints the message. It also makes the message
        // compulsory: the test fails if it does not come.
        QTest::ignoreMessage(QtDebugMsg, qPrintable("Error open script file: " + loaderDir() + "/gone.js"));
        list = scanWith(description("<js>gone.js</js>"));
        // A missing script costs the loader only its script, whereas a missing image costs it its
        // place in the list.
        QCOMPARE(list.size(), 1);
        QVERIFY(list[0].js.isEmpty());
    }

    // A description that cannot be used is refused while scanning, with a message naming its
    // file and the fault: without a page size the buffer placement cannot divide, without
    // blocks (or with a group of none) flash data would take the RAM path.
    void refusedWithTheirCause_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("cause");
        // These rows do not use description(), whose default page and blocks would hide the very
        // omissions under test.
        const QByteArray head = "<flash_device><exe>loader.elf</exe>";
        QTest::newRow("page 0") << head + "<page>0</page><block>4 0x400</block></flash_device>"
                                << loadertexts::kNoPageSize;
        QTest::newRow("no page") << head + "<block>4 0x400</block></flash_device>" << loadertexts::kNoPageSize;
        // The base plus two blocks, 0xFFFF0000 + 0x20000, ends at 0x100010000 and so passes the
        // 32-bit limit.
        QTest::newRow("flash beyond 4 GB")
            << head + "<page>4</page><flash_base>0xFFFF0000</flash_base><block>2 0x10000</block></flash_device>"
            << loadertexts::kBeyondAddressSpace;
        QTest::newRow("no blocks") << head + "<page>256</page></flash_device>" << loadertexts::kNoBlocks;
        QTest::newRow("zero blocks") << head + "<page>256</page><block>0 0x400</block></flash_device>"
                                     << loadertexts::kBlockGroupOutOfRange.arg(1);
        // Groups are counted from 1 in the message: the first is valid here, so the cause names
        // group 2.
        QTest::newRow("blocks of size 0")
            << head + "<page>256</page><block>4 0x400</block><block>4 0</block></flash_device>"
            << loadertexts::kBlockGroupOutOfRange.arg(2);
        // "many" is read as 0 and meets the same refusal as a written count of 0.
        QTest::newRow("count that does not parse") << head + "<page>256</page><block>many 0x400</block></flash_device>"
                                                   << loadertexts::kBlockGroupOutOfRange.arg(1);
        QTest::newRow("no closing tag") << head + "<page>256</page><block>4 0x400</block>"
                                        << loadertexts::kNoClosingTag;
        QTest::newRow("mismatched tag")
            << QByteArray("<f><exe>loader.elf</exe><page>512</page>\n<block>2 0x200</block><oops></f><page>9</page>")
            << loadertexts::kMalformedXml.arg(2);
        QTest::newRow("missing image") << description("", "<exe>absent.elf</exe>") << loadertexts::kImageUnreadable;
    }
    void refusedWithTheirCause()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, cause);
        QCOMPARE(scanWith(content).size(), 0);
        // Comparing whole lists checks the text and also that there is exactly one refusal. The
        // scan in the line above fills the list, so it has to come first.
        QCOMPARE(refusals, QStringList{loadertexts::kDescriptionRefused.arg(loaderDir() + "/one.flash", cause)});
    }

    void argumentsDocumentation_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("text");
        const QString russian = QStringLiteral("--info_memory: информационная память");
        QTest::newRow("UTF-8 file") << description("<args_doc>" + russian.toUtf8() + "</args_doc>") << russian;
        // The header declares Latin-1 but the bytes are UTF-8. Decoding by the header garbles the
        // Cyrillic text, so the scan has to recover the UTF-8 reading.
        QTest::newRow("UTF-8 bytes read as Latin-1")
            << ("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><f><exe>loader.elf</exe><page>4</page><block>1 "
                "0x100</block><args_doc>" +
                russian.toUtf8() + "</args_doc></f>")
            << russian;
        // The byte E9 followed by "<" is not valid UTF-8, so here the declared Latin-1 reading
        // must stand.
        QTest::newRow("Latin-1 text that is no UTF-8")
            << QByteArray("<?xml version=\"1.0\" "
                          "encoding=\"ISO-8859-1\"?><f><exe>loader.elf</exe><page>4</page><block>1 0x100</block>"
                          "<args_doc>caf\xE9</args_doc></f>")
            << QStringLiteral("café");
    }
    void argumentsDocumentation()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, text);
        const QList<FlashLoaderInfo> list = scanWith(content);
        QCOMPARE(list.size(), 1);
        QCOMPARE(list[0].args_doc, text);
    }

    // Through Core: the folder beside the executable, case-insensitive name order, names up to the
    // first dot, only the exact "flash" suffix, and selection by exact name.
    void coreCatalogue()
    {
        // The process number keeps test runs going on at the same time out of each other's folder.
        const QString folder = QStringLiteral("catalogue_fixture_%1").arg(QCoreApplication::applicationPid());
        QDir appDir(QCoreApplication::applicationDirPath());
        QVERIFY(appDir.mkpath(folder));
        const QString path = appDir.filePath(folder);
        writeFile(path + "/loader.elf", "image");
        writeFile(path + "/b.flash", description("<uart>1</uart><args_doc>B args</args_doc>"));
        writeFile(path + "/A.flash", description("<args_doc>A args</args_doc>"));
        // Cut at the first dot this becomes "a", beside the "A" of A.flash; both must stay in the
        // catalogue.
        writeFile(path + "/a.b.flash", description(""));
        writeFile(path + "/C.FLASH", description(""));
        writeFile(path + "/notes.txt", "no description");

        Core core;
        // The spies must exist before the search, as they record only signals sent after their
        // creation.
        QSignalSpy added(&core, &Core::qmlAddFlashLoader);
        QSignalSpy uart(&core, &Core::qmlUartPresent);
        core.findFlashLoaders(folder);
        // C.FLASH is missing because the suffix is matched with its case. The file names a.b.flash
        // and A.flash, compared without case, first differ after the dot, where b comes before f.
        QCOMPARE(core.availableFlashLoaders(), (QStringList{"a", "A", "b"}));
        QCOMPARE(added.size(), 3);
        // One signal per loader, in catalogue order, with the name and its argument text; index 0
        // belongs to "a".
        QCOMPARE(added[1], (QVariantList{"A", "A args"}));
        QCOMPARE(added[2], (QVariantList{"b", "B args"}));

        core.setFlashLoader("b");
        QCOMPARE(uart.size(), 1);
        QCOMPARE(uart[0][0].toBool(), true);
        // Neither name is in the catalogue, as "B" is not "b". Such a selection must send no
        // signal, so the count stays at 1.
        core.setFlashLoader("B");
        core.setFlashLoader("missing");
        QCOMPARE(uart.size(), 1);

        // A folder that does not exist empties the catalogue instead of leaving the loaders of the
        // last search in it.
        core.findFlashLoaders("no_such_folder");
        QVERIFY(core.availableFlashLoaders().isEmpty());
        QDir(path).removeRecursively();
    }
};

// A QCoreApplication is needed because coreCatalogue() makes its folder beside the executable.
QTEST_GUILESS_MAIN(TestCatalogue)
#include "test_catalogue.moc"
