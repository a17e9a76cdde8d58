/*
 * Runs elfFile over images made by elftest::Image, whole or damaged on purpose. Apart from the one
 * that feeds plain text, the tests start from loaderLikeImage(), change the image before build()
 * or the bytes after it, and hand the result to the reader through a QBuffer that the reader
 * itself opens. The first tests check exact segments and symbols; later ones check what is refused
 * and what still opens without symbols. The last two accept either outcome of open() and look for
 * wrong sizes or a crash.
 */
#include <QBuffer>
#include <QRandomGenerator>
#include <QtTest>

#include "elf_builder.h"
#include "image/elf_file.h"
#include "image_segments.h"

namespace {

elftest::Image loaderLikeImage()
{
    elftest::Image image;
    image.entry = 0x20000101;
    // Values come in the order type, paddr, vaddr, data, memsz. Only the three kPtLoad entries
    // should be delivered. The one at 0x08000000 has a different vaddr, so a reader that took the
    // wrong address would be seen, and the last has 0x400 bytes in memory but none in the file.
    image.segments = {
        {elftest::kPtLoad, 0x20000000, 0x20000000, QByteArray("\x01\x02\x03\x04", 4), 0},
        {elftest::kPtArmExidx, 0x20000100, 0x20000100, QByteArray("\xEE\xEE", 2), 0},
        {elftest::kPtNote, 0, 0, QByteArray("note", 4), 0},
        {elftest::kPtLoad, 0x08000000, 0x20001000, QByteArray("\xAA\xBB\xCC", 3), 0},
        {elftest::kPtLoad, 0x20002000, 0x20002000, QByteArray(), 0x400},
    };
    // theFlashParams appears twice with different values, so the lookup order shows in the result.
    image.symbols = {
        {"theFlashParams", 0x20000200, elfFile::SymbolObject},
        {"FlashBreak", 0x20000111, elfFile::SymbolFunction},
        {"CSTACK$$Limit", 0x20003000, elfFile::SymbolNoType},
        {"theFlashParams", 0x20000999, elfFile::SymbolObject},
    };
    return image;
}

}  // namespace

Q_DECLARE_METATYPE(Segments)

class TestElfFile : public QObject
{
    Q_OBJECT
private slots:
    // PT_NOTE and PT_ARM_EXIDX between loads are skipped, p_paddr is the address, an empty PT_LOAD
    // is delivered empty, and the walk starts again after its end.
    void segmentsAndSymbols()
    {
        QBuffer file;
        file.setData(loaderLikeImage().build());
        elfFile reader;
        QVERIFY(reader.open(&file));
        QCOMPARE(reader.entryPoint(), 0x20000101u);
        // The size in memory is counted: the empty segment adds its 0x400 bytes, 1031 in total,
        // although it delivers no data.
        QCOMPARE(reader.loadSize(), 4u + 3u + 0x400u);
        const Segments expected{{0x20000000, QByteArray("\x01\x02\x03\x04", 4)},
                                {0x08000000, QByteArray("\xAA\xBB\xCC")},
                                {0x20002000, QByteArray()}};
        QCOMPARE(readSegments(reader), expected);
        QCOMPARE(readSegments(reader), expected);

        QCOMPARE(reader.findSymbol(QStringLiteral("theFlashParams"), elfFile::SymbolObject),
                 0x20000200u);  // first wins
        QCOMPARE(reader.findSymbol(QStringLiteral("FlashBreak"), elfFile::SymbolFunction), 0x20000111u);
        // The type is part of the match: the name exists, but as a function.
        QCOMPARE(reader.findSymbol(QStringLiteral("FlashBreak"), elfFile::SymbolObject), elfFile::kNoSymbol);
        QCOMPARE(reader.findSymbol(QStringLiteral("CSTACK$$Limit"), elfFile::SymbolNoType), 0x20003000u);
        QCOMPARE(reader.findSymbol(QStringLiteral("FlashInitEntry"), elfFile::SymbolFunction), elfFile::kNoSymbol);
        reader.close();
        QVERIFY(!file.isOpen());
    }

    void notElfIsRefused()
    {
        QBuffer file;
        file.setData(QByteArray(":020000040800F2\n"));
        elfFile reader;
        // Must come before open(), which prints this text; the test fails if the message never
        // comes.
        QTest::ignoreMessage(QtDebugMsg, "This isn't an ELF file!");
        QVERIFY(!reader.open(&file));
        QVERIFY(!file.isOpen());
    }

    // Firmware files need no symbols: such a file opens, and every lookup answers kNoSymbol.
    void withoutSymbolTable()
    {
        elftest::Image image = loaderLikeImage();
        image.withSymbolTable = false;
        QBuffer file;
        file.setData(image.build());
        elfFile reader;
        QVERIFY(reader.open(&file));
        QCOMPARE(readSegments(reader).size(), 3);
        QCOMPARE(reader.findSymbol(QStringLiteral("theFlashParams"), elfFile::SymbolObject), elfFile::kNoSymbol);
    }

