// Loading 16 MB firmware files: for an Intel HEX file and an ELF file, the reader alone and the
// whole firmware file load with its CRC as the command line does it. Target: well under a second.

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>
#include <benchmark/benchmark.h>

#include "core/Core.h"
#include "image/elf_file.h"
#include "image/hex_file.h"
#include "image/hex_record.h"

namespace {

constexpr qint64 kFileBytes = 16 * 1024 * 1024;
constexpr quint32 kImageBase = 0x08000000;
// The ELF file: 16 loadable segments of 1 MB each, the way linkers split a large image.
constexpr int kElfSegments = 16;
constexpr int kElfHeaderBytes = 52;
constexpr int kElfProgramHeaderBytes = 32;

QByteArray randomData(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator random(1);
    for (char& c : data)
        c = static_cast<char>(random.bounded(256));
    return data;
}

// Random data at 0x08000000 written the way the read task writes files, until the text is 16 MB
// (one byte of data costs about 2.8 characters of HEX text).
QString makeHexFile(const QTemporaryDir& dir)
{
    const QByteArray data = randomData(static_cast<int>(kFileBytes * 10 / 28));
    const QString path = dir.filePath(QStringLiteral("big.hex"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(hexrecord::fileText(0x08000000, data));
    return path;
}

void putWord(QByteArray& bytes, int at, quint32 value) { qToLittleEndian(value, bytes.data() + at); }
void putHalf(QByteArray& bytes, int at, quint16 value) { qToLittleEndian(value, bytes.data() + at); }

// A 32-bit little-endian Arm executable of 16 MB: header, program headers, then the segments
// back to back from 0x08000000. No sections: a firmware file needs no symbols.
QString makeElfFile(const QTemporaryDir& dir)
{
    const int tableEnd = kElfHeaderBytes + kElfSegments * kElfProgramHeaderBytes;
    const int segmentBytes = static_cast<int>((kFileBytes - tableEnd) / kElfSegments) & ~3;
    QByteArray headers(tableEnd, '\0');
    headers.replace(0, 7,
                    QByteArray("\x7F"
                               "ELF\x01\x01\x01",
                               7));
    putHalf(headers, 16, 2);   // e_type: executable
    putHalf(headers, 18, 40);  // e_machine: Arm
    putWord(headers, 20, 1);   // e_version
    putWord(headers, 24, kImageBase + 1);
    putWord(headers, 28, kElfHeaderBytes);
    putHalf(headers, 40, kElfHeaderBytes);
    putHalf(headers, 42, kElfProgramHeaderBytes);
    putHalf(headers, 44, kElfSegments);
    for (int i = 0; i < kElfSegments; ++i) {
        const int at = kElfHeaderBytes + i * kElfProgramHeaderBytes;
        const quint32 address = kImageBase + static_cast<quint32>(i * segmentBytes);
        putWord(headers, at, 1);  // PT_LOAD
        putWord(headers, at + 4, static_cast<quint32>(tableEnd + i * segmentBytes));
        putWord(headers, at + 8, address);
        putWord(headers, at + 12, address);
        putWord(headers, at + 16, static_cast<quint32>(segmentBytes));
        putWord(headers, at + 20, static_cast<quint32>(segmentBytes));
        putWord(headers, at + 24, 5);  // read, execute
        putWord(headers, at + 28, 4);
    }
    const QString path = dir.filePath(QStringLiteral("big.elf"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(headers);
    file.write(randomData(segmentBytes * kElfSegments));
    return path;
}

QTemporaryDir& workDir()
{
    static QTemporaryDir dir;
    return dir;
}

const QString& hexPath()
{
    static const QString path = makeHexFile(workDir());
    return path;
}

void BM_HexReaderPasses(benchmark::State& state)
{
    QFile file(hexPath());
    state.counters["file_MB"] = static_cast<double>(QFile(hexPath()).size()) / (1024 * 1024);
    for (auto _ : state) {
        hexFile reader;
        reader.open(&file);
        benchmark::DoNotOptimize(reader.dataSize());
        benchmark::DoNotOptimize(reader.checkOverlap());
        quint32 address = 0;
        QByteArray data;
        while (reader.nextSegment(address, data)) {
        }
        reader.close();
    }
}
BENCHMARK(BM_HexReaderPasses)->Unit(benchmark::kMillisecond);

const QString& elfPath()
{
    static const QString path = makeElfFile(workDir());
    return path;
}

void BM_ElfReaderSegments(benchmark::State& state)
{
    QFile file(elfPath());
    state.counters["file_MB"] = static_cast<double>(QFile(elfPath()).size()) / (1024 * 1024);
    for (auto _ : state) {
        elfFile reader;
        reader.open(&file);
        benchmark::DoNotOptimize(reader.loadSize());
        quint32 address = 0;
        QByteArray data;
        while (reader.nextSegment(address, data)) {
        }
        reader.close();
    }
}
BENCHMARK(BM_ElfReaderSegments)->Unit(benchmark::kMillisecond);

void BM_FirmwareFileLoad(benchmark::State& state)
{
    Core core;
    const QString url = QStringLiteral("file:///") + hexPath();
    for (auto _ : state) {
        if (!core.setFirmwareFileName(url))
            state.SkipWithError("the firmware file was refused");
    }
}
BENCHMARK(BM_FirmwareFileLoad)->Unit(benchmark::kMillisecond);

void BM_FirmwareFileLoadElf(benchmark::State& state)
{
    Core core;
    const QString url = QStringLiteral("file:///") + elfPath();
    for (auto _ : state) {
        if (!core.setFirmwareFileName(url))
            state.SkipWithError("the firmware file was refused");
    }
}
BENCHMARK(BM_FirmwareFileLoadElf)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
