// The loader's checksums through the real cmsisdap against the virtual probe: the 32-bit
// checksum of each block follows every change of its bytes, also one that keeps the CRC-16; the CRC-16
// check holds where the loader computes it and where the host reads the range back.

#include <QtTest>

#include "image/crc16.h"
#include "image/block_checksum.h"
#include "loader/block_map.h"
#include "sim_probe.h"
#include "tasks/cmsisdap.h"

namespace {

// Repeatable pseudo-random bytes: the same seed gives the same data. The unsigned arithmetic wraps
// by definition, and bits 16 to 23 are taken because the low bits of such a generator repeat after
// short periods.
QByteArray pattern(int size, quint32 seed)
{
    QByteArray out(size, '\0');
    for (int i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        out[i] = static_cast<char>(seed >> 16);
    }
    return out;
}

// Looks a loader up by name among those read from the loaders directory. An unknown name gives an
// empty description, which the caller recognises by its empty exe.
FlashLoaderInfo loaderNamed(const QString& name)
{
    QStringList refusals;
    for (const FlashLoaderInfo& info : readFlashLoaderDirectory(QStringLiteral(VEXLO_LOADERS_DIR), refusals))
        if (info.name == name)
            return info;
    return {};
}

}  // namespace

// One test body runs for several chip models and packet sizes, each row with a simulated probe of
// its own.
class FlashChecksumsTest : public QObject
{
    Q_OBJECT
private slots:
    void blockChecksumsFollowEveryChange_data();
    void blockChecksumsFollowEveryChange();
};

// The packet size selects the way the CRC-16 is checked: rows with 64 have the loader compute it,
// rows with 1024 read the range back to the host.
void FlashChecksumsTest::blockChecksumsFollowEveryChange_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("loader");
    QTest::addColumn<int>("packet");
    QTest::newRow("iltram, loader CRC") << "iltram"
                                        << "FlashIltram" << 64;
    QTest::newRow("iltram, read back") << "iltram"
                                       << "FlashIltram" << 1024;
    QTest::newRow("kelmot, loader CRC") << "kelmot"
                                        << "FlashKelmot" << 64;
    QTest::newRow("azurin, read back") << "azurin"
                                       << "FlashAzurin" << 1024;
}

// Writes two blocks, takes their checksums, rewrites only the second with data of the same CRC-16,
// and takes the checksums again. The block checksums must show the change that the CRC-16 cannot.
void FlashChecksumsTest::blockChecksumsFollowEveryChange()
{
    QFETCH(QString, model);
    QFETCH(QString, loader);
    QFETCH(int, packet);
    SimProbe sim(std::vector<std::string>{"--target", model.toStdString(), "--packet-size", std::to_string(packet)});
    QVERIFY2(sim.running(), sim.error().c_str());
    const FlashLoaderInfo info = loaderNamed(loader);
    QVERIFY(!info.exe.isEmpty());
    // Declared after sim, so it is destroyed before the probe it talks to, also when a check
    // returns early.
    cmsisdap dap;
    // The order matters, and && stops at the first step that fails: the link is opened, then the
    // target connected, then its core halted, before a loader is placed.
    QVERIFY(dap._dapOpen() && dap._connectTarget() && dap._haltCore());
    QVERIFY(dap._loadFlashLoader(&info));
    QCOMPARE(dap._flashInit(false), quint8(RESULT_OK));

    const quint32 first = blockSize(info, 0), second = blockSize(info, 1);
    // The data fill blocks 0 and 1 exactly, so one write spans the border between them.
    const QByteArray data = pattern(static_cast<int>(first + second), 7);
    // XORing the generator polynomial x^16 + x^12 + x^5 + 1 (bytes 01 10 21) into block 1
    // leaves the CRC-16/XMODEM of the range as it was.
    QByteArray changed = data;
    // Highest power first, at rising addresses, as the CRC takes the bytes in. The difference
    // between the two images is then a multiple of the polynomial, wherever in the range it is
    // placed.
    const char generator[] = {0x01, 0x10, 0x21};
    for (int i = 0; i < 3; ++i)
        changed[static_cast<int>(first) + 100 + i] =
            static_cast<char>(changed[static_cast<int>(first) + 100 + i] ^ generator[i]);
    QCOMPARE(crc16::xmodem(changed), crc16::xmodem(data));

    const blockChecksum::Seeds seeds{0x3C6EF372, 0xA54FF53A};
    QVector<quint64> before, after, otherSeeds;
    QVERIFY(dap._flashErase(0, 1) && dap._flashWrite(blockAddress(info, 0), data));
    QVERIFY(dap._flashBlockChecksums(0, 1, seeds, before));
    // The same block with the two seeds swapped must give another sum, so the loader really uses
    // the seeds and their order.
    QVERIFY(dap._flashBlockChecksums(0, 0, {seeds.b, seeds.a}, otherSeeds));
    QVERIFY(otherSeeds.at(0) != before.at(0));
    // The value passed is the register as feed leaves it, without the finish step.
    QVERIFY(dap._flashCheckCrc(dap.placedLoader().paramsAddress(), blockAddress(info, 0), first + second,
                               crc16::feed(0, data)));
    // Only block 1 is erased and rewritten, so block 0 must keep its checksum. The CRC check that
    // follows expects the same value as before the change.
    QVERIFY(dap._flashErase(1, 1) && dap._flashWrite(blockAddress(info, 1), changed.mid(static_cast<int>(first))));
    QVERIFY(dap._flashBlockChecksums(0, 1, seeds, after));
    QVERIFY(dap._flashCheckCrc(dap.placedLoader().paramsAddress(), blockAddress(info, 0), first + second,
                               crc16::feed(0, changed)));

    const quint32 secondAddress = blockAddress(info, 1);
    // The sums come in block order and must equal what the host computes from the same bytes,
    // block address and seeds.
    QCOMPARE(before,
             (QVector<quint64>{blockChecksum::of(data.left(static_cast<int>(first)), blockAddress(info, 0), seeds),
                               blockChecksum::of(data.mid(static_cast<int>(first)), secondAddress, seeds)}));
    QCOMPARE(after.at(0), before.at(0));
    QCOMPARE(after.at(1), blockChecksum::of(changed.mid(static_cast<int>(first)), secondAddress, seeds));
    QVERIFY(after.at(1) != before.at(1));
    // A block past the description is refused, not summed.
    QVERIFY(!dap._flashBlockChecksums(info.totalBlocks, info.totalBlocks, seeds, after));
    dap._dapClose();
}

QTEST_GUILESS_MAIN(FlashChecksumsTest)
#include "tst_flash_checksums.moc"
