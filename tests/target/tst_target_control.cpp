// Connect, reset, halt and core registers with the real cmsisdap and Core against the virtual
// probe, and the task loop's dispatch and end.

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include "core/Core.h"
#include "probe/arm_debug.h"
#include "sim_log.h"
#include "sim_probe.h"
#include "tasks/cmsisdap.h"

namespace {

constexpr quint32 kRam = 0x20000000;
// The offset keeps the loop clear of the words at the start of RAM that other tests write.
constexpr quint32 kLoopAddress = kRam + 0x200;

// Parks the core in a branch-to-self in RAM, so that its registers hold still between reads.
bool parkCoreInLoop(cmsisdap& dap)
{
    // The order matters: the core is halted before its registers are written, and the loop is in
    // RAM before the core resumes into it. A step that fails ends the chain with false, and the
    // core is then not resumed.
    if (!dap._haltCore())
        return false;
    dap._setLoopInstruction(kLoopAddress);
    // Setting the Thumb bit is needed because a Cortex-M core runs Thumb code only; resuming with
    // it clear would fault instead of looping.
    return dap._writeHaltedCoreRegister(armdbg::kCoreRegisterPc, kLoopAddress) &&
           dap._writeHaltedCoreRegister(armdbg::kCoreRegisterXpsr, armdbg::kXpsrThumb) && dap._resumeCore();
}

}  // namespace

// Each test, and each data row, starts its own SimProbe, since a process can have only one at a
// time. It is declared before the cmsisdap or Core that uses it, so it is destroyed after it and
// the daemon outlives its client.
class TargetControlTest : public QObject
{
    Q_OBJECT

private slots:
    void connectNamesTheCore_data();
    void connectNamesTheCore();
    void connectFails_data();
    void connectFails();
    void resetAndHalt();
    void coreThatNeverHalts();
    void failedPollResynchronises();
    void probeVanishesDuringARegisterRead();
    void everyRegisterSelector_data();
    void everyRegisterSelector();
    void coreMemoryBySize();
    void plantedInstructionsTakeTheirHalfword();
    void connectMpuToggles();
    void resetCpuOpensAndClosesWhenIdle();
    void workerEndsEveryRunWithTaskFinished_data();
    void workerEndsEveryRunWithTaskFinished();
};

void TargetControlTest::connectNamesTheCore_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<bool>("jtag");
    QTest::addColumn<QString>("message");
    const struct
    {
        const char* model;
        const char* core;
    } models[] = {
        {"azurin", "Ядро ARM Cortex-M3"}, {"coriel", "Ядро ARM Cortex-M1 или аналог"},
        {"dunmar", "Ядро ARM Cortex-M0"}, {"farnol", "Ядро ARM Cortex-M0+"},
        {"gilvan", "Ядро ARM Cortex-M4"}, {"kelmot", "Ядро ARM Cortex-M0"},
    };
    // Each model gets one row per wire. The expected text is built from the same core name both
    // times, so the wire may change the first sentence of the message but not the core found.
    for (const auto& m : models) {
        QTest::addRow("%s-swd", m.model) << m.model << false
                                         << QStringLiteral("Подключение по SWD установлено. ") +
                                                QString::fromUtf8(m.core);
        QTest::addRow("%s-jtag", m.model)
            << m.model << true << QStringLiteral("Подключение по JTAG установлено. ") + QString::fromUtf8(m.core);
    }
}

void TargetControlTest::connectNamesTheCore()
{
    QFETCH(QString, model);
    QFETCH(bool, jtag);
    QFETCH(QString, message);
    SimProbe sim(std::vector<std::string>{"--target", model.toStdString()});
    QVERIFY2(sim.running(), sim.error().c_str());
    cmsisdap dap;
    // The wire and clock are chosen before the probe is opened; the log checks below look for
    // exactly these values.
    dap._setInterface(jtag, 2000000);
    QSignalSpy messages(&dap, &cmsisdap::ShowInfoMessage);
    QVERIFY(dap._dapOpen());
    QVERIFY(dap._connectTarget());
    QVERIFY(dap.targetConnected);
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().at(0).toString(), message);
    const std::vector<LoggedCommand> log = parseSimLog(sim.logLines());
    const std::vector<LoggedCommand> clocks = commandsNamed(log, "DAP_SWJ_Clock");
    QVERIFY(!clocks.empty());
    // The last clock command counts, because it is the one left in force after the connect.
    QCOMPARE(clocks.back().number("clock"), 2000000L);
    const std::vector<LoggedCommand> connects = commandsNamed(log, "DAP_Connect");
    // Over JTAG the connect is expected to send DAP_Connect twice, over SWD once. The last one
    // must name the port in use: 1 is SWD and 2 is JTAG.
    QCOMPARE(int(connects.size()), jtag ? 2 : 1);
    QCOMPARE(connects.back().number("port"), jtag ? 2L : 1L);
    // Powered up and usable: a RAM word round trip.
    QVERIFY(dap._writeMemory(kRam, 0xC0FFEE01));
    // Starting from 0 means that a read that answers true without storing a word fails the
    // comparison.
    quint32 word = 0;
    QVERIFY(dap._readMemory(kRam, word));
    QCOMPARE(word, 0xC0FFEE01u);
    dap._dapClose();
}

