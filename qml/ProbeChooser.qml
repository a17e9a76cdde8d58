import QtQuick 2.15
import Qt.labs.settings 1.1
import "."

// The probe the window works with, shown only while several are attached: listed by serial
// number, the choice used for every task and kept in conf.ini. A choice the probe's current use
// refuses (a task running, the link held) falls back to the one in use.
ThemedCombo {
    id: chooser
    objectName: "probeChooser"
    property var serials: []
    visible: serials.length > 1
    model: serials

    Settings {
        id: kept
        fileName: "conf.ini"
        category: "Probe"
        property string serial: ""
    }

    // Lists the probes again (at start and with every version check) and keeps the choice
    // while its probe is there; otherwise the first one is taken.
    function refresh() {
        var now = core.attachedProbes()
        if (now.join(",") === serials.join(","))
            return
        serials = now
        var index = Math.max(0, serials.indexOf(kept.serial))
        currentIndex = index
        // With one probe or none, whichever is found; the kept choice waits for its probe.
        var wanted = serials.length > 1 ? serials[index] : ""
        if (core.chooseProbe(wanted) && wanted !== "")
            kept.serial = wanted
    }

    onActivated: {
        if (core.chooseProbe(serials[index]))
            kept.serial = serials[index]
        else
            currentIndex = Math.max(0, serials.indexOf(kept.serial))
    }

    Connections {
        target: core
        function onQmlVersionUpdated(version) { chooser.refresh() }
    }

    Component.onCompleted: refresh()
}
