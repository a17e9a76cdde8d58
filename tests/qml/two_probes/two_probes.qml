import QtQuick 2.15
import QtTest 1.15
import ".."

// Two probes attached (VSIM0001 with firmware 1.0.3, VSIM0002 with 2.0.0): the version box
// offers them by serial, shows the chosen one, keeps the choice in conf.ini, and its tasks use it.
WindowTestCase {
    name: "TwoProbes"

    function choose(w, serial) {
        var chooser = find(w, "probeChooser")
        chooser.currentIndex = chooser.serials.indexOf(serial)
        chooser.activated(chooser.currentIndex)
    }

    function test_chooserListsTheProbesAndTheVersionFollows() {
        var w = openWindow()
        var chooser = find(w, "probeChooser")
        compare(chooser.visible, true)
        compare(chooser.serials, ["VSIM0001", "VSIM0002"])
        compare(chooser.displayText, "VSIM0001")
        compare(find(w, "versionText").text, "1.0.3 (STABLE)")
        choose(w, "VSIM0002")
        compare(chooser.displayText, "VSIM0002")
        tryCompare(find(w, "versionText"), "text", "2.0.0 (BETA)", 5000)
        choose(w, "VSIM0001")
        tryCompare(find(w, "versionText"), "text", "1.0.3 (STABLE)", 5000)
    }

    function test_choiceIsKeptAcrossStarts() {
        var w = openWindow()
        choose(w, "VSIM0002")
        closeWindow()
        verify(fixture.readFile("conf.ini").indexOf("serial=VSIM0002") >= 0, fixture.readFile("conf.ini"))
        w = openWindow()
        compare(find(w, "probeChooser").displayText, "VSIM0002")
        tryCompare(find(w, "versionText"), "text", "2.0.0 (BETA)", 5000)
    }

    // The CPU page's connection holds the link: the choice waits until it is closed.
    function test_noChoiceWhileTheLinkIsHeld() {
        var w = openWindow()
        choose(w, "VSIM0001")
        core.connectMpu()
        tryVerify(function() { return core.isConnected() }, 10000, "connected")
        verify(!core.chooseProbe("VSIM0002"))
        choose(w, "VSIM0002")
        compare(find(w, "probeChooser").displayText, "VSIM0001")
        compare(find(w, "versionText").text, "1.0.3 (STABLE)")
    }
}
