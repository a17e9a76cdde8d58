// The real cmsisdap against the virtual probe: packet size, memory access patterns and data,
// failures, closing, a vanished probe and two threads sharing the link.

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <thread>

#include "probe/arm_debug.h"
#include "probe/dap_commands.h"
#include "probe/memory_plan.h"
#include "sim_log.h"
#include "sim_probe.h"
#include "tasks/cmsisdap.h"

namespace {

constexpr quint32 kRam = 0x20000000;
constexpr quint32 kRamSize = 16 * 1024;

// Each byte its address plus one: a misplaced or missing piece shows at once.
QByteArray canary(quint32 address, int length, quint8 salt = 1)
{
    QByteArray bytes(length, '\0');
    for (int i = 0; i < length; ++i)
        bytes[i] = static_cast<char>(address + i + salt);
    return bytes;
}

bool openAndConnect(cmsisdap& dap) { return dap._dapOpen() && dap._connectTarget(); }

// The number of the last exchange in the probe's log ("#N" of its last command), 0 when none.
long lastExchange(const std::vector<std::string>& logLines)
{
    long last = 0;
    for (const LoggedCommand& c : parseSimLog(logLines))
        last = std::max(last, c.exchange());
    return last;
}

// The log's memory traffic as "T" for each CSW/TAR transfer and the word count of each block.
QStringList blockTraffic(const std::vector<LoggedCommand>& log)
{
    QStringList out;
    for (const LoggedCommand& c : log) {
        if (c.name == "DAP_Transfer")
            out << QStringLiteral("T");
        else if (c.name == "DAP_TransferBlock")
            out << QString::number(c.number("count"));
    }
    return out;
}

}  // namespace

class ProbeLinkTest : public QObject
{
    Q_OBJECT

private slots:
    void packetSizeOnEveryProbe_data();
    void packetSizeOnEveryProbe();
    void oversizeSearchWhereLongWritesFail();
    void blockReadFollowsItsPlan_data();
    void blockReadFollowsItsPlan();
    void blockWriteFollowsItsPlan();
    void arrayWritesAcrossIncrementWindows_data();
    void arrayWritesAcrossIncrementWindows();
    void longTransfersSignalEachPercentOnce();
    void arrayAccessEveryOffsetAndLength();
    void byteLanesAndPairs();
    void failedPieceEndsTheBlockRead();
    void failedAccessesReportFailure();
    void shortAnswerFailsTheCommand_data();
    void shortAnswerFailsTheCommand();
    void overlongRequestsAreRefused();
    void closeSequence_data();
    void closeSequence();
    void vanishedProbeEndsTheOperation();
    void twoThreadsNeverInterleaveReports_data();
    void twoThreadsNeverInterleaveReports();
    void narrowWritesOfTwoThreadsKeepEachOthersBytes();
    void probeClosedUnderARunningReader();
};

void ProbeLinkTest::packetSizeOnEveryProbe_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("oversize");
    for (const int size : {64, 512, 1024})
        for (const QString& mode : {QStringLiteral("fail"), QStringLiteral("pass")})
            QTest::addRow("%d-%s", size, qPrintable(mode)) << size << mode;
}

// Whatever the probe does with an over-long write, the size is right and the probe in step:
// a connect and a memory round trip work at once.
void ProbeLinkTest::packetSizeOnEveryProbe()
{
    QFETCH(int, size);
    QFETCH(QString, oversize);
    SimProbe sim(
        std::vector<std::string>{"--packet-size", std::to_string(size), "--oversize-writes", oversize.toStdString()});
    QVERIFY2(sim.running(), sim.error().c_str());
    cmsisdap dap;
    QVERIFY(dap.probePresent);
    QCOMPARE(int(dap.probeLink().packetSize()), size);
    QVERIFY(openAndConnect(dap));
    const QByteArray data = canary(kRam, 2000);
    dap._writeMemoryArray(kRam, data, 0, 0);
    QCOMPARE(dap._readMemoryArray(kRam, 2000, false), data);
    for (const LoggedCommand& c : parseSimLog(sim.logLines()))
        QVERIFY2(c.text.find("split") == std::string::npos && c.text.find("unknown") == std::string::npos,
                 c.text.c_str());
    dap._dapClose();
}

