import QtQuick 2.15
import QtTest 1.15

// Settings are written to conf.ini in the working folder and restored by the next window.
WindowTestCase {
    name: "Settings"

    function test_persistedAndRestored() {
        var w = openWindow()
        find(w, "tabView").currentIndex = 2
        w.width = 700
        find(w, "settingsWindow").portIndex = 1
        find(w, "settingsWindow").speedIndex = 2
        find(w, "flashLoadersBox").currentIndex = 3
        // Typed by the user: the read fields stop following the loader.
        find(w, "startAdrVal").text = "0x08000000"
        find(w, "startAdrVal").textEdited()
        find(w, "sizeVal").text = "4096"
        find(w, "adrVal").text = "0x20001000"
        find(w, "typeBox").currentIndex = 1
        find(w, "type2Box").currentIndex = 4
        find(w, "cpuRegsBox").currentIndex = 19
        find(w, "dataSize").text = "16"
        find(w, "speedSwoVal").text = "500000"
        find(w, "cpuFreqVal").text = "16000000"
        click(find(w, "lightButton"))
        closeWindow()

        var ini = fixture.readFile("conf.ini")
        var expected = ["[Window]", "tab=2", "width=700", "port=1", "speed=2",
                        "[Program]", "flashLoadersBox=3", "startAdrVal=0x08000000", "sizeVal=4096",
                        "[CPU]", "adrVal=0x20001000", "typeBox=1", "type2Box=4", "cpuRegsBox=19", "dataSize=16",
                        "[SWO]", "speedSwoVal=500000", "cpuFreqVal=16000000"]
        for (var i = 0; i < expected.length; ++i)
            verify(ini.indexOf(expected[i]) >= 0, expected[i] + " in\n" + ini)

        w = openWindow()
        compare(find(w, "tabView").currentIndex, 2)
        compare(w.width, 700)
        compare(find(w, "settingsWindow").portIndex, 1)
        compare(find(w, "settingsWindow").speedIndex, 2)
        compare(find(w, "flashLoadersBox").currentText, "FlashDunmar", "the loader chosen last wins over the first entry")
        compare(find(w, "startAdrVal").text, "0x08000000")
        compare(find(w, "sizeVal").text, "4096")
        compare(find(w, "adrVal").text, "0x20001000")
        compare(find(w, "typeBox").currentText, "DEC")
        compare(find(w, "type2Box").currentText, "int16", "the type survives the group switch at start-up")
        compare(find(w, "cpuPage").typeSize, 2)
        compare(find(w, "adrDataVal").text, "-1")
        compare(find(w, "cpuRegsBox").currentIndex, 19)
        compare(find(w, "dataSize").text, "16")
        compare(find(w, "speedSwoVal").text, "500000")
        compare(find(w, "cpuFreqVal").text, "16000000")
        verify(ini.toLowerCase().indexOf("dark") < 0, "the theme is not persisted")
        click(find(w, "darkButton"))
    }

    // JTAG at 500 kHz chosen before a restart is what the first connection uses, without the
    // settings window being opened.
    function test_restoredInterfaceReachesTheFirstConnection() {
        var w = openWindow()
        var settings = find(w, "settingsWindow")
        settings.portIndex = 1
        settings.speedIndex = 1
        closeWindow()
        fixture.endProbeUse()
        core.configureInterface(0, 1000000)

        w = openWindow()
        compare(find(w, "settingsWindow").visible, false)
        compare(fixture.interfaceIsJtag(), true)
        compare(fixture.interfaceClock(), 500000)
        find(w, "tabView").currentIndex = 2
        click(find(w, "connectButton"))
        compare(core.isConnected(), true, "the virtual target answers over JTAG")
        compare(fixture.interfaceIsJtag(), true)
        click(find(w, "connectButton"))
        settings = find(w, "settingsWindow")
        settings.portIndex = 0
        settings.speedIndex = 0
        settings.show()
        settings.hide()
    }
}
