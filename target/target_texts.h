#pragma once

// The user texts of the target layer that the layers above show or recognise as well, and those
// of its RTT.

#include <QString>

namespace targettexts {
inline const QString kConnectFailed = QStringLiteral("Не удалось подключиться к микроконтроллеру");
// The start of the connection's message ("Подключение по SWD установлено. ") and the core's name.
inline const QString kConnectedBy = QStringLiteral("Подключение по ");
inline const QString kConnectedSwd = kConnectedBy + QStringLiteral("SWD установлено. ");
inline const QString kConnectedJtag = kConnectedBy + QStringLiteral("JTAG установлено. ");
inline const QString kArmCore = QStringLiteral("Ядро ARM");
inline const QString kNoTraceUnits = QStringLiteral("У этого ядра нет блоков ITM и TPIU: SWO недоступен");
// A UART boot loader read that did not bring every piece.
inline const QString kUartNotAllRead = QStringLiteral("Не удалось прочитать все данные");
inline const QString kSwoSetupFailed =
    QStringLiteral("Не удалось запустить SWO: ядро или программатор не приняли настройку");

inline const QString kRttSearching = QStringLiteral("RTT: поиск блока управления в RAM %1");
inline const QString kRttFound = QStringLiteral("RTT: блок управления по адресу %1, канал %2, буфер %3 байт");
inline const QString kRttNotFound = QStringLiteral("Не удалось найти блок управления RTT: %1");
inline const QString kRttReadFailed = QStringLiteral("Не удалось прочитать буфер RTT по адресу %1");
inline const QString kRttBlockChanged = QStringLiteral("RTT: блок управления изменился, поиск заново");
}  // namespace targettexts