void ProbeLinkTest::oversizeSearchWhereLongWritesFail()
{
    SimProbe sim(std::vector<std::string>{"--packet-size", "64", "--oversize-writes", "fail"});
    QVERIFY2(sim.running(), sim.error().c_str());
    cmsisdap dap;
    QVERIFY(dap._dapOpen());
    QCOMPARE(int(dap.probeLink().measureByOversizeWrites()), 64);
    QVERIFY(dap._connectTarget());
    quint32 cpuid = 0;
    QVERIFY(dap._readMemory(armdbg::kCpuid, cpuid));
    QVERIFY(cpuid != 0);
    dap._dapClose();
}

void ProbeLinkTest::blockReadFollowsItsPlan_data()
{
    // Traffic: "T" for each DAP_Transfer, then the word count of each block piece. Array reads go
    // as streams of single transfers in DAP_Transfer reports (TAR inside them): "reads" counts
    // their reports. Array writes put CSW, TAR and the words around them in DAP_Transfer reports
    // and blocks between them, inside the Cortex-M3's 4 KB increment window: "writes".
    QTest::addColumn<int>("size");
    QTest::addColumn<quint32>("address");
    QTest::addColumn<quint32>("length");
    QTest::addColumn<QString>("traffic");
    QTest::addColumn<int>("reads");
    QTest::addColumn<QString>("writes");
    QTest::newRow("20 bytes on a boundary") << 64 << kRam + 0x400 << 20u << "T 5" << 1 << "T";
    QTest::newRow("8 below a boundary") << 64 << kRam + 0x3F8 << 300u << "T 2 T 14 14 14 14 14 3" << 5
                                        << "T 14 14 14 14 9";
    QTest::newRow("three windows at 64")
        << 64 << kRam + 0x100 << 2500u
        << "T 14 14 14 14 14 14 14 14 14 14 14 14 14 10 T 14 14 14 14 14 14 14 14 14 14 14 14 14 14 14 14 14 14 4 T 14 "
           "14 14 14 14 14 14 14 14 14 14 14 9"
        << 42
        << "T 14 14 14 14 14 14 14 14 14 14 14 14 14 14 14 14 14 14 14 14 14 14 14 14 14 14 14 14 14 14 14 14 14 14 14 "
           "14 14 14 14 14 14 14 14 13";
    QTest::newRow("three windows at 512")
        << 512 << kRam + 0x100 << 2500u << "T 126 66 T 126 126 4 T 126 51" << 5 << "T 126 126 126 126 22";
    QTest::newRow("three windows at 1024")
        << 1024 << kRam + 0x100 << 2500u << "T 192 T 254 2 T 177" << 3 << "T 254 169";
    QTest::newRow("odd length") << 64 << kRam << 10u << "T 3" << 1 << "T";
}

