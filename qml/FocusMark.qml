import QtQuick 2.15
import "."

// The mark of the control that has the keyboard: a second frame just inside the control's own.
Rectangle {
    anchors.fill: parent
    anchors.margins: 3
    radius: 2
    color: "transparent"
    border.color: Theme.text
    border.width: 1
    opacity: 0.8
}
