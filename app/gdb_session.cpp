#include "app/gdb_session.h"

#include "app/gdb_documents.h"
#include "app/gdb_packet.h"
#include "app/gdb_texts.h"
#include "base/debug_line.h"
#include "loader/block_map.h"
#include "loader/flash_loader_info.h"
#include "loader/loader_session.h"
#include "probe/arm_debug.h"

using namespace gdbrsp;
using namespace gdbtexts;

namespace {

const QByteArray kOk = "OK";
const QByteArray kErrorTarget = "E01";
const QByteArray kErrorPacket = "E02";
const QByteArray kErrorResources = "E03";
const QByteArray kSupported = "PacketSize=" + QByteArray::number(kPacketSize, 16) +
                              ";QStartNoAckMode+;qXfer:features:read+;qXfer:memory-map:read+;"
                              "vContSupported+;swbreak+;hwbreak+";
constexpr quint32 kMaxMemoryRead = 0x1F00;  // what one reply of PacketSize carries in hexadecimal
constexpr int kSignalInterrupt = 2;         // SIGINT
constexpr int kSignalTrap = 5;              // SIGTRAP
constexpr int kSignalKill = 9;              // SIGKILL: the program was killed
constexpr int kSignalSegv = 11;             // SIGSEGV: the HardFault

constexpr quint32 kFlashChunk = 32;  // what one report of the smallest packet reads back

// Read at every stop in one batch: r0 and r1 (a semihosting call's operation and argument),
// and what GDB gets with the stop reply: r7 (the frame pointer), sp, lr, pc.
const QVector<quint8> kStopRegisters = {0, 1, 7, 13, 14, 15};
constexpr int kFirstExpedited = 2;

QVector<quint8> coreRegisterList(const QVector<GdbRegister>& regs)
{
    QVector<quint8> numbers;
    for (const GdbRegister& reg : regs)
        if (!numbers.contains(reg.coreRegister))
            numbers.append(reg.coreRegister);
    return numbers;
}

quint32 fieldOf(const GdbRegister& reg, quint32 word) { return reg.shift < 0 ? word : (word >> reg.shift) & 0xFF; }

quint32 withField(const GdbRegister& reg, quint32 word, quint32 value)
{
    if (reg.shift < 0)
        return value;
    return (word & ~(0xFFu << reg.shift)) | ((value & 0xFF) << reg.shift);
}

}  // namespace

GdbSession::GdbSession(CoreControl& coreControl, LoaderSession& session, const FlashLoaderInfo& description,
                       GdbFlashLoad& flashLoad, Hooks sessionHooks)
    : core(coreControl), loaderSession(session), loader(description), flash(flashLoad), hooks(std::move(sessionHooks))
{}

bool GdbSession::attach()
{
    noAck = isRunning = interrupted = false;
    forgetFlashCopies();
    lastStop = "T05";
    attached = core.attach(true);
    return attached;
}

void GdbSession::detach()
{
    isRunning = false;
    if (attached)
        core.detach();
    attached = false;
}

QByteArray GdbSession::fail(const QString& what)
{
    failure = what;
    return kErrorTarget;
}

bool GdbSession::takeFailure(QString& what)
{
    if (failure.isEmpty())
        return false;
    what = failure;
    failure.clear();
    return true;
}

