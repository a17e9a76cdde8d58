import QtQuick 2.15
import QtQuick.Controls 2.15
import "."

// A picture button that acts only when held for `delay` ms; its background fills with the
// accent colour from left to right while it is held. One hold gives one `activated`.
Button {
    id: control
    property url iconSource
    property string tip: ""
    property int delay: 1000
    property real progress: 0
    signal activated()

    // Set when a hold has fired, until the button is released.
    property bool fired: false

    hoverEnabled: true
    ToolTip.visible: tip !== "" && hovered
    ToolTip.text: tip
    ToolTip.delay: 500

    NumberAnimation {
        id: fill
        target: control
        property: "progress"
        from: 0
        to: 1
        duration: control.delay
        onFinished: {
            if (control.progress < 1)
                return
            control.fired = true
            control.progress = 0
            control.activated()
        }
    }

    onPressed: {
        fired = false
        progress = 0
        fill.restart()
    }
    onReleased: {
        fill.stop()
        progress = 0
    }
    onCanceled: {
        fill.stop()
        progress = 0
    }

    contentItem: Image {
        source: control.iconSource
        fillMode: Image.PreserveAspectFit
        sourceSize.height: 48
        opacity: control.enabled ? 1.0 : 0.5
    }
    background: Rectangle {
        radius: 4
        color: control.down && !control.fired ? Theme.surface3 : Theme.surface2
        border.color: Theme.accent
        border.width: control.hovered && control.enabled ? 2 : 1
        opacity: control.enabled ? 1.0 : 0.5
        Rectangle {
            objectName: "holdFill"
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.margins: 1
            radius: 3
            width: (parent.width - 2) * control.progress
            color: Theme.accent
        }
    }
}
