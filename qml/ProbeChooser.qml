import QtQuick 2.15
import Qt.labs.settings 1.1
import "."
import "SettingRules.js" as Rules

// The probe the window works with, shown while several are attached or the chosen one is not:
// listed by serial number, the choice used for every task and kept in conf.ini. A chosen probe
// that is unplugged stays chosen, listed as absent, and Core refuses tasks until it is back or
// the user chooses another: the window never moves to a board the user did not choose. A choice
// the probe's current use refuses (a task running, the link held) falls back to the one in use.
ThemedCombo {
    id: chooser
    objectName: "probeChooser"
    readonly property string absentSuffix: " — не подключён"
    // The attached probes, then the chosen one when it is not attached.
    property var serials: []
    property bool chosenAbsent: false
    visible: serials.length > 1 || chosenAbsent
    model: serials.map(function(serial, i) {
        return chosenAbsent && i === serials.length - 1 ? serial + absentSuffix : serial
    })

    Settings {
        id: kept
        fileName: "conf.ini"
        category: "Probe"
        property var serial
    }
    // The kept choice as text ("" for none), saved back whenever it is set.
    property string chosen: ""
    onChosenChanged: kept.serial = chosen

    // Lists the probes again (at start and with every version check). The kept choice stays,
    // attached or not; without one, the first of several is taken and kept.
    function refresh() {
        var now = core.attachedProbes()
        var absent = chosen !== "" && now.indexOf(chosen) < 0
        var listed = absent ? now.concat([chosen]) : now
        if (listed.join(",") === serials.join(",") && absent === chosenAbsent)
            return
        chosenAbsent = absent
        serials = listed
        if (chosen === "" && serials.length > 1 && core.chooseProbe(serials[0]))
            chosen = serials[0]
        currentIndex = Math.max(0, serials.indexOf(chosen))
        // No choice kept (one probe or none): whichever probe is found.
        core.chooseProbe(chosen)
    }

    onActivated: {
        if (!core.chooseProbe(serials[index])) {
            currentIndex = Math.max(0, serials.indexOf(chosen))
            return
        }
        chosen = serials[index]
        refresh()
    }

    Connections {
        target: core
        function onQmlVersionUpdated(version) { chooser.refresh() }
    }

    Component.onCompleted: {
        chosen = Rules.isBlank(kept.serial) ? "" : String(kept.serial).trim()
        kept.serial = chosen
        refresh()
    }
}
