import QtQuick 2.15
import QtQuick.Controls 2.15
import "."

// A text field in the palette.
TextField {
    id: control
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
        border.color: control.activeFocus ? Theme.accent : Theme.border
    }
}
