#pragma once

// The user texts of the target layer: the connection's, which the layers above show or recognise
// as well, RTT's, the probe update's and the UART boot loader link's.

#include <QString>

namespace targettexts {
inline const QString kConnectFailed = QStringLiteral("Не удалось подключиться к микроконтроллеру");
// The start of the connection's message ("Подключение по SWD установлено. ") and the core's name.
inline const QString kConnectedBy = QStringLiteral("Подключение по ");
inline const QString kConnectedSwd = kConnectedBy + QStringLiteral("SWD установлено. ");
inline const QString kConnectedJtag = kConnectedBy + QStringLiteral("JTAG установлено. ");
inline const QString kArmCore = QStringLiteral("Ядро ARM");
// The core's name after kArmCore where its part number is the Cortex-M1's.
inline const QString kCortexM1OrAlike = QStringLiteral(" Cortex-M1 или аналог");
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

inline const QString kUpdatingProbe = QStringLiteral("Выполняется обновление ПО программатора");
// The probe's firmware version as the window shows it: none, the boot loader, or the digits
// followed by the image's kind.
inline const QString kVersionNotConnected = QStringLiteral("Not connected");
inline const QString kVersionBoot = QStringLiteral("BOOT");
inline const QString kVersionBeta = QStringLiteral(" (BETA)");
inline const QString kVersionStable = QStringLiteral(" (STABLE)");

// The UART boot loader link.
inline const QString kUartSyncing = QStringLiteral("Синхронизация с загрузчиком");
inline const QString kUartSyncFailed = QStringLiteral("Не удалось синхронизоваться");
inline const QString kUartSynced = QStringLiteral("Синхронизация завершена");
// Followed by the rate asked for.
inline const QString kUartSpeedFailed = QStringLiteral("Не удалось задать скорость обмена = ");
inline const QString kUartWriteIncomplete = QStringLiteral("Не удалось загрузить все данные");
}  // namespace targettexts