GdbSession::Reply GdbSession::handle(const QByteArray& packet)
{
    if (packet.isEmpty())
        return {true, {}};
    switch (packet.at(0)) {
    case '?': return {true, stopReply()};
    case 'q': return query(packet);
    case 'Q':
        if (packet == "QStartNoAckMode") {
            noAck = true;
            return {true, kOk};
        }
        return {true, {}};
    case 'H':
    case 'T': return {true, kOk};
    case 'g': return {true, readRegisters()};
    case 'G': return {true, writeRegisters(packet.mid(1))};
    case 'p': return {true, readRegister(packet.mid(1))};
    case 'P': return {true, writeRegister(packet.mid(1))};
    case 'm': return {true, readMemory(packet.mid(1))};
    case 'M': return {true, writeMemory(packet.mid(1), false)};
    case 'X': return {true, writeMemory(packet.mid(1), true)};
    case 'c':
    case 'C':
    case 's':
    case 'S': {
        // "c[addr]", "C sig[;addr]": the run starts at the address when one is given.
        const bool signal = packet.at(0) == 'C' || packet.at(0) == 'S';
        const QByteArray args =
            signal ? packet.mid(packet.indexOf(';') < 0 ? packet.size() : packet.indexOf(';') + 1) : packet.mid(1);
        const std::optional<quint32> address = parseHex(args);
        if (!args.isEmpty() && (!address || !core.writeRegister(armdbg::kCoreRegisterPc, *address)))
            return {true, address ? fail(QStringLiteral("register write")) : kErrorPacket};
        return resume(packet.at(0) == 's' || packet.at(0) == 'S');
    }
    case 'v': return vPacket(packet);
    case 'Z':
    case 'z': return {true, breakpoint(packet)};
    case 'D': {
        detach();
        return {true, kOk, true};
    }
    case 'k':
        // A killed program is stopped: the chip waits at its reset vector for the next run.
        forgetFlashCopies();
        isRunning = false;
        core.reset(true);
        lastStop = "T" + hexByte(kSignalKill);
        return {false, {}};
    default: return {true, {}};
    }
}

GdbSession::Reply GdbSession::query(const QByteArray& packet)
{
    if (packet.startsWith("qSupported"))
        return {true, kSupported};
    if (packet == "qAttached")
        return {true, "1"};
    if (packet == "qC")
        return {true, "QC1"};
    if (packet == "qfThreadInfo")
        return {true, "m1"};
    if (packet == "qsThreadInfo")
        return {true, "l"};
    if (packet == "qOffsets")
        return {true, "Text=0;Data=0;Bss=0"};
    if (packet.startsWith("qSymbol"))
        return {true, kOk};
    if (packet.startsWith("qCRC:"))
        return {true, crc(packet.mid(5))};
    if (packet.startsWith("qRcmd,"))
        return {true, monitor(packet.mid(6))};
    const QByteArray features = "qXfer:features:read:target.xml:";
    const QByteArray memoryMap = "qXfer:memory-map:read::";
    for (const QByteArray& prefix : {features, memoryMap}) {
        if (!packet.startsWith(prefix))
            continue;
        const std::optional<AddressLength> part = parseAddressLength(packet.mid(prefix.size()));
        if (!part)
            return {true, kErrorPacket};
        const QByteArray document = prefix == features ? gdbTargetDescription(core.armv6m()) : gdbMemoryMap(loader);
        return {true, xferPart(document, part->address, part->length)};
    }
    return {true, {}};
}

GdbSession::Reply GdbSession::vPacket(const QByteArray& packet)
{
    if (packet == "vCont?")
        return {true, "vCont;c;C;s;S"};
    if (packet.startsWith("vCont;"))
        return vCont(packet.mid(6));
    if (packet.startsWith("vFlashErase:")) {
        const std::optional<AddressLength> range = parseAddressLength(packet.mid(12));
        return {true, range && flash.erase(range->address, range->length) ? kOk : kErrorPacket};
    }
    if (packet.startsWith("vFlashWrite:")) {
        const int colon = packet.indexOf(':', 12);
        const std::optional<quint32> address = parseHex(packet.mid(12, colon - 12));
        const std::optional<QByteArray> data = colon < 0 ? std::nullopt : unescapeBinary(packet.mid(colon + 1));
        return {true, address && data && flash.write(*address, *data) ? kOk : kErrorPacket};
    }
    if (packet == "vFlashDone") {
        forgetFlashCopies();
        QString error;
        if (!flash.finish(loaderSession, core, error)) {
            hooks.line(kFlashFailed.arg(error));
            return {true, fail(error)};
        }
        hooks.line(kFlashed.arg(flash.loadedBytes()).arg(flash.skippedBlocks()).arg(flash.touchedBlocks()));
        lastStop = "T05";
        return {true, kOk};
    }
    if (packet.startsWith("vKill"))
        return {true, kOk};
    return {true, {}};
}

