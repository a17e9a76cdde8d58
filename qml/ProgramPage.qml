import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Dialogs 1.3
import QtQuick.Layouts 1.15
import QtQuick.Window 2.15
import Qt.labs.settings 1.1
import "."
import "SettingRules.js" as Rules

// First tab: package and loader, firmware file, program, verify, erase and read, progress.
Rectangle {
    id: page
    objectName: "programPage"
    color: Theme.bg

    readonly property string noLoadersText: "Микроконтроллеры отсутствуют"
    readonly property string noFileText: "Файл не выбран"
    readonly property string holdToEraseText: "Для стирания удерживайте кнопку нажатой 1 секунду"
    readonly property string badStartText: "Стартовый адрес «%1»: нужно 0x и 8 шестнадцатеричных цифр, последняя 0, 4, 8 или C"
    readonly property string badSizeText: "Размер «%1»: нужно целое число байт от 1 до 9999999"
    readonly property string startKeysText: "Стартовый адрес: только 0x и шестнадцатеричные цифры, последняя 0, 4, 8 или C"
    readonly property string sizeKeysText: "Размер в байтах: только цифры, не больше семи"
    readonly property string uartKeysText: "Скорость UART: только цифры, не больше семи"
    readonly property string rangeOutsideFlashText: "Диапазон чтения %1–%2 выходит за пределы Flash-памяти %3–%4"
    readonly property string defaultUartSpeed: "9600"
    readonly property string defaultStart: "0x20000000"
    readonly property string defaultSize: "32768"
    readonly property int sizeDigits: 7
    readonly property var startRule: /0x[0-9A-Fa-f]{7}[048Cc]/

    // The window's record of the last task: its progress and final message, on every tab.
    property QtObject taskStatus

    property bool busy: core.isBusy()
    property bool fileChoosed: false
    property string paramsHelp: "Справка"
    property bool fileBad: false
    // Why writing and verifying are off, for the tooltip of their disabled buttons.
    readonly property string fileActionRefusal: busy ? "Дождитесь окончания текущей операции"
                                              : fileBad ? "Файл повреждён: выберите другой"
                                              : "Сначала выберите файл с образом ПО"
    // Set when the persisted loader index has been applied once, at start-up.
    property bool loaderRestored: false

    // Focus changes, and the tab being shown or left, refresh the state from Core.
    onActiveFocusChanged: busy = core.isBusy()
    onVisibleChanged: busy = core.isBusy()

    // Read as text and used only as far as it can be (restoreSettings); what is used is saved.
    Settings {
        id: settings
        fileName: "conf.ini"
        category: "Program"
        property var uartSpeed
        property var startAdrVal
        property var sizeVal
        property var flashLoadersBox
        property var firmwareFolder
        property var saveFolder
        // The read fields show the selected loader's flash until the user types into them.
        property var readRangeFollowsLoader
        property var skipMatchingBlocks
    }
    property bool readRangeFollowsLoader: true
    onReadRangeFollowsLoaderChanged: settings.readRangeFollowsLoader = readRangeFollowsLoader
    // Set once the settings are in the fields: from then on a usable field text is saved.
    property bool settingsRestored: false

    // A range stored without the key saying it follows the loader was typed by the user (a
    // conf.ini of an earlier version): it is kept.
    function restoreSettings() {
        uartSpeed.text = Rules.countText(settings.uartSpeed, sizeDigits, defaultUartSpeed)
        var start = Rules.textMatching(settings.startAdrVal, startRule, "")
        var size = Rules.countText(settings.sizeVal, sizeDigits, "")
        readRangeFollowsLoader = Rules.boolOf(settings.readRangeFollowsLoader, start === "" && size === "")
        startAdrVal.text = start !== "" ? start : defaultStart
        sizeVal.text = size !== "" ? size : defaultSize
        skipMatching.checked = Rules.boolOf(settings.skipMatchingBlocks, true)
        settings.firmwareFolder = Rules.folderUrl(settings.firmwareFolder)
        settings.saveFolder = Rules.folderUrl(settings.saveFolder)
        settings.flashLoadersBox = Rules.intIn(settings.flashLoadersBox, 0, 1e6, 0)
        settings.readRangeFollowsLoader = readRangeFollowsLoader
        settings.skipMatchingBlocks = skipMatching.checked
        settingsRestored = true
        keepField(uartSpeed, "uartSpeed")
        keepField(startAdrVal, "startAdrVal")
        keepField(sizeVal, "sizeVal")
    }

    function keepField(field, key) {
        if (settingsRestored)
            Rules.keepText(settings, key, field)
    }

    function hex8(value) { return "0x" + ("00000000" + value.toString(16).toUpperCase()).slice(-8) }

    // Why the read cannot start with the fields as they are, or an empty text. A range that
    // reaches into the selected loader's flash must lie inside it.
    function readRefusal() {
        if (!startAdrVal.acceptableInput)
            return badStartText.arg(startAdrVal.text)
        if (!sizeVal.acceptableInput || Number(sizeVal.text) === 0)
            return badSizeText.arg(sizeVal.text)
        var start = parseInt(startAdrVal.text, 16)
        var end = start + Number(sizeVal.text)
        if (core.selectedFlashBase() === "")
            return ""
        var base = parseInt(core.selectedFlashBase(), 16)
        var flashEnd = base + Number(core.selectedFlashSize())
        var reachesFlash = start < flashEnd && end > base
        var insideFlash = start >= base && end <= flashEnd
        if (reachesFlash && !insideFlash)
            return rangeOutsideFlashText.arg(hex8(start)).arg(hex8(end - 1)).arg(hex8(base)).arg(hex8(flashEnd - 1))
        return ""
    }

    // A task that cannot start says why, and that is the result shown until the next one.
    function refuse(text) {
        taskStatus.begin()
        core.ShowMessage(text)
        taskStatus.end()
    }

    function openReadDialog() {
        var refusal = readRefusal()
        if (refusal !== "") {
            refuse(refusal)
            return
        }
        openDialog(readDialog, settings.saveFolder)
    }

    ListModel { id: loadersList }

    // Fills the loader list from one package's loader directory and selects its first entry.
    function reloadLoaders(directory) {
        flashLoadersBox.currentIndex = -1
        loadersList.clear()
        core.findFlashLoaders(directory)
        if (loadersList.count === 0)
            loadersList.append({ "text": noLoadersText, "info": "" })
        flashLoadersBox.currentIndex = 0
    }

    function chooseLoader() {
        var index = flashLoadersBox.currentIndex
        if (index < 0 || loadersList.count === 0)
            return
        var entry = loadersList.get(index)
        if (entry.text === noLoadersText)
            return
        core.setFlashLoader(entry.text)
        paramsHelp = entry.info
        params.text = ""
        followLoaderFlash()
        if (loaderRestored)
            settings.flashLoadersBox = index
    }

    function followLoaderFlash() {
        if (!readRangeFollowsLoader || core.selectedFlashBase() === "")
            return
        startAdrVal.text = core.selectedFlashBase()
        sizeVal.text = core.selectedFlashSize()
    }

    // The persisted choice wins over the first entry, once; beyond the list, the last entry.
    function restoreLoader() {
        if (settings.flashLoadersBox > 0 && loadersList.get(0).text !== noLoadersText)
            flashLoadersBox.currentIndex = Math.min(settings.flashLoadersBox, loadersList.count - 1)
        settings.flashLoadersBox = flashLoadersBox.currentIndex
        loaderRestored = true
    }

    // The name shown for a dialog URL: its local path ("file:///home/x" is "/home/x" off Windows).
    function displayName(url) {
        var prefix = Qt.platform.os === "windows" ? "file:///" : "file://"
        return url.indexOf(prefix) === 0 ? url.substring(prefix.length) : url.substring(8)
    }

    // The folder of a chosen file, also when its full path was typed into the dialog.
    function folderOf(url) {
        var text = url.toString()
        return text.substring(0, text.lastIndexOf("/"))
    }

    // The read dialog saves Intel HEX: a name typed without an extension gets ".hex".
    function withHexSuffix(url) {
        var text = url.toString()
        var name = text.substring(text.lastIndexOf("/") + 1)
        return name.indexOf(".") < 0 ? text + ".hex" : text
    }

    function firmwareChosen(url) {
        var text = url.toString()
        var name = displayName(text)
        fileBad = false
        fileNameText.text = name
        fileChoosed = core.setFirmwareFileName(text)
        if (!fileChoosed) {
            fileBad = true
            fileNameText.text = name + " - файл повреждён, выберите другой"
        }
    }

    function firmwareCancelled() {
        fileBad = false
        fileNameText.text = noFileText
        fileChoosed = false
    }

    // Every start clears the previous result at once.
    function beginTask() {
        busy = true
        taskStatus.begin()
    }

    function program() {
        beginTask()
        core.programFirmware(uartSwitch.checked, uartSpeed.text, params.text)
    }

    function verify() {
        beginTask()
        core.verifyData(uartSwitch.checked, uartSpeed.text, params.text)
    }

    function erase() {
        beginTask()
        core.eraseFlash(uartSwitch.checked, uartSpeed.text, params.text)
    }

    function readToFile(url) {
        var refusal = readRefusal()
        if (refusal !== "") {
            refuse(refusal)
            return
        }
        beginTask()
        core.saveDataToFile(withHexSuffix(url), startAdrVal.text, sizeVal.text, uartSwitch.checked, uartSpeed.text,
                            params.text)
    }

    Connections {
        target: core
        function onQmlAddFlashLoader(name, paramsInfo) { loadersList.append({ "text": name, "info": paramsInfo }) }
        function onQmlTaskStart() { page.busy = core.isBusy() }
        function onQmlTaskEnd() { page.busy = core.isBusy() }
        function onQmlUartPresent(uartEnable) {
            uartSwitch.visible = uartEnable
            if (!uartEnable)
                uartSwitch.checked = false
        }
        function onQmlShowCrc(crc) { fileNameText.text += " CRC=0x" + crc }
    }

    Component.onCompleted: {
        restoreSettings()
        reloadLoaders("flashloaders_plastic")
        restoreLoader()
    }

    FileDialog {
        id: firmwareDialog
        title: "Выберите файл"
        selectExisting: true
        selectMultiple: false
        nameFilters: ["Файлы Hex или Elf (*.hex *.elf)"]
        onAccepted: {
            settings.firmwareFolder = page.folderOf(fileUrl)
            page.firmwareChosen(fileUrl)
        }
        onRejected: page.firmwareCancelled()
    }

    FileDialog {
        id: readDialog
        title: "Выберите файл для сохранения"
        selectExisting: false
        selectMultiple: false
        nameFilters: ["Файл Hex (*.hex)"]
        defaultSuffix: "hex"
        onAccepted: {
            console.log("You chose: " + fileUrl)
            settings.saveFolder = page.folderOf(fileUrl)
            page.readToFile(fileUrl)
        }
        onRejected: console.log("Canceled")
    }

    // The dialog resets its folder on the first open: set it afterwards.
    function openDialog(dialog, folder) {
        dialog.open()
        dialog.folder = folder.toString() !== "" ? folder : dialog.shortcuts.home
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 8
        spacing: 6

        GroupFrame {
            title: "Программирование"
            Layout.fillWidth: true

            ColumnLayout {
                anchors.fill: parent
                spacing: 6

                RowLayout {
                    spacing: 6
                    Caption { text: "Корпус:" }
                    Row {
                        id: packageSwitch
                        ButtonGroup { id: packageGroup }
                        Repeater {
                            model: [{ "text": "Металлокерамический", "folder": "flashloaders_ceramic" },
                                    { "text": "Пластиковый", "folder": "flashloaders_plastic" }]
                            delegate: Button {
                                objectName: "package_" + modelData.folder
                                text: modelData.text
                                checkable: true
                                checked: index === 1
                                enabled: !page.busy
                                height: 28
                                font.pixelSize: 12
                                ButtonGroup.group: packageGroup
                                onClicked: page.reloadLoaders(modelData.folder)
                                Keys.onReturnPressed: clicked()
                                contentItem: Text {
                                    text: parent.text
                                    font: parent.font
                                    color: parent.checked ? Theme.accentText : Theme.text
                                    opacity: parent.enabled ? 1.0 : 0.5
                                    horizontalAlignment: Text.AlignHCenter
                                    verticalAlignment: Text.AlignVCenter
                                }
                                background: Rectangle {
                                    implicitHeight: 28
                                    color: parent.checked ? Theme.accent : (parent.down ? Theme.surface3 : Theme.surface2)
                                    border.color: parent.checked ? Theme.accentDim : Theme.border
                                    opacity: parent.enabled ? 1.0 : 0.5
                                    FocusMark { visible: parent.parent.visualFocus }
                                }
                            }
                        }
                    }
                    Item { Layout.fillWidth: true }
                    ThemedCombo {
                        id: flashLoadersBox
                        objectName: "flashLoadersBox"
                        model: loadersList
                        textRole: "text"
                        enabled: !page.busy
                        Layout.minimumWidth: 120
                        Layout.preferredWidth: 190
                        Layout.maximumWidth: 190
                        Layout.preferredHeight: 28
                        onCurrentTextChanged: page.chooseLoader()
                    }
                }

                RowLayout {
                    spacing: 8
                    IconButton {
                        objectName: "openFileButton"
                        iconSource: "icons/file.png"
                        tip: "Выбрать файл с образом ПО"
                        enabled: !page.busy
                        Layout.preferredWidth: 60
                        Layout.preferredHeight: 60
                        onClicked: page.openDialog(firmwareDialog, settings.firmwareFolder)
                    }
                    Item {
                        Layout.preferredWidth: 60
                        Layout.preferredHeight: 60
                        IconButton {
                            id: writeButton
                            objectName: "writeButton"
                            anchors.fill: parent
                            iconSource: "icons/program.png"
                            tip: "Записать образ в память"
                            enabled: page.fileChoosed && !page.busy
                            onClicked: page.program()
                        }
                        DisabledTip {
                            objectName: "writeButtonWhyOff"
                            target: writeButton
                            text: page.fileActionRefusal
                        }
                    }
                    Item {
                        Layout.preferredWidth: 60
                        Layout.preferredHeight: 60
                        IconButton {
                            id: verifyButton
                            objectName: "verifyButton"
                            anchors.fill: parent
                            iconSource: "icons/verify.png"
                            tip: "Сверить запрограммированный образ с исходным файлом"
                            enabled: page.fileChoosed && !page.busy
                            onClicked: page.verify()
                        }
                        DisabledTip {
                            objectName: "verifyButtonWhyOff"
                            target: verifyButton
                            text: page.fileActionRefusal
                        }
                    }
                    HoldButton {
                        id: eraseButton
                        objectName: "eraseButton"
                        iconSource: "icons/eraser.png"
                        tip: "Стирание всей области памяти"
                        delay: 1000
                        enabled: !page.busy
                        Layout.preferredWidth: 80
                        Layout.preferredHeight: 60
                        onActivated: page.erase()
                        onReleasedEarly: core.ShowMessage(page.holdToEraseText)
                    }
                    ColumnLayout {
                        spacing: 4
                        Switch {
                            id: uartSwitch
                            objectName: "uartSwitch"
                            text: "UART-загрузчик"
                            visible: false
                            enabled: !page.busy
                            font.pixelSize: 13
                            contentItem: Text {
                                leftPadding: uartSwitch.indicator.width + uartSwitch.spacing
                                text: uartSwitch.text
                                font: uartSwitch.font
                                color: Theme.text
                                verticalAlignment: Text.AlignVCenter
                            }
                        }
                        RowLayout {
                            visible: uartSwitch.checked
                            spacing: 4
                            Caption { text: "Скорость" }
                            ThemedField {
                                id: uartSpeed
                                objectName: "uartSpeed"
                                text: page.defaultUartSpeed
                                enabled: !page.busy
                                validator: RegExpValidator { regExp: /[0-9]{1,7}/ }
                                keysRefusal: page.uartKeysText
                                onTextChanged: page.keepField(uartSpeed, "uartSpeed")
                                Layout.preferredWidth: 60
                            }
                            Caption { text: "бод" }
                        }
                        ThemedField {
                            id: params
                            objectName: "params"
                            visible: !uartSwitch.checked && page.paramsHelp !== ""
                            enabled: !page.busy
                            placeholderText: "Параметры"
                            Layout.preferredWidth: 140
                            MouseArea {
                                id: paramsHover
                                anchors.fill: parent
                                hoverEnabled: true
                                acceptedButtons: Qt.NoButton
                                cursorShape: Qt.IBeamCursor
                                onEntered: {
                                    closeTimer.stop()
                                    paramsPopup.open()
                                }
                                onExited: {
                                    if (popupHover.containsMouse)
                                        closeTimer.stop()
                                    else
                                        closeTimer.restart()
                                }
                            }
                        }
                        CheckBox {
                            id: skipMatching
                            objectName: "skipMatchingBlocks"
                            text: "Пропускать совпадающие блоки"
                            checked: true
                            visible: !uartSwitch.checked
                            enabled: !page.busy
                            font.pixelSize: 12
                            contentItem: Text {
                                leftPadding: skipMatching.indicator.width + skipMatching.spacing
                                text: skipMatching.text
                                font: skipMatching.font
                                color: Theme.text
                                verticalAlignment: Text.AlignVCenter
                            }
                            onCheckedChanged: {
                                core.setSkipMatchingBlocks(checked)
                                if (page.settingsRestored)
                                    settings.skipMatchingBlocks = checked
                            }
                        }
                    }
                    Item { Layout.fillWidth: true }
                }

                Text {
                    id: fileNameText
                    objectName: "fileNameText"
                    text: page.noFileText
                    color: page.fileBad ? Theme.danger : Theme.textDim
                    font.pixelSize: 12
                    elide: Text.ElideMiddle
                    Layout.fillWidth: true
                }
            }
        }

        GroupFrame {
            title: "Чтение"
            Layout.fillWidth: true

            RowLayout {
                anchors.fill: parent
                spacing: 8
                Caption { text: "Стартовый адрес" }
                ThemedField {
                    id: startAdrVal
                    objectName: "startAdrVal"
                    text: page.defaultStart
                    enabled: !page.busy
                    validator: RegExpValidator { regExp: page.startRule }
                    keysRefusal: page.startKeysText
                    Layout.preferredWidth: 80
                    onTextEdited: page.readRangeFollowsLoader = false
                    onTextChanged: page.keepField(startAdrVal, "startAdrVal")
                }
                Caption { text: "Размер в байтах" }
                ThemedField {
                    id: sizeVal
                    objectName: "sizeVal"
                    text: page.defaultSize
                    enabled: !page.busy
                    validator: RegExpValidator { regExp: /[0-9]{1,7}/ }
                    keysRefusal: page.sizeKeysText
                    Layout.preferredWidth: 80
                    onTextEdited: page.readRangeFollowsLoader = false
                    onTextChanged: page.keepField(sizeVal, "sizeVal")
                }
                Item { Layout.fillWidth: true }
                IconButton {
                    objectName: "readButton"
                    iconSource: "icons/download.png"
                    tip: "Считать данные в файл"
                    enabled: !page.busy
                    Layout.preferredWidth: 80
                    Layout.preferredHeight: 60
                    onClicked: page.openReadDialog()
                }
            }
        }

        ProgressBar {
            id: progressBar
            objectName: "progressBar"
            from: 0
            to: 100
            value: page.taskStatus.percent
            Layout.fillWidth: true
            Layout.preferredHeight: 10
            background: Rectangle {
                implicitHeight: 10
                radius: 5
                color: Theme.progressTrack
            }
            contentItem: Item {
                implicitHeight: 10
                Rectangle {
                    width: progressBar.visualPosition * parent.width
                    height: parent.height
                    radius: 5
                    color: Theme.progressFill
                }
            }
        }

        Text {
            id: progressText
            objectName: "progressText"
            text: page.taskStatus.text
            wrapMode: Text.Wrap
            color: Theme.textDim
            font.pixelSize: 12
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
        }

        Item { Layout.fillHeight: true }
    }

    // Parameter help: opened by hovering the parameter field, kept open while the pointer is
    // over the field or over the help itself, so its text can be selected and copied.
    Timer {
        id: closeTimer
        interval: 250
        onTriggered: paramsPopup.close()
    }

    Popup {
        id: paramsPopup
        objectName: "paramsPopup"
        parent: params
        closePolicy: Popup.NoAutoClose
        padding: 8

        readonly property Item windowItem: page.Window.contentItem
        readonly property real maxWidth: page.Window.width * 0.6
        readonly property real maxHeight: page.Window.height * 0.5
        readonly property real margin: 10
        readonly property real gap: 4

        width: Math.min(helpNaturalWidth.implicitWidth + 2 * padding + 12, maxWidth)
        height: Math.min(helpText.implicitHeight + 2 * padding + 12, maxHeight)

        onAboutToShow: place()

        // The help's widest line, unwrapped: the popup is as wide as that, up to its limit.
        Text {
            id: helpNaturalWidth
            visible: false
            text: page.paramsHelp
            font: helpText.font
            textFormat: Text.PlainText
        }

        // At the field's left edge, kept inside the window; below the field, or above it when
        // there is no room below.
        function place() {
            if (!windowItem)
                return
            var origin = params.mapToItem(windowItem, 0, 0)
            var left = Math.max(margin, Math.min(origin.x, page.Window.width - margin - width))
            var top = origin.y + params.height + gap
            if (top + height > page.Window.height - margin)
                top = origin.y - gap - height
            x = left - origin.x
            y = top - origin.y
        }

        background: Rectangle {
            color: Theme.surface2
            border.color: Theme.borderStrong
            radius: 3
        }
        contentItem: Item {
            ScrollView {
                id: helpScroll
                anchors.fill: parent
                clip: true
                // Each line of the help stays one line: a long one scrolls sideways.
                ScrollBar.horizontal.policy: ScrollBar.AsNeeded
                ScrollBar.vertical.policy: ScrollBar.AsNeeded
                TextArea {
                    id: helpText
                    objectName: "paramsHelpText"
                    text: page.paramsHelp
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.NoWrap
                    textFormat: TextEdit.PlainText
                    font.family: Theme.pickFont(["Consolas", "Menlo", "Courier New"])
                    font.pixelSize: 10
                    color: Theme.text
                    selectionColor: Theme.selection
                    selectedTextColor: Theme.selectionText
                    background: null
                    padding: 0
                }
            }
            MouseArea {
                id: popupHover
                anchors.fill: parent
                anchors.margins: -paramsPopup.padding
                hoverEnabled: true
                acceptedButtons: Qt.NoButton
                onExited: {
                    if (!paramsHover.containsMouse)
                        closeTimer.restart()
                }
                onEntered: closeTimer.stop()
            }
        }
    }
}
