#pragma once

// What the window tests need around the real scene: files in a scratch folder, the loader
// folders beside the test program, and a look at the interface Core was configured with.

#include <QObject>
#include <QString>
#include <QTemporaryDir>

class Core;

class WindowFixture : public QObject
{
    Q_OBJECT
public:
    explicit WindowFixture(Core& appCore, QObject* parent = nullptr);

    // Links the built loader folders beside the test program, where Core looks for them.
    void linkLoaderFolders(const QString& buildFolder);

    Q_INVOKABLE QString scratchPath(const QString& name) const;
    // A target program built with the project (build/examples).
    Q_INVOKABLE QString examplePath(const QString& name) const;
    Q_INVOKABLE QString readFile(const QString& path) const;
    Q_INVOKABLE bool writeFile(const QString& path, const QString& text) const;
    Q_INVOKABLE bool removeFile(const QString& path) const;
    // Moves a package's loader folder out of the way (and back), as if it were empty.
    Q_INVOKABLE bool hideLoaders(const QString& folder) const;
    Q_INVOKABLE bool restoreLoaders(const QString& folder) const;
    Q_INVOKABLE bool interfaceIsJtag() const;
    Q_INVOKABLE quint32 interfaceClock() const;
    Q_INVOKABLE bool skipsMatchingBlocks() const;
    // Key presses as the user makes them, delivered to the window that shows the item (the
    // harness's own key functions reach only the test's window): characters into a field that
    // is given the keyboard first, or one key to a window.
    // False when the window could not be given the keyboard.
    Q_INVOKABLE bool typeInto(QObject* item, const QString& text) const;
    Q_INVOKABLE bool pressKey(QObject* window, int key) const;
    // Ends what a test left behind: a running task, an open probe.
    Q_INVOKABLE void endProbeUse();

private:
    Core& core;
    QString buildDir;
    QTemporaryDir scratch;
};