// Only the actions for the one thread (or every thread) count; the first one decides.
GdbSession::Reply GdbSession::vCont(const QByteArray& actions)
{
    for (const QByteArray& action : actions.split(';')) {
        const int colon = action.indexOf(':');
        const QByteArray thread = colon < 0 ? QByteArray() : action.mid(colon + 1);
        if (!thread.isEmpty() && thread != "1" && thread != "-1")
            continue;
        const char kind = action.isEmpty() ? 0 : action.at(0);
        if (kind == 'c' || kind == 'C')
            return resume(false);
        if (kind == 's' || kind == 'S')
            return resume(true);
    }
    return {true, kErrorPacket};
}

QByteArray GdbSession::readRegisters()
{
    const QVector<GdbRegister>& regs = gdbRegisters(core.armv6m());
    const QVector<quint8> numbers = coreRegisterList(regs);
    QVector<quint32> values;
    if (!core.readRegisters(numbers, values))
        return fail(QStringLiteral("register read"));
    QByteArray hex;
    for (const GdbRegister& reg : regs)
        hex += registerHex(fieldOf(reg, values[numbers.indexOf(reg.coreRegister)]));
    return hex;
}

QByteArray GdbSession::writeRegisters(const QByteArray& hex)
{
    const int count = gdbRegisters(core.armv6m()).size();
    if (hex.size() != 8 * count)
        return kErrorPacket;
    for (int i = 0; i < count; ++i) {
        const std::optional<quint32> value = parseRegisterHex(hex.mid(8 * i, 8));
        if (!value)
            return kErrorPacket;
        if (!writeRegisterValue(i, *value))
            return fail(QStringLiteral("register write"));
    }
    return kOk;
}

bool GdbSession::readRegisterValue(int gdbNumber, quint32& value)
{
    const GdbRegister& reg = gdbRegisters(core.armv6m()).at(gdbNumber);
    QVector<quint32> values;
    if (!core.readRegisters({reg.coreRegister}, values))
        return false;
    value = fieldOf(reg, values.first());
    return true;
}

bool GdbSession::writeRegisterValue(int gdbNumber, quint32 value)
{
    const GdbRegister& reg = gdbRegisters(core.armv6m()).at(gdbNumber);
    QVector<quint32> word{0};
    if (reg.shift >= 0 && !core.readRegisters({reg.coreRegister}, word))
        return false;
    return core.writeRegister(reg.coreRegister, withField(reg, word.first(), value));
}

QByteArray GdbSession::readRegister(const QByteArray& args)
{
    const std::optional<quint32> number = parseHex(args);
    if (!number)
        return kErrorPacket;
    if (*number >= static_cast<quint32>(gdbRegisters(core.armv6m()).size()))
        return "E00";
    quint32 value = 0;
    if (!readRegisterValue(static_cast<int>(*number), value))
        return fail(QStringLiteral("register read"));
    return registerHex(value);
}

QByteArray GdbSession::writeRegister(const QByteArray& args)
{
    const int equals = args.indexOf('=');
    const std::optional<quint32> number = parseHex(args.left(equals));
    const std::optional<quint32> value = parseRegisterHex(args.mid(equals + 1));
    if (equals < 0 || !number || !value || *number >= static_cast<quint32>(gdbRegisters(core.armv6m()).size()))
        return kErrorPacket;
    return writeRegisterValue(static_cast<int>(*number), *value) ? kOk : fail(QStringLiteral("register write"));
}

