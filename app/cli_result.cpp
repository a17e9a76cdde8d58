#include "app/cli_result.h"

namespace climarkers {
const QStringList kFailure = {
    QStringLiteral("Не удалось"),
    QStringLiteral("Программатор не найден"),
    QStringLiteral("пока не доступна"),
    QStringLiteral("пока недоступна"),
    QStringLiteral("Размер должен быть больше нуля"),
    QStringLiteral("SWO недоступен"),
    QStringLiteral("неверный загрузчик"),
    QStringLiteral("некорректно"),
    QStringLiteral("пересечение данных"),
    QStringLiteral("Ошибка контрольной суммы в файле"),
    QStringLiteral("Ошибка в hex-файле"),
    QStringLiteral("Программатор занят"),
};
const QStringList kInfo = {
    QStringLiteral("Подключение по "),
    QStringLiteral("Ядро ARM"),
    QStringLiteral("CRC файла="),
};
const QStringList kSuccess = {
    QStringLiteral("успешно загружено"),
    QStringLiteral("успешно очищена"),
    QStringLiteral("совпадают"),
    QStringLiteral("сохранено"),
};
const QStringList kErrorResult = {
    QStringLiteral("различаются"),
    QStringLiteral("Не удалось"),
    QStringLiteral("Ошибка контрольной суммы"),
    QStringLiteral("Программатор не найден"),
};
const QStringList kRefusal = {
    QStringLiteral("Программатор занят"),
};
}  // namespace climarkers

bool containsAnyMarker(const QString& text, const QStringList& markers)
{
    for (const QString& marker : markers)
        if (text.contains(marker, Qt::CaseInsensitive))
            return true;
    return false;
}

CliResult decideResult(const CliOutcome& outcome)
{
    const QString& progress = outcome.lastProgressText;
    if (outcome.interrupted)
        return {false, QStringLiteral("ERROR: command interrupted"), kExitUsage};
    if (!outcome.taskEnded)
        return {false, QStringLiteral("ERROR: command timeout (%1 ms)").arg(outcome.timeoutMs), kExitUsage};
    if (!progress.isEmpty() && containsAnyMarker(progress, climarkers::kSuccess))
        return {true, QStringLiteral("OK: ") + progress, kExitSuccess};
    if (!outcome.lastFailureText.isEmpty())
        return {false, QStringLiteral("ERROR: ") + outcome.lastFailureText,
                containsAnyMarker(outcome.lastFailureText, climarkers::kRefusal) ? kExitUsage : kExitFailure};
    if (!progress.isEmpty() && containsAnyMarker(progress, climarkers::kErrorResult))
        return {false, QStringLiteral("ERROR: ") + progress, kExitFailure};
    if (!outcome.lastMessageText.isEmpty())
        return {false, QStringLiteral("ERROR: ") + outcome.lastMessageText, kExitFailure};
    if (progress.isEmpty())
        return {false, QStringLiteral("ERROR: no command result"), kExitFailure};
    return {false, QStringLiteral("ERROR: unrecognized result: ") + progress, kExitFailure};
}
