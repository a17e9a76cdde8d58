#pragma once

// The user texts of the loader layer that a task flow shows as well.

#include <QString>

namespace loadertexts {
inline const QString kWritingLoader = QStringLiteral("Выполняется запись загрузчика Flash-памяти");
}  // namespace loadertexts
