import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Dialogs 1.3
import QtQuick.Layouts 1.15
import Qt.labs.settings 1.1
import "."
import "SettingRules.js" as Rules

// Second tab: the text the target sends through its SWO pin, or through RTT (in its RAM, on
// every core).
Rectangle {
    id: page
    objectName: "swoPage"
    color: Theme.bg

    // Capture itself keeps the worker busy: the start/stop button must stay usable to stop it.
    property bool busy: capturing() ? false : core.isBusy()
    // The source, SWO or RTT; kept in conf.ini, where any other text counts as SWO.
    property string sourceName: "SWO"
    readonly property bool rttSource: sourceName === "RTT"
    // The source stays as it is while a capture runs.
    property bool running: capturing()

    function capturing() { return core.isSwoRun() || core.isRttRun() }
    function refreshBusy() { busy = capturing() ? false : core.isBusy() }
    // An Armv6-M core has no SWO: once a connection has found one, RTT is the source.
    function refreshSource() {
        if (core.coreWithoutSwo() && !rttSource)
            chooseSource("RTT")
    }
    function chooseSource(name) {
        sourceName = name
        settings.source = name
        sourceChoice.currentIndex = sourceChoice.find(name)
    }
    // Focus changes, and the tab being shown or left, refresh the state from Core.
    onActiveFocusChanged: refreshBusy()
    onVisibleChanged: { refreshBusy(); refreshSource() }

    // Read as text and used only when it is a frequency; what is used is saved.
    Settings {
        id: settings
        fileName: "conf.ini"
        category: "SWO"
        property var speedSwoVal
        property var cpuFreqVal
        property var source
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
        chooseSource(settings.source === "RTT" ? "RTT" : "SWO")
        settingsRestored = true
    }

    function start() {
        if (rttSource)
            return core.startRtt()
        if (core.startSwo(speedSwoVal.text, cpuFreqVal.text))
            return true
        refreshSource()
        return rttSource && core.startRtt()
    }

    function startStop() {
        var running = false
        if (core.isSwoRun())
            core.startSwo(speedSwoVal.text, cpuFreqVal.text)
        else if (core.isRttRun())
            core.startRtt()
        else
            running = start()
        startButton.text = running ? "Стоп" : "Старт"
        page.running = running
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
        function onQmlTaskEnd() {
            page.busy = core.isBusy()
            // An RTT capture that ended by itself (no control block, the probe lost).
            if (!page.capturing()) {
                startButton.text = "Старт"
                page.running = false
            }
        }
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
                text: page.capturing() ? "Стоп" : "Старт"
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
            Caption { text: "Источник" }
            ThemedCombo {
                id: sourceChoice
                objectName: "swoSource"
                model: ["SWO", "RTT"]
                currentIndex: page.rttSource ? 1 : 0
                enabled: !page.running
                Layout.preferredWidth: 70
                onActivated: page.chooseSource(textAt(index))
            }
            Caption { text: "Частота SWO, Гц" }
            ThemedField {
                id: speedSwoVal
                objectName: "speedSwoVal"
                text: page.defaultSwoSpeed
                enabled: !page.rttSource
                onTextChanged: if (page.settingsRestored) settings.speedSwoVal = text
                Layout.preferredWidth: 80
            }
            Caption { text: "Частота CPU, Гц" }
            ThemedField {
                id: cpuFreqVal
                objectName: "cpuFreqVal"
                text: page.defaultCpuClock
                enabled: !page.rttSource
                onTextChanged: if (page.settingsRestored) settings.cpuFreqVal = text
                Layout.preferredWidth: 80
            }
            Item { Layout.fillWidth: true }
        }

        GroupFrame {
            title: page.rttSource ? "Вывод RTT для трассировки" : "Вывод SWO для трассировки"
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
