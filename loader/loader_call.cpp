// The loader call sequence: registers, parameter block, arming FlashBreak, run, wait, read back.

#include <QElapsedTimer>

#include "base/debug_line.h"
#include "loader/loader_args.h"
#include "loader/loader_call.h"
#include "loader/loader_session.h"
#include "probe/arm_debug.h"
#include "probe/dap_commands.h"
#include "probe/dap_link.h"
#include "probe/memory_plan.h"
#include "probe/target_access.h"

using namespace armdbg;
using namespace loadercall;

quint32 LoaderSession::readHaltedPc()
{
    quint32 pc = 0;
    access.readHaltedCoreRegister(kCoreRegisterPc, pc);
    return pc;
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

// Registers, parameter block, BKPT planted in the FlashBreak word as placed (`breakWord`),
// DEMCR, and last the start of the core.
TransferSequence callStart(const LoaderCall& call, const quint32 (&params)[FlashParams::kWords], quint32 paramsAddress,
                           quint32 flashBreak, quint32 breakWord)
{
    TransferSequence start;
    start.add(dap::kReqCswWrite, kCswSingle);
    if (call.setStack) {
        addRegisterWrite(start, kCoreRegisterSp, call.stack);
        addRegisterWrite(start, kCoreRegisterXpsr, kXpsrThumb);
    }
    addRegisterWrite(start, kCoreRegisterPc, call.entry);
    start.add(dap::kReqCswWrite, kCswBlock);
    start.add(dap::kReqTarWrite, paramsAddress);
    for (const quint32 word : params)
        start.add(dap::kReqDrwWrite, word);
    start.add(dap::kReqCswWrite, kCswSingle);
    start.add(dap::kReqTarWrite, flashBreak & ~0x3u);
    start.add(dap::kReqDrwWrite, withHalfword(breakWord, flashBreak, kThumbBkpt0));
    start.add(dap::kReqTarWrite, kDemcr);
    start.add(dap::kReqDrwWrite, kDemcrTraceEnable);
    start.add(dap::kReqTarWrite, kDhcsr);
    start.add(dap::kReqDrwWrite, kDhcsrRun);
    return start;
}

// The PC (its value in transfer kAnswerPc), then `count` words of the parameter block from
// `at` (the last `count` values).
constexpr int kAnswerPc = 4;
TransferSequence callAnswer(quint32 at, int count)
{
    TransferSequence answer;
    answer.add(dap::kReqCswWrite, kCswSingle);
    answer.add(dap::kReqTarWrite, kDcrsr);
    answer.add(dap::kReqDrwWrite, kCoreRegisterPc);
    answer.add(dap::kReqTarWrite, kDcrdr);
    answer.add(dap::kReqDrwRead, 0);
    if (count > 0) {
        answer.add(dap::kReqCswWrite, kCswBlock);
        answer.add(dap::kReqTarWrite, at);
        for (int i = 0; i < count; ++i)
            answer.add(dap::kReqDrwRead, 0);
    }
    return answer;
}

}  // namespace

LoaderCallEnd LoaderSession::run(const LoaderCall& call)
{
    if (hooks.stopRequested()) {
        debugLine(QStringLiteral("Loader call not started: the task is stopping"));
        return LoaderCallEnd::Stopped;
    }
    // The payload (arguments, erase list, data) goes first; then one sequence sets the
    // registers and the parameter block, plants BKPT and starts the core. Its last transfer is
    // the start, so a failure on the way never starts a core pointed at a half-written PC or
    // parameter block.
    if (call.payload && !call.payload())
        return LoaderCallEnd::Failed;
    if (call.setStack)
        debugLine("Stack = " + hexWord(call.stack));
    debugLine("PC = " + hexWord(call.entry));
    quint32 words[FlashParams::kWords];
    params.toWords(words);
    TransferSequence start = callStart(call, words, paramsAt, flashBreak(), breakWord);
    if (access.runTransfers(start) != start.requests.size())
        return LoaderCallEnd::Failed;
    const bool alongside = !call.whileRunning || call.whileRunning();

    QElapsedTimer clock;
    clock.start();
    bool halted = false;
    while (!(halted = access.isHalted()) && clock.elapsed() <= kCallTimeoutMs && link.linked()) {
    }
    if (!halted) {
        if (call.recoverOnTimeout) {
            debugLine(call.timeoutLine);
            if (access.haltCore()) {
                debugLine("PC = " + hexWord(readHaltedPc()));
                access.resumeCore();
            }
        }
        return LoaderCallEnd::TimedOut;
    }

    const int first = call.readBack == LoaderCall::ReadCount ? 1 : 0;
    const int count = call.readBack == LoaderCall::ReadAll     ? FlashParams::kWords
                      : call.readBack == LoaderCall::ReadCount ? 1
                                                               : 0;
    TransferSequence answer = callAnswer(paramsAt + (first ? FlashParams::kCountOffset : 0), count);
    if (access.runTransfers(answer) != answer.requests.size())
        return LoaderCallEnd::Failed;
    debugLine("Read PC after halt = " + hexWord(answer.values[kAnswerPc]));
    for (int i = 0; i < count; ++i)
        words[first + i] = answer.values[answer.values.size() - count + i];
    params.fromWords(words);
    return alongside ? LoaderCallEnd::Halted : LoaderCallEnd::Failed;
}

bool LoaderSession::setArguments(const QString& arguments)
{
    const QStringList parts = splitLoaderArguments(arguments);
    const quint32 argc = symbol("__argc", elfFile::SymbolObject);
    const quint32 argv = symbol("__argv", elfFile::SymbolObject);
    const quint32 argvbuf = symbol("__argvbuf", elfFile::SymbolObject);
    if (argc == elfFile::kNoSymbol || argv == elfFile::kNoSymbol || argvbuf == elfFile::kNoSymbol)
        return true;
    if (arguments.isEmpty())
        debugLine(QStringLiteral("No loader arguments set"));

    const LoaderArgsLayout layout = planLoaderArgs(parts, argvbuf);
    if (!layout.fits) {
        debugLine("Loader arguments do not fit __argv/__argvbuf: " + arguments);
        return false;
    }
    if (!access.writeMemory(argc, static_cast<quint32>(layout.strings.size())))
        return false;
    for (int i = 0; i < layout.strings.size(); ++i) {
        if (!access.writeMemory(argv + 4u * static_cast<quint32>(i), layout.pointers[i]))
            return false;
        if (!access.writeArray(layout.pointers[i], layout.strings[i], 0, 0))
            return false;
        debugLine("Write argument " + QString::fromUtf8(layout.strings[i]));
    }
    return true;
}
