import QtQuick 2.15
import QtTest 1.15

// A test case that opens the real window from the program's resources, one per test.
TestCase {
    id: testCase
    when: windowShown
    visible: true

    property var window: null

    function openWindow() {
        var component = Qt.createComponent("qrc:/qml/main.qml")
        if (component.status !== Component.Ready)
            fail(component.errorString())
        window = component.createObject(null)
        verify(window !== null, "the scene creates its window")
        waitForRendering(window.contentItem)
        return window
    }

    function closeWindow() {
        if (window) {
            window.close()
            window.destroy()
            window = null
            wait(0)
        }
    }

    // A click as the user makes it: only on a control that is shown, where the layout has put it.
    function click(item) {
        verify(item.visible, (item.objectName || "the item") + " is shown")
        wait(20)   // lets a pending layout pass place the item
        mouseClick(item)
    }

    // Every test starts from an empty conf.ini in the working folder.
    function init() { verify(fixture.removeFile("conf.ini")) }
    function cleanup() {
        closeWindow()
        fixture.endProbeUse()
    }

    // Depth-first search by objectName through each object's declared children (which hold
    // Loader items, windows and popups too).
    function find(root, name) {
        var found = findIn(root, name)
        verify(found !== null, "no object named " + name)
        return found
    }

    function findIn(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        var children = item.data || item.contentData || item.children || []
        for (var i = 0; i < children.length; ++i) {
            var found = findIn(children[i], name)
            if (found)
                return found
        }
        return null
    }

    // The first item below root that shows exactly this text.
    function findWithText(item, text) {
        if (!item)
            return null
        if (item.text === text)
            return item
        var children = item.data || item.contentData || item.children || []
        for (var i = 0; i < children.length; ++i) {
            var found = findWithText(children[i], text)
            if (found)
                return found
        }
        return null
    }
}
