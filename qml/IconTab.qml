import QtQuick.Controls 1.4

// A tab shown by its picture only; the tab style draws `icon`. Every page is created with the
// window, so each one hears Core's signals and restores its settings from the start.
Tab {
    property url icon
    active: true
}