QByteArray GdbSession::targetMemory(quint32 address, quint32 length)
{
    const quint32 chunk = address & ~(kFlashChunk - 1);
    if (length > kFlashChunk || address + length > chunk + kFlashChunk || !inFlash(loader, address))
        return core.readMemory(address, length);
    auto cached = flashChunks.find(chunk);
    if (cached == flashChunks.end()) {
        const QByteArray bytes = core.readMemory(chunk, kFlashChunk);
        if (bytes.size() != static_cast<int>(kFlashChunk))
            return core.readMemory(address, length);
        cached = flashChunks.insert(chunk, bytes);
    }
    return cached->mid(static_cast<int>(address - chunk), static_cast<int>(length));
}

QByteArray GdbSession::readMemory(const QByteArray& args)
{
    const std::optional<AddressLength> range = parseAddressLength(args);
    if (!range || range->length > kMaxMemoryRead)
        return kErrorPacket;
    const QByteArray bytes = targetMemory(range->address, range->length);
    // What was read before a fault is answered; nothing read is an error.
    if (bytes.isEmpty() && range->length > 0)
        return kErrorTarget;
    return bytes.toHex();
}

QByteArray GdbSession::writeMemory(const QByteArray& args, bool binary)
{
    const std::optional<AddressLength> range = parseAddressLength(args);
    if (!range)
        return kErrorPacket;
    const std::optional<QByteArray> data = binary ? unescapeBinary(range->rest) : QByteArray::fromHex(range->rest);
    if (!data || static_cast<quint32>(data->size()) != range->length)
        return kErrorPacket;
    // Flash takes data through the loader only (GDB's load).
    if (range->length > 0 && inFlash(loader, range->address))
        return kErrorTarget;
    if (flash.pending())
        flash.keepRamWrite(range->address, *data);
    return core.writeMemory(range->address, *data) ? kOk : kErrorTarget;
}

// Z0 software (FPB in flash, BKPT elsewhere), Z1 hardware (FPB), Z2 write, Z3 read, Z4 access
// watchpoints; z removes. "Z<type>,<address>,<kind or length>".
QByteArray GdbSession::breakpoint(const QByteArray& packet)
{
    const bool insert = packet.at(0) == 'Z';
    const QList<QByteArray> fields = packet.mid(1).split(',');
    if (fields.size() < 3)
        return kErrorPacket;
    const std::optional<quint32> type = parseHex(fields[0]);
    const std::optional<quint32> address = parseHex(fields[1]);
    const std::optional<quint32> length = parseHex(fields[2].split(';').first());
    if (!type || !address || !length || *type > 4)
        return {};
    bool ok = false;
    if (*type <= 1) {
        const bool hardware = *type == 1 || inFlash(loader, *address);
        ok = insert ? core.addBreakpoint(*address, hardware) : core.removeBreakpoint(*address, hardware);
    } else {
        const CoreControl::Watch kind = *type == 2   ? CoreControl::Watch::Write
                                        : *type == 3 ? CoreControl::Watch::Read
                                                     : CoreControl::Watch::Access;
        ok = insert ? core.addWatchpoint(*address, *length, kind) : core.removeWatchpoint(*address, *length, kind);
    }
    return ok ? kOk : kErrorResources;
}

QByteArray GdbSession::crc(const QByteArray& args)
{
    const std::optional<AddressLength> range = parseAddressLength(args);
    if (!range)
        return kErrorPacket;
    const QByteArray bytes = core.readMemory(range->address, range->length);
    if (static_cast<quint32>(bytes.size()) != range->length)
        return fail(QStringLiteral("memory read for a CRC"));
    return "C" + QByteArray::number(crc32(bytes), 16).rightJustified(8, '0');
}

