#pragma once

// The file URL the command line hands Core for a name: "file:///" and the absolute path
// ("file:////abs/x"), the form Core must turn back into "/abs/x".

#include <QFileInfo>
#include <QString>

inline QString fileUrl(const QString& path) { return QStringLiteral("file:///") + QFileInfo(path).absoluteFilePath(); }
