import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Dialogs 1.3
import QtQuick.Layouts 1.15
import Qt.labs.settings 1.1
import "."
import "SettingRules.js" as Rules

// Third tab: connect, core registers, single memory values, memory arrays, reset.
Rectangle {
    id: page
    objectName: "cpuPage"
    color: Theme.bg

    property bool connected: core.isConnected() && !core.isBusy()
    property bool busy: core.isBusy()
    property bool canReset: (core.isConnected() && !core.isBusy()) || core.isSwoRun()
    property int typeSize: 1
    property string typeName: type2Box.currentIndex >= 0 && type2Box.model ? type2Box.model[type2Box.currentIndex].name : ""
    // The group and type lists follow the user only once the persisted choice is restored.
    property bool typesReady: false

    // The debug core register selector: the list index, except CONTROL, which sits at 19 in
    // the list and is selector 20 (19 is reserved).
    readonly property int controlIndex: 19
    readonly property int controlSelector: 20
    function registerSelector(index) { return index === controlIndex ? controlSelector : index }

    // Text typed as an address or a count, read with the ECMAScript number rules ("0x" is hex,
    // anything else that is not a number is 0).
    function toU32(text) { return Number(text) >>> 0 }

    function refreshState() {
        connected = core.isConnected() && !core.isBusy()
        busy = core.isBusy()
        connectButton.text = connected ? "Отключить" : "Подключить"
        canReset = (core.isConnected() && !core.isBusy()) || core.isSwoRun()
    }
    // Focus changes, and the tab being shown or left, refresh the state from Core. A shown page
    // puts the keyboard where work starts: the first field, or the connect button before that.
    onActiveFocusChanged: refreshState()
    onVisibleChanged: {
        refreshState()
        if (visible)
            (connected ? cpuRegVal : connectButton).forceActiveFocus()
    }

    // A task that starts or ends may have opened or closed the probe under the page.
    Connections {
        target: core
        function onQmlTaskStart() { page.refreshState() }
        function onQmlTaskEnd() { page.refreshState() }
    }

    // Read as text and used only as far as it can be (restoreSettings); what is used is saved.
    Settings {
        id: settings
        fileName: "conf.ini"
        category: "CPU"
        property var cpuRegsBox
        property var adrVal
        property var typeBox
        property var type2Box
        property var dataSize
    }
    readonly property string defaultAddress: "0x20000000"
    readonly property string defaultArraySize: "1"
    readonly property string hexKeysText: "Только 0x и 8 шестнадцатеричных цифр"
    readonly property string arrayKeysText: "Размер массива: только цифры, от 1 до " + maxArrayElements
    readonly property string dataKeysText: "Данные для %1: нужно %2"

    function restoreSettings() {
        cpuRegsBox.currentIndex = Rules.intIn(settings.cpuRegsBox, 0, cpuRegsBox.count - 1, 0)
        adrVal.text = Rules.textMatching(settings.adrVal, /0x[0-9A-Fa-f]{8}/, defaultAddress)
        var size = Rules.countText(settings.dataSize, 7, defaultArraySize)
        dataSize.text = Number(size) <= maxArrayElements ? size : String(maxArrayElements)
        settings.cpuRegsBox = cpuRegsBox.currentIndex
        settings.adrVal = adrVal.text
        settings.dataSize = dataSize.text
    }
    function keepField(field, key) {
        if (typesReady)
            Rules.keepText(settings, key, field)
    }

    RegExpValidator { id: hex8Rule; regExp: /0x[0-9A-Fa-f]{2}/ }
    RegExpValidator { id: hex16Rule; regExp: /0x[0-9A-Fa-f]{4}/ }
    RegExpValidator { id: hex32Rule; regExp: /0x[0-9A-Fa-f]{8}/ }
    IntValidator { id: uint8Rule; bottom: 0; top: 255 }
    IntValidator { id: uint16Rule; bottom: 0; top: 65535 }
    DoubleValidator { id: uint32Rule; bottom: 0; top: 4294967295; decimals: 0; notation: DoubleValidator.StandardNotation; locale: "C" }
    IntValidator { id: int8Rule; bottom: -128; top: 127 }
    IntValidator { id: int16Rule; bottom: -32768; top: 32767 }
    IntValidator { id: int32Rule; bottom: -2147483648; top: 2147483647 }
    RegExpValidator { id: floatRule; regExp: /-?[0-9]+(\.[0-9]{1,8})?([eE][+-]([0-2]?[0-9]|3[0-8]))?/ }
    RegExpValidator { id: doubleRule; regExp: /-?[0-9]+(\.[0-9]{1,8})?([eE][+-]([0-2]?[0-9]{1,2}|30[0-8]))?/ }
    RegExpValidator { id: bin8Rule; regExp: /0b[01]{8}/ }
    RegExpValidator { id: bin16Rule; regExp: /0b[01]{16}/ }
    RegExpValidator { id: bin32Rule; regExp: /0b[01]{32}/ }

    readonly property var typeGroups: ({
        "HEX": [
            { "name": "8 bit", "def": "0x12", "rule": hex8Rule, "size": 1, "hint": "0x и 2 шестнадцатеричные цифры" },
            { "name": "16 bit", "def": "0x1234", "rule": hex16Rule, "size": 2, "hint": "0x и 4 шестнадцатеричные цифры" },
            { "name": "32 bit", "def": "0x12345678", "rule": hex32Rule, "size": 4, "hint": "0x и 8 шестнадцатеричных цифр" }
        ],
        "DEC": [
            { "name": "uint8", "def": "0", "rule": uint8Rule, "size": 1, "hint": "целое число от 0 до 255" },
            { "name": "uint16", "def": "0", "rule": uint16Rule, "size": 2, "hint": "целое число от 0 до 65535" },
            { "name": "uint32", "def": "0", "rule": uint32Rule, "size": 4, "hint": "целое число от 0 до 4294967295" },
            { "name": "int8", "def": "-1", "rule": int8Rule, "size": 1, "hint": "целое число от -128 до 127" },
            { "name": "int16", "def": "-1", "rule": int16Rule, "size": 2, "hint": "целое число от -32768 до 32767" },
            { "name": "int32", "def": "-1", "rule": int32Rule, "size": 4, "hint": "целое число от -2147483648 до 2147483647" },
            { "name": "float", "def": "1.23e+1", "rule": floatRule, "size": 4,
              "hint": "число вида -1.5 или 2.5e+7, порядок до 38" },
            { "name": "double", "def": "1.23e+1", "rule": doubleRule, "size": 8,
              "hint": "число вида -1.5 или 2.5e+7, порядок до 308" }
        ],
        "BIN": [
            { "name": "bin 8", "def": "0b00000000", "rule": bin8Rule, "size": 1, "hint": "0b и 8 двоичных цифр" },
            { "name": "bin 16", "def": "0b0000000000000000", "rule": bin16Rule, "size": 2, "hint": "0b и 16 двоичных цифр" },
            { "name": "bin 32", "def": "0b00000000000000000000000000000000", "rule": bin32Rule, "size": 4,
              "hint": "0b и 32 двоичные цифры" }
        ]
    })
    readonly property int maxArrayElements: 1048576

    function groupChanged() {
        var types = typeGroups[typeBox.currentText]
        if (!typesReady || !types)
            return
        type2Box.model = types
    }

    // Switching the group list at start-up would reset the type list: restore both here.
    function restoreTypes() {
        typeBox.currentIndex = Rules.intIn(settings.typeBox, 0, typeBox.count - 1, 0)
        var types = typeGroups[typeBox.currentText]
        type2Box.model = types
        type2Box.currentIndex = Rules.intIn(settings.type2Box, 0, types.length - 1, 0)
        settings.typeBox = typeBox.currentIndex
        settings.type2Box = type2Box.currentIndex
        typeChanged()
        typesReady = true
    }
    Component.onCompleted: {
        restoreSettings()
        restoreTypes()
    }

    function typeChanged() {
        var index = type2Box.currentIndex
        if (index < 0 || !type2Box.model || index >= type2Box.model.length)
            return
        var entry = type2Box.model[index]
        adrDataVal.validator = entry.rule
        adrDataVal.keysRefusal = dataKeysText.arg(entry.name).arg(entry.hint)
        adrDataVal.text = entry.def
        typeSize = entry.size
    }

    function readRegister() { cpuRegVal.text = core.readCpuReg(registerSelector(cpuRegsBox.currentIndex)) }
    function writeRegister() { core.writeCpuReg(registerSelector(cpuRegsBox.currentIndex), cpuRegVal.text) }

    function readMemory() { adrDataVal.text = core.readFormattedMem(toU32(adrVal.text), typeName) }

    // A text the type cannot take is not written; the status line says what it needs.
    function writeMemory() {
        if (!adrDataVal.acceptableInput) {
            var entry = type2Box.model[type2Box.currentIndex]
            core.ShowMessage("Значение «" + adrDataVal.text + "» не подходит для " + typeName + ": нужно " + entry.hint)
            return
        }
        core.writeFormattedMem(toU32(adrVal.text), adrDataVal.text, typeName)
    }

    function openArrayDialog() {
        if (!dataSize.acceptableInput) {
            core.ShowMessage("Размер массива «" + dataSize.text + "»: нужно целое число от 1 до " + maxArrayElements)
            return
        }
        arrayDialog.open()
        arrayDialog.folder = arrayDialog.shortcuts.home
    }

    function resetTarget() {
        core.resetCpu()
        if (core.isDebuggerPresent())
            core.ShowMessage("Сброс через вывод RESET выполнен")
    }

    function saveArray(url) {
        console.log("You chose: " + url)
        busy = true
        core.saveDataArrayToFile(url.toString(), toU32(adrVal.text), toU32(dataSize.text), typeName, typeSize)
    }

    function connectOrDisconnect() {
        core.connectMpu()
        refreshState()
        core.refreshProgrammerVersion()
    }

    FileDialog {
        id: arrayDialog
        title: "Выберите файл для сохранения"
        selectExisting: false
        selectMultiple: false
        nameFilters: ["Текстовый файл (*.txt)"]
        defaultSuffix: "txt"
        onAccepted: page.saveArray(fileUrl)
        onRejected: console.log("Canceled")
    }

    // Captions of the first column share one width, so the fields line up.
    readonly property int captionWidth: 56

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 8
        spacing: 6

        GroupFrame {
            title: "Регистры CPU"
            enabled: page.connected
            Layout.fillWidth: true

            RowLayout {
                spacing: 8
                Caption { text: "Регистр"; Layout.preferredWidth: page.captionWidth }
                ThemedCombo {
                    id: cpuRegsBox
                    objectName: "cpuRegsBox"
                    model: ["R0", "R1", "R2", "R3", "R4", "R5", "R6", "R7", "R8", "R9", "R10", "R11", "R12",
                            "SP", "LR", "PC", "xPSR", "MSP", "PSP", "CONTROL"]
                    Layout.preferredWidth: 104
                    Layout.preferredHeight: 30
                    onCurrentIndexChanged: if (page.typesReady) settings.cpuRegsBox = currentIndex
                }
                Caption { text: "Данные" }
                ThemedField {
                    id: cpuRegVal
                    objectName: "cpuRegVal"
                    text: "0x00000000"
                    validator: hex32Rule
                    keysRefusal: page.hexKeysText
                    Layout.preferredWidth: 100
                    Layout.preferredHeight: 30
                }
                ThemedButton {
                    objectName: "readRegButton"
                    text: "Прочитать"
                    Layout.preferredWidth: 80
                    Layout.preferredHeight: 30
                    onClicked: page.readRegister()
                }
                ThemedButton {
                    objectName: "writeRegButton"
                    text: "Записать"
                    Layout.preferredWidth: 80
                    Layout.preferredHeight: 30
                    onClicked: page.writeRegister()
                }
            }
        }

        GroupFrame {
            title: "Работа с памятью"
            Layout.fillWidth: true

            ColumnLayout {
                anchors.left: parent.left
                anchors.right: parent.right
                spacing: 6

                RowLayout {
                    spacing: 8
                    Caption { text: "Адрес"; Layout.preferredWidth: page.captionWidth }
                    ThemedField {
                        id: adrVal
                        objectName: "adrVal"
                        text: "0x20000000"
                        enabled: page.connected
                        validator: hex32Rule
                        keysRefusal: page.hexKeysText
                        onTextChanged: page.keepField(adrVal, "adrVal")
                        Layout.preferredWidth: 100
                        Layout.preferredHeight: 30
                        onAccepted: {
                            console.log(page.typeName)
                            page.readMemory()
                        }
                    }
                    ThemedButton {
                        objectName: "readMemButton"
                        text: "Прочитать"
                        enabled: page.connected
                        Layout.preferredWidth: 80
                        Layout.preferredHeight: 30
                        onClicked: page.readMemory()
                    }
                    Item { Layout.fillWidth: true }
                    Caption { text: "Тип" }
                    ThemedCombo {
                        id: typeBox
                        objectName: "typeBox"
                        model: ["HEX", "DEC", "BIN"]
                        Layout.preferredWidth: 68
                        Layout.preferredHeight: 30
                        onCurrentTextChanged: page.groupChanged()
                        onCurrentIndexChanged: if (page.typesReady) settings.typeBox = currentIndex
                    }
                    ThemedCombo {
                        id: type2Box
                        objectName: "type2Box"
                        textRole: "name"
                        Layout.preferredWidth: 90
                        Layout.preferredHeight: 30
                        onCurrentTextChanged: page.typeChanged()
                        onCurrentIndexChanged: if (page.typesReady) settings.type2Box = currentIndex
                    }
                }

                // The value gets the rest of the row: 32 binary digits must fit.
                RowLayout {
                    spacing: 8
                    Caption { text: "Данные"; Layout.preferredWidth: page.captionWidth }
                    ThemedField {
                        id: adrDataVal
                        objectName: "adrDataVal"
                        text: "0x00000000"
                        enabled: page.connected
                        Layout.fillWidth: true
                        Layout.preferredHeight: 30
                        onAccepted: page.writeMemory()
                    }
                    ThemedButton {
                        objectName: "writeMemButton"
                        text: "Записать"
                        enabled: page.connected
                        Layout.preferredWidth: 80
                        Layout.preferredHeight: 30
                        onClicked: page.writeMemory()
                    }
                }

                RowLayout {
                    spacing: 8
                    Caption { text: "Размер массива в элементах" }
                    ThemedField {
                        id: dataSize
                        objectName: "dataSize"
                        text: "1"
                        enabled: page.connected
                        validator: IntValidator { bottom: 1; top: page.maxArrayElements }
                        keysRefusal: page.arrayKeysText
                        onTextChanged: page.keepField(dataSize, "dataSize")
                        hoverEnabled: true
                        ToolTip.visible: hovered
                        ToolTip.text: "Размер массива данных"
                        ToolTip.delay: 500
                        Layout.preferredWidth: 70
                        Layout.preferredHeight: 30
                    }
                    Item { Layout.fillWidth: true }
                    ThemedButton {
                        objectName: "saveArrayButton"
                        text: "Сохранить"
                        tip: "Сохранить массив данных в текстовый файл"
                        enabled: page.connected
                        Layout.preferredWidth: 80
                        Layout.preferredHeight: 30
                        onClicked: page.openArrayDialog()
                    }
                }
            }
        }

        GroupFrame {
            title: "Программатор"
            Layout.fillWidth: true

            RowLayout {
                spacing: 12
                ThemedButton {
                    id: connectButton
                    objectName: "connectButton"
                    accent: true
                    text: core.isConnected() && !core.isBusy() ? "Отключить" : "Подключить"
                    enabled: !page.busy
                    Layout.preferredWidth: 110
                    Layout.preferredHeight: 30
                    onClicked: page.connectOrDisconnect()
                }
                IconButton {
                    objectName: "resetButton"
                    iconSource: "icons/reset.png"
                    tip: "Сброс через вывод RESET"
                    enabled: page.canReset
                    Layout.preferredWidth: 50
                    Layout.preferredHeight: 50
                    onClicked: page.resetTarget()
                }
            }
        }

        Item { Layout.fillHeight: true }
    }
}
