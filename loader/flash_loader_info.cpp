/*
 * Reads the loader descriptions of a directory and keeps the ones that can be used.
 * readFlashLoaderDirectory passes each file to parseFlashLoaderDescription, which collects values
 * without judging them, and then to flashLoaderRefusal, which gives the first fault found. Numbers
 * that cannot be read become 0, and the refusal relies on that to catch bad sizes and counts. The
 * parsed block groups are what blockStart later walks to find an address.
 */
#include "loader/flash_loader_info.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextCodec>
#include <QXmlStreamReader>
#include <algorithm>

#include "base/debug_line.h"
#include "base/shown_name.h"
#include "loader/loader_texts.h"

namespace {

constexpr int kMaxDescriptions = 255;  // the selected index is 8 bits wide
const QString kDescriptionSuffix = QStringLiteral("flash");
// Kept in 64 bits so that an area ending exactly at the top of the 32-bit space can be told from
// one that ends at 0.
constexpr quint64 kAddressSpace = quint64(1) << 32;

// Text that is no number in the base, or does not fit 32 bits, gives 0. "0x800" in base 16 gives
// 2048.
quint32 parseNumber(QString text, int base)
{
    text = text.trimmed();
    if (base == 16 && text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        text = text.mid(2);
    bool ok = false;
    const quint32 value = text.toUInt(&ok, base);
    return ok ? value : 0;
}

// The element text names a file in the loader directory: only what follows the last separator
// counts, so a description cannot point outside its own directory.
QString resolveInLoaderDir(const QString& loaderDir, const QString& text)
{
    // Both kinds of separator count on every platform. With neither, the index is -1 and the whole
    // text is the name; "..\bin\a.out" gives "a.out".
    const int separator = std::max(text.lastIndexOf(QLatin1Char('\\')), text.lastIndexOf(QLatin1Char('/')));
    const QString fileName = text.mid(separator + 1).trimmed();
    if (fileName.isEmpty() || fileName == QLatin1String(".") || fileName == QLatin1String(".."))
        return {};
    return loaderDir + QLatin1Char('/') + fileName;
}

// Older descriptions carry UTF-8 bytes that an 8-bit reading turned into one character each; they
// are narrowed back and decoded as UTF-8, up to the first zero byte. Text that is already proper
// Unicode (characters beyond Latin-1, or bytes that are no UTF-8) is kept as it is.
QString argumentsDocText(const QString& text)
{
    const QString upToZero = text.left(text.indexOf(QChar(0)));
    // This must come before toLatin1, which would lose characters beyond U+00FF.
    for (const QChar c : upToZero)
        if (c.unicode() > 0xFF)
            return upToZero;
    const QByteArray bytes = upToZero.toLatin1();
    QTextCodec::ConverterState state;
    // The characters U+00C3 U+00A9 go back to the bytes C3 A9 and decode to the single character
    // U+00E9.
    const QString decoded = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    // remainingChars catches a UTF-8 sequence cut off at the end, which invalidChars alone does
    // not report.
    return state.invalidChars == 0 && state.remainingChars == 0 ? decoded : upToZero;
}

void addBlockGroup(FlashLoaderInfo& info, const QString& text)
{
    // The group array has a fixed size, so this test keeps the write below inside it.
    if (info.groupCount >= FlashLoaderInfo::kMaxBlockGroups)
        return;
    // The text is a decimal count, a blank and a hexadecimal size: "16 800" is 16 blocks of 2048
    // bytes. Without a blank the size becomes 0, which flashLoaderRefusal turns away.
    const int blank = text.indexOf(QLatin1Char(' '));
    const quint32 count = parseNumber(text.left(blank), 10);
    const quint32 size = blank < 0 ? 0 : parseNumber(text.mid(blank + 1), 16);
    info.blocks[info.groupCount++] = {count, size};
    info.totalBlocks += count;
    // This product and sum are 32 bits wide and can wrap; flashLoaderRefusal adds the sizes up
    // again in 64 bits before the description is accepted.
    info.totalSize += count * size;
}

// "count size [stride]": decimal count, hexadecimal size and stride; the stride defaults to the
// size (areas back to back).
FlashLoaderInfo::InfoBlock parseInfoBlock(const QString& text)
{
    // simplified() folds runs of white space into one blank, so the fields keep their positions; a
    // missing field reads as 0.
    const QStringList fields = text.simplified().split(QLatin1Char(' '));
    FlashLoaderInfo::InfoBlock info;
    info.count = parseNumber(fields.value(0), 10);
    info.size = parseNumber(fields.value(1), 16);
    info.stride = fields.size() > 2 ? parseNumber(fields.value(2), 16) : info.size;
    return info;
}

// "start size", both hexadecimal.
ByteRange parseRamArea(const QString& text)
{
    const QStringList fields = text.simplified().split(QLatin1Char(' '));
    // The 64-bit start keeps the end from wrapping: 0xFFFFF000 with size 1000 ends at 0x100000000,
    // which is still accepted.
    const quint64 start = parseNumber(fields.value(0), 16);
    return {start, start + parseNumber(fields.value(1), 16)};
}

// The loaders' options that switch their work from main flash to the information block.
const QStringList kInfoBlockOptions = {QStringLiteral("--info_memory"), QStringLiteral("--info_memory_boot"),
                                       QStringLiteral("--info_memory_factory")};

// A power of two shares no bit with the number below it: 8 & 7 is 0, but 12 & 11 is 8. Zero would
// pass that test and is excluded by itself.
bool isPowerOfTwo(quint32 n) { return n != 0 && (n & (n - 1)) == 0; }

bool canOpen(const QString& path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return false;
    file.close();
    return true;
}

}  // namespace

// Uses up the index group by group. With 4 blocks of 0x4000 and then blocks of 0x10000, index 5
// takes 4 * 0x4000 from the first group and 1 * 0x10000 from the second, so it starts at
// flash_base + 0x20000.
quint32 FlashLoaderInfo::blockStart(quint32 index) const
{
    quint32 address = flash_base;
    for (quint32 group = 0; group < groupCount; ++group) {
        const quint32 inGroup = std::min(index, blocks[group].count);
        address += inGroup * blocks[group].size;
        index -= inGroup;
        if (index == 0)
            break;
    }
    return address;
}

bool FlashLoaderInfo::selectsInfoBlock(const QStringList& arguments) const
{
    // Without an info_block element count and size stay 0, and the options then change nothing.
    if (info.count == 0 || info.size == 0)
        return false;
    // An argument must equal an option in full; a longer one that merely begins with it does not
    // count.
    for (const QString& argument : arguments)
        if (kInfoBlockOptions.contains(argument))
            return true;
    return false;
}

// Elements are matched by name at any depth, and unknown ones are passed over. A repeated element
// replaces the earlier value, except that ram and block add one more entry each. readElementText
// moves the reader to the element's end tag, so the loop goes on behind it.
FlashLoaderInfo parseFlashLoaderDescription(QIODevice& description, const QString& loaderDir, const QString& name)
{
    FlashLoaderInfo info;
    info.name = name;
    QXmlStreamReader xml(&description);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringRef element = xml.name();
        if (element == QLatin1String("exe"))
            info.exe = resolveInLoaderDir(loaderDir, xml.readElementText(QXmlStreamReader::IncludeChildElements));
        else if (element == QLatin1String("page"))
            info.page = parseNumber(xml.readElementText(QXmlStreamReader::IncludeChildElements), 10);
        else if (element == QLatin1String("write_unit"))
            info.writeUnit = parseNumber(xml.readElementText(QXmlStreamReader::IncludeChildElements), 10);
        else if (element == QLatin1String("info_block"))
            info.info = parseInfoBlock(xml.readElementText(QXmlStreamReader::IncludeChildElements));
        else if (element == QLatin1String("ram"))
            info.ram.append(parseRamArea(xml.readElementText(QXmlStreamReader::IncludeChildElements)));
        else if (element == QLatin1String("block"))
            addBlockGroup(info, xml.readElementText(QXmlStreamReader::IncludeChildElements));
        else if (element == QLatin1String("flash_base"))
            info.flash_base = parseNumber(xml.readElementText(QXmlStreamReader::IncludeChildElements), 16);
        else if (element == QLatin1String("uart"))
            info.uart = parseNumber(xml.readElementText(QXmlStreamReader::IncludeChildElements), 10) == 1;
        else if (element == QLatin1String("uart_exe"))
            info.uart_exe = resolveInLoaderDir(loaderDir, xml.readElementText(QXmlStreamReader::IncludeChildElements));
        else if (element == QLatin1String("uart_baud"))
            info.uart_baud = parseNumber(xml.readElementText(QXmlStreamReader::IncludeChildElements), 10);
        else if (element == QLatin1String("js"))
            info.js = resolveInLoaderDir(loaderDir, xml.readElementText(QXmlStreamReader::IncludeChildElements));
        else if (element == QLatin1String("args_doc"))
            info.args_doc = argumentsDocText(xml.readElementText(QXmlStreamReader::IncludeChildElements));
    }
    // A text cut short also counts for hasError, so it is tested first to get its own message. The
    // fields read so far stay filled in.
    if (xml.error() == QXmlStreamReader::PrematureEndOfDocumentError)
        info.readFault = loadertexts::kNoClosingTag;
    else if (xml.hasError())
        info.readFault = loadertexts::kMalformedXml.arg(xml.lineNumber());
    return info;
}

