import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "."

// A Yes/No question in the window's theme and language. "Да" can only be pressed once the
// dialog has been shown for `armDelay` ms, and only by a press that starts on it, so no click
// aimed at something else (the menu item that opened it, say) can answer for the user. The
// keyboard starts on "Нет".
Popup {
    id: dialog
    property string title: "Vexlo"
    property string text: ""
    property int armDelay: 700
    property bool armed: false
    signal confirmed()

    parent: Overlay.overlay
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    width: Math.min(420, parent ? parent.width - 40 : 420)
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    padding: 14

    onAboutToShow: {
        armed = false
        armTimer.restart()
    }
    onOpened: noButton.forceActiveFocus()
    onClosed: armTimer.stop()

    Timer {
        id: armTimer
        interval: dialog.armDelay
        onTriggered: dialog.armed = true
    }

    function answerYes() {
        if (!armed)
            return
        close()
        confirmed()
    }

    Overlay.modal: Rectangle { color: Theme.dark ? "#80000000" : "#40000000" }
    background: Rectangle {
        radius: 4
        color: Theme.surface
        border.color: Theme.borderStrong
    }

    contentItem: ColumnLayout {
        spacing: 12
        Text {
            text: dialog.title
            font.pixelSize: 14
            font.bold: true
            color: Theme.text
            Layout.fillWidth: true
        }
        Text {
            objectName: "confirmText"
            text: dialog.text
            font.pixelSize: 13
            color: Theme.text
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
        RowLayout {
            spacing: 8
            Layout.alignment: Qt.AlignRight
            ThemedButton {
                id: yesButton
                objectName: "yesButton"
                text: "Да"
                accent: true
                enabled: dialog.armed
                Layout.preferredWidth: 80
                Layout.preferredHeight: 30
                onClicked: dialog.answerYes()
            }
            ThemedButton {
                id: noButton
                objectName: "noButton"
                text: "Нет"
                Layout.preferredWidth: 80
                Layout.preferredHeight: 30
                onClicked: dialog.close()
                Keys.onReturnPressed: dialog.close()
                Keys.onEnterPressed: dialog.close()
            }
        }
    }
}
