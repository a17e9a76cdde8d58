#pragma once

// The user texts of the facade: those the command line recognises, and the facade's own refusals.

#include <QString>

namespace coretexts {
inline const QString kFileCrc = QStringLiteral("CRC файла=0x");  // followed by the file's CRC-16
// %1: the chosen probe's serial number.
inline const QString kChosenProbeAbsent =
    QStringLiteral("Не удалось начать: выбранный программатор %1 не подключён. Подключите его или выберите другой");
// %1: the file's path.
inline const QString kFirmwareFileMissing =
    QStringLiteral("Не удалось начать: файл %1 не найден (удалён или перемещён)");
}  // namespace coretexts
