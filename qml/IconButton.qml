import QtQuick 2.15
import QtQuick.Controls 2.15
import "."

// A button showing a picture in an accent frame, with a tooltip.
Button {
    id: control
    property url iconSource
    property string tip: ""
    hoverEnabled: true
    ToolTip.visible: tip !== "" && hovered
    ToolTip.text: tip
    ToolTip.delay: 500

    contentItem: Image {
        source: control.iconSource
        fillMode: Image.PreserveAspectFit
        sourceSize.height: 48
        opacity: control.enabled ? 1.0 : 0.5
    }
    background: Rectangle {
        radius: 4
        color: control.down ? Theme.surface3 : Theme.surface2
        border.color: Theme.accent
        border.width: control.hovered && control.enabled || control.visualFocus ? 2 : 1
        opacity: control.enabled ? 1.0 : 0.5
        FocusMark { visible: control.visualFocus }
    }
}
