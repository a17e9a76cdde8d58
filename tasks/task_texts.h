#pragma once

// The user texts that more than one task flow shows (progress lines and results).

#include <QString>

#include "image/image_segments.h"
#include "target/target_texts.h"

namespace tasktexts {
inline const QString kWrongLoader = QStringLiteral("Выбран неверный загрузчик!");
inline const QString kLoadingRam = QStringLiteral("Загрузка программы в RAM");
inline const QString kBadRam = QStringLiteral("Программа загрузилась некорректно");
inline const QString kLoadError = QStringLiteral("Ошибка в процессе загрузки программы");
inline const QString kProbeLostCause = QStringLiteral("связь с программатором потеряна");
inline const QString kProbeLost = QStringLiteral("Не удалось выполнить команду: ") + kProbeLostCause;
inline const QString kSaveFailed = QStringLiteral("Не удалось сохранить данные в файл ");
// The part of a read's range past the flash, and the flash.
inline const QString kReadLeavesFlash =
    QStringLiteral("Не удалось начать: часть диапазона %1 лежит за пределами Flash-памяти %2");
// The probe firmware update after its image is sent, while the probe restarts.
inline const QString kProbeRestarting = QStringLiteral("Программатор перезапускается с новым ПО…");
// The update's image was taken but the probe did not come back with it.
inline const QString kProbeNotBack =
    QStringLiteral("Ошибка при обновлении ПО программатора: программатор не вернулся после перезапуска");
// The SWO capture's probe answers, but not to the trace read.
inline const QString kSwoReadFailed = QStringLiteral("Захват SWO остановлен: программатор не ответил на чтение данных");
// A sign-off the loader did not confirm after an erase.
inline const QString kSignoffFailed = QStringLiteral("Ошибка при завершении работы загрузчика Flash-памяти");
// A UART read that did not bring the whole range.
inline const QString kUartReadIncomplete = targettexts::kUartNotAllRead + QStringLiteral(": файл не сохранён");

// An address as the messages show it; an end beyond the 32-bit space keeps its extra digit.
inline QString addressText(quint64 address)
{
    return QStringLiteral("0x") + QStringLiteral("%1").arg(address, 8, 16, QLatin1Char('0')).toUpper();
}
inline QString rangeText(const ByteRange& range)
{
    return addressText(range.start) + QStringLiteral("–") + addressText(range.end - 1);
}

// Erase by range: %1 the range asked for, %2 the loader's main flash.
inline const QString kEraseRangeOutside = QStringLiteral("Не удалось начать: диапазон %1 не лежит во Flash-памяти %2");
inline const QString kEraseRangeInfoBlock =
    QStringLiteral("Не удалось начать: по диапазону стирается только основная Flash-память");
// The blocks erased: one, or first to last, with the bytes they hold.
inline const QString kOneBlock = QStringLiteral("блок %1 (%2)");
inline const QString kBlocks = QStringLiteral("блоки %1–%2 (%3)");
inline const QString kErasingBlocks = QStringLiteral("Выполняется стирание Flash-памяти: %1");
inline const QString kErasedBlocks = QStringLiteral("Flash-память успешно очищена: %1");

// A verify that found differences: %1 the first differing address, %2 the file's byte there,
// %3 the chip's (kNoChipByte where nothing was read), %4 how many bytes differ.
inline const QString kFirstDifference =
    QStringLiteral("Первое различие по адресу %1: в файле 0x%2, в микросхеме %3; различающихся байт: %4");
inline const QString kNoChipByte = QStringLiteral("ничего не прочитано");
}  // namespace tasktexts
