/*
 * Judges a finished command by searching its last texts for fixed fragments and gives the result
 * line and exit code. CliRunner sorts messages with the failure and info tables as they arrive;
 * decideResult uses the other tables afterwards. The fragments are tied to the wording of the
 * texts, so rewording a message changes how a command is judged unless its table follows.
 */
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
// Every task's failure text: "Ошибка при стирании…", "Ошибка в процессе…", "Нет данных…".
const QStringList kErrorResult = {
    QStringLiteral("различаются"),
    QStringLiteral("Не удалось"),
    QStringLiteral("Ошибка"),
    QStringLiteral("Программатор не найден"),
    QStringLiteral("Нет данных для сохранения"),
};
// Grades a failure text already kept, giving exit code 2 instead of 1. "Не удалось подключиться"
// first counts as a failure through "Не удалось" in kFailure, then matches here.
const QStringList kConnection = {
    QStringLiteral("Программатор не найден"),
    QStringLiteral("Не удалось подключиться"),
    QStringLiteral("связь с программатором потеряна"),
};
// The same entry must stay in kFailure, or onMessage would not store the text that this table is
// tried on.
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

namespace {

// What a task stopped between two of its steps may have left behind.
QString stoppedTaskNote(const QString& command)
{
    if (command == QLatin1String("program"))
        return QStringLiteral("; the chip may be partly programmed");
    if (command == QLatin1String("erase"))
        return QStringLiteral("; the flash may be partly erased");
    if (command == QLatin1String("read"))
        return QStringLiteral("; nothing saved");
    // For verify, and for the empty command that abandonCommandLineRun passes, the line gets no
    // addition.
    return {};
}

}  // namespace

CliResult decideResult(const CliOutcome& outcome)
{
    const QString& progress = outcome.lastProgressText;
    const QString& failure = outcome.lastFailureText;
    switch (outcome.ending) {
    case CliEnding::Interrupted:
        return {false, QStringLiteral("ERROR: command interrupted") + stoppedTaskNote(outcome.command), kExitUsage};
    case CliEnding::TimedOut:
        return {false,
                QStringLiteral("ERROR: command timeout (%1 ms)").arg(outcome.timeoutMs) +
                    stoppedTaskNote(outcome.command),
                kExitUsage};
    case CliEnding::TaskEnded: break;
    }
    // Tried before the failure text: a task that sent a failure message but ended with a success
    // text gives exit code 0.
    if (!progress.isEmpty() && containsAnyMarker(progress, climarkers::kSuccess))
        return {true, QStringLiteral("OK: ") + progress, kExitSuccess};
    if (!failure.isEmpty())
        return {false, QStringLiteral("ERROR: ") + failure,
                containsAnyMarker(failure, climarkers::kConnection) || containsAnyMarker(failure, climarkers::kRefusal)
                    ? kExitUsage
                    : kExitFailure};
    if (progress.isEmpty())
        return {false, QStringLiteral("ERROR: no command result"), kExitFailure};
    // Both remaining cases give exit code 1; the separate wording tells that the last progress
    // text held neither a success nor an error marker.
    if (containsAnyMarker(progress, climarkers::kErrorResult))
        return {false, QStringLiteral("ERROR: ") + progress, kExitFailure};
    return {false, QStringLiteral("ERROR: unrecognized result: ") + progress, kExitFailure};
}
