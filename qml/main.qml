import QtQuick 2.15
import QtQuick.Controls 1.4
import QtQuick.Controls.Styles 1.4
import QtQuick.Window 2.15
import Qt.labs.settings 1.1
import "."
import "SettingRules.js" as Rules

// The window frame: three icon tabs, the probe version box with its update menu, the settings
// and help windows, the theme switch and the status line.
ApplicationWindow {
    id: window
    objectName: "mainWindow"
    title: "Vexlo v2.0.0"
    width: 625
    height: 435
    minimumWidth: 625
    minimumHeight: 435
    visible: true
    color: Theme.bg

    // A message stays up at least 2000 ms, longer ones long enough to be read whole.
    readonly property int statusShowMs: 2000
    readonly property int statusMsPerChar: 70
    readonly property string stableResource: ":/firmware/firmware_stable.bin"
    readonly property string betaResource: ":/firmware/firmware_beta.bin"
    readonly property string keepConnectedText: "Не отключайте устройство во время обновления."
    readonly property string notConnectedText: "Не подключён"
    // While a task runs nothing here may reach for the probe: no update, no version check.
    property bool busy: core.isBusy()

    // Sizes of the tab style follow the screen's density from 120 dots per inch up.
    function dp(x) {
        var dpi = Screen.pixelDensity * 25.4
        return dpi < 120 ? x : x * dpi / 160
    }

    // Read as text and applied only as far as it can be used: the tabs that exist, a size the
    // screen can show, a place on a screen that is there. What is applied is saved back.
    Settings {
        id: kept
        fileName: "conf.ini"
        category: "Window"
        property var x
        property var y
        property var width
        property var height
        property var tab
        property var speed
        property var port
    }

    // A restored place must leave this much of the window's top on a screen.
    readonly property int placeMargin: 40
    // Set once the settings are applied: from then on each change is saved.
    property bool restored: false

    function onSomeScreen(x, y) {
        var screens = Qt.application.screens
        for (var i = 0; i < screens.length; ++i) {
            var s = screens[i]
            if (x >= s.virtualX - minimumWidth + placeMargin && x <= s.virtualX + s.width - placeMargin
                    && y >= s.virtualY && y <= s.virtualY + s.height - placeMargin)
                return true
        }
        return false
    }

    function restoreSettings() {
        width = Rules.intIn(kept.width, minimumWidth, Math.max(minimumWidth, Screen.desktopAvailableWidth), minimumWidth)
        height = Rules.intIn(kept.height, minimumHeight, Math.max(minimumHeight, Screen.desktopAvailableHeight),
                             minimumHeight)
        var x = Rules.intIn(kept.x, -1e9, 1e9, NaN)
        var y = Rules.intIn(kept.y, -1e9, 1e9, NaN)
        if (!isNaN(x) && !isNaN(y) && onSomeScreen(x, y)) {
            window.x = x
            window.y = y
        }
        tabView.currentIndex = Rules.intIn(kept.tab, 0, tabView.count - 1, 0)
        settingsWindow.portIndex = Rules.intIn(kept.port, 0, settingsWindow.portCount - 1, 0)
        settingsWindow.speedIndex = Rules.intIn(kept.speed, 0, settingsWindow.speedCount - 1, 0)
        keepGeometry()
        kept.tab = tabView.currentIndex
        kept.port = settingsWindow.portIndex
        kept.speed = settingsWindow.speedIndex
        restored = true
    }

    function keepGeometry() {
        kept.x = window.x
        kept.y = window.y
        kept.width = window.width
        kept.height = window.height
    }
    onXChanged: if (restored) keepGeometry()
    onYChanged: if (restored) keepGeometry()
    onWidthChanged: if (restored) keepGeometry()
    onHeightChanged: if (restored) keepGeometry()

    TaskStatus { id: lastTask }

    Connections {
        target: core
        function onQmlVersionUpdated(version) {
            versionText.text = window.versionShown(version)
            v2Hint.visible = core.isV2Available()
            stableHint.visible = core.isStableAvailable()
        }
        function onQmlShowMessage(text) { window.showStatus(text) }
        function onQmlTaskStart() { window.busy = core.isBusy() }
        function onQmlTaskEnd() { window.busy = core.isBusy() }
    }

    // The version text of an attached probe; in the window's language when none answers.
    function versionShown(version) { return core.isDebuggerPresent() ? version : notConnectedText }

    function showStatus(text) {
        statusLine.message = text
        statusTimer.interval = Math.max(statusShowMs, text.length * statusMsPerChar)
        statusTimer.restart()
    }

    function openUpdateMenu() {
        if (core.isBusy())
            return
        updateMenu.popup(versionBox, 0, versionBox.height)
    }

    function startUpdate(resource) {
        lastTask.begin()
        core.updateFirmware(resource)
        lastTask.endUnlessStarted()
    }

    function confirmUpdate(resource, name) {
        updateDialog.resource = resource
        updateDialog.text = "Обновить ПО программатора до " + name + "?\n" + keepConnectedText
        updateDialog.open()
    }

    // The ↻ button says what it found, so a check that changes nothing is still seen.
    function refreshVersion() {
        var version = core.refreshProgrammerVersion()
        core.ShowMessage(core.isDebuggerPresent() ? "Программатор на связи: " + version : "Программатор не найден")
    }

    TabView {
        id: tabView
        objectName: "tabView"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: statusBar.top

        IconTab {
            icon: "icons/memory.png"
            ProgramPage { taskStatus: lastTask }
        }
        onCurrentIndexChanged: if (window.restored) kept.tab = currentIndex

        IconTab {
            icon: "icons/text_viewer.png"
            SwoPage {}
        }
        IconTab {
            icon: "icons/cpu.png"
            CpuPage {}
        }

        style: TabViewStyle {
            frameOverlap: 1
            tabBar: Rectangle { color: Theme.bg }
            frame: Rectangle {
                color: Theme.bg
                border.color: Theme.border
            }
            tab: Item {
                implicitWidth: window.dp(80)
                implicitHeight: window.dp(60)
                Rectangle {
                    anchors.fill: parent
                    anchors.topMargin: styleData.selected ? 0 : 4
                    anchors.bottomMargin: 2
                    radius: 3
                    color: styleData.selected ? Theme.surface3 : Theme.surface
                    border.color: styleData.selected ? Theme.accent : Theme.border
                    FocusMark { visible: styleData.activeFocus }
                    Image {
                        anchors.left: parent.left
                        anchors.top: parent.top
                        anchors.bottom: parent.bottom
                        anchors.margins: 2
                        anchors.topMargin: styleData.selected ? 2 : 7
                        width: height
                        source: control.getTab(styleData.index).icon
                        fillMode: Image.PreserveAspectFit
                        smooth: true
                        mipmap: true
                    }
                }
            }
        }

        Component.onCompleted: {
            if (core.isNeedFirmwareUpdate())
                outdatedDialog.open()
        }
    }

    FrameButton {
        id: helpButton
        objectName: "helpButton"
        anchors.right: parent.right
        anchors.top: parent.top
        width: 62
        height: 57
        iconSource: "icons/help.png"
        tooltip: "Справка"
        onClicked: helpWindow.show()
    }

    FrameButton {
        id: settingsButton
        objectName: "settingsButton"
        anchors.right: parent.right
        anchors.rightMargin: 63
        anchors.top: parent.top
        width: 62
        height: 57
        iconSource: "icons/settings.png"
        tooltip: "Настройки"
        onClicked: settingsWindow.show()
    }

    Rectangle {
        id: versionBox
        objectName: "versionBox"
        anchors.right: settingsButton.left
        anchors.rightMargin: 10
        anchors.top: parent.top
        width: 240
        height: 55
        radius: 6
        color: versionArea.pressed ? Theme.surface3 : Theme.surface
        border.color: versionArea.containsMouse && versionArea.enabled ? Theme.accent : Theme.border

        MouseArea {
            id: versionArea
            objectName: "versionArea"
            anchors.fill: parent
            hoverEnabled: true
            enabled: !window.busy
            onClicked: window.openUpdateMenu()
        }

        // Narrow enough to keep clear of the refresh button's corner, wide enough for a hint on
        // one line.
        Column {
            anchors.centerIn: parent
            width: parent.width - 12
            ProbeChooser {
                id: probeChooser
                enabled: !window.busy
                width: parent.width - 30   // clear of the refresh button
                implicitHeight: 16   // the caption's place: the box keeps its height
                font.pixelSize: 10
            }
            Text {
                width: parent.width
                visible: !probeChooser.visible
                text: "Версия программатора"
                font.pixelSize: 10
                color: Theme.textDim
                horizontalAlignment: Text.AlignHCenter
            }
            Text {
                id: versionText
                objectName: "versionText"
                width: parent.width
                text: window.versionShown(core.getProgrammerVersion())
                font.pixelSize: 13
                font.bold: true
                color: Theme.text
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
            }
            Text {
                id: v2Hint
                objectName: "v2Hint"
                width: parent.width
                visible: core.isV2Available()
                text: "Доступно обновление до Vexlo v2 (BETA)"
                font.pixelSize: 9
                font.bold: true
                color: Theme.accent
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
            }
            Text {
                id: stableHint
                objectName: "stableHint"
                width: parent.width
                visible: core.isStableAvailable()
                text: "Доступен возрат к версии STABLE"
                font.pixelSize: 9
                font.bold: true
                color: Theme.accent
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
            }
        }

        FrameButton {
            objectName: "refreshButton"
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 2
            width: 22
            height: 22
            text: "\u21BB"
            labelSize: 14
            labelBold: true
            tooltip: "Проверить подключение программатора"
            enabled: !window.busy
            onClicked: window.refreshVersion()
        }
    }

    UpdateMenu {
        id: updateMenu
        objectName: "updateMenu"
        enabled: !window.busy
        onChosen: window.confirmUpdate(resource, name)
    }

    ConfirmDialog {
        id: updateDialog
        objectName: "updateDialog"
        property string resource
        onConfirmed: window.startUpdate(resource)
    }

    ConfirmDialog {
        id: outdatedDialog
        objectName: "outdatedDialog"
        text: "Версия ПО программатора устарела. Обновить до стабильной версии 1.0.3?\n" + window.keepConnectedText
        onConfirmed: window.startUpdate(window.stableResource)
    }

    Rectangle {
        id: statusBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        // Two lines fit; a longer message makes the row taller for as long as it is shown, so
        // it is never cut.
        height: Math.max(38, statusLine.implicitHeight + 10)
        color: Theme.bg

        Text {
            id: statusLine
            objectName: "statusLine"
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.right: themeSwitch.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            // A message while it is up, else what the last task is doing or did.
            property string message: ""
            text: message !== "" ? message : lastTask.line
            font.pointSize: 8
            font.bold: true
            color: Theme.accent
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }

        Timer {
            id: statusTimer
            objectName: "statusTimer"
            interval: window.statusShowMs
            repeat: false
            onTriggered: statusLine.message = ""
        }

        Row {
            id: themeSwitch
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 6
            spacing: 2
            FrameButton {
                objectName: "darkButton"
                width: 50
                height: 26
                text: "Dark"
                tooltip: "Тёмная тема"
                active: Theme.dark
                onClicked: Theme.dark = true
            }
            FrameButton {
                objectName: "lightButton"
                width: 50
                height: 26
                text: "Light"
                tooltip: "Светлая тема"
                active: !Theme.dark
                onClicked: Theme.dark = false
            }
        }
    }

    // The interface restored from conf.ini is the one the first connection uses.
    Component.onCompleted: {
        restoreSettings()
        settingsWindow.configure()
    }

    SettingsWindow {
        id: settingsWindow
        onPortIndexChanged: if (window.restored) kept.port = portIndex
        onSpeedIndexChanged: if (window.restored) kept.speed = speedIndex
    }
    HelpWindow { id: helpWindow }
}
