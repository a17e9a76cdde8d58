// Core's formatted memory access and the array save of the CPU page.

#include <QTextStream>

#include "base/debug_line.h"
#include "core/Core.h"
#include "core/core_texts.h"
#include "core/value_format.h"

using valueformat::ValueType;

namespace {
constexpr int kFullReadBits = 64;
}  // namespace

QString Core::formatValue(quint64 value, QString type)
{
    const ValueType t = valueformat::typeFromName(type);
    if (t == ValueType::Unknown)
        debugLine(QStringLiteral("Unknown type"));
    return valueformat::formatValue(value, t);
}

QString Core::readFormattedMem(uint adr, QString type)
{
    // Every type reads the full 64 bits and uses what its width covers.
    return formatValue(readMem(adr, kFullReadBits), type);
}

void Core::writeFormattedMem(uint adr, QString data, QString type)
{
    const ValueType t = valueformat::typeFromName(type);
    if (t == ValueType::Unknown) {
        debugLine(QStringLiteral("Unknown type"));
        return;
    }
    const valueformat::MemoryWrite write = valueformat::parseValue(data, t);
    if (t == ValueType::Float)
        debugLine(QStringLiteral("Float value \"%1\"").arg(valueformat::formatValue(write.value, t)));
    writeMem(adr, write.value, write.bits);
}

void Core::saveDataArrayToFile(QString fileName, uint startAdr, uint size, QString type, uint typeSize)
{
    const quint64 wanted = quint64(size) * typeSize;
    // A request beyond the 32-bit address space cannot be read at all: it ends as a short read.
    const QByteArray data =
        wanted <= 0xFFFFFFFFu ? dap._readMemoryArrayLocked(startAdr, static_cast<quint32>(wanted)) : QByteArray();

    QFile file(localPathFromUrl(fileName));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        ShowMessage(coretexts::kFileOpenFailed);
        endTask({TaskResult::Failure, coretexts::kFileOpenFailed, false});
        return;
    }
    const QStringList lines = valueformat::formatArray(data, size, typeSize, valueformat::typeFromName(type));
    QTextStream out(&file);
    for (const QString& line : lines)
        out << line << '\n';
    file.close();

    // The file holds only whole elements that were really read; say so when the read fell short.
    const bool whole = quint64(data.size()) >= wanted;
    const QString result = whole ? coretexts::kDataSaved : coretexts::kReadIncomplete.arg(lines.size()).arg(size);
    ShowMessage(result);
    endTask({whole ? TaskResult::Success : TaskResult::Failure, result, false});
}