void ProbeLinkTest::blockReadFollowsItsPlan()
{
    QFETCH(int, size);
    QFETCH(quint32, address);
    QFETCH(quint32, length);
    QFETCH(QString, traffic);
    QFETCH(int, reads);
    QFETCH(QString, writes);
    const auto transfers = [](int n) {
        return QStringList(QVector<QString>(n, QStringLiteral("T")).toList()).join(' ');
    };
    SimProbe sim(std::vector<std::string>{"--packet-size", std::to_string(size)});
    QVERIFY2(sim.running(), sim.error().c_str());
    cmsisdap dap;
    QVERIFY(openAndConnect(dap));
    const QByteArray data = canary(address, static_cast<int>(length));
    dap._writeMemoryArray(address, data, 0, 0);

    QSignalSpy progress(&dap, &cmsisdap::ShowProgress);
    size_t mark = sim.logLines().size();
    QVector<quint32> words((length + 3) / 4, 0);
    QCOMPARE(dap._readMemoryBlock(address, length, words.data(), true), length);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(words.constData()), static_cast<int>(length)), data);
    QCOMPARE(blockTraffic(parseSimLog(sim.logLinesSince(mark))).join(' '), traffic);
    QVERIFY(progress.size() >= 2);
    QCOMPARE(progress.first().at(0).value<char>(), char(0));
    QCOMPARE(progress.first().at(1).toString(), QStringLiteral("Чтение данных из памяти"));
    QCOMPARE(progress.last().at(0).value<char>(), char(100));

    mark = sim.logLines().size();
    QCOMPARE(dap._readMemoryArray(address, length, false), data);
    QCOMPARE(blockTraffic(parseSimLog(sim.logLinesSince(mark))).join(' '), transfers(reads));

    QSignalSpy band(&dap, &cmsisdap::ShowProgress);
    mark = sim.logLines().size();
    dap._writeMemoryArray(address, data, 10, 90);
    // A last word the data fill only in part is read first, so that its other bytes stay.
    const QString lastWordRead = length % 4 != 0 ? QStringLiteral("T ") : QString();
    QCOMPARE(blockTraffic(parseSimLog(sim.logLinesSince(mark))).join(' '), lastWordRead + writes);
    QCOMPARE(band.first().at(0).value<char>(), char(10));
    QCOMPARE(band.last().at(0).value<char>(), char(90));
    for (const QList<QVariant>& signal : band)
        QVERIFY(signal.at(0).value<char>() >= 10 && signal.at(0).value<char>() <= 90);
    QCOMPARE(dap._readMemoryArray(address, length, false), data);
    dap._dapClose();
}

void ProbeLinkTest::blockWriteFollowsItsPlan()
{
    SimProbe sim(std::vector<std::string>{"--packet-size", "64"});
    QVERIFY2(sim.running(), sim.error().c_str());
    cmsisdap dap;
    QVERIFY(openAndConnect(dap));
    const struct
    {
        quint32 address;
        const char* traffic;
    } cases[] = {
        {kRam + 0x400, "T 14 14 14 14 8 T 11"},
        {kRam + 0x3C0, "T 14 2 T 14 14 14 14 3"},
    };
    for (const auto& c : cases) {
        const quint32 address = c.address;
        const QByteArray data = canary(address, 300, 7);
        const size_t mark = sim.logLines().size();
        QVERIFY(dap._writeMemoryBlock(address, 300, reinterpret_cast<const quint32*>(data.constData()), false));
        QCOMPARE(blockTraffic(parseSimLog(sim.logLinesSince(mark))).join(' '), QString::fromLatin1(c.traffic));
        QCOMPARE(dap._readMemoryArray(address, 300, false), data);
    }
    dap._dapClose();
}

void ProbeLinkTest::arrayWritesAcrossIncrementWindows_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("window");
    const struct
    {
        const char* target;
        int window;
    } chips[] = {{"azurin", 4096}, {"coriel", 1024}};  // Cortex-M3, Cortex-M1
    for (const auto& chip : chips)
        for (const int size : {64, 1024})
            QTest::addRow("%s-%d", chip.target, size) << QString::fromLatin1(chip.target) << size << chip.window;
}

// Writes across the 4 KB boundary, across and up to the end of a 1 KB window, read back whole
// with the memory around them: a block that ran past the core's increment window would wrap
// onto the window's start. The reports are the plan for the core's window.
void ProbeLinkTest::arrayWritesAcrossIncrementWindows()
{
    QFETCH(QString, target);
    QFETCH(int, size);
    QFETCH(int, window);
    SimProbe sim(std::vector<std::string>{"--target", target.toStdString(), "--packet-size", std::to_string(size)});
    QVERIFY2(sim.running(), sim.error().c_str());
    cmsisdap dap;
    QVERIFY(openAndConnect(dap));
    constexpr quint32 kArea = kRam + 0x800;
    constexpr int kAreaBytes = 0x2000;
    const QByteArray background(kAreaBytes, '\x5A');
    const struct
    {
        quint32 address;
        int length;
    } writes[] = {{kRam + 0xF00, 0x1300}, {kRam + 0x13F8, 24}, {kRam + 0xC00, 0x400}, {kRam + 0x1000, 0x1000}};
    for (const auto& w : writes) {
        QVERIFY(dap._writeMemoryArray(kArea, background, 0, 0));
        const QByteArray data = canary(w.address, w.length, 9);
        const size_t mark = sim.logLines().size();
        QVERIFY(dap._writeMemoryArray(w.address, data, 0, 0));
        const int reports = blockTraffic(parseSimLog(sim.logLinesSince(mark))).size();
        const quint32 words = static_cast<quint32>(w.length) / 4;
        QCOMPARE(reports, ArrayWritePlan(w.address, words, static_cast<quint16>(size), window).steps().size());
        QByteArray expected = background;
        expected.replace(static_cast<int>(w.address - kArea), w.length, data);
        QCOMPARE(dap._readMemoryArray(kArea, kAreaBytes, false), expected);
    }
    dap._dapClose();
}