// No target on the wire, or a probe that does not take a setting of the wire (its WAIT retries,
// the turnaround): the connect fails and says so, rather than work on with the
// wire set up otherwise.
void TargetControlTest::connectFails_data()
{
    QTest::addColumn<bool>("jtag");
    QTest::addColumn<QString>("fault");
    QTest::newRow("swd, no target") << false << "no-target";
    QTest::newRow("jtag, no target") << true << "no-target";
    QTest::newRow("swd, no transfer settings") << false << "unknown:0x04";
    QTest::newRow("swd, no turnaround setting") << false << "unknown:0x13";
}

void TargetControlTest::connectFails()
{
    QFETCH(bool, jtag);
    QFETCH(QString, fault);
    SimProbe sim(std::vector<std::string>{"--fault", fault.toStdString()});
    QVERIFY2(sim.running(), sim.error().c_str());
    cmsisdap dap;
    dap._setInterface(jtag, 1000000);
    QSignalSpy messages(&dap, &cmsisdap::ShowInfoMessage);
    // Opening succeeds even with these faults, as it concerns the probe and not the target; the
    // failure has to come from the connect.
    QVERIFY(dap._dapOpen());
    QVERIFY(!dap._connectTarget());
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().at(0).toString(), QStringLiteral("Не удалось подключиться к микроконтроллеру"));
    // The probe is still open after a failed connect, so the test closes it itself.
    dap._dapClose();
    QVERIFY(!dap.targetConnected);
}

void TargetControlTest::resetAndHalt()
{
    SimProbe sim;
    QVERIFY2(sim.running(), sim.error().c_str());
    cmsisdap dap;
    QVERIFY(dap._dapOpen());
    QVERIFY(dap._connectTarget());
    // Taken after the connect, so that the lines read back belong to the reset alone.
    const size_t mark = sim.logLines().size();
    dap._resetTarget();
    // nRESET low, 30 ms of the probe's own delay, released: three exchanges for the 30 ms hold.
    const std::vector<LoggedCommand> pulse = parseSimLog(sim.logLinesSince(mark));
    QCOMPARE(int(pulse.size()), 3);
    QCOMPARE(pulse[1].name, std::string("DAP_Delay"));
    QCOMPARE(pulse[1].number("us"), 30000L);
    // The two pin commands stand on either side of the delay. Both select bit 0x80 (nRESET); the
    // first drives it to 0 and the last back to 0x80.
    for (const size_t i : {0, 2}) {
        QCOMPARE(pulse[i].name, std::string("DAP_SWJ_Pins"));
        QCOMPARE(pulse[i].number("output"), i == 0 ? 0L : 0x80L);
        QCOMPARE(pulse[i].number("select"), 0x80L);
        QCOMPARE(pulse[i].number("wait"), 1000L);
    }
    QVERIFY(dap._haltCore());
    // The halt is confirmed by reading DHCSR directly, which does not depend on the poll that
    // _haltCore or _isHalted makes.
    quint32 dhcsr = 0;
    QVERIFY(dap._readMemory(armdbg::kDhcsr, dhcsr));
    QVERIFY(dhcsr & armdbg::kDhcsrStatusHalt);
    QVERIFY(dap._resumeCore());
    QVERIFY(!dap._isHalted());
    dap._dapClose();
}

void TargetControlTest::coreThatNeverHalts()
{
    SimProbe sim(std::vector<std::string>{"--fault", "no-halt"});
    QVERIFY2(sim.running(), sim.error().c_str());
    Core core;
    QSignalSpy messages(&core, &Core::qmlShowMessage);
    core.connectMpu();
    QVERIFY(core.isConnected());
    // The connect has shown its own message; without this the count below would include it.
    messages.clear();
    QElapsedTimer timer;
    timer.start();
    // A failed read answers the same text as a register that holds 0, so only the message tells
    // the two apart.
    QCOMPARE(core.readCpuReg(15), QStringLiteral("0x00000000"));
    const qint64 took = timer.elapsed();
    // The lower bound shows that the read really waited for the halt, the upper one that it gives
    // up after a single waiting time.
    QVERIFY2(took >= 4000 && took < 6000, qPrintable(QString::number(took)));
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().at(0).toString(), QStringLiteral("Не удалось прочитать регистр ядра"));
    core.writeCpuReg(0, QStringLiteral("0x1"));
    QCOMPARE(messages.last().at(0).toString(), QStringLiteral("Не удалось записать регистр ядра"));
    core.shutdown();
}

