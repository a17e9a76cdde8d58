/*
 * Decides which format a file is read or written in. The user's choice comes first, then the file
 * name; only for reading, and only when both leave it open, is the start of the file examined.
 * firmwareFormat and outputFormat never answer ByName, so their callers get a concrete format.
 */
#include "image/file_format.h"

#include <QBuffer>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>

#include "image/hex_digits.h"
#include "image/record_lines.h"
#include "image/srec_record.h"

namespace {

const QStringList kSrecSuffixes = {"srec", "s19", "s28", "s37", "mot"};
const QString kBinSuffix = QStringLiteral("bin");
constexpr char kElfMagic[] = "\x7F"
                             "ELF";
// The shortest Intel HEX record: ":", count, address, type and checksum.
constexpr int kShortestHexRecord = 11;
// Enough for the first line of any record file after some blank lines; a binary file without
// line ends is not read further.
constexpr qint64 kLookedAtBytes = 4096;

// A test of form only: an odd number of digits or a wrong checksum still passes, so that the HEX
// reader gets the file and can name the fault.
bool looksLikeHexRecord(const char* text, const char* end)
{
    if (end - text < kShortestHexRecord || *text != ':')
        return false;
    return std::all_of(text + 1, end, [](char c) { return hexdigits::value(c) >= 0; });
}

}  // namespace

bool isHexFileName(const QString& fileName)
{
    const QString tail = fileName.right(3);
    return tail == QLatin1String("hex") || tail == QLatin1String("HEX");
}

FileFormat formatOfName(const QString& fileName)
{
    if (isHexFileName(fileName))
        return FileFormat::Hex;
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == kBinSuffix)
        return FileFormat::Bin;
    if (kSrecSuffixes.contains(suffix))
        return FileFormat::Srec;
    return FileFormat::ByName;
}

FileFormat formatOfContent(QIODevice& device)
{
    if (!device.seek(0))
        return FileFormat::Elf;
    QByteArray start = device.read(kLookedAtBytes);
    if (start.startsWith(QByteArray(kElfMagic, 4)))
        return FileFormat::Elf;
    // The buffer works on `start` itself rather than on a copy, so `start` must outlive it and
    // stay unchanged while lines are read.
    QBuffer head(&start);
    head.open(QIODevice::ReadOnly);
    RecordLines lines(head);
    const char* text = nullptr;
    const char* end = nullptr;
    if (!lines.nextRecord(text, end))
        return FileFormat::Elf;
    if (looksLikeHexRecord(text, end))
        return FileFormat::Hex;
    if (srecord::looksLikeRecord(text, static_cast<int>(end - text)))
        return FileFormat::Srec;
    return FileFormat::Elf;
}

FileFormat firmwareFormat(QIODevice& file, const QString& fileName, FileFormat chosen)
{
    if (chosen != FileFormat::ByName)
        return chosen;
    const FileFormat named = formatOfName(fileName);
    if (named != FileFormat::ByName)
        return named;
    // The file must come in closed. It is closed again below because the reader opens the device
    // itself. A file that cannot be opened goes to the ELF reader.
    if (!file.open(QIODevice::ReadOnly))
        return FileFormat::Elf;
    const FileFormat held = formatOfContent(file);
    file.close();
    return held;
}

FileFormat outputFormat(const QString& fileName, FileFormat chosen)
{
    if (chosen != FileFormat::ByName)
        return chosen;
    const FileFormat named = formatOfName(fileName);
    return named == FileFormat::ByName ? FileFormat::Hex : named;
}
