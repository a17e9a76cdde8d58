import QtQuick 2.15
import QtQuick.Controls 2.15
import "."

// A text button in the palette; `accent` gives the highlighted form.
Button {
    id: control
    property bool accent: false
    property string tip: ""
    font.pixelSize: 13
    leftPadding: 2
    rightPadding: 2
    hoverEnabled: true
    ToolTip.visible: tip !== "" && hovered
    ToolTip.text: tip
    ToolTip.delay: 500

    contentItem: Text {
        text: control.text
        font: control.font
        color: control.accent ? Theme.accentText : Theme.text
        opacity: control.enabled ? 1.0 : 0.5
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: 3
        opacity: control.enabled ? 1.0 : 0.5
        border.color: control.visualFocus ? Theme.accent : (control.accent ? Theme.accentDim : Theme.border)
        border.width: control.visualFocus ? 2 : 1
        color: control.accent
               ? (control.down ? Theme.accentDim : (control.hovered ? Theme.accentBright : Theme.accent))
               : (control.down ? Theme.surface3 : Theme.surface)
        FocusMark { visible: control.visualFocus }
    }
}