// A long transfer sends hundreds of reports; each progress signal wakes the main thread, so a
// percent goes up once, rising, from the first report's to the end's.
void ProbeLinkTest::longTransfersSignalEachPercentOnce()
{
    SimProbe sim(std::vector<std::string>{"--packet-size", "64"});
    QVERIFY2(sim.running(), sim.error().c_str());
    cmsisdap dap;
    QVERIFY(openAndConnect(dap));
    const QByteArray data = canary(kRam, static_cast<int>(kRamSize));
    const auto percents = [](const QSignalSpy& spy) {
        QVector<int> out;
        for (const QList<QVariant>& signal : spy)
            out << signal.at(0).value<char>();
        return out;
    };
    const auto rising = [](const QVector<int>& seen) {
        for (int i = 1; i < seen.size(); ++i)
            if (seen[i] <= seen[i - 1])
                return false;
        return true;
    };
    QSignalSpy band(&dap, &cmsisdap::ShowProgress);
    QVERIFY(dap._writeMemoryArray(kRam, data, 10, 90));
    QCOMPARE(percents(band).first(), 10);
    QCOMPARE(percents(band).last(), 90);
    QVERIFY2(rising(percents(band)), qPrintable(QString::number(band.size())));

    QSignalSpy read(&dap, &cmsisdap::ShowProgress);
    const size_t mark = sim.logLines().size();
    QCOMPARE(dap._readMemoryArray(kRam, kRamSize, true), data);
    QVERIFY(sim.logLinesSince(mark).size() > 200);
    QCOMPARE(read.first().at(1).toString(), QStringLiteral("Чтение данных из памяти"));
    QCOMPARE(percents(read).last(), 100);
    QVERIFY2(rising(percents(read)), qPrintable(QString::number(read.size())));
    QVERIFY(read.size() > 90);
    dap._dapClose();
}

// Start offsets in and across words against lengths around word, piece and window edges, with
// the whole surrounding memory compared afterwards: nothing short, nothing spilled, nothing
// shifted to the word boundary.
void ProbeLinkTest::arrayAccessEveryOffsetAndLength()
{
    SimProbe sim(std::vector<std::string>{"--packet-size", "64"});
    QVERIFY2(sim.running(), sim.error().c_str());
    cmsisdap dap;
    QVERIFY(openAndConnect(dap));
    constexpr quint32 kArea = kRam + 0x3C0;
    constexpr int kAreaBytes = 0x200;
    const QByteArray background(kAreaBytes, '\x5A');
    for (const quint32 offset : {0u, 1u, 2u, 3u, 4u, 5u, 8u, 13u, 63u}) {
        for (const int length : {1, 2, 3, 4, 5, 11, 56, 57, 64, 65, 100}) {
            dap._writeMemoryArray(kArea, background, 0, 0);
            const QByteArray data = canary(kArea + offset, length, 3);
            dap._writeMemoryArray(kArea + offset, data, 0, 0);
            QByteArray expected = background;
            expected.replace(static_cast<int>(offset), length, data);
            QCOMPARE(dap._readMemoryArray(kArea, kAreaBytes, false), expected);
            QCOMPARE(dap._readMemoryArray(kArea + offset, static_cast<quint32>(length), false), data);
        }
    }
    dap._dapClose();
}

