#pragma once

#include <QString>

// A firmware file is read as Intel HEX when its name ends in "hex" or "HEX" (only these three
// characters count, case-sensitively), otherwise as ELF. Program and verify use the same rule.
inline bool isHexFileName(const QString& name)
{
    const QString suffix = name.right(3);
    return suffix == QLatin1String("hex") || suffix == QLatin1String("HEX");
}
