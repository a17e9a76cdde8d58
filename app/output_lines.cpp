/*
 * Turns tagged text into an OutputLine and back, and an OutputLine into a JSON object and back.
 * The kTags table drives the parsing, the writing of tags and the check of kinds read from JSON,
 * so a new kind needs an entry there as well as in outputkind. No function keeps results between
 * calls, so lines can be converted in any order.
 */
#include "app/output_lines.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "app/cli_texts.h"
#include "base/shown_name.h"

namespace {

struct Tag
{
    QString kind;
    QString text;  // "PROGRESS: " …
};

// Parsing takes the first entry whose text starts the line, so no tag may be the beginning of a
// later one.
const Tag kTags[] = {
    {outputkind::kProgress, clitexts::kProgressTag}, {outputkind::kInfo, clitexts::kInfoTag},
    {outputkind::kMessage, clitexts::kMessageTag},   {outputkind::kOk, clitexts::kOkTag},
    {outputkind::kError, clitexts::kErrorTag},
};

const QString kPercentKey = QStringLiteral("percent");
const QString kKindKey = QStringLiteral("kind");
const QString kTextKey = QStringLiteral("text");
const QString kSerialKey = QStringLiteral("serial");

QString tagOf(const QString& kind)
{
    for (const Tag& tag : kTags)
        if (tag.kind == kind)
            return tag.text;
    return QString();
}

bool isVerdict(const QString& kind) { return kind == outputkind::kOk || kind == outputkind::kError; }

}  // namespace

OutputLine parseOutputLine(const QString& line)
{
    // "40% Writing" gives the groups 40 and "Writing"; the option lets the text hold line feeds
    // too.
    static const QRegularExpression progress(QStringLiteral("^(\\d+)% (.*)$"),
                                             QRegularExpression::DotMatchesEverythingOption);
    for (const Tag& tag : kTags) {
        if (!line.startsWith(tag.text))
            continue;
        OutputLine parsed{tag.kind, -1, line.mid(tag.text.size()), QString()};
        const QRegularExpressionMatch match = progress.match(parsed.text);
        // Only progress lines give up their number: "INFO: 40% full" keeps it in the text. A
        // progress line without one keeps percent at -1.
        if (tag.kind == outputkind::kProgress && match.hasMatch()) {
            parsed.percent = match.captured(1).toInt();
            parsed.text = match.captured(2);
        }
        return parsed;
    }
    return {outputkind::kInfo, -1, line, QString()};
}

QString outputLineText(const OutputLine& line)
{
    QString text = line.text;
    if (line.kind == outputkind::kProgress && line.percent >= 0)
        text = QString::number(line.percent) + QStringLiteral("% ") + text;
    const QString probe = line.serial.isEmpty() ? QString() : QStringLiteral("[%1] ").arg(shownName(line.serial));
    if (isVerdict(line.kind))
        return tagOf(line.kind) + probe + text;
    return probe + tagOf(line.kind) + text;
}

QByteArray outputLineJson(const OutputLine& line)
{
    QJsonObject object{{kKindKey, line.kind}};
    // A progress line without a number (-1) is written as 0, so every progress object carries a
    // percent.
    if (line.kind == outputkind::kProgress)
        object.insert(kPercentKey, qMax(0, line.percent));
    object.insert(kTextKey, line.text);
    if (!line.serial.isEmpty())
        object.insert(kSerialKey, line.serial);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

bool outputLineFromJson(const QByteArray& json, OutputLine& line)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        return false;
    const QJsonObject object = document.object();
    line.kind = object.value(kKindKey).toString();
    // A missing or non-string kind reads as empty and is refused here like an unknown one. By then
    // line.kind is already overwritten, so callers must not use the line after false.
    if (tagOf(line.kind).isEmpty())
        return false;
    line.percent = object.value(kPercentKey).toInt(-1);
    line.text = object.value(kTextKey).toString();
    line.serial = object.value(kSerialKey).toString();
    return true;
}

bool outputLineToOutputStream(const OutputLine& line)
{
    return line.kind != outputkind::kMessage && line.kind != outputkind::kError;
}
