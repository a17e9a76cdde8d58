// Runs the Qt Quick tests of the window against the real scene and the real Core.

#include <QApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQuickTest>
#include <cstdlib>
#include <memory>

#include "core/Core.h"
#include "sim_probe.h"
#include "window_fixture.h"

class Setup : public QObject
{
    Q_OBJECT
public:
    Setup(Core& appCore, WindowFixture& windowFixture) : core(appCore), fixture(windowFixture) {}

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
    // A run may ask for more probes, each a daemon of its own with all sockets in the library's
    // variable: a second one with other firmware (the probe chooser), or two more of which the
    // second is unplugged mid-task, on a paced link so that the task is running when it goes.
    std::vector<std::vector<std::string>> moreProbes;
    if (qEnvironmentVariableIsSet("VEXLO_TEST_SECOND_PROBE"))
        moreProbes.push_back({"--target", "belvo", "--serial", "VSIM0002", "--firmware-version", "200"});
    if (qEnvironmentVariableIsSet("VEXLO_TEST_LOST_PROBE")) {
        moreProbes.push_back({"--target", "azurin", "--serial", "VSIM0002", "--pace-us", "2000", "--fault",
                              "vanish:" + qgetenv("VEXLO_TEST_LOST_PROBE").toStdString()});
        moreProbes.push_back({"--target", "azurin", "--serial", "VSIM0003"});
    }
    std::vector<std::unique_ptr<SimProbe>> others;
    std::string sockets = sim.socketPath();
    for (const std::vector<std::string>& options : moreProbes) {
        others.push_back(std::make_unique<SimProbe>(options));
        if (!others.back()->running()) {
            qCritical("%s", others.back()->error().c_str());
            return 1;
        }
        sockets += ":" + others.back()->socketPath();
    }
    ::setenv("VEXLO_SIM_SOCKET", sockets.c_str(), 1);
    Core core;
    WindowFixture fixture(core);
    fixture.linkLoaderFolders(QStringLiteral(VEXLO_BUILD_DIR));
    Setup setup(core, fixture);
    const int result = quick_test_main_with_setup(argc, argv, "window", QUICK_TEST_SOURCE_DIR, &setup);
    core.shutdown();
    return result;
}

#include "main.moc"
