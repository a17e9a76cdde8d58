#pragma once

// The user texts of the facade: those the command line recognises, and the facade's own messages
// and refusals.

#include <QString>

namespace coretexts {
inline const QString kFileCrc = QStringLiteral("CRC файла=0x");  // followed by the file's CRC-16
// %1: the chosen probe's serial number.
inline const QString kChosenProbeAbsent =
    QStringLiteral("Не удалось начать: выбранный программатор %1 не подключён. Подключите его или выберите другой");
// %1: the file's path.
inline const QString kFirmwareFileMissing =
    QStringLiteral("Не удалось начать: файл %1 не найден (удалён или перемещён)");
inline const QString kNoLoader = QStringLiteral("Не удалось начать: не выбран загрузчик Flash-памяти");

// Saving memory values to a text file; %1 the elements saved, %2 those asked for.
inline const QString kFileOpenFailed = QStringLiteral("Не удалось открыть файл");
inline const QString kDataSaved = QStringLiteral("Данные успешно сохранены");
inline const QString kReadIncomplete = QStringLiteral("Память прочитана не полностью: сохранено элементов %1 из %2");

inline const QString kRegisterReadFailed = QStringLiteral("Не удалось прочитать регистр ядра");
inline const QString kRegisterWriteFailed = QStringLiteral("Не удалось записать регистр ядра");

// %1: the ELF file's path.
inline const QString kNoRttSymbol =
    QStringLiteral("RTT: в файле %1 нет символа _SEGGER_RTT, блок управления ищется в RAM");

// SWO start refused: %1 the value's name (kSwoRateName, kCoreClockName), %2 the text typed.
inline const QString kNoSwoPin = QStringLiteral("В режиме JTAG вывод SWO недоступен");
inline const QString kNotANumber = QStringLiteral("Не удалось запустить SWO: %1 «%2» не является целым числом");
inline const QString kSwoRateName = QStringLiteral("скорость SWO");
inline const QString kCoreClockName = QStringLiteral("частота ядра");
inline const QString kZeroRate = QStringLiteral("Не удалось запустить SWO: скорость SWO должна быть больше нуля");
// %1 the SWO rate, %2 the core clock, in Hz.
inline const QString kRateAboveClock =
    QStringLiteral("Не удалось запустить SWO: скорость SWO %1 Гц выше частоты ядра %2 Гц");
}  // namespace coretexts
