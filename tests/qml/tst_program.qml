import QtQuick 2.15
import QtTest 1.15

// The program page: loader lists of both packages, firmware file line, read field rules,
// parameter help popup, press-and-hold erase.
WindowTestCase {
    name: "Program"

    readonly property string noLoaders: "Микроконтроллеры отсутствуют"

    function listed(box) {
        var names = []
        for (var i = 0; i < box.count; ++i)
            names.push(box.textAt(i))
        return names
    }

    function expectedList() {
        var names = core.availableFlashLoaders()
        return names.length > 0 ? names : [noLoaders]
    }

    function test_loaderListsOfBothPackages() {
        var w = openWindow()
        var box = find(w, "flashLoadersBox")
        compare(listed(box), expectedList(), "plastic at start")
        compare(box.count, 11)
        compare(box.currentIndex, 0)
        click(find(w, "package_flashloaders_ceramic"))
        compare(listed(box), expectedList(), "ceramic")
        compare(box.count, 6)
        compare(box.currentText, "FlashAzurin")
        compare(box.currentIndex, 0)
        click(find(w, "package_flashloaders_plastic"))
        compare(listed(box), expectedList(), "plastic again")
    }

    function test_emptyPackageShowsNoLoadersEntry() {
        verify(fixture.hideLoaders("flashloaders_ceramic"))
        var w = openWindow()
        click(find(w, "package_flashloaders_ceramic"))
        var box = find(w, "flashLoadersBox")
        compare(listed(box), [noLoaders])
        compare(core.availableFlashLoaders().length, 0, "the catalogue is empty")
        compare(find(w, "eraseButton").enabled, true)
        verify(fixture.restoreLoaders("flashloaders_ceramic"))
    }

    function test_firmwareFileLine() {
        var w = openWindow()
        var page = find(w, "programPage")
        var line = find(w, "fileNameText")
        var write = find(w, "writeButton")
        var verifyButton = find(w, "verifyButton")
        compare(line.text, "Файл не выбран")
        compare(write.enabled, false)

        var good = fixture.scratchPath("good.hex")
        verify(fixture.writeFile(good, ":0400000001020304F2\n:00000001FF\n"))
        page.firmwareChosen("file://" + good)
        verify(/^\/.*\/good\.hex CRC=0x[0-9A-F]{4}$/.test(line.text), line.text)
        compare(String(line.color), "#a7adb8")
        compare(write.enabled, true)
        compare(verifyButton.enabled, true)

        var bad = fixture.scratchPath("bad.hex")
        verify(fixture.writeFile(bad, "this is not a HEX file\n"))
        page.firmwareChosen("file://" + bad)
        compare(line.text, bad + " - файл повреждён, выберите другой")
        compare(String(line.color), "#ff6b5e")
        compare(write.enabled, false)
        compare(verifyButton.enabled, false)

        page.firmwareCancelled()
        compare(line.text, "Файл не выбран")
        compare(String(line.color), "#a7adb8")
        compare(write.enabled, false)
    }

    // Typing one character at a time: each insertion passes the field's input rule or is refused,
    // as a key press is. (Key events of the test go to the test's own window, not the scene's.)
    function typeInto(field, text) {
        field.text = ""
        for (var i = 0; i < text.length; ++i)
            field.insert(field.cursorPosition, text[i])
    }

    // The start address takes "0x", seven hex digits and a word-aligned last digit.
    function test_startAddressRule_data() {
        var rows = []
        var allowed = "048C"
        var digits = "0123456789ABCDEF"
        for (var i = 0; i < digits.length; ++i) {
            var d = digits[i]
            rows.push({ tag: d, last: d, kept: allowed.indexOf(d) >= 0 })
        }
        return rows
    }

    function test_startAddressRule(row) {
        var w = openWindow()
        var field = find(w, "startAdrVal")
        typeInto(field, "0x2000000" + row.last)
        compare(field.text, row.kept ? "0x2000000" + row.last : "0x2000000")
    }

    function test_sizeRule() {
        var w = openWindow()
        var field = find(w, "sizeVal")
        typeInto(field, "123456789")
        compare(field.text, "1234567")
        typeInto(field, "12a3")
        compare(field.text, "123")
    }

    function test_parameterHelpPopup() {
        var w = openWindow()
        var page = find(w, "programPage")
        var params = find(w, "params")
        var popup = find(w, "paramsPopup")
        page.paramsHelp = "speed=1..8\nmode=fast|safe"
        verify(params.visible)
        mouseMove(params, params.width / 2, params.height / 2)
        tryCompare(popup, "opened", true)
        compare(find(popup.contentItem, "paramsHelpText").text, "speed=1..8\nmode=fast|safe")
        // Placed 4 px below the field, at its left edge.
        compare(popup.y, params.height + 4)
        compare(popup.x, 0)
        mouseMove(w.contentItem, 5, w.height - 5)
        wait(100)
        compare(popup.opened, true, "the close waits 250 ms")
        tryCompare(popup, "opened", false, 1000)

        page.paramsHelp = ""
        compare(params.visible, false, "a loader without parameter help hides the field")
    }

    // Holding the eraser for the full second starts the erase and empties the fill again. The
    // erase's own length is the machine's: only its start is timed.
    function test_pressAndHoldErase() {
        var w = openWindow()
        var erase = find(w, "eraseButton")
        var fill = find(w, "holdFill")
        var starts = 0
        var ends = 0
        var startCounter = function() { ++starts }
        var endCounter = function() { ++ends }
        core.qmlTaskStart.connect(startCounter)
        core.qmlTaskEnd.connect(endCounter)
        mousePress(erase)
        wait(400)
        verify(fill.width > 0 && fill.width < erase.width, "the fill grows while held")
        mouseRelease(erase)
        compare(starts, 0, "a short press does not erase")
        compare(fill.width, 0, "releasing early empties the fill")
        mousePress(erase)
        tryVerify(function() { return starts === 1 }, 2500, "the erase is started once the hold completes")
        compare(fill.width, 0, "the fill is emptied when the erase starts")
        tryVerify(function() { return ends === 1 }, 60000, "the erase ran to its end")
        wait(1300)
        compare(starts, 1, "holding on does not erase again")
        mouseRelease(erase)
        core.qmlTaskStart.disconnect(startCounter)
        core.qmlTaskEnd.disconnect(endCounter)
        compare(find(w, "programPage").busy, core.isBusy())
    }

    // A loader with a UART boot loader shows the switch; choosing one without hides it, off.
    function test_uartSwitchFollowsTheLoader() {
        var w = openWindow()
        var box = find(w, "flashLoadersBox")
        var uart = find(w, "uartSwitch")
        var params = find(w, "params")
        compare(box.currentText, "FlashAzurin")
        compare(uart.visible, false, "hidden at start")
        params.text = "--erase_all"
        box.currentIndex = box.find("FlashCoriel")
        compare(uart.visible, true)
        compare(params.text, "", "choosing a loader empties the parameters")
        verify(find(w, "programPage").paramsHelp !== "")
        click(uart)
        compare(uart.checked, true)
        compare(params.visible, false, "the UART path takes no loader parameters")
        compare(find(w, "uartSpeed").visible, true)
        box.currentIndex = box.find("FlashBelvo")
        compare(uart.visible, false)
        compare(uart.checked, false, "hiding switches it off")
        compare(params.visible, true)
    }

    // The skip of matching blocks is on at start; the box turns it off and on in the program
    // task, and is hidden with the UART path, which writes everything anyway.
    function test_skipMatchingBlocksBox() {
        var w = openWindow()
        var skip = find(w, "skipMatchingBlocks")
        compare(skip.checked, true)
        verify(fixture.skipsMatchingBlocks())
        click(skip)
        compare(skip.checked, false)
        verify(!fixture.skipsMatchingBlocks())
        click(skip)
        verify(fixture.skipsMatchingBlocks())
        find(w, "flashLoadersBox").currentIndex = find(w, "flashLoadersBox").find("FlashCoriel")
        click(find(w, "uartSwitch"))
        compare(skip.visible, false)
        click(find(w, "uartSwitch"))
        compare(skip.visible, true)
    }

    // Until the user types into them, the read fields show the selected loader's flash: on
    // kelmot the default RAM range would not even exist.
    function test_readFieldsFollowTheLoader() {
        var w = openWindow()
        var box = find(w, "flashLoadersBox")
        var start = find(w, "startAdrVal")
        var size = find(w, "sizeVal")
        compare(box.currentText, "FlashAzurin")
        compare([start.text, size.text], ["0x00000000", "65536"])
        box.currentIndex = box.find("FlashKelmot")
        compare([start.text, size.text], ["0x00000000", "262144"])
        box.currentIndex = box.find("FlashIltram")
        compare([start.text, size.text], ["0x08000000", "131072"])
        verify(start.acceptableInput && size.acceptableInput)

        start.text = "0x08001000"
        start.textEdited()
        box.currentIndex = box.find("FlashKelmot")
        compare([start.text, size.text], ["0x08001000", "131072"], "the user's range stays")
        closeWindow()
        w = openWindow()
        compare(find(w, "startAdrVal").text, "0x08001000", "and is kept over a restart")
    }

    // A read with the fields as they come (the loader's whole flash) lands in a file, with ".hex"
    // added to a name typed without it.
    function test_readWithTheFieldsAsTheyCome() {
        var w = openWindow()
        var box = find(w, "flashLoadersBox")
        box.currentIndex = box.find("FlashAzurin")
        var path = fixture.scratchPath("flash-dump")
        fixture.removeFile(path + ".hex")
        var page = find(w, "programPage")
        page.readToFile("file://" + path)
        tryCompare(page, "busy", false, 60000)
        verify(/:00000001FF\s*$/.test(fixture.readFile(path + ".hex")), "an Intel HEX file named flash-dump.hex")
        compare(page.withHexSuffix("file:///tmp/a.dir/dump.HEX"), "file:///tmp/a.dir/dump.HEX")
        compare(page.withHexSuffix("file:///tmp/a.dir/dump"), "file:///tmp/a.dir/dump.hex")
        compare(page.folderOf("file:///home/u/fw/app.hex"), "file:///home/u/fw", "a typed full path names the folder")
    }

    // Disabled write and verify buttons say why when hovered.
    function test_disabledButtonsSayWhy() {
        var w = openWindow()
        var why = find(w, "writeButtonWhyOff")
        compare(find(w, "writeButton").enabled, false)
        compare(why.visible, true)
        compare(why.text, "Сначала выберите файл с образом ПО")
        mouseMove(why, why.width / 2, why.height / 2)
        tryCompare(why, "containsMouse", true)
        var page = find(w, "programPage")
        page.firmwareChosen("file://" + fixture.examplePath("itm_hello_azurin.hex"))
        compare(why.visible, false, "an enabled button has its own tooltip")
        compare(find(w, "verifyButtonWhyOff").visible, false)
    }

    // Each line of the loader help stays one line; a long one scrolls sideways in the popup.
    function test_parameterHelpDoesNotWrap() {
        var w = openWindow()
        var box = find(w, "flashLoadersBox")
        box.currentIndex = box.find("FlashCoriel")
        var params = find(w, "params")
        var popup = find(w, "paramsPopup")
        mouseMove(params, params.width / 2, params.height / 2)
        tryCompare(popup, "opened", true)
        var text = find(popup.contentItem, "paramsHelpText")
        verify(popup.width <= w.width * 0.6 + 1)
        compare(text.lineCount, text.text.split("\n").length, "one shown line per line of the help")
        var scroll = text.parent
        while (scroll && scroll.contentWidth === undefined)
            scroll = scroll.parent
        verify(scroll.contentWidth > scroll.width, "a long line is wider than the popup: " + scroll.contentWidth)
        mouseMove(w.contentItem, 5, w.height - 5)
        tryCompare(popup, "opened", false, 1000)
    }

    // A read uses the fields as they stand: one its rule refuses, or a range that runs out of the
    // loader's flash, starts nothing and says why, naming the flash's limits.
    function test_refusedFieldsStartNoRead_data() {
        return [
            { tag: "unaligned start", start: "0x8001", size: "256",
              message: "Стартовый адрес «0x8001»: нужно 0x и 8 шестнадцатеричных цифр, последняя 0, 4, 8 или C" },
            { tag: "zero size", start: "0x00000000", size: "0", message: "Размер «0»: нужно целое число байт от 1 до 9999999" },
            { tag: "past the flash", start: "0x0000F000", size: "8192",
              message: "Диапазон чтения 0x0000F000–0x00010FFF выходит за пределы Flash-памяти 0x00000000–0x0000FFFF" },
        ]
    }

    function test_refusedFieldsStartNoRead(row) {
        var w = openWindow()
        var page = find(w, "programPage")
        find(w, "startAdrVal").text = row.start
        find(w, "sizeVal").text = row.size
        var starts = 0
        var countStart = function() { ++starts }
        core.qmlTaskStart.connect(countStart)
        click(find(w, "readButton"))
        page.readToFile("file://" + fixture.scratchPath("refused.hex"))
        core.qmlTaskStart.disconnect(countStart)
        compare(starts, 0, "no read started")
        compare(page.busy, false)
        compare(find(w, "statusLine").text, row.message)
        compare(find(w, "progressText").text, row.message)
        closeWindow()
        verify(fixture.readFile("conf.ini").indexOf("startAdrVal=0x8001") < 0, "a refused value is not saved")
    }

    // A RAM range outside the flash is read as before.
    function test_ramRangeIsRead() {
        var w = openWindow()
        var page = find(w, "programPage")
        find(w, "startAdrVal").text = "0x20000000"
        find(w, "sizeVal").text = "64"
        compare(page.readRefusal(), "")
    }

    // A key the field's rule refuses is dropped, and the status line says why.
    function test_refusedKeysAreExplained() {
        var w = openWindow()
        var size = find(w, "sizeVal")
        size.text = ""
        verify(fixture.typeInto(size, "12a"))
        compare(size.text, "12")
        compare(find(w, "statusLine").text, "Размер в байтах: только цифры, не больше семи")
        core.ShowMessage("")
        verify(fixture.typeInto(size, "3"))
        compare(size.text, "123")
        compare(find(w, "statusLine").text, "", "an accepted key says nothing")
        var start = find(w, "startAdrVal")
        start.text = "0x0000000"
        verify(fixture.typeInto(start, "1"))
        compare(start.text, "0x0000000")
        compare(find(w, "statusLine").text, "Стартовый адрес: только 0x и шестнадцатеричные цифры, последняя 0, 4, 8 или C")
    }

    // Every start clears the last result; a chosen file that has gone is named as missing.
    function test_noResultOutlivesItsTask() {
        var w = openWindow()
        var page = find(w, "programPage")
        var path = fixture.scratchPath("moved.hex")
        verify(fixture.writeFile(path, fixture.readFile(fixture.examplePath("itm_hello_azurin.hex"))))
        page.firmwareChosen("file://" + path)
        click(find(w, "writeButton"))
        compare(find(w, "progressBar").value, 0, "the start empties the bar")
        tryCompare(page, "busy", false, 60000)
        compare(find(w, "progressBar").value, 100)
        verify(find(w, "progressText").text.indexOf("ПО успешно загружено") === 0)

        verify(fixture.removeFile(path))
        click(find(w, "writeButton"))
        var missing = "Не удалось начать: файл " + path + " не найден (удалён или перемещён)"
        compare(find(w, "progressText").text, missing)
        compare(find(w, "progressBar").value, 0)
        compare(find(w, "statusLine").text, missing)
        compare(page.busy, false)
    }

    // A short click on the eraser says it must be held; the hold is a second of the clock.
    function test_eraseHoldIsASecondOfTheClock() {
        var w = openWindow()
        var erase = find(w, "eraseButton")
        mouseClick(erase)
        compare(find(w, "statusLine").text, "Для стирания удерживайте кнопку нажатой 1 секунду")
        var pressed = Date.now()
        var startedAfter = -1
        var record = function() { startedAfter = Date.now() - pressed }
        core.qmlTaskStart.connect(record)
        mousePress(erase)
        tryVerify(function() { return startedAfter >= 0 }, 5000, "the erase started")
        core.qmlTaskStart.disconnect(record)
        mouseRelease(erase)
        verify(startedAfter >= 1000, "started " + startedAfter + " ms after the press")
        tryCompare(find(w, "programPage"), "busy", false, 60000)
    }

    // Every control that takes the keyboard shows that it has it, the picture buttons too.
    function test_focusIsMarked_data() {
        return ["openFileButton", "eraseButton", "readButton", "package_flashloaders_ceramic"].map(function(name) {
            return { tag: name, name: name }
        })
    }

    function test_focusIsMarked(row) {
        var w = openWindow()
        var control = find(w, row.name)
        var mark = findMark(control.background)
        verify(mark !== null, "a focus mark in " + row.name)
        compare(mark.visible, false)
        control.forceActiveFocus(Qt.TabFocusReason)
        compare(mark.visible, true)
    }

    function findMark(item) {
        if (!item)
            return null
        if (item.toString().indexOf("FocusMark") === 0)
            return item
        for (var i = 0; i < item.children.length; ++i) {
            var found = findMark(item.children[i])
            if (found)
                return found
        }
        return null
    }
}
