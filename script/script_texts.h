#pragma once

// The user texts of the event scripts' run.

#include <QString>

namespace scripttexts {
// %1 the script's file, %2 the line, %3 the engine's error.
inline const QString kScriptError = QStringLiteral("Ошибка в скрипте %1, строка %2: %3");
inline const QString kScriptTimedOut = QStringLiteral("Скрипт остановлен: превышено время выполнения");
}  // namespace scripttexts