void ProbeLinkTest::byteLanesAndPairs()
{
    SimProbe sim;
    QVERIFY2(sim.running(), sim.error().c_str());
    cmsisdap dap;
    QVERIFY(openAndConnect(dap));
    // One DAP_Transfer each: CSW, TAR, DRW (and a read-back after a write).
    const size_t mark = sim.logLines().size();
    QVERIFY(dap._writeMemory(kRam, 0x44332211));
    QVERIFY(dap._writeMemory(kRam + 4, 0x88776655));
    quint32 lane = 0;
    QVERIFY(dap._readMemoryLane(kRam, lane));
    QCOMPARE(lane, 0x44332211u);
    QVERIFY(dap._writeMemory64(kRam + 8, 1, 2));
    quint64 pair = 0;
    QVERIFY(dap._readMemory64(kRam + 8, pair));
    QCOMPARE(pair, Q_UINT64_C(0x0000000200000001));
    QStringList counts;
    for (const LoggedCommand& c : parseSimLog(sim.logLinesSince(mark)))
        counts << QString::fromStdString(c.name) + ":" + QString::number(c.number("count"));
    QCOMPARE(counts.join(' '),
             QStringLiteral("DAP_Transfer:4 DAP_Transfer:4 DAP_Transfer:3 DAP_Transfer:8 DAP_Transfer:6"));
    QVERIFY(dap._readMemoryLane(kRam + 2, lane));
    QCOMPARE(lane & 0xFFFF, 0x4433u);
    QVERIFY(dap._readMemoryLane(kRam + 3, lane));
    QCOMPARE(lane & 0xFF, 0x44u);
    QVERIFY(dap._readMemory64(kRam, pair));
    QCOMPARE(pair, Q_UINT64_C(0x8877665544332211));
    // A byte written at an odd address lands on its own lane.
    QVERIFY(dap._writeMemoryLane(kRam + 1, 0x000000AB));
    quint32 word = 0;
    QVERIFY(dap._readMemory(kRam, word));
    QCOMPARE(word & 0x0000FF00, 0x0000AB00u);
    // Both words of a pair at an address ending in 01 are rotated by one lane.
    QVERIFY(dap._writeMemory64(kRam + 0x11, 0x000000CD, 0x000000EF));
    QVERIFY(dap._readMemory(kRam + 0x10, word));
    QCOMPARE(word & 0x0000FF00, 0x0000CD00u);
    QVERIFY(dap._readMemory(kRam + 0x14, word));
    QCOMPARE(word & 0x0000FF00, 0x0000EF00u);
    dap._dapClose();
}

void ProbeLinkTest::failedPieceEndsTheBlockRead()
{
    // Reads fault from 0x20000800 on: a read from 0x20000400 gets the first 1 KB only.
    SimProbe sim(std::vector<std::string>{"--fault", "fault:0x20000800-0x20000FFF"});
    QVERIFY2(sim.running(), sim.error().c_str());
    cmsisdap dap;
    QVERIFY(openAndConnect(dap));
    const size_t mark = sim.logLines().size();
    const QByteArray got = dap._readMemoryArray(kRam + 0x400, 2048, false);
    QCOMPARE(got.size(), 1024);
    const std::vector<LoggedCommand> log = parseSimLog(sim.logLinesSince(mark));
    QCOMPARE(int(commandsNamed(log, "DAP_WriteABORT").size()), 1);
    QCOMPARE(log.back().name, std::string("DAP_WriteABORT"));
    // The sticky error is cleared: the next access works.
    quint32 word = 0;
    QVERIFY(dap._readMemory(kRam, word));
    dap._dapClose();
}

