import QtQuick 2.15
import QtQuick.Controls 2.15

// Says why a control is disabled. A disabled control gets no hover of its own, so this area,
// laid over it as its sibling, takes the hover instead.
MouseArea {
    property Item target
    property string text: ""

    anchors.fill: target
    visible: target !== null && !target.enabled && text !== ""
    hoverEnabled: true
    acceptedButtons: Qt.NoButton

    ToolTip.visible: containsMouse
    ToolTip.text: text
    ToolTip.delay: 500
}
