import QtQuick 2.15
import QtQuick.Controls 2.15
import "."

// A picture button that acts only when held for `delay` ms of wall-clock time; its background
// fills with the accent colour from left to right while it is held. One hold gives one
// `activated`; a press let go before that gives `releasedEarly`, so the user can be told.
Button {
    id: control
    property url iconSource
    property string tip: ""
    property int delay: 1000
    property real progress: 0
    signal activated()
    signal releasedEarly()

    // Set when a hold has fired, until the button is released.
    property bool fired: false
    property double pressedAt: 0

    hoverEnabled: true
    ToolTip.visible: tip !== "" && hovered
    ToolTip.text: tip
    ToolTip.delay: 500

    // The clock, not the animation time, decides: without vertical sync animations run fast.
    Timer {
        id: holdClock
        interval: 20
        repeat: true
        onTriggered: {
            var elapsed = Date.now() - control.pressedAt
            control.progress = Math.min(1, elapsed / control.delay)
            if (elapsed < control.delay)
                return
            stop()
            control.fired = true
            control.progress = 0
            control.activated()
        }
    }

    function endHold() {
        var early = holdClock.running
        holdClock.stop()
        progress = 0
        return early
    }

    onPressed: {
        fired = false
        progress = 0
        pressedAt = Date.now()
        holdClock.restart()
    }
    onReleased: {
        if (endHold())
            releasedEarly()
    }
    onCanceled: endHold()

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
        border.width: control.hovered && control.enabled || control.visualFocus ? 2 : 1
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
        FocusMark { visible: control.visualFocus }
    }
}
