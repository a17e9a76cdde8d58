import QtQuick 2.15
import "."

// A caption beside a control.
Text {
    color: Theme.textDim
    font.pixelSize: 13
    verticalAlignment: Text.AlignVCenter
}