// A WAIT storm outlasts the retries of a poll: the poll re-synchronises the link (SWD-to-JTAG,
// disconnect, connect again, with its message) and answers not halted; the next poll reads.
void TargetControlTest::failedPollResynchronises()
{
    // The connect's CPUID read takes the first 101 WAITs, the poll the next 101.
    SimProbe sim(std::vector<std::string>{"--fault", "wait:202"});
    QVERIFY2(sim.running(), sim.error().c_str());
    cmsisdap dap;
    QVERIFY(dap._dapOpen());
    QVERIFY(dap._connectTarget());
    // Created after the connect, so the one message counted below comes from the reconnect inside
    // the poll.
    QSignalSpy messages(&dap, &cmsisdap::ShowInfoMessage);
    const size_t mark = sim.logLines().size();
    // False here means that the state could not be read, not that the core was seen running. A
    // caller that needs to tell the two apart cannot do so from this answer.
    QVERIFY(!dap._isHalted());
    const std::string sequence = commandSequence(parseSimLog(sim.logLinesSince(mark)));
    // rfind with position 0 tests whether the text starts with this sequence. What the reconnect
    // sends after DAP_Connect is left open.
    QVERIFY2(
        sequence.rfind("DAP_Transfer DAP_WriteABORT DAP_SWJ_Sequence DAP_Disconnect DAP_Info DAP_SWJ_Clock DAP_Connect",
                       0) == 0,
        sequence.c_str());
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().at(0).toString(), QStringLiteral("Подключение по SWD установлено. Ядро ARM Cortex-M3"));
    QVERIFY(dap.targetConnected);
    // By now all 202 WAITs are used up, so a halt that succeeds shows the link works again.
    QVERIFY(dap._haltCore());
    dap._dapClose();
}

// The probe leaves while the core is being halted for a register read: the read fails at once
// with its message instead of polling out the halt time, and the probe closes cleanly.
void TargetControlTest::probeVanishesDuringARegisterRead()
{
    // The connect takes 13 exchanges; the probe leaves during the halt polls after it.
    SimProbe sim(std::vector<std::string>{"--fault", "vanish:16", "--fault", "no-halt"});
    QVERIFY2(sim.running(), sim.error().c_str());
    Core core;
    core.connectMpu();
    QVERIFY(core.isConnected());
    QSignalSpy messages(&core, &Core::qmlShowMessage);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(core.readCpuReg(15), QStringLiteral("0x00000000"));
    // Well below the four seconds that coreThatNeverHalts expects at least, so a read that kept
    // polling after the probe had left would fail here.
    QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(messages.last().at(0).toString(), QStringLiteral("Не удалось прочитать регистр ядра"));
    // Memory reads answer 0 as well once the probe is gone, and the shutdown after them must still
    // leave everything closed.
    QCOMPARE(core.readMem(kRam, 32), Q_UINT64_C(0));
    core.shutdown();
    QVERIFY(!core.worker().probeOpen);
    QVERIFY(!core.isConnected());
}

void TargetControlTest::everyRegisterSelector_data()
{
    QTest::addColumn<QString>("model");
    QTest::newRow("armv7-m") << "azurin";
    QTest::newRow("armv6-m") << "dunmar";
}

