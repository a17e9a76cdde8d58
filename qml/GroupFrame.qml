import QtQuick 2.15
import QtQuick.Controls 2.15
import "."

// A framed group with a bold title.
GroupBox {
    id: control
    property int titleSize: 13
    font.pixelSize: 13
    topPadding: 28
    label: Text {
        x: control.leftPadding
        width: control.availableWidth
        text: control.title
        font.pixelSize: control.titleSize
        font.bold: true
        color: Theme.text
        elide: Text.ElideRight
        topPadding: 6
    }
    background: Rectangle {
        y: 2
        width: parent.width
        height: parent.height - 2
        radius: 4
        color: Theme.surface
        border.color: Theme.border
    }
}
