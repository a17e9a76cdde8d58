// Runs the Qt Quick tests of the window against the real scene and the real Core.

#include <QApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQuickTest>

#include "core/Core.h"
#include "sim_probe.h"
#include "window_fixture.h"

class Setup : public QObject
{
    Q_OBJECT
public:
    Setup(Core& core, WindowFixture& fixture) : core(core), fixture(fixture) {}

public slots:
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->rootContext()->setContextProperty(QStringLiteral("core"), &core);
        engine->rootContext()->setContextProperty(QStringLiteral("fixture"), &fixture);
    }

private:
    Core& core;
    WindowFixture& fixture;
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // As the program does: Controls 2 in the Fusion style, Controls 1 on its own.
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    // The probe is there before Core, which reads its version when it is made. A run may ask
    // for a probe with other firmware (the outdated-firmware prompt).
    std::vector<std::string> simOptions{"--target", "azurin"};
    const QByteArray firmware = qgetenv("VEXLO_TEST_PROBE_FIRMWARE");
    if (!firmware.isEmpty())
        simOptions.insert(simOptions.end(), {"--firmware-version", firmware.toStdString()});
    SimProbe sim(simOptions);
    if (!sim.running()) {
        qCritical("%s", sim.error().c_str());
        return 1;
    }
    Core core;
    WindowFixture fixture(core);
    fixture.linkLoaderFolders(QStringLiteral(VEXLO_BUILD_DIR));
    Setup setup(core, fixture);
    const int result = quick_test_main_with_setup(argc, argv, "window", QUICK_TEST_SOURCE_DIR, &setup);
    core.shutdown();
    return result;
}

#include "main.moc"
