// The loader call sequence: registers, parameter block, arming FlashBreak, run, wait, read back.

#include <QElapsedTimer>
#include <algorithm>
#include <iterator>

#include "base/debug_line.h"
#include "loader/loader_args.h"
#include "loader/loader_call.h"
#include "loader/loader_session.h"
#include "probe/arm_debug.h"
#include "probe/dap_link.h"
#include "probe/target_access.h"
#include "probe/transfer_batch.h"

using namespace armdbg;
using namespace loadercall;

quint32 LoaderSession::readHaltedPc()
{
    quint32 pc = 0;
    access.readHaltedCoreRegister(kCoreRegisterPc, pc);
    return pc;
}

namespace {

// Registers, parameter block, BKPT planted in the FlashBreak word as placed (`breakWord`),
// DEMCR, and last the start of the core.
TransferBatch callStart(const LoaderCall& call, const QVector<quint32>& params, quint32 paramsAddress,
                        quint32 flashBreak, quint32 breakWord)
{
    TransferBatch start;
    if (call.setStack) {
        start.writeCoreRegister(kCoreRegisterSp, call.stack);
        start.writeCoreRegister(kCoreRegisterXpsr, kXpsrThumb);
    }
    start.writeCoreRegister(kCoreRegisterPc, call.entry);
    start.writeWords(paramsAddress, params);
    start.writeWord(flashBreak & ~0x3u, withHalfword(breakWord, flashBreak, kThumbBkpt0));
    start.writeWord(kDemcr, kDemcrTraceEnable);
    start.run();
    return start;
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
    TransferBatch start =
        callStart(call, QVector<quint32>(std::begin(words), std::end(words)), paramsAt, flashBreak(), breakWord);
    if (!access.runBatch(start))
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
    // The PC, then what the call answers of the parameter block.
    TransferBatch answer;
    const TransferBatch::Read pc = answer.readCoreRegister(kCoreRegisterPc);
    const TransferBatch::Read result =
        answer.readWords(paramsAt + (first ? FlashParams::kCountOffset : 0), static_cast<quint32>(count));
    if (!access.runBatch(answer))
        return LoaderCallEnd::Failed;
    debugLine("Read PC after halt = " + hexWord(answer.word(pc)));
    const QVector<quint32> answered = answer.words(result);
    std::copy(answered.cbegin(), answered.cend(), words + first);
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
