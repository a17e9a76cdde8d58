#pragma once

// The user texts of the target layer's RTT.

#include <QString>

namespace targettexts {
inline const QString kRttSearching = QStringLiteral("RTT: поиск блока управления в RAM %1");
inline const QString kRttFound = QStringLiteral("RTT: блок управления по адресу %1, канал %2, буфер %3 байт");
inline const QString kRttNotFound = QStringLiteral("Не удалось найти блок управления RTT: %1");
inline const QString kRttReadFailed = QStringLiteral("Не удалось прочитать буфер RTT по адресу %1");
inline const QString kRttBlockChanged = QStringLiteral("RTT: блок управления изменился, поиск заново");
}  // namespace targettexts
