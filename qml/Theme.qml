pragma Singleton
import QtQuick 2.15

// The window's palette: one switch, every colour follows it.
QtObject {
    property bool dark: true

    readonly property color bg: dark ? "#1b1e24" : "#ffffff"
    readonly property color surface: dark ? "#242830" : "#f0f0f0"
    readonly property color surface2: dark ? "#2e333d" : "#ffffff"
    readonly property color surface3: dark ? "#3a4049" : "#e6e6e6"
    readonly property color border: dark ? "#3d434e" : "#c0c0c0"
    readonly property color borderStrong: dark ? "#525a66" : "#888888"
    readonly property color text: dark ? "#e8eaed" : "#000000"
    readonly property color textDim: dark ? "#a7adb8" : "#606060"
    readonly property color accent: "#FF8221"
    readonly property color accentBright: "#FF9A4D"
    readonly property color accentDim: "#C85F12"
    readonly property color accentText: dark ? "#1b1e24" : "#ffffff"
    readonly property color danger: dark ? "#ff6b5e" : "#cc0000"
    readonly property color selection: "#FF8221"
    readonly property color selectionText: dark ? "#1b1e24" : "#ffffff"
    readonly property color progressTrack: dark ? "#2e333d" : "#e6e6e6"
    readonly property color progressFill: "#FF8221"

    // Qt 5 takes one family per font: the first of a list that is installed, else the
    // generic monospace family of the system.
    function pickFont(families) {
        var installed = Qt.fontFamilies()
        for (var i = 0; i < families.length; ++i) {
            if (installed.indexOf(families[i]) >= 0)
                return families[i]
        }
        return "monospace"
    }
}
