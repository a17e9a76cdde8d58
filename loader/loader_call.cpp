// The loader call sequence: registers, parameter block, arming FlashBreak, run, wait, read back.

#include <QDebug>
#include <QElapsedTimer>

#include "loader/loader_args.h"
#include "loader/loader_call.h"
#include "probe/arm_debug.h"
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

bool cmsisdap::writeFlashParams()
{
    quint32 words[FlashParams::kWords];
    flashParams.toWords(words);
    return _writeMemoryBlock(paramsAddress, FlashParams::kBytes, words, false);
}

LoaderCallEnd cmsisdap::runLoaderCall(const LoaderCall& call)
{
    if (taskStopRequested()) {
        qDebug() << "Loader call not started: the task is stopping";
        return LoaderCallEnd::Stopped;
    }
    // A core pointed at a half-written PC or parameter block must not be started.
    if (call.setStack) {
        qDebug().noquote() << "Stack = " + hexWord(call.stack);
        if (!_writeHaltedCoreRegister(kCoreRegisterSp, call.stack)
            || !_writeHaltedCoreRegister(kCoreRegisterXpsr, kXpsrThumb))
            return LoaderCallEnd::Failed;
    }
    qDebug().noquote() << "PC = " + hexWord(call.entry);
    if (!_writeHaltedCoreRegister(kCoreRegisterPc, call.entry))
        return LoaderCallEnd::Failed;
    if (!writeFlashParams())
        return LoaderCallEnd::Failed;
    if (call.payload && !call.payload())
        return LoaderCallEnd::Failed;

    const quint32 flashBreak = loaderSymbol("FlashBreak", elfFile::SymbolFunction);
    _setBreakInstruction(flashBreak);
    if (!_resumeCore())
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

    qDebug().noquote() << "Read PC after halt = " + hexWord(readHaltedPc());
    quint32 words[FlashParams::kWords];
    flashParams.toWords(words);
    switch (call.readBack) {
    case LoaderCall::ReadAll:
        if (_readMemoryBlock(paramsAddress, FlashParams::kBytes, words, false) != FlashParams::kBytes)
            return LoaderCallEnd::Failed;
        break;
    case LoaderCall::ReadCount:
        if (_readMemoryBlock(paramsAddress + FlashParams::kCountOffset, 4, &words[1], false) != 4)
            return LoaderCallEnd::Failed;
        break;
    case LoaderCall::ReadNothing:
        break;
    }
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
