import QtQuick 2.15
import QtQuick.Controls 1.4
import QtQuick.Controls.Styles 1.4
import "."

// A button of the window frame: a picture or a short label; `active` shows it in accent.
Button {
    id: control
    property bool active: false
    property int labelSize: 12
    property bool labelBold: false

    style: ButtonStyle {
        background: Rectangle {
            radius: 3
            color: control.active ? Theme.accent : (control.pressed ? Theme.surface3 : Theme.surface)
            border.color: control.active ? Theme.accentDim : (control.hovered || control.activeFocus ? Theme.accent : Theme.border)
            border.width: control.activeFocus ? 2 : 1
            FocusMark { visible: control.activeFocus }
        }
        label: Item {
            Image {
                anchors.fill: parent
                anchors.margins: 2
                visible: control.iconSource.toString() !== ""
                source: control.iconSource
                fillMode: Image.PreserveAspectFit
            }
            Text {
                anchors.fill: parent
                visible: control.text !== ""
                text: control.text
                font.pixelSize: control.labelSize
                font.bold: control.labelBold || control.active
                color: control.active ? Theme.accentText : Theme.text
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
        }
    }
}
