import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QtQuick.Window 2.15
import "."

// The probe interface and its clock. Core learns them at start and whenever this window is shown
// or hidden.
Window {
    id: settingsWindow
    objectName: "settingsWindow"
    title: "Настройки"
    flags: Qt.Dialog
    width: 280
    height: 157
    minimumWidth: 280
    maximumWidth: 280
    minimumHeight: 157
    maximumHeight: 157
    color: Theme.bg
    visible: false

    property alias portIndex: interfaceBox.currentIndex
    property alias speedIndex: speedBox.currentIndex
    readonly property int portCount: interfaceBox.model.length
    readonly property int speedCount: speedBox.model.length

    // An index outside a list counts as its first entry.
    function configure() {
        var port = interfaceBox.currentIndex >= 0 && interfaceBox.currentIndex < portCount ? interfaceBox.currentIndex : 0
        var speed = speedBox.currentIndex >= 0 && speedBox.currentIndex < speedCount ? speedBox.currentIndex : 0
        core.configureInterface(port, speedBox.model[speed].value)
    }
    onVisibleChanged: {
        if (visible) {
            shownPort = portIndex
            shownSpeed = speedIndex
        }
        configure()
    }
    onWindowStateChanged: configure()

    // Cancel (Esc) leaves the choice as it was when the window was shown; Save (Enter) keeps it.
    property int shownPort: 0
    property int shownSpeed: 0
    function save() { hide() }
    function cancel() {
        portIndex = shownPort
        speedIndex = shownSpeed
        hide()
    }

    Shortcut {
        sequence: "Esc"
        onActivated: settingsWindow.cancel()
    }
    Shortcut {
        sequences: ["Return", "Enter"]
        onActivated: settingsWindow.save()
    }

    GroupFrame {
        title: "Настройки интерфейса подключения"
        titleSize: 11
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 8

        GridLayout {
            columns: 2
            columnSpacing: 10
            rowSpacing: 4
            Caption { text: "Интерфейс"; Layout.fillWidth: true }
            ThemedCombo {
                id: interfaceBox
                objectName: "interfaceBox"
                model: ["SWD", "JTAG"]
                Layout.preferredWidth: 90
                Layout.preferredHeight: 28
            }
            Caption { text: "Скорость"; Layout.fillWidth: true }
            ThemedCombo {
                id: speedBox
                objectName: "speedBox"
                textRole: "text"
                model: [{ "text": "1 МГц", "value": 1000000 },
                        { "text": "500 кГц", "value": 500000 },
                        { "text": "100 кГц", "value": 100000 }]
                Layout.preferredWidth: 90
                Layout.preferredHeight: 28
            }
        }
    }

    ThemedButton {
        objectName: "settingsSaveButton"
        text: "Сохранить"
        width: 100
        height: 30
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 10
        onClicked: settingsWindow.save()
    }
}
