/*
 * Gives the QML window tests their surroundings: file helpers, links to the loader folders,
 * read-outs of the worker's interface settings, and simulated key presses. linkLoaderFolders must
 * run first, since it stores the build folder that examplePath builds on and creates the links
 * that hideLoaders and restoreLoaders rename. Failures come back as false or an empty string, so a
 * test has to check the result.
 */
#include "window_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "core/Core.h"

namespace {
const QString kHiddenSuffix = QStringLiteral(".hidden");
const char* const kLoaderFolders[] = {"flashloaders_plastic", "flashloaders_ceramic"};

QString besideProgram(const QString& name) { return QCoreApplication::applicationDirPath() + '/' + name; }
}  // namespace

WindowFixture::WindowFixture(Core& appCore, QObject* parent) : QObject(parent), core(appCore) {}

void WindowFixture::linkLoaderFolders(const QString& buildFolder)
{
    buildDir = buildFolder;
    for (const char* folder : kLoaderFolders) {
        const QString link = besideProgram(QLatin1String(folder));
        // QFile::link does not replace an existing name, so an old link has to go first. A
        // leftover hidden one, from a run that stopped before restoreLoaders, would make the next
        // hideLoaders rename fail.
        QFile::remove(link);
        QFile::remove(link + kHiddenSuffix);
        QFile::link(buildDir + '/' + QLatin1String(folder), link);
    }
}

QString WindowFixture::scratchPath(const QString& name) const { return scratch.filePath(name); }

QString WindowFixture::examplePath(const QString& name) const { return buildDir + QStringLiteral("/examples/") + name; }

QString WindowFixture::readFile(const QString& path) const
{
    QFile f(path);
    // An unreadable file and an empty one both give an empty string.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

bool WindowFixture::writeFile(const QString& path, const QString& text) const
{
    QFile f(path);
    // write counts bytes, not characters: "é" is one QChar but two bytes in UTF-8, so the size
    // compared is that of the encoded text.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text.toUtf8()) == text.toUtf8().size();
}

bool WindowFixture::removeFile(const QString& path) const { return !QFile::exists(path) || QFile::remove(path); }

bool WindowFixture::hideLoaders(const QString& folder) const
{
    return QFile::rename(besideProgram(folder), besideProgram(folder) + kHiddenSuffix);
}

bool WindowFixture::restoreLoaders(const QString& folder) const
{
    return QFile::rename(besideProgram(folder) + kHiddenSuffix, besideProgram(folder));
}

bool WindowFixture::interfaceIsJtag() const { return core.worker().useJtag; }

quint32 WindowFixture::interfaceClock() const { return core.worker().swjClockHz; }

bool WindowFixture::skipsMatchingBlocks() const { return core.worker().skipsMatchingBlocks(); }

namespace {
// Key events reach the window that has the keyboard.
bool activated(QWindow* window)
{
    if (window == nullptr)
        return false;
    window->requestActivate();
    // Activation is only a request to the window system, so wait up to 2 seconds for the focus to
    // arrive.
    return QTest::qWaitFor([window] { return QGuiApplication::focusWindow() == window; }, 2000);
}
}  // namespace

bool WindowFixture::typeInto(QObject* item, const QString& text) const
{
    auto* field = qobject_cast<QQuickItem*>(item);
    if (field == nullptr || !activated(field->window()))
        return false;
    field->forceActiveFocus();
    for (const QChar c : text)
        QTest::keyClick(field->window(), c.toLatin1());
    return true;
}

bool WindowFixture::pressKey(QObject* window, int key) const
{
    auto* target = qobject_cast<QWindow*>(window);
    if (!activated(target))
        return false;
    QTest::keyClick(target, static_cast<Qt::Key>(key));
    return true;
}

void WindowFixture::endProbeUse() { core.shutdown(); }