// Every access that meets a bus fault says so, writes included, and leaves the link usable; a
// value of 0 is never what a failure looks like.
void ProbeLinkTest::failedAccessesReportFailure()
{
    SimProbe sim(std::vector<std::string>{"--fault", "fault:0x20000800-0x20000FFF"});
    QVERIFY2(sim.running(), sim.error().c_str());
    cmsisdap dap;
    QVERIFY(openAndConnect(dap));
    constexpr quint32 kFaulting = kRam + 0x800;
    const QByteArray data = canary(kRam + 0x400, 2048);
    const size_t mark = sim.logLines().size();
    // The block write's first 1 KB lands; the piece that faults ends the write there.
    QVERIFY(!dap._writeMemoryBlock(kRam + 0x400, 2048, reinterpret_cast<const quint32*>(data.constData()), false));
    const std::vector<LoggedCommand> log = parseSimLog(sim.logLinesSince(mark));
    QCOMPARE(int(commandsNamed(log, "DAP_WriteABORT").size()), 1);
    QCOMPARE(log.back().name, std::string("DAP_WriteABORT"));
    QCOMPARE(dap._readMemoryArray(kRam + 0x400, 1024, false), data.left(1024));
    // The array write, faulting in a block (2 KB) and in a report of single transfers (a few words).
    QVERIFY(!dap._writeMemoryArray(kRam + 0x400, data, 0, 0));
    QVERIFY(!dap._writeMemoryArray(kFaulting - 4, QByteArray(12, '\x11'), 0, 0));
    QVERIFY(dap._writeMemoryArray(kRam, QByteArray(12, '\x11'), 0, 0));
    quint32 lane = 0x12345678;
    QVERIFY(!dap._readMemoryLane(kFaulting, lane));
    QCOMPARE(lane, 0x12345678u);
    quint64 pair = 0;
    QVERIFY(!dap._readMemory64(kFaulting - 4, pair));
    QVERIFY(dap._readMemory64(kRam, pair));
    QCOMPARE(pair, Q_UINT64_C(0x1111111111111111));
    dap._dapClose();
}

void ProbeLinkTest::shortAnswerFailsTheCommand_data()
{
    // Which exchange after the connect loses its answer's last byte, and the read it belongs to.
    QTest::addColumn<int>("cutExchange");
    QTest::addColumn<bool>("block");
    QTest::addColumn<QString>("cutCommand");
    QTest::newRow("word read: its DAP_Transfer") << 1 << false << "DAP_Transfer";
    QTest::newRow("block read: its CSW/TAR DAP_Transfer") << 1 << true << "DAP_Transfer";
    QTest::newRow("block read: its DAP_TransferBlock") << 2 << true << "DAP_TransferBlock";
}

// An answer one byte short fails its command on the real link, instead of the report's zero
// padding standing in for the missing byte; the next command is answered in full again.
void ProbeLinkTest::shortAnswerFailsTheCommand()
{
    QFETCH(int, cutExchange);
    QFETCH(bool, block);
    QFETCH(QString, cutCommand);
    long connectExchanges = 0;
    {
        SimProbe counting;
        QVERIFY2(counting.running(), counting.error().c_str());
        cmsisdap dap;
        QVERIFY(openAndConnect(dap));
        connectExchanges = lastExchange(counting.logLines());
        dap._dapClose();
    }
    QVERIFY(connectExchanges > 0);
    SimProbe sim(std::vector<std::string>{"--fault", "short:" + std::to_string(connectExchanges + cutExchange)});
    QVERIFY2(sim.running(), sim.error().c_str());
    cmsisdap dap;
    QVERIFY(openAndConnect(dap));
    QCOMPARE(lastExchange(sim.logLines()), connectExchanges);
    quint32 words[2] = {};
    quint32 word = 0;
    if (block)
        QCOMPARE(dap._readMemoryBlock(kRam, 8, words, false), 0u);
    else
        QVERIFY(!dap._readMemory(kRam, word));
    const std::vector<LoggedCommand> log = parseSimLog(sim.logLines());
    const auto cut = std::find_if(log.begin(), log.end(), [](const LoggedCommand& c) {
        return c.text.find("answer cut short") != std::string::npos;
    });
    QVERIFY(cut != log.end());
    QCOMPARE(QString::fromStdString(cut->name), cutCommand);
    QVERIFY(dap._readMemory(kRam, word));
    dap._dapClose();
}

