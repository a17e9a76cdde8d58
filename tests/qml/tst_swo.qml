import QtQuick 2.15
import QtTest 1.15

// The SWO view: text pieces join without separators, the view follows new text while the cursor
// stands at the end, clearing empties it, saving writes exactly what is shown.
WindowTestCase {
    name: "Swo"

    function flickableOf(item) {
        var f = item.parent
        while (f && f.contentY === undefined)
            f = f.parent
        return f
    }

    function test_piecesJoinAndSaveAsShown() {
        var w = openWindow()
        find(w, "tabView").currentIndex = 1
        var page = find(w, "swoPage")
        var view = find(w, "swoData")
        core.ShowSwoTextData("AB")
        core.ShowSwoTextData("C")
        compare(view.text, "ABC")
        core.ShowSwoTextData("\nзначение 42\n")
        var path = fixture.scratchPath("swo.txt")
        page.saveTo("file://" + path)
        compare(fixture.readFile(path), "ABC\r\nзначение 42\r\n", "line ends written as CR LF")
        click(find(w, "swoClearButton"))
        compare(view.text, "")
        core.ShowSwoTextData("D")
        compare(view.text, "D", "later text starts from the beginning")
    }

    function test_viewFollowsTheEndOnly() {
        var w = openWindow()
        find(w, "tabView").currentIndex = 1
        var view = find(w, "swoData")
        var flick = flickableOf(view)
        for (var i = 0; i < 100; ++i)
            core.ShowSwoTextData("line " + i + "\n")
        tryVerify(function() { return flick.contentY > 0 && flick.contentY + flick.height >= flick.contentHeight - 20 },
                  1000, "the last line is in view")
        view.cursorPosition = 0
        tryCompare(flick, "contentY", 0)
        for (var j = 0; j < 50; ++j)
            core.ShowSwoTextData("more " + j + "\n")
        wait(50)
        compare(flick.contentY, 0, "with the cursor elsewhere new text does not scroll")
    }
}
