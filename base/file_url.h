#pragma once

// File names reach Core as file URLs: "file:///" and then the path.

#include <QFileInfo>
#include <QString>

inline const QString kFileUrlPrefix = QStringLiteral("file:///");

// The URL the command line passes for a local name: the prefix and the absolute path
// ("file:////abs/x"), so that the path keeps its meaning once Core strips the prefix.
inline QString fileUrlOfPath(const QString& path) { return kFileUrlPrefix + QFileInfo(path).absoluteFilePath(); }
