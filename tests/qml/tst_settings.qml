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

    // conf.ini as text: group → key → value.
    function readIni() {
        var groups = {}
        var group = null
        var lines = fixture.readFile("conf.ini").split("\n")
        for (var i = 0; i < lines.length; ++i) {
            var line = lines[i].trim()
            var header = /^\[(.*)\]$/.exec(line)
            if (header) {
                group = groups[header[1]] = groups[header[1]] || {}
            } else if (group && line.indexOf("=") > 0) {
                group[line.substring(0, line.indexOf("="))] = line.substring(line.indexOf("=") + 1)
            }
        }
        return groups
    }

    function writeIni(groups) {
        var text = ""
        for (var name in groups) {
            text += "[" + name + "]\n"
            for (var key in groups[name])
                text += key + "=" + groups[name][key] + "\n"
        }
        verify(fixture.writeFile("conf.ini", text))
    }

    // Every key of every group, with the value the window must use (and save) in its place:
    // a number out of range is clamped to the range, anything else takes the default.
    function test_hostileValuesAreReplaced_data() {
        var rows = [
            { tag: "out of range", v: {
                Window: { x: 30000, y: 20000, width: 999999, height: 999999, tab: 3, speed: 42, port: -1 },
                Program: { uartSpeed: 123456789, startAdrVal: "0x123456780", sizeVal: 99999999, flashLoadersBox: 99,
                           firmwareFolder: "/no/url", saveFolder: "/no/url", readRangeFollowsLoader: 2, skipMatchingBlocks: 2 },
                CPU: { cpuRegsBox: 20, adrVal: "0x1234567890", typeBox: -5, type2Box: 99, dataSize: 2000000 },
                SWO: { speedSwoVal: 0, cpuFreqVal: 1234567890 }, Probe: { serial: "VSIM9999" } },
              expected: { tab: "2", speed: "2", port: "0", flashLoadersBox: "10", cpuRegsBox: "19", typeBox: "0",
                          type2Box: "2", dataSize: "1048576", uartSpeed: "9600", speedSwoVal: "1000000",
                          cpuFreqVal: "8000000" } },
            { tag: "wrong type", v: {
                Window: { x: "left", y: "top", width: "wide", height: "1.5", tab: "two", speed: "fast", port: "SWD" },
                Program: { uartSpeed: "fast", startAdrVal: "flash", sizeVal: "0x100", flashLoadersBox: "Azurin",
                           firmwareFolder: "@Variant(\\0\\0)", saveFolder: "42", readRangeFollowsLoader: "maybe",
                           skipMatchingBlocks: "yes" },
                CPU: { cpuRegsBox: "R0", adrVal: "ram", typeBox: "HEX", type2Box: "8 bit", dataSize: "-3" },
                SWO: { speedSwoVal: "1e6", cpuFreqVal: "8 MHz" }, Probe: { serial: "@Invalid()" } },
              expected: { tab: "0", speed: "0", port: "0", flashLoadersBox: "0", cpuRegsBox: "0", typeBox: "0",
                          type2Box: "0", dataSize: "1", uartSpeed: "9600", speedSwoVal: "1000000",
                          cpuFreqVal: "8000000" } }
        ]
        var empty = { Window: {}, Program: {}, CPU: {}, SWO: {}, Probe: {} }
        for (var group in rows[1].v) {
            for (var key in rows[1].v[group])
                empty[group][key] = ""
        }
        rows.push({ tag: "empty", v: empty, expected: rows[1].expected })
        // A serial no attached probe has is a chosen probe that is away: shown so, never swapped.
        rows[0].absentProbe = "VSIM9999"
        return rows
    }

    function test_hostileValuesAreReplaced(row) {
        writeIni(row.v)
        var w = openWindow()
        // Usable: on a screen, no larger than it, on a tab that exists, every list and field
        // holding something it can use.
        var screen = Qt.application.screens[0]
        verify(w.x >= 0 && w.x < screen.width && w.y >= 0 && w.y < screen.height, "on the screen: " + w.x + "," + w.y)
        verify(w.width >= 625 && w.width <= screen.width && w.height >= 435 && w.height <= screen.height,
               "fits the screen: " + w.width + "x" + w.height)
        var tabs = find(w, "tabView")
        compare(tabs.currentIndex, Number(row.expected.tab))
        verify(tabs.getTab(tabs.currentIndex).item !== null, "the tab shows its page")
        var settings = find(w, "settingsWindow")
        settings.show()
        compare(fixture.interfaceClock(), [1000000, 500000, 100000][Number(row.expected.speed)])
        settings.hide()
        tabs.currentIndex = 0
        var page = find(w, "programPage")
        compare(page.readRefusal(), "", "the read fields hold a usable range")
        compare([find(w, "startAdrVal").text, find(w, "sizeVal").text], [core.selectedFlashBase(), core.selectedFlashSize()],
                "a range that cannot be used gives way to the loader's flash")
        compare(find(w, "skipMatchingBlocks").checked, true)
        var chooser = find(w, "probeChooser")
        compare(chooser.visible, row.absentProbe !== undefined)
        if (row.absentProbe)
            compare(chooser.displayText, row.absentProbe + " — не подключён")
        tabs.currentIndex = 2
        verify(find(w, "adrVal").acceptableInput && find(w, "dataSize").acceptableInput)
        compare(find(w, "adrVal").text, "0x20000000")
        tabs.currentIndex = Number(row.expected.tab)
        var range = [core.selectedFlashBase(), core.selectedFlashSize()]
        var shown = [w.x, w.y, w.width, w.height].map(String)
        closeWindow()

        var ini = readIni()
        for (var key in row.expected) {
            var group = ["tab", "speed", "port"].indexOf(key) >= 0 ? "Window"
                      : ["cpuRegsBox", "typeBox", "type2Box", "dataSize"].indexOf(key) >= 0 ? "CPU"
                      : ["speedSwoVal", "cpuFreqVal"].indexOf(key) >= 0 ? "SWO" : "Program"
            compare(ini[group][key], row.expected[key], group + "/" + key + " saved as used")
        }
        compare([ini.Program.startAdrVal, ini.Program.sizeVal], range)
        compare(ini.Program.readRangeFollowsLoader, "true")
        compare(ini.Program.skipMatchingBlocks, "true")
        compare(ini.Program.firmwareFolder, "")
        compare(ini.Program.saveFolder, "")
        compare(ini.CPU.adrVal, "0x20000000")
        compare(ini.Probe.serial, row.absentProbe || "")
        compare([ini.Window.x, ini.Window.y, ini.Window.width, ini.Window.height], shown, "the place and size used are saved")
    }

    // A conf.ini written before the read fields followed the loader: its range was typed by
    // the user and is kept.
    function test_storedReadRangeIsKept() {
        writeIni({ Program: { startAdrVal: "0x00001000", sizeVal: "4096" } })
        var w = openWindow()
        compare([find(w, "startAdrVal").text, find(w, "sizeVal").text], ["0x00001000", "4096"])
        find(w, "flashLoadersBox").currentIndex = find(w, "flashLoadersBox").find("FlashIltram")
        compare(find(w, "startAdrVal").text, "0x00001000", "choosing a loader leaves it")
        closeWindow()
        var ini = readIni()
        compare([ini.Program.startAdrVal, ini.Program.sizeVal, ini.Program.readRangeFollowsLoader],
                ["0x00001000", "4096", "false"])
    }

    // The skip box's choice is kept like every other setting, and reaches the program task.
    function test_skipChoiceIsKept() {
        var w = openWindow()
        click(find(w, "skipMatchingBlocks"))
        closeWindow()
        compare(readIni().Program.skipMatchingBlocks, "false")
        w = openWindow()
        compare(find(w, "skipMatchingBlocks").checked, false)
        verify(!fixture.skipsMatchingBlocks())
        click(find(w, "skipMatchingBlocks"))
        verify(fixture.skipsMatchingBlocks())
    }
}