GdbSession::Reply GdbSession::resume(bool step)
{
    forgetFlashCopies();
    interrupted = false;
    if (step) {
        QVector<quint32> regs;
        if (!core.step() || !core.readRegisters(kStopRegisters, regs))
            return {true, fail(QStringLiteral("single step"))};
        QByteArray exitReply;
        if (serveSemihosting(regs, exitReply) && !exitReply.isEmpty())
            return {true, exitReply};
        lastStop = "T" + hexByte(kSignalTrap);
        return {true, stopReply(regs)};
    }
    if (!core.resume())
        return {true, fail(QStringLiteral("resume"))};
    isRunning = true;
    return {false, {}};
}

void GdbSession::interrupt()
{
    if (!isRunning)
        return;
    interrupted = true;
    if (!core.halt())
        fail(QStringLiteral("halt"));
}

std::optional<QByteArray> GdbSession::poll()
{
    if (!isRunning)
        return std::nullopt;
    switch (core.poll()) {
    case CoreControl::Poll::Running: return std::nullopt;
    case CoreControl::Poll::Failed: isRunning = false; return fail(QStringLiteral("status poll of the running core"));
    case CoreControl::Poll::LockedUp:
        // A fault the core cannot take (one in the HardFault handler, say): it is halted where
        // it stands and reported as the fault it is.
        isRunning = false;
        if (!core.halt())
            return fail(QStringLiteral("halt of the locked-up core"));
        lastStop = "T" + hexByte(kSignalSegv);
        return stopReply();
    case CoreControl::Poll::Halted: break;
    }
    QVector<quint32> regs;
    if (!core.readRegisters(kStopRegisters, regs)) {
        isRunning = false;
        return fail(QStringLiteral("register read"));
    }
    QByteArray exitReply;
    if (serveSemihosting(regs, exitReply)) {
        if (!exitReply.isEmpty()) {
            isRunning = false;
            return exitReply;
        }
        if (!core.resume()) {
            isRunning = false;
            return fail(QStringLiteral("resume"));
        }
        return std::nullopt;
    }
    isRunning = false;
    return stopReplyAfterHalt(regs);
}

// The signal and reason of a halt that ended a run.
QByteArray GdbSession::stopReplyAfterHalt(const QVector<quint32>& regs)
{
    quint32 dfsr = 0;
    if (!core.haltReasons(dfsr))
        return fail(QStringLiteral("halt reason"));
    const quint32 pc = regs[kStopPc];
    int signal = kSignalTrap;
    QByteArray reason;
    CoreControl::WatchHit hit;
    if (dfsr & armdbg::kDfsrVcatch) {
        signal = kSignalSegv;
    } else if ((dfsr & armdbg::kDfsrDwtTrap) && core.watchpointHit(hit)) {
        const char* kinds[] = {"watch", "rwatch", "awatch"};
        reason = QByteArray(kinds[static_cast<int>(hit.kind)]) + ":" + QByteArray::number(hit.address, 16) + ";";
    } else if (dfsr & armdbg::kDfsrBkpt) {
        if (core.isSoftwareBreakpoint(pc))
            reason = "swbreak:;";
        else if (core.isHardwareBreakpoint(pc))
            reason = "hwbreak:;";
    } else if (interrupted) {
        signal = kSignalInterrupt;
    }
    lastStop = "T" + hexByte(signal) + reason;
    return stopReply(regs);
}

QByteArray GdbSession::stopReply()
{
    // An ended program has no registers to report.
    if (!lastStop.startsWith('T'))
        return lastStop;
    QVector<quint32> regs;
    if (!core.readRegisters(kStopRegisters, regs))
        return fail(QStringLiteral("register read"));
    return stopReply(regs);
}

QByteArray GdbSession::stopReply(const QVector<quint32>& regs)
{
    QByteArray reply = lastStop;
    for (int i = kFirstExpedited; i < kStopRegisters.size(); ++i)
        reply += hexByte(kStopRegisters[i]) + ":" + registerHex(regs[i]) + ";";
    return reply + "thread:1;";
}