void ProbeLinkTest::overlongRequestsAreRefused()
{
    SimProbe sim(std::vector<std::string>{"--packet-size", "64"});
    QVERIFY2(sim.running(), sim.error().c_str());
    cmsisdap dap;
    QVERIFY(openAndConnect(dap));
    quint32 words[15] = {};
    const size_t mark = sim.logLines().size();
    QCOMPARE(dap.DAP_TransferBlock(15, dap::kReqDrwRead, words), dap::kAckFault);
    // A count no byte string can hold (a size typed by the user, say) reads nothing.
    QVERIFY(dap._readMemoryArray(kRam, 0x80000000u, false).isEmpty());
    QVERIFY(dap._readMemoryArrayLocked(kRam, 0xFFFFFFFFu).isEmpty());
    QVERIFY(sim.logLinesSince(mark).empty());
    dap._dapClose();
}

void ProbeLinkTest::closeSequence_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("sequence");
    QTest::newRow("connected") << true
                               << "DAP_SWO_Control DAP_Transfer DAP_Transfer DAP_Transfer DAP_SWJ_Sequence "
                                  "DAP_Disconnect DAP_HostStatus DAP_HostStatus";
    QTest::newRow("open only") << false << "DAP_SWO_Control DAP_HostStatus DAP_HostStatus";
}

void ProbeLinkTest::closeSequence()
{
    QFETCH(bool, connected);
    QFETCH(QString, sequence);
    SimProbe sim;
    QVERIFY2(sim.running(), sim.error().c_str());
    cmsisdap dap;
    QVERIFY(dap._dapOpen());
    if (connected)
        QVERIFY(dap._connectTarget());
    const size_t mark = sim.logLines().size();
    dap._dapClose();
    QVERIFY(!dap.probeOpen);
    QVERIFY(!dap.targetConnected);
    QVERIFY(!dap.probeLink().linked());
    const std::vector<LoggedCommand> log = parseSimLog(sim.logLinesSince(mark));
    QCOMPARE(QString::fromStdString(commandSequence(log)), sequence);
    if (connected) {
        QCOMPARE(log[4].number("bits"), 80L);
        QCOMPARE(log[6].number("type"), 1L);
        QCOMPARE(log[6].number("status"), 1L);
    }
}

// The probe leaves after a few exchanges in the middle of a long read: the read ends at once
// with what it had, the link is dropped, and every later command fails fast.
void ProbeLinkTest::vanishedProbeEndsTheOperation()
{
    SimProbe sim(std::vector<std::string>{"--fault", "vanish:40"});
    QVERIFY2(sim.running(), sim.error().c_str());
    cmsisdap dap;
    QVERIFY(openAndConnect(dap));
    QElapsedTimer timer;
    timer.start();
    const QByteArray got = dap._readMemoryArray(kRam, kRamSize, false);
    QVERIFY(got.size() < static_cast<int>(kRamSize));
    QVERIFY(!dap.probeLink().linked());
    quint32 word = 0;
    QVERIFY(!dap._readMemory(kRam, word));
    QVERIFY(!dap._haltCore());
    QVERIFY2(timer.elapsed() < 8000, "a vanished probe must not hold the operation");
    dap._dapClose();
    QVERIFY(!dap.probeOpen);
}

// The main thread reads memory in a loop while a second thread works the probe. Each thread
// checks every answer against what it must be.
//  - single-report reads (the window's memory view) against unlocked polls (a task polling the
//    core): without the HID lock one thread's read takes the other's answer;
//  - locked block reads on both sides (memory view against SWO polling): without the
//    target-access lock one thread's TAR lands between the other's TAR and its blocks.
void ProbeLinkTest::twoThreadsNeverInterleaveReports_data()
{
    QTest::addColumn<bool>("blocks");
    QTest::newRow("single reports") << false;
    QTest::newRow("block sequences") << true;
}

