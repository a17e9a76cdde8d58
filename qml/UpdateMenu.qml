import QtQuick 2.15
import QtQuick.Controls 2.15
import "."

// The probe firmware images on offer, in the window's theme. Choosing one only asks.
Menu {
    id: menu
    signal chosen(string resource, string name)

    padding: 1
    background: Rectangle {
        implicitWidth: 260
        color: Theme.surface2
        border.color: Theme.borderStrong
    }
    delegate: MenuItem {
        id: item
        objectName: action ? action.objectName : ""
        font.pixelSize: 13
        contentItem: Text {
            text: item.text
            font: item.font
            leftPadding: 6
            color: item.highlighted ? Theme.accentText : Theme.text
            opacity: item.enabled ? 1.0 : 0.5
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            implicitHeight: 28
            color: item.highlighted ? Theme.accent : "transparent"
        }
    }

    Action {
        objectName: "updateStable"
        text: "Обновить до Vexlo v1.0.3 (STABLE)"
        onTriggered: menu.chosen(":/firmware/firmware_stable.bin", "v1.0.3 (STABLE)")
    }
    Action {
        objectName: "updateBeta"
        text: "Обновить до Vexlo v2.0.0 (BETA)"
        onTriggered: menu.chosen(":/firmware/firmware_beta.bin", "v2.0.0 (BETA)")
    }
}
