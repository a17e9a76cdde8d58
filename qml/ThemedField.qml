import QtQuick 2.15
import QtQuick.Controls 2.15
import "."

// A text field in the palette. A text its input rule cannot take is framed in `danger`; a key
// the rule refuses is dropped and `keysRefusal` says why on the status line.
TextField {
    id: control
    readonly property bool invalid: !acceptableInput
    property string keysRefusal: ""

    // The key goes on to the field; when it leaves the text as it was, the rule refused it.
    Keys.onPressed: {
        var typed = event.text
        if (keysRefusal === "" || typed.length !== 1 || typed < " " || (event.modifiers & Qt.ControlModifier))
            return
        var before = text
        Qt.callLater(function() {
            if (control.text === before)
                core.ShowMessage(control.keysRefusal)
        })
    }
    implicitHeight: 28
    selectByMouse: true
    color: Theme.text
    selectionColor: Theme.selection
    selectedTextColor: Theme.selectionText
    placeholderTextColor: Theme.textDim
    leftPadding: 4
    rightPadding: 4
    font.pixelSize: 11
    opacity: enabled ? 1.0 : 0.5
    background: Rectangle {
        radius: 3
        color: Theme.surface2
        border.color: control.invalid ? Theme.danger : (control.activeFocus ? Theme.accent : Theme.border)
        border.width: control.invalid ? 2 : 1
    }
}
