import QtQuick 2.15
import QtTest 1.15

// Tasks started from the window against the virtual azurin chip: programming with progress,
// verifying, reading to a file, and the SWO monitor watching the programmed chip's greeting.
WindowTestCase {
    name: "Tasks"

    readonly property int taskMs: 60000

    function programChip(w, example) {
        find(w, "tabView").currentIndex = 0
        compare(find(w, "flashLoadersBox").currentText, "FlashAzurin")
        var page = find(w, "programPage")
        page.firmwareChosen("file://" + fixture.examplePath(example || "itm_hello_azurin.hex"))
        verify(page.fileChoosed)
        click(find(w, "writeButton"))
        compare(page.busy, true, "the controls are off at once")
        compare(find(w, "writeButton").enabled, false)
        compare(find(w, "eraseButton").enabled, false)
        tryCompare(page, "busy", false, taskMs)
    }

    function test_programAndVerifyFromTheWindow() {
        var w = openWindow()
        var bar = find(w, "progressBar")
        var values = []
        var record = function(percent, text) { values.push(percent) }
        core.qmlSetProgressBar.connect(record)
        programChip(w)
        core.qmlSetProgressBar.disconnect(record)
        verify(find(w, "progressText").text.indexOf("ПО успешно загружено") === 0, find(w, "progressText").text)
        compare(bar.value, 100)
        verify(values.length > 2, "progress on the way: " + values)
        compare(find(w, "writeButton").enabled, true)

        click(find(w, "verifyButton"))
        tryCompare(find(w, "programPage"), "busy", false, taskMs)
        verify(find(w, "progressText").text.indexOf("Данные совпадают! CRC=0x") === 0, find(w, "progressText").text)
    }

    // Holding the eraser for a second erases the whole flash.
    function test_eraseByHoldingTheButton() {
        var w = openWindow()
        var page = find(w, "programPage")
        var erase = find(w, "eraseButton")
        var ends = 0
        var counter = function() { ++ends }
        core.qmlTaskEnd.connect(counter)
        mousePress(erase)
        tryVerify(function() { return ends === 1 }, taskMs, "the erase task ran to its end")
        mouseRelease(erase)
        core.qmlTaskEnd.disconnect(counter)
        compare(page.busy, false)
        compare(find(w, "progressText").text, "Flash-память успешно очищена")
    }

    function test_readToFileFromTheWindow() {
        var w = openWindow()
        find(w, "startAdrVal").text = "0x20000000"
        find(w, "sizeVal").text = "256"
        var path = fixture.scratchPath("ram.hex")
        var page = find(w, "programPage")
        page.readToFile("file://" + path)
        tryCompare(page, "busy", false, taskMs)
        var hex = fixture.readFile(path)
        verify(hex.indexOf(":") === 0, "an Intel HEX file at the absolute path chosen: " + hex.substring(0, 40))
        verify(/:00000001FF\s*$/.test(hex), "ends with the end record")
    }

    // With JTAG chosen in the settings window the SWO pin is not there.
    // The RTT source: the block found in the chip's RAM, every line of the example shown in
    // order, the choice kept in conf.ini.
    function test_rttSourceShowsTheText() {
        var w = openWindow()
        programChip(w, "rtt_hello_azurin.hex")
        find(w, "tabView").currentIndex = 1
        var source = find(w, "swoSource")
        source.currentIndex = 1
        source.activated(1)
        compare(find(w, "speedSwoVal").enabled, false, "the SWO clocks do not apply to RTT")
        var start = find(w, "swoStartButton")
        var view = find(w, "swoData")
        click(start)
        compare(start.text, "Стоп")
        compare(core.isRttRun(), true)
        compare(source.enabled, false, "the source stays while the capture runs")
        tryVerify(function() { return view.text.indexOf("rtt_hello azurin done\n") >= 0 }, 20000, "all lines arrive")
        var expected = ""
        for (var n = 1; n <= 1000; ++n)
            expected += "rtt_hello azurin line " + n + "\n"
        compare(view.text, expected + "rtt_hello azurin done\n")
        click(start)
        compare(start.text, "Старт")
        tryVerify(function() { return !core.isRttRun() && !core.isBusy() }, 5000)
        closeWindow()
        verify(fixture.readFile("conf.ini").indexOf("source=RTT") >= 0, "the source is kept")
    }

    // A firmware without RTT: the search gives up, says so, and the button is a start button again.
    function test_rttWithoutControlBlockEnds() {
        var w = openWindow()
        programChip(w)
        // RAM keeps what an earlier test's firmware left there, its control block too.
        core.connectMpu()
        for (var i = 0; i < 256; ++i)
            core.writeMem(0x20000000 + 4 * i, 0, 32)
        core.connectMpu()
        find(w, "tabView").currentIndex = 1
        var source = find(w, "swoSource")
        source.currentIndex = 1
        source.activated(1)
        var start = find(w, "swoStartButton")
        click(start)
        compare(start.text, "Стоп")
        tryCompare(start, "text", "Старт", 20000)
        compare(core.isBusy(), false)
        verify(find(w, "statusLine").text.indexOf("Не удалось найти блок управления RTT") === 0,
               find(w, "statusLine").text)
    }

    function test_swoRefusedOverJtag() {
        var w = openWindow()
        var settings = find(w, "settingsWindow")
        settings.portIndex = 1
        settings.show()
        settings.hide()
        find(w, "tabView").currentIndex = 1
        var start = find(w, "swoStartButton")
        click(start)
        compare(start.text, "Старт")
        compare(find(w, "statusLine").text, "В режиме JTAG вывод SWO недоступен")
        settings.portIndex = 0
        settings.show()
        settings.hide()
        compare(fixture.interfaceIsJtag(), false)
    }

    // The programmed chip greets through ITM; the monitor shows it until stopped.
    function test_swoStartAndStop() {
        var w = openWindow()
        programChip(w)
        find(w, "tabView").currentIndex = 1
        var start = find(w, "swoStartButton")
        var view = find(w, "swoData")
        compare(start.text, "Старт")
        click(start)
        compare(start.text, "Стоп")
        compare(core.isSwoRun(), true)
        compare(start.enabled, true, "the button stays usable to stop the capture")
        tryVerify(function() { return view.text.indexOf("Hello from azurin #") >= 0 }, 20000, "the greeting arrives")

        // The other pages refresh when shown: the reset works during capture, connect does not.
        find(w, "tabView").currentIndex = 2
        compare(find(w, "resetButton").enabled, true)
        compare(find(w, "connectButton").enabled, false)
        find(w, "tabView").currentIndex = 0
        compare(find(w, "writeButton").enabled, false)
        compare(find(w, "eraseButton").enabled, false)
        find(w, "tabView").currentIndex = 1

        click(find(w, "swoClearButton"))
        compare(view.text.indexOf("Hello from azurin #1"), -1, "the view was emptied")

        click(start)
        compare(start.text, "Старт")
        tryVerify(function() { return !core.isSwoRun() && !core.isBusy() }, 5000)
    }

    // A second program of the same image finds every block already there, and says so with
    // its result, as the command line does.
    function test_skippedCountIsShown() {
        var w = openWindow()
        programChip(w)
        click(find(w, "writeButton"))
        tryCompare(find(w, "programPage"), "busy", false, taskMs)
        var text = find(w, "progressText").text
        var counted = /^ПО успешно загружено\. Пропущено блоков, совпадающих с файлом: (\d+) из (\d+)$/.exec(text)
        verify(counted !== null, text)
        verify(Number(counted[2]) > 0 && counted[1] === counted[2], "all blocks skipped: " + text)
        find(w, "statusTimer").triggered()
        compare(find(w, "statusLine").text, text, "the status line says it too")
    }

    // A probe update started from the CPU tab is followed there on the status line: the full bar
    // and the restart first, then the result.
    function test_updateSeenFromTheCpuTab() {
        var w = openWindow()
        find(w, "tabView").currentIndex = 2
        var status = find(w, "statusLine")
        var seen = []
        var watch = function() {
            if (seen.length === 0 || seen[seen.length - 1] !== status.text)
                seen.push(status.text)
        }
        status.textChanged.connect(watch)
        var texts = []
        var record = function(percent, text) { texts.push(percent + ":" + text) }
        core.qmlSetProgressBar.connect(record)
        var ended = false
        var end = function() { ended = true }
        core.qmlTaskEnd.connect(end)
        w.startUpdate(w.stableResource)
        compare(core.isBusy(), true)
        var restarting = "100 % · Программатор перезапускается с новым ПО…"
        tryVerify(function() { return status.text === restarting }, 30000, "the restart is shown: " + seen)
        verify(core.isBusy(), "while the probe restarts")
        tryVerify(function() { return ended }, 30000, "the update ends")
        status.textChanged.disconnect(watch)
        core.qmlSetProgressBar.disconnect(record)
        core.qmlTaskEnd.disconnect(end)
        find(w, "statusTimer").triggered()
        compare(status.text, "Обновление ПО программатора завершено успешно")
        var restartAt = texts.indexOf("100:Программатор перезапускается с новым ПО…")
        verify(restartAt >= 0 && restartAt < texts.indexOf("100:Обновление ПО программатора завершено успешно"), texts)
        compare(find(w, "tabView").currentIndex, 2)
    }
}
