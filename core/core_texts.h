#pragma once

// The user texts of the facade that the command line recognises.

#include <QString>

namespace coretexts {
inline const QString kFileCrc = QStringLiteral("CRC файла=0x");  // followed by the file's CRC-16
}  // namespace coretexts
