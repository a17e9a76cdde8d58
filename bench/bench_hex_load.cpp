// Loading a 16 MB Intel HEX file: the two reader passes alone, and the whole firmware file load
// with its CRC as the command line does it. Target: well under a second.

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "core/Core.h"
#include "image/hex_file.h"
#include "image/hex_record.h"

namespace {

constexpr qint64 kHexFileBytes = 16 * 1024 * 1024;

// Random data at 0x08000000 written the way the read task writes files, until the text is 16 MB
// (one byte of data costs about 2.8 characters of HEX text).
QString makeHexFile(const QTemporaryDir& dir)
{
    const int dataBytes = static_cast<int>(kHexFileBytes * 10 / 28);
    QByteArray data(dataBytes, Qt::Uninitialized);
    QRandomGenerator random(1);
    for (char& c : data)
        c = static_cast<char>(random.bounded(256));
    const QString path = dir.filePath(QStringLiteral("big.hex"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(hexrecord::fileText(0x08000000, data));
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

void BM_FirmwareFileLoad(benchmark::State& state)
{
    Core core;
    const QString url = QStringLiteral("file:///") + hexPath();
    for (auto _ : state)
        benchmark::DoNotOptimize(core.setFirmwareFileName(url));
}
BENCHMARK(BM_FirmwareFileLoad)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
