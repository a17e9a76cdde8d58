import QtQuick 2.15
import QtQuick.Controls 2.15
import "."

// A text field in the palette. A text its input rule cannot take is framed in `danger`.
TextField {
    id: control
    readonly property bool invalid: !acceptableInput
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
