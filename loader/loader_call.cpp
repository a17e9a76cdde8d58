// The loader call sequence: registers, parameter block, arming FlashBreak, run, wait, read back.

#include <QDebug>
#include <QElapsedTimer>

#include "loader/loader_args.h"
#include "loader/loader_call.h"
#include "probe/arm_debug.h"
#include "probe/dap_commands.h"
#include "probe/memory_plan.h"
#include "tasks/cmsisdap.h"

using namespace armdbg;
using namespace loadercall;

quint32 cmsisdap::readHaltedPc()
{
    quint32 pc = 0;
    _readHaltedCoreRegister(kCoreRegisterPc, pc);
    return pc;
}

quint32 cmsisdap::loaderSymbol(const char* name, quint8 type) const
{
    return loaderElf.findSymbol(QLatin1String(name), type);
}

namespace {

// A core register write for a halted core: DCRDR := value, DCRSR := register, write.
void addRegisterWrite(TransferSequence& sequence, quint8 reg, quint32 value)
{
    sequence.add(dap::kReqTarWrite, kDcrdr);
    sequence.add(dap::kReqDrwWrite, value);
    sequence.add(dap::kReqTarWrite, kDcrsr);
    sequence.add(dap::kReqDrwWrite, reg | kDcrsrWrite);
}

}  // namespace

LoaderCallEnd cmsisdap::runLoaderCall(const LoaderCall& call)
{
    // The payload (arguments, erase list, data) goes first; then one sequence sets the
    // registers and the parameter block, plants BKPT in the known FlashBreak word and starts
    // the core. Its last transfer is the start, so a failure on the way never starts a core
    // pointed at a half-written PC or parameter block.
    if (call.payload && !call.payload())
        return LoaderCallEnd::Failed;
    TransferSequence start;
    start.add(dap::kReqCswWrite, kCswSingle);
    if (call.setStack) {
        qDebug().noquote() << "Stack = " + hexWord(call.stack);
        addRegisterWrite(start, kCoreRegisterSp, call.stack);
        addRegisterWrite(start, kCoreRegisterXpsr, kXpsrThumb);
    }
    qDebug().noquote() << "PC = " + hexWord(call.entry);
    addRegisterWrite(start, kCoreRegisterPc, call.entry);
    quint32 words[FlashParams::kWords];
    flashParams.toWords(words);
    start.add(dap::kReqCswWrite, kCswBlock);
    start.add(dap::kReqTarWrite, paramsAddress);
    for (const quint32 word : words)
        start.add(dap::kReqDrwWrite, word);
    start.add(dap::kReqCswWrite, kCswSingle);
    const quint32 flashBreak = loaderSymbol("FlashBreak", elfFile::SymbolFunction);
    start.add(dap::kReqTarWrite, flashBreak & ~0x3u);
    start.add(dap::kReqDrwWrite, withHalfword(flashBreakWord, flashBreak, kThumbBkpt0));
    start.add(dap::kReqTarWrite, kDemcr);
    start.add(dap::kReqDrwWrite, kDemcrTraceEnable);
    start.add(dap::kReqTarWrite, kDhcsr);
    start.add(dap::kReqDrwWrite, kDhcsrRun);
    if (runTransfers(start) != start.requests.size())
        return LoaderCallEnd::Failed;

    QElapsedTimer clock;
    clock.start();
    bool halted = false;
    while (!(halted = _isHalted()) && clock.elapsed() <= kCallTimeoutMs && hidProbeLinked()) {
    }
    if (!halted) {
        if (call.recoverOnTimeout) {
            qDebug().noquote() << call.timeoutLine;
            if (_haltCore()) {
                qDebug().noquote() << "PC = " + hexWord(readHaltedPc());
                _resumeCore();
            }
        }
        return LoaderCallEnd::TimedOut;
    }

    // The PC and the answer in one sequence: DCRSR := PC, DCRDR, then the parameter block.
    TransferSequence answer;
    answer.add(dap::kReqCswWrite, kCswSingle);
    answer.add(dap::kReqTarWrite, kDcrsr);
    answer.add(dap::kReqDrwWrite, kCoreRegisterPc);
    answer.add(dap::kReqTarWrite, kDcrdr);
    answer.add(dap::kReqDrwRead, 0);
    const int pcAt = answer.requests.size() - 1;
    const int first = call.readBack == LoaderCall::ReadCount ? 1 : 0;
    const int count = call.readBack == LoaderCall::ReadAll ? FlashParams::kWords
                      : call.readBack == LoaderCall::ReadCount ? 1 : 0;
    if (count > 0) {
        answer.add(dap::kReqCswWrite, kCswBlock);
        answer.add(dap::kReqTarWrite, paramsAddress + 4u * static_cast<quint32>(first));
        for (int i = 0; i < count; ++i)
            answer.add(dap::kReqDrwRead, 0);
    }
    if (runTransfers(answer) != answer.requests.size())
        return LoaderCallEnd::Failed;
    qDebug().noquote() << "Read PC after halt = " + hexWord(answer.values[pcAt]);
    for (int i = 0; i < count; ++i)
        words[first + i] = answer.values[answer.values.size() - count + i];
    flashParams.fromWords(words);
    return LoaderCallEnd::Halted;
}

bool cmsisdap::_setLoaderArgs(const QString& arguments)
{
    const QStringList parts = splitLoaderArguments(arguments);
    const quint32 argc = loaderSymbol("__argc", elfFile::SymbolObject);
    const quint32 argv = loaderSymbol("__argv", elfFile::SymbolObject);
    const quint32 argvbuf = loaderSymbol("__argvbuf", elfFile::SymbolObject);
    if (argc == elfFile::kNoSymbol || argv == elfFile::kNoSymbol || argvbuf == elfFile::kNoSymbol)
        return true;
    if (arguments.isEmpty())
        qDebug() << "No loader arguments set";

    const LoaderArgsLayout layout = planLoaderArgs(parts, argvbuf);
    if (!layout.fits) {
        qDebug().noquote() << "Loader arguments do not fit __argv/__argvbuf: " + arguments;
        return false;
    }
    if (!_writeMemory(argc, static_cast<quint32>(layout.strings.size())))
        return false;
    for (int i = 0; i < layout.strings.size(); ++i) {
        if (!_writeMemory(argv + 4u * static_cast<quint32>(i), layout.pointers[i]))
            return false;
        _writeMemoryArray(layout.pointers[i], layout.strings[i], 0, 0);
        qDebug().noquote() << "Write argument " + QString::fromUtf8(layout.strings[i]);
    }
    return true;
}
