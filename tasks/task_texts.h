#pragma once

// The user texts that more than one task flow shows (progress lines and results).

#include <QString>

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
}  // namespace tasktexts