void ProbeLinkTest::twoThreadsNeverInterleaveReports()
{
    QFETCH(bool, blocks);
    SimProbe sim(std::vector<std::string>{"--packet-size", "64"});
    QVERIFY2(sim.running(), sim.error().c_str());
    cmsisdap dap;
    QVERIFY(openAndConnect(dap));
    const QByteArray data = canary(kRam, 4096);
    dap._writeMemoryArray(kRam, data, 0, 0);
    const auto wordAt = [&data](quint32 offset) {
        return *reinterpret_cast<const quint32*>(data.constData() + offset);
    };

    std::atomic<bool> stop{false};
    std::atomic<int> pollerErrors{0};
    std::atomic<int> polls{0};
    std::thread poller([&] {
        while (!stop) {
            const quint32 offset = 0x800 + 4 * (polls % 64);
            if (blocks) {
                if (dap._readMemoryArrayLocked(kRam + 0x800, 300) != data.mid(0x800, 300))
                    ++pollerErrors;
            } else {
                quint32 word = 0;
                if (!dap._readMemory(kRam + offset, word) || word != wordAt(offset))
                    ++pollerErrors;
            }
            ++polls;
        }
    });
    // The main thread goes on until the poller has had its share of the link as well, however
    // the machine schedules the two threads (bounded: a starved poller fails the check below).
    constexpr int kMainReads = 600;
    constexpr int kMinPolls = 50;
    constexpr qint64 kOverlapLimitMs = 30000;
    QElapsedTimer overlap;
    overlap.start();
    int mainErrors = 0;
    for (int i = 0; i < kMainReads || (polls <= kMinPolls && overlap.elapsed() < kOverlapLimitMs); ++i) {
        const quint32 offset = 4 * (i % 256);
        quint32 lane = 0;
        if (blocks ? dap._readMemoryArrayLocked(kRam + 0x100, 300) != data.mid(0x100, 300)
                   : !dap._readMemoryLane(kRam + offset, lane) || lane != wordAt(offset))
            ++mainErrors;
    }
    stop = true;
    poller.join();
    QVERIFY(polls > kMinPolls);
    QCOMPARE(mainErrors, 0);
    QCOMPARE(pollerErrors.load(), 0);
    dap._dapClose();
}

// Two threads write the two low bytes of one word, each its own, as the memory view writes a
// byte or a halfword: read the word, change the lane, write it back. Without one hold of the
// target-access lock over both halves, one thread's write back lands with the other's byte as it
// was before the other's write, and that byte reads back wrong.
void ProbeLinkTest::narrowWritesOfTwoThreadsKeepEachOthersBytes()
{
    SimProbe sim(std::vector<std::string>{"--packet-size", "64"});
    QVERIFY2(sim.running(), sim.error().c_str());
    cmsisdap dap;
    QVERIFY(openAndConnect(dap));
    QVERIFY(dap._writeMemory(kRam, 0));
    constexpr int kWrites = 400;
    // Each thread's byte after each of its writes; the other thread never writes it.
    const auto writeOwnByte = [&dap](int lane) {
        int wrong = 0;
        const quint32 address = kRam + static_cast<quint32>(lane);
        for (int i = 1; i <= kWrites; ++i) {
            quint32 value = 0;
            if (!dap._modifyMemoryLane(address, 0xFFu, static_cast<quint32>(i & 0xFF)) ||
                !dap._readMemoryLane(address, value) || (value & 0xFF) != static_cast<quint32>(i & 0xFF))
                ++wrong;
        }
        return wrong;
    };
    std::atomic<int> otherWrong{0};
    std::thread other([&] { otherWrong = writeOwnByte(1); });
    const int ownWrong = writeOwnByte(0);
    other.join();
    QCOMPARE(ownWrong, 0);
    QCOMPARE(otherWrong.load(), 0);
    dap._dapClose();
}

// shutdown closes the probe while a task may still be reading: the reader must end with a short
// result, not crash or hang. The probe is paced, so the reads outlast the wait before the close.
void ProbeLinkTest::probeClosedUnderARunningReader()
{
    SimProbe sim(std::vector<std::string>{"--pace-us", kSimPaceUs});
    QVERIFY2(sim.running(), sim.error().c_str());
    cmsisdap dap;
    QVERIFY(openAndConnect(dap));
    std::atomic<int> shortReads{0};
    std::thread reader([&] {
        for (int i = 0; i < 200; ++i)
            if (dap._readMemoryArray(kRam, 4096, false).size() < 4096)
                ++shortReads;
    });
    QTest::qWait(50);
    dap._dapClose();
    reader.join();
    QVERIFY(shortReads > 0);
    QVERIFY(!dap.probeOpen);
}

QTEST_GUILESS_MAIN(ProbeLinkTest)
#include "tst_probe_link.moc"
