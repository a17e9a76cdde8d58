#include <QRandomGenerator>
#include <QtTest>

#include "image/crc16.h"

namespace {

// The register form bit by bit, as the loaders compute it.
quint16 bitwiseRegister(quint16 reg, const QByteArray& data)
{
    for (const char c : data) {
        for (int bit = 7; bit >= 0; --bit) {
            const bool carry = reg & 0x8000;
            reg = static_cast<quint16>((reg << 1) | ((static_cast<quint8>(c) >> bit) & 1));
            if (carry)
                reg ^= 0x1021;
        }
    }
    return reg;
}

}  // namespace

class TestCrc16 : public QObject
{
    Q_OBJECT
private slots:
    void knownValues_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("crc");
        QTest::newRow("digits") << QByteArray("123456789") << 0x31C3;
        QTest::newRow("abc") << QByteArray("abc") << 0x9DD6;
        QTest::newRow("empty") << QByteArray() << 0x0000;
        QTest::newRow("leading zero") << QByteArray("\x49\x6D") << 0x0A5F;
    }
    void knownValues()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, crc);
        QCOMPARE(crc16::xmodem(data), quint16(crc));
    }

    // The table form must give the same register as shifting bit by bit, also when the stream is
    // fed in pieces (the tasks feed one segment at a time).
    void registerMatchesBitwiseForm()
    {
        QRandomGenerator random(7);
        QByteArray data(4099, Qt::Uninitialized);
        for (char& c : data)
            c = static_cast<char>(random.bounded(256));
        const quint16 whole = crc16::feed(0, data);
        QCOMPARE(whole, bitwiseRegister(0, data));
        const quint16 pieces = crc16::feed(crc16::feed(0, data.left(1000)), data.mid(1000));
        QCOMPARE(pieces, whole);
        QCOMPARE(crc16::finish(whole), bitwiseRegister(whole, QByteArray(2, '\0')));
    }
};

QTEST_GUILESS_MAIN(TestCrc16)
#include "test_crc16.moc"