QString flashLoaderRefusal(const FlashLoaderInfo& info)
{
    if (!info.readFault.isEmpty())
        return info.readFault;
    if (!canOpen(info.exe))
        return loadertexts::kImageUnreadable;
    if (info.page == 0)
        return loadertexts::kNoPageSize;
    // Without blocks the flash would be empty, and flash data would take the RAM path.
    if (info.groupCount == 0)
        return loadertexts::kNoBlocks;
    // In 32 bits, 65536 blocks of 0x10000 bytes would come out as 0 and pass as an empty flash.
    quint64 size = 0;
    for (quint32 group = 0; group < info.groupCount; ++group) {
        if (info.blocks[group].count == 0 || info.blocks[group].size == 0)
            return loadertexts::kBlockGroupOutOfRange.arg(group + 1);
        size += quint64(info.blocks[group].count) * info.blocks[group].size;
    }
    if (info.flash_base + size > kAddressSpace)
        return loadertexts::kBeyondAddressSpace;
    // The power-of-two test also rejects 0, and must stand first because the remainder would
    // otherwise divide by zero.
    if (!isPowerOfTwo(info.writeUnit) || info.flash_base % info.writeUnit != 0)
        return loadertexts::kBadWriteUnit;
    // With an aligned flash_base and whole units in each block, every block starts on a unit
    // boundary and no unit spans two blocks.
    for (quint32 group = 0; group < info.groupCount; ++group)
        if (info.blocks[group].size % info.writeUnit != 0)
            return loadertexts::kBlockNotWholeUnits;
    for (const ByteRange& area : info.ram)
        if (area.start == area.end || area.end > kAddressSpace)
            return loadertexts::kBadRamArea;
    return {};
}

