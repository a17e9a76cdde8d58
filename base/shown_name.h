#pragma once

// A name from outside as a line shows it: a file name the user gave, a probe's serial or
// product string, an option's value. A line feed or another control character in one must not start a new line
// of the output, where it could pass for a result line. Such characters are shown escaped
// ("\n", "\r", "\t", "\x1B"); everything else stays as it is.

#include <QString>

inline QString shownName(const QString& name)
{
    constexpr ushort kFirstPrintable = 0x20;
    constexpr ushort kDelete = 0x7F;
    constexpr ushort kLastC1 = 0x9F;
    constexpr ushort kLineSeparator = 0x2028;
    constexpr ushort kParagraphSeparator = 0x2029;
    QString shown;
    shown.reserve(name.size());
    for (const QChar c : name) {
        const ushort code = c.unicode();
        if (code == '\n')
            shown += QStringLiteral("\\n");
        else if (code == '\r')
            shown += QStringLiteral("\\r");
        else if (code == '\t')
            shown += QStringLiteral("\\t");
        else if (code < kFirstPrintable || (code >= kDelete && code <= kLastC1))
            shown += QStringLiteral("\\x") + QStringLiteral("%1").arg(code, 2, 16, QLatin1Char('0')).toUpper();
        else if (code == kLineSeparator || code == kParagraphSeparator)
            shown += QStringLiteral("\\u%1").arg(code, 4, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}
