import QtQuick 2.15
import QtTest 1.15

// The window frame: title, tabs, version box, status line timer, theme switch.
WindowTestCase {
    name: "Frame"

    function test_frame() {
        var w = openWindow()
        compare(w.title, "Vexlo v2.0.0")
        compare(w.width, 625)
        compare(w.height, 435)
        compare(w.minimumWidth, 625)
        var tabs = find(w, "tabView")
        compare(tabs.count, 3)
        compare(tabs.getTab(0).icon.toString(), "qrc:/qml/icons/memory.png")
        compare(tabs.getTab(1).icon.toString(), "qrc:/qml/icons/text_viewer.png")
        compare(tabs.getTab(2).icon.toString(), "qrc:/qml/icons/cpu.png")
        compare(find(w, "versionText").text, core.getProgrammerVersion())
        compare(find(w, "v2Hint").visible, core.isV2Available())
        compare(find(w, "stableHint").visible, core.isStableAvailable())
        compare(find(w, "statusLine").text, "")
    }

    // A second message within 2000 ms replaces the first and restarts the 2000 ms.
    function test_statusLineTimer() {
        var w = openWindow()
        var status = find(w, "statusLine")
        core.ShowMessage("первое")
        compare(status.text, "первое")
        wait(1200)
        core.ShowMessage("второе")
        compare(status.text, "второе")
        wait(1200)
        compare(status.text, "второе", "the second message keeps its full 2000 ms")
        tryCompare(status, "text", "", 1500)
    }

    // A long message wraps onto a second line, whole, and stays up longer than a short one.
    function test_longStatusMessage() {
        var w = openWindow()
        var status = find(w, "statusLine")
        var text = "Не удалось прочитать данные: прочитано 16384 из 32768 байт, остальное недоступно"
        core.ShowMessage(text)
        compare(status.text, text)
        compare(status.lineCount, 2)
        compare(status.truncated, false)
        var longer = text + "; " + text
        core.ShowMessage(longer)
        compare(status.truncated, false)
        verify(status.lineCount > 2)
        verify(status.mapToItem(w.contentItem, 0, 0).y >= find(w, "tabView").height, "below the tabs, not over them")
        core.ShowMessage(text)
        verify(find(w, "darkButton").mapToItem(w.contentItem, 0, 0).x >= status.mapToItem(w.contentItem, status.width, 0).x,
               "clear of the theme switch")
        wait(2500)
        compare(status.text, text, "still up after 2000 ms")
        tryCompare(status, "text", "", 5000)
    }

    // The ↻ button answers even when nothing changed.
    function test_refreshSaysWhatItFound() {
        var w = openWindow()
        click(find(w, "refreshButton"))
        compare(find(w, "statusLine").text, "Программатор на связи: " + core.getProgrammerVersion())
        compare(find(w, "versionText").text, "1.0.3 (STABLE)")
        verify(find(w, "v2Hint").truncated === false && find(w, "v2Hint").lineCount === 1, "the hint on one line")
    }

    function test_themeSwitchRecolours() {
        var w = openWindow()
        var page = find(w, "programPage")
        var settings = find(w, "settingsWindow")
        var help = find(w, "helpWindow")
        compare(String(w.color), "#1b1e24")
        click(find(w, "lightButton"))
        compare(String(w.color), "#ffffff")
        compare(String(page.color), "#ffffff")
        compare(String(settings.color), "#ffffff")
        compare(String(help.color), "#ffffff")
        compare(String(find(w, "fileNameText").color), "#606060")
        click(find(w, "darkButton"))
        compare(String(w.color), "#1b1e24")
        compare(String(settings.color), "#1b1e24")
        compare(String(find(w, "fileNameText").color), "#a7adb8")
    }

    // The settings window hands Core the interface whenever it is shown or hidden.
    function test_settingsWindowConfiguresInterface() {
        var w = openWindow()
        var settings = find(w, "settingsWindow")
        settings.portIndex = 1
        settings.speedIndex = 2
        compare(fixture.interfaceIsJtag(), false, "nothing configures before the window is shown")
        settings.show()
        compare(fixture.interfaceIsJtag(), true)
        compare(fixture.interfaceClock(), 100000)
        settings.portIndex = 0
        settings.speedIndex = 1
        click(find(settings.contentItem, "settingsSaveButton"))
        compare(settings.visible, false)
        compare(fixture.interfaceIsJtag(), false)
        compare(fixture.interfaceClock(), 500000)
        settings.speedIndex = 0
        settings.show()
        settings.hide()
        compare(fixture.interfaceClock(), 1000000)
    }

    function test_helpWindowPictures() {
        var w = openWindow()
        var help = find(w, "helpWindow")
        help.show()
        var names = ["JTAG", "SWD", "UART"]
        for (var i = 0; i < names.length; ++i) {
            var picture = find(help.contentItem, "helpPicture_" + names[i])
            tryCompare(picture, "status", Image.Ready)
            compare(picture.width, 200)
            compare(picture.height, 180)
        }
        verify(find(help.contentItem, "helpText").text.indexOf("Рисунок 1 - Назначение выводов в различных режимах работы") >= 0)
        help.hide()
    }

    // Esc closes the settings window as Cancel (the choice as it was), Enter as Save.
    function test_settingsKeys() {
        var w = openWindow()
        var settings = find(w, "settingsWindow")
        settings.show()
        settings.portIndex = 1
        verify(fixture.pressKey(settings, Qt.Key_Escape))
        compare(settings.visible, false)
        compare(settings.portIndex, 0)
        compare(fixture.interfaceIsJtag(), false)
        settings.show()
        settings.speedIndex = 2
        verify(fixture.pressKey(settings, Qt.Key_Return))
        compare(settings.visible, false)
        compare(settings.speedIndex, 2)
        compare(fixture.interfaceClock(), 100000)
        settings.speedIndex = 0
        settings.show()
        settings.hide()
    }
}
