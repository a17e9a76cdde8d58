import QtQuick 2.15
import QtQuick.Controls 2.15
import "."

// A drop-down list in the palette.
ComboBox {
    id: control
    implicitHeight: 28
    font.pixelSize: 13
    opacity: enabled ? 1.0 : 0.5

    contentItem: Text {
        leftPadding: 6
        rightPadding: control.indicator.width + 4
        text: control.displayText
        font: control.font
        color: Theme.text
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    indicator: Text {
        x: control.width - width - 6
        y: (control.height - height) / 2
        text: "\u25BE"
        color: Theme.textDim
        font.pixelSize: 12
    }
    background: Rectangle {
        radius: 3
        color: control.down ? Theme.surface3 : Theme.surface2
        border.color: control.activeFocus ? Theme.accent : Theme.borderStrong
    }
    // The highlight spans the popup, which may be wider than the box.
    delegate: ItemDelegate {
        width: control.popup.availableWidth
        highlighted: control.highlightedIndex === index
        contentItem: Text {
            text: control.textRole ? (Array.isArray(control.model) ? modelData[control.textRole]
                                                                      : model[control.textRole])
                                   : modelData
            font: control.font
            color: highlighted ? Theme.accentText : Theme.text
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle { color: highlighted ? Theme.accent : Theme.surface2 }
    }
    popup: Popup {
        y: control.height
        width: Math.max(control.width, 120)
        implicitHeight: contentItem.implicitHeight + 2
        padding: 1
        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: control.popup.visible ? control.delegateModel : null
            currentIndex: control.highlightedIndex
            ScrollIndicator.vertical: ScrollIndicator {}
        }
        background: Rectangle { color: Theme.surface2; border.color: Theme.borderStrong }
    }
}