    // The last name runs to the end of the string table: it ends there, nothing beyond is read.
    void nameWithoutTerminatingZero()
    {
        elftest::Image image = loaderLikeImage();
        // Has to be the last symbol, because terminateLastName affects no other.
        image.symbols.append({"FlashBufferEnd", 0x20000800, elfFile::SymbolObject});
        image.terminateLastName = false;
        QBuffer file;
        file.setData(image.build());
        elfFile reader;
        QVERIFY(reader.open(&file));
        QCOMPARE(reader.findSymbol(QStringLiteral("FlashBufferEnd"), elfFile::SymbolObject), 0x20000800u);
    }

    // Hostile headers: refused when the segments cannot be trusted, symbols dropped when only the
    // sections are broken; never a read outside the file.
    void hostileHeaders_data()
    {
        // Each row overwrites one header field: field is its byte offset, width its size in bytes,
        // and opens says whether the file must still be accepted.
        QTest::addColumn<int>("field");
        QTest::addColumn<quint32>("value");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("opens");
        QTest::newRow("huge e_phnum") << elftest::kEPhNum << 0xFFFFu << 2 << false;
        QTest::newRow("e_phoff past the end") << elftest::kEPhOff << 0x7FFFFFF0u << 4 << false;
        // Five headers of 32 bytes from 0xFFFFFFF0 end at 0x90 if added in 32 bits, which looks
        // like a place inside the file; only a wider sum shows the overrun.
        QTest::newRow("e_phoff wraps") << elftest::kEPhOff << 0xFFFFFFF0u << 4 << false;
        QTest::newRow("e_phentsize too small") << elftest::kEPhEntSize << 8u << 2 << false;
        // From here on only the section fields are broken, so the segments stay usable and open()
        // succeeds.
        QTest::newRow("huge e_shnum") << elftest::kEShNum << 0xFFFFu << 2 << true;
        QTest::newRow("e_shoff past the end") << elftest::kEShOff << 0xFFFFFF00u << 4 << true;
        QTest::newRow("e_shstrndx out of range") << elftest::kEShStrNdx << 0x1234u << 2 << true;
    }
    void hostileHeaders()
    {
        QFETCH(int, field);
        QFETCH(quint32, value);
        QFETCH(int, width);
        QFETCH(bool, opens);
        QByteArray bytes = loaderLikeImage().build();
        if (width == 2)
            elftest::put16(bytes, field, static_cast<quint16>(value));
        else
            elftest::put32(bytes, field, value);
        QBuffer file;
        file.setData(bytes);
        elfFile reader;
        QCOMPARE(reader.open(&file), opens);
        if (opens) {
            QCOMPARE(readSegments(reader).size(), 3);
            QCOMPARE(reader.findSymbol(QStringLiteral("theFlashParams"), elfFile::SymbolObject), elfFile::kNoSymbol);
        } else {
            QVERIFY(!file.isOpen());
        }
    }

    void segmentOutsideTheFileIsRefused()
    {
        QByteArray bytes = loaderLikeImage().build();
        const int firstProgramHeader = elftest::kHeaderSize;
        // The first program header follows the 52-byte file header directly. A claim of 16 MB runs
        // far past the end of this small file.
        elftest::put32(bytes, firstProgramHeader + 16, 0x01000000);  // p_filesz
        QBuffer file;
        file.setData(bytes);
        elfFile reader;
        QVERIFY(!reader.open(&file));
    }

    // Every truncation of a good file either is refused or opens with segments that lie inside it.
    void everyTruncation()
    {
        const QByteArray whole = loaderLikeImage().build();
        for (int length = 0; length < whole.size(); ++length) {
            QBuffer file;
            file.setData(whole.left(length));
            elfFile reader;
            if (!reader.open(&file))
                continue;
            qint64 total = 0;
            for (const auto& segment : readSegments(reader))
                total += segment.second.size();
            QVERIFY(total <= length);
            // The answer is not compared, as it depends on how much of the tables is left; the
            // call is made to run the lookup on the shortened file.
            reader.findSymbol(QStringLiteral("CSTACK$$Limit"), elfFile::SymbolNoType);
            reader.close();
        }
    }

    // Random damage anywhere after the magic must never crash the reader.
    void randomDamage()
    {
        const QByteArray whole = loaderLikeImage().build();
        // The fixed seed gives the same damage in each run, so a failure can be repeated.
        QRandomGenerator random(3);
        for (int round = 0; round < 2000; ++round) {
            QByteArray bytes = whole;
            // Positions start at 4 to keep the magic, without which the bytes are not taken for
            // ELF at all. Two hits may fall on one byte or write the value already there, so fewer
            // than four bytes may change.
            for (int hits = 0; hits < 4; ++hits)
                bytes[random.bounded(4, bytes.size())] = static_cast<char>(random.bounded(256));
            QBuffer file;
            file.setData(bytes);
            elfFile reader;
            if (reader.open(&file)) {
                readSegments(reader);
                reader.findSymbol(QStringLiteral("theFlashParams"), elfFile::SymbolObject);
                reader.close();
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestElfFile)
#include "test_elf_file.moc"
