// RTT capture as both faces drive it: where the control block is looked for, start and stop,
// input for the target, and the bytes passed on.

#include <QFile>
#include <QTextCodec>

#include "core/Core.h"
#include "core/core_texts.h"
#include "image/elf_file.h"
#include "target/core_names.h"
#include "target/rtt.h"

namespace {

const QString kRttSymbol = QStringLiteral("_SEGGER_RTT");

// A description without a RAM map: the 16 KB at 0x20000000 that every one of our families has.
const rtt::RamRange kFallbackRam{0x20000000, 16 * 1024};

// Where a control block is looked for: the RAM areas of the loader's description.
QVector<rtt::RamRange> ramToSearch(const FlashLoaderInfo* loader)
{
    QVector<rtt::RamRange> ram;
    if (loader)
        for (const ByteRange& area : loader->ramAreas())
            ram.append({static_cast<quint32>(area.start),
                        static_cast<quint32>(qMin<quint64>(area.end - area.start, 0xFFFFFFFFu))});
    if (ram.isEmpty())
        ram.append(kFallbackRam);
    return ram;
}

// The symbol's address in an ELF file; nothing for a file that is no ELF or lacks it.
std::optional<quint32> rttSymbolIn(const QString& path)
{
    QFile file(path);
    elfFile elf;
    if (!elf.open(&file))
        return std::nullopt;
    const quint32 address = elf.findSymbol(kRttSymbol, elfFile::SymbolObject);
    elf.close();
    if (address == elfFile::kNoSymbol)
        return std::nullopt;
    return address;
}

}  // namespace

bool Core::startRttCapture(const QString& elfPath, std::optional<quint32> address, quint32 upChannel)
{
    refusedCapture = {};
    if (isBusy())
        return false;
    rtt::Location where;
    where.upChannel = upChannel;
    where.address = address;
    if (!where.address && !elfPath.isEmpty()) {
        where.address = rttSymbolIn(elfPath);
        if (!where.address)
            ShowMessage(coretexts::kNoRttSymbol.arg(elfPath));
    }
    where.ram = ramToSearch(selectedLoader());
    rttDecoder.reset(QTextCodec::codecForName("UTF-8")->makeDecoder());
    if (!dap.prepareRtt(where)) {
        refusedCapture = dap.preparationRefusal();
        if (dap.probeOpen)
            dap._dapClose();
        return false;
    }
    startWorkerThread();
    return true;
}

bool Core::startRtt()
{
    if (isRttRun()) {
        stopCapture();
        return false;
    }
    const QString firmware = firmwareFile.fileName();
    return startRttCapture(firmware.endsWith(QStringLiteral("hex"), Qt::CaseInsensitive) ? QString() : firmware,
                           std::nullopt, 0);
}

bool Core::isRttRun() { return dap.tasks().kind() == TaskRtt; }

bool Core::coreWithoutSwo() { return isArmv6m(dap._coreId()); }

void Core::queueRttInput(const QByteArray& bytes) { dap._queueRttInput(bytes); }

void Core::ShowRttData(quint32 channel, QByteArray bytes)
{
    emit rttData(channel, bytes);
    if (rttDecoder)
        emit qmlAddSwoData(rttDecoder->toUnicode(bytes));
}
