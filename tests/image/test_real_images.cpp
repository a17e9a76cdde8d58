// The readers against files made by the Arm toolchain of this build: the example programs (ELF
// and the HEX that objcopy made from it) give the same CRC, and the loader images show the
// program headers and symbols that readelf shows.

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include "core/Core.h"
#include "image/elf_file.h"
#include "image_segments.h"
#include "test_files.h"

namespace {

// Sorted by name. A folder that does not exist gives an empty list, which the tests turn into a
// skip.
QStringList filesIn(const QString& dir, const QString& pattern)
{
    QStringList paths;
    for (const QString& name : QDir(dir).entryList({pattern}, QDir::Files, QDir::Name))
        paths.append(dir + "/" + name);
    return paths;
}

// A run that fails gives an empty text and no error of its own; the caller notices because no
// symbol line is then checked.
QString readelf(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral(READELF), arguments);
    process.waitForFinished();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The spy is made anew in each call, so its first entry belongs to this load although core is
// shared. A refused file gives an empty string.
QString crcShown(Core& core, const QString& path)
{
    QSignalSpy crcs(&core, &Core::qmlShowCrc);
    if (!core.setFirmwareFileName(fileUrl(path)) || crcs.isEmpty())
        return {};
    return crcs[0][0].toString();
}

}  // namespace

class TestRealImages : public QObject
{
    Q_OBJECT
private slots:
    void elfAndHexTwinsHaveOneCrc()
    {
        const QStringList elves = filesIn(QStringLiteral(BUILD_DIR "/examples"), "*.elf");
        if (elves.isEmpty())
            QSKIP("no example programs in this build");
        Core core;
        for (const QString& elf : elves) {
            // Three characters are cut, so the dot stays: name.elf becomes name.hex. A program
            // without that twin is passed over.
            const QString hex = elf.left(elf.size() - 3) + "hex";
            if (!QFile::exists(hex))
                continue;
            const QString elfCrc = crcShown(core, elf);
            // Without this check two failed loads would compare equal, both being empty.
            QVERIFY2(!elfCrc.isEmpty(), qPrintable(elf));
            QCOMPARE(crcShown(core, hex), elfCrc);
        }
    }

    void loaderImagesMatchReadelf()
    {
        if (QStringLiteral(READELF).isEmpty())
            QSKIP("no arm-none-eabi-readelf");
        const QStringList images = filesIn(QStringLiteral(BUILD_DIR "/flashloaders_plastic"), "*.elf");
        if (images.isEmpty())
            QSKIP("no loader images in this build");
        // Captures, in order: file offset, virtual address, physical address, size in the file,
        // size in memory. The comparison uses the last three.
        const QRegularExpression load(
            "^\\s*LOAD\\s+0x([0-9a-f]+)\\s+0x([0-9a-f]+)\\s+0x([0-9a-f]+)\\s+0x([0-9a-f]+)\\s+0x([0-9a-f]+)");
        // Takes the value, the type and the name; section and file symbols do not match, nor does
        // a line without a name.
        const QRegularExpression symbol(
            "^\\s*\\d+:\\s+([0-9a-f]+)\\s+\\d+\\s+(NOTYPE|OBJECT|FUNC)\\s+\\S+\\s+\\S+\\s+\\S+\\s+(\\S+)$");
        for (const QString& path : images) {
            QFile file(path);
            elfFile reader;
            QVERIFY(reader.open(&file));

            quint32 memorySize = 0;
            QVector<QPair<quint32, int>> expected;
            for (const QString& line : readelf({"-lW", path}).split('\n')) {
                const QRegularExpressionMatch m = load.match(line);
                if (m.hasMatch()) {
                    expected.append({m.captured(3).toUInt(nullptr, 16), m.captured(4).toInt(nullptr, 16)});
                    // Memory sizes include zero-filled parts without bytes in the file, so the sum
                    // can exceed the bytes delivered.
                    memorySize += m.captured(5).toUInt(nullptr, 16);
                }
            }
            QVector<QPair<quint32, int>> delivered;
            for (const auto& segment : readSegments(reader))
                delivered.append({segment.first, segment.second.size()});
            QCOMPARE(delivered, expected);
            QCOMPARE(reader.loadSize(), memorySize);

            // The first symbol of each name and type in table order is the one found.
            QSet<QString> seen;
            int checked = 0;
            for (const QString& line : readelf({"-sW", path}).split('\n')) {
                const QRegularExpressionMatch m = symbol.match(line);
                if (!m.hasMatch())
                    continue;
                // The numbers are the ELF symbol types: 2 function, 1 object, 0 no type.
                const quint8 type = m.captured(2) == "FUNC" ? 2 : m.captured(2) == "OBJECT" ? 1 : 0;
                // The type is part of the key because one name can stand under two types, and each
                // of them is looked up.
                const QString key = m.captured(3) + "/" + QString::number(type);
                if (seen.contains(key))
                    continue;
                seen.insert(key);
                QCOMPARE(reader.findSymbol(m.captured(3), type), m.captured(1).toUInt(nullptr, 16));
                ++checked;
            }
            // Guards against an empty or changed readelf output, with which the loop would pass
            // without comparing anything.
            QVERIFY(checked > 0);
            QVERIFY(reader.findSymbol(QStringLiteral("theFlashParams"), elfFile::SymbolObject) != elfFile::kNoSymbol);
            QVERIFY(reader.findSymbol(QStringLiteral("FlashInitEntry"), elfFile::SymbolFunction) != elfFile::kNoSymbol);
            reader.close();
        }
    }
};

QTEST_GUILESS_MAIN(TestRealImages)
#include "test_real_images.moc"
