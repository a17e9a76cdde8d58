import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Dialogs 1.3
import QtQuick.Layouts 1.15
import Qt.labs.settings 1.1
import "."
import "SettingRules.js" as Rules

// Second tab: the text the target sends through its SWO pin.
Rectangle {
    id: page
    objectName: "swoPage"
    color: Theme.bg

    // Capture itself keeps the worker busy: the start/stop button must stay usable to stop it.
    property bool busy: core.isSwoRun() ? false : core.isBusy()

    function refreshBusy() { busy = core.isSwoRun() ? false : core.isBusy() }
    // Focus changes, and the tab being shown or left, refresh the state from Core.
    onActiveFocusChanged: refreshBusy()
    onVisibleChanged: refreshBusy()

    // Read as text and used only when it is a frequency; what is used is saved.
    Settings {
        id: settings
        fileName: "conf.ini"
        category: "SWO"
        property var speedSwoVal
        property var cpuFreqVal
    }
    readonly property string defaultSwoSpeed: "1000000"
    readonly property string defaultCpuClock: "8000000"
    readonly property int frequencyDigits: 9
    property bool settingsRestored: false
    Component.onCompleted: {
        speedSwoVal.text = Rules.countText(settings.speedSwoVal, frequencyDigits, defaultSwoSpeed)
        cpuFreqVal.text = Rules.countText(settings.cpuFreqVal, frequencyDigits, defaultCpuClock)
        settings.speedSwoVal = speedSwoVal.text
        settings.cpuFreqVal = cpuFreqVal.text
        settingsRestored = true
    }

    function startStop() {
        startButton.text = core.startSwo(speedSwoVal.text, cpuFreqVal.text) ? "Стоп" : "Старт"
    }

    function appendText(text) { swoData.insert(swoData.length, text) }

    function saveTo(url) {
        console.log("You chose: " + url)
        core.saveSwoDataToFile(url.toString(), swoData.text)
    }

    Connections {
        target: core
        function onQmlAddSwoData(swoText) { page.appendText(swoText) }
        function onQmlTaskStart() { page.refreshBusy() }
        function onQmlTaskEnd() { page.busy = core.isBusy() }
    }

    FileDialog {
        id: saveDialog
        title: "Выберите файл для сохранения"
        selectExisting: false
        selectMultiple: false
        nameFilters: ["Текстовый документ  (*.txt)"]
        onAccepted: page.saveTo(fileUrl)
        onRejected: console.log("Canceled")
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 8
        spacing: 6

        RowLayout {
            spacing: 8
            ThemedButton {
                id: startButton
                objectName: "swoStartButton"
                accent: true
                text: core.isSwoRun() ? "Стоп" : "Старт"
                enabled: !page.busy
                Layout.preferredWidth: 100
                Layout.preferredHeight: 32
                onClicked: page.startStop()
            }
            ThemedButton {
                objectName: "swoSaveButton"
                text: "Сохранить"
                Layout.preferredWidth: 100
                Layout.preferredHeight: 32
                onClicked: {
                    saveDialog.open()
                    saveDialog.folder = saveDialog.shortcuts.home
                }
            }
            ThemedButton {
                objectName: "swoClearButton"
                text: "Очистить"
                Layout.preferredWidth: 100
                Layout.preferredHeight: 32
                onClicked: swoData.clear()
            }
            Item { Layout.fillWidth: true }
        }

        RowLayout {
            spacing: 8
            Caption { text: "Частота SWO, Гц" }
            ThemedField {
                id: speedSwoVal
                objectName: "speedSwoVal"
                text: page.defaultSwoSpeed
                onTextChanged: if (page.settingsRestored) settings.speedSwoVal = text
                Layout.preferredWidth: 80
            }
            Caption { text: "Частота CPU, Гц" }
            ThemedField {
                id: cpuFreqVal
                objectName: "cpuFreqVal"
                text: page.defaultCpuClock
                onTextChanged: if (page.settingsRestored) settings.cpuFreqVal = text
                Layout.preferredWidth: 80
            }
            Item { Layout.fillWidth: true }
        }

        GroupFrame {
            title: "Вывод SWO для трассировки"
            Layout.fillWidth: true
            Layout.fillHeight: true

            ScrollView {
                anchors.fill: parent
                clip: true
                ScrollBar.vertical.policy: ScrollBar.AsNeeded
                TextArea {
                    id: swoData
                    objectName: "swoData"
                    readOnly: true
                    selectByMouse: true
                    persistentSelection: true
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    font.family: Theme.pickFont(["Consolas", "Menlo"])
                    font.pixelSize: 12
                    color: Theme.text
                    selectionColor: Theme.selection
                    selectedTextColor: Theme.selectionText
                    background: null
                }
            }
        }
    }
}
