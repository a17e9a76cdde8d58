#pragma once

// What the tests of the SWO, firmware, UART and script tasks share: a loader folder written
// beside the test program, a watch over Core's task signals, and the example programs. The
// probe's command log is read with sim_log.h.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <string>
#include <vector>

#include "core/Core.h"
#include "test_files.h"
#include "sim_log.h"
#include "sim_probe.h"

namespace taskfixture {

inline QString examplePath(const QString& name) { return QStringLiteral(VEXLO_EXAMPLES_DIR "/") + name; }

inline std::vector<std::string> toStd(const QStringList& options)
{
    std::vector<std::string> out;
    for (const QString& option : options)
        out.push_back(option.toStdString());
    return out;
}

// A loader directory with one description "test.flash", a stand-in loader image and, when
// given, an event script. The catalogue looks for directories beside the program.
class LoaderFolder
{
public:
    explicit LoaderFolder(const QString& elements, const QString& script = QString())
        : dir(QCoreApplication::applicationDirPath() + QStringLiteral("/loaders-XXXXXX"))
    {
        QString description = QStringLiteral("<flash_device><exe>test.elf</exe>") + elements;
        if (!script.isNull()) {
            description += QStringLiteral("<js>test.js</js>");
            write(QStringLiteral("test.js"), script.toUtf8());
        }
        write(QStringLiteral("test.flash"), (description + QStringLiteral("</flash_device>")).toUtf8());
        write(QStringLiteral("test.elf"), QByteArray("\x7F"
                                                     "ELF",
                                                     4));
    }
    // The folder as Core::findFlashLoaders takes it: relative to the program's directory.
    QString folder() const { return QDir(QCoreApplication::applicationDirPath()).relativeFilePath(dir.path()); }
    QString path(const QString& name) const { return dir.filePath(name); }
    void write(const QString& name, const QByteArray& bytes) const { writeFile(dir.filePath(name), bytes); }
    void selectIn(Core& core) const
    {
        core.findFlashLoaders(folder());
        core.setFlashLoader(QStringLiteral("test"));
    }

private:
    QTemporaryDir dir;
};

// Core's task signals as a test reads them.
class TaskWatch
{
public:
    explicit TaskWatch(Core& core)
        : ended(&core, &Core::qmlTaskEnd), progress(&core, &Core::qmlSetProgressBar),
          messages(&core, &Core::qmlShowMessage)
    {}
    bool waitEnd(int timeoutMs)
    {
        if (ended.isEmpty())
            ended.wait(timeoutMs);
        return !ended.isEmpty();
    }
    QStringList progressTexts() const
    {
        QStringList texts;
        for (const QList<QVariant>& p : progress) {
            if (!p.at(1).toString().isEmpty())
                texts << p.at(1).toString();
        }
        return texts;
    }
    // The last progress with a text: the result of the task.
    QPair<int, QString> result() const
    {
        for (int i = progress.size() - 1; i >= 0; --i) {
            if (!progress.at(i).at(1).toString().isEmpty())
                return {progress.at(i).at(0).toInt(), progress.at(i).at(1).toString()};
        }
        return {-1, QString()};
    }
    QStringList messageTexts() const
    {
        QStringList texts;
        for (const QList<QVariant>& m : messages)
            texts << m.at(0).toString();
        return texts;
    }
    void clear()
    {
        ended.clear();
        progress.clear();
        messages.clear();
    }

    QSignalSpy ended;
    QSignalSpy progress;
    QSignalSpy messages;
};

// Bytes that differ from their neighbours, so a misplaced or missing piece shows.
inline QByteArray pattern(int length, quint8 salt)
{
    QByteArray bytes(length, '\0');
    for (int i = 0; i < length; ++i)
        bytes[i] = static_cast<char>(i * 7 + salt);
    return bytes;
}

// A description for the UART tasks of a model whose flash lies at 0 (64 KB).
inline QString uartLoaderElements(int syncBaud = 115200)
{
    return QStringLiteral("<page>4096</page><block>16 0x1000</block><flash_base>0x00000000</flash_base>"
                          "<uart>1</uart><uart_baud>%1</uart_baud>")
        .arg(syncBaud);
}

// Loads the RAM example through the UART boot loader (the probe runs with "--boot uart") and
// starts it; true when the task said so.
inline bool startRamHello(Core& core)
{
    if (!core.setFirmwareFileName(fileUrl(examplePath(QStringLiteral("ram_hello_20000200.hex")))))
        return false;
    TaskWatch watch(core);
    core.programFirmware(true, QStringLiteral("115200"), QString());
    return watch.waitEnd(30000) && watch.result().second == QStringLiteral("Программа успешно загружена");
}

}  // namespace taskfixture
