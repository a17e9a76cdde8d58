// The UART boot loader link on its own: a UartBootLink on a bare DapLink against the virtual
// probe's boot loader. The link keeps the rate it and the boot loader use; a speed change the
// boot loader confirmed moves the bridge along, or every later byte is garbled.

#include <QTest>

#include "probe/dap_link.h"
#include "target/uart_boot_link.h"
#include "task_fixture.h"

using namespace taskfixture;

namespace {

constexpr quint8 kPinReset = 0x80;  // nRESET in DAP_SWJ_Pins
constexpr quint32 kRamPiece = 0x20001000;

// The rates of the bridge's switch-ons, in order.
QList<long> bridgeRates(const std::vector<std::string>& logLines)
{
    QList<long> rates;
    for (const LoggedCommand& c : parseSimLog(logLines)) {
        if (c.name == "DAP_UartSetup" && c.number("enable") == 1)
            rates << c.number("baud");
    }
    return rates;
}

}  // namespace

class UartBootLinkTest : public QObject
{
    Q_OBJECT

private slots:
    void speedChangeMovesTheBridgeAlong_data();
    void speedChangeMovesTheBridgeAlong();
};

void UartBootLinkTest::speedChangeMovesTheBridgeAlong_data()
{
    QTest::addColumn<quint32>("syncBaud");
    QTest::addColumn<quint32>("taskBaud");
    QTest::newRow("up") << 9600u << 115200u;
    QTest::newRow("down") << 115200u << 19200u;
}

void UartBootLinkTest::speedChangeMovesTheBridgeAlong()
{
    QFETCH(quint32, syncBaud);
    QFETCH(quint32, taskBaud);
    SimProbe sim({"--target", "azurin", "--boot", "uart"});
    QVERIFY2(sim.running(), sim.error().c_str());
    DapLink link;
    QVERIFY(link.open(QStringLiteral("Vexlo"), QStringLiteral("Quorvel"), QString()));
    // The boot loader starts from a reset.
    link.DAP_SWJ_Pins(0, kPinReset, 0);
    link.DAP_SWJ_Pins(kPinReset, kPinReset, 0);

    QStringList progress, messages;
    UartBootLink uart(link, {[&](char, const QString& text) { progress << text; },
                             [&](const QString& message) { messages << message; }});
    QVERIFY(uart.sync(syncBaud));
    QVERIFY(uart.setSpeed(taskBaud));
    const size_t mark = sim.logLines().size();
    const QByteArray data = pattern(200, 5);  // two pieces
    QVERIFY(uart.writeMemory(kRamPiece, data));
    QCOMPARE(uart.readMemory(kRamPiece, static_cast<quint32>(data.size())), data);
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join('\n')));
    QVERIFY(progress.contains(QStringLiteral("Синхронизация завершена")));

    const QList<long> rates = bridgeRates(sim.logLinesSince(mark));
    QCOMPARE(rates, (QList<long>{long(taskBaud), long(taskBaud)}));
    link.close();
}

QTEST_GUILESS_MAIN(UartBootLinkTest)
#include "tst_uart_boot_link.moc"
