import QtQuick 2.15
import QtTest 1.15
import ".."

// Three probes, each with its own azurin chip; VSIM0002 is unplugged in the middle of a program
// task. The window never moves to another board on its own: the lost probe stays chosen, shown as
// absent, its failure stays up, tasks are refused until the user chooses another, and conf.ini
// keeps the choice.
WindowTestCase {
    name: "LostProbe"

    readonly property int taskMs: 60000
    readonly property string absent: "VSIM0002 — не подключён"

    function program(w) {
        var page = find(w, "programPage")
        page.firmwareChosen("file://" + fixture.examplePath("itm_hello_azurin.hex"))
        verify(page.fileChoosed)
        click(find(w, "writeButton"))
    }

    // One test, in order: the probe is unplugged once for the whole run.
    function test_lostChosenProbeStaysChosen() {
        var w = openWindow()
        var chooser = find(w, "probeChooser")
        compare(chooser.serials, ["VSIM0001", "VSIM0002", "VSIM0003"])
        chooser.currentIndex = 1
        chooser.activated(1)
        compare(chooser.displayText, "VSIM0002")

        var starts = 0
        var countStart = function() { ++starts }
        core.qmlTaskStart.connect(countStart)
        program(w)
        compare(starts, 1, "the program task started on VSIM0002")
        compare(chooser.enabled, false, "no other probe can be chosen while the task runs")
        tryCompare(find(w, "programPage"), "busy", false, taskMs)

        // The loss is said and stays: on the first tab, and on the status line once its own
        // message has had its time.
        var lost = "Не удалось выполнить команду: связь с программатором потеряна"
        compare(find(w, "progressText").text, lost)
        find(w, "statusTimer").triggered()
        compare(find(w, "statusLine").text, lost)
        compare(chooser.enabled, true)
        compare(chooser.displayText, absent, "still the chosen one, shown as absent")
        compare(chooser.serials, ["VSIM0001", "VSIM0003", "VSIM0002"])
        compare(find(w, "versionText").text, "Не подключён")

        // Nothing starts on another board.
        click(find(w, "writeButton"))
        compare(starts, 1, "no task started")
        var refusal = "Не удалось начать: выбранный программатор VSIM0002 не подключён. Подключите его или выберите другой"
        compare(find(w, "statusLine").text, refusal)
        compare(find(w, "progressText").text, refusal, "the refusal replaces the previous result")
        click(find(w, "verifyButton"))
        compare(starts, 1)
        closeWindow()
        verify(fixture.readFile("conf.ini").indexOf("serial=VSIM0002") >= 0, fixture.readFile("conf.ini"))

        // The next start still shows the choice as absent, until the user chooses another.
        w = openWindow()
        chooser = find(w, "probeChooser")
        compare(chooser.displayText, absent)
        chooser.currentIndex = 0
        chooser.activated(0)
        compare(chooser.serials, ["VSIM0001", "VSIM0003"])
        compare(chooser.displayText, "VSIM0001")
        tryCompare(find(w, "versionText"), "text", "1.0.3 (STABLE)", 5000)
        program(w)
        compare(starts, 2)
        tryCompare(find(w, "programPage"), "busy", false, taskMs)
        verify(find(w, "progressText").text.indexOf("ПО успешно загружено") === 0, find(w, "progressText").text)
        core.qmlTaskStart.disconnect(countStart)
        closeWindow()
        verify(fixture.readFile("conf.ini").indexOf("serial=VSIM0001") >= 0, fixture.readFile("conf.ini"))
    }
}
