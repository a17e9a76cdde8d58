#pragma once

// The user texts the probe layer shows, and the layers above it show too.

#include <QString>

namespace probetexts {
inline const QString kReadingMemory = QStringLiteral("Чтение данных из памяти");
inline const QString kProbeNotFound = QStringLiteral("Программатор не найден");
inline const QString kProbeBusy = QStringLiteral("Программатор занят: с ним работает другая программа");
}  // namespace probetexts
