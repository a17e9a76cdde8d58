#pragma once

// Files as the tests hand them to the program.

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTest>

// The file URL the command line hands Core for a name: "file:///" and the absolute path
// ("file:////abs/x"), the form Core must turn back into "/abs/x".
inline QString fileUrl(const QString& path) { return QStringLiteral("file:///") + QFileInfo(path).absoluteFilePath(); }

// Writes `content` to `path` (replacing the file); the calling test fails when it cannot.
inline void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}