QList<FlashLoaderInfo> readFlashLoaderDirectory(const QString& dirPath, QStringList& refusals)
{
    QList<FlashLoaderInfo> list;
    const QDir dir(dirPath);
    // A missing directory gives an empty list and no refusal.
    if (!dir.exists())
        return list;
    const QString loaderDir = dir.absolutePath();
    const QFileInfoList files = dir.entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& file : files) {
        // The suffix is what follows the last dot, and the comparison is case-sensitive.
        if (file.suffix() != kDescriptionSuffix)
            continue;
        QFile description(file.absoluteFilePath());
        if (!description.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        // baseName() stops at the first dot, so "a.b.flash" gets the name "a".
        FlashLoaderInfo info = parseFlashLoaderDescription(description, loaderDir, file.baseName());
        description.close();

        // A script that does not open costs the description only its script; the loader itself
        // stays usable.
        if (!info.js.isEmpty() && !canOpen(info.js)) {
            debugLine("Error open script file: " + info.js);
            info.js.clear();
        }
        const QString refusal = flashLoaderRefusal(info);
        if (!refusal.isEmpty()) {
            debugLine("Flash loader " + info.name + " refused: " + refusal);
            refusals.append(loadertexts::kDescriptionRefused.arg(shownName(file.absoluteFilePath()), refusal));
            continue;
        }
        // Tested after the refusal, so refused descriptions do not use up places; the accepted
        // ones get the indexes 0 to 254.
        if (list.size() == kMaxDescriptions) {
            debugLine(QStringLiteral("More than %1 flash loaders in ").arg(kMaxDescriptions) + loaderDir +
                      " - the rest is ignored");
            break;
        }
        list.append(info);
    }
    return list;
}
