#pragma once

// The user texts of the target layer that the layers above show or recognise as well.

#include <QString>

namespace targettexts {
inline const QString kConnectFailed = QStringLiteral("Не удалось подключиться к микроконтроллеру");
// The start of the connection's message ("Подключение по SWD установлено. ") and the core's name.
inline const QString kConnectedBy = QStringLiteral("Подключение по ");
inline const QString kConnectedSwd = kConnectedBy + QStringLiteral("SWD установлено. ");
inline const QString kConnectedJtag = kConnectedBy + QStringLiteral("JTAG установлено. ");
inline const QString kArmCore = QStringLiteral("Ядро ARM");
}  // namespace targettexts