void TargetControlTest::everyRegisterSelector()
{
    QFETCH(QString, model);
    SimProbe sim(std::vector<std::string>{"--target", model.toStdString()});
    QVERIFY2(sim.running(), sim.error().c_str());
    Core core;
    core.connectMpu();
    QVERIFY(core.isConnected());
    // Firmware left running could change a register between the write and the read back, as each
    // of these calls lets the core run on afterwards.
    QVERIFY(parkCoreInLoop(core.worker()));
    QSignalSpy messages(&core, &Core::qmlShowMessage);
    for (int r = 0; r <= 12; ++r) {
        // The value differs for each register, 0x10203040 for r0 up to 0x1020304C for r12, so a
        // value left over from the register before cannot pass.
        const QString value = armdbg::hexWord(0x10203040u + r);
        core.writeCpuReg(r, value);
        QCOMPARE(core.readCpuReg(r), value);
    }
    // The order matters. SP is written before MSP so that the later check can tell them apart, and
    // PC comes last, back at kLoopAddress, so the core ends in the loop. In 0xF1000000 the top
    // four bits are the condition flags and bit 24 is the Thumb state, which has to stay set.
    const struct
    {
        int selector;
        const char* write;
        const char* read;
    } special[] = {
        {14, "0xFFFFFFF9", "0xFFFFFFF9"},  // LR
        {13, "0x20003F00", "0x20003F00"},  // SP
        {17, "0x20003E00", "0x20003E00"},  // MSP, the SP in use
        {18, "0x20003D00", "0x20003D00"},  // PSP
        {16, "0xF1000000", "0xF1000000"},  // xPSR: flags and Thumb state
        {20, "0x00000001", "0x00000001"},  // CONTROL word: PRIMASK set
        {15, "0x20000200", "0x20000200"},  // PC: back into the same loop
    };
    for (const auto& s : special) {
        core.writeCpuReg(s.selector, QString::fromLatin1(s.write));
        QCOMPARE(core.readCpuReg(s.selector), QString::fromLatin1(s.read));
    }
    // Selector 13 was written as 0x20003F00 and selector 17 later as 0x20003E00. Reading the later
    // value through 13 shows that both reach one register, and that writing PSP did not touch it.
    QCOMPARE(core.readCpuReg(13), QStringLiteral("0x20003E00"));  // SP is MSP
    // A write without the prefix parses as hexadecimal too; text that does not parse writes 0.
    core.writeCpuReg(0, QStringLiteral("1234"));
    QCOMPARE(core.readCpuReg(0), QStringLiteral("0x00001234"));
    core.writeCpuReg(0, QStringLiteral("zz"));
    QCOMPARE(core.readCpuReg(0), QStringLiteral("0x00000000"));
    // Checked before the shutdown, and it covers the text that did not parse: writing 0 for it
    // raises no message.
    QCOMPARE(messages.size(), 0);
    // The register operations leave the core running.
    QVERIFY(!core.worker()._isHalted());
    core.shutdown();
    QVERIFY(!core.worker().probeOpen);
    QCOMPARE(core.readCpuReg(0), QStringLiteral("0x00000000"));  // closed probe
}

void TargetControlTest::coreMemoryBySize()
{
    SimProbe sim;
    QVERIFY2(sim.running(), sim.error().c_str());
    Core core;
    QCOMPARE(core.readMem(kRam, 32), Q_UINT64_C(0));  // closed probe
    core.connectMpu();
    QVERIFY(core.isConnected());
    // The target is little-endian, so the bytes from kRam on are 11 22 33 44 55 66 77 88. The
    // 16-bit read at offset 2 therefore gives 0x4433 and the byte at offset 1 gives 0x22.
    core.writeMem(kRam, Q_UINT64_C(0x8877665544332211), 64);
    QCOMPARE(core.readMem(kRam, 64), Q_UINT64_C(0x8877665544332211));
    QCOMPARE(core.readMem(kRam, 32), Q_UINT64_C(0x44332211));
    QCOMPARE(core.readMem(kRam + 2, 16), Q_UINT64_C(0x4433));
    QCOMPARE(core.readMem(kRam + 1, 8), Q_UINT64_C(0x22));
    // 24 is not a width that is served: a read answers 0, and the write of that width further down
    // leaves the word as it was.
    QCOMPARE(core.readMem(kRam, 24), Q_UINT64_C(0));
    // A narrow write must keep its neighbours: only the byte at offset 1 changes, from 22 to AB,
    // and 0x44332211 becomes 0x4433AB11.
    core.writeMem(kRam + 1, 0xAB, 8);
    QCOMPARE(core.readMem(kRam, 32), Q_UINT64_C(0x4433AB11));
    core.writeMem(kRam + 2, 0xCDEF, 16);
    QCOMPARE(core.readMem(kRam, 32), Q_UINT64_C(0xCDEFAB11));
    core.writeMem(kRam, 0x12345678, 24);
    QCOMPARE(core.readMem(kRam, 32), Q_UINT64_C(0xCDEFAB11));
    // The value is wider than the write. Its upper half is dropped and the low 32 bits,
    // 0x0BADF00D, are stored.
    core.writeMem(kRam + 4, Q_UINT64_C(0xFFFFFFFF00000000) | 0x0BADF00D, 32);
    QCOMPARE(core.readMem(kRam + 4, 32), Q_UINT64_C(0x0BADF00D));
    core.shutdown();
}

