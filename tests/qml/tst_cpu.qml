import QtQuick 2.15
import QtTest 1.15

// The CPU page: type groups and types, their input rules, the CONTROL selector, the connect
// button without a target.
WindowTestCase {
    name: "Cpu"

    function selectType(w, group, type) {
        var groups = find(w, "typeBox")
        groups.currentIndex = groups.find(group)
        var types = find(w, "type2Box")
        for (var i = 0; i < types.count; ++i) {
            if (types.textAt(i) === type) {
                types.currentIndex = i
                return
            }
        }
        fail("no type " + type + " in group " + group)
    }

    function test_typeSwitch_data() {
        return [
            { tag: "8 bit", group: "HEX", type: "8 bit", text: "0x12", size: 1 },
            { tag: "32 bit", group: "HEX", type: "32 bit", text: "0x12345678", size: 4 },
            { tag: "uint16", group: "DEC", type: "uint16", text: "0", size: 2 },
            { tag: "int16", group: "DEC", type: "int16", text: "-1", size: 2 },
            { tag: "float", group: "DEC", type: "float", text: "1.23e+1", size: 4 },
            { tag: "double", group: "DEC", type: "double", text: "1.23e+1", size: 8 },
            { tag: "bin 16", group: "BIN", type: "bin 16", text: "0b0000000000000000", size: 2 },
        ]
    }

    function test_typeSwitch(row) {
        var w = openWindow()
        selectType(w, row.group, row.type)
        compare(find(w, "adrDataVal").text, row.text)
        compare(find(w, "cpuPage").typeSize, row.size)
        compare(find(w, "cpuPage").typeName, row.type)
    }

    function test_groupLists() {
        var w = openWindow()
        var groups = find(w, "typeBox")
        var types = find(w, "type2Box")
        var expected = { "HEX": ["8 bit", "16 bit", "32 bit"],
                         "DEC": ["uint8", "uint16", "uint32", "int8", "int16", "int32", "float", "double"],
                         "BIN": ["bin 8", "bin 16", "bin 32"] }
        for (var g = 0; g < groups.count; ++g) {
            groups.currentIndex = g
            var names = []
            for (var i = 0; i < types.count; ++i)
                names.push(types.textAt(i))
            compare(names, expected[groups.textAt(g)], groups.textAt(g))
        }
    }

    // Whether a whole text satisfies the data field's rule for a type.
    function test_dataRules_data() {
        return [
            { tag: "8 bit 0x1 incomplete", type: "8 bit", group: "HEX", text: "0x1", ok: false },
            { tag: "8 bit 0xAB", type: "8 bit", group: "HEX", text: "0xAB", ok: true },
            { tag: "16 bit 0x12345", type: "16 bit", group: "HEX", text: "0x12345", ok: false },
            { tag: "uint8 256", type: "uint8", group: "DEC", text: "256", ok: false },
            { tag: "int8 -128", type: "int8", group: "DEC", text: "-128", ok: true },
            { tag: "int8 -129", type: "int8", group: "DEC", text: "-129", ok: false },
            { tag: "uint32 max", type: "uint32", group: "DEC", text: "4294967295", ok: true },
            { tag: "uint32 over", type: "uint32", group: "DEC", text: "4294967296", ok: false },
            { tag: "uint32 decimals", type: "uint32", group: "DEC", text: "1.5", ok: false },
            { tag: "int32 min", type: "int32", group: "DEC", text: "-2147483648", ok: true },
            { tag: "float 1.5e+39", type: "float", group: "DEC", text: "1.5e+39", ok: false },
            { tag: "double 1.5e+39", type: "double", group: "DEC", text: "1.5e+39", ok: true },
            { tag: "float 2.5E-7", type: "float", group: "DEC", text: "2.5E-7", ok: true },
            { tag: "double 2.5E-7", type: "double", group: "DEC", text: "2.5E-7", ok: true },
            { tag: "float 3.4e+38", type: "float", group: "DEC", text: "3.4e+38", ok: true },
            { tag: "float no exponent sign", type: "float", group: "DEC", text: "1e5", ok: false },
            { tag: "float nine decimals", type: "float", group: "DEC", text: "1.123456789", ok: false },
            { tag: "double 1e+308", type: "double", group: "DEC", text: "1e+308", ok: true },
            { tag: "double 1e+309", type: "double", group: "DEC", text: "1e+309", ok: false },
            { tag: "bin 8 full", type: "bin 8", group: "BIN", text: "0b10000001", ok: true },
            { tag: "bin 8 digit 2", type: "bin 8", group: "BIN", text: "0b10000002", ok: false },
            { tag: "bin 8 short", type: "bin 8", group: "BIN", text: "0b1000000", ok: false },
        ]
    }

    function test_dataRules(row) {
        var w = openWindow()
        selectType(w, row.group, row.type)
        var field = find(w, "adrDataVal")
        field.text = row.text
        compare(field.acceptableInput, row.ok)
    }

    function test_addressAndSizeRules() {
        var w = openWindow()
        var adr = find(w, "adrVal")
        adr.text = "0x2000000"
        compare(adr.acceptableInput, false)
        adr.text = "0x2000000f"
        compare(adr.acceptableInput, true)
        var size = find(w, "dataSize")
        size.text = "0"
        compare(size.acceptableInput, false)
        size.text = "1048576"
        compare(size.acceptableInput, true)
        size.text = "1048577"
        compare(size.acceptableInput, false)
        compare(find(w, "cpuPage").toU32("0x20000000"), 536870912)
        compare(find(w, "cpuPage").toU32("32768"), 32768)
        compare(find(w, "cpuPage").toU32("zz"), 0)
    }

    function test_controlRegisterSelector() {
        var w = openWindow()
        var page = find(w, "cpuPage")
        var regs = find(w, "cpuRegsBox")
        compare(regs.count, 20)
        compare(regs.textAt(19), "CONTROL")
        for (var i = 0; i < 19; ++i)
            compare(page.registerSelector(i), i)
        compare(page.registerSelector(19), 20)
    }

    function connect(w) {
        find(w, "tabView").currentIndex = 2
        var button = find(w, "connectButton")
        click(button)
        compare(core.isConnected(), true, "the virtual target answers")
        compare(button.text, "Отключить")
        compare(find(w, "cpuPage").connected, true)
        compare(find(w, "cpuPage").canReset, true)
    }

    // Pressed twice: connect, then close the probe again.
    function test_connectAndDisconnect() {
        var w = openWindow()
        compare(find(w, "connectButton").text, "Подключить")
        compare(find(w, "readMemButton").enabled, false)
        compare(find(w, "typeBox").enabled, true, "the type lists stay usable")
        connect(w)
        compare(find(w, "readMemButton").enabled, true)
        compare(find(w, "versionText").text, core.getProgrammerVersion(), "the version box is refreshed")
        click(find(w, "connectButton"))
        compare(find(w, "connectButton").text, "Подключить")
        compare(find(w, "cpuPage").connected, false)
    }

    // CONTROL sits at index 19 of the list and is the core's register selector 20.
    function test_controlRegisterThroughTheWindow() {
        var w = openWindow()
        connect(w)
        find(w, "cpuRegsBox").currentIndex = 19
        var value = find(w, "cpuRegVal")
        value.text = "0x00000001"
        click(find(w, "writeRegButton"))
        compare(core.readCpuReg(20), "0x00000001", "written through selector 20")
        value.text = "0x00000000"
        click(find(w, "readRegButton"))
        compare(value.text, "0x00000001")
        find(w, "cpuRegsBox").currentIndex = 0
        value.text = "0x12345678"
        click(find(w, "writeRegButton"))
        compare(core.readCpuReg(0), "0x12345678")
    }

    function test_memoryThroughTheWindow() {
        var w = openWindow()
        connect(w)
        core.writeMem(0x20000000, 0x11223344, 32)
        find(w, "adrVal").text = "0x20000000"
        selectType(w, "DEC", "int16")
        var data = find(w, "adrDataVal")
        compare(data.text, "-1")
        click(find(w, "writeMemButton"))
        compare(core.readMem(0x20000000, 32), 0x1122FFFF)
        selectType(w, "HEX", "32 bit")
        click(find(w, "readMemButton"))
        compare(data.text, "0x1122FFFF")

        // An incomplete text writes nothing.
        selectType(w, "HEX", "8 bit")
        data.text = "0x1"
        click(find(w, "writeMemButton"))
        compare(core.readMem(0x20000000, 32), 0x1122FFFF)
        data.text = "0x5A"
        click(find(w, "writeMemButton"))
        compare(core.readMem(0x20000000, 32), 0x1122FF5A)
    }

    // After "int16" a save of 3 elements reads 6 bytes and writes 3 lines.
    function test_saveArrayThroughThePage() {
        var w = openWindow()
        connect(w)
        core.writeMem(0x20000000, 0x0000060504030201, 64)
        find(w, "adrVal").text = "0x20000000"
        find(w, "dataSize").text = "3"
        selectType(w, "DEC", "int16")
        var path = fixture.scratchPath("array.txt")
        var page = find(w, "cpuPage")
        page.saveArray("file://" + path)
        compare(page.busy, false, "the task end clears the busy state")
        compare(fixture.readFile(path).split("\n").filter(function(l) { return l !== "" }), ["513", "1027", "1541"])
        compare(find(w, "statusLine").text, "Данные успешно сохранены")
    }

    // At the minimum window size every name in the lists and the longest value of every type
    // are shown whole.
    function test_nothingElidedAtTheMinimumSize_data() {
        return [
            { tag: "8 bit", group: "HEX", type: "8 bit", text: "0xDD" },
            { tag: "16 bit", group: "HEX", type: "16 bit", text: "0xDDDD" },
            { tag: "32 bit", group: "HEX", type: "32 bit", text: "0xDDDDDDDD" },
            { tag: "uint8", group: "DEC", type: "uint8", text: "255" },
            { tag: "uint16", group: "DEC", type: "uint16", text: "65535" },
            { tag: "uint32", group: "DEC", type: "uint32", text: "4294967295" },
            { tag: "int8", group: "DEC", type: "int8", text: "-128" },
            { tag: "int16", group: "DEC", type: "int16", text: "-32768" },
            { tag: "int32", group: "DEC", type: "int32", text: "-2147483648" },
            { tag: "float", group: "DEC", type: "float", text: "-3.40282347e+38" },
            { tag: "double", group: "DEC", type: "double", text: "-1.79769313e+308" },
            { tag: "bin 8", group: "BIN", type: "bin 8", text: "0b00000000" },
            { tag: "bin 16", group: "BIN", type: "bin 16", text: "0b0000000000000000" },
            { tag: "bin 32", group: "BIN", type: "bin 32", text: "0b00000000000000000000000000000000" },
        ]
    }

    function room(field) { return field.width - field.leftPadding - field.rightPadding }

    function test_nothingElidedAtTheMinimumSize(row) {
        var w = openWindow()
        compare(w.width, w.minimumWidth)
        compare(w.height, w.minimumHeight)
        find(w, "tabView").currentIndex = 2
        selectType(w, row.group, row.type)
        wait(20)
        var field = find(w, "adrDataVal")
        field.text = row.text
        verify(field.acceptableInput, row.text)
        verify(field.contentWidth <= room(field),
               row.text + " needs " + field.contentWidth + " px, the field has " + room(field))
        var fields = ["cpuRegVal", "adrVal"]
        for (var f = 0; f < fields.length; ++f) {
            var hex = find(w, fields[f])
            hex.text = "0xDDDDDDDD"
            verify(hex.contentWidth <= room(hex), fields[f])
        }
        var boxes = ["cpuRegsBox", "typeBox", "type2Box"]
        for (var b = 0; b < boxes.length; ++b) {
            var box = find(w, boxes[b])
            var keep = box.currentIndex
            for (var i = 0; i < box.count; ++i) {
                box.currentIndex = i
                compare(box.contentItem.truncated, false, boxes[b] + " shows " + box.textAt(i) + " cut")
            }
            box.currentIndex = keep
        }
        var bottom = find(w, "resetButton").mapToItem(w.contentItem, 0, find(w, "resetButton").height).y
        verify(bottom <= find(w, "statusLine").mapToItem(w.contentItem, 0, 0).y, "the page fits above the status line")
    }

    // The list's highlight spans the whole popup.
    function test_listHighlightSpansThePopup() {
        var w = openWindow()
        connect(w)
        var regs = find(w, "cpuRegsBox")
        click(regs)
        tryCompare(regs.popup, "opened", true)
        var delegate = regs.popup.contentItem.itemAtIndex(0)
        compare(delegate.width, regs.popup.availableWidth)
        verify(regs.popup.width > regs.width, "the popup is the wider one here")
        regs.popup.close()
    }

    // A value the type cannot take is marked at once; "Записать" refuses it and says why.
    function test_refusedValueIsMarkedAndExplained_data() {
        return [
            { tag: "uint16 70000", group: "DEC", type: "uint16", text: "70000",
              message: "Значение «70000» не подходит для uint16: нужно целое число от 0 до 65535" },
            { tag: "8 bit 0x1", group: "HEX", type: "8 bit", text: "0x1",
              message: "Значение «0x1» не подходит для 8 bit: нужно 0x и 2 шестнадцатеричные цифры" },
        ]
    }

    function test_refusedValueIsMarkedAndExplained(row) {
        var w = openWindow()
        connect(w)
        core.writeMem(0x20000000, 0x11223344, 32)
        find(w, "adrVal").text = "0x20000000"
        selectType(w, row.group, row.type)
        var data = find(w, "adrDataVal")
        compare(data.invalid, false, "the default text is good")
        data.text = row.text
        compare(data.invalid, true)
        compare(String(data.background.border.color), "#ff6b5e")
        click(find(w, "writeMemButton"))
        compare(core.readMem(0x20000000, 32), 0x11223344, "nothing written")
        compare(find(w, "statusLine").text, row.message)
    }

    function test_arraySizeCaptionAndRefusal() {
        var w = openWindow()
        connect(w)
        var size = find(w, "dataSize")
        size.text = "0"
        compare(size.invalid, true)
        click(find(w, "saveArrayButton"))
        compare(find(w, "statusLine").text, "Размер массива «0»: нужно целое число от 1 до 1048576")
        verify(findWithText(find(w, "cpuPage"), "Размер массива в элементах") !== null, "the caption counts elements")
    }

    // The page opens on its first usable control; the reset says it was done.
    function test_focusAndResetFeedback() {
        var w = openWindow()
        find(w, "tabView").currentIndex = 2
        tryCompare(find(w, "connectButton"), "activeFocus", true)
        connect(w)
        find(w, "tabView").currentIndex = 0
        find(w, "tabView").currentIndex = 2
        tryCompare(find(w, "cpuRegVal"), "activeFocus", true)
        click(find(w, "resetButton"))
        compare(find(w, "statusLine").text, "Сброс через вывод RESET выполнен")
    }

    // A key a field's rule refuses is dropped and the status line says why.
    function test_refusedKeysAreExplained() {
        var w = openWindow()
        find(w, "tabView").currentIndex = 2
        click(find(w, "connectButton"))
        compare(core.isConnected(), true)
        var address = find(w, "adrVal")
        address.text = "0x2000"
        verify(fixture.typeInto(address, "z"))
        compare(address.text, "0x2000")
        compare(find(w, "statusLine").text, "Только 0x и 8 шестнадцатеричных цифр")
        selectType(w, "DEC", "uint8")
        var data = find(w, "adrDataVal")
        data.text = "25"
        verify(fixture.typeInto(data, "x"))
        compare(data.text, "25")
        compare(find(w, "statusLine").text, "Данные для uint8: нужно целое число от 0 до 255")
        click(find(w, "connectButton"))
    }
}