void TargetControlTest::plantedInstructionsTakeTheirHalfword()
{
    SimProbe sim;
    QVERIFY2(sim.running(), sim.error().c_str());
    cmsisdap dap;
    QVERIFY(dap._dapOpen());
    QVERIFY(dap._connectTarget());
    QVERIFY(dap._haltCore());
    // Two different halves show which one an instruction replaced, and that the other was kept.
    QVERIFY(dap._writeMemory(kRam + 0x40, 0x11112222));
    // Cleared first, so that the trace enable bit found at the end must have been set by the
    // planting calls.
    QVERIFY(dap._writeMemory(armdbg::kDemcr, 0));
    // Offset 0x42 is the upper halfword of the word at 0x40. The breakpoint 0xBE00 replaces
    // 0x1111, and 0x2222 stays.
    dap._setBreakInstruction(kRam + 0x42);
    quint32 word = 0;
    QVERIFY(dap._readMemory(kRam + 0x40, word));
    QCOMPARE(word, 0xBE002222u);
    // The branch-to-self 0xE7FE goes into the lower halfword, next to the breakpoint planted
    // before.
    dap._setLoopInstruction(kRam + 0x40);
    QVERIFY(dap._readMemory(kRam + 0x40, word));
    QCOMPARE(word, 0xBE00E7FEu);
    QVERIFY(dap._readMemory(armdbg::kDemcr, word));
    QCOMPARE(word & armdbg::kDemcrTraceEnable, armdbg::kDemcrTraceEnable);
    dap._dapClose();
}

void TargetControlTest::connectMpuToggles()
{
    SimProbe sim;
    QVERIFY2(sim.running(), sim.error().c_str());
    Core core;
    // The probe is found before anything has opened it.
    QVERIFY(core.isDebuggerPresent());
    core.connectMpu();
    QVERIFY(core.worker().probeOpen);
    QVERIFY(core.isConnected());
    // The same call closes an open connection, so a caller that wants to be connected has to check
    // isConnected first.
    core.connectMpu();
    QVERIFY(!core.worker().probeOpen);
    QVERIFY(!core.isConnected());
    core.shutdown();
}

void TargetControlTest::resetCpuOpensAndClosesWhenIdle()
{
    SimProbe sim;
    QVERIFY2(sim.running(), sim.error().c_str());
    Core core;
    const size_t mark = sim.logLines().size();
    core.resetCpu();
    QVERIFY(!core.worker().probeOpen);
    // One command pulls the reset line low and one releases it, as in resetAndHalt; here the probe
    // is opened and closed around them.
    QCOMPARE(int(commandsNamed(parseSimLog(sim.logLinesSince(mark)), "DAP_SWJ_Pins").size()), 2);
    // While a task other than SWO capture runs, nothing is sent.
    core.worker().tasks().start(TaskProgram);
    const size_t busyMark = sim.logLines().size();
    core.resetCpu();
    core.connectMpu();
    QVERIFY(sim.logLinesSince(busyMark).empty());
    // The run is ended by hand, since no worker does it, so that the Core is not destroyed while
    // it still counts as busy.
    core.worker().tasks().endRun();
    core.worker().tasks().idle();
}

void TargetControlTest::workerEndsEveryRunWithTaskFinished_data()
{
    // The kind is held as a plain number so that rows can name values for which there is no task.
    QTest::addColumn<quint32>("kind");
    QTest::newRow("none") << quint32(TaskNone);
    QTest::newRow("unknown kind") << 10u;
    QTest::newRow("far out of range") << 0xFFFFFFFFu;
}

void TargetControlTest::workerEndsEveryRunWithTaskFinished()
{
    QFETCH(quint32, kind);
    SimProbe sim;
    QVERIFY2(sim.running(), sim.error().c_str());
    cmsisdap dap;
    QVERIFY(dap._dapOpen());
    QSignalSpy finished(&dap, &cmsisdap::TaskFinished);
    dap.tasks().start(static_cast<TaskKind>(kind));
    // Starts as true, so the test also fails if the lambda is never called.
    bool busyAtEnd = true;
    // Samples the state at the moment of the signal: a listener that starts the next task from it
    // must already find the loop free. Checking after Worker has returned would miss a state
    // cleared too late.
    connect(&dap, &cmsisdap::TaskFinished, this, [&] { busyAtEnd = dap.tasks().busy(); });
    // Called directly on the test's thread, so the signal has been delivered by the time it
    // returns and no waiting is needed.
    dap.Worker();
    QCOMPARE(finished.size(), 1);
    QVERIFY(!busyAtEnd);
    QVERIFY(!dap.tasks().running());
    dap._dapClose();
}

QTEST_GUILESS_MAIN(TargetControlTest)
#include "tst_target_control.moc"
